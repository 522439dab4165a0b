// Certificate requests and signed PKCS #7 messages written by the toolkit
// and read back by its own reader: MD2 and MD5, with and without
// attributes, the key under its password, and the failures of the writer.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/attrobj.h"
#include "crypto/certobj.h"
#include "crypto/certreq.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/pkcs7.h"
#include "crypto/random.h"
#include "crypto/signature.h"
#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/crypt_objects.h"
#include "tests/crypto/cert_check.h"

namespace {

// Shorthand for the byte buffers that Memory keeps for both directions.
typedef std::vector<unsigned char> Bytes;

// One buffer that serves as source or sink of a stream. Writing appends to data and leaves pos
// alone; reading starts at pos and hands out at most step bytes a call, so longer content reaches
// the toolkit in several pieces.
struct Memory {
    Bytes data;
    size_t pos = 0, step = 1000;
    // Counted from 0 against calls, so 0 fails the first call and 3 the fourth. The default -1
    // matches no call, because calls starts at 0 and goes up.
    int failAt = -1; // write or read number that fails
    int calls = 0;
};

// The counter moves on even when the call fails, so just one call fails and a later one would
// succeed. The failing call appends nothing.
int MemWrite(const unsigned char *p, size_t n, void *ctx)
{
    Memory *m = static_cast<Memory *>(ctx);
    if (m->calls++ == m->failAt) return CRYPT_E_OUTPUT_IO;
    m->data.insert(m->data.end(), p, p + n);
    return 0;
}

// Delivers the smallest of the caller's room, step and what is left. With step 1000 and room for
// more, 2500 bytes come as 1000, 1000 and 500, and only the next call, with nothing left, reports
// the end of the stream.
int MemRead(unsigned char *p, size_t *n, size_t max, void *ctx)
{
    Memory *m = static_cast<Memory *>(ctx);
    if (m->calls++ == m->failAt) return CRYPT_E_IO;
    size_t k = std::min(std::min(max, m->step), m->data.size() - m->pos);
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (k) memcpy(p, m->data.data() + m->pos, k);
    m->pos += k;
    *n = k;
    return k ? 0 : CRYPT_E_END_OF_STREAM;
}

// Fills in only the write callback. The stream keeps the plain pointer as its context, so the
// Memory has to outlive it.
CryptStream Writer(Memory *m)
{
    return CryptStream{nullptr, nullptr, nullptr, nullptr, MemWrite, m, nullptr};
}

// The reading counterpart. Because the stream points at the Memory and does not copy it, a test
// can change data or pos afterwards and go on with the same stream.
CryptStream Reader(Memory *m)
{
    return CryptStream{nullptr, nullptr, MemRead, nullptr, nullptr, m, nullptr};
}

// Valid parameters that a test then spoils or changes one field at a time: a validity of one day
// and a 512-bit modulus. The name and the password are borrowed, so they must live until the
// request has been generated.
CertRequestParams Params(CryptObject *name, uint32_t sigAlg, const char *password)
{
    CertRequestParams p = {};
    p.subject = name;
    p.notBefore = 1800000000u;
    p.notAfter = p.notBefore + 86400u;
    p.modulusBits = 512;
    p.exponent = CERTREQ_EXPONENT_F4;
    p.signatureAlg = sigAlg;
    p.password = (const unsigned char *)password;
    // A null password stands for no password and gets length 0, since strlen must not be called on
    // null.
    p.passwordLength = password ? strlen(password) : 0;
    return p;
}

} // namespace

// Runs the whole path once for each signature algorithm: generate, verify, read the fields back,
// then open the private key.
TEST(CertRequest, SelfSignedCertificatesVerifyAndKeysOpenUnderTheirPassword)
{
    for (uint32_t alg : {ALG_MD2_WITH_RSA, ALG_MD5_WITH_RSA}) {
        // Made before the first object of the round and asked only after the last one is
        // destroyed, so that objects still in use do not count as leaks.
        CryptQuarantine q;
        CryptObject *random = SeededRandom("request");
        CryptObject *name = Name("Request Test");
        CertRequestParams p = Params(name, alg, "pass phrase");
        CertRequestResult r;
        ASSERT_EQ(0, CertReq_Generate(&r, &p, random, nullptr, nullptr));
        // The same certificate is passed as the signed one and as the signer, which is what
        // self-signed means.
        EXPECT_EQ(0, CertSignedBy(r.certificate, r.certificate)) << alg;
        CryptObject *c = nullptr;
        CertObj_Create(&c);
        CertFields f;
        ASSERT_EQ(0, CertObj_SetDer(c, &r.certificate, nullptr));
        ASSERT_EQ(0, CertObj_GetFields(&f, c, nullptr));
        EXPECT_EQ(alg, f.signatureAlg);
        EXPECT_EQ(p.notBefore, f.notBefore);
        EXPECT_EQ(p.notAfter, f.notAfter);
        const char *issuer, *subject;
        NameObj_GetText(&issuer, f.issuer, nullptr);
        NameObj_GetText(&subject, f.subject, nullptr);
        EXPECT_STREQ("CN = Request Test", subject);
        // A self-signed certificate names its own subject as issuer, so the two texts must agree.
        EXPECT_STREQ(subject, issuer);
        CertObj_Destroy(&c);
        // The key is stored encrypted: the right password opens it and it
        // matches the certificate, a wrong one does not.
        KeyObj *key = nullptr;
        KeyObj_Create(&key);
        EXPECT_EQ(0, CertReq_OpenPrivateKey(key, &r.privateKey, p.password, p.passwordLength,
                                            &r.certificate, nullptr, nullptr));
        KeyObj_Destroy(&key);
        // A new key object for the wrong password, so the outcome cannot rest on what the first
        // opening left in the old one.
        KeyObj_Create(&key);
        EXPECT_NE(0, CertReq_OpenPrivateKey(key, &r.privateKey, (const unsigned char *)"other", 5,
                                            &r.certificate, nullptr, nullptr));
        KeyObj_Destroy(&key);
        CertRequest_Free(&r);
        NameObj_Destroy(&name);
        RandomObj_Destroy(&random);
        // Key generation, the DER key forms and the key under its
        // password leave nothing behind in freed blocks.
        EXPECT_EQ(0, q.leaked());
        EXPECT_EQ(0, q.unwiped());
    }
}

// The refusals come first and share one result variable. Only the generation that succeeds fills
// it for use, so there is a single CertRequest_Free at the end.
TEST(CertRequest, RefusesBadValiditySizesAndAnUnseededGenerator)
{
    CryptObject *random = SeededRandom("refusals");
    CryptObject *name = Name("Refused");
    CertRequestResult r;
    CertRequestParams p = Params(name, ALG_MD2_WITH_RSA, nullptr);
    // The period ends one second before it begins: 1799999999 against 1800000000.
    p.notAfter = p.notBefore - 1;
    EXPECT_EQ(CRYPT_E_VALIDITY, CertReq_Generate(&r, &p, random, nullptr, nullptr));
    for (uint32_t bits : {100u, 4096u}) {
        // Built anew so that the reversed validity from the case before is gone and the modulus
        // size is the only thing wrong. The sizes lie on both sides of the 512 bits accepted
        // elsewhere.
        p = Params(name, ALG_MD2_WITH_RSA, nullptr);
        p.modulusBits = bits;
        EXPECT_EQ(CRYPT_E_MODULUS_LEN, CertReq_Generate(&r, &p, random, nullptr, nullptr)) << bits;
    }
    // Created but never updated with a seed, unlike the generator from SeededRandom.
    CryptObject *fresh = nullptr;
    RandomObj_Create(&fresh);
    p = Params(name, ALG_MD2_WITH_RSA, nullptr);
    EXPECT_EQ(CRYPT_E_RANDOM_UNSEEDED, CertReq_Generate(&r, &p, fresh, nullptr, nullptr));
    // Exponent 3 on request, and a key kept in the clear without a password.
    p.exponent = CERTREQ_EXPONENT_3;
    // Still the parameters of the refused call apart from the exponent; the seeded generator is
    // what makes it succeed.
    ASSERT_EQ(0, CertReq_Generate(&r, &p, random, nullptr, nullptr));
    void *v;
    ASSERT_EQ(0, KeyObj_GetInfo(&v, r.publicKey, KeyInfo_RsaPublicParts));
    const BerItem &e = static_cast<RsaPublicParts *>(v)->exponent;
    // The exponent is held in its shortest form, one byte of value 3 with no zeros in front.
    EXPECT_EQ(1u, e.length);
    EXPECT_EQ(3, e.data[0]);
    KeyObj *key = nullptr;
    KeyObj_Create(&key);
    EXPECT_EQ(0, CertReq_OpenPrivateKey(key, &r.privateKey, nullptr, 0, &r.certificate, nullptr,
                                        nullptr));
    KeyObj_Destroy(&key);
    CertRequest_Free(&r);
    RandomObj_Destroy(&fresh);
    NameObj_Destroy(&name);
    RandomObj_Destroy(&random);
}

// One key and certificate sign every message here. They are made before the loop, outside the
// quarantine of a round, because they live on after it.
TEST(PkcsWrite, SignedMessagesReadBackWithTheirContent)
{
    CryptObject *random = SeededRandom("messages");
    CryptObject *name = Name("Signer");
    CertRequestParams p = Params(name, ALG_MD5_WITH_RSA, nullptr);
    CertRequestResult r;
    ASSERT_EQ(0, CertReq_Generate(&r, &p, random, nullptr, nullptr));
    // Digest, attributes and content size. With 1000 bytes a read the sizes give an empty body, a
    // single byte, 5 full reads and 40 full reads.
    struct { uint32_t digest; int attributes; size_t size; } cases[] = {
        {ALG_MD5, 1, 0}, {ALG_MD5, 0, 1}, {ALG_MD2, 1, 5000}, {ALG_MD2, 0, 40000},
    };
    for (auto &c : cases) {
        CryptQuarantine q;
        Memory body, out;
        // The pattern 7, 20, 33 and so on repeats only after 256 bytes. As 1000 is no multiple of
        // 256, a block of one read that is lost or put in the wrong place changes the bytes and
        // shows in the comparison.
        for (size_t i = 0; i < c.size; i++) body.data.push_back((unsigned char)(i * 13 + 7));
        CryptStream bs = Reader(&body), os = Writer(&out);
        ASSERT_EQ(0, PemMsg_WritePkcs(&os, &bs, r.privateKeyObj, &r.certificate, 1, c.digest,
                                      c.attributes, nullptr, nullptr));
        Memory in, content;
        in.data = out.data;
        // Small, odd pieces make the reader meet headers and content that are split between two
        // reads.
        in.step = 77;
        CryptStream is = Reader(&in), cs = Writer(&content);
        uint32_t version = 0, flags = 0, digest = 0;
        CryptObject *attrs = nullptr;
        ASSERT_EQ(0, AttrObj_Create(&attrs));
        EXPECT_EQ(0, PemMsg_ReadPkcs(&cs, nullptr, nullptr, nullptr, &version, &flags, nullptr,
                                     &digest, attrs, nullptr, &is, nullptr, nullptr, nullptr,
                                     nullptr, nullptr))
            << c.size;
        // contentType and messageDigest reach the caller's object.
        size_t types = 0;
        // The count is asked for only when attributes were written; otherwise types keeps its 0.
        if (c.attributes) {
            EXPECT_EQ(0, AttrObj_TypeCount(&types, attrs, nullptr));
        }
        EXPECT_EQ(c.attributes ? 2u : 0u, types);
        AttrObj_Destroy(&attrs);
        EXPECT_EQ(1u, version);
        EXPECT_EQ((uint32_t)PKCS_FLAG_SIGNED, flags) << c.size;
        EXPECT_EQ(c.digest, digest);
        EXPECT_EQ(body.data, content.data);
        // A changed content byte is found out.
        if (c.size > 100) {
            // In the 5000 and 40000 byte messages the content is by far the largest part, so the
            // middle byte falls inside it. In a very short message the middle could lie in the
            // certificate or the signature instead, hence the size condition.
            in.data[in.data.size() / 2] ^= 1;
            // The stream refers to this Memory, so setting pos back is enough to read the message
            // again from its start.
            in.pos = 0;
            EXPECT_EQ(CRYPT_E_MESSAGE_SIGNATURE,
                      PemMsg_ReadPkcs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, &is, nullptr, nullptr,
                                      nullptr, nullptr, nullptr));
        }
        EXPECT_EQ(0, q.leaked());
        EXPECT_EQ(0, q.unwiped());
    }
    // Failing streams: the output, and a body that cannot be read.
    for (int fail : {0, 3}) {
        Memory body, out;
        body.data.assign(3000, 'x');
        out.failAt = fail;
        CryptStream bs = Reader(&body), os = Writer(&out);
        EXPECT_EQ(CRYPT_E_OUTPUT_IO, PemMsg_WritePkcs(&os, &bs, r.privateKeyObj, &r.certificate, 1,
                                                      ALG_MD5, 1, nullptr, nullptr));
    }
    Memory body, out;
    body.data.assign(3000, 'x');
    // The first read gives 1000 bytes and the second fails. The callback returns CRYPT_E_IO, but
    // the writer reports CRYPT_E_TEXT_IO, which tells a bad body apart from a bad output.
    body.failAt = 1;
    CryptStream bs = Reader(&body), os = Writer(&out);
    EXPECT_EQ(CRYPT_E_TEXT_IO, PemMsg_WritePkcs(&os, &bs, r.privateKeyObj, &r.certificate, 1,
                                                ALG_MD5, 1, nullptr, nullptr));
    CertRequest_Free(&r);
    NameObj_Destroy(&name);
    RandomObj_Destroy(&random);
}
