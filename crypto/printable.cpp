// The printable coding and the printable stream.
#include "crypto/printable.h"

#include "crypto/alginfo.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

namespace {

// The index is the six-bit value. "=" sits at index 64, the same number PrintableCoder_CharValue
// gives for it.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Works only while base stays the first member of PrintableCoder, so that both pointers hold the
// same address.
PrintableCoder *Coder(AlgHandler *h)
{
    return reinterpret_cast<PrintableCoder *>(h);
}

void Release(AlgHandler *) {}
int EncodeInit(AlgHandler *h)
{
    return PrintableCoder_EncodeInit(Coder(h));
}
int DecodeInit(AlgHandler *h)
{
    return PrintableCoder_DecodeInit(Coder(h));
}
int EncodeUpdate(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                 const unsigned char *in, size_t inLen)
{
    return PrintableCoder_EncodeUpdate(Coder(h), out, outLen, max, in, inLen);
}
int DecodeUpdate(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                 const unsigned char *in, size_t inLen)
{
    return PrintableCoder_DecodeUpdate(Coder(h), out, outLen, max, in, inLen);
}
int EncodeFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max)
{
    return PrintableCoder_EncodeFinal(Coder(h), out, outLen, max);
}
int DecodeFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max)
{
    return PrintableCoder_DecodeFinal(Coder(h), out, outLen, max);
}

// The order must follow the fields of PrintableOps. Encoding and decoding entries share their
// signatures, so a swapped pair would still compile.
const PrintableOps kOps = {Release,      EncodeInit,  DecodeInit, EncodeUpdate,
                           DecodeUpdate, EncodeFinal, DecodeFinal};

// Needs n from 1 to 3, since in[0] is read unconditionally. Absent bytes count as zero bits, and
// places that carry no input become "=". The single byte 77 gives 77 >> 2 = 19 (T) and (77 & 3) <<
// 4 = 16 (Q), so "TQ==".
void EncodeGroup(const unsigned char *in, size_t n, unsigned char *out)
{
    unsigned b0 = in[0], b1 = n > 1 ? in[1] : 0, b2 = n > 2 ? in[2] : 0;
    out[0] = (unsigned char)kAlphabet[b0 >> 2];
    out[1] = (unsigned char)kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = (unsigned char)(n > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=');
    out[3] = (unsigned char)(n > 2 ? kAlphabet[b2 & 63] : '=');
}

} // namespace

PrintableCoder *PrintableCoder_Create(void *storage)
{
    PrintableCoder *c = static_cast<PrintableCoder *>(storage);
    if (!c) c = static_cast<PrintableCoder *>(CryptHost_Alloc(sizeof *c));
    if (!c) return nullptr;
    // Clearing everything also sets held to 0, so a new coder starts with an empty group.
    CryptHost_MemFill(c, 0, sizeof *c);
    c->base.kind = HANDLER_PRINTABLE;
    c->base.ops = &kOps;
    c->base.size = sizeof *c;
    return c;
}

AlgHandler *PrintableHandler_New(const void *, AlgObj *)
{
    PrintableCoder *c = PrintableCoder_Create(nullptr);
    return c ? &c->base : nullptr;
}

// Reverses kAlphabet by range: "a" gives 26 and "0" gives 52. The codes 64 and 65 lie outside the
// six-bit range, so callers must sort them out before shifting.
int PrintableCoder_CharValue(int c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    switch (c) {
    case '+': return 62;
    case '/': return 63;
    case '=': return 64;
    case '\r':
    case '\n':
    case ' ':
    case '\t': return 65;
    default: return -1;
    }
}

int PrintableCoder_EncodeInit(PrintableCoder *coder)
{
    coder->held = 0;
    return 0;
}

// group holds bytes when encoding and six-bit values when decoding, so leftovers of one direction
// mean nothing to the other.
int PrintableCoder_DecodeInit(PrintableCoder *coder)
{
    coder->held = 0;
    return 0;
}

int PrintableCoder_EncodeUpdate(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                                size_t max, const unsigned char *in, size_t inLen)
{
    // Counts whole groups only: with 2 bytes held and 5 new ones, 7 / 3 = 2 groups make 8
    // characters and 1 byte stays held. The check comes before any input is taken, so after
    // ALG_E_OUTPUT_SMALL the caller can repeat the call with the size left in *outLen.
    size_t need = ((coder->held + inLen) / 3) * 4;
    *outLen = need;
    if (max < need) return ALG_E_OUTPUT_SMALL;
    size_t written = 0;
    for (size_t i = 0; i < inLen; i++) {
        coder->group[coder->held++] = in[i];
        if (coder->held == 3) {
            EncodeGroup(coder->group, 3, out + written);
            written += 4;
            coder->held = 0;
        }
    }
    return 0;
}

int PrintableCoder_EncodeFinal(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                               size_t max)
{
    *outLen = 0;
    // EncodeUpdate empties each full group, so 0, 1 or 2 bytes can be left here. Input that ended
    // on a group boundary adds no padding.
    if (coder->held == 0) return 0;
    if (max < 4) return ALG_E_OUTPUT_SMALL;
    EncodeGroup(coder->group, coder->held, out);
    *outLen = 4;
    coder->held = 0;
    return 0;
}

// Keeps a complete group of four back until a fifth value arrives, because only the last group may
// hold "=" and this call cannot tell which is last. DecodeFinal turns the group kept back into
// bytes.
int PrintableCoder_DecodeUpdate(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                                size_t max, const unsigned char *in, size_t inLen)
{
    *outLen = 0;
    for (size_t i = 0; i < inLen; i++) {
        int v = PrintableCoder_CharValue(in[i]);
        // White space is dropped before grouping, so a line break may fall inside a group.
        if (v == 65) continue;
        if (v < 0) return ALG_E_INPUT;
        coder->group[coder->held++] = (unsigned char)v;
        if (coder->held < 5) continue;
        // Four values followed by more: a group that is not the last.
        const unsigned char *g = coder->group;
        if (g[0] == 64 || g[1] == 64 || g[2] == 64 || g[3] == 64) return ALG_E_INPUT;
        if (*outLen + 3 > max) return ALG_E_OUTPUT_SMALL;
        // Four six-bit values make three bytes. "TWFu" has the values 19, 22, 5 and 46, which give
        // 76 | 1 = 77, 96 | 1 = 97 and 64 | 46 = 110, the text "Man".
        out[(*outLen)++] = (unsigned char)((g[0] << 2) | (g[1] >> 4));
        out[(*outLen)++] = (unsigned char)(((g[1] & 15) << 4) | (g[2] >> 2));
        out[(*outLen)++] = (unsigned char)(((g[2] & 3) << 6) | g[3]);
        // The fifth value that proved the group was not the last opens the next one.
        coder->group[0] = coder->group[4];
        coder->held = 1;
    }
    return 0;
}

int PrintableCoder_DecodeFinal(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                               size_t max)
{
    *outLen = 0;
    if (coder->held == 0) return 0;
    // An empty body is accepted above. Otherwise the padded coding must end on exactly four
    // values.
    if (coder->held != 4) return ALG_E_INPUT_LEN;
    const unsigned char *g = coder->group;
    if (g[0] == 64 || g[1] == 64) return ALG_E_INPUT;
    // "=" in third place leaves one byte, "=" only in fourth place two, and no "=" three. "TQ=="
    // therefore gives the single byte 77.
    size_t n = g[2] == 64 ? 1 : g[3] == 64 ? 2 : 3;
    if (max < n) return ALG_E_OUTPUT_SMALL;
    unsigned v2 = g[2] == 64 ? 0 : g[2], v3 = g[3] == 64 ? 0 : g[3];
    unsigned char bytes[3] = {(unsigned char)((g[0] << 2) | (g[1] >> 4)),
                              (unsigned char)(((g[1] & 15) << 4) | (v2 >> 2)),
                              (unsigned char)(((v2 & 3) << 6) | v3)};
    CryptHost_MemCopy(out, bytes, n);
    *outLen = n;
    coder->held = 0;
    return 0;
}

// ------------------------------------------------------------- the stream

namespace {

// The caller sees only CRYPT_E_IO; the reason stays in error. Line calls and calls against the
// stream's direction end here.
int Unsupported(PrintableStream *s)
{
    s->error = CRYPT_E_UNSUPPORTED;
    return CRYPT_E_IO;
}

int ReadLine(char *, size_t, void *context)
{
    return Unsupported(static_cast<PrintableStream *>(context));
}

int WriteLine(const char *, void *context)
{
    return Unsupported(static_cast<PrintableStream *>(context));
}

int Fail(PrintableStream *s, int code)
{
    s->error = code;
    return CRYPT_E_IO;
}

// Bad characters, padding or length are the text's fault and get their own code. Other coder
// errors go through the general mapping.
int CoderFailure(PrintableStream *s, int rc)
{
    if (rc == ALG_E_INPUT || rc == ALG_E_INPUT_LEN) return Fail(s, CRYPT_E_MESSAGE_TEXT);
    return Fail(s, Crypt_ErrorWhileMapped("decoding printable text", rc, CRYPT_E_DATA, nullptr));
}

// Writes every complete line held at the front of the buffer, and the rest
// as a last line when asked; what is left moves to the front.
int WriteLines(PrintableStream *s, bool all)
{
    // One extra byte for the terminator, since writeLine takes no length.
    char line[PRINTABLE_LINE + 1];
    size_t at = 0;
    while (s->count - at >= PRINTABLE_LINE || (all && s->count > at)) {
        size_t n = s->count - at < PRINTABLE_LINE ? s->count - at : PRINTABLE_LINE;
        CryptHost_MemCopy(line, s->buffer + at, n);
        line[n] = 0;
        at += n;
        if (s->lower->writeLine(line, s->lower->context)) return CRYPT_E_ENHANCED_IO;
    }
    // The ranges can overlap, hence a move rather than a copy. Without all, fewer than
    // PRINTABLE_LINE characters remain, which PemMsg_PrintableWrite counts on for room.
    CryptHost_MemMove(s->buffer, s->buffer + at, s->count - at);
    s->count -= at;
    return 0;
}

} // namespace

// Clears the struct without freeing, so it is for a stream that holds no coder or buffer yet.
// Those are made on first use.
void PemMsg_InitPrintableStream(PrintableStream *stream, CryptStream *lower)
{
    CryptHost_MemFill(stream, 0, sizeof *stream);
    stream->base.readLine = ReadLine;
    stream->base.writeLine = WriteLine;
    stream->base.readBlock = PemMsg_PrintableRead;
    stream->base.reset = PemMsg_PrintableReset;
    stream->base.writeBlock = PemMsg_PrintableWrite;
    // The context points back at the stream itself, so the struct must stay at this address while
    // in use. The lower stream is borrowed and is not released by PemMsg_FreePrintableStream.
    stream->base.context = stream;
    stream->lower = lower;
}

void PemMsg_FreePrintableStream(PrintableStream *stream)
{
    if (!stream) return;
    AlgObj_Destroy(&stream->coder);
    CryptHost_WipeFree(stream->buffer, PRINTABLE_BUFFER);
    stream->buffer = nullptr;
    stream->count = stream->readPos = 0;
}

// Called at the head of each read, write and flush. The writing argument counts only when the
// coder is made; later calls leave the direction alone, and the callers compare s->writing
// themselves.
int PemMsg_PrintableStart(PrintableStream *s, int writing)
{
    if (!s->coder) {
        if (AlgObj_Create(&s->coder)) return CRYPT_E_MEMORY;
        int rc = AlgObj_SetInfo(s->coder, AlgInfo_PrintableCoding, nullptr);
        if (!rc) rc = writing ? AlgObj_EncodeInit(s->coder) : AlgObj_DecodeInit(s->coder);
        if (rc) {
            AlgObj_Destroy(&s->coder);
            return CRYPT_E_MEMORY;
        }
        s->writing = writing;
    }
    if (!s->buffer) {
        s->buffer = static_cast<unsigned char *>(CryptHost_Alloc(PRINTABLE_BUFFER));
        if (!s->buffer) return CRYPT_E_MEMORY;
    }
    return 0;
}

// Fills the caller's block from decoded bytes left over in the buffer, then from further lines,
// until it is full or the lower stream ends. An empty body gives one successful read of length 0,
// and CRYPT_E_END_OF_STREAM after that.
int PemMsg_PrintableRead(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    PrintableStream *s = static_cast<PrintableStream *>(context);
    *length = 0;
    if (s->atEnd && s->readPos >= s->count) return CRYPT_E_END_OF_STREAM;
    int rc = PemMsg_PrintableStart(s, 0);
    if (rc) return rc;
    if (s->writing) return Unsupported(s);
    // The text line shares the buffer with its decoded bytes. Decoding writes from the front,
    // three bytes for four characters, so starting the line further in keeps output behind the
    // input still to be read.
    char *line = reinterpret_cast<char *>(s->buffer + PRINTABLE_LINE_OFFSET);
    while (*length < maximum) {
        if (s->readPos < s->count) {
            size_t n = s->count - s->readPos;
            if (n > maximum - *length) n = maximum - *length;
            CryptHost_MemCopy(buffer + *length, s->buffer + s->readPos, n);
            s->readPos += n;
            *length += n;
            continue;
        }
        if (s->atEnd) break;
        s->count = s->readPos = 0;
        rc = s->lower->readLine(line, PRINTABLE_LINE_SPACE, s->lower->context);
        if (rc == CRYPT_E_END_OF_STREAM) {
            s->atEnd = 1;
            size_t n = 0;
            // The coder still holds the last group at this point, so the end of the lines can
            // yield up to three more bytes.
            rc = AlgObj_DecodeFinal(s->coder, s->buffer, &n, PRINTABLE_LINE_SPACE);
            if (rc) return CoderFailure(s, rc);
            s->count = n;
            if (n == 0) break;
            continue;
        }
        if (rc) return Fail(s, CRYPT_E_ENHANCED_IO);
        size_t lineLength = CryptHost_StrLen(line);
        size_t room = maximum - *length, n = 0;
        // Decodes straight into the caller's block when it surely fits. With four values held
        // back, a line of L characters gives at most 3 bytes per started four: 64 give 48, and 1
        // gives 3, so L + 3 is enough.
        if (room >= lineLength + 3) {
            rc = AlgObj_DecodeUpdate(s->coder, buffer + *length, &n, room,
                                     reinterpret_cast<unsigned char *>(line), lineLength);
            if (rc) return CoderFailure(s, rc);
            *length += n;
        } else {
            // Too little room, so the line is decoded in place and the next pass copies out what
            // fits. The rest waits between readPos and count for a later read.
            rc = AlgObj_DecodeUpdate(s->coder, s->buffer, &n, PRINTABLE_LINE_SPACE,
                                     reinterpret_cast<unsigned char *>(line), lineLength);
            if (rc) return CoderFailure(s, rc);
            s->count = n;
        }
    }
    return 0;
}

int PemMsg_PrintableWrite(const unsigned char *data, size_t length, void *context)
{
    PrintableStream *s = static_cast<PrintableStream *>(context);
    int rc = PemMsg_PrintableStart(s, 1);
    if (rc) return rc;
    if (!s->writing) return Unsupported(s);
    while (length) {
        // Bounds the output of one step. At most 2 held bytes and 500 new ones make 167 groups, or
        // 668 characters, which fit behind the fewer than 64 left from the previous step.
        size_t slice = length < PRINTABLE_SLICE ? length : PRINTABLE_SLICE;
        size_t n = 0;
        rc = AlgObj_EncodeUpdate(s->coder, s->buffer + s->count, &n, PRINTABLE_LINE_SPACE - s->count,
                                 data, slice);
        if (rc) return Fail(s, Crypt_ErrorWhileMapped("encoding printable text", rc, CRYPT_E_DATA,
                                                      nullptr));
        s->count += n;
        data += slice;
        length -= slice;
        // A first slice of 500 bytes gives 664 characters: ten lines go out, 24 characters stay in
        // the buffer and 2 bytes stay in the coder.
        if (WriteLines(s, false)) return Fail(s, CRYPT_E_ENHANCED_IO);
    }
    return 0;
}

// Must follow the last write, since the padded group and the short last line are held back until
// then.
int PemMsg_FlushPrintableStream(PrintableStream *s)
{
    int rc = PemMsg_PrintableStart(s, 1);
    if (rc) return rc;
    if (!s->writing) return Unsupported(s);
    size_t n = 0;
    rc = AlgObj_EncodeFinal(s->coder, s->buffer + s->count, &n, PRINTABLE_LINE_SPACE - s->count);
    if (rc) return Fail(s, Crypt_ErrorWhileMapped("encoding printable text", rc, CRYPT_E_DATA,
                                                  nullptr));
    s->count += n;
    return WriteLines(s, true);
}

int PemMsg_PrintableReset(void *context)
{
    PrintableStream *s = static_cast<PrintableStream *>(context);
    // The lower stream goes first; if it fails, the coder and positions are still as they were. A
    // lower stream without a reset function is skipped.
    if (s->lower->reset && s->lower->reset(s->lower->context)) return Fail(s, CRYPT_E_ENHANCED_IO);
    // The direction is chosen along with the coder, so both are dropped together. The buffer is
    // kept for reuse.
    AlgObj_Destroy(&s->coder);
    s->count = s->readPos = 0;
    s->spare = 0;
    s->atEnd = 0;
    s->writing = 0;
    return 0;
}
