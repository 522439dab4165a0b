// The cipher handler of the password-based encryption types: the key and
// initialisation vector come from the password (the key object's raw
// bytes), the salt and the iteration count by iterated digesting, and the
// data goes through RC2 or DES in CBC mode with block padding.
#ifndef CORVEX_CRYPTO_PBE_H
#define CORVEX_CRYPTO_PBE_H

#include <stdint.h>

#include "crypto/algobj.h"

struct PbeHandler {
    AlgHandler base;
    unsigned char derived[20];  // the last digest; key bytes 0-7, IV 8-15
    InfoTypeGetter digest;
    const unsigned char *salt;  // 8 bytes
    uint32_t iterations;
    InfoTypeGetter keyForm;     // how the derived key is set
    InfoTypeGetter cbc;         // the padding CBC type
    uint32_t effectiveBits;     // RC2 only
    AlgObj *cipher;             // bound at each init
};

// Fills the handler (caller storage, or allocated when null); null when
// the block cannot be allocated.
PbeHandler *PbeHandler_Init(PbeHandler *storage, InfoTypeGetter cbc, uint32_t effectiveBits,
                            InfoTypeGetter digest, const unsigned char *salt,
                            uint32_t iterations, InfoTypeGetter keyForm);
// T1 = H(password || salt), Ti = H(Ti-1), c times, into the handler's
// derived bytes. 524 for a count of 0.
int PbeHandler_Derive(PbeHandler *handler, KeyObj *password, AlgChooser chooser,
                      CancelArg cancel);

#endif
