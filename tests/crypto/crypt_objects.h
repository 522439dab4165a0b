// Toolkit objects as the tests make them: algorithm and key objects freed
// with their holders, a random object seeded from a word, and a name of one
// common name.
#ifndef CORVEX_TESTS_CRYPTO_CRYPT_OBJECTS_H
#define CORVEX_TESTS_CRYPTO_CRYPT_OBJECTS_H

#include <gtest/gtest.h>

#include <string.h>

#include "crypto/algobj.h"
#include "crypto/nameobj.h"
#include "crypto/random.h"

struct Alg {
    AlgObj *obj = nullptr;
    Alg() { EXPECT_EQ(0, AlgObj_Create(&obj)); }
    ~Alg() { AlgObj_Destroy(&obj); }
};

struct Key {
    KeyObj *obj = nullptr;
    Key() { EXPECT_EQ(0, KeyObj_Create(&obj)); }
    ~Key() { KeyObj_Destroy(&obj); }
};

inline CryptObject *SeededRandom(const char *seed)
{
    CryptObject *r = nullptr;
    EXPECT_EQ(0, RandomObj_Create(&r));
    unsigned char bytes[RANDOM_OBJ_SEED_NEEDED];
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = (unsigned char)(seed[i % strlen(seed)] + i);
    EXPECT_EQ(0, RandomObj_Update(r, bytes, sizeof bytes, nullptr));
    return r;
}

// CN=cn as a PrintableString.
inline CryptObject *Name(const char *cn)
{
    CryptObject *n = nullptr;
    EXPECT_EQ(0, NameObj_Create(&n));
    const unsigned char oid[3] = {0x55, 0x04, 0x03};
    EXPECT_EQ(0, NameObj_AddAva(nullptr, n, oid, 3, 0x13, (const unsigned char *)cn, strlen(cn), 1,
                                nullptr));
    return n;
}

#endif
