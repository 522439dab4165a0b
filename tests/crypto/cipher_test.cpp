// Cipher methods through their tables: the statuses of the key and state
// checks, the sizes of CBC output and what is held back, reuse after a
// final, and the check value of RC4 with MAC. The ciphers' values are
// checked against openssl, pycryptodome, nettle and the published vectors
// by cipher_diff.py.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "crypto/des.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct Cipher {
    const CipherMethodTable *t;
    std::vector<unsigned char> ctx;

    Cipher(const CipherMethodTable *table, const void *key, const void *info) : t(table)
    {
        unsigned int size = 0;
        EXPECT_EQ(0, t->contextSize(&size, key, info));
        ctx.assign(size, 0xCC);
        EXPECT_EQ(0, t->init(ctx.data(), key, info, nullptr));
    }
    // Output of one update; status in *st.
    Bytes Update(const Bytes &in, int *st = nullptr)
    {
        Bytes out(in.size() + 32);
        unsigned int len = 0;
        int s = t->update(ctx.data(), out.data(), &len, (unsigned)out.size(), in.data(), (unsigned)in.size(), nullptr);
        if (st) *st = s;
        out.resize(s ? 0 : len);
        return out;
    }
    Bytes Final(int *st = nullptr)
    {
        Bytes out(32);
        unsigned int len = 0;
        int s = t->final(ctx.data(), out.data(), &len, (unsigned)out.size(), nullptr);
        if (st) *st = s;
        out.resize(s ? 0 : len);
        return out;
    }
};

Bytes Pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (unsigned char)(i * 37 + 11);
    return b;
}

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One update, then the final.
Bytes Whole(Cipher &c, const Bytes &in)
{
    Bytes out = c.Update(in);
    return Cat(out, c.Final());
}

const unsigned char kDesKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
const unsigned char kIv[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(Rc4, KeyLengthsAndStates)
{
    Bytes key(257, 0x42);
    struct Case {
        unsigned int length;
        int status;
    } cases[] = {{0, METHOD_KEY_LENGTH}, {1, 0}, {256, 0}, {257, METHOD_KEY_LENGTH}};
    for (const Case &c : cases) {
        MethodRawKey raw = {key.data(), c.length};
        unsigned int size = 0;
        EXPECT_EQ(c.status, Rc4_Methods.contextSize(&size, &raw, nullptr)) << c.length;
        EXPECT_EQ(268u, size);
    }
    MethodRawKey raw = {key.data(), 5};
    Cipher rc4(&Rc4_Methods, &raw, nullptr);
    std::vector<unsigned char> before = rc4.ctx;
    EXPECT_TRUE(rc4.Update(Bytes()).empty());
    EXPECT_EQ(before, rc4.ctx) << "an empty update changes nothing";
    Bytes first = rc4.Update(Pattern(10));
    EXPECT_EQ(10u, first.size());
    int st;
    rc4.Final(&st);
    EXPECT_EQ(0, st);
    rc4.Update(Pattern(1), &st);
    EXPECT_EQ(METHOD_NOT_KEYED, st);
    rc4.Final(&st);
    EXPECT_EQ(METHOD_NOT_KEYED, st);
    // A new init keys it again, from the start of the stream.
    EXPECT_EQ(0, Rc4_Methods.init(rc4.ctx.data(), &raw, nullptr, nullptr));
    EXPECT_EQ(first, rc4.Update(Pattern(10)));
    // Decryption is the same operation, in place.
    Bytes buf = first;
    Rc4_Methods.init(rc4.ctx.data(), &raw, nullptr, nullptr);
    unsigned int len = 0;
    EXPECT_EQ(METHOD_OUTPUT_ROOM, Rc4_Methods.update(rc4.ctx.data(), buf.data(), &len, 9, buf.data(), 10, nullptr));
    EXPECT_EQ(0, Rc4_Methods.update(rc4.ctx.data(), buf.data(), &len, 10, buf.data(), 10, nullptr));
    EXPECT_EQ(Pattern(10), buf);
}

TEST(Rc4Mac, SplitDecryptionAndVerdicts)
{
    Bytes key = Pattern(16), salt = {9, 8, 7};
    MethodRawKey raw = {key.data(), 16};
    Rc4MacParams params = {salt.data(), 3, 8};
    unsigned int size = 0;
    EXPECT_EQ(0, Rc4Mac_EncryptMethods.contextSize(&size, &raw, &params));
    EXPECT_EQ(328u + 19u, size);
    Rc4MacParams noSalt = {nullptr, 0, 8}, longMac = {nullptr, 0, 17};
    EXPECT_EQ(0, Rc4Mac_EncryptMethods.contextSize(&size, &raw, &noSalt));
    EXPECT_EQ(328u, size);
    EXPECT_EQ(METHOD_BAD_PARAMETERS, Rc4Mac_EncryptMethods.contextSize(&size, &raw, &longMac));
    Bytes big(254);
    MethodRawKey tooLong = {big.data(), 254};
    EXPECT_EQ(METHOD_KEY_LENGTH, Rc4Mac_EncryptMethods.contextSize(&size, &tooLong, &params));

    Cipher enc(&Rc4Mac_EncryptMethods, &raw, &params);
    Bytes plain = Pattern(37);
    Bytes cipher = Whole(enc, plain);
    ASSERT_EQ(45u, cipher.size());

    // One update, or one byte at a time: the same text and verdict.
    Cipher whole(&Rc4Mac_DecryptMethods, &raw, &params);
    Bytes got = whole.Update(cipher);
    int st;
    EXPECT_TRUE(whole.Final(&st).empty());
    EXPECT_EQ(0, st);
    EXPECT_EQ(plain, got);
    Cipher bytewise(&Rc4Mac_DecryptMethods, &raw, &params);
    got.clear();
    for (unsigned char b : cipher) got = Cat(got, bytewise.Update(Bytes{b}));
    bytewise.Final(&st);
    EXPECT_EQ(0, st);
    EXPECT_EQ(plain, got);

    for (size_t at : {size_t(0), size_t(36), size_t(40), size_t(44)}) {
        Bytes bad = cipher;
        bad[at] ^= 0x10;
        Cipher dec(&Rc4Mac_DecryptMethods, &raw, &params);
        dec.Update(bad);
        dec.Final(&st);
        EXPECT_EQ(METHOD_BAD_DATA, st) << "changed byte " << at;
    }
    Cipher shortDec(&Rc4Mac_DecryptMethods, &raw, &params);
    shortDec.Update(Bytes(cipher.begin(), cipher.begin() + 7));
    shortDec.Final(&st);
    EXPECT_EQ(METHOD_INPUT_LENGTH, st);
}

struct CbcCase {
    const char *name;
    const CipherMethodTable *enc, *dec;
    const void *key;
    const void *info;
};

std::vector<CbcCase> CbcCases()
{
    static Bytes key24 = Cat(Cat(Bytes(kDesKey, kDesKey + 8), Pattern(8)), Bytes(8, 0x5A));
    static Bytes rc2Key = Pattern(16);
    static MethodRawKey rc2Raw = {rc2Key.data(), 16};
    static Rc2CbcParams rc2Params = {64, kIv};
    return {
        {"des", &Des_CbcEncryptMethods, &Des_CbcDecryptMethods, kDesKey, kIv},
        {"ede3", &DesEde3_CbcEncryptMethods, &DesEde3_CbcDecryptMethods, key24.data(), kIv},
        {"desx", &Desx_CbcEncryptMethods, &Desx_CbcDecryptMethods, key24.data(), kIv},
        {"rc2", &Rc2_CbcEncryptMethods, &Rc2_CbcDecryptMethods, &rc2Raw, &rc2Params},
    };
}

TEST(Cbc, OutputSizesAndHeldBytes)
{
    for (const CbcCase &c : CbcCases()) {
        SCOPED_TRACE(c.name);
        Cipher one(c.enc, c.key, c.info);
        Bytes whole = one.Update(Pattern(16));
        EXPECT_EQ(16u, whole.size());
        Cipher pieces(c.enc, c.key, c.info);
        Bytes p = Pattern(16);
        EXPECT_EQ(0u, pieces.Update(Bytes(p.begin(), p.begin() + 5)).size());
        Bytes a = pieces.Update(Bytes(p.begin() + 5, p.begin() + 10));
        Bytes b = pieces.Update(Bytes(p.begin() + 10, p.end()));
        EXPECT_EQ(8u, a.size());
        EXPECT_EQ(8u, b.size());
        EXPECT_EQ(whole, Cat(a, b));

        int st;
        Cipher held(c.enc, c.key, c.info);
        held.Update(Pattern(3));
        held.Final(&st);
        EXPECT_EQ(METHOD_INPUT_LENGTH, st);
        EXPECT_EQ(3u, reinterpret_cast<CbcTail *>(held.ctx.data() + held.ctx.size() - sizeof(CbcTail))->held)
            << "a failed final keeps what it held";

        Bytes c24 = Cat(whole, one.Update(Pattern(8)));
        Cipher dec(c.dec, c.key, c.info);
        EXPECT_EQ(8u, dec.Update(c24).size());
        EXPECT_EQ(16u, dec.Final(&st).size());
        Cipher dec8(c.dec, c.key, c.info);
        EXPECT_EQ(0u, dec8.Update(Bytes(c24.begin(), c24.begin() + 8)).size());
        EXPECT_EQ(Pattern(8), dec8.Final(&st));
        EXPECT_EQ(0, st);
        Cipher dec20(c.dec, c.key, c.info);
        dec20.Update(Bytes(c24.begin(), c24.begin() + 20));
        dec20.Final(&st);
        EXPECT_EQ(METHOD_INPUT_LENGTH, st);

        // Too little room: 10, with the length needed.
        Cipher tight(c.enc, c.key, c.info);
        Bytes out(16);
        unsigned int len = 0;
        Bytes in = Pattern(16);
        EXPECT_EQ(METHOD_OUTPUT_ROOM, c.enc->update(tight.ctx.data(), out.data(), &len, 15, in.data(), 16, nullptr));
        EXPECT_EQ(16u, len);
    }
}

TEST(Cbc, FinishedContextsStartTheNextMessageFromTheIv)
{
    for (const CbcCase &c : CbcCases()) {
        SCOPED_TRACE(c.name);
        Cipher reused(c.enc, c.key, c.info);
        Bytes first = Whole(reused, Pattern(24));
        Bytes second = Whole(reused, Pattern(24));
        EXPECT_EQ(first, second);
        Cipher dec(c.dec, c.key, c.info);
        EXPECT_EQ(Pattern(24), Whole(dec, first));
        EXPECT_EQ(Pattern(24), Whole(dec, second));
        // Nothing of the message stays in the buffer.
        const CbcTail *tail = reinterpret_cast<const CbcTail *>(dec.ctx.data() + dec.ctx.size() - sizeof(CbcTail));
        EXPECT_EQ(Bytes(16, 0), Bytes(tail->buffer, tail->buffer + 16));
    }
}

TEST(Cbc, Ede3WithThreeEqualKeysIsDes)
{
    Bytes key24 = Cat(Cat(Bytes(kDesKey, kDesKey + 8), Bytes(kDesKey, kDesKey + 8)), Bytes(kDesKey, kDesKey + 8));
    Cipher des(&Des_CbcEncryptMethods, kDesKey, kIv), ede3(&DesEde3_CbcEncryptMethods, key24.data(), kIv);
    EXPECT_EQ(des.Update(Pattern(40)), ede3.Update(Pattern(40)));
}

TEST(Rc2, KeyAndEffectiveBitLimits)
{
    Bytes key(129, 7);
    struct Case {
        unsigned int length, bits;
        int status;
    } cases[] = {{16, 1025, METHOD_PARAMETER}, {129, 64, METHOD_PARAMETER}, {0, 64, METHOD_PARAMETER},
                 {16, 0, METHOD_PARAMETER}, {128, 1024, 0}, {1, 1, 0}};
    for (const Case &c : cases) {
        MethodRawKey raw = {key.data(), c.length};
        Rc2CbcParams params = {c.bits, kIv};
        unsigned int size = 0;
        EXPECT_EQ(c.status, Rc2_CbcEncryptMethods.contextSize(&size, &raw, &params)) << c.length << " " << c.bits;
        EXPECT_EQ(164u, size);
    }
}

} // namespace
