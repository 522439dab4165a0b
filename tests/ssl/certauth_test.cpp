// Client authentication helpers: the configured certificate, keys and
// verification settings attached to a connection, own certificate items
// and their checks, the connection's client-authentication modes, and the
// certificate-request digest against answers computed with Python's hashlib.
#include "ssl/cert.h"
#include "ssl/sslconn.h"

#include "crypto/meset.h"
#include "sslfixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

using sslfixture::SetEnv;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Of(const unsigned char *data, size_t length)
{
    return data ? Bytes(data, data + length) : Bytes();
}

class CertAuth : public ::testing::Test {
protected:
    SSL_Connection *c = nullptr;

    void SetUp() override
    {
        for (const char *v : {"SSL_SERVER_NAME_FILE", "SSL_CA_DIR", "SSL_CA_FILES", "SSL_CRL_DIR",
                              "SSL_CRL_FILES", "SSL_CERT_FILE", "SSL_PRIVATE_KEY_FILE",
                              "SSL_CLIENT_VERIFICATION_MODE", "SSL_CLIENT_VERIFICATION_DEPTH"})
            SetEnv(v, nullptr);
        Cert_CleanUp();
        c = SSL_New();
        ASSERT_NE(nullptr, c);
    }
    void TearDown() override
    {
        SSL_Destroy(c);
        Cert_CleanUp();
        CertConfig *conf = Cert_State();
        conf->verifyMode = 1;
        conf->verifyDepth = 10;
    }
    // The whole client configuration, as a user would set it.
    void Configure()
    {
        SetEnv("SSL_SERVER_NAME_FILE", sslfixture::Path("identity.der").c_str());
        SetEnv("SSL_CERT_FILE", sslfixture::Path("localhost.der").c_str());
        SetEnv("SSL_PRIVATE_KEY_FILE", sslfixture::Path("client.key.der").c_str());
        SetEnv("SSL_CLIENT_VERIFICATION_MODE", "verify_strict");
        SetEnv("SSL_CLIENT_VERIFICATION_DEPTH", "4");
        ASSERT_EQ(0, Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr));
    }
};

} // namespace

TEST_F(CertAuth, CredentialsAreCopiedOntoTheConnection)
{
    Configure();
    ASSERT_EQ(0, Cert_AttachCredentials(c));
    ASSERT_NE(nullptr, c->ownCertificate);
    EXPECT_EQ(CERT_ITEM_X509, c->ownCertificate->type);
    EXPECT_EQ(sslfixture::Read("localhost.bin"),
              Of(SSL_OwnCertificateData(c), SSL_ItemLength(c->ownCertificate)));
    const unsigned char *key = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(0, Cert_ConnPublicKey(c, &key, &length));
    EXPECT_EQ(sslfixture::Read("localhost.spki"), Of(key, length));
    EXPECT_NE(Cert_State()->ownKey, key); // a copy of its own
    ASSERT_EQ(0, Cert_ConnPrivateKey(c, &key, &length));
    EXPECT_EQ(sslfixture::Read("client.key.bin"), Of(key, length));
    EXPECT_NE(Cert_State()->privateKey, key);
    EXPECT_EQ(3, Cert_ConnVerifyMode(c));
    EXPECT_EQ(4, Cert_ConnVerifyDepth(c));
    // Under the fixture root, with no CRL loaded.
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Cert_ConnItemStatus(c));

    // Attaching again replaces every copy (the sanitizer sees leaks), and
    // the copies outlive the configuration.
    ASSERT_EQ(0, Cert_AttachCredentials(c));
    Cert_CleanUp();
    ASSERT_EQ(0, Cert_ConnPrivateKey(c, &key, &length));
    EXPECT_EQ(sslfixture::Read("client.key.bin"), Of(key, length));
}

TEST_F(CertAuth, MissingCredentialsAndNullArguments)
{
    // Nothing configured: no certificate, no key; the connection is untouched.
    EXPECT_EQ(6, Cert_AttachCredentials(c));
    EXPECT_EQ(nullptr, c->ownCertificate);
    EXPECT_EQ(nullptr, c->ownKey[SSL_OWN_PRIVATE_KEY]);
    EXPECT_EQ(CERT_NO_ITEM, Cert_ConnItemStatus(c)); // no own item

    // A certificate without its key is not enough either.
    SetEnv("SSL_CERT_FILE", sslfixture::Path("localhost.der").c_str());
    SetEnv("SSL_PRIVATE_KEY_FILE", sslfixture::Path("tampered.key.der").c_str());
    EXPECT_EQ(8, Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(6, Cert_AttachCredentials(c));
    EXPECT_EQ(nullptr, c->ownCertificate);

    // The settings as copied: the defaults until the configuration says more.
    EXPECT_EQ(0, Cert_GetVerifyMode(c));
    EXPECT_EQ(0, Cert_GetVerifyDepth(c));
    EXPECT_EQ(1, Cert_ConnVerifyMode(c));
    EXPECT_EQ(10, Cert_ConnVerifyDepth(c));

    const unsigned char *key = nullptr;
    uint16_t length = 0;
    EXPECT_EQ(1, Cert_AttachCredentials(nullptr));
    EXPECT_EQ(1, Cert_GetVerifyMode(nullptr));
    EXPECT_EQ(1, Cert_GetVerifyDepth(nullptr));
    EXPECT_EQ(255, Cert_ConnVerifyMode(nullptr));
    EXPECT_EQ(0, Cert_ConnVerifyDepth(nullptr));
    EXPECT_EQ(1, Cert_ConnPublicKey(nullptr, &key, &length));
    EXPECT_EQ(1, Cert_ConnPrivateKey(c, nullptr, &length));
    EXPECT_EQ(1, Cert_ConnItemStatus(nullptr));
    EXPECT_EQ(1, Cert_SetConnItem(nullptr, nullptr));
    EXPECT_EQ(1, Cert_VerifyItemSignature(nullptr));
}

TEST_F(CertAuth, OwnItemsFromFiles)
{
    ASSERT_EQ(0, Cert_InitTrustedRoots());
    CertItem *expired = Cert_NewOwnCertItem(sslfixture::Path("expired.der").c_str());
    ASSERT_NE(nullptr, expired);
    EXPECT_EQ(CERT_ITEM_X509, expired->type);
    EXPECT_EQ(sslfixture::Read("expired.bin"), Of(expired->data, expired->length));
    ASSERT_EQ(0, Cert_SetConnItem(c, expired));
    EXPECT_EQ(0, Cert_VerifyItemSignature(c->ownCertificate));
    EXPECT_EQ(CERT_EXPIRED, Cert_ConnItemStatus(c));

    // Installing another frees the first; a CRL loaded from a file then
    // decides the new one's status.
    CertItem *good = Cert_NewOwnCertItem(sslfixture::Path("localhost.der").c_str());
    ASSERT_NE(nullptr, good);
    ASSERT_EQ(0, Cert_SetConnItem(c, good));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Cert_ConnItemStatus(c));
    EXPECT_EQ(0, Cert_LoadCrlFile(sslfixture::Path("rootcrl.der").c_str()));
    EXPECT_EQ(CERT_OK, Cert_ConnItemStatus(c));
    EXPECT_NE(0, Cert_LoadCrlFile(sslfixture::Path("localhost.der").c_str()));

    // One changed byte in the signature, and an issuer nobody trusts.
    good->data[good->length - 5] ^= 1;
    EXPECT_NE(0, Cert_VerifyItemSignature(good));
    EXPECT_EQ(CERT_BAD_SIGNATURE, Cert_ConnItemStatus(c));
    CertItem *leaf = Cert_NewOwnCertItem(sslfixture::Path("leaf.der").c_str());
    ASSERT_NE(nullptr, leaf);
    EXPECT_NE(0, Cert_VerifyItemSignature(leaf));
    Cert_FreeItem(leaf);

    EXPECT_EQ(nullptr, Cert_NewOwnCertItem(sslfixture::Path("missing.der").c_str()));
    EXPECT_EQ(nullptr, Cert_NewOwnCertItem(sslfixture::Path("localhost.bin").c_str()));
    EXPECT_EQ(nullptr, Cert_NewOwnCertItem(nullptr));
}

TEST(CertAuthDigest, AnswersToACertificateRequest)
{
    unsigned char master[16], challenge[16], connectionId[16], request[16];
    for (int i = 0; i < 16; i++) {
        master[i] = (unsigned char)(1 + i);
        challenge[i] = (unsigned char)(0x20 + i);
        connectionId[i] = (unsigned char)(0x40 + i);
        request[i] = (unsigned char)(0x60 + i);
    }
    const unsigned char cert[] = "certificate bytes";
    struct Case {
        int kind;
        const char *hex; // null: no answer
    } cases[] = {
        // Two blocks of key material for kinds 1 to 5, one for DES 64,
        // three for DES 192 EDE3.
        {1, "431f663eeb2634ef11c420bd0e553ac1"},
        {2, "431f663eeb2634ef11c420bd0e553ac1"},
        {5, "431f663eeb2634ef11c420bd0e553ac1"},
        {6, "360fed3073e52b3dc1e16e18c38b8b6f"},
        {7, "f9b35000d98218acafb1b0828ae543a5"},
        {0, nullptr},
        {8, nullptr},
    };
    for (const Case &k : cases) {
        unsigned char out[16] = {0};
        unsigned char *r = Cert_ClientAuthResponse(out, k.kind, master, 16, challenge, 16,
                                                   connectionId, 16, request, 16, cert,
                                                   (uint16_t)(sizeof cert - 1));
        if (!k.hex) {
            EXPECT_EQ(nullptr, r) << k.kind;
            continue;
        }
        ASSERT_EQ(out, r) << k.kind;
        char hex[33];
        for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_STREQ(k.hex, hex) << k.kind;
    }
}

TEST(CertAuthRoots, MeSetOfTheTrustedRoots)
{
    Cert_CleanUp();
    CryptObject *set = nullptr;
    // No root list yet: nothing is made.
    EXPECT_EQ(0, Cert_MakeRootMeSet(&set));
    EXPECT_EQ(nullptr, set);
    ASSERT_EQ(0, Cert_InitTrustedRoots());
    ASSERT_EQ(0, Cert_MakeRootMeSet(&set));
    ASSERT_NE(nullptr, set);
    size_t rows = 0;
    while (Cert_TrustedRootTable[rows].name) rows++;
    // Every row is a root of the set, in table order; no entries yet.
    const MeSetData *d = (const MeSetData *)set->data;
    ASSERT_EQ(rows, d->roots.rootCount);
    size_t count = 99;
    ASSERT_EQ(0, MeSet_Count(&count, set));
    EXPECT_EQ(0u, count);
    MeSet_Destroy(&set);

    CryptHost_CertDbMethods table{};
    EXPECT_EQ(1, Cert_InitDbMethods2(nullptr));
    EXPECT_EQ(0, Cert_InitDbMethods2(&table));
    EXPECT_NE(nullptr, table.addCertificate);
    Cert_CleanUp();
}

namespace {
int g_hookA, g_hookB, g_hookCalls;
void Hook(int a, int b)
{
    g_hookA = a;
    g_hookB = b;
    g_hookCalls++;
}
} // namespace

TEST(SslClientAuth, ModesOwnCertificateAndErrorHook)
{
    EXPECT_EQ(0, SSL_DefaultClientAuthMode());
    SSL_Connection *plain = SSL_New();
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(0, SSL_ClientAuthEnabled(plain));

    // The default is copied when a connection is made; values past 0 to 2
    // are ignored at both levels.
    SSL_SetDefaultClientAuthMode(2);
    SSL_SetDefaultClientAuthMode(3);
    SSL_SetDefaultClientAuthMode(-1);
    EXPECT_EQ(2, SSL_DefaultClientAuthMode());
    SSL_Connection *c = SSL_New();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, c->clientAuthMode);
    EXPECT_EQ(1, SSL_ClientAuthEnabled(c));
    EXPECT_EQ(0, SSL_ClientAuthEnabled(plain));
    SSL_SetClientAuthMode(c, 0);
    SSL_SetClientAuthMode(c, 7);
    EXPECT_EQ(0, SSL_ClientAuthEnabled(c));
    SSL_SetClientAuthMode(plain, 1);
    EXPECT_EQ(1, SSL_ClientAuthEnabled(plain));
    SSL_SetDefaultClientAuthMode(0);
    SSL_SetClientAuthMode(nullptr, 1);
    EXPECT_EQ(0, SSL_ClientAuthEnabled(nullptr));

    // An own certificate attached by hand is the connection's to free.
    EXPECT_EQ(nullptr, SSL_OwnCertificateData(c));
    ASSERT_EQ(0, Cert_InitTrustedRoots());
    CertItem *item = Cert_NewOwnCertItem(sslfixture::Path("localhost.der").c_str());
    ASSERT_NE(nullptr, item);
    SSL_SetOwnCertificate(c, item);
    EXPECT_EQ(item->data, SSL_OwnCertificateData(c));
    EXPECT_EQ((int)item->length, SSL_ItemLength(item));
    EXPECT_EQ(0, SSL_ItemLength(nullptr));
    EXPECT_EQ(nullptr, SSL_OwnCertificateData(nullptr));
    SSL_Destroy(c);
    SSL_Destroy(plain);
    Cert_CleanUp();

    SSL_CallErrorHook(1, 2); // none set: nothing happens
    SSL_SetErrorHook(Hook);
    SSL_CallErrorHook(5, -6);
    EXPECT_EQ(1, g_hookCalls);
    EXPECT_EQ(5, g_hookA);
    EXPECT_EQ(-6, g_hookB);
    SSL_SetErrorHook(nullptr);
    SSL_CallErrorHook(1, 2);
    EXPECT_EQ(1, g_hookCalls);
}
