// DES (FIPS 46), three-key DES-EDE3 and DESX, as CBC cipher methods.
#ifndef CORVEX_CRYPTO_DES_H
#define CORVEX_CRYPTO_DES_H

#include "crypto/cbc.h"
#include "crypto/method.h"

enum { DES_KEY_LENGTH = 8, DES_KEY24_LENGTH = 24, DES_ROUNDS = 16 };

// The 48 key bits of each round as eight 6-bit groups, one per byte, in
// the order the block function uses them.
struct DesSchedule {
    unsigned char round[DES_ROUNDS][8];
};

// Encryption schedule of an 8-byte key (parity bits ignored, weak keys
// allowed); the decryption schedule is the same keys in reverse order.
void Des_EncryptSchedule(DesSchedule *s, const unsigned char key[8]);
void Des_DecryptSchedule(DesSchedule *s, const unsigned char key[8]);
// One block through the schedule, in its order; out may be in.
void Des_Block(const DesSchedule *s, unsigned char out[8], const unsigned char in[8]);

struct DesCbcContext {
    CbcHead head;
    DesSchedule key;
    CbcTail tail;
};

struct DesEde3CbcContext {
    CbcHead head;
    DesSchedule key[3];  // in the order of use for the context's direction
    CbcTail tail;
};

struct DesxCbcContext {
    CbcHead head;
    unsigned char preWhitening[8];   // K1
    unsigned char postWhitening[8];  // K2
    unsigned char work[8];
    DesSchedule key;
    CbcTail tail;
};

// Keys are pointers to 8 (DES) or 24 bytes; the info is a pointer to the
// 8-byte IV.
extern const CipherMethodTable Des_CbcEncryptMethods;
extern const CipherMethodTable Des_CbcDecryptMethods;
extern const CipherMethodTable DesEde3_CbcEncryptMethods;
extern const CipherMethodTable DesEde3_CbcDecryptMethods;
extern const CipherMethodTable Desx_CbcEncryptMethods;
extern const CipherMethodTable Desx_CbcDecryptMethods;

#endif
