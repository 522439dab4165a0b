// The check of a server certificate against the trusted roots, the CA
// certificates and the CRLs loaded from openssl-made files, and the
// configuration that loads them from the environment.
#include "ssl/cert.h"

#include "sslfixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

using sslfixture::SetEnv;

namespace {

int Check(const char *name)
{
    std::vector<unsigned char> der = sslfixture::Read(name);
    EXPECT_FALSE(der.empty()) << name;
    CertItem item{};
    item.type = CERT_ITEM_X509;
    item.length = (uint16_t)der.size();
    item.data = der.data();
    return Cert_StatusToError(&item);
}

std::string Files(std::initializer_list<const char *> names)
{
    std::string list;
    for (const char *n : names) {
        if (!list.empty()) list += "+";
        list += sslfixture::Path(n);
    }
    return list;
}

class CertStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *v : {"SSL_SERVER_NAME_FILE", "SSL_CA_DIR", "SSL_CA_FILES", "SSL_CRL_DIR",
                              "SSL_CRL_FILES", "SSL_CERT_FILE", "SSL_PRIVATE_KEY_FILE",
                              "SSL_CLIENT_VERIFICATION_MODE", "SSL_CLIENT_VERIFICATION_DEPTH"})
            SetEnv(v, nullptr);
        Cert_CleanUp();
        ASSERT_EQ(0, Cert_InitTrustedRoots());
    }
    void TearDown() override { Cert_CleanUp(); }
};

} // namespace

TEST_F(CertStore, ServerCertificatesUnderTheRoot)
{
    // No CRL of the root yet: revocation unknown, which is let through.
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("localhost.bin"));
    EXPECT_EQ(CERT_EXPIRED, Check("expired.bin"));
    EXPECT_EQ(CERT_PENDING, Check("pending.bin"));
    // The issuer is nowhere to be found until the intermediate is loaded.
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("leaf.bin"));

    // A stale CRL first, then a current one that lists "revoked".
    Cert_LoadCrlPathList(Files({"stalecrl.der"}).c_str(), 0);
    EXPECT_EQ(CERT_CRL_EXPIRED, Check("localhost.bin"));
    Cert_LoadCrlPathList(Files({"rootcrl.der"}).c_str(), 0);
    EXPECT_EQ(CERT_OK, Check("localhost.bin"));
    EXPECT_EQ(CERT_REVOKED, Check("revoked.bin"));
    EXPECT_EQ(CERT_EXPIRED, Check("expired.bin"));
    EXPECT_EQ(0, Cert_Acceptable(Check("revoked.bin")));
}

TEST_F(CertStore, ChainsThroughIntermediates)
{
    // Empty elements of a list are skipped; a missing file is passed over.
    std::string list = "+" + Files({"missing.der", "inter.der"}) + "++" + Files({"oldinter.der"}) + "+";
    EXPECT_EQ(0, Cert_LoadPathList(list.c_str(), 0, 0));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("leaf.bin"));
    // Without a CRL for the server its own status decides first.
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("oldleaf.bin"));
    Cert_LoadCrlPathList(Files({"intercrl.der", "oldintercrl.der", "rootcrl.der"}).c_str(), 0);
    EXPECT_EQ(CERT_OK, Check("leaf.bin"));
    // An expired issuing CA is refused, not let through as a soft failure.
    int old = Check("oldleaf.bin");
    EXPECT_EQ(CERT_CHAIN_EXPIRED, old);
    EXPECT_EQ(0, Cert_Acceptable(old));
}

TEST_F(CertStore, UnreadableItems)
{
    EXPECT_EQ(CERT_NO_ITEM, Cert_StatusToError(nullptr));
    CertItem empty{};
    EXPECT_EQ(CERT_BAD_DER, Cert_StatusToError(&empty));
    unsigned char junk[40] = {0x30, 0x26, 0x02, 0x01};
    CertItem bad{CERT_ITEM_X509, sizeof junk, junk, 7, 7};
    EXPECT_EQ(CERT_BAD_DER, Cert_StatusToError(&bad));
    EXPECT_EQ(0, bad.certStatus);
}

TEST_F(CertStore, DirectoriesAreListedWithAndWithoutTheirSeparator)
{
    std::string dir = std::string(CORVEX_SSL_FIXTURES) + "/cadir";
    // make_fixtures.sh puts inter.der alone in cadir/.
    EXPECT_EQ(0, Cert_LoadDirectory(dir.c_str(), 0));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("leaf.bin"));
    Cert_CleanUp();
    ASSERT_EQ(0, Cert_InitTrustedRoots());
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("leaf.bin"));
    EXPECT_EQ(0, Cert_LoadDirectory((dir + "/").c_str(), 0));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("leaf.bin"));
}

TEST_F(CertStore, ConfigurationFromTheEnvironment)
{
    // Nothing set: roots only, and the own certificate is missing.
    EXPECT_EQ(6, Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("leaf.bin"));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("localhost.bin"));
    Cert_CleanUp();

    SetEnv("SSL_CA_DIR", (std::string(CORVEX_SSL_FIXTURES) + "/cadir").c_str());
    SetEnv("SSL_CA_FILES", Files({"oldinter.der"}).c_str());
    SetEnv("SSL_CRL_FILES", Files({"rootcrl.der", "intercrl.der", "oldintercrl.der"}).c_str());
    SetEnv("SSL_CLIENT_VERIFICATION_MODE", "verify");
    EXPECT_EQ(6, Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CERT_OK, Check("leaf.bin"));
    EXPECT_EQ(CERT_CHAIN_EXPIRED, Check("oldleaf.bin"));
    EXPECT_EQ(CERT_REVOKED, Check("revoked.bin"));
    EXPECT_EQ(1, Cert_State()->verifyMode); // never reached past the own certificate
    EXPECT_EQ(0, Cert_CleanUp());
    EXPECT_EQ(0, Cert_CleanUp()); // the second does nothing
}

TEST_F(CertStore, MessageFilesNeedAnIdentityName)
{
    // Without an identity name neither message kind is read.
    CryptObject *cert = nullptr;
    EXPECT_EQ(19, Cert_LoadFile(sslfixture::Path("inter.pkc").c_str(), &cert, 0));
    EXPECT_EQ(19, Cert_LoadFile(sslfixture::Path("inter_as.pem").c_str(), &cert, 0));
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("leaf.bin"));

    // With one, a PKCS #7 message is read; the identity's own certificate
    // is not among what it carries, so the load still gives 23.
    ASSERT_EQ(0, Cert_ReadServerNameFile(sslfixture::Path("identity.der").c_str()));
    FILE *f = fopen(sslfixture::Path("inter.pkc").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, Cert_ReadMessageFile(CERT_FILE_PKC, f, 0));
    fclose(f);
    EXPECT_EQ(23, Cert_LoadFile(sslfixture::Path("inter.pkc").c_str(), &cert, 0));
    EXPECT_EQ(nullptr, cert);
    // An armoured certificate is no privacy-enhanced message.
    EXPECT_EQ(23, Cert_LoadFile(sslfixture::Path("inter_as.pem").c_str(), &cert, 0));
    EXPECT_EQ(15, Cert_LoadFile(sslfixture::Path("missing.pkc").c_str(), &cert, 0));
}

TEST_F(CertStore, ACertificateBundleFillsTheDatabase)
{
    // A PKCS #7 message carrying only certificates (openssl crl2pkcs7
    // -nocrl), named in SSL_CA_FILES: the intermediate it carries is in
    // the database afterwards, so its server chains to the root. The
    // message holds no own certificate, so its own load fails with 23.
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("leaf.bin"));
    Cert_CleanUp();
    SetEnv("SSL_SERVER_NAME_FILE", sslfixture::Path("identity.der").c_str());
    SetEnv("SSL_CA_FILES", Files({"inter.pkc"}).c_str());
    EXPECT_EQ(6, Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("leaf.bin"));
    EXPECT_EQ(CERT_REVOCATION_UNKNOWN, Check("localhost.bin"));
    // A server under another intermediate is still refused.
    EXPECT_EQ(CERT_UNTRUSTED_ISSUER, Check("oldleaf.bin"));
}
