// The RC4 stream cipher, the MAC checksum (a shift register over the RC2
// version table) and RC4 with MAC, which appends an encrypted checksum.
#ifndef CORVEX_CRYPTO_RC4_H
#define CORVEX_CRYPTO_RC4_H

#include <stdint.h>

#include "crypto/method.h"

enum { RC4_MAX_KEY = 256, MAC_MAX_LENGTH = 16, MAC_MIN_LENGTH = 2 };

struct Rc4Context {
    uint32_t keyed;  // 1 after init, 0 after final
    uint32_t i;
    uint32_t j;
    unsigned char s[256];
};

// A checksum context of n + 4 bytes: the length, then the n-byte register.
struct MacChecksumContext {
    uint32_t length;
    unsigned char reg[MAC_MAX_LENGTH];
};

// The info of the MAC checksum digest.
struct MacChecksumParams {
    uint32_t length;
};

// The info of RC4 with MAC.
struct Rc4MacParams {
    const unsigned char *salt;
    uint32_t saltLength;
    uint32_t macLength;
};

struct Rc4MacContext {
    Rc4Context rc4;
    MacChecksumContext mac;
    uint32_t macLength;
    uint32_t held;
    unsigned char heldBytes[MAC_MAX_LENGTH];
    unsigned char scratch[MAC_MAX_LENGTH];
    // then, with a salt, the key followed by the salt
};

// Key schedule of a 1..256-byte key.
void Rc4_Key(Rc4Context *ctx, const unsigned char *key, unsigned int length);
// out may be in; 10 when maxOut < inLength, 11 when not keyed.
int Rc4_Crypt(Rc4Context *ctx, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const unsigned char *in, unsigned int inLength);

// Keys are MethodRawKey values. RC4 is the same in both directions.
extern const CipherMethodTable Rc4_Methods;
extern const CipherMethodTable Rc4Mac_EncryptMethods;
extern const CipherMethodTable Rc4Mac_DecryptMethods;
extern const DigestMethodTable MacChecksum_Methods;

#endif
