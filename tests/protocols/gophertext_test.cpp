// Gopher selector lines and menu-line links.
#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "protocols/gophertext.h"

namespace {

// Checks the text rules of gopher without a network: a URL path becomes a selector line, a menu
// line becomes display text and a link target, and a CSO reply line yields its field. Tables of
// cases drive the selector and menu tests. Those parsers return a kind and hand out strings
// through pointers that stay null when there is nothing to give; the tests release the strings
// with Mem_Free.
TEST(GopherSelector, TypeAndLineFromThePath)
{
    // In a query, '+' turns into a blank before the escapes are decoded, so a%2Bb keeps its plus
    // and becomes "a+b". For type 2 whatever stands before the '?' is dropped, and an empty query
    // counts as none, as "/7/find?" shows.
    struct Case {
        const char *path;
        char type;
        int result;
        const char *line;
    } cases[] = {
        {"", '1', GOPHER_SELECTOR_SEND, "\r\n"},
        {"/", '1', GOPHER_SELECTOR_SEND, "\r\n"},
        {"/0/docs/a.txt", '0', GOPHER_SELECTOR_SEND, "/docs/a.txt\r\n"},
        {"/1/with%20blank", '1', GOPHER_SELECTOR_SEND, "/with blank\r\n"},
        {"/9/x.zip", '9', GOPHER_SELECTOR_SEND, "/x.zip\r\n"},
        {"/7/find", '7', GOPHER_SELECTOR_SEARCH_PAGE, nullptr},
        {"/7/find?", '7', GOPHER_SELECTOR_SEARCH_PAGE, nullptr},
        {"/7/find?two+words", '7', GOPHER_SELECTOR_SEND, "/find\ttwo words\r\n"},
        {"/7/f%69nd?a%2Bb", '7', GOPHER_SELECTOR_SEND, "/find\ta+b\r\n"},
        {"/2/", '2', GOPHER_SELECTOR_SEARCH_PAGE, nullptr},
        {"/2/?smith", '2', GOPHER_SELECTOR_SEND, "query smith\r\n"},
        {"/2/ignored?john+smith", '2', GOPHER_SELECTOR_SEND, "query john smith\r\n"},
        // Line ends and NULs never reach the server, escaped or not.
        {"/0/a%0D%0Adelete", '0', GOPHER_SELECTOR_REFUSED, nullptr},
        {"/0/a%0adelete", '0', GOPHER_SELECTOR_REFUSED, nullptr},
        {"/0/a%00b", '0', GOPHER_SELECTOR_REFUSED, nullptr},
        {"/7/find?x%0D%0Ay", '7', GOPHER_SELECTOR_REFUSED, nullptr},
        {"/2/?x%0Ay", '2', GOPHER_SELECTOR_REFUSED, nullptr},
    };
    for (const Case &k : cases) {
        // Preset to 0 because the type must be reported for every row, even when the selector is
        // refused.
        char type = 0;
        char *line = nullptr;
        EXPECT_EQ(Gopher_SelectorLine(k.path, &type, &line), k.result) << k.path;
        EXPECT_EQ(type, k.type) << k.path;
        if (k.line) {
            ASSERT_NE(line, nullptr) << k.path;
            EXPECT_EQ(std::string(line), k.line) << k.path;
        } else {
            // Search pages and refusals must leave no line behind, so a caller has nothing it
            // could send by mistake.
            EXPECT_EQ(line, nullptr) << k.path;
        }
        Mem_Free(line);
    }
}

TEST(GopherSelector, UnescapeStopsAtAnUnfinishedEscape)
{
    char out[32];
    // %41 is 'A', but "%4" lacks its second digit: it is dropped and the output ends there.
    Gopher_Unescape(out, "a%41%4");
    EXPECT_STREQ(out, "aA");
    // A digit of any other character counts as 0.
    Gopher_Unescape(out, "%zz%7e");
    // "%zz" counts as two zero digits and yields a NUL byte, so the result is checked by character
    // and not as a string; %7e after it still decodes to '~'.
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '~');
}

TEST(GopherMenu, LinesAndTheirLinks)
{
    // A line holds the type character and text, then selector, host and port, parted by tabs. The
    // type goes in front of the selector in the path, a port of 0 or a missing one is left out,
    // and a blank, '?' or byte above ASCII is escaped. Types 8 and T use the selector as the user
    // name, and w takes it as the complete address. With fewer than two tabs, a type 0 line is
    // shown whole, type character included.
    struct Case {
        const char *line;
        int kind;
        const char *text;
        const char *target;
    } cases[] = {
        {"0Hello text\t/hello.txt\thost\t70", GOPHER_MENU_LINK, "Hello text", "//host:70/0/hello.txt"},
        {"1Sub menu\t/dir\thost\t0", GOPHER_MENU_LINK, "Sub menu", "//host/1/dir"},
        {"9Blob\t/a b?c\thost\t7070\textra", GOPHER_MENU_LINK, "Blob", "//host:7070/9/a%20b%3fc"},
        {"0Latin\t/caf\xe9\thost\t70", GOPHER_MENU_LINK, "Latin", "//host:70/0/caf%e9"},
        {"8Login\t\thost\t23", GOPHER_MENU_LINK, "Login", "telnet://host:23/"},
        {"8Login\tguest\thost\t23", GOPHER_MENU_LINK, "Login", "telnet://guest@host:23/"},
        {"TMainframe\tops\tbig\t23", GOPHER_MENU_LINK, "Mainframe", "tn3270://ops@big:23/"},
        {"wWeb page\thttp://example.com/", GOPHER_MENU_WEB, "Web page", "http://example.com/"},
        {"0Two tabs only\t/sel\thost", GOPHER_MENU_LINK, "Two tabs only", "//host/0/sel"},
        {"0One tab\t/sel", GOPHER_MENU_TEXT, "0One tab", nullptr},
        {"0No tab", GOPHER_MENU_TEXT, "0No tab", nullptr},
        {"iJust information\tfake\t(NULL)\t0", GOPHER_MENU_TEXT, "Just information", nullptr},
        {"3Not found\terror\terror.host\t1", GOPHER_MENU_TEXT, "Not found", nullptr},
        {".", GOPHER_MENU_END, nullptr, nullptr},
        {"0", GOPHER_MENU_SKIP, nullptr, nullptr},
        {"", GOPHER_MENU_SKIP, nullptr, nullptr},
    };
    for (const Case &k : cases) {
        char *text = nullptr, *target = nullptr;
        EXPECT_EQ(Gopher_ParseMenuLine(k.line, &text, &target), k.kind) << k.line;
        // A std::string cannot be built from a null pointer, so null is replaced by "(none)" on
        // both sides and still compares as a value.
        EXPECT_EQ(std::string(text ? text : "(none)"), k.text ? k.text : "(none)") << k.line;
        EXPECT_EQ(std::string(target ? target : "(none)"), k.target ? k.target : "(none)") << k.line;
        // Text and target are separate allocations and each is released by itself.
        Mem_Free(text);
        Mem_Free(target);
    }
}

TEST(GopherCSO, FieldsAndEntryDigits)
{
    char digit = 0;
    const char *field = Gopher_CSOField("-200:1:name: Jane Smith", &digit);
    ASSERT_NE(field, nullptr);
    // The field starts after the second colon, so the colon in "name: Jane Smith" is part of it.
    EXPECT_STREQ(field, "name: Jane Smith");
    EXPECT_EQ(digit, '1');
    EXPECT_STREQ(Gopher_CSOField("-200:12:email:j@x", &digit), "email:j@x");
    // Entry 12 reports '2', the last digit of its number; that is enough to tell an entry from the
    // one right before or after it.
    EXPECT_EQ(digit, '2');
    // A line without an entry number and field gives null, and so does the final status line
    // below.
    EXPECT_EQ(Gopher_CSOField("-200 no fields", &digit), nullptr);
    EXPECT_EQ(Gopher_CSOField("200:Ok.", &digit), nullptr);
}

} // namespace
