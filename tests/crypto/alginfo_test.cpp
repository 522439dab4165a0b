// Info types, method binding, random generators, cipher handlers,
// Diffie-Hellman and the algorithm-identifier tables, through the
// algorithm and key objects as their callers use them.
#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/dh.h"
#include "crypto/md5.h"
#include "crypto/random.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"
#include "crypto/signature.h"
#include "tests/crypto/hex_text.h"
#include "tests/crypto/crypt_objects.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// Copies the bytes out into a vector, so the result no longer depends on the item. On failure it
// returns one byte, the low eight bits of rc - 500, so a comparison with a real encoding fails and
// the printout still shows which code came back.
static Bytes BerOf(AlgObj *obj, InfoTypeGetter form)
{
    void *v = nullptr;
    int rc = AlgObj_GetInfo(&v, obj, form);
    if (rc) return Bytes(1, (unsigned char)(rc - 500));
    BerItem *i = static_cast<BerItem *>(v);
    return Bytes(i->data, i->data + i->length);
}

// Each encoding is set and read back through the same getter, so parser and encoder must agree on
// every byte. The first RC2 row, for 32 bits, states no number for the effective bits; the others
// do, 40 bits appearing as 00a0.
TEST(AlgInfo, AlgorithmIdentifiersRoundTripByteForByte)
{
    struct Case {
        InfoTypeGetter form;
        // Some rows hold a space, which FromHex has to pass over.
        const char *der;
    } cases[] = {
        {AlgInfo_Md5Ber, "300c06082a864886f70d02050500"},
        {AlgInfo_Md2Ber, "300c06082a864886f70d02020500"},
        {AlgInfo_Md5WithRsaBer, "300d06092a864886f70d0101040500"},
        {AlgInfo_Md2WithRsaBer, "300d06092a864886f70d0101020500"},
        {AlgInfo_RsaPublicBer, "300d06092a864886f70d0101010500"},
        {AlgInfo_RsaPrivateBer, "300d06092a864886f70d0101010500"},
        {AlgInfo_DesCbcBer, "301106052b0e03020704080102030405060708"},
        {AlgInfo_Rc2CbcBer, "301406082a864886f70d03020408a1a2a3a4a5a6a7a8"},     // 32 bits
        {AlgInfo_Rc2CbcBer, "301a06082a864886f70d0302300e020200a00408a1a2a3a4a5a6a7a8"},  // 40
        {AlgInfo_Rc2CbcBer, "301906082a864886f70d0302300d0201780408a1a2a3a4a5a6a7a8"},  // 64
        {AlgInfo_Rc2CbcBer, "301906082a864886f70d0302300d02013a0408a1a2a3a4a5a6a7a8"},  // 128
        {AlgInfo_PbeMd5DesBer, "301b06092a864886f70d01050330 0e04080102030405060708020200c8"},
        {AlgInfo_PbeMd2DesBer, "301a06092a864886f70d010501300d040801020304050607080201 01"},
        {AlgInfo_PbeMd5Rc2Ber, "301f06092a864886f70d0105063012020200a0040801020304050607080202 07d0"},
        {AlgInfo_PbeMd2Rc2Ber, "301a06092a864886f70d010504300d04080102030405060708020101"},
    };
    for (const Case &c : cases) {
        Bytes der = FromHex(c.der);
        // A new object is needed for each row because info can be set on an object once. The item
        // below only points into der, so der must stay in scope through the set call.
        Alg a;
        BerItem item = {der.data(), der.size()};
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, c.form, &item)) << c.der;
        EXPECT_EQ(der, BerOf(a.obj, c.form)) << c.der;
    }
}

// A well-formed identifier of another algorithm gives ALG_E_INFO_FORM, while a malformed body
// gives ALG_E_INPUT. The two rows ending in 050000 differ in the outer length: 0d counts the extra
// byte as part of the sequence, 0c leaves it behind the sequence, and both are refused.
TEST(AlgInfo, BerFormsRefuseWhatIsNotTheirs)
{
    struct Case {
        InfoTypeGetter form;
        const char *der;
        int code;
    } cases[] = {
        {AlgInfo_Md5Ber, "300c06082a864886f70d02020500", ALG_E_INFO_FORM},  // MD2's OID
        {AlgInfo_Md5Ber, "300a06082a864886f70d0205", ALG_E_INPUT},          // no parameters
        {AlgInfo_Md5Ber, "300d06082a864886f70d0205050000", ALG_E_INPUT},    // not 05 00
        {AlgInfo_Md5Ber, "300c06082a864886f70d0205050000", ALG_E_INPUT},    // trailing byte
        {AlgInfo_DesCbcBer, "301006052b0e03020704070102030405060707", ALG_E_INPUT},  // 7-byte IV
        {AlgInfo_Rc2CbcBer, "301306082a864886f70d03020407a1a2a3a4a5a6a7", ALG_E_INPUT},
        // DES variants of password-based encryption carry no version
        {AlgInfo_PbeMd5DesBer, "301e06092a864886f70d0105033011020200a004080102030405060708020101",
         ALG_E_INPUT},
    };
    for (const Case &c : cases) {
        Bytes der = FromHex(c.der);
        Alg a;
        BerItem item = {der.data(), der.size()};
        EXPECT_EQ(c.code, AlgObj_SetInfo(a.obj, c.form, &item)) << c.der;
    }
}

// RC2 parameters do not carry the effective bits as they are: 40 is encoded as 160, the 00a0 in
// the expected bytes, where the leading zero keeps the DER integer positive.
TEST(AlgInfo, Rc2EffectiveBitsAndCodes)
{
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        Alg a;
        Rc2CbcParams p = {40, iv};
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_Rc2CbcPad, &p));
        Bytes der = BerOf(a.obj, AlgInfo_Rc2CbcBer);
        EXPECT_EQ(FromHex("301a06082a864886f70d0302300e020200a004080102030405060708"), der);
        // The code depends on the effective bits held in the object: 40 bits give 130, and
        // Rc2Cbc_BitsOfCode below turns 130 back into 40.
        uint32_t code = 0;
        EXPECT_EQ(0, DataAlg_CodeOfObject(&code, a.obj, nullptr));
        EXPECT_EQ(130u, code);
    }
    {
        Alg a;
        Rc2CbcParams p = {300, iv};
        // 300 bits are accepted when the parameters are set. The refusal comes later, when the BER
        // form is asked for and the bits have to become an encoded number.
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_Rc2CbcPad, &p));
        void *v;
        EXPECT_EQ(ALG_E_PARAMS, AlgObj_GetInfo(&v, a.obj, AlgInfo_Rc2CbcBer));
    }
    EXPECT_EQ(40u, Rc2Cbc_BitsOfCode(130));
    EXPECT_EQ(64u, Rc2Cbc_BitsOfCode(514));
    EXPECT_EQ(128u, Rc2Cbc_BitsOfCode(1538));
}

TEST(AlgInfo, ParameterChecksOfTheSetFunctions)
{
    Alg mac;
    MacChecksumParams one = {1};
    EXPECT_EQ(ALG_E_PARAMS, AlgObj_SetInfo(mac.obj, AlgInfo_MacChecksum, &one));
    Alg rc4mac;
    Rc4MacParams big = {nullptr, 0, 17};
    EXPECT_EQ(ALG_E_PARAMS, AlgObj_SetInfo(rc4mac.obj, AlgInfo_Rc4WithMac, &big));
    Alg dh;
    // The prime 0xfb is 251, which takes eight bits, and the exponent is to have eight bits as
    // well, so it is not shorter than the prime. The answer is ALG_E_INPUT, not the ALG_E_PARAMS
    // of the two checks above.
    unsigned char prime[1] = {0xfb}, base[1] = {2};
    DhKeyAgreeParams p = {{prime, 1}, {base, 1}, 8};
    EXPECT_EQ(ALG_E_INPUT, AlgObj_SetInfo(dh.obj, AlgInfo_DhKeyAgree, &p));
}

// Blanks at the end of the text are dropped, so the value reads back as plain RSA-MD5. Other text
// after the name and a blank gives ALG_E_INPUT, while RSA-MD5X counts as a different name and
// gives ALG_E_INFO_FORM.
TEST(AlgInfo, TextForms)
{
    {
        Alg a;
        EXPECT_EQ(0, AlgObj_SetInfo(a.obj, PemAlg_RsaMd5, "RSA-MD5  "));
        void *v;
        ASSERT_EQ(0, AlgObj_GetInfo(&v, a.obj, PemAlg_RsaMd5));
        EXPECT_STREQ("RSA-MD5", static_cast<char *>(v));
    }
    {
        Alg a;
        EXPECT_EQ(ALG_E_INPUT, AlgObj_SetInfo(a.obj, PemAlg_RsaMd5, "RSA-MD5 , more"));
    }
    {
        Alg a;
        EXPECT_EQ(ALG_E_INFO_FORM, AlgObj_SetInfo(a.obj, PemAlg_RsaMd5, "RSA-MD5X"));
    }
    {
        Alg a;
        // The IV is written as sixteen hex digits for its eight bytes. A blank between digits is
        // skipped and does not come back when the text is read.
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, PemAlg_DesCbc, "DES-CBC,0123456789AB CDEF"));
        void *v;
        ASSERT_EQ(0, AlgObj_GetInfo(&v, a.obj, PemAlg_DesCbc));
        EXPECT_STREQ("DES-CBC,0123456789ABCDEF", static_cast<char *>(v));
    }
    // Refused in turn: lower-case digits, no IV at all, four digits, fifteen and seventeen. A
    // wrong count is not padded or cut to fit.
    for (const char *bad : {"DES-CBC,0123456789abcdef", "DES-CBC", "DES-CBC,0123",
                            "DES-CBC,123456789ABCDEF", "DES-CBC,0123456789ABCDEF0"}) {
        Alg a;
        EXPECT_EQ(ALG_E_INPUT, AlgObj_SetInfo(a.obj, PemAlg_DesCbc, bad)) << bad;
    }
}

TEST(KeyInfo, DesFormsAndParity)
{
    // These bytes have an even number of one bits. Setting the eight-byte form flips the lowest
    // bit of such a byte to reach the odd parity of DES: 0x00 becomes 0x01, 0x03 becomes 0x02 and
    // 0x0f becomes 0x0e.
    unsigned char even[8] = {0x00, 0x03, 0x05, 0x06, 0x09, 0x0a, 0x0c, 0x0f};
    {
        Key k;
        ASSERT_EQ(0, KeyObj_SetInfo(k.obj, KeyInfo_DesKey8, even));
        void *v;
        ASSERT_EQ(0, KeyObj_GetInfo(&v, k.obj, KeyInfo_DesKeyPlain));
        EXPECT_EQ(0, memcmp(v, FromHex("01020407080b0d0e").data(), 8));
    }
    {
        Key k;
        // Conversion runs one way: the eight-byte form can be read as the plain one, but a key
        // given as plain cannot be read as the eight-byte or 24-byte form.
        ASSERT_EQ(0, KeyObj_SetInfo(k.obj, KeyInfo_DesKeyPlain, even));
        void *v;
        EXPECT_EQ(ALG_E_KEY_FORM, KeyObj_GetInfo(&v, k.obj, KeyInfo_DesKey8));
        EXPECT_EQ(ALG_E_KEY_FORM, KeyObj_GetInfo(&v, k.obj, KeyInfo_DesKey24));
    }
    {
        Key k;
        unsigned char raw[16] = {0};
        // Sixteen raw bytes cannot be had in a DES form. Chooser_Default does hold a DES-CBC
        // encryption row, so binding gets as far as the key and returns its form error, not
        // ALG_E_NO_METHOD.
        MethodRawKey r = {raw, 16};
        ASSERT_EQ(0, KeyObj_SetInfo(k.obj, KeyInfo_RawBytes, &r));
        Alg a;
        unsigned char iv[8] = {0};
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_DesCbc, iv));
        EXPECT_EQ(ALG_E_KEY_FORM, AlgObj_EncryptInit(a.obj, k.obj, Chooser_Default, nullptr));
    }
}


// A chooser is an array of row pointers ended by null. Binding tries the rows from the front, so
// their order is part of the behaviour, and a row added or moved has to be followed in the counts
// and indexes here.
TEST(Methods, ChoosersHoldTheirRowsInOrder)
{
    size_t n = 0;
    while (Chooser_SslAll[n]) n++;
    EXPECT_EQ(25u, n);
    EXPECT_EQ(&Method_DesxCbcDecrypt, Chooser_SslAll[0]);
    EXPECT_EQ(&Method_RsaKeyGen, Chooser_SslAll[24]);
    const AlgMethod *want[] = {&Method_RsaPublicEncrypt, &Method_RsaPublicDecrypt,
                               &Method_RsaPrivateEncrypt, &Method_RsaPrivateDecrypt,
                               &Method_Md2Digest,         &Method_Md5Digest,
                               &Method_DesCbcEncrypt,     &Method_DesCbcDecrypt,
                               &Method_Rc2CbcEncrypt,     &Method_Rc2CbcDecrypt,
                               &Method_Md5Generator,      &Method_RsaKeyGen};
    for (size_t i = 0; i < 12; i++) EXPECT_EQ(want[i], Chooser_Default[i]) << i;
    EXPECT_EQ(nullptr, Chooser_Default[12]);
    // A row stores the type record behind a getter, not the getter, so the comparison goes through
    // InfoType_Of. Direction 1 stands for encryption here and in the row built by hand in the next
    // test.
    EXPECT_EQ(InfoType_Of(AlgInfo_RsaPublic), Method_RsaPublicEncrypt.algorithm);
    EXPECT_EQ(1, Method_RsaPublicEncrypt.direction);
    EXPECT_EQ(InfoType_Of(KeyInfo_RsaCrtParts), Method_RsaPrivateDecrypt.keyForm);
}

TEST(Methods, BindingPicksTheFirstRowThatServes)
{
    unsigned char keyBytes[300] = {1};
    Key small, big;
    MethodRawKey r16 = {keyBytes, 16}, r300 = {keyBytes, 300};
    ASSERT_EQ(0, KeyObj_SetInfo(small.obj, KeyInfo_RawBytes, &r16));
    ASSERT_EQ(0, KeyObj_SetInfo(big.obj, KeyInfo_RawBytes, &r300));
    {
        Alg a;
        // One object serves all the init calls of this block, because a failed init leaves its
        // info in place and may be followed by another try.
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_Rc4Cipher, nullptr));
        // Rows for decryption do not fit an encrypt call, which ends like the empty list below.
        // Where a row fits but the key has 300 bytes, the caller gets the key length error
        // instead.
        EXPECT_EQ(ALG_E_NO_METHOD, AlgObj_EncryptInit(a.obj, small.obj, Chooser_Rc4Decrypt, nullptr));
        EXPECT_EQ(ALG_E_KEY_LEN, AlgObj_EncryptInit(a.obj, big.obj, Chooser_Rc4Encrypt, nullptr));
        static const AlgMethod *const empty[] = {nullptr};
        EXPECT_EQ(ALG_E_NO_METHOD, AlgObj_EncryptInit(a.obj, small.obj, empty, nullptr));
        // The first fitting row fails on the key length, the second binds.
        static const AlgMethod kShort = {InfoType_Of(AlgInfo_Rc4Cipher), 1,
                                         InfoType_Of(KeyInfo_DesKey24), &Rc4_Methods};
        // kShort asks for the 24-byte DES form, which the sixteen raw bytes cannot supply. An
        // error from one row does not end the search, and it is dropped once a later row binds.
        static const AlgMethod *const two[] = {&kShort, &Method_Rc4Encrypt, nullptr};
        EXPECT_EQ(0, AlgObj_EncryptInit(a.obj, small.obj, two, nullptr));
    }
    {
        Alg a;
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_Md5Digest, nullptr));
        ASSERT_EQ(0, AlgObj_DigestInit(a.obj, nullptr, Chooser_Md5, nullptr));
        unsigned char out[16];
        size_t n;
        ASSERT_EQ(0, AlgObj_DigestUpdate(a.obj, (const unsigned char *)"abc", 3, nullptr));
        ASSERT_EQ(0, AlgObj_DigestFinal(a.obj, out, &n, sizeof out, nullptr));
        EXPECT_EQ(FromHex("900150983cd24fb0d6963f7d28e17f72"), Bytes(out, out + n));
        // A new digest starts after the final, without a new init.
        ASSERT_EQ(0, AlgObj_DigestUpdate(a.obj, (const unsigned char *)"abc", 3, nullptr));
        ASSERT_EQ(0, AlgObj_DigestFinal(a.obj, out, &n, sizeof out, nullptr));
        EXPECT_EQ(FromHex("900150983cd24fb0d6963f7d28e17f72"), Bytes(out, out + n));
        // The digest takes sixteen bytes, so a capacity of 15 gives an error and not a shortened
        // digest.
        EXPECT_EQ(ALG_E_OUTPUT_SMALL, AlgObj_DigestFinal(a.obj, out, &n, 15, nullptr));
    }
    {
        // RC4 through the plain handler; the context is spent after its final.
        Alg a;
        unsigned char key[5] = {1, 2, 3, 4, 5};
        Key k;
        MethodRawKey r = {key, 5};
        ASSERT_EQ(0, KeyObj_SetInfo(k.obj, KeyInfo_RawBytes, &r));
        ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_Rc4Cipher, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptInit(a.obj, k.obj, Chooser_SslAll, nullptr));
        // Encrypting zeros yields the bare RC4 key stream, since RC4 joins the stream to its input
        // by exclusive or.
        unsigned char zero[16] = {0}, out[16];
        size_t n;
        ASSERT_EQ(0, AlgObj_EncryptUpdate(a.obj, out, &n, 16, zero, 16, nullptr, nullptr));
        EXPECT_EQ(FromHex("b2396305f03dc027ccc3524a0a1118a8"), Bytes(out, out + n));
        ASSERT_EQ(0, AlgObj_EncryptFinal(a.obj, out, &n, 16, nullptr, nullptr));
        // Unlike the digest above, the cipher does not start over by itself: another update needs
        // another EncryptInit.
        EXPECT_EQ(ALG_E_METHOD_NOT_INIT,
                  AlgObj_EncryptUpdate(a.obj, out, &n, 16, zero, 16, nullptr, nullptr));
    }
    // Several method codes can share one object code: 8 and 14 both become ALG_E_DATA. The
    // Diffie-Hellman test meets 14 again when its phases run out of order.
    EXPECT_EQ(ALG_E_DATA, Crypt_MapMethodError(8));
    EXPECT_EQ(ALG_E_DATA, Crypt_MapMethodError(14));
    EXPECT_EQ(ALG_E_MEMORY, Crypt_MapMethodError(128));
    EXPECT_EQ(ALG_E_PARAMS, Crypt_MapMethodError(15));
}

// Makes obj an MD5 generator; a null seed leaves it initialised but unseeded. The return type is
// void because ASSERT_EQ leaves with a bare return, which ends this helper and not the test that
// called it.
static void Seeded(AlgObj *obj, const char *seed)
{
    ASSERT_EQ(0, AlgObj_SetInfo(obj, AlgInfo_Md5Generator, nullptr));
    ASSERT_EQ(0, AlgObj_RandomInit(obj, Chooser_SslRandom, nullptr));
    if (seed) {
        ASSERT_EQ(0, AlgObj_RandomUpdate(obj, (const unsigned char *)seed, strlen(seed), nullptr));
    }
}

TEST(Random, GeneratorStreamAndSeeding)
{
    Alg a, b, unseeded;
    Seeded(a.obj, "seed one");
    Seeded(b.obj, "seed one");
    Seeded(unseeded.obj, nullptr);
    unsigned char x[16], y[16];
    // Five bytes and then eleven use up one sixteen-byte block. What is left of a block has to be
    // kept between calls, or x would differ from y, which is drawn in one call.
    ASSERT_EQ(0, AlgObj_GenerateRandom(a.obj, x, 5, nullptr));
    ASSERT_EQ(0, AlgObj_GenerateRandom(a.obj, x + 5, 11, nullptr));
    ASSERT_EQ(0, AlgObj_GenerateRandom(b.obj, y, 16, nullptr));
    EXPECT_EQ(Bytes(x, x + 16), Bytes(y, y + 16));
    // The first block is MD5 of the state, which is MD5 of the seed.
    unsigned char t[16], block[16];
    size_t n;
    // t repeats the state after seeding, and block hashes it once more. The match shows that the
    // state is hashed before it is incremented for the next block.
    Crypt_ComputeDigest(AlgInfo_Md5Digest, t, &n, 16, (const unsigned char *)"seed one", 8,
                        nullptr, nullptr);
    Crypt_ComputeDigest(AlgInfo_Md5Digest, block, &n, 16, t, 16, nullptr, nullptr);
    EXPECT_EQ(Bytes(block, block + 16), Bytes(x, x + 16));
    // No bytes before a seed.
    EXPECT_EQ(ALG_E_RANDOM_NOT_INIT, AlgObj_GenerateRandom(unseeded.obj, x, 1, nullptr));
    EXPECT_EQ(ALG_E_RANDOM_OBJ, AlgObj_GenerateRandom(nullptr, x, 1, nullptr));
}

// The increment starts at the last byte and carries when a byte was zero before one was added, not
// when it wraps. So 05 00 becomes 01 with a carry that makes 06, while 05 ff becomes 00 with no
// carry.
TEST(Random, StateIncrementCarriesFromZeroBytes)
{
    // A seed whose digest ends in 05 00 makes a state that does; the next
    // block moves it to 06 01, and 05 FF moves to 05 00.
    struct Case {
        unsigned char last2[2];
        unsigned char after[2];
    } cases[] = {{{0x05, 0x00}, {0x06, 0x01}}, {{0x05, 0xff}, {0x05, 0x00}}};
    for (const Case &c : cases) {
        DigestGeneratorContext ctx;
        // The method table is called directly on a local context so that the state can be set byte
        // by byte. seeded is set by hand because no seed goes through update, and without it no
        // bytes would be given.
        Md5Generator_Methods.init(&ctx, nullptr, nullptr);
        ctx.seeded = 1;
        ctx.state[14] = c.last2[0];
        ctx.state[15] = c.last2[1];
        unsigned char out[1];
        Md5Generator_Methods.generate(&ctx, out, 1, nullptr);
        EXPECT_EQ(c.after[0], ctx.state[14]);
        EXPECT_EQ(c.after[1], ctx.state[15]);
    }
}

// Seed bytes are counted across updates: 255 are too few, and one more makes 256. Their values
// play no part here, as nearly all of them are zero. The inner algorithm object is refused until
// then as well.
TEST(Random, ToolkitRandomObjectNeeds256SeedBytes)
{
    CryptObject *r = nullptr;
    ASSERT_EQ(0, RandomObj_Create(&r));
    unsigned char seed[255] = {7}, out[8];
    ASSERT_EQ(0, RandomObj_Update(r, seed, 255, nullptr));
    EXPECT_EQ(CRYPT_E_RANDOM_UNSEEDED, RandomObj_Generate(r, out, 8, nullptr));
    AlgObj *alg;
    EXPECT_EQ(CRYPT_E_RANDOM_UNSEEDED, RandomObj_GetAlgObj(&alg, r));
    ASSERT_EQ(0, RandomObj_Update(r, seed, 1, nullptr));
    EXPECT_EQ(0, RandomObj_Generate(r, out, 8, nullptr));
    // Data-encryption set-up draws the IV and key from it.
    Alg a;
    Key k;
    // The unknown code leaves both objects unfilled: the same a and k still take code 130 on the
    // next line, although info can be set only once.
    EXPECT_EQ(CRYPT_E_DEK_UNKNOWN, DataAlg_Setup(a.obj, k.obj, 3, r, nullptr, nullptr));
    EXPECT_EQ(0, DataAlg_Setup(a.obj, k.obj, 130, r, nullptr, nullptr));
    uint32_t code = 0;
    EXPECT_EQ(0, DataAlg_CodeOfObject(&code, a.obj, nullptr));
    EXPECT_EQ(130u, code);
    RandomObj_Destroy(&r);
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ(CRYPT_E_RANDOM_OBJ, RandomObj_Generate(r, out, 8, nullptr));
}

// DES-CBC with block padding, one call each way.
static int PadRoundTrip(size_t length, Bytes *cipher)
{
    // The result is a library code if either direction fails, -1 if the decrypted text differs,
    // and 0 otherwise. cipher is written once encryption has succeeded, so the caller can check
    // its size.
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[8] = {9};
    Key k;
    KeyObj_SetInfo(k.obj, KeyInfo_DesKey8, key);
    Alg enc, dec;
    AlgObj_SetInfo(enc.obj, AlgInfo_DesCbcPad, iv);
    AlgObj_SetInfo(dec.obj, AlgInfo_DesCbcPad, iv);
    // Padding adds one to eight bytes, so length + 8 is enough room each way, even for an empty
    // text.
    Bytes plain(length, 0x5a), out(length + 8), back(length + 8);
    size_t n = 0, m = 0;
    int rc = Crypt_EncryptWithKey(enc.obj, k.obj, out.data(), &n, out.size(), plain.data(),
                                  plain.size(), nullptr, nullptr, nullptr);
    if (rc) return rc;
    out.resize(n);
    *cipher = out;
    rc = Crypt_DecryptWithKey(dec.obj, k.obj, back.data(), &m, back.size(), out.data(), n, nullptr,
                              nullptr);
    if (rc) return rc;
    back.resize(m);
    return back == plain ? 0 : -1;
}

// Padding is added even when the text already fills its blocks: 0 bytes become 8, 8 become 16, and
// 13 take three pad bytes to reach 16.
TEST(CipherHandlers, BlockPadding)
{
    Bytes c;
    EXPECT_EQ(0, PadRoundTrip(0, &c));
    EXPECT_EQ(8u, c.size());
    EXPECT_EQ(0, PadRoundTrip(8, &c));
    EXPECT_EQ(16u, c.size());
    EXPECT_EQ(0, PadRoundTrip(13, &c));
    EXPECT_EQ(16u, c.size());
    // Raw DES-CBC of a last block ending in 09, or with differing pad bytes.
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[8] = {9};
    // The last byte of a block gives the pad length. 09 is more than a block, 00 is no length, and
    // 03 claims three equal bytes where the third from the end is 02.
    for (const char *last : {"0102030405060709", "0102030405020303", "0102030405060700"}) {
        Key k;
        KeyObj_SetInfo(k.obj, KeyInfo_DesKeyPlain, key);
        Alg raw, dec;
        // The form without padding encrypts the block just as it stands, which puts a bad pad into
        // a ciphertext. The padded object then decrypts it with the same key and IV.
        AlgObj_SetInfo(raw.obj, AlgInfo_DesCbc, iv);
        AlgObj_SetInfo(dec.obj, AlgInfo_DesCbcPad, iv);
        Bytes plain = FromHex(last), out(8), back(8);
        size_t n, m;
        ASSERT_EQ(0, Crypt_EncryptWithKey(raw.obj, k.obj, out.data(), &n, 8, plain.data(), 8,
                                          nullptr, nullptr, nullptr));
        EXPECT_EQ(CRYPT_E_PROTECTED, Crypt_DecryptWithKey(dec.obj, k.obj, back.data(), &m, 8,
                                                          out.data(), 8, nullptr, nullptr))
            << last;
    }
}

static int g_reports;
static void CountReport(const char *, int, int, void *)
{
    g_reports++;
}

TEST(CipherHandlers, OneCallEncryptionReportsShortOutputQuietly)
{
    Bytes c;
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[8] = {9};
    Key k;
    KeyObj_SetInfo(k.obj, KeyInfo_DesKey8, key);
    Alg enc;
    AlgObj_SetInfo(enc.obj, AlgInfo_DesCbcPad, iv);
    unsigned char in[8] = {0}, out[16];
    size_t n;
    // Eight input bytes grow to sixteen with padding, one more than the capacity of 15. The error
    // comes back as the return value while the sink stays silent. The counter is global, so it is
    // cleared first.
    g_reports = 0;
    Crypt_ErrorSink sink = {CountReport, nullptr};
    EXPECT_EQ(CRYPT_E_OUTPUT_LEN,
              Crypt_EncryptWithKey(enc.obj, k.obj, out, &n, 15, in, 8, nullptr, &sink, nullptr));
    EXPECT_EQ(0, g_reports);
}

TEST(DiffieHellman, ParametersAndAgreement)
{
    Alg gen, params, random, a, b;
    Seeded(random.obj, "dh parameters");
    // A 256-bit prime and a 128-bit exponent. The prime's size is why public values and the shared
    // secret fit the 32-byte buffers below.
    DhParamGenParams p = {256, 128};
    ASSERT_EQ(0, AlgObj_SetInfo(gen.obj, AlgInfo_DhParamGen, &p));
    ASSERT_EQ(0, AlgObj_GenerateInit(gen.obj, Chooser_SslAll, nullptr));
    ASSERT_EQ(0, AlgObj_GenerateParameters(gen.obj, params.obj, random.obj, nullptr));
    void *v;
    ASSERT_EQ(0, AlgObj_GetInfo(&v, params.obj, AlgInfo_DhKeyAgree));
    // kp points at what params returned, so params has to stay alive for as long as kp is read,
    // down to the p - 1 case.
    const DhKeyAgreeParams *kp = static_cast<DhKeyAgreeParams *>(v);
    EXPECT_EQ(256u, Crypt_BitLength(&kp->prime));
    EXPECT_EQ(128u, kp->exponentBits);
    ASSERT_EQ(0, AlgObj_SetInfo(a.obj, AlgInfo_DhKeyAgree, kp));
    ASSERT_EQ(0, AlgObj_SetInfo(b.obj, AlgInfo_DhKeyAgree, kp));
    ASSERT_EQ(0, AlgObj_KeyAgreeInit(a.obj, nullptr, Chooser_SslAll, nullptr));
    ASSERT_EQ(0, AlgObj_KeyAgreeInit(b.obj, nullptr, Chooser_SslAll, nullptr));
    unsigned char ya[32], yb[32], za[32], zb[32];
    size_t n;
    // Phase 2 needs the exponent that phase 1 draws. Called first, it fails with method code 14,
    // which reaches the caller as ALG_E_DATA.
    EXPECT_EQ(ALG_E_DATA, AlgObj_KeyAgreePhase2(a.obj, za, &n, 32, ya, 32, nullptr)); // 14
    // The phase 2 call out of order left the context failed; start again.
    ASSERT_EQ(0, AlgObj_KeyAgreeInit(a.obj, nullptr, Chooser_SslAll, nullptr));
    // Both sides draw from one generator whose stream moves on between the calls. The public
    // values are then crossed, yb to a and ya to b, and both must arrive at the same secret.
    ASSERT_EQ(0, AlgObj_KeyAgreePhase1(a.obj, ya, &n, 32, random.obj, nullptr));
    ASSERT_EQ(0, AlgObj_KeyAgreePhase1(b.obj, yb, &n, 32, random.obj, nullptr));
    ASSERT_EQ(0, AlgObj_KeyAgreePhase2(a.obj, za, &n, 32, yb, 32, nullptr));
    ASSERT_EQ(0, AlgObj_KeyAgreePhase2(b.obj, zb, &n, 32, ya, 32, nullptr));
    EXPECT_EQ(Bytes(za, za + 32), Bytes(zb, zb + 32));
    // Peer values 0, 1 and p - 1 are refused.
    Bytes pm1(kp->prime.data, kp->prime.data + kp->prime.length);
    // The number has its lowest byte last, and a prime of this size is odd, so that byte is at
    // least 1 and taking one off needs no borrow. pm1 is a copy, which leaves the parameters as
    // they were.
    pm1.back()--;
    unsigned char one[1] = {1}, zero[1] = {0};
    for (Bytes bad : {Bytes(one, one + 1), Bytes(zero, zero + 1), pm1}) {
        // Init and phase 1 run again for each value, so that the refusal comes from the peer value
        // and not from a context that the round before left failed.
        ASSERT_EQ(0, AlgObj_KeyAgreeInit(a.obj, nullptr, Chooser_SslAll, nullptr));
        ASSERT_EQ(0, AlgObj_KeyAgreePhase1(a.obj, ya, &n, 32, random.obj, nullptr));
        EXPECT_EQ(ALG_E_INPUT,
                  AlgObj_KeyAgreePhase2(a.obj, za, &n, 32, bad.data(), bad.size(), nullptr));
    }
}

TEST(AlgId, TableLookups)
{
    // This identifier is well formed and differs from the MD5 one below in a single byte, 05 for
    // 04, so the refusal means that the table has no such entry.
    unsigned char sha1[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                            0x0d, 0x01, 0x01, 0x05, 0x05, 0x00};
    BerItem der = {sha1, sizeof sha1};
    Alg a;
    EXPECT_EQ(CRYPT_E_SIG_UNKNOWN, SigAlg_SetFromBer(a.obj, &der, nullptr));
    Bytes md5rsa = FromHex("300d06092a864886f70d0101040500");
    BerItem item = {md5rsa.data(), md5rsa.size()};
    Alg b;
    ASSERT_EQ(0, SigAlg_SetFromBer(b.obj, &item, nullptr));
    uint32_t code = 0;
    EXPECT_EQ(0, SigAlg_CodeOfObject(&code, b.obj, nullptr));
    // Among signature codes 7 is MD5 with RSA and 6 is MD2 with RSA. Digest codes are a separate
    // set, where 6 is unknown.
    EXPECT_EQ(7u, code);
    BerItem back;
    ASSERT_EQ(0, SigAlg_BerOfObject(&back, b.obj, nullptr));
    EXPECT_EQ(md5rsa, Bytes(back.data, back.data + back.length));
    Alg d;
    ASSERT_EQ(0, DigestAlg_SetByCode(d.obj, ALG_MD2));
    ASSERT_EQ(0, DigestAlg_BerOfObject(&back, d.obj, nullptr));
    EXPECT_EQ(FromHex("300c06082a864886f70d02020500"), Bytes(back.data, back.data + back.length));
    Alg e;
    EXPECT_EQ(CRYPT_E_MD_UNKNOWN, DigestAlg_SetByCode(e.obj, 6));
    InfoTypeGetter s, dg;
    EXPECT_EQ(0, SigAlg_TypesByCode(&s, &dg, 6));
    EXPECT_EQ(InfoType_Of(AlgInfo_Md2WithRsa), InfoType_Of(s));
    EXPECT_EQ(CRYPT_E_PBE_UNKNOWN, PbeAlg_ByCode(&dg, &s, 12));
    Alg pbe;
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The caller gives a salt but no iteration count, so the set function supplies one: the
    // expected encoding ends in the integer 0800, which is 2048.
    ASSERT_EQ(0, PbeAlg_Set(pbe.obj, ALG_PBE_MD5_DES, salt, nullptr));
    ASSERT_EQ(0, AlgTable_BerOfObject(&back, pbe.obj, PbeAlgTable, nullptr));
    EXPECT_EQ(FromHex("301b06092a864886f70d010503300e0408010203040506070802020800"),
              Bytes(back.data, back.data + back.length));
}
