// RSA keys, PKCS #1 blocks and the toolkit's digest and signature
// operations, on a key pair the toolkit generates.
#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/signature.h"
#include "tests/crypto/crypt_objects.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

// Runs the crypto toolkit end to end on a single generated RSA pair. TestPair builds the pair on
// its first call and keeps only the DER; tests load their own key objects from those bytes through
// Load, so they share no key object. Within a test the output of one step feeds the next:
// ciphertext goes to the decryptor and a signature to the verifier, then one condition is changed
// and the call has to fail. An algorithm object driven step by step goes through SetInfo, Init,
// Update and Final in that order.
typedef std::vector<unsigned char> Bytes;

namespace {

// Returns void because the ASSERT_ macros need it. A failed one leaves this helper only; the
// caller records the failure and goes on.
void SeededRandom(AlgObj *obj, const char *seed)
{
    ASSERT_EQ(0, AlgObj_SetInfo(obj, AlgInfo_Md5Generator, nullptr));
    ASSERT_EQ(0, AlgObj_RandomInit(obj, Chooser_Default, nullptr));
    ASSERT_EQ(0, AlgObj_RandomUpdate(obj, (const unsigned char *)seed, strlen(seed), nullptr));
}

// One 512-bit pair for the whole file, kept as DER.
struct Pair {
    // An empty spki also means that the pair has not been generated yet.
    Bytes spki, pkcs8;
};

const Pair &TestPair()
{
    // Generation is slow enough to share, so the static keeps the result for later calls. The
    // checks below are EXPECT_ because ASSERT_ cannot be used in a function that returns a value.
    static Pair pair;
    if (!pair.spki.empty()) return pair;
    Alg gen, random;
    Key pub, priv;
    SeededRandom(random.obj, "signature test key");
    // Public exponent 65537, that is 1 * 65536 + 0 * 256 + 1.
    unsigned char e[3] = {1, 0, 1};
    RsaKeyGenParams p = {512, {e, 3}};
    EXPECT_EQ(0, AlgObj_SetInfo(gen.obj, AlgInfo_RsaKeyGen, &p));
    EXPECT_EQ(0, AlgObj_GenerateInit(gen.obj, Chooser_Default, nullptr));
    EXPECT_EQ(0, AlgObj_GenerateKeypair(gen.obj, pub.obj, priv.obj, random.obj, nullptr));
    void *v;
    // GetInfo gives back a pointer through v, here to a BerItem. The bytes are copied out because
    // pub and priv are locals of this call.
    EXPECT_EQ(0, KeyObj_GetInfo(&v, pub.obj, KeyInfo_RsaPublicDer));
    BerItem *d = static_cast<BerItem *>(v);
    pair.spki.assign(d->data, d->data + d->length);
    EXPECT_EQ(0, KeyObj_GetInfo(&v, priv.obj, KeyInfo_RsaPrivateDer));
    d = static_cast<BerItem *>(v);
    pair.pkcs8.assign(d->data, d->data + d->length);
    // Key generation into a key object that already holds a key.
    Key full;
    // pub was filled above while full is still empty, so one occupied target is enough for the
    // refusal.
    EXPECT_EQ(ALG_E_KEY_SET, AlgObj_GenerateKeypair(gen.obj, pub.obj, full.obj, random.obj, nullptr));
    return pair;
}

// The item only points into der, which must stay alive for the call. The toolkit's code is
// returned as it is, so a test can expect a refusal as well as a success.
int Load(KeyObj *key, InfoTypeGetter form, const Bytes &der)
{
    BerItem item = {der.data(), der.size()};
    return KeyObj_SetInfo(key, form, &item);
}

// Holds what the last sink call said; an empty context and code 0 mean the sink was not called.
struct Report {
    std::string context;
    int code = 0;
};

void Note(const char *context, int, int code, void *arg)
{
    Report *r = static_cast<Report *>(arg);
    r->context = context;
    r->code = code;
}

} // namespace

TEST(RsaKeys, FormsAndConversions)
{
    const Pair &p = TestPair();
    Key pub;
    ASSERT_EQ(0, Load(pub.obj, KeyInfo_RsaPublicDer, p.spki));
    void *v;
    EXPECT_EQ(0, KeyObj_GetInfo(&v, pub.obj, KeyInfo_RsaPublicParts));
    EXPECT_EQ(512u, Crypt_BitLength(&static_cast<RsaPublicParts *>(v)->modulus));
    // Asking a public key for a private form gives an error code, not empty parts.
    EXPECT_EQ(ALG_E_KEY_FORM, KeyObj_GetInfo(&v, pub.obj, KeyInfo_RsaPrivateParts));
    EXPECT_EQ(ALG_E_KEY_FORM, KeyObj_GetInfo(&v, pub.obj, KeyInfo_RsaCrtParts));
    // The X.500 rsa OID is read; the DER written back names rsaEncryption.
    Bytes x500 = p.spki;
    const unsigned char rsaOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    size_t at = std::search(x500.begin(), x500.end(), rsaOid, rsaOid + sizeof rsaOid) - x500.begin();
    // std::search returns end() when the OID is absent, which makes at equal to size(); the erase
    // below would then run past the end.
    ASSERT_LT(at, x500.size());
    const unsigned char x500Oid[] = {0x06, 0x04, 0x55, 0x08, 0x01, 0x01};
    x500.erase(x500.begin() + at, x500.begin() + at + sizeof rsaOid);
    x500.insert(x500.begin() + at, x500Oid, x500Oid + sizeof x500Oid);
    // The OID element shrinks from 11 bytes (tag, length, 9) to 6 (tag, length, 4), so both
    // enclosing lengths drop by 5. Offsets 1 and 3 are those length bytes only while each length
    // is below 128 and fits in one byte.
    x500[1] -= 5; // outer SEQUENCE (short form for a 512-bit key)
    x500[3] -= 5; // the AlgorithmIdentifier
    Key old;
    ASSERT_EQ(0, Load(old.obj, KeyInfo_RsaPublicDer, x500));
    ASSERT_EQ(0, KeyObj_GetInfo(&v, old.obj, KeyInfo_RsaPublicDer));
    BerItem *d = static_cast<BerItem *>(v);
    EXPECT_EQ(p.spki, Bytes(d->data, d->data + d->length));
    // PKCS #8 version 1 is refused.
    Bytes v1 = p.pkcs8;
    // With an outer header of 30 82 and two length bytes, offset 4 is the version's INTEGER tag, 5
    // its length and 6 its value. The check stops the test if the layout differs, before the wrong
    // byte is changed.
    ASSERT_EQ(0x02, v1[4]);
    v1[6] = 1;
    Key bad;
    EXPECT_EQ(ALG_E_INPUT, Load(bad.obj, KeyInfo_RsaPrivateDer, v1));
    // The pair belongs together; another public key does not.
    Key priv;
    ASSERT_EQ(0, Load(priv.obj, KeyInfo_RsaPrivateDer, p.pkcs8));
    EXPECT_EQ(0, Rsa_CheckKeyPair(priv.obj, pub.obj, nullptr));
    unsigned char one = 1, e = 3;
    // Modulus 1 and exponent 3: accepted as a public key, but unrelated to the pair. The mismatch
    // is reported with the private key's code although the public key was exchanged.
    RsaPublicParts other = {{&one, 1}, {&e, 1}};
    Key wrong;
    ASSERT_EQ(0, KeyObj_SetInfo(wrong.obj, KeyInfo_RsaPublicParts, &other));
    EXPECT_EQ(CRYPT_E_PRIVATE_KEY, Rsa_CheckKeyPair(priv.obj, wrong.obj, nullptr));
    uint32_t *bits = nullptr;
    ASSERT_EQ(0, Rsa_PublicKeyBits(&bits, pub.obj, nullptr));
    EXPECT_EQ(512u, *bits);
    // The bit count comes back in memory the caller must release, with its size given for the
    // wipe.
    CryptHost_WipeFree(bits, sizeof *bits);
}

TEST(Pkcs1, BlockLimitsAndPadding)
{
    const Pair &p = TestPair();
    Key pub, priv;
    ASSERT_EQ(0, Load(pub.obj, KeyInfo_RsaPublicDer, p.spki));
    ASSERT_EQ(0, Load(priv.obj, KeyInfo_RsaPrivateDer, p.pkcs8));
    Alg random;
    SeededRandom(random.obj, "pkcs1");
    // A 512-bit modulus makes 64-byte blocks. Encryption padding takes 3 fixed bytes and at least
    // 8 random ones, so a message has at most 64 - 11 = 53 bytes; data holds one more to step over
    // that limit.
    unsigned char data[54] = {0x42}, out[64];
    size_t n;
    {
        Alg enc;
        ASSERT_EQ(0, AlgObj_SetInfo(enc.obj, AlgInfo_RsaPublicEncrypt, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptInit(enc.obj, pub.obj, Chooser_Default, nullptr));
        // The length is checked at Update, not left for Final, and the same object still takes 53
        // bytes afterwards.
        EXPECT_EQ(ALG_E_INPUT_LEN, AlgObj_EncryptUpdate(enc.obj, out, &n, 64, data, 54, nullptr, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptUpdate(enc.obj, out, &n, 64, data, 53, nullptr, nullptr));
        // The padding needs random bytes, so Final fails without a random object. The operation
        // then starts over from Init and the data is fed again.
        EXPECT_EQ(ALG_E_RANDOM_OBJ, AlgObj_EncryptFinal(enc.obj, out, &n, 64, nullptr, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptInit(enc.obj, pub.obj, Chooser_Default, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptUpdate(enc.obj, out, &n, 64, data, 53, nullptr, nullptr));
        ASSERT_EQ(0, AlgObj_EncryptFinal(enc.obj, out, &n, 64, random.obj, nullptr));
        EXPECT_EQ(64u, n);
        size_t block;
        EXPECT_EQ(ALG_E_NOT_AVAILABLE, static_cast<const CipherOps *>(enc.obj->handler->ops)
                                           ->blockLength(enc.obj->handler, &block));
    }
    {
        Alg dec;
        ASSERT_EQ(0, AlgObj_SetInfo(dec.obj, AlgInfo_RsaPrivateDecrypt, nullptr));
        unsigned char back[64];
        // out still holds the ciphertext of the block above, so nothing may write to it in
        // between. n changes from the ciphertext length to the recovered length, 53.
        ASSERT_EQ(0, Crypt_DecryptWithKey(dec.obj, priv.obj, back, &n, 64, out, 64, nullptr, nullptr));
        EXPECT_EQ(Bytes(data, data + 53), Bytes(back, back + n));
        // Only 7 bytes of padding: 00 02, 7 nonzero bytes, 00, 54 bytes.
        unsigned char block[64];
        // After this fill only offsets 0, 1 and 9 are changed. Padding therefore runs from 2 to 8,
        // one byte under the minimum of 8, and the message from 10 to 63.
        memset(block, 0x11, sizeof block);
        block[0] = 0;
        block[1] = 2;
        block[9] = 0;
        Alg raw;
        // This row takes the 64 bytes as they are, without adding padding, so the short block
        // reaches the decryptor. Its leading zero keeps the value below the modulus.
        ASSERT_EQ(0, AlgObj_SetInfo(raw.obj, AlgInfo_RsaPublic, nullptr));
        ASSERT_EQ(0, Crypt_EncryptWithKey(raw.obj, pub.obj, out, &n, 64, block, 64, nullptr,
                                          nullptr, nullptr));
        Alg dec2;
        ASSERT_EQ(0, AlgObj_SetInfo(dec2.obj, AlgInfo_RsaPrivateDecrypt, nullptr));
        EXPECT_EQ(CRYPT_E_PROTECTED,
                  Crypt_DecryptWithKey(dec2.obj, priv.obj, back, &n, 64, out, 64, nullptr, nullptr));
    }
    {
        // A public key cannot make the private rows' form.
        Alg dec;
        ASSERT_EQ(0, AlgObj_SetInfo(dec.obj, AlgInfo_RsaPrivateDecrypt, nullptr));
        // SetInfo chooses the algorithm without seeing a key, so the mismatch comes out at Init.
        EXPECT_EQ(ALG_E_KEY_FORM, AlgObj_DecryptInit(dec.obj, pub.obj, Chooser_Default, nullptr));
    }
}

TEST(Signatures, AsnAndMessageSignatures)
{
    const Pair &p = TestPair();
    Key pub, priv;
    ASSERT_EQ(0, Load(pub.obj, KeyInfo_RsaPublicDer, p.spki));
    ASSERT_EQ(0, Load(priv.obj, KeyInfo_RsaPrivateDer, p.pkcs8));
    const unsigned char text[] = "to be signed";
    // The size leaves out the literal's terminating zero: 12 bytes, not 13.
    BerItem data = {text, sizeof text - 1};
    unsigned char sig[64];
    size_t n = 0;
    Alg md2rsa;
    ASSERT_EQ(0, AlgObj_SetInfo(md2rsa.obj, AlgInfo_Md2WithRsa, nullptr));
    ASSERT_EQ(0, Crypt_ComputeAsnSignature(md2rsa.obj, sig, &n, sizeof sig, &data, priv.obj,
                                           nullptr, nullptr));
    BerItem id;
    ASSERT_EQ(0, SigAlg_BerOfObject(&id, md2rsa.obj, nullptr));
    BerBits bits = {sig, n, 0};
    EXPECT_EQ(0, Crypt_VerifyAsnSignature(&data, &bits, &id, pub.obj, nullptr, nullptr));
    // The signature fills whole bytes, so a count of unused bits must make it fail although the
    // bytes are right. It is set back below so that the next failure has the digest as its only
    // cause.
    bits.unusedBits = 1;
    EXPECT_EQ(CRYPT_E_CERT_SIGNATURE,
              Crypt_VerifyAsnSignature(&data, &bits, &id, pub.obj, nullptr, nullptr));
    bits.unusedBits = 0;
    // The same signature under MD5 with RSA names another digest.
    Alg md5rsa;
    ASSERT_EQ(0, AlgObj_SetInfo(md5rsa.obj, AlgInfo_Md5WithRsa, nullptr));
    BerItem id5;
    ASSERT_EQ(0, SigAlg_BerOfObject(&id5, md5rsa.obj, nullptr));
    EXPECT_EQ(CRYPT_E_CERT_SIGNATURE,
              Crypt_VerifyAsnSignature(&data, &bits, &id5, pub.obj, nullptr, nullptr));
    // An RC4 object cannot sign: the sink hears of the wrong kind.
    Alg rc4;
    ASSERT_EQ(0, AlgObj_SetInfo(rc4.obj, AlgInfo_Rc4Cipher, nullptr));
    Report r;
    Crypt_ErrorSink sink = {Note, &r};
    // Two codes come out of one failure: the caller gets the general one, the sink the underlying
    // one with the name of the operation.
    EXPECT_EQ(CRYPT_E_DATA,
              Crypt_ComputeAsnSignature(rc4.obj, sig, &n, sizeof sig, &data, priv.obj, &sink, nullptr));
    EXPECT_EQ("computing ASN signature", r.context);
    EXPECT_EQ(CRYPT_E_MEMORY_OBJ, r.code);

    // Message signatures over a digest.
    AlgObj *digest = nullptr;
    ASSERT_EQ(0, DigestObj_Create(&digest, ALG_MD5));
    ASSERT_EQ(0, DigestObj_Update(digest, text, 3, nullptr));
    unsigned char d[16], back[16];
    size_t dn = 0, bn = 0;
    ASSERT_EQ(0, DigestObj_Final(d, &dn, digest, nullptr));
    EXPECT_EQ(16u, dn);
    Alg signer, checker;
    // Rows are picked by the key they use: signing needs the private key and checking the public
    // one, which in RSA are the decrypt and encrypt rows.
    ASSERT_EQ(0, AlgObj_SetInfo(signer.obj, AlgInfo_RsaPrivateDecrypt, nullptr));
    ASSERT_EQ(0, AlgObj_SetInfo(checker.obj, AlgInfo_RsaPublicEncrypt, nullptr));
    // The hash itself is passed in d; digest tells which algorithm made it, as the MD2 check below
    // shows.
    ASSERT_EQ(0, Crypt_ComputeMessageSignature(signer.obj, sig, &n, sizeof sig, d, dn, digest,
                                               priv.obj, nullptr, nullptr));
    BerItem s = {sig, n};
    ASSERT_EQ(0, Crypt_VerifyMessageSignature(back, &bn, sizeof back, checker.obj, pub.obj, &s,
                                              digest, nullptr, nullptr));
    EXPECT_EQ(Bytes(d, d + 16), Bytes(back, back + bn));
    // Under an MD2 digest object the same signature names the wrong digest.
    AlgObj *md2 = nullptr;
    ASSERT_EQ(0, DigestObj_Create(&md2, ALG_MD2));
    Alg checker2;
    ASSERT_EQ(0, AlgObj_SetInfo(checker2.obj, AlgInfo_RsaPublicEncrypt, nullptr));
    EXPECT_EQ(CRYPT_E_MESSAGE_SIGNATURE, Crypt_VerifyMessageSignature(back, &bn, sizeof back,
                                                                 checker2.obj, pub.obj, &s, md2,
                                                                 nullptr, nullptr));
    // The digest object starts again after its final.
    ASSERT_EQ(0, DigestObj_Update(digest, text, 3, nullptr));
    ASSERT_EQ(0, DigestObj_Final(back, &bn, digest, nullptr));
    EXPECT_EQ(Bytes(d, d + 16), Bytes(back, back + bn));
    DigestObj_Destroy(&digest);
    DigestObj_Destroy(&md2);
    // Destroy takes the pointer's address and clears it.
    EXPECT_EQ(nullptr, digest);
}
