#include "core/url.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string.h>
#include <vector>

#include "core/mem.h"

namespace {

// A heap copy of exactly strlen + 1 bytes, so that any read or write past
// the NUL is caught by the address sanitizer.
struct ExactBuf {
    char *p;
    explicit ExactBuf(const std::string &s, size_t extra = 0)
    {
        p = (char *)malloc(s.size() + 1 + extra);
        memcpy(p, s.c_str(), s.size() + 1);
    }
    ~ExactBuf() { free(p); }
    ExactBuf(const ExactBuf &) = delete;
    ExactBuf &operator=(const ExactBuf &) = delete;
};

std::string Take(char *heap)
{
    std::string s = heap ? heap : "<none>";
    Mem_Free(heap);
    return s;
}

std::string Part(const char *p)
{
    return p ? std::string(p) : std::string("<none>");
}

std::string Parse(const char *name, const char *base, int wanted)
{
    return Take(Url_Parse(name, base, wanted));
}

} // namespace

TEST(UrlSplit, FindsEachPart)
{
    struct Case {
        const char *text, *access, *host, *absolute, *relative, *anchor;
    };
    const char *N = "<none>";
    const Case cases[] = {
        {"http://h:81/a/b#x", "http", "h:81", "a/b", N, "x"},
        {"news:comp.x", "news", N, N, "comp.x", N},
        {"file:///c|/x", "file", "", "c|/x", N, N},
        {"#top", N, N, N, N, "top"},
        {"a:b:c/d", "a", N, N, "c/d", N},
        {"/abs/p?q", N, N, "abs/p?q", N, N},
        {"rel/p:x", N, N, N, "rel/p:x", N},
        {"//h", N, "h", N, N, N},
        {"http://h/p#a#b", "http", "h", "p", N, "a"},
        {"http:", "http", N, N, N, N},
        {"x#a:b/c", N, N, N, "x", "a:b/c"},
        {"", N, N, N, N, N},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ExactBuf buf(c.text);
        UrlParts parts;
        Url_Split(buf.p, &parts);
        EXPECT_EQ(Part(parts.access), c.access);
        EXPECT_EQ(Part(parts.host), c.host);
        EXPECT_EQ(Part(parts.absolute), c.absolute);
        EXPECT_EQ(Part(parts.relative), c.relative);
        EXPECT_EQ(Part(parts.anchor), c.anchor);
    }

    UrlParts parts;
    memset(&parts, 0xAB, sizeof(parts));
    Url_Split(nullptr, &parts);
    EXPECT_EQ(parts.access, nullptr);
    EXPECT_EQ(parts.anchor, nullptr);
}

TEST(UrlParse, WantedPartsAndHostTidying)
{
    struct Case {
        const char *name;
        int wanted;
        const char *expected;
    };
    const Case cases[] = {
        {"http://host", 31, "http://host/"},
        {"http://host#top", 31, "http://host/#top"},
        {"HTTP://HOST:80/", 31, "HTTP://HOST:80/"},
        {"http://host:80/x", 31, "http://host/x"},
        {"gopher://h:70/", 31, "gopher://h/"},
        {"gopher://h:80/", 31, "gopher://h:80/"},
        {"ftp://h:80/", 8, "h:80"},
        {"http://host.:81/", 31, "http://host:81/"},
        {"http://host./", 31, "http://host/"},
        {"http://host.:80/", 31, "http://host/"},
        {"http://h:81/a/b#x", 16, "http"},
        {"http://h:81/a/b#x", 17, "http:"},
        {"http://h:81/a/b#x", 8, "h:81"},
        {"http://h:81/a/b#x", 9, "//h:81"},
        {"http://h:81/a/b#x", 25, "http://h:81"},
        {"http://h:81/a/b#x", 4, "a/b"},
        {"http://h:81/a/b#x", 5, "/a/b"},
        {"http://h:81/a/b#x", 2, "x"},
        {"http://h:81/a/b#x", 3, "#x"},
        {"http://h:81/a/b#x", 0, ""},
        {"http://host", 4, ""},
        {"http://h/p#a#b", 2, "a"},
        {"news:comp.x", 31, "news:comp.x"},
        {"mailto:a@b", 31, "mailto:a@b"},
        {"file:///c|/x", 31, "file:///c|/x"},
        {"", 31, "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " wanted " + std::to_string(c.wanted));
        EXPECT_EQ(Parse(c.name, "", c.wanted), c.expected);
    }
    EXPECT_EQ(Parse(nullptr, nullptr, 31), "/");
    EXPECT_EQ(Parse("http://h/x", nullptr, 31), "http://h/x");
}

TEST(UrlParse, ResolvesAgainstBase)
{
    struct Case {
        const char *name, *base, *expected;
    };
    const char *B = "http://h/a/b?q";
    const Case cases[] = {
        // relative paths, dot segments
        {"c", B, "http://h/a/c"},
        {"./c", B, "http://h/a/c"},
        {"../c", B, "http://h/c"},
        {"../../c", B, "http://h/c"},
        {"d/../c", B, "http://h/a/c"},
        {"c/./d", "http://h/a/b", "http://h/a/c/d"},
        {"c", "http://h", "http://h/c"},
        {"c", "http://h/", "http://h/c"},
        {"c", "http://h/a/b?q=/z/y", "http://h/a/c"},
        // query and fragment
        {"c?y", B, "http://h/a/c?y"},
        {"?y", B, "http://h/a/?y"},
        {"#x", B, "http://h/a/b?q#x"},
        {"", B, B},
        {"", "http://h/a#s", "http://h/a#s"},
        {"#t", "http://h/a#s", "http://h/a#t"},
        // a base's anchor is not carried to another document
        {"c", "http://h/a#s", "http://h/c"},
        {"/c", "http://h/a#s", "http://h/c"},
        {"//g/", "http://h/a#s", "http://g/"},
        // absolute path, absolute URL, network path
        {"/c", B, "http://h/c"},
        {"ftp://g/y", B, "ftp://g/y"},
        {"http://g", B, "http://g/"},
        {"http://g/y#z", B, "http://g/y#z"},
        {"//g/y", B, "http://g/y"},
        {"//g", B, "http://g/"},
        {"//h/y", B, "http://h/y"},
        // scheme only: same scheme inherits, another does not
        {"http:c", "http://h/a/b", "http://h/a/c"},
        {"ftp:c", "http://h/a/b", "ftp:c"},
        {"mailto:x@y", B, "mailto:x@y"},
        // default port of the resolved host
        {"c", "http://h:80/a/b", "http://h/a/c"},
        // bases without hosts
        {"y", "news:comp.x", "news:y"},
        {"", "news:comp.x", "news:comp.x"},
        {"b", "file:///c|/dir/a.htm", "file:///c|/dir/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " against " + c.base);
        EXPECT_EQ(Parse(c.name, c.base, URL_PART_ALL), c.expected);
    }
    // Parts of a resolved URL.
    EXPECT_EQ(Parse("../c#x", B, URL_PART_PATH | URL_PART_PUNCT), "/c");
    EXPECT_EQ(Parse("c", B, URL_PART_ACCESS | URL_PART_HOST | URL_PART_PUNCT), "http://h");
    EXPECT_EQ(Parse("//g:80/y", B, URL_PART_HOST), "g");
}

TEST(UrlParse, LongInputIsCutNotOverrun)
{
    std::string longPath(5000, 'a');
    std::string name = "http://h/" + longPath;
    std::string got = Parse(name.c_str(), "", URL_PART_ALL);
    EXPECT_EQ(got, name.substr(0, URL_MAX));

    // Both at the limit: the result, built from both, is cut as well.
    std::string base = "http://h/" + std::string(1500, 'b') + "/x";
    std::string rel = std::string(1500, 'c');
    got = Parse(rel.c_str(), base.c_str(), URL_PART_ALL);
    ASSERT_EQ(got.size(), (size_t)URL_MAX);
    EXPECT_EQ(got.compare(0, 9, "http://h/"), 0);

    std::string host = "http://" + std::string(3000, 'h') + ":80/";
    got = Parse(host.c_str(), "", URL_PART_HOST);
    EXPECT_LE(got.size(), (size_t)URL_MAX);
}

TEST(UrlParse, WholeResolutionKeepsLongURLs)
{
    struct Case {
        std::string name, base, want;
    } cases[] = {
        {std::string(1500, 'c'), "http://h/" + std::string(1500, 'b') + "/x",
         "http://h/" + std::string(1500, 'b') + "/" + std::string(1500, 'c')},
        {"http://h/" + std::string(5000, 'a'), "", "http://h/" + std::string(5000, 'a')},
        {"../" + std::string(2000, 'd'), "http://h/a/b/c", "http://h/a/" + std::string(2000, 'd')},
        {"c.html", "http://h/a/b.html", "http://h/a/c.html"},
    };
    for (const Case &c : cases) {
        char *got = Url_ParseWhole(c.name.c_str(), c.base.c_str(), URL_PART_ALL);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), c.want) << c.name.substr(0, 40);
        Mem_Free(got);
    }
}

TEST(UrlParse, OutOfMemoryGivesNone)
{
    for (int n = 0; n < 3; n++) {
        Mem_FailAfter(n);
        char *r = Url_Parse("c", "http://h/a/b", URL_PART_ALL);
        Mem_FailAfter(-1);
        EXPECT_EQ(r, nullptr) << n;
        Mem_Free(r);
    }
}

TEST(UrlSimplify, RemovesDotSegments)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"http://h/a/b/../c", "http://h/a/c"},
        {"http://h/a/./b", "http://h/a/b"},
        {"http://h/../x", "http://h/x"},
        {"http://h/a/../../../x", "http://h/x"},
        {"http://h/a/b/c/../../d", "http://h/a/d"},
        {"http://h/a/b/..", "http://h/a"},
        {"http://h/a/.", "http://h/a"},
        {"a/./b/./c", "a/b/c"},
        {"/a/..", "/"},
        {"/a/../.", "/"},
        {"/a/b/../../.", "/"},
        {"/a/b/../c", "/a/c"},
        {"../../a", "../../a"},
        {"/../a", "/../a"},
        {"/x/../../a", "/../a"},
        {"a/..b/c", "a/..b/c"},
        {"a/.b", "a/.b"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ExactBuf buf(c.in);
        Url_Simplify(buf.p);
        EXPECT_STREQ(buf.p, c.out);
    }
    Url_Simplify(nullptr);
}

TEST(UrlWithoutPassword, DropsOnlyThePassword)
{
    struct Case {
        const char *url;
        const char *kept;
    } cases[] = {
        {"ftp://tester:s3cr3t@host/file", "ftp://tester@host/file"},
        {"ftp://tester:s3cr3t@host:2121/dir/", "ftp://tester@host:2121/dir/"},
        {"ftp://tester@host/file", "ftp://tester@host/file"},
        {"ftp://:s3cr3t@host/", "ftp://host/"},
        {"ftp://tester:@host/", "ftp://tester@host/"},
        // The last '@' of the host part ends the user part.
        {"ftp://me@example.org:p@ss@host/x", "ftp://me@example.org@host/x"},
        // An '@' or ':' after the host part is no user part.
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"http://host:8080/?q=a:b@c", "http://host:8080/?q=a:b@c"},
        {"http://host#a:b@c", "http://host#a:b@c"},
        {"news:abc@host", "news:abc@host"},
        {"mailto:user:x@host", "mailto:user:x@host"},
        {"relative/a:b@c", "relative/a:b@c"},
        {"", ""},
    };
    for (const Case &k : cases) {
        ExactBuf url(k.url);
        char *kept = Url_WithoutPassword(url.p);
        ASSERT_NE(kept, nullptr);
        EXPECT_STREQ(kept, k.kept) << k.url;
        Mem_Free(kept);
    }
    char *none = Url_WithoutPassword(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    Mem_Free(none);
}

TEST(UrlCopyOverlapping, CopiesInBothDirections)
{
    char text[16] = "abcdef";
    Url_CopyOverlapping(text, text + 2);
    EXPECT_STREQ(text, "cdef");
    strcpy(text, "abcdef");
    Url_CopyOverlapping(text + 2, text);
    EXPECT_STREQ(text, "ababcdef");
    Url_CopyOverlapping(nullptr, text);
    Url_CopyOverlapping(text, nullptr);
    EXPECT_STREQ(text, "ababcdef");
}

TEST(UrlEscape, EscapesOutsideTheClass)
{
    struct Case {
        const char *in;
        int mask;
        char kept;
        const char *out;
    };
    const Case cases[] = {
        {"a b+c/d", URL_ESCAPE_STRICT, 0, "a%20b%2Bc%2Fd"},
        {"a b+c/d", URL_ESCAPE_NAME, 0, "a%20b+c%2Fd"},
        {"a b+c/d", URL_ESCAPE_PATH, 0, "a%20b+c/d"},
        {"Az09*-.@_", URL_ESCAPE_STRICT, 0, "Az09*-.@_"},
        {"\xE9", URL_ESCAPE_PATH, 0, "%E9"},
        {"\x01\x1F\x7F\xFF", URL_ESCAPE_PATH, 0, "%01%1F%7F%FF"},
        {"c|/x:y~%", URL_ESCAPE_PATH, '|', "c|/x%3Ay%7E%25"},
        {"c|/x", URL_ESCAPE_PATH, 0, "c%7C/x"},
        {"a\tb", URL_ESCAPE_PATH, '\t', "a\tb"},
        {"", URL_ESCAPE_PATH, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Take(Url_Escape(c.in, c.mask, c.kept)), c.out);
    }
    EXPECT_EQ(Take(Url_Escape(nullptr, URL_ESCAPE_PATH, 0)), "");

    Mem_FailAfter(0);
    char *r = Url_Escape("a b", URL_ESCAPE_PATH, 0);
    Mem_FailAfter(-1);
    EXPECT_EQ(r, nullptr);
}

TEST(UrlUnescape, DecodesOnlyWholeEscapes)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"a%2fb%41", "a/bA"},
        {"%e9%E9", "\xE9\xE9"},
        {"100%25", "100%"},
        {"%%41", "%A"},
        {"plain", "plain"},
        // a '%' without two hexadecimal digits after it stays as it is
        {"%", "%"},
        {"a%", "a%"},
        {"a%4", "a%4"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"%4z%", "%4z%"},
        {"%G1", "%G1"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ExactBuf buf(c.in);
        EXPECT_EQ(Url_Unescape(buf.p), buf.p);
        EXPECT_STREQ(buf.p, c.out);
    }
    EXPECT_EQ(Url_Unescape(nullptr), nullptr);
}

TEST(UrlHexDigitValue, ValuesDigitsAndOthers)
{
    EXPECT_EQ(Url_HexDigitValue('0'), 0);
    EXPECT_EQ(Url_HexDigitValue('9'), 9);
    EXPECT_EQ(Url_HexDigitValue('A'), 10);
    EXPECT_EQ(Url_HexDigitValue('F'), 15);
    EXPECT_EQ(Url_HexDigitValue('a'), 10);
    EXPECT_EQ(Url_HexDigitValue('f'), 15);
    EXPECT_EQ(Url_HexDigitValue('g'), 16);
    EXPECT_EQ(Url_HexDigitValue('G'), 'G' - 'a' + 10);
}

TEST(UrlFromLocalPath, MakesPathsURLLike)
{
    char path[64] = "D:\\dir\\a b.htm";
    EXPECT_EQ(Url_FromLocalPath(path, sizeof(path)), 1);
    EXPECT_STREQ(path, "D|/dir/a%20b.htm");

    // Exactly enough room.
    ExactBuf exact("C:\\a b", 2);
    EXPECT_EQ(Url_FromLocalPath(exact.p, 9), 1);
    EXPECT_STREQ(exact.p, "C|/a%20b");
}

TEST(UrlFromLocalPath, LongPathIsCutAtACharacterBoundary)
{
    // 1024 blanks would need 3072 characters: the buffer must not overflow.
    std::vector<char> buf(1025, ' ');
    buf[1024] = '\0';
    char *heap = (char *)malloc(buf.size());
    memcpy(heap, buf.data(), buf.size());
    EXPECT_EQ(Url_FromLocalPath(heap, 1025), 0);
    std::string got = heap;
    free(heap);
    ASSERT_EQ(got.size(), 1023u); // 341 escapes; a 342nd would not fit
    for (size_t i = 0; i < got.size(); i += 3) ASSERT_EQ(got.substr(i, 3), "%20") << i;

    // With room for all of it.
    heap = (char *)malloc(3 * 1024 + 1);
    memcpy(heap, buf.data(), buf.size());
    EXPECT_EQ(Url_FromLocalPath(heap, 3 * 1024 + 1), 1);
    EXPECT_EQ(strlen(heap), 3u * 1024);
    free(heap);

    // Mixed: the cut falls before an escape that would only half fit.
    char small[8] = "ab cd";
    EXPECT_EQ(Url_FromLocalPath(small, 5), 0);
    EXPECT_STREQ(small, "ab");

    // A buffer that is not terminated within its size is cut to it.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Url_FromLocalPath(full, sizeof(full)), 0);
    EXPECT_STREQ(full, "abc");

    char one[1] = {'x'};
    EXPECT_EQ(Url_FromLocalPath(one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(Url_FromLocalPath(nullptr, 10), 0);
    char untouched[4] = "a";
    EXPECT_EQ(Url_FromLocalPath(untouched, 0), 0);
    EXPECT_STREQ(untouched, "a");
}

TEST(ProxyExclusion, MatchesHostSuffixAndPort)
{
    struct Case {
        const char *url, *list;
        int expected;
    };
    const char *L = "example.com, intra:81";
    const Case cases[] = {
        {"http://srv.example.com/", L, 1},
        {"http://intra:81/", L, 1},
        {"http://intra/", L, 0},
        {"http://intra/", "example.com, intra:81, ", 0},
        {"http://myexample.com/", L, 1}, // no dot boundary
        {"http://SRV.EXAMPLE.COM/", L, 0},
        {"http://srv.example.com:8080/", L, 1},
        {"http://example.co/", L, 0},
        {"http://intra./", "intra", 1},
        // ports: written, by scheme, 0 meaning 80
        {"http://intra/", "intra:80", 1},
        {"http://intra:80/", "intra:80", 1},
        {"http://intra:0/", "intra:80", 1},
        {"http://intra:8080/", "intra:80", 0},
        {"ftp://intra/", "intra:21", 1},
        {"gopher://intra/", "intra:70", 1},
        {"https://intra/", "intra:443", 1},
        {"news://intra/", "intra:80", 1},
        {"http://intra:99/", "intra:0", 1},
        {"http://intra:99/", "intra:", 1},
        {"http://any:8080/x", ":8080", 1},
        {"http://any/x", ":8080", 0},
        {"http://u:p@intra:81/", "intra:81", 1},
        // separators: blanks, controls, commas
        {"http://intra/", "a.com\tb.org\r\nintra", 1},
        {"http://intra/", ",,, intra ,,,", 1},
        {"http://intra/", " , \t", 0},
        // nothing to match
        {"http://intra/", "", 0},
        {"news:comp.x", ":80", 0},
        {"c", "intra", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in '" + c.list + "'");
        EXPECT_EQ(Proxy_IsExcludedBy(c.url, c.list), c.expected);
    }
    EXPECT_EQ(Proxy_IsExcludedBy(nullptr, "intra"), 0);
    EXPECT_EQ(Proxy_IsExcludedBy("http://intra/", nullptr), 0);

    Mem_FailAfter(0);
    int r = Proxy_IsExcludedBy("http://intra/", "intra");
    Mem_FailAfter(-1);
    EXPECT_EQ(r, 0);
}

TEST(ProxyKind, BySchemeSettingsAndExclusion)
{
    UrlProxySettings all = {"http://p:8080/", "http://gp/", "http://fp/", "example.com, intra:81"};
    struct Case {
        const char *url;
        int32_t expected;
    };
    const Case cases[] = {
        {"http://x/", PROXY_HTTP},
        {"gopher://x/", PROXY_GOPHER},
        {"ftp://x/", PROXY_FTP},
        {"https://x/", PROXY_DIRECT},
        {"news:x", PROXY_DIRECT},
        {"HTTP://x/", PROXY_DIRECT},
        {"file:///c|/x", PROXY_DIRECT},
        {"no-colon", PROXY_DIRECT},
        {":x", PROXY_DIRECT},
        {"abcdefghijklmnop:x", PROXY_DIRECT},
        {"http://srv.example.com/", PROXY_DIRECT},
        {"http://intra:81/", PROXY_DIRECT},
        {"http://intra/", PROXY_HTTP},
        {"ftp://srv.example.com/", PROXY_DIRECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Proxy_KindForURLWith(c.url, &all), c.expected);
    }

    UrlProxySettings httpOnly = {"http://p/", "", nullptr, nullptr};
    EXPECT_EQ(Proxy_KindForURLWith("http://x/", &httpOnly), PROXY_HTTP);
    EXPECT_EQ(Proxy_KindForURLWith("gopher://x/", &httpOnly), PROXY_DIRECT);
    EXPECT_EQ(Proxy_KindForURLWith("ftp://x/", &httpOnly), PROXY_DIRECT);
    EXPECT_EQ(Proxy_KindForURLWith("http://x/", nullptr), PROXY_DIRECT);
    EXPECT_EQ(Proxy_KindForURLWith(nullptr, &all), PROXY_DIRECT);
}

TEST(ProxyKind, InstalledSettingsAreReadLive)
{
    char http[32] = "http://p/";
    char noProxy[32] = "";
    UrlProxySettings s = {http, nullptr, nullptr, noProxy};
    Url_SetProxySettings(&s);
    EXPECT_EQ(Proxy_KindForURL("http://intra/"), PROXY_HTTP);
    strcpy(noProxy, "intra");
    EXPECT_EQ(Proxy_IsExcluded("http://intra/"), 1);
    EXPECT_EQ(Proxy_KindForURL("http://intra/"), PROXY_DIRECT);
    http[0] = '\0';
    EXPECT_EQ(Proxy_KindForURL("http://other/"), PROXY_DIRECT);
    Url_SetProxySettings(nullptr);
    EXPECT_EQ(Proxy_IsExcluded("http://intra/"), 0);
}

TEST(UrlRecord, SplitsAnchorAtTheLastHash)
{
    UrlRecord *rec = UrlRec_New("http://h/p#a#b");
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->askedURL, "http://h/p#a");
    EXPECT_STREQ(rec->currentURL, "http://h/p#a");
    EXPECT_STREQ(rec->askedAnchor, "b");
    EXPECT_STREQ(rec->currentAnchor, "b");
    EXPECT_NE(rec->askedURL, rec->currentURL);
    EXPECT_EQ(rec->proxyKind, PROXY_DIRECT);
    UrlRec_Free(rec);

    rec = UrlRec_New("http://h/p");
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->askedURL, "http://h/p");
    EXPECT_EQ(rec->askedAnchor, nullptr);
    EXPECT_EQ(rec->currentAnchor, nullptr);
    UrlRec_Free(rec);

    rec = UrlRec_New("#x");
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->askedURL, "");
    EXPECT_STREQ(rec->askedAnchor, "x");
    UrlRec_Free(rec);

    rec = UrlRec_New(nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->currentURL, "");
    UrlRec_Free(rec);
    UrlRec_Free(nullptr);
}

TEST(UrlRecord, SetKeepsAskedPartsAndRecomputesProxy)
{
    UrlProxySettings s = {"http://p/", nullptr, "http://fp/", "nearby"};
    Url_SetProxySettings(&s);

    UrlRecord *rec = UrlRec_New("http://h/p#sec");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->proxyKind, PROXY_HTTP);

    // No anchor in the new URL: the asked one is carried over.
    EXPECT_EQ(UrlRec_Set(rec, "ftp://g/q"), PROXY_FTP);
    EXPECT_STREQ(rec->currentURL, "ftp://g/q");
    EXPECT_STREQ(rec->currentAnchor, "sec");
    EXPECT_STREQ(rec->askedURL, "http://h/p");
    EXPECT_STREQ(rec->askedAnchor, "sec");

    EXPECT_EQ(UrlRec_Set(rec, "http://nearby/r#z"), PROXY_DIRECT);
    EXPECT_STREQ(rec->currentURL, "http://nearby/r");
    EXPECT_STREQ(rec->currentAnchor, "z");
    EXPECT_EQ(rec->proxyKind, PROXY_DIRECT);
    UrlRec_Free(rec);

    rec = UrlRec_New("http://h/p");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(UrlRec_Set(rec, "http://h/q"), PROXY_HTTP);
    EXPECT_EQ(rec->currentAnchor, nullptr);
    UrlRec_Free(rec);

    EXPECT_EQ(UrlRec_Set(nullptr, "http://h/"), -1);
    Url_SetProxySettings(nullptr);
}

TEST(UrlRecord, OutOfMemoryLeavesNoHalfRecord)
{
    // Every allocation in turn fails; the sanitizer's leak check covers the
    // clean-up.
    for (int n = 0; n < 8; n++) {
        Mem_FailAfter(n);
        UrlRecord *rec = UrlRec_New("http://h/p#a");
        Mem_FailAfter(-1);
        if (rec) {
            EXPECT_STREQ(rec->currentURL, "http://h/p");
            EXPECT_STREQ(rec->currentAnchor, "a");
        }
        UrlRec_Free(rec);
    }
    for (int n = 0; n < 2; n++) {
        UrlRecord *rec = UrlRec_New("http://h/p#a");
        ASSERT_NE(rec, nullptr);
        Mem_FailAfter(n);
        int32_t kind = UrlRec_Set(rec, "http://g/q");
        Mem_FailAfter(-1);
        EXPECT_EQ(kind, -1) << n;
        EXPECT_EQ(rec->currentURL, nullptr);
        EXPECT_EQ(rec->currentAnchor, nullptr);
        EXPECT_STREQ(rec->askedURL, "http://h/p");
        UrlRec_Free(rec);
    }
}

TEST(StrStrip, TrimsBothEnds)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"  a b \t\r\n", "a b"}, {"\r\n", ""}, {"", ""}, {"x", "x"}, {"\t x\x0B", "x\x0B"},
    };
    for (const Case &c : cases) {
        ExactBuf buf(c.in);
        EXPECT_STREQ(Str_Strip(buf.p), c.out) << c.in;
    }
    EXPECT_EQ(Str_Strip(nullptr), nullptr);
}

TEST(StrCompareNoCase, FoldsCaseAndOrders)
{
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"Content-Type", "content-type", 0},
        {"abc", "abd", 'c' - 'd'},
        {"abd", "ABC", 'd' - 'c'},
        {"abcd", "abc", 1},
        {"abc", "abcd", -1},
        {"a", "Z", 'a' - 'z'},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Str_CompareNoCase(c.a, c.b), c.expected);
    }

    const struct {
        const char *a, *b;
        size_t n;
        int expected;
    } bounded[] = {
        {"abcX", "ABCy", 3, 0},
        {"Hello", "help", 4, 'l' - 'p'},
        {"ab", "abc", 3, -'c'},
        {"abc", "ab", 5, 'c'},
        {"ab", "AB", 10, 0},
        {"x", "y", 0, 0},
    };
    for (const auto &c : bounded) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Str_CompareNoCaseN(c.a, c.b, c.n), c.expected);
    }
}

TEST(StrNextField, SplitsBlankSeparatedAndQuotedFields)
{
    ExactBuf buf("  one \"two \\\"q\\\" x\"\tthree  ");
    char *p = buf.p;
    std::vector<std::string> fields;
    while (char *f = Str_NextField(&p)) fields.push_back(f);
    EXPECT_EQ(fields, (std::vector<std::string>{"one", "two \\\"q\\\" x", "three"}));
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(Str_NextField(&p), nullptr);

    // Unterminated quote with a backslash at the very end.
    ExactBuf open("\"abc\\");
    p = open.p;
    EXPECT_STREQ(Str_NextField(&p), "abc\\");
    EXPECT_EQ(*p, '\0');

    ExactBuf last("last");
    p = last.p;
    EXPECT_STREQ(Str_NextField(&p), "last");
    EXPECT_EQ(p, last.p + 4);

    char *none = nullptr;
    EXPECT_EQ(Str_NextField(&none), nullptr);
    EXPECT_EQ(Str_NextField(nullptr), nullptr);
}

TEST(UrlGarbage, RandomInputNeverCrashes)
{
    // Bytes drawn mostly from the URL punctuation so that the grammar's
    // corners are reached often.
    static const char kAlphabet[] = "/:#.?%@|\\aAzZ09fF ,\t";
    std::mt19937 rng(12345);
    auto randomText = [&](size_t maxLen) {
        std::string s;
        size_t len = rng() % (maxLen + 1);
        for (size_t i = 0; i < len; i++) {
            if (rng() % 8 == 0) s.push_back((char)(1 + rng() % 255));
            else s.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
        }
        return s;
    };
    UrlProxySettings s = {"http://p/", "http://p/", "http://p/", ":80 intra a.b:70"};
    Url_SetProxySettings(&s);

    for (int i = 0; i < 20000; i++) {
        size_t maxLen = (i % 100 == 0) ? 3000 : 40;
        std::string name = randomText(maxLen), base = randomText(maxLen);

        char *r = Url_Parse(name.c_str(), base.c_str(), (int)(rng() % 32));
        ASSERT_NE(r, nullptr);
        ASSERT_LE(strlen(r), (size_t)URL_MAX);
        Mem_Free(r);

        {
            ExactBuf b(name);
            UrlParts parts;
            Url_Split(b.p, &parts);
        }
        {
            ExactBuf b(name);
            Url_Simplify(b.p);
            ASSERT_LE(strlen(b.p), name.size() > 0 ? name.size() : 1);
        }
        {
            ExactBuf b(name);
            Url_Unescape(b.p);
            ASSERT_LE(strlen(b.p), name.size());
        }
        {
            size_t extra = rng() % 64;
            ExactBuf b(name, extra);
            Url_FromLocalPath(b.p, name.size() + 1 + extra);
            ASSERT_LE(strlen(b.p), name.size() + extra);
        }
        Mem_Free(Url_Escape(name.c_str(), 1 << (rng() % 3), (char)(rng() % 128)));
        Proxy_IsExcludedBy(name.c_str(), base.c_str());
        Proxy_KindForURL(name.c_str());

        UrlRecord *rec = UrlRec_New(name.c_str());
        ASSERT_NE(rec, nullptr);
        UrlRec_Set(rec, base.c_str());
        UrlRec_Free(rec);

        {
            ExactBuf b(name);
            char *p = b.p;
            int guard = 0;
            while (Str_NextField(&p)) ASSERT_LT(++guard, 4000);
            ExactBuf t(base);
            Str_Strip(t.p);
        }
    }
    Url_SetProxySettings(nullptr);
}
