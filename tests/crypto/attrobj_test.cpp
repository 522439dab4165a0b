// Attributes objects: DER in, types and values out, changes and DER out,
// the typed attributes' rules; and the encrypted-data structure's limits.
#include "crypto/attrobj.h"

#include "crypto/algid.h"
#include "crypto/crypthost.h"
#include "crypto/pbedata.h"
#include "crypto/random.h"
#include "crypt_testalloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// Builds one element with a one-byte tag. Bodies of 128 bytes and up take the long form, so 200
// bytes come out as the tag, 81 and c8. The length is cast to a single byte, so a body must stay
// below 256 bytes.
static Bytes Tlv(unsigned tag, const Bytes &body)
{
    Bytes out{(unsigned char)tag};
    if (body.size() >= 128) out.push_back(0x81);
    out.push_back((unsigned char)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

static Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminating zero is left out, so "red" gives three bytes.
static Bytes Text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

static Bytes Oid(const BerItem &oid)
{
    return Bytes(oid.data, oid.data + oid.length);
}

// The type is passed as bare contents, since the tags 06 and 31 are added here. Values keep the
// order given, which lets a test build a set that DER would order otherwise.
static Bytes Attribute(const Bytes &oid, std::initializer_list<Bytes> values)
{
    return Tlv(0x30, Cat({Tlv(0x06, oid), Tlv(0x31, Cat(values))}));
}

static const Bytes kColour = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x07};

// Owns one object for the length of a scope. In tests with a CryptQuarantine it lives in an inner
// block, so that its destructor has run before the leak counts are read.
struct Attrs {
    CryptObject *obj = nullptr;
    Attrs() { EXPECT_EQ(0, AttrObj_Create(&obj)); }
    ~Attrs() { AttrObj_Destroy(&obj); }
    // Hands the code back unchecked, because some tests expect it to fail.
    int Set(const Bytes &der) { return AttrObj_SetDer(obj, der.data(), der.size(), nullptr); }
    // Copies the bytes out, so the result does not depend on what later happens to the object.
    Bytes Der()
    {
        const unsigned char *p;
        size_t n;
        EXPECT_EQ(0, AttrObj_GetDer(&p, &n, obj, nullptr));
        return Bytes(p, p + n);
    }
};

TEST(AttrObj, ReadsTypesAndValuesFromBerAndKeepsDer)
{
    CryptQuarantine q;
    {
        // Kept inside its own block so that a and b are gone when q is read below.
        Attrs a;
        // BER in a non-DER order: the object keeps the DER, its sets sorted
        // by their members' encodings.
        Bytes blue = Tlv(0x13, Text("blue")), red = Tlv(0x13, Text("red"));
        // In DER order red comes first: its element starts 13 03 and blue's starts 13 04, and the
        // lower byte decides.
        Bytes colour = Attribute(kColour, {blue, red});
        Bytes time = Attribute(Oid(AttrOid_SigningTime), {Tlv(0x17, Text("261219161700Z"))});
        // The colour attribute has 21 bytes of contents (8 for the type, 13 for the values) and
        // starts 30 15. The time attribute is longer and sorts after it, so both the outer set and
        // the colour values change order on the way in.
        ASSERT_EQ(0, a.Set(Tlv(0x31, Cat({time, colour}))));
        EXPECT_EQ(Tlv(0x31, Cat({Attribute(kColour, {red, blue}), time})), a.Der());
        size_t n = 0;
        ASSERT_EQ(0, AttrObj_TypeCount(&n, a.obj, nullptr));
        EXPECT_EQ(2u, n);
        ASSERT_EQ(0, AttrObj_ValueCount(&n, a.obj, kColour.data(), kColour.size(), nullptr));
        EXPECT_EQ(2u, n);
        unsigned tag = 0;
        const unsigned char *c;
        size_t cl;
        // Indexes follow the sorted order, not the input order: red is 0 and blue is 1. The tag 19
        // is 0x13, the printable string that Tlv wrote.
        ASSERT_EQ(0, AttrObj_GetValueParts(&tag, &c, &cl, a.obj, kColour.data(), kColour.size(),
                                           1, nullptr));
        EXPECT_EQ(19u, tag);
        EXPECT_EQ("blue", std::string((const char *)c, cl));
        AttrValue *v;
        EXPECT_EQ(CRYPT_E_INDEX,
                  AttrObj_ValueAt(&v, a.obj, kColour.data(), kColour.size(), 2, nullptr));
        // A type with two values is an error here, not a reason to pick the first one.
        EXPECT_EQ(CRYPT_E_ATTR_VALUE_COUNT,
                  AttrObj_SingleValue(&v, a.obj, kColour.data(), kColour.size(), nullptr));
        // The first five of kColour's six bytes. A lookup that compared just the common length
        // would find the colour attribute.
        Bytes other = {0x2b, 0x06, 0x01, 0x04, 0x01};
        EXPECT_EQ(CRYPT_E_ATTR_NOT_FOUND,
                  AttrObj_ValueCount(&n, a.obj, other.data(), other.size(), nullptr));
        uint32_t seconds = 0;
        ASSERT_EQ(0, AttrObj_GetSigningTime(&seconds, a.obj, nullptr));
        // 20806 days of 86400 seconds give 1797638400, and 16:17:00 adds 58620.
        EXPECT_EQ(1797697020u, seconds);
        // The contents form goes back in as an implicitly tagged set would.
        BerItem contents;
        ASSERT_EQ(0, AttrObj_GetContents(&contents, a.obj, nullptr));
        // A BerItem is a bare pointer and length, so the bytes are copied before b is filled from
        // them.
        Bytes inner(contents.data, contents.data + contents.length);
        Attrs b;
        BerItem in = {inner.data(), inner.size()};
        ASSERT_EQ(0, AttrObj_SetImplicit(b.obj, &in, nullptr));
        // Comparing the complete encodings shows that the set's own tag and length, which the
        // contents form lacks, are put back.
        EXPECT_EQ(a.Der(), b.Der());
    }
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(0, q.unwiped());
}

// Covers the two moments at which bad input is caught, on setting the DER and on first use of the
// list, and then handles that hold no attributes.
TEST(AttrObj, RefusesBrokenSetsAndObjects)
{
    Attrs a;
    // An attribute without values passes the DER conversion and fails when
    // its list is built.
    ASSERT_EQ(0, a.Set(Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, kColour), Tlv(0x31, {})})))));
    size_t n;
    EXPECT_EQ(CRYPT_E_BER, AttrObj_TypeCount(&n, a.obj, nullptr));
    // Asked twice on purpose: a failed build must not leave a partial list behind that the next
    // call would take for a finished one.
    EXPECT_EQ(CRYPT_E_BER, AttrObj_TypeCount(&n, a.obj, nullptr));
    // The set's length of 3 is right, but the sequence inside holds a lone tag byte with no length
    // after it.
    Bytes junk = {0x31, 0x03, 0x30, 0x01, 0x06};
    EXPECT_NE(0, a.Set(junk));
    // An object that was created but given no attributes is refused with the same code as the null
    // handle and the foreign object below.
    Attrs empty;
    const unsigned char *p;
    EXPECT_EQ(CRYPT_E_ATTRIBUTES_OBJ, AttrObj_GetDer(&p, &n, empty.obj, nullptr));
    EXPECT_EQ(CRYPT_E_ATTRIBUTES_OBJ, AttrObj_TypeCount(&n, empty.obj, nullptr));
    CryptObject *dead = nullptr;
    EXPECT_EQ(CRYPT_E_ATTRIBUTES_OBJ, AttrObj_TypeCount(&n, dead, nullptr));
    // A live object of another kind: the call has to check what it was given before using it as
    // attributes.
    CryptObject *random = nullptr;
    ASSERT_EQ(0, RandomObj_Create(&random));
    EXPECT_EQ(CRYPT_E_ATTRIBUTES_OBJ, AttrObj_TypeCount(&n, random, nullptr));
    RandomObj_Destroy(&random);
}

// Alternates changes with reads of the DER. Each read after a change must show the new state, so
// an encoding kept from an earlier read would be noticed.
TEST(AttrObj, ChangesDropTheDerAndEncodeAnew)
{
    CryptQuarantine q;
    {
        Attrs a;
        Bytes green = Text("green"), blue = Text("blue");
        // Green is added before blue so that the expected order below can come from sorting alone:
        // 13 04 goes before 13 05.
        ASSERT_EQ(0, AttrObj_AddValue(a.obj, kColour.data(), kColour.size(), 19, green.data(),
                                      green.size(), nullptr));
        ASSERT_EQ(0, AttrObj_AddValue(a.obj, kColour.data(), kColour.size(), 19, blue.data(),
                                      blue.size(), nullptr));
        ASSERT_EQ(0, AttrObj_SetChallengePassword(a.obj, 20, green.data(), green.size(), nullptr));
        Bytes colour = Attribute(kColour, {Tlv(0x13, blue), Tlv(0x13, green)});
        Bytes challenge = Attribute(Oid(AttrOid_ChallengePassword), {Tlv(0x14, green)});
        // The colour attribute has 23 bytes of contents (8 for the type, 15 for the values). The
        // challenge attribute is shorter, so its length byte is lower and it sorts first although
        // it was added last.
        EXPECT_EQ(Tlv(0x31, Cat({challenge, colour})), a.Der());
        // Setting replaces; removing an absent type does nothing.
        ASSERT_EQ(0, AttrObj_SetChallengePassword(a.obj, 19, blue.data(), blue.size(), nullptr));
        ASSERT_EQ(0, AttrObj_RemovePostalAddress(a.obj, nullptr));
        unsigned tag;
        const unsigned char *t;
        size_t tl;
        ASSERT_EQ(0, AttrObj_GetChallengePassword(&tag, &t, &tl, a.obj, nullptr));
        // The earlier value had tag 20. Seeing 19 and the new text shows that both parts of the
        // value were replaced.
        EXPECT_EQ(19u, tag);
        EXPECT_EQ("blue", std::string((const char *)t, tl));
        // Removes the type together with both of its values; the encoding that follows has the
        // challenge attribute alone.
        ASSERT_EQ(0, AttrObj_Remove(a.obj, kColour.data(), kColour.size(), nullptr));
        EXPECT_EQ(Tlv(0x31, Attribute(Oid(AttrOid_ChallengePassword), {Tlv(0x13, blue)})),
                  a.Der());
        ASSERT_EQ(0, AttrObj_SetSigningTime(a.obj, 1797697020u, nullptr));
        const unsigned char *e;
        size_t el;
        ASSERT_EQ(0, AttrObj_GetValue(&e, &el, a.obj, AttrOid_SigningTime.data,
                                      AttrOid_SigningTime.length, 0, nullptr));
        // AttrObj_GetValue returns the whole element with its tag and length, unlike
        // AttrObj_GetValueParts, which splits them. The seconds are the same number that the first
        // test reads from this text.
        EXPECT_EQ(Tlv(0x17, Text("261219161700Z")), Bytes(e, e + el));

        // The tag and the text are judged separately: "abc" would be printable text, yet tag 22 is
        // refused for this attribute.
        struct Bad {
            unsigned tag;
            const char *text;
            int want;
        } bad[] = {
            {19, "a*b", CRYPT_E_ATTR_VALUE}, // not printable
            {22, "abc", CRYPT_E_ATTR_VALUE_TAG},
        };
        for (const Bad &b : bad)
            EXPECT_EQ(b.want, AttrObj_SetChallengePassword(a.obj, b.tag,
                                                           (const unsigned char *)b.text,
                                                           strlen(b.text), nullptr))
                << b.text;
        // In BER the low tag bits 11111 (31) announce a tag number in further bytes, so 31 cannot
        // stand as a one-byte tag.
        EXPECT_EQ(CRYPT_E_ATTR_VALUE_TAG,
                  AttrObj_AddValue(a.obj, kColour.data(), kColour.size(), 31, blue.data(),
                                   blue.size(), nullptr));
        EXPECT_EQ(CRYPT_E_ATTR_VALUE_LEN,
                  AttrObj_AddValueEncoded(a.obj, kColour.data(), kColour.size(), blue.data(), 0,
                                          nullptr));
        // Not one whole element: it would break the set's encoding.
        Bytes two = Cat({Tlv(0x13, blue), Tlv(0x13, blue)});
        // Each half is a valid element, but the first ends after 6 of the 12 bytes.
        EXPECT_EQ(CRYPT_E_ATTR_VALUE,
                  AttrObj_AddValueEncoded(a.obj, kColour.data(), kColour.size(), two.data(),
                                          two.size(), nullptr));
        // A failed change keeps what was there.
        EXPECT_EQ(0, AttrObj_GetChallengePassword(&tag, &t, &tl, a.obj, nullptr));
    }
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(0, q.unwiped());
}

// Runs the same address rules from both sides: first for lines handed in by the caller, then for
// values read from DER, where some of the codes differ.
TEST(AttrObj, PostalAddressLines)
{
    Attrs a;
    PostalAddress addr = {};
    const char *lines[] = {"1 Main Street", "Springfield"};
    addr.lineCount = 2;
    for (size_t i = 0; i < 2; i++)
        addr.lines[i] = {i ? 20u : 19u, (const unsigned char *)lines[i], strlen(lines[i])};
    ASSERT_EQ(0, AttrObj_AddPostalAddress(a.obj, &addr, nullptr));
    // Adding the same address again gives a second value; equal values are not merged.
    ASSERT_EQ(0, AttrObj_AddPostalAddress(a.obj, &addr, nullptr));
    size_t n;
    ASSERT_EQ(0, AttrObj_PostalAddressCount(&n, a.obj, nullptr));
    EXPECT_EQ(2u, n);
    const PostalAddress *back;
    ASSERT_EQ(0, AttrObj_GetPostalAddress(&back, a.obj, 1, nullptr));
    ASSERT_EQ(2u, back->lineCount);
    EXPECT_EQ(20u, back->lines[1].tag);
    EXPECT_EQ("Springfield", std::string((const char *)back->lines[1].text, back->lines[1].length));

    // 26 letters and 5 more make 31 characters, one above the 30 that X.520 allows for a line.
    const char *thirtyOne = "abcdefghijklmnopqrstuvwxyzabcde";
    struct Case {
        size_t lines;
        unsigned tag;
        const char *text;
        int want;
    } cases[] = {
        {7, 19, "x", CRYPT_E_ATTR_VALUE},
        {0, 19, "x", CRYPT_E_ATTR_VALUE},
        {1, 19, thirtyOne, CRYPT_E_ATTR_VALUE_LEN},
        {1, 19, "", CRYPT_E_ATTR_VALUE_LEN},
        {1, 19, "a@b", CRYPT_E_ATTR_VALUE},
        {1, 22, "x", CRYPT_E_ATTR_VALUE_TAG},
    };
    for (const Case &c : cases) {
        PostalAddress p = {};
        p.lineCount = c.lines;
        // Bounded by the array and not by lineCount, so that a count of 7 can be claimed without
        // writing past the end.
        for (size_t i = 0; i < POSTAL_ADDRESS_LINES; i++)
            p.lines[i] = {c.tag, (const unsigned char *)c.text, strlen(c.text)};
        EXPECT_EQ(c.want, AttrObj_AddPostalAddress(a.obj, &p, nullptr)) << c.lines << c.text;
    }

    // Values read from DER under the same rules.
    Bytes line = Tlv(0x13, Text("x"));
    // Seven well-formed lines: the DER has no fault and the count alone makes the value
    // unacceptable.
    Bytes seven;
    for (int i = 0; i < 7; i++) seven.insert(seven.end(), line.begin(), line.end());
    struct Read {
        Bytes value;
        int want;
    } reads[] = {
        {Tlv(0x30, {}), CRYPT_E_BER},
        {Tlv(0x30, seven), CRYPT_E_BER},
        {Tlv(0x30, Tlv(0x16, Text("x"))), CRYPT_E_ATTR_VALUE_TAG},
        {Tlv(0x30, Tlv(0x13, Text(thirtyOne))), CRYPT_E_ATTR_VALUE_LEN},
        {Tlv(0x30, Tlv(0x13, Text("a@b"))), CRYPT_E_ATTR_VALUE},
        {Tlv(0x30, line), 0},
    };
    // Setting succeeds for every row, as the DER conversion does not apply the address rules; they
    // apply when the value is fetched. A bad number of lines is CRYPT_E_BER here, but
    // CRYPT_E_ATTR_VALUE when an address is added.
    for (const Read &r : reads) {
        Attrs b;
        ASSERT_EQ(0, b.Set(Tlv(0x31, Attribute(Oid(AttrOid_PostalAddress), {r.value}))));
        EXPECT_EQ(r.want, AttrObj_GetPostalAddress(&back, b.obj, 0, nullptr)) << r.value.size();
    }
}

TEST(PbeData, OutputRoomAndFreshSalts)
{
    CryptObject *random = nullptr;
    ASSERT_EQ(0, RandomObj_Create(&random));
    // The seed is constant, so the two salts differ because the generator moves on between the
    // calls and not because of fresh input.
    Bytes seed(256, 7), data = Text("the private key"), password = Text("pw");
    ASSERT_EQ(0, RandomObj_Update(random, seed.data(), seed.size(), nullptr));
    unsigned char one[200], two[200], plain[200];
    size_t n1 = 0, n2 = 0, np = 0;
    ASSERT_EQ(0, PbeData_Encrypt(one, &n1, sizeof one, data.data(), data.size(), password.data(),
                                 password.size(), ALG_PBE_MD5_DES, random, nullptr, nullptr));
    ASSERT_EQ(0, PbeData_Encrypt(two, &n2, sizeof two, data.data(), data.size(), password.data(),
                                 password.size(), ALG_PBE_MD5_DES, random, nullptr, nullptr));
    // The same data under the same password: a new salt each time.
    EXPECT_NE(Bytes(one, one + n1), Bytes(two, two + n2));
    // One byte less than the same input took the first time, so the room is checked exactly.
    size_t small = 0;
    EXPECT_EQ(CRYPT_E_OUTPUT_LEN,
              PbeData_Encrypt(two, &small, n1 - 1, data.data(), data.size(), password.data(),
                              password.size(), ALG_PBE_MD5_DES, random, nullptr, nullptr));
    // The text has 15 bytes and the room given is 14.
    EXPECT_EQ(CRYPT_E_OUTPUT_LEN, PbeData_Decrypt(plain, &np, data.size() - 1, one, n1,
                                                  password.data(), password.size(), nullptr,
                                                  nullptr));
    // Decrypts the same bytes again, so the refused attempt must have left its input as it was.
    ASSERT_EQ(0, PbeData_Decrypt(plain, &np, sizeof plain, one, n1, password.data(),
                                 password.size(), nullptr, nullptr));
    EXPECT_EQ(data, Bytes(plain, plain + np));
    RandomObj_Destroy(&random);
}
