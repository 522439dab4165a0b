// The toolkit's streams: a record of operations over a context word, the
// file stream over a run-time library file, the text stream that turns
// lines into CR LF ended bytes with dash escaping, and the bridge the BER
// engine reads and writes through.
#ifndef CORVEX_CRYPTO_CRYPTSTREAM_H
#define CORVEX_CRYPTO_CRYPTSTREAM_H

#include <stddef.h>

// Every operation gives 0, CRYPT_E_END_OF_STREAM or another toolkit code.
struct CryptStream {
    int (*readLine)(char *buffer, size_t size, void *context);
    int (*writeLine)(const char *text, void *context);
    int (*readBlock)(unsigned char *buffer, size_t *length, size_t maximum, void *context);
    int (*reset)(void *context);
    int (*writeBlock)(const unsigned char *data, size_t length, void *context);
    void *context;
    void *spare;
};

enum { CRYPT_FILE_TEXT = 0, CRYPT_FILE_BINARY = 1 };

// The caller stores its open FILE * as the context afterwards.
void CryptHost_NewFileStream(CryptStream *stream, int mode);

enum { CRYPT_TEXT_LINE_BUFFER = 1001, CRYPT_TEXT_LINE_MAX = 997 };

struct CryptTextStream {
    CryptStream base;
    char *lineBuffer; // "- " and then the line being collected
    size_t fill;
    int error; // detailed code of the last failure; operations give 288
    int atEnd;
    CryptStream *lower;
};

void CryptHost_NewTextStream(CryptTextStream *stream, CryptStream *lower);
void CryptHost_FreeTextStream(CryptTextStream *stream);

struct CryptStreamBridge;
struct CryptStreamBridgeOps {
    int (*write)(CryptStreamBridge *bridge, const unsigned char *data, size_t length);
    int (*read)(CryptStreamBridge *bridge, unsigned char *buffer, size_t *count, size_t wanted);
};
struct CryptStreamBridge {
    const CryptStreamBridgeOps *ops;
    CryptStream *stream;
};

extern const CryptStreamBridgeOps CryptStream_BridgeOps;
int CryptStream_BerWrite(CryptStreamBridge *bridge, const unsigned char *data, size_t length);
int CryptStream_BerRead(CryptStreamBridge *bridge, unsigned char *buffer, size_t *count,
                        size_t wanted);

#endif
