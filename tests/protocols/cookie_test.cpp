// The cookie store as plain logic: parsing, dates, domain and path
// defaulting, the Cookie header and the jar's lines.
#include "protocols/cookie.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "core/request.h"
#include "core/url.h"
#include "protocols/httpmsg.h"

namespace {

// Feeds Set-Cookie values, dates and jar lines to the cookie code and compares what comes out with
// literal text. The store is shared by the whole process, so the fixture empties it before and
// after each of its tests. Receive plays a server's reply into the store, Header asks what a
// request for a URL would carry, and the jar test sends the same store through temporary files.
// The date and domain tests touch no stored cookie and do without the fixture.
class CookieStore : public ::testing::Test {
protected:
    void SetUp() override { Cookie_FreeAll(); }
    void TearDown() override { Cookie_FreeAll(); }

    // Stores the Set-Cookie values as the reply to a GET of url.
    void Receive(const std::string &url, const std::vector<std::string> &values)
    {
        HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof *m);
        // Each value becomes a header of its own, in the given order, which later decides who is
        // newest within a path.
        for (const std::string &v : values) HTTPMsg_AppendHeader(m, "Set-Cookie", v.c_str());
        HTTPMsg_AppendHeader(m, "Content-Type", "text/html");
        UrlRecord *rec = UrlRec_New(url.c_str());
        // Only the URL is filled in; default domain and path are taken from it, so the record must
        // live until the response is processed.
        Request req = {};
        req.url = rec;
        Cookie_ProcessResponse(m->firstHeader, &req);
        UrlRec_Free(rec);
        HTTPMsg_Free(m);
    }
    static std::string Header(const std::string &url)
    {
        // The sixth character decides: "https:" matches and marks the request secure, while
        // "http:/" does not.
        char *text = Cookie_HeaderText(url.c_str(), strncmp(url.c_str(), "https:", 6) == 0);
        std::string s = text ? text : "<none>";
        Mem_Free(text);
        return s;
    }
};

// A year counts as 365 days, 31536000 seconds; leap days don't matter, since the caller only needs
// a time still ahead.
std::string Future(int years)
{
    char date[COOKIE_DATE_SIZE];
    Cookie_FormatDate(date, (int32_t)time(nullptr) + years * 365 * 86400);
    return date;
}

TEST(CookieDates, TheThreeFormsAndTheJarForm)
{
    const int32_t kRfcExample = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    // The weekday is not held against the date: 1 January 2050 is a Saturday, yet the row that
    // calls it Thu is still read.
    struct {
        const char *text;
        int32_t want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kRfcExample},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kRfcExample},
        {"Sun Nov  6 08:49:37 1994", kRfcExample},
        {"Sun,  6-Nov-94 08:49:37 GMT", kRfcExample}, // as the jar writes it
        // Current servers' dates: four digits, and two digits below 70 are 20YY.
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Wed, 09-Jun-21 10:18:14 GMT", 1623233894},
        // Past 2038: as late as the 32-bit time goes, not a past date.
        {"Fri, 01 Jan 2100 00:00:00 GMT", INT32_MAX},
        {"Thu, 01-Jan-50 00:00:00 GMT", INT32_MAX},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Mon, 01 Jan 1900 00:00:00 GMT", 0}, // long gone: expired at once
        {"tomorrow", COOKIE_SESSION},
        {"", COOKIE_SESSION},
    };
    for (const auto &c : cases) EXPECT_EQ(Cookie_ParseDate(c.text), c.want) << c.text;
}

TEST(CookieDates, FormatReadsBackAcrossYears)
{
    char date[COOKIE_DATE_SIZE];
    Cookie_FormatDate(date, 784111777);
    // A one-digit day is padded with a blank, which gives the two blanks after the comma.
    EXPECT_STREQ(date, "Sun,  6-Nov-94 08:49:37 GMT");
    Cookie_FormatDate(date, 1709251199); // the last second of 29 February 2024
    EXPECT_STREQ(date, "Thu, 29-Feb-24 23:59:59 GMT");
    // These times lie between 1971 and 19 January 2038, so the two-digit year is never ambiguous:
    // 71 reads as 1971, 00 as 2000 and 38 as 2038.
    for (int32_t t : {86400 * 365, 951782400, 1234567890, 2000000000, INT32_MAX}) {
        Cookie_FormatDate(date, t);
        EXPECT_EQ(Cookie_ParseDate(date), t) << date;
    }
}

TEST(CookieDomains, LabelBoundaryAndDotCount)
{
    // A match must start at a label: in "evilmybank.com" the letter before "mybank.com" is an l,
    // not a dot. A domain with a leading dot needs something in front of it, so "mybank.com"
    // itself fails, and an empty domain matches no host.
    struct {
        const char *host, *domain;
        int matches;
    } matches[] = {
        {"mybank.com", "mybank.com", 1},
        {"www.mybank.com", "mybank.com", 1},
        {"WWW.MyBank.Com", ".mybank.com", 1},
        {"evilmybank.com", "mybank.com", 0},
        {"evilmybank.com", ".mybank.com", 0},
        {"mybank.com", ".mybank.com", 0},
        {"bank.com", "mybank.com", 0},
        {"a.b", "", 0},
    };
    for (const auto &m : matches)
        EXPECT_EQ(Cookie_DomainMatches(m.host, m.domain), m.matches) << m.host << " " << m.domain;

    // Under com and mil two dots are enough, under uk three are needed: ".example.com" passes with
    // two, ".ac.uk" fails with two and ".co.ac.uk" passes with three. "a.b.MIL" passes with two
    // only if case is ignored.
    struct {
        const char *domain;
        int tooFew;
    } dots[] = {{".example.com", 0}, {"example.com", 1}, {".ac.uk", 1},
                {".co.ac.uk", 0},    {".MIL", 1},        {"a.b.MIL", 0}};
    for (const auto &d : dots) EXPECT_EQ(Cookie_HasTooFewDots(d.domain), d.tooFew) << d.domain;
}

TEST_F(CookieStore, DomainAttributeKeptOnlyWhenTheHostLiesInIt)
{
    // A refused domain does not lose the cookie; it falls back to the host without its port.
    // ".ample.com" is refused because an x, not a dot, stands before "ample.com" in the host.
    struct {
        const char *setCookie, *stored;
    } cases[] = {
        {"A=1; path=/; domain=.example.com", ".example.com"},
        {"B=2; path=/; domain=example.com", "srv.example.com"}, // one dot is too few
        {"C=3; path=/; domain=.other.com", "srv.example.com"},
        {"D=4; path=/; domain=.ample.com", "srv.example.com"},
        {"E=5; path=/", "srv.example.com"},
    };
    for (const auto &c : cases) {
        // Emptied for each case, so that the head of the store can only be the cookie just
        // received.
        Cookie_FreeAll();
        Receive("http://srv.example.com:8080/dir/page.html", {c.setCookie});
        ASSERT_TRUE(Cookie_StoreHead()) << c.setCookie;
        EXPECT_STREQ(Cookie_StoreHead()->domain, c.stored) << c.setCookie;
    }
    // A cookie of "example.com" itself never goes to a host that only ends
    // with those letters.
    Cookie_FreeAll();
    Receive("http://mybank.com/", {"S=secret"});
    EXPECT_EQ(Header("http://mybank.com/x"), "S=secret");
    EXPECT_EQ(Header("http://www.mybank.com/x"), "S=secret");
    EXPECT_EQ(Header("http://evilmybank.com/x"), "");
}

TEST_F(CookieStore, ParsingAttributesAndNames)
{
    // One value holds the awkward forms together: blanks around name and value, attribute names in
    // mixed case, an empty domain, a comma inside the date and an unknown attribute.
    Cookie *c = Cookie_ParseSetCookie(
        "  ID = 42 ;Path=/a; SECURE; domain=; expires=Sun, 06 Nov 1994 08:49:37 GMT; x=y");
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->name, "ID");
    EXPECT_STREQ(c->value, "42");
    EXPECT_STREQ(c->path, "/a");
    // An empty domain counts as none given.
    EXPECT_EQ(c->domain, nullptr);
    EXPECT_EQ(c->secure, 1);
    EXPECT_EQ(c->expiry, 784111777);
    Cookie_Free(c);

    c = Cookie_ParseSetCookie("flag; path=/");
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->name, "flag");
    // Without an equals sign the value is null, unlike "empty=" in the jar test, which keeps its
    // sign when written.
    EXPECT_EQ(c->value, nullptr);
    Cookie_Free(c);

    // No name: nothing to store (it would come back as a bare "=value").
    for (const char *nameless : {"=value; path=/", "path=/; secure", "", "  ;  "})
        EXPECT_EQ(Cookie_ParseSetCookie(nameless), nullptr) << nameless;
}

TEST_F(CookieStore, HeaderInPathOrderWithReplacementSecureAndExpiry)
{
    const std::string site = "http://www.example.com";
    // "deep" names no path and gets the page's folder, /a/b/, which is why DEEP with /A/B/
    // replaces it below.
    Receive(site + "/a/b/page", {"deep=1", "root=2; path=/", "mid=3; path=/a/",
                                 "other=4; path=/x/", "safe=5; path=/; secure"});
    // Same name and path in another case replaces the first, in its place.
    Receive(site + "/a/b/page", {"DEEP=6; path=/A/B/"});
    // The longest path comes first: /a/b/, /a/, then /. "other" lies under another path and "safe"
    // is held back over http.
    EXPECT_EQ(Header(site + "/a/b/c"), "DEEP=6; mid=3; root=2");
    EXPECT_EQ(Header(site + "/x/y"), "other=4; root=2");
    // "safe" and "root" share the path /, so the newer one leads.
    EXPECT_EQ(Header("https://www.example.com/"), "safe=5; root=2");

    // An expiry in the past deletes the stored cookie of the same name and path.
    Receive(site + "/", {"root=gone; path=/; expires=Thu, 01 Jan 1998 00:00:00 GMT"});
    EXPECT_EQ(Header(site + "/"), "");
    Receive(site + "/", {"late=1; path=/; expires=" + Future(1)});
    EXPECT_EQ(Header(site + "/"), "late=1");

    // The request message gets one Cookie header, built anew each time.
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof *m);
    // A header left from an earlier request must be replaced, not joined by a second one.
    HTTPMsg_AppendHeader(m, "Cookie", "stale=1");
    UrlRecord *rec = UrlRec_New((site + "/a/").c_str());
    Request req = {};
    req.url = rec;
    ASSERT_EQ(Cookie_AddRequestHeader(m, &req), 1);
    HTTPHeader *h = HTTPMsg_FindHeader(m, "Cookie");
    ASSERT_TRUE(h);
    EXPECT_STREQ(h->value, "mid=3; late=1");
    EXPECT_EQ(h->next, nullptr);
    // The request points to this record, so the next call sees the new host. With no cookie to
    // send the header is taken out altogether, and that still counts as success.
    UrlRec_Set(rec, "http://elsewhere.org/");
    ASSERT_EQ(Cookie_AddRequestHeader(m, &req), 1);
    EXPECT_EQ(HTTPMsg_FindHeader(m, "Cookie"), nullptr);
    UrlRec_Free(rec);
    HTTPMsg_Free(m);
}

// A reader of the jar's own: its lines as written, and the fields of each.
std::vector<std::string> JarLines(FILE *f)
{
    std::vector<std::string> lines;
    // The stream was just written and stands at its end; C also demands a repositioning between
    // writing and reading.
    rewind(f);
    std::string line;
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int ch;
    while ((ch = fgetc(f)) != EOF) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)ch;
        }
    }
    EXPECT_EQ(line, "") << "the last line has no line feed";
    return lines;
}

TEST_F(CookieStore, JarLinesAndReadBack)
{
    // Only "keep" may reach the jar: "sess" has no expiry and "old" is past its own. The year 2100
    // is cut to the last 32-bit second, 19 January 2038.
    Receive("http://shop.example.com/cart/view", {"sess=1", "keep=2; expires=Fri, 01 Jan 2100 00:00:00 GMT",
                                                  "old=3; expires=Thu, 01 Jan 1998 00:00:00 GMT"});
    Receive("http://shop.example.com/", {"pay=4; path=/; secure; expires=Wed, 09-Jun-32 10:18:14 GMT",
                                         "empty=; path=/; expires=Wed, 09 Jun 2032 10:18:14 GMT"});
    Receive("http://news.example.org/", {"n=5; domain=.example.org; expires=Wed, 09 Jun 2032 10:18:14 GMT"});

    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    ASSERT_EQ(Cookie_WriteJar(f), 1);
    std::vector<std::string> want = {
        // Newest domain first, paths ascending, newest cookie first.
        "n=5; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/; domain=.example.org",
        "empty=; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/; domain=shop.example.com",
        "pay=4; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/; domain=shop.example.com; secure",
        "keep=2; expires=Tue, 19-Jan-38 03:14:07 GMT; path=/cart/; domain=shop.example.com",
    };
    EXPECT_EQ(JarLines(f), want);

    // Read back as written, a CR LF line too, then written again alike.
    Cookie_FreeAll();
    FILE *g = tmpfile();
    ASSERT_TRUE(g);
    for (const std::string &l : want) fprintf(g, "%s\n", l.c_str());
    fputs("x=9; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/p/; domain=h.example.net\r\n", g);
    rewind(g);
    Cookie_ReadJar(g);
    // Reading puts each line's cookie in front of its equals, so "pay", written after "empty", now
    // comes first. The https URL lets the secure one through.
    EXPECT_EQ(Header("https://shop.example.com/cart/x"), "keep=2; pay=4; empty=");
    EXPECT_EQ(Header("http://h.example.net/p/q"), "x=9");
    FILE *h = tmpfile();
    ASSERT_TRUE(h);
    ASSERT_EQ(Cookie_WriteJar(h), 1);
    std::vector<std::string> again = JarLines(h);
    // Four lines from before and the CR LF one. Only the first is compared, since reading back
    // turns the order within a path around.
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[0], "x=9; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/p/; domain=h.example.net");
    fclose(f);
    fclose(g);
    fclose(h);
}

} // namespace
