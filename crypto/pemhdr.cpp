// Header fields of privacy-enhanced messages.
//
// Value formats of PemHdr_ReadValues, in pairs of a letter and a
// terminator ("," or ":" the delimiter that ends the value, "n" none: the
// value runs to the end of the field, anything else the previous one):
//   s (pool, out char *)        a string
//   a (pool, out BerItem *)     printable-encoded bytes
//   b (pool, out BerItem *)     hexadecimal digits, leading zeros dropped
//   r (buffer, size_t capacity) (out size_t *length)
//                               printable-encoded bytes into the buffer
//   h (out 8-byte buffer)       exactly 16 hexadecimal digits
//   i (text, value)... (out int32_t *, -1)
//                               one of the texts; its value
#include "crypto/pemhdr.h"

#include "crypto/algobj.h"
#include "crypto/alginfo.h"
#include "crypto/crypthost.h"
#include "crypto/printable.h"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An empty string counts as blank, so the empty line that stands for the stream's end closes the
// header like a real blank line.
bool AllSpace(const char *s)
{
    for (; *s; s++)
        if (!IsSpace(*s)) return false;
    return true;
}

// The next line at the cursor; the stream's end reads as an empty line.
int NextLine(PemHeaderLine *line)
{
    line->cursor = 0;
    int rc = line->stream->readLine(line->line, PEMHDR_LINE, line->stream->context);
    if (rc == CRYPT_E_END_OF_STREAM) {
        line->line[0] = 0;
        return 0;
    }
    if (rc) {
        line->line[0] = 0;
        return CRYPT_E_INPUT_IO;
    }
    return 0;
}

// ReadToken, telling whether the token stopped at the size.
int Token(PemHeaderLine *line, char *out, size_t size, char delimiter, int flags, bool *full)
{
    // Whitespace is dropped wherever it stands, so A B reads as AB, and a value folded over
    // several lines comes out joined. The cursor ends just past the last character taken, which
    // lets the next call go on from there.
    size_t n = 0;
    if (full) *full = false;
    if (size == 0) return CRYPT_E_PEM_HEADER;
    for (;;) {
        char c = line->line[line->cursor];
        if (c && IsSpace(c)) {
            line->cursor++;
            continue;
        }
        if (!c) {
            // Only the next line tells whether the value is over. If it starts with whitespace and
            // is not blank, it continues the field; otherwise it stays in the buffer with the
            // cursor at 0, ready for PemHdr_ReadFieldName. Running out of field is normal without
            // a delimiter and an error with one.
            int rc = NextLine(line);
            if (rc) return rc;
            // A new field or the blank line: the value is over.
            if (!IsSpace(line->line[0]) || AllSpace(line->line)) {
                out[n] = 0;
                return delimiter ? CRYPT_E_PEM_HEADER : 0;
            }
            continue;
        }
        if (delimiter && c == delimiter) {
            if (flags & PEMHDR_DELIMITER_KEPT) {
                if (n + 1 >= size) return CRYPT_E_PEM_HEADER;
                out[n++] = c;
            }
            line->cursor++;
            out[n] = 0;
            return 0;
        }
        // Reached only when another character is waiting, so a token that exactly fills out and
        // then ends is not full. The waiting character is left for the next call: with size 4 and
        // PEMHDR_STOP_AT_SIZE, ABCD gives ABC with full set, then D.
        if (n + 1 >= size) {
            out[n] = 0;
            if (!(flags & PEMHDR_STOP_AT_SIZE)) return CRYPT_E_PEM_HEADER;
            if (full) *full = true;
            return 0;
        }
        out[n++] = c;
        line->cursor++;
    }
}

// Only capitals count as hexadecimal letters: a to f give -1.
int Digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole string value in the pool.
int ReadString(PemHeaderLine *line, char delimiter, CryptObject *pool, char **out)
{
    char piece[PEMHDR_SCRATCH];
    char *text = nullptr;
    size_t length = 0;
    // The value arrives in scratch-sized pieces, and full means more is to come. Each piece is
    // appended at length and brings its terminator, so text is a valid string after every round.
    for (;;) {
        bool full = false;
        int rc = Token(line, piece, sizeof piece, delimiter, PEMHDR_STOP_AT_SIZE, &full);
        if (rc) return rc;
        size_t n = CryptHost_StrLen(piece);
        if (length + n > PEMHDR_VALUE_MAX) return CRYPT_E_TOO_LONG;
        void *block = text;
        rc = text ? Crypt_ObjectRealloc(&block, length + n + 1, pool)
                  : Crypt_ObjectAlloc(&block, length + n + 1, pool);
        if (rc) return rc;
        text = static_cast<char *>(block);
        CryptHost_MemCopy(text + length, piece, n + 1);
        length += n;
        if (!full) break;
    }
    *out = text;
    return 0;
}

// Printable-encoded bytes: into the pool (growing) or a fixed buffer.
int ReadPrintable(PemHeaderLine *line, char delimiter, CryptObject *pool, BerItem *item,
                  unsigned char *fixed, size_t capacity, size_t *fixedLength,
                  const Crypt_ErrorSink *sink)
{
    // One decoder serves all pieces, because a piece may end inside a group of four characters and
    // the rest of the group comes with the next.
    AlgObj *coder = nullptr;
    int rc = AlgObj_Create(&coder);
    if (!rc) rc = AlgObj_SetInfo(coder, AlgInfo_PrintableCoding, nullptr);
    if (!rc) rc = AlgObj_DecodeInit(coder);
    if (rc) {
        AlgObj_Destroy(&coder);
        return Crypt_ErrorWhileMapped(fixed ? "reading fixed 1113 header field"
                                            : "reading 1113 header field",
                                      rc, CRYPT_E_DATA, sink);
    }
    unsigned char *data = fixed;
    size_t have = 0, room = fixed ? capacity : 0;
    char piece[PEMHDR_SCRATCH];
    for (;;) {
        bool full = false;
        rc = Token(line, piece, sizeof piece, delimiter, PEMHDR_STOP_AT_SIZE, &full);
        if (rc) break;
        size_t n = CryptHost_StrLen(piece);
        // A piece of n characters gives at most (n + 4) / 4 * 3 bytes.
        size_t need = have + (n + 4) / 4 * 3 + (full ? 0 : 4);
        // Only pool storage grows; a fixed buffer is bounded by the room - have passed to the
        // decoder. The last piece gets 4 bytes more for the final step: 8 characters as the sole
        // piece need (8 + 4) / 4 * 3 + 4 = 13.
        if (!fixed && need > room) {
            if (need > PEMHDR_VALUE_MAX) {
                rc = CRYPT_E_TOO_LONG;
                break;
            }
            void *block = data;
            rc = data ? Crypt_ObjectRealloc(&block, need, pool) : Crypt_ObjectAlloc(&block, need, pool);
            if (rc) break;
            data = static_cast<unsigned char *>(block);
            room = need;
        }
        size_t out = 0;
        rc = AlgObj_DecodeUpdate(coder, data + have, &out, room - have,
                                 reinterpret_cast<unsigned char *>(piece), n);
        if (rc) {
            rc = Crypt_ErrorWhileMapped("decoding 1113 header field", rc, CRYPT_E_PEM_HEADER, sink);
            break;
        }
        have += out;
        if (!full) {
            rc = AlgObj_DecodeFinal(coder, data ? data + have : nullptr, &out, room - have);
            if (rc) {
                rc = Crypt_ErrorWhileMapped("decoding 1113 header field final", rc,
                                            CRYPT_E_PEM_HEADER, sink);
                break;
            }
            have += out;
            break;
        }
    }
    AlgObj_Destroy(&coder);
    if (rc) return rc;
    if (item) {
        item->data = data;
        item->length = have;
    }
    if (fixedLength) *fixedLength = have;
    return 0;
}

} // namespace

int PemHdr_Open(PemHeaderLine *line, CryptStream *stream)
{
    line->stream = stream;
    line->continuing = 0;
    int rc = line->stream->readLine(line->line, PEMHDR_LINE, line->stream->context);
    line->cursor = 0;
    if (rc == CRYPT_E_END_OF_STREAM) {
        line->line[0] = 0;
        return 0;
    }
    return rc ? CRYPT_E_INPUT_IO : 0;
}

int PemHdr_ReadToken(PemHeaderLine *line, char *out, size_t size, char delimiter, int flags)
{
    return Token(line, out, size, delimiter, flags, nullptr);
}

int PemHdr_ReadFieldName(PemHeaderLine *line, char *name, size_t size)
{
    if (size == 0) return CRYPT_E_PEM_HEADER;
    // Success with an empty name marks the end of the header.
    if (AllSpace(line->line)) {
        name[0] = 0;
        line->cursor = CryptHost_StrLen(line->line);
        return 0;
    }
    // A name never continues a field, and the last field was read whole.
    if (line->cursor != 0 || IsSpace(line->line[0])) return CRYPT_E_PEM_HEADER;
    // The colon stays in the name, so the name given to PemHdr_ExpectField must end with one too.
    int rc = Token(line, name, size, ':', PEMHDR_DELIMITER_KEPT, nullptr);
    if (rc || !name[0]) return CRYPT_E_PEM_HEADER;
    return 0;
}

int PemHdr_ExpectField(PemHeaderLine *line, const char *name)
{
    char got[PEMHDR_NAME_SIZE];
    int rc = PemHdr_ReadFieldName(line, got, sizeof got);
    if (rc) return rc;
    return CryptHost_StrCompare(got, name) == 0 ? 0 : CRYPT_E_PEM_HEADER;
}

int PemHdr_HexToBytes(unsigned char *out, const char *text, size_t count)
{
    size_t bytes = (count + 1) / 2;
    // The digits are ORed in, so the bytes have to start at 0.
    CryptHost_MemFill(out, 0, bytes);
    // With 123, i = 0 lands in the low half of byte 0 and i = 1 and 2 fill byte 1, giving 01 23.
    for (size_t i = 0; i < count; i++) {
        int d = Digit(text[i]);
        if (d < 0) return CRYPT_E_PEM_HEADER;
        // An odd count puts the first digit alone in the first byte.
        size_t at = (i + (count & 1)) / 2;
        bool high = ((i + (count & 1)) & 1) == 0;
        out[at] = (unsigned char)(out[at] | (high ? d << 4 : d));
    }
    return text[count] ? CRYPT_E_PEM_HEADER : 0;
}

// Reads the values of one field in format order while arg walks through args. The last value needs
// the terminator n: only then does Token load the next line, and PemHdr_ReadFieldName refuses to
// start with the cursor away from 0. The format s,an reads a string up to the comma, then encoded
// bytes to the end of the field.
int PemHdr_ReadValues(PemHeaderLine *line, const char *format, PemHdrArg *args,
                      const Crypt_ErrorSink *sink)
{
    char delimiter = 0;
    size_t arg = 0;
    for (const char *f = format; f[0]; f += f[1] ? 2 : 1) {
        char letter = f[0], end = f[1];
        if (end == ',' || end == ':')
            delimiter = end;
        else if (end == 'n')
            delimiter = 0;
        int rc = 0;
        switch (letter) {
        case 's': {
            CryptObject *pool = static_cast<CryptObject *>(args[arg].first);
            rc = ReadString(line, delimiter, pool, static_cast<char **>(args[arg + 1].first));
            arg += 2;
            break;
        }
        case 'a': {
            CryptObject *pool = static_cast<CryptObject *>(args[arg].first);
            rc = ReadPrintable(line, delimiter, pool, static_cast<BerItem *>(args[arg + 1].first),
                               nullptr, 0, nullptr, sink);
            arg += 2;
            break;
        }
        case 'b': {
            CryptObject *pool = static_cast<CryptObject *>(args[arg].first);
            BerItem *item = static_cast<BerItem *>(args[arg + 1].first);
            char *text = nullptr;
            rc = ReadString(line, delimiter, pool, &text);
            if (!rc) {
                // digits moves past the zeros while text keeps the start of the block, which the
                // free below needs. 0012A becomes 12A, three digits in two bytes, 01 2A; a value
                // of zeros only leaves a count of 0.
                const char *digits = text;
                while (*digits == '0') digits++;
                size_t count = CryptHost_StrLen(digits);
                void *bytes = nullptr;
                rc = Crypt_ObjectAlloc(&bytes, (count + 1) / 2, pool);
                if (!rc) rc = PemHdr_HexToBytes(static_cast<unsigned char *>(bytes), digits, count);
                if (!rc) {
                    item->data = static_cast<unsigned char *>(bytes);
                    item->length = (count + 1) / 2;
                }
                void *temporary = text;
                Crypt_ObjectFreeBlock(&temporary, pool);
            }
            arg += 2;
            break;
        }
        case 'r': {
            unsigned char *buffer = static_cast<unsigned char *>(args[arg].first);
            size_t capacity = (size_t)(uintptr_t)args[arg].second;
            size_t *length = static_cast<size_t *>(args[arg + 1].first);
            rc = ReadPrintable(line, delimiter, nullptr, nullptr, buffer, capacity, length, sink);
            arg += 2;
            break;
        }
        case 'h': {
            // Room for 16 digits and the terminator: a 17th character makes Token fail, and a
            // shorter value fails the length test.
            char digits[17];
            rc = Token(line, digits, sizeof digits, delimiter, 0, nullptr);
            if (!rc && CryptHost_StrLen(digits) != 16) rc = CRYPT_E_PEM_HEADER;
            if (!rc)
                rc = PemHdr_HexToBytes(static_cast<unsigned char *>(args[arg].first), digits, 16);
            arg += 1;
            break;
        }
        case 'i': {
            char word[PEMHDR_SCRATCH];
            rc = Token(line, word, sizeof word, delimiter, 0, nullptr);
            // The choices run up to the pair whose second part is -1, so -1 cannot be the value of
            // a choice. That closing pair's first part receives the result; without a match
            // nothing is stored.
            size_t first = arg;
            while ((intptr_t)args[arg].second != -1) arg++;
            int32_t *choice = static_cast<int32_t *>(args[arg].first);
            size_t end = arg++;
            if (!rc) {
                rc = CRYPT_E_PEM_HEADER;
                for (size_t e = first; e < end; e++) {
                    if (CryptHost_StrCompare(static_cast<const char *>(args[e].first), word) == 0) {
                        *choice = (int32_t)(intptr_t)args[e].second;
                        rc = 0;
                        break;
                    }
                }
            }
            break;
        }
        default: arg += 1; break;
        }
        if (rc) return rc;
        if (!f[1]) break;
    }
    return 0;
}

// ---------------------------------------------------------------- writing

namespace {

// Ends the line at the cursor and starts an empty one; the cursor returns to 0 even when the
// stream fails.
int Emit(PemHeaderLine *line)
{
    line->line[line->cursor] = 0;
    int rc = line->stream->writeLine(line->line, line->stream->context);
    line->cursor = 0;
    return rc ? CRYPT_E_OUTPUT_IO : 0;
}

} // namespace

void PemHdr_OpenWriter(PemHeaderLine *line, CryptStream *stream)
{
    line->stream = stream;
    line->cursor = 0;
    line->continuing = 0;
    line->line[0] = 0;
}

// Adds text to the current line and folds where the line is full, in the middle of a word if need
// be; Token drops the whitespace and joins the halves again. Empty text is the order to write the
// line out and end the field.
int PemHdr_PutText(PemHeaderLine *line, const char *text)
{
    if (!text[0]) {
        int rc = Emit(line);
        line->continuing = 0;
        return rc;
    }
    for (const char *p = text; *p; p++) {
        // The leading space of a continuation line is not counted as text, hence the 1. Testing
        // before storing lets an exactly full line stay open, so no continuation line is started
        // without a character to put on it.
        size_t limit = line->continuing ? 1 + PEMHDR_WRITE_NEXT : PEMHDR_WRITE_FIRST;
        if (line->cursor >= limit) {
            int rc = Emit(line);
            if (rc) return rc;
            line->continuing = 1;
            line->line[line->cursor++] = ' ';
        }
        line->line[line->cursor++] = *p;
    }
    return 0;
}

int PemHdr_PutPrintable(PemHeaderLine *line, const unsigned char *data, size_t length)
{
    PrintableCoder storage;
    PrintableCoder *coder = PrintableCoder_Create(&storage);
    PrintableCoder_EncodeInit(coder);
    char text[PRINTABLE_LINE + 1];
    size_t at = 0;
    do {
        // A slice of 48 bytes is sixteen whole three-byte groups, 64 characters with nothing
        // carried over. The loop body also runs for length 0, which lets the encoder finish.
        size_t slice = length - at < 48 ? length - at : 48, n = 0, m = 0;
        PrintableCoder_EncodeUpdate(coder, reinterpret_cast<unsigned char *>(text), &n,
                                    PRINTABLE_LINE, data + at, slice);
        at += slice;
        if (at == length)
            PrintableCoder_EncodeFinal(coder, reinterpret_cast<unsigned char *>(text) + n, &m,
                                       PRINTABLE_LINE - n);
        text[n + m] = 0;
        // PemHdr_PutText would take an empty piece as the end of the field.
        if (text[0]) {
            int rc = PemHdr_PutText(line, text);
            if (rc) return rc;
        }
    } while (at < length);
    return 0;
}

int PemHdr_PutHex(PemHeaderLine *line, const unsigned char *data, size_t length)
{
    // Empty data still gets a visible value; format b of PemHdr_ReadValues strips both zeros
    // again.
    if (length == 0) return PemHdr_PutText(line, "00");
    // 40 bytes make 80 digits, plus the terminator.
    char text[81];
    for (size_t at = 0; at < length; at += 40) {
        size_t n = length - at < 40 ? length - at : 40;
        Hex_FromBytes(text, data + at, n);
        text[2 * n] = 0;
        int rc = PemHdr_PutText(line, text);
        if (rc) return rc;
    }
    return 0;
}

// s takes one argument, r and h take data and a pointer to its length, and space, comma and colon
// are written as they stand. n ends the field; a format without it leaves text in the line buffer
// for the next call to add to.
int PemHdr_WriteValues(PemHeaderLine *line, const char *format, void *a1, void *a2, void *a3)
{
    void *args[3] = {a1, a2, a3};
    size_t next = 0;
    for (const char *f = format; *f; f++) {
        int rc = 0;
        char c[2] = {*f, 0};
        switch (*f) {
        case 's':
            rc = next < 3 ? PemHdr_PutText(line, static_cast<const char *>(args[next++])) : 0;
            break;
        case 'r':
        case 'h': {
            // True once all three arguments are used up; the letter then writes nothing.
            if (next + 1 >= 3 + 1) break;
            const unsigned char *data = static_cast<const unsigned char *>(args[next]);
            size_t length = next + 1 < 3 ? *static_cast<size_t *>(args[next + 1]) : 0;
            next += 2;
            rc = *f == 'r' ? PemHdr_PutPrintable(line, data, length) : PemHdr_PutHex(line, data, length);
            break;
        }
        case ' ':
        case ',':
        case ':': rc = PemHdr_PutText(line, c); break;
        case 'n': rc = PemHdr_PutText(line, ""); break;
        default: break;
        }
        if (rc) return rc;
    }
    return 0;
}
