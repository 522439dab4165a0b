// Method statuses: what the algorithm methods (digests, ciphers, big-number
// operations) return; the algorithm framework maps them to its own codes.
#ifndef CORVEX_CRYPTO_METHOD_H
#define CORVEX_CRYPTO_METHOD_H

#include "crypto/bignum.h"

enum {
    METHOD_OK = 0,
    METHOD_CANCELLED = 1,      // the cancel callback asked to stop
    METHOD_DATA = 2,           // a number does not fit its digits or bytes
    METHOD_EVEN_EXPONENT = 3,
    METHOD_EXPONENT_LENGTH = 4,
    METHOD_BAD_DATA = 5,       // a check value does not match
    METHOD_INPUT_LENGTH = 6,   // input left over at the final
    METHOD_MODULUS_LENGTH = 7,
    METHOD_NO_PRIME = 8,       // try again with fresh random input
    METHOD_PARAMETER = 9,      // parameter value not supported
    METHOD_OUTPUT_ROOM = 10,   // output buffer too small
    METHOD_NOT_KEYED = 11,     // context not initialised
    METHOD_KEY_LENGTH = 12,
    METHOD_KEY_TOO_LARGE = 13,
    METHOD_PHASE_ORDER = 14,   // a key-agreement phase out of order
    METHOD_BAD_PARAMETERS = 15,
    METHOD_NO_MEMORY = 128
};

// A raw key: bytes and their count.
struct MethodRawKey {
    const unsigned char *data;
    unsigned int length;
};

// Function tables of the methods, in slot order. Every function returns a
// method status; contexts are plain blocks of the size the first slot gives.
struct DigestMethodTable {
    int (*contextSize)(unsigned int *size, const void *info);
    int (*init)(void *context, const void *info, const Crypt_CancelCallback *cancel);
    int (*update)(void *context, const unsigned char *data, unsigned int length,
                  const Crypt_CancelCallback *cancel);
    int (*final)(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const Crypt_CancelCallback *cancel);
    int (*digestLength)(void *context, unsigned int *outLength);
};

struct CipherMethodTable {
    int (*contextSize)(unsigned int *size, const void *key, const void *info);
    int (*init)(void *context, const void *key, const void *info, const Crypt_CancelCallback *cancel);
    int (*update)(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *cancel);
    int (*final)(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const Crypt_CancelCallback *cancel);
    int (*outputLength)(void *context, unsigned int *outLength, unsigned int inLength);
    int (*blockLength)(void *context, unsigned int *outLength);
};

#endif
