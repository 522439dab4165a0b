/*
 * Exercises the line-level reader and writer of privacy-enhanced mail headers. A test puts text
 * lines into a line stream, opens a header reader on it, then takes turns between a field's name
 * and its value, which a format string describes; a value must be used up before the next name is
 * asked for. Strings and decoded items come out through an object that the fixture creates and
 * frees. What the writer produces is read back, and the last test passes RC2 parameter text
 * through an algorithm object in both directions.
 */
#include "crypto/pemhdr.h"

#include "crypto/crypthost.h"
#include "crypto/alginfo.h"
#include "crypto/printable.h"
#include "crypto/rc2.h"

#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/line_stream.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {


class PemHdr : public ::testing::Test {
protected:
    CryptObject *pool = nullptr;
    LineStream in;
    PemHeaderLine line;
    void SetUp() override
    {
        void *data;
        ASSERT_EQ(0, Crypt_NewObject(&pool, &data, 8, nullptr));
    }
    void TearDown() override { Crypt_FreeObject(&pool); }
    void Open(std::vector<std::string> lines)
    {
        // Open also clears failAt, so a test that wants a failing stream sets it after this call.
        // The ASSERT below ends Open itself, not the test that called it.
        in.lines = lines;
        in.next = 0;
        in.failAt = -1;
        ASSERT_EQ(0, PemHdr_Open(&line, &in.base));
    }
    std::string Name()
    {
        char name[PEMHDR_NAME_SIZE];
        int rc = PemHdr_ReadFieldName(&line, name, sizeof name);
        // An error becomes "!" and its code, so one string comparison covers both outcomes. A good
        // name keeps its colon, and an empty name marks the end of the header.
        return rc ? "!" + std::to_string(rc) : name;
    }
};

TEST_F(PemHdr, FieldsWithContinuationLinesAndTheHeaderEnd)
{
    std::string mic(88, 'A');
    Open({"Proc-Type: 4,MIC-ONLY", "MIC-Info: RSA-MD5,RSA,", "  " + mic.substr(0, 40),
          "\t" + mic.substr(40), "DEK-Info: DES-CBC , 0123 4567", " 89AB CDEF", "", "body"});
    EXPECT_EQ(Name(), "Proc-Type:");
    char *version = nullptr;
    int32_t kind = 0;
    // The i item takes a list of word and number pairs, closed by a pair whose second member is -1
    // and whose first says where the number goes. "MIC-ONLY" matches the second word, so kind
    // becomes 2.
    PemHdrArg procArgs[6] = {{pool, nullptr}, {&version, nullptr}, {(void *)"ENCRYPTED", (void *)1},
                             {(void *)"MIC-ONLY", (void *)2}, {&kind, (void *)-1}, {}};
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "s,in", procArgs, nullptr));
    EXPECT_STREQ(version, "4");
    EXPECT_EQ(kind, 2);

    EXPECT_EQ(Name(), "MIC-Info:");
    char *digest = nullptr, *signer = nullptr;
    BerItem signature = {};
    PemHdrArg micArgs[6] = {{pool, nullptr}, {&digest, nullptr}, {pool, nullptr},
                            {&signer, nullptr}, {pool, nullptr}, {&signature, nullptr}};
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "s,s,an", micArgs, nullptr));
    EXPECT_STREQ(digest, "RSA-MD5");
    EXPECT_STREQ(signer, "RSA");
    // One value over the two continuation lines: 88 characters, 66 bytes.
    EXPECT_EQ(signature.length, 66u);

    EXPECT_EQ(Name(), "DEK-Info:");
    char *alg = nullptr;
    unsigned char iv[8];
    PemHdrArg dekArgs[6] = {{pool, nullptr}, {&alg, nullptr}, {iv, nullptr}};
    // Blanks around the comma, among the digits and before the continuation do not count: 0123
    // 4567 and 89AB CDEF join to 16 digits, which fill the 8 bytes. h writes into the caller's
    // buffer, so its pair names no pool.
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "s,hn", dekArgs, nullptr));
    EXPECT_STREQ(alg, "DES-CBC");
    EXPECT_EQ(std::string((char *)iv, 8), std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8));
    EXPECT_EQ(Name(), "");
}

TEST_F(PemHdr, MalformedFields)
{
    struct Case {
        std::vector<std::string> lines;
        const char *format;
        int result;
    } cases[] = {
        {{" Proc-Type: 4,ENCRYPTED"}, nullptr, CRYPT_E_PEM_HEADER},   // a blank where a name goes
        {{std::string(80, 'X') + ": 1"}, nullptr, CRYPT_E_PEM_HEADER}, // too long a name
        {{"NoColonHere", ""}, nullptr, CRYPT_E_PEM_HEADER},
        {{"Proc-Type: 4", ""}, "s,sn", CRYPT_E_PEM_HEADER},           // the comma never comes
        {{"DEK-Info: DES-CBC,0123456789abcdef"}, "s,hn", CRYPT_E_PEM_HEADER}, // lower case
        {{"DEK-Info: DES-CBC,0123456789ABCDE"}, "s,hn", CRYPT_E_PEM_HEADER},  // 15 digits
        {{"Proc-Type: 4,SIGNED"}, "s,in", CRYPT_E_PEM_HEADER},        // not in the list
        {{"Key-Info: RSA,Zm9v-"}, "s,an", CRYPT_E_PEM_HEADER},        // bad printable text
        {{"Key-Info: RSA,Zm9vY"}, "s,an", CRYPT_E_PEM_HEADER},
    };
    for (const Case &c : cases) {
        Open(c.lines);
        std::string name = Name();
        if (!c.format) {
            EXPECT_EQ(name, "!" + std::to_string(c.result)) << c.lines[0];
            continue;
        }
        ASSERT_EQ(name[0] == '!', false) << c.lines[0];
        char *s1 = nullptr, *s2 = nullptr;
        int32_t kind = 0;
        unsigned char iv[8];
        BerItem item = {};
        // Laid out for two strings at first; the tests below swap in what h, i or a takes. The
        // list for "s,in" has one word, so SIGNED finds no match.
        PemHdrArg args[6] = {{pool, nullptr}, {&s1, nullptr}, {pool, nullptr}, {&s2, nullptr}};
        if (strcmp(c.format, "s,hn") == 0) args[2] = {iv, nullptr};
        if (strcmp(c.format, "s,in") == 0) {
            args[2] = {(void *)"ENCRYPTED", (void *)1};
            args[3] = {&kind, (void *)-1};
        }
        if (strcmp(c.format, "s,an") == 0) args[3] = {&item, nullptr};
        EXPECT_EQ(PemHdr_ReadValues(&line, c.format, args, nullptr), c.result) << c.lines[0];
    }
    // A value left partly unread: the next name is refused.
    Open({"Proc-Type: 4,ENCRYPTED", "DEK-Info: x"});
    EXPECT_EQ(Name(), "Proc-Type:");
    char piece[8];
    // The token ends at the comma: 4 is taken and ENCRYPTED is still pending when the next name is
    // asked for.
    ASSERT_EQ(0, PemHdr_ReadToken(&line, piece, sizeof piece, ',', 0));
    EXPECT_EQ(Name(), "!284");
    // The stream failing inside a value.
    Open({"Originator-Certificate:", " QUJD"});
    in.failAt = 1;
    EXPECT_EQ(Name(), "Originator-Certificate:");
    BerItem cert = {};
    PemHdrArg args[2] = {{pool, nullptr}, {&cert, nullptr}};
    EXPECT_EQ(PemHdr_ReadValues(&line, "an", args, nullptr), CRYPT_E_INPUT_IO);
}

TEST_F(PemHdr, HexadecimalValues)
{
    unsigned char out[4];
    EXPECT_EQ(0, PemHdr_HexToBytes(out, "12AB", 4));
    EXPECT_EQ(std::string((char *)out, 2), "\x12\xAB");
    // The last argument counts digits, not bytes. An odd count is filled up with a zero in front,
    // so 123 becomes 01 23; five digits against a count of 4 are refused below.
    EXPECT_EQ(0, PemHdr_HexToBytes(out, "123", 3));
    EXPECT_EQ(std::string((char *)out, 2), "\x01\x23");
    EXPECT_EQ(CRYPT_E_PEM_HEADER, PemHdr_HexToBytes(out, "12ab", 4));
    EXPECT_EQ(CRYPT_E_PEM_HEADER, PemHdr_HexToBytes(out, "12AB5", 4));

    Open({"Serial: 00012AB", ""});
    EXPECT_EQ(Name(), "Serial:");
    BerItem serial = {};
    PemHdrArg args[2] = {{pool, nullptr}, {&serial, nullptr}};
    // b gives a number without leading zero bytes: of the seven digits 00012AB just the two bytes
    // 12 AB are left.
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "bn", args, nullptr));
    EXPECT_EQ(std::string((const char *)serial.data, serial.length), "\x12\xAB");
}

TEST_F(PemHdr, WrittenFieldsKeepTo65CharactersAndReadBack)
{
    LineStream out;
    PemHeaderLine w;
    PemHdr_OpenWriter(&w, &out.base);
    std::string data;
    // The first byte is zero, so the comparison below must go by length. 200 bytes make 67 groups
    // of 4 printable characters, 268 in all, more than four lines of 65 can hold.
    for (int i = 0; i < 200; i++) data += (char)(i * 13);
    size_t length = data.size();
    const unsigned char serialBytes[] = {0x01, 0x02, 0xAB};
    size_t serialLength = sizeof serialBytes;
    // Two calls build one field: the line stays open until a format ends in n, so the encoded data
    // follows the comma.
    ASSERT_EQ(0, PemHdr_WriteValues(&w, "s s,", (void *)"Key-Info:", (void *)"RSA", nullptr));
    ASSERT_EQ(0, PemHdr_WriteValues(&w, "rn", (void *)data.data(), &length, nullptr));
    // Reading with b drops leading zero bytes, so the round trip needs a first byte other than
    // zero; here it is 01.
    ASSERT_EQ(0, PemHdr_WriteValues(&w, "s hn", (void *)"Serial:", (void *)serialBytes,
                                    &serialLength));
    ASSERT_EQ(0, PemHdr_PutText(&w, ""));
    ASSERT_GE(out.lines.size(), 5u);
    EXPECT_EQ(out.lines[0].size(), 65u);
    for (size_t i = 1; i < out.lines.size(); i++) {
        EXPECT_LE(out.lines[i].size(), 65u) << out.lines[i];
        if (out.lines[i].rfind("Serial:", 0) != 0 && !out.lines[i].empty()) {
            EXPECT_EQ(out.lines[i][0], ' ') << out.lines[i];
        }
    }

    Open(out.lines);
    EXPECT_EQ(Name(), "Key-Info:");
    char *alg = nullptr;
    BerItem key = {};
    PemHdrArg args[4] = {{pool, nullptr}, {&alg, nullptr}, {pool, nullptr}, {&key, nullptr}};
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "s,an", args, nullptr));
    EXPECT_STREQ(alg, "RSA");
    EXPECT_EQ(std::string((const char *)key.data, key.length), data);
    EXPECT_EQ(Name(), "Serial:");
    BerItem serial = {};
    PemHdrArg serialArgs[2] = {{pool, nullptr}, {&serial, nullptr}};
    ASSERT_EQ(0, PemHdr_ReadValues(&line, "bn", serialArgs, nullptr));
    EXPECT_EQ(std::string((const char *)serial.data, serial.length),
              std::string((const char *)serialBytes, 3));
    EXPECT_EQ(Name(), "");

    // A line that cannot be written.
    LineStream broken;
    broken.failAt = 0;
    PemHdr_OpenWriter(&w, &broken.base);
    EXPECT_EQ(CRYPT_E_OUTPUT_IO, PemHdr_WriteValues(&w, "sn", (void *)"Proc-Type:", nullptr, nullptr));
}

} // namespace

namespace {

// "RC2-CBC" carries the DER parameters of the rc2CBC identifier, printable-encoded.
TEST(PemAlgName, Rc2CbcReadsAndWritesItsParameters)
{
    struct Case {
        const char *text;
        uint32_t bits;
        const char *iv;
    } cases[] = {
        {"RC2-CBC,MA0CAXgECAECAwQFBgcI", 64, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"RC2-CBC, MA4CAgCgBAihoqOkpaanqA==", 40, "\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8"},
    };
    for (const Case &c : cases) {
        AlgObj *obj = nullptr;
        ASSERT_EQ(0, AlgObj_Create(&obj));
        ASSERT_EQ(0, AlgObj_SetInfo(obj, PemAlg_Rc2Cbc, c.text)) << c.text;
        void *v = nullptr;
        ASSERT_EQ(0, AlgObj_GetInfo(&v, obj, AlgInfo_Rc2CbcPad));
        const Rc2CbcParams *p = static_cast<const Rc2CbcParams *>(v);
        EXPECT_EQ(p->effectiveBits, c.bits);
        EXPECT_EQ(std::string((const char *)p->iv, 8), std::string(c.iv, 8));
        ASSERT_EQ(0, AlgObj_GetInfo(&v, obj, PemAlg_Rc2Cbc));
        std::string expected = c.text;
        // Blanks are accepted when the text is set but are not written back, so the second row's
        // blank after the comma leaves the expectation.
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(std::string(static_cast<char *>(v)), expected);
        AlgObj_Destroy(&obj);
    }
    // No parameters, empty ones, characters outside the printable alphabet, and the first good
    // text cut short.
    for (const char *bad : {"RC2-CBC", "RC2-CBC,", "RC2-CBC,@@@@", "RC2-CBC,MA0CAXgECAECAwQF"}) {
        AlgObj *obj = nullptr;
        ASSERT_EQ(0, AlgObj_Create(&obj));
        EXPECT_NE(0, AlgObj_SetInfo(obj, PemAlg_Rc2Cbc, bad)) << bad;
        AlgObj_Destroy(&obj);
    }
    AlgObj *other = nullptr;
    ASSERT_EQ(0, AlgObj_Create(&other));
    EXPECT_EQ(ALG_E_INFO_FORM, AlgObj_SetInfo(other, PemAlg_Rc2Cbc, "DES-CBC,0123456789ABCDEF"));
    AlgObj_Destroy(&other);
}

} // namespace
