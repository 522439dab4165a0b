// The MD5 message digest (RFC 1321) as a digest method.
#ifndef CORVEX_CRYPTO_MD5_H
#define CORVEX_CRYPTO_MD5_H

#include <stdint.h>

#include "crypto/method.h"

enum { MD5_DIGEST_LENGTH = 16, MD5_BLOCK = 64 };

struct Md5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t count[2];  // message length in bits, low word first
    unsigned char buffer[MD5_BLOCK];
};

int Md5_ContextSize(unsigned int *size, const void *info);
int Md5_Init(void *context, const void *info, const Crypt_CancelCallback *cancel);
int Md5_Update(void *context, const unsigned char *data, unsigned int length,
               const Crypt_CancelCallback *cancel);
// 16 bytes, or 10 with the context untouched when maxOut is below 16; the
// context then holds the initial values again.
int Md5_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const Crypt_CancelCallback *cancel);
int Md5_DigestLength(void *context, unsigned int *outLength);

extern const DigestMethodTable Md5_Methods;

#endif
