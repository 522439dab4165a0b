// Name texts read back into names: the parsing rules, their failures, and
// the text form of a name parsing back to the same DER.
#include "crypto/nameobj.h"
#include "tests/crypto/hex_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// Covers both directions of the rule: texts that must give exact bytes, and texts that must be
// refused.
TEST(OidFromText, DottedNumbers)
{
    // The first two numbers share one subidentifier, 40 * first + second. 2.999 gives 1079 = 8 *
    // 128 + 55, so 88 37, and 2.100 gives 180 = 128 + 52, so 81 34. Under 0 and 1 the second
    // number stays below 40, which rules out 1.40. 2.4294967295 is refused because adding 80 goes
    // past 32 bits.
    struct Case {
        const char *text;
        const char *hex; // null: refused with 262
    } cases[] = {
        {"2.5.4.3", "550403"},
        {"0.39", "27"},
        {"1.2.840.113549.1.9.1", "2a864886f70d010901"},
        {"2.999.3", "883703"}, // the first subidentifier takes two octets
        {"2.100", "8134"},
        {"2.4294967295", nullptr},
        {"2", nullptr},
        {"", nullptr},
        {"1.2.", nullptr},
        {".1.2", nullptr},
        {"1..2", nullptr},
        {"3.1", nullptr},
        {"1.40", nullptr},
        {"1.2a", nullptr},
        {"1.4294967296", nullptr},
    };
    for (const Case &c : cases) {
        unsigned char out[32];
        size_t n = 99;
        int rc = Oid_FromText(out, &n, sizeof out, c.text, strlen(c.text));
        if (c.hex) {
            EXPECT_EQ(0, rc) << c.text;
            // The length is used only after success; a failed call gives an empty string here and
            // no read of out.
            EXPECT_EQ(c.hex, Hex(out, rc ? 0 : n)) << c.text;
        } else {
            EXPECT_EQ(CRYPT_E_ATTR_TYPE, rc) << c.text;
        }
    }
    // 1.2.840 needs three bytes, 2a 86 48. Too little room is reported with the same code as a
    // malformed text.
    unsigned char small[2];
    size_t n;
    EXPECT_EQ(CRYPT_E_ATTR_TYPE, Oid_FromText(small, &n, sizeof small, "1.2.840", 7));
}

// Turns a failure into "E" and its code, so that texts and failures can be compared as strings.
static std::string TextOf(CryptObject *name)
{
    const char *t = nullptr;
    int rc = NameObj_GetText(&t, name, nullptr);
    return rc ? "E" + std::to_string(rc) : std::string(t);
}

// Tries spellings the writer never uses as well as its own, and compares the text the name gives
// afterwards.
TEST(NameSetText, ParsesWhatTheTextFormWrites)
{
    // RDNs are parted by ',' or ';', AVAs of one RDN by '+', and '#' begins a value in hex, so
    // #414243 is ABC. "=<>" marks a T61String, and a number in the brackets is the tag in hex:
    // <16> is 22, IA5String. The failures differ by place: E262 for the type, E261 for what stands
    // between type and value, E263 for the value, E264 for a country of three letters.
    struct Case {
        const char *text;
        const char *want; // the name's own text afterwards, or "E<code>"
    } cases[] = {
        {"CN = Host, O = Example, C = US", "CN = Host, O = Example, C = US"},
        {"  CN=Host;O=Example  ", "CN = Host, O = Example"},
        {"OU = b + OU = a, O = x", "OU = b + OU = a, O = x"},
        {"CN = \"a, b\"", "CN = \"a, b\""},
        {"CN = \"say \\\"hi\\\"\"", "CN =<> \"say \\\"hi\\\"\""}, // '"' is no PrintableString letter
        {"CN = \" padded \"", "CN = \" padded \""},
        {"CN = #414243", "CN = ABC"},
        {"CN =<> T61 text", "CN =<> T61 text"},
        {"CN = a_b", "CN =<> a_b"}, // not printable: a T61String
        {"CN = caf\xe9", "CN =<> #636166E9"},
        {"OID.1.2.840.113549.1.9.1 =<16> a@b.example", "OID.1.2.840.113549.1.9.1 =<16> a@b.example"},
        {"OID.2.999.3 = x", "OID.2.999.3 = x"},
        {"", ""},
        {"XX = a", "E262"},
        {"cn = a", "E262"},
        {"OID.3.1 = a", "E262"},
        {"CN a", "E261"},
        {"CN = <1> a", "E261"},
        {"C =<> US", "E261"},
        {"CN = ", "E263"},
        {"CN = #414", "E263"},
        {"CN = #41zz", "E263"},
        {"CN = \"open", "E263"},
        {"CN = \"a\" b", "E263"},
        {"CN =<13> a_b", "E263"},
        {"C = U_", "E263"},
        {"C = USA", "E264"},
        {"CN = a,", "CN = a"},
    };
    for (const Case &c : cases) {
        CryptObject *name = nullptr;
        ASSERT_EQ(0, NameObj_Create(&name));
        // Gives the object a name beforehand. A successful parse must replace it, not add to it,
        // and a failed one must leave it as it was.
        ASSERT_EQ(0, NameObj_SetText(name, "CN = before", nullptr));
        int rc = NameObj_SetText(name, c.text, nullptr);
        std::string got = rc ? "E" + std::to_string(rc) : TextOf(name);
        EXPECT_EQ(c.want, got) << c.text;
        if (rc) {
            EXPECT_EQ("CN = before", TextOf(name)) << "a failed parse keeps the name";
        }
        NameObj_Destroy(&name);
    }
}

// Sends each name through a second object: DER into a, text out of a, text into b, DER out of b.
// The text must therefore keep the string type, the grouping into RDNs and any spaces at the ends.
TEST(NameSetText, TextOfADerNameGivesTheSameDer)
{
    const char *ders[] = {
        // C=US, O=Example, CN=Host
        "302e310b30090603550406130255533110300e060355040a13074578616d706c65310d300b06035504031304486f7374",
        // one RDN of two OUs, then a CN in T61String with a comma, a letter
        // past ASCII and a space at the end
        "302931143008060355040b1301613008060355040b1301623111300f060355040314084a6f686e2c20e920",
        // an e-mail address in IA5String
        "3020311e301c06092a864886f70d010901160f612e62406578616d706c652e636f6d",
        // the empty name
        "3000",
    };
    for (const char *hex : ders) {
        Bytes der;
        // Takes two digits at a time and stops when fewer than two are left.
        for (const char *p = hex; p[0] && p[1]; p += 2)
            der.push_back((unsigned char)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        CryptObject *a = nullptr, *b = nullptr;
        ASSERT_EQ(0, NameObj_Create(&a));
        ASSERT_EQ(0, NameObj_Create(&b));
        ASSERT_EQ(0, NameObj_SetDer(a, der.data(), der.size(), nullptr)) << hex;
        std::string text = TextOf(a);
        ASSERT_EQ(0, NameObj_SetText(b, text.c_str(), nullptr)) << text;
        const unsigned char *out;
        size_t n = 0;
        ASSERT_EQ(0, NameObj_GetDer(&out, &n, b, nullptr)) << text;
        // The bytes are read through a pointer obtained from b, so they are compared before b is
        // destroyed.
        EXPECT_EQ(Hex(der.data(), der.size()), Hex(out, n)) << text;
        NameObj_Destroy(&a);
        NameObj_Destroy(&b);
    }
    // A null object is refused with its own code before the text matters.
    EXPECT_EQ(CRYPT_E_NAME_OBJ, NameObj_SetText(nullptr, "CN = a", nullptr));
}
