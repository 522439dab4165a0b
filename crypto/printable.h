// The printable (base64) coding of binary data: a codec that works in
// pieces, as the printable-coding algorithm handler and in caller storage,
// and a stream that shows a body of printable lines as binary blocks.
#ifndef CORVEX_CRYPTO_PRINTABLE_H
#define CORVEX_CRYPTO_PRINTABLE_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/algobj.h"
#include "crypto/cryptstream.h"

struct PrintableCoder {
    AlgHandler base;
    uint32_t held;            // input bytes (encoding) or values (decoding) waiting
    unsigned char group[5];   // bytes, or six-bit values with 64 for "="
};

// Fills the storage (sizeof(PrintableCoder) bytes) or allocates; null when
// the allocation fails.
PrintableCoder *PrintableCoder_Create(void *storage);
// Each gives 0, ALG_E_INPUT (a foreign character or a misplaced "="),
// ALG_E_INPUT_LEN (an incomplete last group) or ALG_E_OUTPUT_SMALL.
int PrintableCoder_EncodeInit(PrintableCoder *coder);
int PrintableCoder_DecodeInit(PrintableCoder *coder);
int PrintableCoder_EncodeUpdate(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                                size_t max, const unsigned char *in, size_t inLen);
int PrintableCoder_EncodeFinal(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                               size_t max);
int PrintableCoder_DecodeUpdate(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                                size_t max, const unsigned char *in, size_t inLen);
int PrintableCoder_DecodeFinal(PrintableCoder *coder, unsigned char *out, size_t *outLen,
                               size_t max);
// 0 to 63 for the alphabet, 64 for "=", 65 for white space, -1 otherwise.
int PrintableCoder_CharValue(int c);

enum {
    PRINTABLE_LINE = 64,          // characters per written line
    PRINTABLE_BUFFER = 1009,      // the stream's buffer
    PRINTABLE_LINE_OFFSET = 8,    // where a read line goes in it
    PRINTABLE_LINE_SPACE = 1001,
    PRINTABLE_SLICE = 500,        // input taken per encoding step
};

// A CryptStream over lines of printable text in another stream. Every
// failure gives 288 with the detailed code in error, except 280 for a read
// after the end and 256 when the coder or buffer cannot be made.
struct PrintableStream {
    CryptStream base;
    AlgObj *coder;
    unsigned char *buffer;
    size_t count;
    size_t readPos;
    int error;
    int spare;
    int atEnd;
    CryptStream *lower;
    int writing;                  // direction, fixed by the first call
};

void PemMsg_InitPrintableStream(PrintableStream *stream, CryptStream *lower);
void PemMsg_FreePrintableStream(PrintableStream *stream);
int PemMsg_FlushPrintableStream(PrintableStream *stream);
int PemMsg_PrintableStart(PrintableStream *stream, int writing);
int PemMsg_PrintableRead(unsigned char *buffer, size_t *length, size_t maximum, void *context);
int PemMsg_PrintableWrite(const unsigned char *data, size_t length, void *context);
int PemMsg_PrintableReset(void *context);

#endif
