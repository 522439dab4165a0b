// The MD2 message digest (RFC 1319) and a digest of the same shape with
// the RC2 version table in place of MD2's substitution and its own rounds.
#ifndef CORVEX_CRYPTO_MD2_H
#define CORVEX_CRYPTO_MD2_H

#include <stdint.h>

#include "crypto/method.h"

enum { MD2_DIGEST_LENGTH = 16, MD2_BLOCK = 16 };

struct Md2Context {
    unsigned char state[MD2_BLOCK];
    unsigned char checksum[MD2_BLOCK];
    uint32_t count;  // bytes waiting in the buffer, 0 to 15
    unsigned char buffer[MD2_BLOCK];
};

int Md2_ContextSize(unsigned int *size, const void *info);
// Both digests start from an all-zero context.
int Md2_Init(void *context, const void *info, const Crypt_CancelCallback *cancel);
int Md2_Update(void *context, const unsigned char *data, unsigned int length,
               const Crypt_CancelCallback *cancel);
// 16 bytes, or 10 with the context untouched when maxOut is below 16; the
// context is zero again afterwards.
int Md2_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const Crypt_CancelCallback *cancel);
int Md2_DigestLength(void *context, unsigned int *outLength);

int Md2Alt_Update(void *context, const unsigned char *data, unsigned int length,
                  const Crypt_CancelCallback *cancel);
int Md2Alt_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const Crypt_CancelCallback *cancel);

extern const DigestMethodTable Md2_Methods;
extern const DigestMethodTable Md2Alt_Methods;

#endif
