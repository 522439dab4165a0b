// Cipher-block chaining over an 8-byte block function, shared by the RC2,
// DES, DES-EDE3 and DESX methods. No padding: whole blocks pass, the rest
// is held back (the padding handler adds and checks padding).
#ifndef CORVEX_CRYPTO_CBC_H
#define CORVEX_CRYPTO_CBC_H

#include <stdint.h>

enum { CBC_BLOCK = 8 };

// Every context starts with this ...
struct CbcHead {
    unsigned char iv[CBC_BLOCK];
    unsigned char chain[CBC_BLOCK];  // the IV, then the last ciphertext block
};

// ... and ends with this, the cipher's key material between them.
struct CbcTail {
    unsigned char buffer[2 * CBC_BLOCK];
    uint32_t held;
};

// (key material, out block, in block); out may be in.
typedef void (*CbcBlockFn)(void *key, unsigned char *out, const unsigned char *in);

struct CbcParts {
    CbcHead *head;
    void *key;
    CbcTail *tail;
    CbcBlockFn block;
};

// IV copied, chain = IV, nothing held.
void Cbc_Start(const CbcParts &parts, const unsigned char *iv);
int Cbc_EncryptUpdate(const CbcParts &parts, unsigned char *out, unsigned int *outLength,
                      unsigned int maxOut, const unsigned char *in, unsigned int inLength);
int Cbc_EncryptFinal(const CbcParts &parts, unsigned int *outLength);
int Cbc_DecryptUpdate(const CbcParts &parts, unsigned char *out, unsigned int *outLength,
                      unsigned int maxOut, const unsigned char *in, unsigned int inLength);
int Cbc_DecryptFinal(const CbcParts &parts, unsigned char *out, unsigned int *outLength,
                     unsigned int maxOut);
// The largest output for inLength bytes: rounded up to a multiple of 8.
int Cbc_OutputLength(void *context, unsigned int *outLength, unsigned int inLength);
int Cbc_BlockLength(void *context, unsigned int *outLength);

#endif
