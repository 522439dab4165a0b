/*
 * Fills in the operation records through which the toolkit reads and writes bytes, either straight
 * to an open run-time library file or through a text layer stacked on another stream. Reads
 * through the text layer pull one line from the lower stream, undo its dash escape and hand it up
 * with CR LF; writes collect bytes until an LF completes a line, then pass it down. The bridge
 * functions drive whichever stream they are given by its block operations alone. The context must
 * be set before any operation runs, and a text stream's lower stream must outlive its use.
 */
#include "crypto/cryptstream.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

#include <stdio.h>
#include <string.h>

// File stream.

static FILE *FileOf(void *context)
{
    return static_cast<FILE *>(context);
}

// Strips every trailing CR and LF, so the same reader serves files opened in text or binary mode.
// A size below 2 leaves no room for a character beside the terminator, and one above 0x7fffffff
// would not fit the int that fgets takes.
static int FileReadLine(char *buffer, size_t size, void *context)
{
    FILE *f = FileOf(context);
    if (size < 2 || size > 0x7fffffff) return CRYPT_E_IO;
    if (!fgets(buffer, (int)size, f)) return feof(f) ? CRYPT_E_END_OF_STREAM : CRYPT_E_IO;
    size_t n = strlen(buffer);
    while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
    return 0;
}

static bool WriteAll(FILE *f, const void *data, size_t length)
{
    if (length && fwrite(data, 1, length, f) != length) return false;
    // Output to stdout is pushed out at once instead of waiting in the run-time's buffer.
    if (f == stdout) fflush(f);
    return true;
}

// In text mode the run-time turns "\n" into the platform's line end, so a
// CR before an LF is dropped: written as is it would become CR CR LF.
static bool WriteText(FILE *f, const unsigned char *data, size_t length)
{
    size_t from = 0;
    // The bytes before a CR are written and the next run starts at the LF: for "a\r\nb" the pieces
    // are "a" and "\nb". The test i + 1 < length keeps the look-ahead inside the data, and an
    // empty block as well.
    for (size_t i = 0; i + 1 < length; i++) {
        if (data[i] == '\r' && data[i + 1] == '\n') {
            if (!WriteAll(f, data + from, i - from)) return false;
            from = i + 1;
        }
    }
    return WriteAll(f, data + from, length - from);
}

static int FileWriteLineBinary(const char *text, void *context)
{
    FILE *f = FileOf(context);
    if (!WriteAll(f, text, strlen(text)) || !WriteAll(f, "\r\n", 2)) return CRYPT_E_IO;
    return 0;
}

static int FileWriteLineText(const char *text, void *context)
{
    FILE *f = FileOf(context);
    if (!WriteAll(f, text, strlen(text)) || !WriteAll(f, "\n", 1)) return CRYPT_E_IO;
    return 0;
}

static int FileReadBinary(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    FILE *f = FileOf(context);
    size_t n = fread(buffer, 1, maximum, f);
    *length = n;
    // A short count is good only at the end of the file, otherwise it is a read error. The last
    // bytes are delivered with 0 first; the end is reported by the next call, which reads nothing.
    if (n) return n == maximum || feof(f) ? 0 : CRYPT_E_IO;
    return feof(f) ? CRYPT_E_END_OF_STREAM : CRYPT_E_IO;
}

static int FileReadText(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    *length = 0;
    // FileReadLine gets maximum - 1, so a line has at most maximum - 2 characters and its CR LF
    // still fits. With maximum 3 that is one character plus two.
    if (maximum < 3) return CRYPT_E_IO;
    char *line = reinterpret_cast<char *>(buffer);
    int rc = FileReadLine(line, maximum - 1, context);
    if (rc) return rc;
    size_t n = strlen(line);
    buffer[n] = '\r';
    buffer[n + 1] = '\n';
    *length = n + 2;
    return 0;
}

static int FileReset(void *context)
{
    rewind(FileOf(context));
    return 0;
}

static int FileWriteBinary(const unsigned char *data, size_t length, void *context)
{
    return WriteAll(FileOf(context), data, length) ? 0 : CRYPT_E_IO;
}

static int FileWriteText(const unsigned char *data, size_t length, void *context)
{
    return WriteText(FileOf(context), data, length) ? 0 : CRYPT_E_IO;
}

void CryptHost_NewFileStream(CryptStream *stream, int mode)
{
    bool binary = mode == CRYPT_FILE_BINARY;
    stream->readLine = FileReadLine;
    stream->writeLine = binary ? FileWriteLineBinary : FileWriteLineText;
    stream->readBlock = binary ? FileReadBinary : FileReadText;
    stream->reset = FileReset;
    stream->writeBlock = binary ? FileWriteBinary : FileWriteText;
    stream->context = nullptr;
    stream->spare = nullptr;
}

// Text stream.

static int TextFail(CryptTextStream *t, int code)
{
    // The detailed code stays in the stream while the caller sees the general one. Neither a later
    // success nor a reset clears it.
    t->error = code;
    return CRYPT_E_IO;
}

static int TextReadLine(char *, size_t, void *context)
{
    return TextFail(static_cast<CryptTextStream *>(context), CRYPT_E_UNSUPPORTED);
}

static int TextWriteLine(const char *, void *context)
{
    return TextFail(static_cast<CryptTextStream *>(context), CRYPT_E_UNSUPPORTED);
}

static int TextReadBlock(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    CryptTextStream *t = static_cast<CryptTextStream *>(context);
    *length = 0;
    // Once the lower stream has ended it is not asked again until a reset.
    if (t->atEnd) return CRYPT_E_END_OF_STREAM;
    if (maximum < 3) return TextFail(t, CRYPT_E_OUTPUT_LEN);
    char *line = reinterpret_cast<char *>(buffer);
    int rc = t->lower->readLine(line, maximum - 1, t->lower->context);
    if (rc == CRYPT_E_END_OF_STREAM) {
        t->atEnd = 1;
        return rc;
    }
    if (rc) return TextFail(t, CRYPT_E_ENHANCED_IO);
    size_t n = strlen(line);
    // An escaped line such as "- -x" has 4 characters; the last 2 move down to give "-x". The
    // regions overlap, hence a move and not a copy, and the terminator can stay behind because CR
    // LF is written over that place.
    if (n >= 3 && line[0] == '-' && line[1] == ' ' && line[2] == '-') {
        CryptHost_MemMove(line, line + 2, n - 2);
        n -= 2;
    }
    buffer[n] = '\r';
    buffer[n + 1] = '\n';
    *length = n + 2;
    return 0;
}

static int TextWriteBlock(const unsigned char *data, size_t length, void *context)
{
    CryptTextStream *t = static_cast<CryptTextStream *>(context);
    // The buffer is made on the first write, so a stream used for reading needs none. Its fixed "-
    // " prefix stands before the collected line, ready to be included or skipped.
    if (!t->lineBuffer) {
        t->lineBuffer = static_cast<char *>(CryptHost_Alloc(CRYPT_TEXT_LINE_BUFFER));
        if (!t->lineBuffer) return TextFail(t, CRYPT_E_MEMORY);
        CryptHost_MemFill(t->lineBuffer, 0, CRYPT_TEXT_LINE_BUFFER);
        t->lineBuffer[0] = '-';
        t->lineBuffer[1] = ' ';
        t->fill = 0;
    }
    char *line = t->lineBuffer + 2;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = data[i];
        if (c == '\n') {
            // An LF counts only after a CR, which may have come in an earlier call since fill
            // persists between calls. The CR becomes the terminator, so "\r\n" alone writes an
            // empty line.
            if (t->fill == 0 || line[t->fill - 1] != '\r') return TextFail(t, CRYPT_E_DATA);
            line[t->fill - 1] = 0;
            // Starting two bytes earlier adds the escape without moving the line.
            const char *out = line[0] == '-' ? t->lineBuffer : line;
            t->fill = 0;
            if (t->lower->writeLine(out, t->lower->context)) return TextFail(t, CRYPT_E_ENHANCED_IO);
            continue;
        }
        // Room for 997 characters and their carriage return.
        if (t->fill >= CRYPT_TEXT_LINE_MAX + 1) return TextFail(t, CRYPT_E_DATA);
        line[t->fill++] = (char)c;
    }
    return 0;
}

static int TextReset(void *context)
{
    CryptTextStream *t = static_cast<CryptTextStream *>(context);
    // The lower stream goes first: if it cannot be reset, the end mark and the partly collected
    // line stay as they were.
    if (t->lower->reset(t->lower->context)) return TextFail(t, CRYPT_E_ENHANCED_IO);
    t->atEnd = 0;
    t->fill = 0;
    return 0;
}

void CryptHost_NewTextStream(CryptTextStream *stream, CryptStream *lower)
{
    stream->base.readLine = TextReadLine;
    stream->base.writeLine = TextWriteLine;
    stream->base.readBlock = TextReadBlock;
    stream->base.reset = TextReset;
    stream->base.writeBlock = TextWriteBlock;
    // The context points back at the structure itself, so the stream must stay at this address
    // while in use.
    stream->base.context = stream;
    stream->base.spare = nullptr;
    stream->lineBuffer = nullptr;
    stream->fill = 0;
    stream->error = 0;
    stream->atEnd = 0;
    stream->lower = lower;
}

void CryptHost_FreeTextStream(CryptTextStream *stream)
{
    CryptHost_WipeFree(stream->lineBuffer, CRYPT_TEXT_LINE_BUFFER);
    stream->lineBuffer = nullptr;
    stream->fill = 0;
}

// Bridge.

int CryptStream_BerWrite(CryptStreamBridge *bridge, const unsigned char *data, size_t length)
{
    CryptStream *s = bridge->stream;
    return s->writeBlock(data, length, s->context) ? CRYPT_E_IO : 0;
}

int CryptStream_BerRead(CryptStreamBridge *bridge, unsigned char *buffer, size_t *count,
                        size_t wanted)
{
    CryptStream *s = bridge->stream;
    *count = 0;
    // One block may hold just a line, so reading goes on until the request is filled. The end of
    // the stream also gives 0, and the caller must compare count with wanted to notice it.
    while (*count < wanted) {
        size_t n = 0;
        int rc = s->readBlock(buffer + *count, &n, wanted - *count, s->context);
        if (rc == CRYPT_E_END_OF_STREAM) return 0;
        if (rc) return CRYPT_E_IO;
        *count += n;
        // An empty block without an error would otherwise loop for ever.
        if (n == 0) return 0;
    }
    return 0;
}

const CryptStreamBridgeOps CryptStream_BridgeOps = {CryptStream_BerWrite, CryptStream_BerRead};
