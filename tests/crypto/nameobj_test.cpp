// Name objects: DER in, AVAs and text out, AVAs in, DER out, and what
// each change drops.
#include "crypto/nameobj.h"

#include "crypto/crypthost.h"
#include "tests/crypto/hex_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// C=US, O=Example, CN=Host in DER order.
static const char kName[] =
    "3032310b3009060355040613025553311030" "0e060355040a13074578616d706c65310d300b06035504031304486f7374";

// One object goes through several names in turn, so the test also shows that a new DER replaces
// both the AVAs and the text kept from the last one.
TEST(NameObj, TextIsCachedUntilTheNameChanges)
{
    Bytes der = FromHex(kName);
    // Sets the outer length from the real size, whatever the literal holds there: the three RDNs
    // take 13 + 18 + 15 = 46 bytes, and 48 - 2 = 46. One length byte is enough because the value
    // is below 128.
    der[1] = (unsigned char)(der.size() - 2);
    CryptObject *name = nullptr;
    ASSERT_EQ(0, NameObj_Create(&name));
    ASSERT_EQ(0, NameObj_SetDer(name, der.data(), der.size(), nullptr));
    const char *t1 = nullptr, *t2 = nullptr;
    ASSERT_EQ(0, NameObj_GetText(&t1, name, nullptr));
    // The text runs from the last RDN to the first, the reverse of the DER order.
    EXPECT_STREQ("CN = Host, O = Example, C = US", t1);
    ASSERT_EQ(0, NameObj_GetText(&t2, name, nullptr));
    // Compares the pointers, not the letters: the second call must hand out the same buffer.
    EXPECT_EQ(t1, t2);
    size_t count = 0;
    ASSERT_EQ(0, NameObj_GetAvaCount(&count, name, nullptr));
    EXPECT_EQ(3u, count);
    const unsigned char *oid, *value;
    size_t ol, vl;
    unsigned tag;
    int rdn;
    // AVAs are counted from 0 in DER order, so index 2 is the CN although the text shows it first.
    // Tag 19 is PrintableString.
    ASSERT_EQ(0, NameObj_GetAva(&oid, &ol, &tag, &value, &vl, &rdn, name, 2, nullptr));
    EXPECT_EQ(std::string("Host"), std::string((const char *)value, vl));
    EXPECT_EQ(19u, tag);
    // The checked types point at the static table, not into the DER.
    EXPECT_EQ(NameShortNameTable[5].oid, oid);
    // Index 3 is one past the last of the three.
    EXPECT_EQ(CRYPT_E_INDEX, NameObj_GetAva(&oid, &ol, &tag, &value, &vl, &rdn, name, 3, nullptr));
    // An empty SEQUENCE is a valid name without RDNs, and its text is an empty string, not a
    // failure.
    Bytes empty = FromHex("3000");
    ASSERT_EQ(0, NameObj_SetDer(name, empty.data(), empty.size(), nullptr));
    ASSERT_EQ(0, NameObj_GetText(&t1, name, nullptr));
    EXPECT_STREQ("", t1);
    // The SET promises one byte and holds only a SEQUENCE tag, with no room for its length.
    Bytes junk = FromHex("3003310130");
    EXPECT_EQ(CRYPT_E_BER, NameObj_SetDer(name, junk.data(), junk.size(), nullptr));
    NameObj_Destroy(&name);
    // Destroying also clears the caller's pointer, so the next call passes null and is refused
    // with the object error.
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(CRYPT_E_NAME_OBJ, NameObj_GetText(&t1, name, nullptr));
}

// The flag near the end of each call decides the grouping: 1 begins a new RDN and 0 joins the AVA
// to the last one.
TEST(NameObj, AvasBuildDerGroupedByRdn)
{
    CryptObject *name = nullptr;
    ASSERT_EQ(0, NameObj_Create(&name));
    const unsigned char ou[] = {0x55, 0x04, 0x0b}, cn[] = {0x55, 0x04, 0x03};
    ASSERT_EQ(0, NameObj_AddAva(nullptr, name, ou, 3, 19, (const unsigned char *)"b", 1, 1, nullptr));
    ASSERT_EQ(0, NameObj_AddAva(nullptr, name, ou, 3, 19, (const unsigned char *)"a", 1, 0, nullptr));
    // Starts at a value that cannot be right, so the check shows it was written. The index counts
    // AVAs, not RDNs: the third AVA gets 2 though it sits in the second RDN.
    size_t index = 9;
    ASSERT_EQ(0, NameObj_AddAva(&index, name, cn, 3, 19, (const unsigned char *)"c", 1, 1, nullptr));
    EXPECT_EQ(2u, index);
    // Tag 22 is IA5String, which is not accepted for a CN. The next call has an accepted tag but a
    // letter, '@', outside PrintableString. Neither may leave anything in the name, as the DER
    // below shows.
    EXPECT_EQ(CRYPT_E_ATTR_VALUE_TAG,
              NameObj_AddAva(nullptr, name, cn, 3, 22, (const unsigned char *)"c", 1, 1, nullptr));
    EXPECT_EQ(CRYPT_E_ATTR_VALUE,
              NameObj_AddAva(nullptr, name, cn, 3, 19, (const unsigned char *)"c@d", 3, 1, nullptr));
    const unsigned char *der;
    size_t n;
    ASSERT_EQ(0, NameObj_GetDer(&der, &n, name, nullptr));
    // The SET OF of the first RDN is sorted: OU=a before OU=b.
    EXPECT_EQ(FromHex("30223114" "3008060355040b130161" "3008060355040b130162"
                "310a" "30080603550403130163"),
              Bytes(der, der + n));
    const char *text;
    ASSERT_EQ(0, NameObj_GetText(&text, name, nullptr));
    // Within one RDN the AVAs keep their sorted DER order; only the RDNs are reversed.
    EXPECT_STREQ("CN = c, OU = a + OU = b", text);
    NameObj_Destroy(&name);
}

// Arcs past 32 and 64 bits (the Windows long is 32) print in full; an OID
// that promises more octets than it has is refused.
TEST(NameObj, OidArcsOfAnySize)
{
    // Each octet gives 7 bits and its top bit says that more follow. 0x2a is 42 = 40 * 1 + 2,
    // hence 1.2. In the first case 0x90 gives 16, moved up by 28 bits: 2^32. In the second 0x82
    // gives 2, moved up by 63 bits: 2^64. The last case ends on an octet with the top bit set.
    struct Case {
        const char *oid; // contents, hex
        const char *want; // type text, or null for 266
    } cases[] = {
        {"2a9080808000", "OID.1.2.4294967296"},
        {"2a82808080808080808000", "OID.1.2.18446744073709551616"},
        {"2a86", nullptr},
    };
    for (const Case &c : cases) {
        Bytes oid = FromHex(c.oid);
        // A SEQUENCE, SET, SEQUENCE and OID with zero lengths, filled in below. The outer three
        // need the final size, so they are set after the value is appended. In the first case the
        // total is 17, giving 6 for the OID and then 11, 13 and 15.
        Bytes der = FromHex("3000" "3100" "3000" "0600");
        der[7] = (unsigned char)oid.size();
        der.insert(der.end(), oid.begin(), oid.end());
        der.insert(der.end(), {0x13, 0x01, 'x'});
        der[5] = (unsigned char)(der.size() - 6);
        der[3] = (unsigned char)(der.size() - 4);
        der[1] = (unsigned char)(der.size() - 2);
        CryptObject *name = nullptr;
        ASSERT_EQ(0, NameObj_Create(&name));
        // The broken OID still passes here; it is refused only when the text is made.
        ASSERT_EQ(0, NameObj_SetDer(name, der.data(), der.size(), nullptr)) << c.oid;
        const char *text = nullptr;
        int rc = NameObj_GetText(&text, name, nullptr);
        if (c.want) {
            EXPECT_EQ(0, rc) << c.oid;
            // After a failure text is still null, so an empty string takes its place in the
            // comparison.
            EXPECT_EQ(std::string(c.want) + " = x", rc ? "" : text);
        } else {
            EXPECT_EQ(CRYPT_E_BER, rc) << c.oid;
        }
        NameObj_Destroy(&name);
    }
}
