// The DDE argument syntax, its quoting, the verb names and the long-argument
// file shape, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "dde/dde_args.h"

namespace {

// One argument as a verb would read it: 's' string, 'n' number.
struct Expect {
    // Selects both the mode DDE_ParseArg is called in and the field that is compared.
    char kind;
    // False stands for a null return; text and number are then ignored.
    bool present;
    std::string text; // for strings
    int32_t number;   // for numbers
};

Expect S(const char *text) { return {'s', true, text, 0}; }
Expect N(int32_t number) { return {'n', true, "", number}; }
Expect Missing(char kind) { return {kind, false, "", 0}; }

struct ParseCase {
    // Passed on the first call only; later arguments of the row are asked for with null.
    const char *item;
    std::vector<Expect> args;
};

} // namespace

TEST(DDEArgs, ParseTable)
{
    // Numbers follow C notation, so 010 is 8 and 0x10 is 16. Values that fit 32 unsigned bits keep
    // their bit pattern (4294967295 is -1), while larger ones stop at the limits. Trailing letters
    // are dropped, and a word without digits gives 0. An empty slot counts as present, as an empty
    // string or 0, but an unquoted word is missing as a string and a quoted one is missing as a
    // number.
    const ParseCase cases[] = {
        {"\"a,b\",12", {S("a,b"), N(12), Missing('n')}},
        {"\"say \\\"hi\\\"\"", {S("say \"hi\"")}},
        {"plain", {Missing('s')}},
        {"\"x\",,5", {S("x"), S(""), N(5)}},
        {",", {N(0), N(0), Missing('n')}},
        {"", {S(""), Missing('s')}},
        {" \"x\" , 5", {S("x"), N(5)}},
        {"\"  x\"", {S("x")}},
        {"\"x  y \"", {S("x  y ")}},
        {"\"\"", {S("")}},
        // A lone quote is not a quoted text.
        {"\"", {Missing('s')}},
        {"\"", {Missing('n')}},
        {"0x10,0X10,010,-1,+7", {N(16), N(16), N(8), N(-1), N(7)}},
        {"4294967295,0xFFFFFFFF,2147483648", {N(-1), N(-1), N(INT32_MIN)}},
        {"99999999999,-99999999999", {N(INT32_MAX), N(INT32_MIN)}},
        {"12abc,abc, 3", {N(12), N(0), N(3)}},
        {"\"5\"", {Missing('n')}},
        {"5\"", {Missing('n')}},
        // Outside quotes a backslash is ordinary; a comma in quotes stays.
        {"\"a\\b\",\"c,d\"", {S("a\\b"), S("c,d")}},
        // Blanks after a comma or escaped quote at the start in quotes go.
        {"\", x\"", {S(",x")}},
        {"\"\\\" x\"", {S("\"x")}},
        // A text ending in a backslash does not survive the quoting.
        {"\"a\\\"", {S("a")}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.item);
        for (size_t i = 0; i < c.args.size(); i++) {
            const Expect &e = c.args[i];
            // No row expects 12345, so a parse that reports a number without storing it fails.
            int32_t number = 12345;
            // The parser keeps its position between calls, and null continues from there. For a
            // number the returned pointer only tells that the argument exists.
            const char *got = DDE_ParseArg(i == 0 ? c.item : nullptr, &number, e.kind == 's');
            SCOPED_TRACE(i);
            if (!e.present) {
                EXPECT_EQ(nullptr, got);
                continue;
            }
            // Has to end the test, since the string comparison below cannot take null.
            ASSERT_NE(nullptr, got);
            if (e.kind == 's')
                EXPECT_EQ(e.text, got);
            else
                EXPECT_EQ(e.number, number);
        }
    }
    DDE_ParserFree();
}

// Every argument of one string stays valid while the others are read.
TEST(DDEArgs, ArgumentsStayValidTogether)
{
    const char *a = DDE_ParseArg("\"first\",\"second\",3,\"fourth\"", nullptr, 1);
    const char *b = DDE_ParseArg(nullptr, nullptr, 1);
    int32_t n = 0;
    ASSERT_NE(nullptr, DDE_ParseArg(nullptr, &n, 0));
    const char *d = DDE_ParseArg(nullptr, nullptr, 1);
    // Nothing is compared until all four arguments are read; if they shared one buffer, a would
    // now read as the last text.
    ASSERT_TRUE(a && b && d);
    EXPECT_STREQ("first", a);
    EXPECT_STREQ("second", b);
    EXPECT_EQ(3, n);
    EXPECT_STREQ("fourth", d);
    DDE_ParserFree();
}

// A nested callback's parse leaves the outer one where it was.
TEST(DDEArgs, SavedParserResumes)
{
    const char *a = DDE_ParseArg("\"outer\",7", nullptr, 1);
    // Saving takes the half-read state away, so the inner string starts afresh. After the restore,
    // null continues with the 7 of the outer string, and a is still readable.
    DDEArgParser *saved = DDE_ParserSave();
    EXPECT_STREQ("inner", DDE_ParseArg("\"inner\"", nullptr, 1));
    DDE_ParserRestore(saved);
    int32_t n = 0;
    ASSERT_NE(nullptr, DDE_ParseArg(nullptr, &n, 0));
    EXPECT_EQ(7, n);
    EXPECT_STREQ("outer", a);
    DDE_ParserFree();
}

TEST(DDEArgs, QuoteTable)
{
    // Only quotes gain a backslash; backslashes pass unchanged. A text ending in one therefore
    // puts it right before the closing quote, where the parser reads it as an escape. Null and the
    // empty text both give a bare pair of quotes.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {nullptr, "\"\""},
        {"", "\"\""},
        {"http://h/a b", "\"http://h/a b\""},
        {"say \"x\"", "\"say \\\"x\\\"\""},
        {"c:\\tmp\\", "\"c:\\tmp\\\""},
        {"\"\"\"", "\"\\\"\\\"\\\"\""},
    };
    for (const auto &c : cases) {
        char *q = DDE_QuoteString(c.in);
        ASSERT_NE(nullptr, q);
        EXPECT_STREQ(c.out, q);
        // Quoted text reads back, except where it ends in a backslash.
        if (c.in && c.in[0] && c.in[strlen(c.in) - 1] != '\\') {
            EXPECT_STREQ(c.in, DDE_ParseArg(q, nullptr, 1));
        }
        // Each quoted text is the caller's to free, here after the read-back has used it.
        Mem_Free(q);
    }
    DDE_ParserFree();
}

TEST(DDEArgs, VerbTable)
{
    EXPECT_EQ(35, DDE_VERB_COUNT);
    EXPECT_EQ(DDE_VERB_OPEN_URL, DDE_VerbIndex("WWW_OpenURL"));
    EXPECT_EQ(DDE_VERB_OPEN_URL, DDE_VerbIndex("www_openurl"));
    EXPECT_EQ(DDE_VERB_SHOW_STATUS_BAR, DDE_VerbIndex("WWW_ShowStatusBar"));
    EXPECT_EQ(DDE_VERB_SET_WINDOW_TITLE, DDE_VerbIndex("WWW_SETWINDOWTITLE"));
    EXPECT_EQ(-1, DDE_VerbIndex("WWW_OpenURLX"));
    EXPECT_EQ(-1, DDE_VerbIndex(""));
    EXPECT_EQ(-1, DDE_VerbIndex(nullptr));
    // A name held twice in the table could not give back both of its indexes, so this also catches
    // duplicates.
    for (int i = 0; i < DDE_VERB_COUNT; i++) EXPECT_EQ(i, DDE_VerbIndex(DDE_VerbName(i)));
    EXPECT_EQ(nullptr, DDE_VerbName(DDE_VERB_COUNT));
}

TEST(DDEArgs, ArgFileShape)
{
    const char *dir = "C:\\users\\me\\Temp";
    // Accepted names fit a prefix of up to three characters and then hex digits: AbcF splits into
    // Abc and F, while Az has no hex digit after A and xyzw1234 has a fourth letter that is not
    // one. Temp2 begins with the same text as Temp but is another directory.
    const struct {
        const char *path;
        int ok;
    } cases[] = {
        {"C:\\users\\me\\Temp\\A1b2.tmp", 1},
        {"c:\\USERS\\me\\temp\\a1.TMP", 1},
        {"C:\\users\\me\\Temp\\AbcF.tmp", 1},
        {"C:\\users\\me\\Temp\\xyz1234.tmp", 1},
        {"C:\\users\\me\\Temp\\xyzw1234.tmp", 0},
        {"C:\\users\\me\\Temp\\Az.tmp", 0},
        {"C:\\users\\me\\Temp\\A12.txt", 0},
        {"C:\\users\\me\\Temp\\A12.tmp.bat", 0},
        {"C:\\users\\me\\Temp\\sub\\A12.tmp", 0},
        {"C:\\users\\me\\Temp\\..\\A12.tmp", 0},
        {"C:\\users\\me\\Temp2\\A12.tmp", 0},
        {"C:\\users\\me\\A12.tmp", 0},
        {"C:\\windows\\win.ini", 0},
        {"C:\\users\\me\\Temp\\.tmp", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ok, DDE_IsArgFilePath(c.path, dir)) << c.path;
        // A trailing backslash on the directory must not change any result.
        EXPECT_EQ(c.ok, DDE_IsArgFilePath(c.path, "C:\\users\\me\\Temp\\")) << c.path;
    }
}

TEST(DDEArgs, StripLineEnds)
{
    char text[] = "\"a\",\r\n\"b\"\n,3\r";
    // Works in place and returns the new length, here 9 of 13 characters; lone CRs and LFs go as
    // well as pairs.
    size_t n = DDE_StripLineEnds(text, strlen(text));
    EXPECT_EQ(std::string("\"a\",\"b\",3"), std::string(text, n));
}

TEST(DDEArgs, UsableSchemes)
{
    // 63 characters is the longest scheme accepted, and a colon is refused anywhere.
    const struct {
        std::string scheme;
        int ok;
    } cases[] = {
        {"foo", 1},
        {"x-my.scheme+1", 1},
        {std::string(63, 's'), 1},
        {std::string(64, 's'), 0},
        {std::string(10000, 's'), 0},
        {"a:b", 0},
        {"foo:", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ok, DDE_IsUsableScheme(c.scheme.c_str())) << c.scheme.substr(0, 20);
    EXPECT_EQ(0, DDE_IsUsableScheme(nullptr));
}
