// The header fields of privacy-enhanced messages: field names and values
// read from a stream of lines by a small format language, and written back
// in lines of at most 65 characters.
#ifndef CORVEX_CRYPTO_PEMHDR_H
#define CORVEX_CRYPTO_PEMHDR_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/ber.h"
#include "crypto/crypterr.h"
#include "crypto/cryptobj.h"
#include "crypto/cryptstream.h"

enum {
    PEMHDR_LINE = 1001,           // a line with its terminator
    PEMHDR_NAME_SIZE = 80,        // field names that PemHdr_ExpectField reads
    PEMHDR_SCRATCH = 256,         // one piece of a value
    PEMHDR_VALUE_MAX = 32767,
    PEMHDR_WRITE_FIRST = 65,      // characters on a field's first line
    PEMHDR_WRITE_NEXT = 64,       // after the blank of a continuation line
    PEMHDR_DELIMITER_KEPT = 1,    // ReadToken flags
    PEMHDR_STOP_AT_SIZE = 2,
};

struct PemHeaderLine {
    char line[PEMHDR_LINE];
    size_t cursor;
    CryptStream *stream;
    int continuing;               // writing: the line continues a field
};

// One argument pair of PemHdr_ReadValues.
struct PemHdrArg {
    void *first;
    void *second;
};

// Reading. Each gives 0 or a toolkit code: 284 for a malformed field, 287
// when the stream fails, 303 for a value past 32,767 bytes.
int PemHdr_Open(PemHeaderLine *line, CryptStream *stream);
// The next field name with its colon; an empty name ends the header.
int PemHdr_ReadFieldName(PemHeaderLine *line, char *name, size_t size);
int PemHdr_ExpectField(PemHeaderLine *line, const char *name);
// Letters with terminators, see pemhdr.cpp; args holds six pairs (more for
// "i" lists, which run to their (out word, -1) pair).
int PemHdr_ReadValues(PemHeaderLine *line, const char *format, PemHdrArg *args,
                      const Crypt_ErrorSink *sink);
int PemHdr_ReadToken(PemHeaderLine *line, char *out, size_t size, char delimiter, int flags);
// Exactly count upper-case hexadecimal digits into (count + 1) / 2 bytes.
int PemHdr_HexToBytes(unsigned char *out, const char *text, size_t count);

// Writing (302 when a line cannot be written).
void PemHdr_OpenWriter(PemHeaderLine *line, CryptStream *stream);
// Appends text; the empty text writes out the current line.
int PemHdr_PutText(PemHeaderLine *line, const char *text);
int PemHdr_PutPrintable(PemHeaderLine *line, const unsigned char *data, size_t length);
int PemHdr_PutHex(PemHeaderLine *line, const unsigned char *data, size_t length);
// "s" text, "r" printable bytes and "h" hexadecimal bytes (each taking a
// pointer and a size_t * length), " " "," ":" themselves, "n" ends the line.
int PemHdr_WriteValues(PemHeaderLine *line, const char *format, void *a1, void *a2, void *a3);

#endif
