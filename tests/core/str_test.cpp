/*
 * Checks the string, memory-copy, path and suffix helpers, mostly by looping over tables of inputs
 * and expected results and printing the input when a row fails. Buffers are prefilled with a
 * marker or allocated at their exact size, so that a byte written too far shows up. Blocks that
 * the duplicating helpers return are released with Mem_Free. The simulated allocation failure is
 * shared by the whole program, so the test that turns it on also turns it off.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"

namespace {

// The expected result is compared for equality, so it must be exactly -1, 0 or 1 and not just
// carry the right sign.
struct CmpCase {
    const char *a;
    const char *b;
    int expected;
};

TEST(StrCaseCmp, FoldsLettersAndComparesOtherBytesSigned)
{
    const CmpCase cases[] = {
        {"abc", "ABD", -1},
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"HeLLo", "hello", 0},
        {"a", "z", -1},      // sign only, never the difference
        {"z", "a", 1},
        {"_", "A", -1},      // 'A' compares as 'a', which is above '_'
        {"\xE9", "a", -1},   // bytes above 127 are negative
        {"a", "\xE9", 1},
        {"", "\xE9", -1},    // a prefix is smaller even before a negative byte
        {"\xE9", "", 1},
        {"\xC9", "\xE9", -1}, // only A-Z fold
    };
    for (const CmpCase &c : cases) {
        EXPECT_EQ(Str_CaseCmp(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

TEST(StrCaseCmp, BoundedCompareStopsAfterN)
{
    EXPECT_EQ(Str_NCaseCmp("abcX", "ABCy", 3), 0);
    // The fourth byte decides: 'X' folds to 'x', which is below 'y'.
    EXPECT_EQ(Str_NCaseCmp("abcX", "ABCy", 4), -1);
    EXPECT_EQ(Str_NCaseCmp("abc", "abd", 3), -1);
    // The terminator takes part in the compare: in third place NUL meets 'c', which gives -1.
    EXPECT_EQ(Str_NCaseCmp("ab", "abc", 3), -1);
    // Both strings end before n is reached, and the compare stops there.
    EXPECT_EQ(Str_NCaseCmp("ab", "ab", 10), 0);
    EXPECT_EQ(Str_NCaseCmp("x", "y", 0), 0);
}

TEST(StrDup, CopiesAndPads)
{
    char *d = Str_Dup("hello");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "hello");
    Mem_Free(d);
    EXPECT_EQ(Str_Dup(nullptr), nullptr);

    char *n = Str_NDup("ab", 5);
    ASSERT_NE(n, nullptr);
    // Padded with zeros up to n and then terminated: 'a', 'b' and four NULs make 6 bytes.
    EXPECT_EQ(0, memcmp(n, "ab\0\0\0\0", 6));
    Mem_Free(n);

    n = Str_NDup("abcdef", 3);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "abc");
    Mem_Free(n);

    char *m = (char *)Mem_Dup("xyz", 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(0, memcmp(m, "xyz", 3));
    m[3] = '\0'; // the spare byte belongs to the block
    EXPECT_STREQ(m, "xyz");
    Mem_Free(m);

    // The length counts bytes, so an embedded NUL is copied like any other.
    char *e = (char *)Mem_DupExact("a\0b", 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(0, memcmp(e, "a\0b", 3));
    Mem_Free(e);
}

TEST(StrDup, AllocationFailureGivesNone)
{
    // With 0 the very next allocation fails. The checks are EXPECT, which goes on after a failure,
    // so the reset at the end is reached.
    Mem_FailAfter(0);
    EXPECT_EQ(Str_Dup("x"), nullptr);
    EXPECT_EQ(Str_NDup("x", 4), nullptr);
    EXPECT_EQ(Mem_Dup("x", 1), nullptr);
    EXPECT_EQ(Mem_DupExact("x", 1), nullptr);
    Mem_FailAfter(-1);
}

TEST(StrSmall, TrimIsTrueEndLower)
{
    char a[] = "ab  ";
    EXPECT_STREQ(Str_TrimRight(a), "ab");
    char b[] = "ab\t ";
    EXPECT_STREQ(Str_TrimRight(b), "ab\t"); // spaces only
    char c[] = "   ";
    EXPECT_STREQ(Str_TrimRight(c), "");
    EXPECT_EQ(Str_TrimRight(nullptr), nullptr);

    for (const char *t : {"yes", "YES", "Yes", "true", "TRUE", "tRuE"}) {
        EXPECT_EQ(Str_IsTrue(t), 1) << t;
    }
    // Only the whole words "yes" and "true" count; a missing, extra or leading character makes the
    // answer 0.
    for (const char *t : {"1", "on", "no", "false", "yess", "ye", " yes", ""}) {
        EXPECT_EQ(Str_IsTrue(t), 0) << t;
    }
    EXPECT_EQ(Str_IsTrue(nullptr), 0);

    const char *s = "four";
    EXPECT_EQ(Str_End(s), s + 4);

    // '[' directly follows 'Z', which tests the upper edge of the folded range, and \xC9 shows
    // that bytes above 127 stay.
    char l[] = "AbC-Z[\xC9";
    EXPECT_STREQ(Str_ToLower(l), "abc-z[\xC9");
}

TEST(StrCopy, BoundedAndAlwaysTerminated)
{
    char buf[8];
    memset(buf, 'X', sizeof buf);
    // The limit counts characters without the terminator, so 0 still writes the NUL at buf[0].
    EXPECT_EQ(Str_Copy(buf, "hello", 0), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[1], 'X');

    memset(buf, 'X', sizeof buf);
    Str_Copy(buf, nullptr, 5);
    EXPECT_STREQ(buf, "");

    memset(buf, 'X', sizeof buf);
    Str_Copy(buf, "hello", 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(buf[4], 'X'); // n + 1 bytes and no more

    Str_Copy(buf, "hi", 6);
    EXPECT_STREQ(buf, "hi");
    EXPECT_EQ(Str_Copy(nullptr, "x", 1), nullptr);

    char app[8] = "ab";
    // Here the limit applies to the added part alone: two characters of "cdef" follow "ab".
    EXPECT_EQ(Str_Append(app, "cdef", 2), app);
    EXPECT_STREQ(app, "abcd");
}

// Each case runs in a heap block of exactly totalSize bytes, so any write
// past it is caught by the address sanitizer as well as by the length check.
TEST(StrAppendLimit, NeverWritesPastItsBuffer)
{
    // totalSize covers the text already there, the addition and the NUL. With "abc" in 6 bytes, 6
    // - 3 - 1 = 2 characters of "defgh" fit.
    struct Case {
        const char *start;
        const char *add;
        size_t totalSize;
        const char *expected;
    };
    const Case cases[] = {
        {"abc", "defgh", 6, "abcde"},
        {"abc", "defgh", 9, "abcdefgh"},
        {"abc", "defgh", 20, "abcdefgh"},
        {"abc", "defgh", 4, "abc"}, // full: nothing fits
        {"", "xyz", 1, ""},
        {"", "xyz", 3, "xy"},
        {"ab", nullptr, 5, "ab"},
    };
    for (const Case &c : cases) {
        char *buf = (char *)Mem_Alloc(c.totalSize);
        ASSERT_NE(buf, nullptr);
        memcpy(buf, c.start, strlen(c.start) + 1);
        EXPECT_EQ(Str_AppendLimit(buf, c.add, c.totalSize), buf);
        EXPECT_STREQ(buf, c.expected) << c.start << " + " << (c.add ? c.add : "(none)")
                                      << " in " << c.totalSize;
        EXPECT_LT(strlen(buf), c.totalSize);
        Mem_Free(buf);
    }

    char canary[8];
    memset(canary, 'X', sizeof canary);
    canary[0] = 'a';
    canary[1] = '\0';
    Str_AppendLimit(canary, "bcdef", 0); // no room at all: untouched
    EXPECT_STREQ(canary, "a");
    EXPECT_EQ(canary[2], 'X');
}

TEST(StrShortenURL, KeepsHostAndLongestFittingTail)
{
    struct Case {
        std::string url;
        std::string expected;
    };
    const std::string host = "http://www.example.com"; // 22 characters
    const std::string exact48 = host + "/aaaa/bbbb/cccc/dddddd.htm";
    ASSERT_EQ(exact48.size(), 48u);
    const std::string fits22 = "/" + std::string(21, 'b'); // prefix + "/..." + this = 48
    const std::string longHost = "http://" + std::string(45, 'h') + "/x/y";
    // 65 characters. The last tail has 23, and 22 + 4 + 23 = 49 is one too many, so the result is
    // "..." and the last 45 characters.
    const std::string noSlashFits = host + "/" + std::string(19, 'a') + "/" + std::string(22, 'b');

    // The limit is 48. In the fourth row dropping "/alpha" gives 22 + 4 + 21 = 47; in the fifth
    // that tail would need 53, so the next one is taken.
    const Case cases[] = {
        {"", ""},
        {"http://h/x", "http://h/x"},
        {exact48, exact48},
        // 49 characters: the first tail that fits is the longest one
        {host + "/alpha/beta/gamma/delta.htm", host + "/.../beta/gamma/delta.htm"},
        {host + "/alpha/betabetabe/gamma/delta.htm", host + "/.../gamma/delta.htm"},
        {host + "/" + std::string(19, 'a') + fits22, host + "/..." + fits22},
        // no tail fits, or the host alone is too long
        {noSlashFits, "..." + noSlashFits.substr(noSlashFits.size() - 45)},
        {longHost, "..." + longHost.substr(longHost.size() - 45)},
    };
    for (const Case &c : cases) {
        const char *shortened = Str_ShortenURL(c.url.c_str());
        EXPECT_EQ(std::string(shortened), c.expected) << c.url;
        EXPECT_LE(strlen(shortened), 48u);
    }
    EXPECT_STREQ(Str_ShortenURL(nullptr), "");
}

TEST(PathAndSuffix, BackslashAndSuffixRules)
{
    struct PathCase {
        const char *in;
        const char *out;
    };
    const PathCase paths[] = {
        {"C:\\dir", "C:\\dir\\"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", "\\"},
        {"C:/dir/", "C:/dir/\\"},
    };
    for (const PathCase &p : paths) {
        char buf[32];
        // Copies at most 30 characters, leaving room for the backslash and the NUL.
        Str_Copy(buf, p.in, sizeof buf - 2);
        Path_AddBackslash(buf);
        EXPECT_STREQ(buf, p.out) << p.in;
    }

    struct SuffixCase {
        const char *name;
        const char *suffix;
        int expected;
    };
    // The results fit a case-blind compare of the text from the last dot on, so a suffix has to
    // bring its dot.
    const SuffixCase suffixes[] = {
        {"page.HTM", ".htm", 1},
        {"a.b.htm", ".htm", 1},
        {"page.htm.bak", ".htm", 0},
        {"noext", ".htm", 0},
        {"page.html", ".htm", 0},
        {"file.", ".", 1},
        {"page.htm", "htm", 0},
    };
    for (const SuffixCase &s : suffixes) {
        EXPECT_EQ(File_HasSuffix(s.name, s.suffix), s.expected) << s.name << " " << s.suffix;
    }
}

} // namespace
