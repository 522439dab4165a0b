// NNTP commands, group ranges, server settings, header and author names.
#include <gtest/gtest.h>

#include <string>

#include "protocols/newstext.h"

namespace {

// Checks the text handling of a news client without talking to a server. A URL's text becomes an
// NNTP command with an optional article range, the server's own numbers then settle which articles
// are shown, and the links before and after that range are worked out from it. Other helpers split
// a server setting into host and port and take header and author names apart. Each test runs a
// table of rows through its helpers, and the tests share no state.
TEST(NewsCommand, FromTheURLText)
{
    // The shape of the text picks the command: a star lists the groups, an "@" makes it an article
    // whose angle brackets are added when missing, and the rest is a group. The range after the
    // slash goes out through first and last, not into the command. A line break is refused, since
    // it would end the command and let the rest reach the server as a second one.
    struct Case {
        const char *spec;
        int result;
        const char *command;
        int kind;
        int32_t first, last;
    } cases[] = {
        {"*", 0, "LIST NEWSGROUPS\r\n", NEWS_KIND_GROUP_LIST, 0, 0},
        {"comp.lang.c", 0, "GROUP comp.lang.c\r\n", NEWS_KIND_GROUP, 0, 0},
        {"comp.lang.c/100-120", 0, "GROUP comp.lang.c\r\n", NEWS_KIND_GROUP, 100, 120},
        {"comp.lang.c/100", 0, "GROUP comp.lang.c\r\n", NEWS_KIND_GROUP, 100, 0},
        {"abc@host", 0, "ARTICLE <abc@host>\r\n", NEWS_KIND_ARTICLE, 0, 0},
        {"<abc@host>", 0, "ARTICLE <abc@host>\r\n", NEWS_KIND_ARTICLE, 0, 0},
        {"a\r\nQUIT", -1, nullptr, 0, 0, 0},
    };
    for (const Case &k : cases) {
        char command[NEWS_COMMAND_SIZE] = "";
        // These start at -1, so a row that expects 0 passes only if the function really wrote the
        // 0.
        int kind = -1;
        int32_t first = -1, last = -1;
        EXPECT_EQ(News_BuildCommand(k.spec, command, sizeof command, &kind, &first, &last), k.result)
            << k.spec;
        // After a refusal the outputs are not compared; such a row has no command to compare with.
        if (k.result != 0) continue;
        EXPECT_EQ(std::string(command), k.command) << k.spec;
        EXPECT_EQ(kind, k.kind) << k.spec;
        EXPECT_EQ(first, k.first) << k.spec;
        EXPECT_EQ(last, k.last) << k.spec;
    }
    // A URL longer than a command may be is refused, not cut.
    std::string group(1000, 'g');
    char command[NEWS_COMMAND_SIZE];
    int kind;
    int32_t first, last;
    EXPECT_EQ(News_BuildCommand(group.c_str(), command, sizeof command, &kind, &first, &last), -1);
}

TEST(NewsRange, ChosenFromTheURLAndTheServer)
{
    // Without a usable range a group of up to 40 articles is shown whole and a larger one is cut
    // to its last 20: 1-40 stays, while 1-41 becomes 22-41. A given range is first clamped to the
    // server's, so 5-2000 in 10-1000 becomes 10-1000. It is invalid if it then runs backwards, as
    // 2000-3000 does when its end drops to 1000.
    struct Case {
        int32_t urlFirst, urlLast, serverFirst, serverLast;
        int result;
        int32_t first, last;
    } cases[] = {
        {0, 0, 1, 1000, NEWS_RANGE_OK, 981, 1000},
        {0, 0, 1, 40, NEWS_RANGE_OK, 1, 40},
        {0, 0, 1, 41, NEWS_RANGE_OK, 22, 41},
        {100, 0, 1, 1000, NEWS_RANGE_OK, 981, 1000}, // a first number alone is ignored
        {100, 120, 1, 1000, NEWS_RANGE_OK, 100, 120},
        {0, 2000, 1, 1000, NEWS_RANGE_OK, 981, 1000},
        {5, 2000, 10, 1000, NEWS_RANGE_OK, 10, 1000},
        {600, 500, 1, 1000, NEWS_RANGE_INVALID, 600, 500},
        {2000, 3000, 1, 1000, NEWS_RANGE_INVALID, 2000, 1000},
        {0, 0, 1, 0, NEWS_RANGE_EMPTY_GROUP, 1, 0},
        {0, 0, 5, 4, NEWS_RANGE_EMPTY_GROUP, 5, 4},
    };
    for (const Case &k : cases) {
        int32_t first = -1, last = -1;
        EXPECT_EQ(News_ChooseRange(k.urlFirst, k.urlLast, k.serverFirst, k.serverLast, &first,
                                   &last),
                  k.result)
            << k.urlFirst << "-" << k.urlLast << " of " << k.serverFirst << "-" << k.serverLast;
        // The numbers in the invalid and empty rows are not compared, just the result code.
        if (k.result == NEWS_RANGE_OK) {
            EXPECT_EQ(first, k.first);
            EXPECT_EQ(last, k.last);
        }
    }
}

TEST(NewsRange, LinksBesideTheShownRangeStayInTheGroup)
{
    // The extreme values catch arithmetic that overflows, such as adding 20 to a last article near
    // INT32_MAX.
    const int32_t top = INT32_MAX, bottom = INT32_MIN;
    // A link spans 20 articles, or fewer where the group ends: before 500-519 comes 480-499, and
    // after 10-12 comes 13-32. Before 41-60 all 40 remaining articles, 1-40, go into one link, so
    // no short stub is left over. The 0 flags mark a side with nothing left to show.
    struct Case {
        int32_t first, last, serverFirst, serverLast;
        int earlier;
        int32_t earlierFrom, earlierTo;
        int later;
        int32_t laterFrom, laterTo;
    } cases[] = {
        {981, 1000, 1, 1000, 1, 961, 980, 0, 0, 0},
        {500, 519, 1, 1000, 1, 480, 499, 1, 520, 539},
        {41, 60, 1, 60, 1, 1, 40, 0, 0, 0},
        {1, 40, 1, 60, 0, 0, 0, 1, 41, 60},
        {10, 12, 1, 60, 1, 1, 9, 1, 13, 32},
        // At the ends of the numbers: nothing wraps round.
        {top - 36, top - 1, top - 47, top, 1, top - 47, top - 37, 1, top, top},
        {top - 19, top, 1, top, 1, top - 39, top - 20, 0, 0, 0},
        {bottom + 1, bottom + 20, bottom, bottom + 100, 1, bottom, bottom, 1, bottom + 21, bottom + 40},
        {bottom + 60, bottom + 70, bottom, top, 1, bottom + 40, bottom + 59, 1, bottom + 71, bottom + 90},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.first << "-" << k.last << " of " << k.serverFirst << "-"
                                        << k.serverLast);
        int32_t from = 0, to = 0;
        // An assertion, because from and to are reused for both directions and mean nothing if the
        // flag is wrong.
        ASSERT_EQ(News_EarlierRange(k.first, k.serverFirst, &from, &to), k.earlier);
        if (k.earlier) {
            EXPECT_EQ(from, k.earlierFrom);
            EXPECT_EQ(to, k.earlierTo);
        }
        ASSERT_EQ(News_LaterRange(k.last, k.serverLast, &from, &to), k.later);
        if (k.later) {
            EXPECT_EQ(from, k.laterFrom);
            EXPECT_EQ(to, k.laterTo);
        }
    }
}

TEST(NewsServer, SettingNamesHostAndPort)
{
    // Without a colon the port is 119, the standard NNTP port. With one, a whole number that fits
    // 16 bits must follow: nothing, 99999 and 12x are each refused. Spaces around the setting are
    // dropped.
    struct Case {
        const char *setting;
        int result;
        const char *host;
        uint16_t port;
    } cases[] = {
        {"news.example.org", 0, "news.example.org", 119},
        {"news.example.org:1119", 0, "news.example.org", 1119},
        {" 127.0.0.1:119 ", 0, "127.0.0.1", 119},
        {"", -1, nullptr, 0},
        {"host:", -1, nullptr, 0},
        {"host:99999", -1, nullptr, 0},
        {"host:12x", -1, nullptr, 0},
    };
    for (const Case &k : cases) {
        char host[64] = "";
        uint16_t port = 0;
        EXPECT_EQ(News_ParseServer(k.setting, host, sizeof host, &port), k.result) << k.setting;
        if (k.result == 0) {
            EXPECT_STREQ(host, k.host);
            EXPECT_EQ(port, k.port);
        }
    }
}

TEST(NewsNames, HeadersAndAuthors)
{
    // The name is compared with its colon and without regard to case. The colon is what rejects
    // "Subjects:", and a line shorter than the name does not match.
    EXPECT_TRUE(News_HeaderIs("Subject: hi", "SUBJECT:"));
    EXPECT_TRUE(News_HeaderIs("subject: hi", "SUBJECT:"));
    EXPECT_FALSE(News_HeaderIs("Subjects: hi", "SUBJECT:"));
    EXPECT_FALSE(News_HeaderIs("Sub", "SUBJECT:"));
    // A name before the angle brackets or inside parentheses wins over the address. A bare address
    // stands for itself with its spaces trimmed, but one in angle brackets with no name before it
    // gives an empty string.
    struct Case {
        const char *from;
        const char *name;
    } cases[] = {
        {"Jane Doe <jane@example.org>", "Jane Doe"},
        {"jane@example.org (Jane Doe)", "Jane Doe"},
        {"  jane@example.org  ", "jane@example.org"},
        {"<jane@example.org>", ""},
    };
    for (const Case &k : cases) {
        // The function takes writable text, so it gets a copy and not the literal.
        std::string copy = k.from;
        EXPECT_EQ(std::string(News_AuthorName(&copy[0])), k.name) << k.from;
    }
}

} // namespace
