// Raw RSA: the public-key block operation, the private-key block operation
// in Chinese-remainder form and key-pair generation, as method tables. The
// rows see blocks exactly as long as the modulus; padding is the PKCS #1
// handler's.
#ifndef CORVEX_CRYPTO_RSA_H
#define CORVEX_CRYPTO_RSA_H

#include "crypto/algmethod.h"
#include "crypto/alginfo.h"

#include <stdint.h>

enum { RSA_MAX_BITS = 1024, RSA_MAX_BLOCK = 128, RSA_KEYGEN_MIN_BITS = 256 };

struct RsaPublicContext {
    uint32_t blockLength;
    unsigned char buffer[RSA_MAX_BLOCK];
    uint32_t held;
    uint32_t digits;
    BigDigit modulus[BIGNUM_MAX_DIGITS];
    BigDigit exponent[BIGNUM_MAX_DIGITS];
};

struct RsaPrivateContext {
    uint32_t blockLength;
    unsigned char buffer[RSA_MAX_BLOCK];
    uint32_t held;
    uint32_t digits; // of the primes; the modulus has twice as many
    BigDigit modulus[2 * BIGNUM_CRT_MAX_DIGITS];
    BigDigit prime1[BIGNUM_CRT_MAX_DIGITS];
    BigDigit prime2[BIGNUM_CRT_MAX_DIGITS];
    BigDigit exponent1[BIGNUM_CRT_MAX_DIGITS];
    BigDigit exponent2[BIGNUM_CRT_MAX_DIGITS];
    BigDigit coefficient[BIGNUM_CRT_MAX_DIGITS];
};

struct RsaKeyGenContext {
    uint32_t bits;
    BigDigit modulus[BIGNUM_MAX_DIGITS];
    BigDigit publicExponent[BIGNUM_MAX_DIGITS];
    BigDigit privateExponent[BIGNUM_MAX_DIGITS];
    BigDigit prime1[BIGNUM_CRT_MAX_DIGITS];
    BigDigit prime2[BIGNUM_CRT_MAX_DIGITS];
    BigDigit exponent1[BIGNUM_CRT_MAX_DIGITS];
    BigDigit exponent2[BIGNUM_CRT_MAX_DIGITS];
    BigDigit coefficient[BIGNUM_CRT_MAX_DIGITS];
    RsaPrivateFull result;
    unsigned char resultBytes[3 * RSA_MAX_BLOCK + 5 * (RSA_MAX_BLOCK / 2)];
};

// Keys: RsaPublicParts for the public table, RsaCrtParts for the private
// one; the key generation info is RsaKeyGenParams and its result an
// RsaPrivateFull.
extern const CipherMethodTable Rsa_PublicMethods;
extern const CipherMethodTable Rsa_PrivateMethods;
extern const GenerateMethodTable Rsa_KeyGenMethods;

#endif
