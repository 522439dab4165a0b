// RC2 (RFC 2268) as a CBC cipher method, and the RFC's table of RC2
// versions by effective key bits.
#ifndef CORVEX_CRYPTO_RC2_H
#define CORVEX_CRYPTO_RC2_H

#include <stdint.h>

#include "crypto/cbc.h"
#include "crypto/method.h"

enum { RC2_MAX_KEY = 128, RC2_MAX_EFFECTIVE_BITS = 1024 };

// The RFC 2268 table that maps effective key bits (0 to 255) to the
// version number of the RC2 parameters; a permutation of 0 to 255.
extern const unsigned char Rc2_VersionTable[256];

// The parameters: effective key bits and a pointer to the 8-byte IV.
struct Rc2CbcParams {
    uint32_t effectiveBits;
    const unsigned char *iv;
};

struct Rc2CbcContext {
    CbcHead head;
    uint16_t key[64];  // the expanded key
    CbcTail tail;
};

// 9 for an empty key, one over 128 bytes, or effective bits 0 or over 1024.
int Rc2_ExpandKey(uint16_t expanded[64], const unsigned char *key, unsigned int length,
                  unsigned int effectiveBits);
void Rc2_EncryptBlock(const uint16_t expanded[64], unsigned char out[8], const unsigned char in[8]);
void Rc2_DecryptBlock(const uint16_t expanded[64], unsigned char out[8], const unsigned char in[8]);

// The key is a MethodRawKey, the info an Rc2CbcParams.
extern const CipherMethodTable Rc2_CbcEncryptMethods;
extern const CipherMethodTable Rc2_CbcDecryptMethods;

#endif
