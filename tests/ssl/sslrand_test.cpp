// The SSL random generator: request sizes, fresh output per request, and
// the system state going in once, before anything else.
#include "ssl/sslrand.h"

#include "crypto/algmethod.h"
#include "crypto/algobj.h"
#include "crypto/alginfo.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(SslRandom, RequestsAreCappedAndEachGivesNewBytes)
{
    SSL_RandomDestroy();
    unsigned char *a = SSL_RandomBytes(16);
    ASSERT_NE(nullptr, a);
    unsigned char first[16];
    memcpy(first, a, 16);
    unsigned char *b = SSL_RandomBytes(16);
    EXPECT_EQ(a, b); // one shared buffer
    EXPECT_NE(0, memcmp(first, b, 16));

    // 300 gives the 256 the buffer holds; nothing past it is written.
    ASSERT_NE(nullptr, SSL_RandomBytes(300));
    EXPECT_EQ(nullptr, SSL_RandomBytes(-1));
}

TEST(SslRandom, SystemStateGoesInOnceBeforeTheFirstSeed)
{
    SSL_RandomDestroy();
    long before = SSL_RandomSeededBytes();
    unsigned position = 0x00050005;
    EXPECT_EQ(0, SSL_RandomSeed(0, &position, 4));
    long afterFirst = SSL_RandomSeededBytes();
    // The system's random source alone gives 64 bytes.
    EXPECT_GE(afterFirst - before, 64 + 4);
    ASSERT_NE(nullptr, SSL_RandomBytes(16)); // no second system seeding
    EXPECT_EQ(afterFirst, SSL_RandomSeededBytes());
    EXPECT_EQ(0, SSL_RandomSeed(0, &position, 4));
    EXPECT_EQ(afterFirst + 4, SSL_RandomSeededBytes());
}

TEST(SslRandom, TwoRunsDoNotRepeatEachOther)
{
    // With tick counts and ids alone two runs close together could agree;
    // the system's random source makes each generator its own.
    SSL_RandomDestroy();
    unsigned char one[32];
    memcpy(one, SSL_RandomBytes(32), 32);
    SSL_RandomDestroy();
    EXPECT_NE(0, memcmp(one, SSL_RandomBytes(32), 32));
}

TEST(SslRandom, SeedsAnotherGenerator)
{
    AlgObj *other = nullptr;
    ASSERT_EQ(0, AlgObj_Create(&other));
    ASSERT_EQ(0, AlgObj_SetInfo(other, AlgInfo_Md5Generator, nullptr));
    ASSERT_EQ(0, AlgObj_RandomInit(other, Chooser_Md5Generator, nullptr));
    unsigned char out[8];
    EXPECT_NE(0, AlgObj_GenerateRandom(other, out, sizeof out, nullptr)); // unseeded
    EXPECT_EQ(0, SSL_RandomSeedGenerator(other));
    EXPECT_EQ(0, AlgObj_GenerateRandom(other, out, sizeof out, nullptr));
    AlgObj_Destroy(&other);
    EXPECT_EQ(-1, SSL_RandomSeedGenerator(nullptr));
}
