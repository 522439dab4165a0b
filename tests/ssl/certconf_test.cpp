// The certificate configuration's parsing: environment values and paths,
// file kinds, verification settings, the identity-name file and the
// client's key file (built by a separate Python writer).
#include "ssl/cert.h"

#include "sslfixture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
// Checks how configuration text and files become certificate settings: paths, file suffixes,
// verification mode and depth, the private key and the identity name. The parsing tests walk
// tables of inputs and expected results, while the file tests load fixtures or small files written
// to the current directory and removed again. Error codes are compared exactly, since they tell
// one failure from another. The identity test works on the shared state from Cert_State and clears
// it at the end.
#define getcwd _getcwd
static const char kSep = '\\';
#else
#include <unistd.h>
static const char kSep = '/';
#endif
using sslfixture::SetEnv;

static std::string Cwd()
{
    char dir[1024];
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_NE(nullptr, getcwd(dir, sizeof dir));
    std::string d = dir;
    // A drive or file system root already ends with a separator, so "C:\" stays as it is while
    // "C:\work" becomes "C:\work\".
    if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += kSep;
    return d;
}

TEST(CertPaths, ResolvedFromTheEnvironmentOrTheDefault)
{
    struct Case {
        const char *env;      // value of the variable, null when unset
        const char *fallback; // the default
        int rc;
        bool relative; // the result is the current directory and the value
        const char *value;
    } cases[] = {
        {nullptr, "certs\\ca.der", 0, true, "certs\\ca.der"},
        {"", "ca.der", 0, true, "ca.der"}, // empty counts as unset
        {"mine.der", "ca.der", 0, true, "mine.der"},
        {"d:\\certs\\ca.der", nullptr, 0, false, "d:\\certs\\ca.der"},
        // Rooted and UNC paths are not put under the current directory.
        {"\\certs\\ca.der", nullptr, 0, false, "\\certs\\ca.der"},
        {"\\\\server\\share\\ca.der", nullptr, 0, false, "\\\\server\\share\\ca.der"},
        {"/etc/certs/ca.der", nullptr, 0, false, "/etc/certs/ca.der"},
        {nullptr, nullptr, 1, false, nullptr},
        {nullptr, "", 1, false, nullptr},
    };
    for (const Case &c : cases) {
        SetEnv("CORVEX_TEST_CERT_PATH", c.env);
        // A non-null start value, so the null check below proves that a failing call clears the
        // pointer itself.
        char *out = (char *)1;
        EXPECT_EQ(c.rc, Cert_ResolvePath(&out, "CORVEX_TEST_CERT_PATH", c.fallback))
            << (c.env ? c.env : "(unset)");
        if (c.rc) {
            EXPECT_EQ(nullptr, out);
            // There is no path to compare or free after a failure.
            continue;
        }
        std::string want = c.relative ? Cwd() + c.value : c.value;
        EXPECT_EQ(want, out);
        // The resolved path is allocated for the caller, who has to free it.
        free(out);
    }
    SetEnv("CORVEX_TEST_CERT_PATH", nullptr);
    char *out = nullptr;
    ASSERT_EQ(0, Cert_ResolvePath(&out, nullptr, "x.der")); // no variable named
    EXPECT_EQ(Cwd() + "x.der", out);
    free(out);
}

TEST(CertPaths, FileKindsBySuffix)
{
    // Only the part after the last dot counts, in either case, and something must stand before
    // that dot: "a.b.pem" is a pem file, while ".der" and "ca.der.bak" are not der files.
    struct Case {
        const char *name;
        const char *suffix;
        int has;
    } cases[] = {
        {"ca.der", "der", 1}, {"CA.DER", "der", 1}, {"a.b.pem", "pem", 1},
        {"der", "der", 0},    {".der", "der", 0},   {"xder", "der", 0},
        {"ca.der.bak", "der", 0}, {"ca.pkc", "pem", 0}, {"c.pkc", "pkc", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.has, Cert_HasSuffix(c.name, c.suffix)) << c.name;
    // With 1 as the last argument the null handle is accepted and the unknown suffix is what
    // fails, with 13; an empty name gives 1 before that.
    EXPECT_EQ(13, Cert_LoadFile("ca.txt", nullptr, 1));
    EXPECT_EQ(1, Cert_LoadFile("", nullptr, 1));
    EXPECT_EQ(1, Cert_LoadFile("ca.der", nullptr, 0)); // a certificate needs a handle
}

TEST(CertConfig, VerificationSettings)
{
    // The value is matched by its beginning, ignoring case, so "VERIFYX" still gives 2. The longer
    // word has to be tried first, or "verify_strict" would also stop at 2. Anything else yields
    // the default passed in, here 1.
    struct Case {
        const char *value;
        int mode;
    } modes[] = {
        {"verify_strict", 3}, {"Verify", 2}, {"VERIFYX", 2}, {"VERIFY_STRICTLY", 3},
        {"STRICT", 1},        {"VERIF", 1},  {"", 1},        {nullptr, 1},
    };
    for (const Case &c : modes)
        EXPECT_EQ(c.mode, Cert_ParseVerifyMode(c.value, 1)) << (c.value ? c.value : "(null)");
    // An optional sign and the leading digits are read and the rest is ignored: "12abc" gives 12.
    // Text without digits gives 0, not the default; only an empty or null value falls back to 10.
    struct Depth {
        const char *value;
        int depth;
    } depths[] = {{"5", 5}, {"-3", -3}, {"+7", 7}, {"12abc", 12}, {"abc", 0}, {"", 10}, {nullptr, 10}};
    for (const Depth &d : depths)
        EXPECT_EQ(d.depth, Cert_ParseVerifyDepth(d.value, 10)) << (d.value ? d.value : "(null)");
}

// Binary mode keeps Windows from expanding LF bytes. An empty vector still creates a file, of
// length zero, which the empty-file cases rely on.
static std::string WriteTemp(const char *name, const std::vector<unsigned char> &bytes)
{
    std::string path = Cwd() + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// Cert_LoadPrivateKey is given a heap copy of the path that the tests do not free afterwards, so a
// literal or a c_str() must not be passed in its place.
static char *Dup(const std::string &s)
{
    char *p = (char *)malloc(s.size() + 1);
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

TEST(CertConfig, KeyFileLoadsAndATamperedOneIsRefused)
{
    std::vector<unsigned char> plain = sslfixture::Read("client.key.bin");
    ASSERT_FALSE(plain.empty());
    unsigned char *der = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(0, Cert_LoadPrivateKey(Dup(sslfixture::Path("client.key.der")), &der, &length));
    EXPECT_EQ(plain, std::vector<unsigned char>(der, der + length));
    free(der);

    // The old pointer was just freed and the length still holds the first key's size; both are
    // reset so the checks below show that a refused file delivers nothing.
    der = nullptr;
    length = 0;
    EXPECT_EQ(1, Cert_LoadPrivateKey(Dup(sslfixture::Path("tampered.key.der")), &der, &length));
    EXPECT_EQ(nullptr, der);
    EXPECT_EQ(0, length);

    EXPECT_EQ(10, Cert_LoadPrivateKey(Dup(sslfixture::Path("client.key.bin")), &der, &length));
    EXPECT_EQ(11, Cert_LoadPrivateKey(Dup(sslfixture::Path("missing.der")), &der, &length));
    EXPECT_EQ(11, Cert_LoadPrivateKey(nullptr, &der, &length));
    // Check value and RC4 key only: no key bytes are left.
    std::string shortFile = WriteTemp("sslt_short.key.der", std::vector<unsigned char>(32, 7));
    EXPECT_EQ(11, Cert_LoadPrivateKey(Dup(shortFile), &der, &length));
    std::string emptyFile = WriteTemp("sslt_empty.key.der", {});
    EXPECT_EQ(11, Cert_LoadPrivateKey(Dup(emptyFile), &der, &length));
    remove(shortFile.c_str());
    remove(emptyFile.c_str());
}

TEST(CertConfig, IdentityNameFile)
{
    std::vector<unsigned char> name = sslfixture::Read("identity.der");
    ASSERT_FALSE(name.empty());
    // Cert_CleanUp clears the contents but not the structure, so this pointer can still be read at
    // the end.
    CertConfig *c = Cert_State();
    ASSERT_EQ(0, Cert_ReadServerNameFile(sslfixture::Path("identity.der").c_str()));
    EXPECT_EQ(name, std::vector<unsigned char>(c->identity, c->identity + c->identityLength));
    // A file that is present but not accepted gives 21; a missing file, an empty path and an empty
    // file all give 28.
    EXPECT_EQ(21, Cert_ReadServerNameFile(sslfixture::Path("localhost.bin").c_str()));
    EXPECT_EQ(28, Cert_ReadServerNameFile(sslfixture::Path("missing.der").c_str()));
    EXPECT_EQ(28, Cert_ReadServerNameFile(""));
    std::string emptyFile = WriteTemp("sslt_empty_name.der", {});
    EXPECT_EQ(28, Cert_ReadServerNameFile(emptyFile.c_str()));
    remove(emptyFile.c_str());
    Cert_CleanUp();
    EXPECT_EQ(nullptr, c->identity);
}
