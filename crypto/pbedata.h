// Password-based encryption of a block of data into the encrypted-data
// structure: the algorithm identifier of the password-based algorithm
// followed by the ciphertext, as private keys are kept under a password.
#ifndef CORVEX_CRYPTO_PBEDATA_H
#define CORVEX_CRYPTO_PBEDATA_H

#include "crypto/algobj.h"
#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

enum { PBE_SALT_LENGTH = 8 };

// SEQUENCE { AlgorithmIdentifier (kept whole), OCTET STRING }.
extern const BerEntry PbeData_Template[];

// A fresh salt from the toolkit's seeded random object (297 unseeded).
int PbeData_Salt(unsigned char *salt, CryptObject *random, const Crypt_ErrorSink *sink);
// code is one of the password-based AlgCodes (bits 4 to 11 give RC2's
// effective bits); the salt comes from random.
int PbeData_Encrypt(unsigned char *out, size_t *outLength, size_t capacity,
                    const unsigned char *data, size_t dataLength, const unsigned char *password,
                    size_t passwordLength, uint32_t code, CryptObject *random,
                    const Crypt_ErrorSink *sink, CancelArg cancel);
// 305 for a wrong password whose padding does not check out.
int PbeData_Decrypt(unsigned char *out, size_t *outLength, size_t capacity,
                    const unsigned char *encoding, size_t length, const unsigned char *password,
                    size_t passwordLength, const Crypt_ErrorSink *sink, CancelArg cancel);

#endif
