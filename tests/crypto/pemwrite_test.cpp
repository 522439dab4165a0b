// Messages written by the toolkit for other parties and read back by its
// own readers: privacy-enhanced MIC-ONLY, MIC-CLEAR and ENCRYPTED messages
// between two identities, their conversion, certificate requests and the
// CRL-retrieval request; enveloped and signed-and-enveloped PKCS #7
// messages, which openssl opens too; tampering, streaming in small steps
// and the writers' failures.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "crypto/algid.h"
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/certreq.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/pemmsg.h"
#include "crypto/pkcs7.h"
#include "crypto/random.h"
#include "crypto/signature.h"
#include "crypto/youset.h"
#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/line_stream.h"
#include "tests/crypto/crypt_objects.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A body source that gives at most step bytes a read and can start again.
struct Source {
    CryptStream base{};
    Bytes data;
    size_t pos = 0, step = 1000;
    bool resettable = true;
    explicit Source(const Bytes &d, size_t s = 1000) : data(d), step(s)
    {
        base.readBlock = [](unsigned char *p, size_t *n, size_t max, void *ctx) {
            Source *s = static_cast<Source *>(ctx);
            // A read gives the least of max, step and what is left. The last bytes still come with
            // 0; the end code comes with a read that gives nothing, so a caller learns of the end
            // one call later.
            size_t k = std::min(std::min(max, s->step), s->data.size() - s->pos);
            if (k) memcpy(p, s->data.data() + s->pos, k);
            s->pos += k;
            *n = k;
            return k ? 0 : (int)CRYPT_E_END_OF_STREAM;
        };
        base.reset = [](void *ctx) {
            Source *s = static_cast<Source *>(ctx);
            // The cast keeps both returns of type int; a lambda without a stated result type must
            // deduce the same type from each return.
            if (!s->resettable) return (int)CRYPT_E_IO;
            s->pos = 0;
            return 0;
        };
        // The callbacks capture nothing and find their object through this pointer. A copied or
        // moved Source would still serve the data and position of the first one, so hand out the
        // address of base instead.
        base.context = this;
    }
};

struct Sink {
    CryptStream base{};
    Bytes data;
    Sink()
    {
        // Taking bytes always succeeds here, so an error from a reader that writes into a Sink has
        // its cause elsewhere. What arrived before an error stays in data.
        base.writeBlock = [](const unsigned char *p, size_t n, void *ctx) {
            Bytes &d = static_cast<Sink *>(ctx)->data;
            d.insert(d.end(), p, p + n);
            return 0;
        };
        base.context = this;
    }
};

CertRequestParams Params(CryptObject *name, const char *password)
{
    // The name and the password are pointed to, not copied, and must outlive the parameters. The
    // validity starts an hour back, so that a certificate made now is already valid, and runs 30 *
    // 86400 = 2592000 seconds from that start. A null password gets length 0.
    CertRequestParams p = {};
    p.subject = name;
    p.notBefore = (uint32_t)CryptHost_Time(nullptr) - 3600;
    p.notAfter = p.notBefore + 30 * 86400u;
    p.modulusBits = 512;
    p.exponent = CERTREQ_EXPONENT_F4;
    p.signatureAlg = ALG_MD5_WITH_RSA;
    p.password = (const unsigned char *)password;
    p.passwordLength = password ? strlen(password) : 0;
    return p;
}

const CertInner *Inner(CryptObject **cert, const BerItem &der)
{
    const CertInner *inner = nullptr;
    // The caller owns *cert and destroys it; the record comes from that object, so use it while
    // the object lives. The EXPECTs do not stop the test, and after a failure the result may be
    // null.
    CertObj_Create(cert);
    EXPECT_EQ(0, CertObj_SetDer(*cert, &der, nullptr));
    EXPECT_EQ(0, CertObj_GetInnerRecord(&inner, *cert, nullptr));
    return inner;
}

Bytes Tlv(unsigned char tag, const Bytes &content)
{
    // DER wants the shortest form of the length: one byte below 0x80, otherwise 0x81 or 0x82 and
    // the length itself, high byte first. Content of 300 bytes (0x012C) gets 82 01 2C. Two bytes
    // are the most written here, so content must stay below 65536 bytes.
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) out.push_back((unsigned char)n);
    else if (n < 0x100) out.insert(out.end(), {0x81, (unsigned char)n});
    else out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Of(const BerItem &item)
{
    return Bytes(item.data, item.data + item.length);
}

Bytes UtcTime(time_t t)
{
    char text[16];
    // Two digits each for year, month, day, hour, minute and second, then Z, make 13 characters;
    // with the closing zero they fit into 16. Z means universal time, hence gmtime and not
    // localtime.
    strftime(text, sizeof text, "%y%m%d%H%M%SZ", gmtime(&t));
    return Tlv(0x17, Bytes(text, text + 13));
}

// A version 1 certificate for the subject's key, signed by the issuer.
Bytes Issue(const CertRequestResult &issuer, const BerItem &issuerName, KeyObj *subjectKey,
            const BerItem &subjectName, unsigned char serial)
{
    // The algorithm identifier goes in twice, inside the signed part and after it; X.509 requires
    // the two to be equal.
    static const Bytes kMd5Rsa = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                  0x0d, 0x01, 0x01, 0x04, 0x05, 0x00};
    void *spki = nullptr;
    EXPECT_EQ(0, KeyObj_GetInfo(&spki, subjectKey, KeyInfo_RsaPublicDer));
    time_t now = time(nullptr);
    // The order of the parts is fixed by X.509: serial, algorithm, issuer, validity, subject, key.
    // No version field is written, which by default means version 1. The serial is a one-byte
    // INTEGER and must stay below 0x80, or it would read as a negative number; the callers pass
    // 0x41 and 0x42.
    Bytes tbs = Tlv(0x30, Cat({Tlv(0x02, {serial}), kMd5Rsa, Of(issuerName),
                               Tlv(0x30, Cat({UtcTime(now - 3600), UtcTime(now + 30 * 86400)})),
                               Of(subjectName), Of(*static_cast<BerItem *>(spki))}));
    InfoTypeGetter sigType, digestType;
    EXPECT_EQ(0, SigAlg_TypesByCode(&sigType, &digestType, ALG_MD5_WITH_RSA));
    AlgObj *alg = nullptr;
    AlgObj_Create(&alg);
    AlgObj_SetInfo(alg, sigType, nullptr);
    unsigned char sig[300];
    size_t n = 0;
    // The signature covers the whole encoded part, its own tag and length included, exactly as it
    // is placed in the certificate below.
    BerItem data = {tbs.data(), tbs.size()};
    EXPECT_EQ(0, Crypt_ComputeAsnSignature(alg, sig, &n, sizeof sig, &data, issuer.privateKeyObj,
                                           nullptr, nullptr));
    AlgObj_Destroy(&alg);
    // A BIT STRING begins with the number of unused bits in its last byte. A signature is whole
    // bytes, so that count is 0 and the signature follows from index 1.
    Bytes bits(n + 1, 0);
    memcpy(bits.data() + 1, sig, n);
    return Tlv(0x30, Cat({tbs, kMd5Rsa, Tlv(0x03, bits)}));
}

// Two identities certified by one authority, in one store, each with a
// me set of its own; a you set of Bob's chain names the recipient.
struct Parties {
    CryptObject *random = SeededRandom("parties");
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptObject *authorityName = Name("Test Authority");
    CertRequestResult authority;
    const CertInner *root = nullptr; // the authority's name and key
    CryptObject *rootCert = nullptr;
    CryptObject *names[2] = {Name("Alice Sender"), Name("Bob Receiver")};
    CertRequestResult keys[2];
    Bytes certs[2];
    CryptObject *me[2] = {nullptr, nullptr};
    CryptObject *trust = nullptr;      // the authority
    CryptObject *recipients = nullptr; // Bob's chain

    Parties()
    {
        CryptHost_InitCertDbMethods(&methods);
        EXPECT_EQ(0, CryptHost_NewCertDb(&db, nullptr, nullptr));
        methods.db = db;
        CertRequestParams ap = Params(authorityName, nullptr);
        EXPECT_EQ(0, CertReq_Generate(&authority, &ap, random, nullptr, nullptr));
        // root is a record of rootCert, so rootCert is kept until the destructor. The sets and
        // certificates below take the authority's name and key from it.
        root = Inner(&rootCert, authority.certificate);
        EXPECT_EQ(0, YouSet_Create(&trust));
        AddRoot(trust);
        for (int i = 0; i < 2; i++) {
            CertRequestParams p = Params(names[i], nullptr);
            EXPECT_EQ(0, CertReq_Generate(&keys[i], &p, random, nullptr, nullptr));
            BerItem subject;
            NameObj_GetDer(&subject.data, &subject.length, names[i], nullptr);
            // The generated result supplies the subject's key pair; the certificate used from here
            // on is the one issued now, under the authority's name and signature. The serials 0x41
            // and 0x42 differ because issuer and serial together identify a certificate.
            certs[i] = Issue(authority, root->subject, keys[i].publicKey, subject,
                             (unsigned char)(0x41 + i));
            CryptObject *cert = nullptr;
            const CertInner *c = Inner(&cert, BerItem{certs[i].data(), certs[i].size()});
            // The certificate and its private key must both be in the store before
            // MeSet_AddKeyPair below, which gets nothing but the name and the store's methods to
            // find them with. The key is filed under the public key info of the certificate.
            EXPECT_EQ(0, CryptHost_DbAddCertificate(c->issuer.data, c->issuer.length,
                                                    c->serial.data, c->serial.length,
                                                    c->subject.data, c->subject.length,
                                                    certs[i].data(), certs[i].size(), db));
            EXPECT_EQ(0, methods.addKey(c->publicKeyInfo.data, c->publicKeyInfo.length,
                                        keys[i].privateKey.data, keys[i].privateKey.length, db));
            EXPECT_EQ(0, MeSet_Create(&me[i]));
            // A me set needs the authority's key as its root first, since the certificate that is
            // added next was signed by it.
            EXPECT_EQ(0, MeSet_AddRootKey(nullptr, me[i], root->subject.data,
                                          root->subject.length, root->publicKeyInfo.data,
                                          root->publicKeyInfo.length));
            EXPECT_EQ(0, MeSet_AddKeyPair(nullptr, me[i], names[i], nullptr, 0, &methods,
                                          nullptr, nullptr));
            CertObj_Destroy(&cert);
        }
        EXPECT_EQ(0, YouSet_Create(&recipients));
        AddRoot(recipients);
        // Bob alone is a recipient. Alice can open a message from herself through the originator's
        // field, but not one that Bob wrote.
        EXPECT_EQ(0, YouSet_AddChainForName(nullptr, recipients, names[1], &methods, nullptr,
                                            nullptr));
        // The keys keep the forms first used in signing and opening:
        // make them here, outside the tests' block accounting.
        WarmUp();
    }
    // Defined further down, because it needs Read and Choice, which in turn take a complete
    // Parties.
    void WarmUp();
    void AddRoot(CryptObject *you)
    {
        EXPECT_EQ(0, YouSet_AddRootKey(nullptr, you, root->subject.data, root->subject.length,
                                       root->publicKeyInfo.data, root->publicKeyInfo.length));
    }
    ~Parties()
    {
        for (int i = 0; i < 2; i++) {
            MeSet_Destroy(&me[i]);
            CertRequest_Free(&keys[i]);
            NameObj_Destroy(&names[i]);
        }
        CertObj_Destroy(&rootCert);
        CertRequest_Free(&authority);
        NameObj_Destroy(&authorityName);
        YouSet_Destroy(&trust);
        YouSet_Destroy(&recipients);
        CryptHost_FreeCertDb(&db);
        RandomObj_Destroy(&random);
    }
};

struct ReadResult {
    int rc;
    int kind = 0;
    uint32_t digest = 0, dek = 0;
    // The tests expect index 0, so 99 shows that the reader did not set it. rc has no starting
    // value; Read assigns it.
    uintptr_t index = 99;
    Bytes body;
};

ReadResult Read(const std::vector<std::string> &lines, Parties &p, CryptObject *me)
{
    LineStream in;
    in.lines = lines;
    Sink out;
    ReadResult r;
    CryptObject *you = nullptr;
    YouSet_Create(&you);
    // A fresh you set that trusts the authority: the originator's chain
    // is selected into it.
    p.AddRoot(you);
    // me may be null for messages that are signed but not encrypted. The body is returned whatever
    // rc says and may be incomplete after an error, so check rc first.
    r.rc = PemTool_ReadMessage(&out.base, &r.index, you, nullptr, &r.kind, &r.dek, &r.digest,
                               &in.base, me, &p.methods, nullptr, nullptr);
    YouSet_Destroy(&you);
    r.body = out.data;
    return r;
}

Bytes Text(size_t lines)
{
    std::string s;
    for (size_t i = 0; i < lines; i++) {
        // Lines that begin with a dash must come back unescaped.
        s += i % 7 == 3 ? "-----END PRIVACY-ENHANCED MESSAGE----- in the text" : "Line ";
        s += std::to_string(i) + " of the body, with some words after it.\r\n";
    }
    return Bytes(s.begin(), s.end());
}

Bytes Binary(size_t n)
{
    Bytes b;
    // 31 is odd, so the low byte runs through all 256 values before it repeats: 5, 36, 67 and on.
    // From 256 bytes up, the body holds zero bytes, line ends and dashes too.
    for (size_t i = 0; i < n; i++) b.push_back((unsigned char)(i * 31 + 5));
    return b;
}

PemWriteParams Choice(Parties &p, int kind, uint32_t digest, uint32_t dek, int form,
                      CryptObject *random)
{
    PemWriteParams w = {};
    w.kind = kind;
    // Alice is the originator unless the caller changes meSet, and Bob's chain is given for signed
    // kinds as well. The result points into p and at random, so both must outlive it.
    w.meSet = p.me[0];
    w.meIndex = 0;
    w.digestCode = digest;
    w.dekCode = dek;
    w.originatorForm = form;
    w.recipients = p.recipients;
    w.random = random;
    return w;
}

// The first line after the header's blank line.
size_t BodyStart(const std::vector<std::string> &lines)
{
    for (size_t i = 2; i < lines.size(); i++)
        if (lines[i].empty()) return i + 1;
    return lines.size();
}

void Parties::WarmUp()
{
    for (int i = 0; i < 2; i++) {
        Source src(Bytes(10, 'x'));
        LineStream out;
        PemWriteParams w = Choice(*this, PEM_KIND_ENCRYPTED, ALG_MD5, ALG_DES_CBC,
                                  PEM_ORIGINATOR_CERTIFICATE, random);
        w.meSet = me[i];
        EXPECT_EQ(0, PemTool_WriteMessage(&out.base, &src.base, &w, nullptr, nullptr));
        // For i = 0 Alice writes and both read; for i = 1 Bob writes and he alone reads, as Alice
        // is not among the recipients. That way both keys have signed and both have opened a
        // message.
        for (int j = i; j < 2; j++) EXPECT_EQ(0, Read(out.lines, *this, me[j]).rc);
    }
}

// The key size is folded into one byte and placed above the low four bits: (128 + 224) % 256 = 96,
// and 16 * 96 = 1536 is added to the plain RC2 code. The readers are expected to report this same
// sum.
const uint32_t kRc2_128 = ALG_RC2_CBC + 16 * ((128 + 224) % 256);

} // namespace

TEST(PemWrite, MessagesReadBackToTheirBodyWithTheSignerChecked)
{
    Parties p;
    struct Case {
        int kind;
        uint32_t digest, dek;
        int form;
        size_t size;
    } cases[] = {
        {PEM_KIND_MIC_ONLY, ALG_MD5, 0, PEM_ORIGINATOR_CERTIFICATE, 0},
        {PEM_KIND_MIC_ONLY, ALG_MD2, 0, PEM_ORIGINATOR_ID, 5000},
        {PEM_KIND_MIC_CLEAR, ALG_MD5, 0, PEM_ORIGINATOR_CERTIFICATE, 40},
        {PEM_KIND_MIC_CLEAR, ALG_MD2, 0, PEM_ORIGINATOR_ID, 1},
        {PEM_KIND_ENCRYPTED, ALG_MD5, ALG_DES_CBC, PEM_ORIGINATOR_CERTIFICATE, 5000},
        {PEM_KIND_ENCRYPTED, ALG_MD2, kRc2_128, PEM_ORIGINATOR_ID, 17},
        {PEM_KIND_ENCRYPTED, ALG_MD5, ALG_DES_CBC, PEM_ORIGINATOR_ID, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " digest " << c.digest
                                          << " size " << c.size);
        // The size counts lines for MIC-CLEAR, which must be text, and bytes for the other kinds.
        // So 40 is a body of 40 lines, six of them beginning with a dash.
        Bytes body = c.kind == PEM_KIND_MIC_CLEAR ? Text(c.size) : Binary(c.size);
        std::vector<std::string> written[2];
        for (int pass = 0; pass < 2; pass++) {
            CryptQuarantine q;
            // The same seed both times, so that the DEK and IV repeat.
            CryptObject *random = SeededRandom("message");
            Source src(body, pass ? 7 : 1000);
            LineStream out;
            PemWriteParams w = Choice(p, c.kind, c.digest, c.dek, c.form, random);
            ASSERT_EQ(0, PemTool_WriteMessage(&out.base, &src.base, &w, nullptr, nullptr));
            // The generator was made after the quarantine, so it has to go before the counts are
            // taken or its blocks would show as leaked.
            RandomObj_Destroy(&random);
            written[pass] = out.lines;
            EXPECT_EQ(0, q.leaked());
            EXPECT_EQ(0, q.unwiped());
        }
        // Reading in small steps of the body changes nothing written.
        EXPECT_EQ(written[0], written[1]);
        const std::vector<std::string> &lines = written[0];
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(PemMsg_BeginLine, lines[0]);
        EXPECT_EQ(PemMsg_EndLine, lines.back());
        // The limit is checked for the header alone: the lines of a MIC-CLEAR body are written as
        // they are and may be longer.
        for (size_t i = 0; i < BodyStart(lines); i++) EXPECT_LE(lines[i].size(), 65u) << lines[i];
        bool byCert = false;
        for (const std::string &l : lines) byCert |= l == "Originator-Certificate:";
        EXPECT_EQ(c.form == PEM_ORIGINATOR_CERTIFICATE, byCert);

        // The recipient reads it, and for ENCRYPTED the originator too
        // (through the Key-Info of the originator field); an ENCRYPTED
        // message names the identity it was opened with.
        for (int reader : {1, 0}) {
            if (reader == 0 && c.kind != PEM_KIND_ENCRYPTED) continue;
            ReadResult r = Read(lines, p, p.me[reader]);
            EXPECT_EQ(0, r.rc) << "reader " << reader;
            EXPECT_EQ(c.kind, r.kind);
            EXPECT_EQ(c.digest, r.digest);
            EXPECT_EQ(body, r.body);
            if (c.kind == PEM_KIND_ENCRYPTED) {
                EXPECT_EQ(c.dek, r.dek);
                EXPECT_EQ(0u, r.index);
            }
        }

        // One changed character in the middle of the body is found.
        if (c.size >= 40) {
            std::vector<std::string> bad = lines;
            size_t at = (BodyStart(bad) + bad.size() - 1) / 2;
            char &ch = bad[at][bad[at].size() / 2];
            // Both letters belong to the printable alphabet and differ from what was there. The
            // changed line therefore still decodes, and the signature has to find the change, not
            // the decoder.
            ch = ch == 'A' ? 'B' : 'A';
            EXPECT_EQ(CRYPT_E_MESSAGE_SIGNATURE, Read(bad, p, p.me[1]).rc);
        }
    }
}

TEST(PemWrite, EncryptedMessagesConvertToSignedOnes)
{
    Parties p;
    Bytes body = Text(30);
    CryptObject *random = SeededRandom("convert");
    Source src(body);
    LineStream encrypted;
    PemWriteParams w = Choice(p, PEM_KIND_ENCRYPTED, ALG_MD5, ALG_DES_CBC,
                              PEM_ORIGINATOR_CERTIFICATE, random);
    ASSERT_EQ(0, PemTool_WriteMessage(&encrypted.base, &src.base, &w, nullptr, nullptr));
    for (int kind : {PEM_KIND_MIC_ONLY, PEM_KIND_MIC_CLEAR}) {
        CryptQuarantine q;
        LineStream in, out;
        in.lines = encrypted.lines;
        // Bob's me set opens the message and the trust set checks Alice's signature. Bob does not
        // sign anew: the result is still read as a message of the originator.
        ASSERT_EQ(0, PemTool_ConvertMessage(&out.base, kind, &in.base, p.trust, p.me[1],
                                            &p.methods, nullptr, nullptr))
            << kind;
        EXPECT_EQ(0, q.leaked());
        EXPECT_EQ(0, q.unwiped());
        // Anyone who trusts the originator reads the converted message.
        ReadResult r = Read(out.lines, p, nullptr);
        EXPECT_EQ(0, r.rc) << kind;
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(body, r.body);
        bool plain = true;
        // compare gives 0 for a match, so a line clears the flag when it begins with either field
        // name; both are 9 characters long. Shorter and empty lines are compared as they are and
        // do not match.
        for (const std::string &l : out.lines)
            plain &= l.compare(0, 9, "DEK-Info:") && l.compare(0, 9, "Key-Info:");
        EXPECT_TRUE(plain);
    }
    // It takes an own identity to convert it; a signed message is no input.
    LineStream in, out;
    in.lines = encrypted.lines;
    EXPECT_EQ(CRYPT_E_ME_SET, PemTool_ConvertMessage(&out.base, PEM_KIND_MIC_ONLY, &in.base,
                                                     p.trust, nullptr, &p.methods, nullptr,
                                                     nullptr));
    EXPECT_TRUE(out.lines.empty());
    LineStream signedLines;
    // The first source has been read to its end, so the signed message needs a new one over the
    // same body. The other parameters are reused, with the kind changed.
    Source again(body);
    w.kind = PEM_KIND_MIC_CLEAR;
    ASSERT_EQ(0, PemTool_WriteMessage(&signedLines.base, &again.base, &w, nullptr, nullptr));
    LineStream in2, out2;
    in2.lines = signedLines.lines;
    EXPECT_EQ(CRYPT_E_PEM_HEADER, PemTool_ConvertMessage(&out2.base, PEM_KIND_MIC_ONLY, &in2.base,
                                                         p.trust, p.me[1], &p.methods, nullptr,
                                                         nullptr));
    EXPECT_TRUE(out2.lines.empty());
    RandomObj_Destroy(&random);
}

TEST(PemWrite, CertificateRequestsCarryTheirCertificateAndStoreTheKey)
{
    CryptObject *random = SeededRandom("request");
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptHost_InitCertDbMethods(&methods);
    ASSERT_EQ(0, CryptHost_NewCertDb(&db, nullptr, nullptr));
    methods.db = db;
    CryptObject *name = Name("Carol Request");
    CertRequestParams params = Params(name, "open sesame");
    Bytes text = Binary(300);
    Source src(text);
    LineStream out;
    CertRequestResult r;
    ASSERT_EQ(0, PemTool_WriteCertRequest(&out.base, &src.base, &r, &params, ALG_MD5, random,
                                          &methods, nullptr, nullptr));
    EXPECT_EQ("Proc-Type:4,MIC-ONLY", out.lines[1]);
    EXPECT_EQ("Originator-Certificate:", out.lines[3]);

    // A reader that trusts the new certificate checks the request; the
    // certificate reaches its store from the message.
    CryptObject *cert = nullptr;
    const CertInner *c = Inner(&cert, r.certificate);
    CryptObject *you = nullptr;
    YouSet_Create(&you);
    // Carol's name and key become the root themselves, as there is no authority above her in this
    // test.
    YouSet_AddRootKey(nullptr, you, c->subject.data, c->subject.length, c->publicKeyInfo.data,
                      c->publicKeyInfo.length);
    LineStream in;
    in.lines = out.lines;
    Sink body;
    int kind = 0;
    EXPECT_EQ(0, PemTool_ReadMessage(&body.base, nullptr, you, nullptr, &kind, nullptr, nullptr,
                                     &in.base, nullptr, &methods, nullptr, nullptr));
    EXPECT_EQ(text, body.data);

    // The store's key slot holds the key under the password.
    unsigned char stored[CERTDB_MAX_PRIVATE_KEY];
    size_t storedLength = 0;
    // The slot is looked up by the public key info, the same bytes under which the writer filed
    // the key.
    ASSERT_EQ(0, methods.getKey(stored, &storedLength, c->publicKeyInfo.data,
                                c->publicKeyInfo.length, db));
    BerItem item = {stored, storedLength};
    for (const char *password : {"wrong", "open sesame"}) {
        KeyObj *key = nullptr;
        KeyObj_Create(&key);
        // The two sides are truth values: the password is the wrong one, and opening failed. They
        // must agree, so the wrong password has to fail and the right one has to succeed. A new
        // key object is used each time, so the failed attempt leaves nothing behind for the next.
        EXPECT_EQ(strcmp(password, "wrong") == 0,
                  CertReq_OpenPrivateKey(key, &item, (const unsigned char *)password,
                                         strlen(password), &r.certificate, nullptr, nullptr) != 0);
        KeyObj_Destroy(&key);
    }

    // A me set that trusts the new certificate takes it as an identity of
    // its own, with the stored key opened under the password.
    CryptObject *me = nullptr;
    MeSet_Create(&me);
    MeSet_AddRootKey(nullptr, me, c->subject.data, c->subject.length, c->publicKeyInfo.data,
                     c->publicKeyInfo.length);
    // The failed attempt must leave no identity in the set: the one added next is expected at
    // index 0 below.
    EXPECT_NE(0, MeSet_AddKeyPair(nullptr, me, name, (const unsigned char *)"wrong", 5, &methods,
                                  nullptr, nullptr));
    EXPECT_EQ(0, MeSet_AddKeyPair(nullptr, me, name, params.password, params.passwordLength,
                                  &methods, nullptr, nullptr));
    CryptObject *own = nullptr;
    BerItem ownDer;
    ASSERT_EQ(0, MeSet_CertAt(&own, me, 0, 0));
    ASSERT_EQ(0, CertObj_GetDer(&ownDer, own, nullptr));
    // The set took the certificate from the store by name; equal DER shows that it is the one made
    // by the request, byte for byte.
    EXPECT_TRUE(Crypt_ItemEqual(&ownDer, &r.certificate));
    MeSet_Destroy(&me);

    // Without a key slot the request fails before anything is written.
    CryptHost_CertDbMethods noKeys = methods;
    // The slot is cleared in a copy, so the full methods stay as they were. A new source is needed
    // too, since the first was read to its end.
    noKeys.addKey = nullptr;
    LineStream none;
    Source src2(text);
    CertRequestResult r2;
    EXPECT_EQ(CRYPT_E_INTERFACE, PemTool_WriteCertRequest(&none.base, &src2.base, &r2, &params,
                                                          ALG_MD5, random, &noKeys, nullptr,
                                                          nullptr));
    EXPECT_TRUE(none.lines.empty());

    YouSet_Destroy(&you);
    CertObj_Destroy(&cert);
    CertRequest_Free(&r);
    NameObj_Destroy(&name);
    CryptHost_FreeCertDb(&db);
    RandomObj_Destroy(&random);
}

TEST(PemWrite, CrlRetrievalRequestNamesItsIssuers)
{
    CryptObject *a = Name("First Authority"), *b = Name("Second Authority With A Long Name");
    BerItem issuers[2];
    // The items are filled from the two name objects, which are therefore destroyed at the very
    // end, after the last comparison.
    ASSERT_EQ(0, NameObj_GetDer(&issuers[0].data, &issuers[0].length, a, nullptr));
    ASSERT_EQ(0, NameObj_GetDer(&issuers[1].data, &issuers[1].length, b, nullptr));
    LineStream out;
    ASSERT_EQ(0, PemTool_WriteCrlRetrieval(&out.base, issuers, 2));
    // The reader knows the kind and refuses it.
    LineStream in;
    in.lines = out.lines;
    int kind = 0;
    // The refusal comes so early that no output, set or store is needed, and kind keeps its 0. The
    // kind itself is asked for separately below.
    EXPECT_EQ(CRYPT_E_PROCESS_TYPE,
              PemTool_ReadMessage(nullptr, nullptr, nullptr, nullptr, &kind, nullptr, nullptr,
                                  &in.base, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, kind);
    // Back to the first line, since the refused read has moved the stream on. PemTool_ReadProcType
    // then takes the lines up to the process type, and the header reader opened on the same stream
    // goes on with the field after it.
    in.next = 0;
    ASSERT_EQ(0, PemTool_ReadProcType(&kind, &in.base));
    EXPECT_EQ(PEM_KIND_CRL_RETRIEVAL, kind);
    // Each Issuer field holds the name's DER.
    PemHeaderLine line;
    ASSERT_EQ(0, PemHdr_Open(&line, &in.base));
    CryptObject *pool = nullptr;
    void *data;
    ASSERT_EQ(0, Crypt_NewObject(&pool, &data, 8, nullptr));
    for (const BerItem &want : issuers) {
        char field[PEMHDR_NAME_SIZE];
        ASSERT_EQ(0, PemHdr_ReadFieldName(&line, field, sizeof field));
        EXPECT_STREQ("Issuer:", field);
        BerItem got = {nullptr, 0};
        // The decoded name is delivered through the pool, which is freed after the loop; got is
        // compared before that.
        PemHdrArg args[6] = {{pool, nullptr}, {&got, nullptr}};
        ASSERT_EQ(0, PemHdr_ReadValues(&line, "an", args, nullptr));
        EXPECT_TRUE(Crypt_ItemEqual(&want, &got));
    }
    char field[PEMHDR_NAME_SIZE];
    // An empty name instead of a third field: the request names the two issuers and nothing more.
    ASSERT_EQ(0, PemHdr_ReadFieldName(&line, field, sizeof field));
    EXPECT_STREQ("", field);
    Crypt_FreeObject(&pool);
    NameObj_Destroy(&a);
    NameObj_Destroy(&b);
}

TEST(PemWrite, RefusesWhatCannotBeWritten)
{
    Parties p;
    CryptObject *random = SeededRandom("refusals");
    Bytes body = Text(5);
    struct Case {
        const char *what;
        int kind;
        uint32_t dek;
        Bytes body;
        bool resettable;
        // From 0 up this is the index of the output line that fails. Below 0 it selects a setup:
        // -1 for no failing line, -2 for the second line of the body, -3 for a generator without a
        // seed.
        int failLine;
        int want;
    } cases[] = {
        {"CRL kind", PEM_KIND_CRL, 0, body, true, -1, CRYPT_E_PROCESS_TYPE},
        {"unknown DEK", PEM_KIND_ENCRYPTED, ALG_RSA, body, true, -1, CRYPT_E_DEK_UNKNOWN},
        {"unseeded random", PEM_KIND_ENCRYPTED, ALG_DES_CBC, body, true, -3,
         CRYPT_E_RANDOM_UNSEEDED},
        {"body without reset", PEM_KIND_MIC_ONLY, 0, body, false, -1, CRYPT_E_TEXT_IO},
        {"bare line feed", PEM_KIND_MIC_CLEAR, 0, Bytes{'a', '\n'}, true, -1, CRYPT_E_MESSAGE_TEXT},
        {"unended line", PEM_KIND_MIC_CLEAR, 0, Bytes{'a', '\r', '\n', 'b'}, true, -1,
         CRYPT_E_MESSAGE_TEXT},
        {"begin line", PEM_KIND_MIC_ONLY, 0, body, true, 0, CRYPT_E_OUTPUT_IO},
        {"header line", PEM_KIND_ENCRYPTED, ALG_DES_CBC, body, true, 4, CRYPT_E_OUTPUT_IO},
        {"body line", PEM_KIND_MIC_CLEAR, 0, body, true, -2, CRYPT_E_ENHANCED_IO},
    };
    for (const Case &c : cases) {
        CryptQuarantine q;
        Source src(c.body);
        src.resettable = c.resettable;
        LineStream out;
        CryptObject *fresh = nullptr;
        RandomObj_Create(&fresh);
        PemWriteParams w = Choice(p, c.kind, ALG_MD5, c.dek, PEM_ORIGINATOR_CERTIFICATE,
                                  c.failLine == -3 ? fresh : random);
        if (c.failLine == -2) {
            // The second line of the body.
            ASSERT_EQ(0, PemTool_WriteMessage(&out.base, &src.base, &w, nullptr, nullptr));
            out.failAt = (int)BodyStart(out.lines) + 1;
            out.lines.clear();
            src.pos = 0;
        } else {
            out.failAt = c.failLine < 0 ? -1 : c.failLine;
        }
        // The code tells where the output failed: a line up to the end of the header gives
        // CRYPT_E_OUTPUT_IO, a line of the body CRYPT_E_ENHANCED_IO.
        EXPECT_EQ(c.want, PemTool_WriteMessage(&out.base, &src.base, &w, nullptr, nullptr))
            << c.what;
        RandomObj_Destroy(&fresh);
        EXPECT_EQ(0, q.leaked()) << c.what;
        EXPECT_EQ(0, q.unwiped()) << c.what;
    }
    RandomObj_Destroy(&random);
}

namespace {

struct PkcsRead {
    int rc;
    uint32_t version = 0, flags = 0, contentAlg = 0, digest = 0;
    // As in ReadResult, 99 stands for a value that the reader did not set; the tests expect 0.
    size_t identity = 99;
    Bytes body;
};

PkcsRead ReadPkcs(const Bytes &message, Parties &p, CryptObject *me)
{
    // Pieces of 333 bytes make the reader cope with elements that are split between two reads.
    Source in(message, 333);
    Sink out;
    CryptObject *you = nullptr;
    YouSet_Create(&you);
    p.AddRoot(you);
    PkcsRead r;
    r.rc = PemMsg_ReadPkcs(&out.base, &r.identity, you, nullptr, &r.version, &r.flags,
                           &r.contentAlg, &r.digest, nullptr, nullptr, &in.base, nullptr, me,
                           &p.methods, nullptr, nullptr);
    YouSet_Destroy(&you);
    r.body = out.data;
    return r;
}

#ifndef _WIN32
std::string Pem(const char *label, const Bytes &der)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = std::string("-----BEGIN ") + label + "-----\n", line;
    for (size_t i = 0; i < der.size(); i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. Missing bytes
        // count as zero and their characters become "=": the single byte 0x41 gives 0x410000, the
        // indexes 16 and 16, and so "QQ==".
        unsigned v = der[i] << 16 | (i + 1 < der.size() ? der[i + 1] << 8 : 0) |
                     (i + 2 < der.size() ? der[i + 2] : 0);
        line += k[v >> 18];
        line += k[(v >> 12) & 63];
        line += i + 1 < der.size() ? k[(v >> 6) & 63] : '=';
        line += i + 2 < der.size() ? k[v & 63] : '=';
        // Characters are added four at a time and 64 is a multiple of four, so the test for
        // equality cannot miss. DER that fills its last line exactly leaves line empty, and no
        // blank line is written.
        if (line.size() == 64) out += line + "\n", line.clear();
    }
    if (!line.empty()) out += line + "\n";
    return out + "-----END " + label + "-----\n";
}

void WriteAll(const std::string &path, const void *data, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper, not from its caller, which goes on and then sees
    // openssl fail for want of the file.
    ASSERT_TRUE(f);
    fwrite(data, 1, n, f);
    fclose(f);
}

// What openssl makes of the message with the recipient's key: the
// decrypted content, or null when it fails.
bool OpensslDecrypt(Bytes *content, const Bytes &message, Parties &p)
{
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/pemwrite.XXXXXX";
    if (!mkdtemp(dir)) return false;
    std::string d = dir;
    std::string cert = Pem("CERTIFICATE", p.certs[1]);
    // The label fits because Bob's key was generated without a password; an encrypted key would
    // need another label and a password for openssl.
    std::string key = Pem("PRIVATE KEY", Of(p.keys[1].privateKey));
    WriteAll(d + "/msg.p7", message.data(), message.size());
    WriteAll(d + "/bob.pem", cert.data(), cert.size());
    WriteAll(d + "/bob.key", key.data(), key.size());
    // The legacy provider holds old ciphers such as RC2. Once a provider is named, the default one
    // is no longer loaded by itself, so it is named too. With -binary the content comes out
    // without changes to its line ends.
    std::string cmd = "openssl smime -decrypt -provider legacy -provider default -binary "
                      "-inform DER -in " + d + "/msg.p7 -recip " + d + "/bob.pem -inkey " + d +
                      "/bob.key 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    content->clear();
    int c;
    while (f && (c = getc(f)) != EOF) content->push_back((unsigned char)c);
    // pclose gives the exit status of openssl. content has been filled by then even if the run
    // failed, so look at the result before the bytes.
    bool ok = f && pclose(f) == 0;
    std::string clean = "rm -rf " + d;
    if (system(clean.c_str()) != 0) ok = false;
    return ok;
}
#endif

} // namespace

TEST(PkcsWrite, EnvelopedMessagesOpenForTheirRecipient)
{
    Parties p;
    struct Case {
        uint32_t alg;
        bool sign;
        size_t size;
    } cases[] = {
        {ALG_DES_CBC, false, 5000}, {kRc2_128, false, 1}, {ALG_DES_CBC, true, 3000},
        {kRc2_128, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "alg " << c.alg << " signed " << c.sign);
        Bytes body = Binary(c.size), message;
        {
            // The inner block limits the accounting to the writing; body and message are declared
            // outside because the reading below needs them.
            CryptQuarantine q;
            CryptObject *random = SeededRandom("envelope");
            Source src(body, 100);
            Sink out;
            KeyObj *signer = nullptr;
            // A null signer gives plain enveloped data. The certificate is passed in both cases.
            if (c.sign) MeSet_PrivateKeyAt(&signer, p.me[0], 0);
            BerItem cert = {p.certs[0].data(), p.certs[0].size()};
            ASSERT_EQ(0, PemMsg_WritePkcsEnveloped(&out.base, &src.base, p.recipients, c.alg,
                                                   random, signer, &cert, 1, ALG_MD5, 0, nullptr,
                                                   nullptr));
            RandomObj_Destroy(&random);
            message = out.data;
            EXPECT_EQ(0, q.leaked());
            EXPECT_EQ(0, q.unwiped());
        }
        PkcsRead r = ReadPkcs(message, p, p.me[1]);
        EXPECT_EQ(0, r.rc);
        EXPECT_EQ(body, r.body);
        // Version 1 goes with signed-and-enveloped data and version 0 with enveloped data; the
        // flags below tell the two apart as well.
        EXPECT_EQ(c.sign ? 1u : 0u, r.version);
        // Even an empty body gives a block of cipher text.
        uint32_t flags = PKCS_FLAG_ENVELOPED | (c.sign ? PKCS_FLAG_SIGNED : 0);
        EXPECT_EQ(flags, r.flags);
        EXPECT_EQ(c.alg, r.contentAlg);
        EXPECT_EQ(0u, r.identity);
        if (c.sign) {
            EXPECT_EQ((uint32_t)ALG_MD5, r.digest);
        }
        // Not addressed to Alice's identity.
        EXPECT_EQ(CRYPT_E_NOT_RECIPIENT, ReadPkcs(message, p, p.me[0]).rc);
        if (c.size > 1000) {
            Bytes bad = message;
            // One flipped bit is certain to change the byte. These bodies have 3000 and 5000 bytes
            // and make up the bulk of the message, so its middle lies in the cipher text and not
            // in the structure around it.
            bad[bad.size() / 2] ^= 0x40;
            // Enveloped data alone has no check of its own: the change
            // shows in the content, or the signature finds it.
            PkcsRead r = ReadPkcs(bad, p, p.me[1]);
            if (c.sign) {
                EXPECT_EQ(CRYPT_E_MESSAGE_SIGNATURE, r.rc);
            } else {
                // In CBC mode the changed block decrypts to garbage and one bit of the next block
                // flips, while the padding at the end stays good. Reading may then succeed, but
                // with another body.
                EXPECT_TRUE(r.rc != 0 || r.body != body);
            }
        }
#ifndef _WIN32
        if (!c.sign) {
            Bytes opened;
            EXPECT_TRUE(OpensslDecrypt(&opened, message, p));
            EXPECT_EQ(body, opened);
        }
#endif
    }
}

TEST(PkcsWrite, EnvelopedWritingRefusals)
{
    Parties p;
    CryptObject *random = SeededRandom("refused");
    KeyObj *signer = nullptr;
    MeSet_PrivateKeyAt(&signer, p.me[0], 0);
    BerItem cert = {p.certs[0].data(), p.certs[0].size()};
    CryptObject *nobody = nullptr;
    YouSet_Create(&nobody);
    struct Case {
        const char *what;
        CryptObject *recipients;
        uint32_t alg;
        KeyObj *signer;
        int attributes;
        int want;
    } cases[] = {
        {"attributes with signed-and-enveloped data", p.recipients, ALG_DES_CBC, signer, 1,
         CRYPT_E_ATTRIBUTES_OBJ},
        {"no recipients", nobody, ALG_DES_CBC, nullptr, 0, CRYPT_E_NOT_FOUND},
        {"unknown content algorithm", p.recipients, ALG_MD5, nullptr, 0, CRYPT_E_DEK_UNKNOWN},
        {"unseeded random", p.recipients, ALG_DES_CBC, nullptr, 0, CRYPT_E_RANDOM_UNSEEDED},
    };
    for (const Case &c : cases) {
        CryptQuarantine q;
        Source src(Bytes(10, 'x'));
        Sink out;
        CryptObject *fresh = nullptr;
        RandomObj_Create(&fresh);
        // The expected code itself picks the generator: the last row gets the one without a seed,
        // the others the seeded one, so that their refusal has its own cause.
        bool unseeded = c.want == CRYPT_E_RANDOM_UNSEEDED;
        EXPECT_EQ(c.want, PemMsg_WritePkcsEnveloped(&out.base, &src.base, c.recipients, c.alg,
                                                    unseeded ? fresh : random, c.signer, &cert, 1,
                                                    ALG_MD5, c.attributes, nullptr, nullptr))
            << c.what;
        RandomObj_Destroy(&fresh);
        // Refusal has to come before the first byte of output, so that no half message is left
        // with the caller.
        EXPECT_TRUE(out.data.empty()) << c.what;
        EXPECT_EQ(0, q.leaked()) << c.what;
    }
    YouSet_Destroy(&nobody);
    RandomObj_Destroy(&random);
}
