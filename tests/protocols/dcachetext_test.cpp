// Index lines and the mapped rest of a URL.
#include "protocols/dcachetext.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

// Gives literal index lines and URL rests to the cache's text helpers. A line is split in place at
// its tabs, and the fields are then read as a file entry; a rest is judged by whether it stays
// below the mapped folder.
TEST(CacheIndexLines, FieldsAtTabRunsAndTheFileLine)
{
    // The double tab before 120 is one break, so there are ten fields, not eleven.
    char line[] = "F\thttp://h/a\t\t120\t784111777\t0\t900\ttext/html\tzel1A.TMP\t3\t7\n";
    char *f[CACHE_FIELDS_MAX];
    int n = CacheText_SplitFields(line, f, CACHE_FIELDS_MAX);
    ASSERT_EQ(n, 10);
    CacheIndexLine e;
    ASSERT_EQ(CacheText_ParseFileLine(f, n, &e), 1);
    EXPECT_STREQ(e.url, "http://h/a");
    EXPECT_EQ(e.size, 120u);
    EXPECT_EQ(e.lastModified, 784111777u);
    EXPECT_EQ(e.expires, 0u);
    EXPECT_EQ(e.lastUse, 900u);
    EXPECT_STREQ(e.type, "text/html");
    EXPECT_STREQ(e.file, "zel1A.TMP");
    EXPECT_EQ(e.hits, 3u);
    EXPECT_EQ(e.reserved, 7u);

    // Hits and the reserved word are optional; fewer than eight fields, or
    // another first field, are no file line.
    struct {
        const char *text;
        int ok;
    } cases[] = {
        {"F\tu\t1\t2\t3\t4\tt\tf", 1},
        {"F\tu\t1\t2\t3\t4\tt", 0},
        {"R\thttp://cd/\tD:\\site", 0},
        {"\t\tF\tu\t1\t2\t3\t4\tt\tf\r\n", 1},
        {"", 0},
    };
    for (const auto &c : cases) {
        // Splitting needs text it may change, hence the copy.
        std::string copy = c.text;
        n = CacheText_SplitFields(&copy[0], f, CACHE_FIELDS_MAX);
        EXPECT_EQ(CacheText_ParseFileLine(f, n, &e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(e.hits, 0u);
        }
    }
}

TEST(CacheMappedRest, StaysInsideTheDirectory)
{
    // Dots matter only as a whole path part: "a..b" and "...hidden" pass, while "..", also when
    // escaped or with a blank between the dots, does not. A colon is refused anywhere, which
    // covers drives and file streams.
    struct {
        const char *rest;
        int safe;
    } cases[] = {
        {"index.html", 1},
        {"dir/sub/page.html", 1},
        {"a..b/c.txt", 1},
        {"...hidden", 1},
        {"../secret.txt", 0},
        {"dir/../../x", 0},
        {"..%2fx", 0},
        {"..%2Fx", 0},
        {"%2e%2e/x", 0},
        {"%2E%2E\\x", 0},
        {"a%5c..%5cb", 0},
        {"dir/. ./x", 0},
        {"c:/windows/win.ini", 0},
        {"c%3a/windows", 0},
        {"file.txt:stream", 0},
        {"//host/share", 0},
        {"", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(CacheText_IsSafeRest(c.rest), c.safe) << c.rest;
}
