/*
 * Checks base64 coding at three levels: the coder called directly, a stream that keeps the text as
 * lines in a lower LineStream, and the algorithm object that reaches the same coding through its
 * generic calls. Encode and Decode run a whole string through the coder in one update and one
 * final step, and the stream test takes Encode's text as its reference. Failures are compared by
 * code; for the stream, the detailed code is read from its error field.
 */
#include "crypto/printable.h"

#include "crypto/alginfo.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/line_stream.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Three bytes become four characters and a short last group is padded to four, so twice the input
// plus 8 is room enough: 1 byte needs 4 characters and gets 10.
std::string Encode(const std::string &in)
{
    PrintableCoder storage;
    PrintableCoder *c = PrintableCoder_Create(&storage);
    PrintableCoder_EncodeInit(c);
    std::string out(in.size() * 2 + 8, '\0');
    size_t n = 0, m = 0;
    EXPECT_EQ(0, PrintableCoder_EncodeUpdate(c, (unsigned char *)&out[0], &n, out.size(),
                                             (const unsigned char *)in.data(), in.size()));
    // The final step writes behind the n characters already there and is given just the space
    // left, so the text is n + m long.
    EXPECT_EQ(0, PrintableCoder_EncodeFinal(c, (unsigned char *)&out[n], &m, out.size() - n));
    out.resize(n + m);
    return out;
}

// The decoded bytes, or "!" and the first code that failed.
std::string Decode(const std::string &in)
{
    PrintableCoder storage;
    PrintableCoder *c = PrintableCoder_Create(&storage);
    PrintableCoder_DecodeInit(c);
    // Decoding yields fewer bytes than characters; the extra 8 gives the coder a writable buffer
    // for empty input too.
    std::string out(in.size() + 8, '\0');
    size_t n = 0, m = 0;
    int rc = PrintableCoder_DecodeUpdate(c, (unsigned char *)&out[0], &n, out.size(),
                                         (const unsigned char *)in.data(), in.size());
    if (rc) return "!" + std::to_string(rc);
    rc = PrintableCoder_DecodeFinal(c, (unsigned char *)&out[n], &m, out.size() - n);
    if (rc) return "!" + std::to_string(rc);
    out.resize(n + m);
    return out;
}

TEST(Printable, CoderTables)
{
    // The last pair passes its length because the literal contains a zero byte. Its bits ff fe 00
    // split into the values 63, 63, 56 and 0, which are "//4A".
    const std::pair<std::string, std::string> pairs[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (auto &p : pairs) {
        EXPECT_EQ(Encode(p.first), p.second) << p.second;
        EXPECT_EQ(Decode(p.second), p.first) << p.second;
    }
    // The result is the decoded text or Decode's "!code". Code 524 marks a character that is
    // foreign or an "=" out of place, 525 a count of significant characters that is no multiple of
    // four. "Zm=v" passes: Z and m are 25 and 38, whose first eight bits are 0x66, "f".
    struct Case {
        const char *text, *result;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},        // line ends and blanks anywhere
        {" Z m 9 v\t", "foo"},
        {"Zm9v-", "!524"},                 // a foreign character
        {"Zm9v.Zm9v", "!524"},
        {"Zm8=Zm9v", "!524"},              // "=" only in the last group
        {"Zm9vY", "!525"},                 // 5 significant characters
        {"Zm9vYm", "!525"},
        {"=m9v", "!524"},
        {"Z=9v", "!524"},
        {"Zm=v", "f"},                     // a third "=" gives one byte
    };
    for (const Case &c : cases) EXPECT_EQ(Decode(c.text), c.result) << c.text;
}

// Decoding must hold back a complete group, since more text may follow and padding is allowed only
// in the last one. A caller that skips the final step loses those bytes.
TEST(Printable, FourCharactersAreHeldForTheFinalStepAndShortOutputConsumesNothing)
{
    PrintableCoder storage;
    PrintableCoder *c = PrintableCoder_Create(&storage);
    unsigned char out[8];
    // Starts at 99 so that the check for 0 proves the update stored a length.
    size_t n = 99;
    PrintableCoder_DecodeInit(c);
    EXPECT_EQ(0, PrintableCoder_DecodeUpdate(c, out, &n, sizeof out, (const unsigned char *)"Zm9v", 4));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(0, PrintableCoder_DecodeFinal(c, out, &n, sizeof out));
    EXPECT_EQ(std::string((char *)out, n), "foo");

    PrintableCoder_EncodeInit(c);
    // Six bytes need 8 characters, so 7 is one short. The refused call must leave nothing in held;
    // otherwise the repeat with 8 would code some bytes twice.
    EXPECT_EQ(ALG_E_OUTPUT_SMALL,
              PrintableCoder_EncodeUpdate(c, out, &n, 7, (const unsigned char *)"abcdef", 6));
    EXPECT_EQ(c->held, 0u);
    EXPECT_EQ(0, PrintableCoder_EncodeUpdate(c, out, &n, 8, (const unsigned char *)"abcdef", 6));
    EXPECT_EQ(std::string((char *)out, n), "YWJjZGVm");
}


// Reads until a call returns non-zero, which includes the normal end of stream, and leaves that
// code in last. The n bytes are appended before the code is tested, so data delivered together
// with a code is kept. A successful read of no bytes just goes round again.
std::string ReadAll(PrintableStream *s, size_t piece, int *last)
{
    std::string out;
    std::vector<unsigned char> buffer(piece);
    for (;;) {
        size_t n = 0;
        int rc = PemMsg_PrintableRead(buffer.data(), &n, piece, s);
        out.append((char *)buffer.data(), n);
        if (rc) {
            *last = rc;
            return out;
        }
    }
}

TEST(Printable, StreamWritesLinesOf64AndReadsThemBackInAnyPieces)
{
    std::string data;
    // The i >> 3 term keeps the pattern from repeating every 256 bytes, so misplaced blocks show
    // up.
    for (int i = 0; i < 5000; i++) data += (char)(i * 7 + (i >> 3));
    LineStream lower;
    PrintableStream s;
    PemMsg_InitPrintableStream(&s, &lower.base);
    // Pieces of 777 bytes end inside a line, as 48 bytes fill one line of 64 characters.
    for (size_t at = 0; at < data.size(); at += 777)
        ASSERT_EQ(0, PemMsg_PrintableWrite((const unsigned char *)data.data() + at,
                                           std::min<size_t>(777, data.size() - at), &s));
    // 5000 bytes are 104 full lines and 8 bytes over. The padded last group can be written only
    // once it is known that no more data comes, so the flush must precede the free.
    ASSERT_EQ(0, PemMsg_FlushPrintableStream(&s));
    PemMsg_FreePrintableStream(&s);
    ASSERT_FALSE(lower.lines.empty());
    // The last line may be shorter and is left out; here it has 12 characters.
    for (size_t i = 0; i + 1 < lower.lines.size(); i++) EXPECT_EQ(lower.lines[i].size(), 64u);
    std::string joined;
    for (auto &l : lower.lines) joined += l;
    EXPECT_EQ(joined, Encode(data));

    // The sizes lie below, at and just above the 48 bytes of a line, and beyond the whole data.
    // The lower stream is rewound by hand because a fresh PrintableStream starts at its current
    // line.
    for (size_t piece : {1u, 2u, 3u, 47u, 48u, 50u, 4096u, 10000u}) {
        lower.next = 0;
        PemMsg_InitPrintableStream(&s, &lower.base);
        int last = 0;
        EXPECT_EQ(ReadAll(&s, piece, &last), data) << piece;
        EXPECT_EQ(last, CRYPT_E_END_OF_STREAM);
        // Reset reads it again from the start.
        ASSERT_EQ(0, PemMsg_PrintableReset(&s));
        EXPECT_EQ(ReadAll(&s, 100, &last), data);
        PemMsg_FreePrintableStream(&s);
    }
}

TEST(Printable, StreamEndsAndFailures)
{
    LineStream blank;
    blank.lines = {"", "   ", "\t"};
    PrintableStream s;
    PemMsg_InitPrintableStream(&s, &blank.base);
    unsigned char buffer[16];
    size_t n = 9;
    // Lines without significant characters give one successful read of no bytes before the end is
    // reported, so a caller must not take n == 0 for the end.
    EXPECT_EQ(0, PemMsg_PrintableRead(buffer, &n, sizeof buffer, &s));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CRYPT_E_END_OF_STREAM, PemMsg_PrintableRead(buffer, &n, sizeof buffer, &s));
    PemMsg_FreePrintableStream(&s);

    struct Case {
        std::vector<std::string> lines;
        int failAt, error;
    } cases[] = {
        {{"Zm9v", "Zm-9"}, -1, CRYPT_E_MESSAGE_TEXT},
        {{"Zm9vY"}, -1, CRYPT_E_MESSAGE_TEXT},
        {{"Zm9v", "Zm9v"}, 1, CRYPT_E_ENHANCED_IO},
    };
    for (const Case &c : cases) {
        LineStream lower;
        lower.lines = c.lines;
        lower.failAt = c.failAt;
        PemMsg_InitPrintableStream(&s, &lower.base);
        int last = 0;
        ReadAll(&s, 64, &last);
        // Callers get the general CRYPT_E_IO for bad text and for a failing lower stream alike;
        // s.error tells the two apart.
        EXPECT_EQ(last, CRYPT_E_IO);
        EXPECT_EQ(s.error, c.error);
        PemMsg_FreePrintableStream(&s);
    }

    // Line operations are not the stream's.
    LineStream lower;
    PemMsg_InitPrintableStream(&s, &lower.base);
    EXPECT_EQ(CRYPT_E_IO, s.base.writeLine("x", &s));
    EXPECT_EQ(s.error, CRYPT_E_UNSUPPORTED);
    // A line that cannot be written.
    lower.failAt = 0;
    // 100 bytes are more than one line's 48, so the write itself has to reach the lower stream and
    // meet the failure without a flush.
    std::string data(100, 'x');
    EXPECT_EQ(CRYPT_E_IO, PemMsg_PrintableWrite((const unsigned char *)data.data(), data.size(), &s));
    EXPECT_EQ(s.error, CRYPT_E_ENHANCED_IO);
    PemMsg_FreePrintableStream(&s);
}

// Repeats a pair of the coder table through AlgObj, which needs the info set before the init.
// Destroying takes the pointer's address and clears it.
TEST(Printable, TheAlgorithmObjectDrivesTheCoder)
{
    AlgObj *obj = nullptr;
    ASSERT_EQ(0, AlgObj_Create(&obj));
    ASSERT_EQ(0, AlgObj_SetInfo(obj, AlgInfo_PrintableCoding, nullptr));
    ASSERT_EQ(0, AlgObj_EncodeInit(obj));
    unsigned char out[16];
    size_t n = 0, m = 0;
    ASSERT_EQ(0, AlgObj_EncodeUpdate(obj, out, &n, sizeof out, (const unsigned char *)"fooba", 5));
    ASSERT_EQ(0, AlgObj_EncodeFinal(obj, out + n, &m, sizeof out - n));
    EXPECT_EQ(std::string((char *)out, n + m), "Zm9vYmE=");
    AlgObj_Destroy(&obj);
    EXPECT_EQ(obj, nullptr);
}

} // namespace
