// Certificate texts, the host and key checks of a server certificate and
// the certificate manager's error texts, over openssl-made certificates.
#include "ssl/cert.h"

#include "sslfixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Runs the certificate functions over fixture files and compares their texts, codes and copied
// bytes with fixed expectations. An Item keeps the DER bytes and a CertItem that points into them,
// so it has to outlive each call that gets its item. Texts and keys that come back from successful
// calls belong to the test, which frees them. The error tests work through a callback instead:
// Record appends to g_shown, which outlives a single test, so it is cleared before use and the
// display is removed afterwards.
struct Item {
    std::vector<unsigned char> der;
    CertItem item{};
    explicit Item(const char *name) : der(sslfixture::Read(name))
    {
        item.type = CERT_ITEM_X509;
        // The length field holds 16 bits, so a fixture has to stay below 65536 bytes or the cast
        // drops the upper part.
        item.length = (uint16_t)der.size();
        // Borrowed, not copied: resizing der would leave this pointer dangling, and a copied Item
        // would still point at the original's bytes.
        item.data = der.data();
    }
};

// Global because the display callback gets only a level and a text, with no context pointer to
// carry a list.
std::vector<std::pair<int, std::string>> g_shown;
void Record(int level, const char *text)
{
    g_shown.emplace_back(level, text);
}

} // namespace

TEST(CertText, CalendarDates)
{
    struct Case {
        // Unsigned, since the last case, 4107542400, is above 2147483647 and would turn negative
        // in a signed 32-bit count.
        uint32_t seconds;
        const char *text;
    } cases[] = {
        {0, "1/1/1970 at 00:00:00 GMT"},
        {825638400, "3/1/1996 at 00:00:00 GMT"},
        {825595200, "2/29/1996 at 12:00:00 GMT"},
        {852076799, "12/31/1996 at 23:59:59 GMT"},
        {857174401, "3/1/1997 at 00:00:01 GMT"},
        {951782400, "2/29/2000 at 00:00:00 GMT"}, // divisible by 400
        {4107542400u, "3/1/2100 at 00:00:00 GMT"}, // 2100 is not a leap year
    };
    for (const Case &c : cases) {
        CertCalendarTime t;
        Cert_DateFromSeconds(&t, c.seconds);
        char text[64];
        // Printing the fields also fixes their ranges: 0 seconds must give month 1, day 1 and the
        // full year 1970, not counts from zero or from 1900.
        snprintf(text, sizeof text, "%d/%d/%d at %02d:%02d:%02d GMT", t.month, t.day, t.year,
                 t.hour, t.minute, t.second);
        EXPECT_STREQ(c.text, text) << c.seconds;
    }
}

TEST(CertText, DescriptionOfACertificate)
{
    Item dated("dated.bin");
    ASSERT_FALSE(dated.der.empty());
    char *text = Cert_InfoText(&dated.item);
    ASSERT_NE(nullptr, text);
    // The whole text is compared, so the bare line feeds at the front, the CR LF after each line
    // and the column padding are all part of the contract.
    EXPECT_STREQ("\n\nCertificate Information Follows:\r\n"
                 "Certificate version:     1\r\n"
                 "Serial Number:          1005\r\n"
                 "Issuer Name:            OU = Secure Server Test Authority, O = Corvex Fixture, C = US\r\n"
                 "Subject Name:           CN = dated.example, O = Fixture Server, C = US\r\n"
                 "Start Date:             3/1/1996 at 00:00:00 GMT\r\n"
                 "End Date:               12/31/1996 at 23:59:59 GMT\r\n",
                 text);
    free(text);
}

TEST(CertText, UnreadableCertificatesGiveNoText)
{
    Item good("localhost.bin");
    char *texts[CERT_FIELD_TEXTS];
    // Having no bytes, by null pointer or by zero length, returns 1; bytes that cannot be decoded
    // return 23. A length of 10 shows that the null pointer alone is enough.
    EXPECT_EQ(1, Cert_FieldText(nullptr, 10, texts));
    EXPECT_EQ(1, Cert_FieldText(good.der.data(), 0, texts));
    // Cut short, or with a byte of the signed part changed to nonsense.
    EXPECT_EQ(23, Cert_FieldText(good.der.data(), (uint16_t)(good.der.size() - 1), texts));
    // The array was never initialised here, so nulls show that the failing call itself cleared
    // each entry and left no stale pointer behind.
    for (int i = 0; i < CERT_FIELD_TEXTS; ++i) EXPECT_EQ(nullptr, texts[i]);
    std::vector<unsigned char> bad = good.der;
    // Where the outer DER header takes four bytes (tag, 0x82, two length bytes), index 4 is the
    // tag that opens the signed part.
    bad[4] = 0x05;
    EXPECT_EQ(23, Cert_FieldText(bad.data(), (uint16_t)bad.size(), texts));
    EXPECT_EQ(nullptr, Cert_InfoText(nullptr));
    CertItem empty{};
    EXPECT_EQ(nullptr, Cert_InfoText(&empty));
}

TEST(CertCheck, HostNamedByTheCertificate)
{
    Item cert("localhost.bin");
    // The table fixes three rules: letter case is ignored, a colon followed by digits or by
    // nothing is dropped, and what remains must equal the certificate's name in full. A prefix
    // fails in both directions, as "localhos" and "localhost.evil.example" show.
    struct Case {
        const char *host;
        int result;
    } cases[] = {
        {"localhost", CERT_OK},
        {"LocalHost", CERT_OK},
        {"localhost:443", CERT_OK},
        {"localhost:8443", CERT_OK},
        {"localhost:", CERT_OK},
        {"otherhost", CERT_HOST_MISMATCH},
        {"localhost.evil.example", CERT_HOST_MISMATCH},
        {"localhos", CERT_HOST_MISMATCH},
        {"localhost:44x", CERT_HOST_MISMATCH},
        {"", CERT_HOST_MISMATCH}, // no name is never a match
        {":443", CERT_HOST_MISMATCH},
        {nullptr, CERT_HOST_MISMATCH},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, Cert_CheckHost(&cert.item, c.host)) << (c.host ? c.host : "(null)");

    // The whole host counts, however long: a name cut at 63 characters
    // must not match a certificate for its first 63.
    std::string longHost(70, 'a');
    EXPECT_EQ(CERT_HOST_MISMATCH, Cert_CheckHost(&cert.item, longHost.c_str()));

    CertItem empty{};
    // The host here would match, so the code shows that an unreadable certificate is reported as
    // such and not as a mismatch.
    EXPECT_EQ(CERT_BAD_DER, Cert_CheckHost(&empty, "localhost"));
    EXPECT_EQ(CERT_BAD_DER, Cert_CheckHost(nullptr, "localhost"));
}

TEST(CertCheck, PublicKeyOfTheServer)
{
    Item cert("localhost.bin");
    std::vector<unsigned char> spki = sslfixture::Read("localhost.spki");
    ASSERT_FALSE(spki.empty());
    unsigned char *key = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(0, Cert_ExtractPublicKey(cert.item.data, cert.item.length, &key, &length));
    // Compared as a whole vector, so a wrong length fails as well as a wrong byte.
    EXPECT_EQ(spki, std::vector<unsigned char>(key, key + length));
    free(key);

    // Junk goes in first to prove that a failing call resets both outputs; otherwise a caller
    // could free or read through a stale pointer.
    key = (unsigned char *)1;
    length = 9;
    EXPECT_EQ(1, Cert_ExtractPublicKey(nullptr, 0, &key, &length));
    EXPECT_EQ(nullptr, key);
    EXPECT_EQ(0, length);
    EXPECT_EQ(23, Cert_ExtractPublicKey(cert.item.data, 20, &key, &length));
    EXPECT_EQ(nullptr, key);
}

TEST(CertCheck, OnlyValidOrRevocationUnknownResultsGoOn)
{
    // Sweeping the whole range also checks the neighbours of the accepted codes: 30, 33, 35 and 38
    // must be refused.
    for (int r = 0; r <= 40; ++r) {
        bool expected = r == 0 || r == 31 || r == 32 || r == 36 || r == 37;
        EXPECT_EQ(expected ? 1 : 0, Cert_Acceptable(r)) << r;
    }
}

TEST(CertErrors, TextsReachOnlyAnInstalledDisplay)
{
    g_shown.clear();
    // With no display installed both calls below must return quietly and leave the list empty.
    Cert_SetErrorDisplay(nullptr);
    Cert_ErrorText("building a chain", 0, 268, nullptr);
    Cert_ReportError(6);
    EXPECT_TRUE(g_shown.empty());

    Cert_SetErrorDisplay(Record);
    Cert_ErrorText("reading", 0, 768, nullptr);
    Cert_ErrorText("reading", 1, 768, nullptr);
    Cert_ReportError(0);
    Cert_ReportError(1);
    Cert_ReportError(19);
    Cert_ReportError(99);
    Cert_SetErrorDisplay(nullptr);
    // Six calls went in and two of them must show nothing. The count is asserted, not just
    // expected, because the lines below index up to entry 3.
    ASSERT_EQ(4u, g_shown.size());
    EXPECT_EQ(3, g_shown[0].first);
    // The code appears as four hex digits: 768 is 3 * 256, hence 0x0300.
    EXPECT_EQ("Code 0x0300 while reading\n", g_shown[0].second);
    EXPECT_EQ(1, g_shown[1].first);
    EXPECT_EQ("Error In Certificate Handling: No Name Info Found", g_shown[2].second);
    EXPECT_EQ("Error In Certificate Handling: Internal Error", g_shown[3].second);
}

TEST(CertErrors, ConfigurationTexts)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {2, "Couldn't Get Trusted Root Info"}, {3, "Couldn't Get CA Info"},
        {4, "Couldn't Get CRL Info"},          {5, "Out of Memory"},
        {6, "No Certificate Info Found"},      {7, "No Public Key Info Found"},
        {8, "No Private Key Info Found"},      {10, "Invalid Key File Format"},
        {11, "Invalid Data In Key File"},      {12, "Internal Error"},
        {13, "Data Format Not Supported"},     {15, "No Certificate File Found"},
        {17, "Could Not Load Certificate Info"}, {18, "No Name Info Found"},
        {20, "Internal Error"},                {26, "No Info About Peer Validation Mode"},
        {28, "Internal Error"},                {14, "Internal Error"},
    };
    // Codes 12, 14, 20 and 28 share "Internal Error", so the text does not identify the code; it
    // is added to the failure message.
    for (const Case &c : cases) EXPECT_STREQ(c.text, Cert_ResultText(c.code)) << c.code;
}
