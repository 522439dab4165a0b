// Method statuses: what the algorithm methods (digests, ciphers, big-number
// operations) return; the algorithm framework maps them to its own codes.
#ifndef CORVEX_CRYPTO_METHOD_H
#define CORVEX_CRYPTO_METHOD_H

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
    METHOD_BAD_PARAMETERS = 15,
    METHOD_NO_MEMORY = 128
};

#endif
