// Diffie-Hellman: parameter generation as a generation method, key
// agreement as a method of its own with its handler.
#ifndef CORVEX_CRYPTO_DH_H
#define CORVEX_CRYPTO_DH_H

#include "crypto/algmethod.h"
#include "crypto/alginfo.h"

#include <stdint.h>

enum {
    DH_MIN_PRIME_BITS = 256,
    DH_MAX_PRIME_BITS = 1024,
    DH_MIN_SUBPRIME_BITS = 128,
    DH_MAX_SUBPRIME_BITS = 1023,
    DH_MAX_BYTES = 128
};

struct DhParamGenContext {
    uint32_t state;
    uint32_t primeBits;
    uint32_t subprimeBits;
    unsigned char prime[DH_MAX_BYTES];
    unsigned char subprime[DH_MAX_BYTES];
    unsigned char base[DH_MAX_BYTES];
    uint32_t baseLength;
    DhKeyAgreeParams result;
};

struct DhKeyAgreeContext {
    uint32_t state; // 1 after init, 2 after phase 1, 3 after phase 2, 0 after a failure
    uint32_t primeLength;
    uint32_t exponentBits;
    uint32_t digits;
    BigDigit prime[BIGNUM_MAX_DIGITS];
    BigDigit base[BIGNUM_MAX_DIGITS];
    BigDigit peer[BIGNUM_MAX_DIGITS];
    BigDigit secret[BIGNUM_MAX_DIGITS]; // the private value
    BigDigit result[BIGNUM_MAX_DIGITS];
};

// The generation info is DhParamGenParams, its result DhKeyAgreeParams;
// key agreement takes DhKeyAgreeParams and refuses a peer value outside
// 2 to p - 2.
extern const GenerateMethodTable Dh_ParamGenMethods;
extern const KeyAgreeMethodTable Dh_KeyAgreeMethods;

struct KeyAgreeHandler {
    AlgHandler base;
    MethodBinding binding;
    MethodBlock buffer;
    MethodBlock random;
    unsigned int randomCount;
};

AlgHandler *KeyAgreeHandler_New(const void *type, AlgObj *obj);
int KeyAgreeBinding_Try(MethodBinding *binding, const void *key, const AlgMethod *row,
                        CancelArg cancel);

#endif
