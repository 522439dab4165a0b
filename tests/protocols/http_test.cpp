/*
 * Checks the HTTP code in memory: building request text, reading reply headers out of buffers, and
 * turning those headers into request fields. The request tests fill a Request, have it built and
 * formatted, and compare the text, so header order counts as much as content. The reader tests cut
 * reply bytes into a NetBuf chain at chosen sizes and run the finder and the parsers over it. The
 * response tests append headers by hand to a context that borrows its URL from a record.
 * Preferences are global, so both fixtures set the defaults before a test and free them after it.
 */
#include "protocols/http.h"

#include <gtest/gtest.h>

#include <random>
#include <stdio.h>
#include <string>
#include <string.h>
#include <vector>

#include "core/atom.h"
#include "core/convert.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/url.h"
#include "protocols/mime.h"

namespace {

std::string Take(char *heap, int32_t length)
{
    std::string s = heap ? std::string(heap, (size_t)length) : "<none>";
    Mem_Free(heap);
    return s;
}

const char kAccept[] = "Accept: */*; q=0.300\r\n"
                       "Accept: audio/x-aiff\r\n"
                       "Accept: audio/basic\r\n"
                       "Accept: image/jpeg\r\n"
                       "Accept: image/gif\r\n"
                       "Accept: text/plain\r\n"
                       "Accept: text/html\r\n"
                       "User-Agent: Tarnwell_Corvex/2.11 Win32 Dunly/3\r\n";

class HTTPRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref_SetDefaults();
        strcpy(g_Prefs.httpProxy, "http://proxy.example:8080/");
    }
    void TearDown() override { Pref_Free(); }

    std::string Build(const char *url, int32_t method, int32_t proxyKind, uint32_t flags,
                      const char *referer = nullptr, uint8_t secure = 0,
                      std::string *host = nullptr, int failAfter = -1)
    {
        UrlRecord *rec = UrlRec_New(url);
        rec->proxyKind = proxyKind;
        Request *req = Req_NewForFormat(Atom_Intern("www/present"));
        req->url = rec;
        req->method = method;
        req->flags = flags;
        req->referer = (char *)referer;
        req->secure = secure;
        // Filled in for GET and HEAD too, so their expected texts also check that the body and its
        // headers go out with POST only.
        req->postData = "a=1&b=2";
        req->postLength = 7;
        req->contentType = Atom_Intern("application/x-www-form-urlencoded");
        // Armed only now, so that the failure falls inside HTTP_BuildRequest and not in the setup;
        // the -1 afterwards switches it off before the text is formatted.
        Mem_FailAfter(failAfter);
        HTTPMsg *m = HTTP_BuildRequest(req);
        Mem_FailAfter(-1);
        std::string text = "<none>";
        if (m) {
            int32_t length = 0;
            char *formatted = HTTPMsg_Format(m, &length);
            text = Take(formatted, length);
            if (host) *host = m->host ? m->host : "<none>";
        }
        HTTPMsg_Free(m);
        Req_Free(req);
        UrlRec_Free(rec);
        return text;
    }
};

TEST_F(HTTPRequestTest, GetWithRefererAndLanguage)
{
    strcpy(g_Prefs.acceptLanguage, "en, de");
    std::string host;
    // The blank becomes %20 and the fragment is dropped. Port 81 shows up in the host, not in the
    // request line, which holds just the path on a direct load.
    EXPECT_EQ(Build("http://www.example.com:81/a b/c.html#frag", REQ_METHOD_GET, PROXY_DIRECT, 0,
                    "http://from.example/", 0, &host),
              std::string("GET /a%20b/c.html HTTP/1.0\r\n") + kAccept +
                  "Accept-Language: en, de\r\n"
                  "Connection: Keep-Alive\r\n"
                  "Referer: http://from.example/\r\n"
                  "\r\n");
    EXPECT_EQ(host, "www.example.com:81");
}

TEST_F(HTTPRequestTest, ReloadThroughAProxySendsPragmaAndNoKeepAlive)
{
    std::string host;
    EXPECT_EQ(Build("http://h/x", 0, PROXY_HTTP, REQ_FLAG_RELOAD, nullptr, 0, &host),
              std::string("GET http://h/x HTTP/1.0\r\n") + kAccept + "Pragma: no-cache\r\n\r\n");
    EXPECT_EQ(host, "proxy.example:8080");
    // Direct, a reload asks nothing of caches on the way.
    EXPECT_EQ(Build("http://h/x", 0, PROXY_DIRECT, REQ_FLAG_RELOAD),
              std::string("GET /x HTTP/1.0\r\n") + kAccept + "Connection: Keep-Alive\r\n\r\n");
}

TEST_F(HTTPRequestTest, PostCarriesItsBodyAndContentHeaders)
{
    g_Prefs.disableKeepAlive = 1;
    EXPECT_EQ(Build("http://h/cgi", REQ_METHOD_POST, PROXY_DIRECT, 0),
              std::string("POST /cgi HTTP/1.0\r\n") + kAccept +
                  "Content-type: application/x-www-form-urlencoded\r\n"
                  "Content-length: 7\r\n"
                  "\r\n"
                  "a=1&b=2");
}

TEST_F(HTTPRequestTest, HeadOverHttpsNeverAsksToKeepTheConnection)
{
    EXPECT_EQ(Build("https://h/", REQ_METHOD_HEAD, PROXY_DIRECT, 0, nullptr, 1),
              std::string("HEAD / HTTP/1.0\r\n") + kAccept + "\r\n");
}

TEST_F(HTTPRequestTest, LowMemoryGivesNoneAtEveryStep)
{
    // Varies the point of failure. Two outcomes are accepted for any n: no text at all, or one
    // whose request line is whole.
    for (int n = 0; n < 60; n++) {
        std::string text =
            Build("http://h/x", REQ_METHOD_POST, PROXY_HTTP, REQ_FLAG_RELOAD, nullptr, 0, nullptr, n);
        if (text != "<none>") {
            // 25 characters reach exactly to the CR: 5 for "POST ", 10 for the URL, 9 for "
            // HTTP/1.0" and 1 for "\r".
            EXPECT_EQ(text.substr(0, 25), "POST http://h/x HTTP/1.0\r");
        }
    }
}

// ------------------------------------------------------------ the reader

// Splits data into a chain of NetBufs at the given sizes.
NetBuf *Chain(const std::string &data, const std::vector<size_t> &sizes)
{
    NetBuf *first = nullptr, *last = nullptr;
    size_t at = 0, i = 0;
    // The second condition gives empty data one buffer with nothing in it, so the result is a
    // chain even then.
    while (at < data.size() || !first) {
        // The sizes are used in rotation and the last piece is cut to what remains: 9 bytes with
        // {3, 1, 2} become 3, 1, 2 and 3. The list must not be empty, and zeros alone would never
        // advance.
        size_t n = std::min(sizes[i++ % sizes.size()], data.size() - at);
        n = std::min(n, (size_t)NETBUF_SIZE);
        NetBuf *b = NetBuf_New(INVALID_SOCKET);
        memcpy(b->data, data.data() + at, n);
        b->end = b->data + n;
        at += n;
        if (last)
            last->next = b;
        else
            first = b;
        last = b;
    }
    return first;
}

// Feeds the buffers to Net_FindHeaderEnd one by one, as the reader does;
// the index of the buffer where the block ends, or -1.
int FindEnd(NetBuf *chain)
{
    // One struct serves the whole walk and is zeroed just once, so what one call records is there
    // for the next. Resetting it in the loop could lose an end that straddles two buffers.
    NetHeaderArgs a = {};
    a.first = chain;
    int index = 0;
    for (NetBuf *b = chain; b; b = b->next, index++) {
        a.current = b;
        if (Net_FindHeaderEnd(&a)) return index;
    }
    return -1;
}

std::vector<std::vector<size_t>> Splits()
{
    std::vector<std::vector<size_t>> out = {{1}, {7}, {4096}, {3, 1, 2}};
    // The fixed seed repeats the same splits on every run, so a failing one can be reproduced.
    std::mt19937 rng(12345);
    for (int i = 0; i < 20; i++) {
        std::vector<size_t> v;
        for (int j = 0; j < 8; j++) v.push_back(1 + rng() % 40);
        out.push_back(v);
    }
    return out;
}

// Writes the headers in list order as "name=value|". A null value prints like an empty one, so the
// two cannot be told apart here.
std::string Describe(const HTTPMsg *m)
{
    std::string s;
    for (const HTTPHeader *h = m->firstHeader; h; h = h->next)
        s += std::string(h->name) + "=" + (h->value ? h->value : "") + "|";
    return s;
}

TEST(HTTPReader, HeaderBlockIsFoundAndParsedAtEverySplit)
{
    // The folded line loses its line end but keeps its tab ("one\ttwo"). The header with an empty
    // value and the line without a colon must both be left out.
    const std::string reply = "HTTP/1.0 200 OK\r\n"
                              "Content-Type: text/html; charset=x\r\n"
                              "X-Long: one\r\n"
                              "\ttwo\r\n"
                              "Empty:\r\n"
                              "no colon line\r\n"
                              "Content-Length: 4\r\n"
                              "\r\n"
                              "BODY";
    for (const auto &split : Splits()) {
        NetBuf *chain = Chain(reply, split);
        EXPECT_GE(FindEnd(chain), 0);
        // Read before the headers, as both readers work through the same chain in turn; afterwards
        // just the 4 bytes of "BODY" are pending.
        char *status = NetBuf_ReadStatusLine(chain);
        ASSERT_NE(status, nullptr);
        EXPECT_STREQ(status, "HTTP/1.0 200 OK");
        Mem_Free(status);
        HTTPMsg *m = HTTPMsg_ReadHeaders(chain);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Describe(m), "Content-Type=text/html; charset=x|X-Long=one\ttwo|"
                               "Content-Length=4|");
        HTTPMsg_Free(m);
        EXPECT_EQ(NetBuf_Pending(chain), 4);
        NetBuf_FreeChain(chain);
    }
}

TEST(HTTPReader, TheEndIsFoundAcrossBuffersInBothLineEndForms)
{
    // expected is the index of a buffer, not of a byte. "HTTP/1.0 200 OK" has 15 characters, so a
    // first piece of 18 ends in "\r\n\r" and the closing "\n" lands in buffer 1. In single bytes,
    // the 20-byte reply with the extra "\r" ends in buffer 19.
    struct Case {
        std::string data;
        std::vector<size_t> split;
        int expected;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r", {18}, -1},
        {"HTTP/1.0 200 OK\r\n\r\n", {18, 1}, 1},
        {"HTTP/1.0 200 OK\n\nx", {16, 2}, 1},
        {"HTTP/1.0 200 OK\r\r\n\r\n", {1}, 19},
        {"a\r\nb\r\n", {2}, -1},
    };
    for (const Case &c : cases) {
        NetBuf *chain = Chain(c.data, c.split);
        EXPECT_EQ(FindEnd(chain), c.expected) << c.data;
        NetBuf_FreeChain(chain);
    }
}

// An array and not a pointer, so that sizeof counts past the NUL after B; the minus 1 at its use
// drops only the terminator.
const char kNulHeader[] = "HTTP/1.0 200 OK\r\nA: 1\r\nB\0: 2\r\n\r\n";

TEST(HTTPReader, HostileHeadersEndCleanly)
{
    struct Case {
        std::string data;
        bool status;
        std::string headers;
    } cases[] = {
        // A header line that never ends: nothing is taken, nothing hangs.
        {"HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'x'), true, ""},
        // A NUL in the block stops the reading there.
        {std::string(kNulHeader, sizeof kNulHeader - 1), true, "A=1|"},
        {"\x89PNG\r\n\x1a\n\0\0\0", false, ""},
        {"HTTP/", false, ""},
        {"HTTPX 200 OK\r\n\r\n", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        // The 20000 x's make a reply of 20020 bytes, and the split of 1 turns it into as many
        // buffers.
        for (const auto &split : {std::vector<size_t>{1}, std::vector<size_t>{4096}}) {
            NetBuf *chain = Chain(c.data, split);
            char *status = NetBuf_ReadStatusLine(chain);
            EXPECT_EQ(status != nullptr, c.status) << c.data.substr(0, 20);
            Mem_Free(status);
            HTTPMsg *m = HTTPMsg_ReadHeaders(chain);
            ASSERT_NE(m, nullptr);
            if (c.status) {
                EXPECT_EQ(Describe(m), c.headers);
            }
            HTTPMsg_Free(m);
            NetBuf_FreeChain(chain);
        }
    }
}

TEST(HTTPReader, BinaryLooksAndTheVersionMark)
{
    NetBuf *png = Chain("\x89PNG....", {4096});
    NetBuf *late = Chain(std::string(20, 'a') + "\xff", {4096});
    NetBuf *http = Chain("hTtP/1.0 200 \xff\r\n", {4096});
    EXPECT_EQ(NetBuf_LooksBinary(png), 1);
    EXPECT_EQ(NetBuf_LooksBinary(late), 0);
    EXPECT_EQ(NetBuf_HasHTTP10(http), 1);
    EXPECT_EQ(NetBuf_HasHTTP10(png), 0);
    NetBuf_FreeChain(png);
    NetBuf_FreeChain(late);
    NetBuf_FreeChain(http);
}

// ------------------------------------------------------- headers to request

class HTTPResponseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref_SetDefaults();
        rec = UrlRec_New("http://h/dir/page.html");
        req = Req_New();
        req->url = rec;
        ctx.request = req;
        // Borrowed from rec, not copied: when a redirection changes the record's URL, this pointer
        // has to be set anew.
        ctx.url = rec->currentURL;
        ctx.responseMsg = (HTTPMsg *)Mem_Calloc(1, sizeof(HTTPMsg));
    }
    void TearDown() override
    {
        HTTPMsg_Free(ctx.responseMsg);
        Req_Free(req);
        UrlRec_Free(rec);
        Pref_Free();
    }
    void Header(const char *name, const char *value)
    {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(HTTPMsg_AppendHeader(ctx.responseMsg, name, value));
    }
    UrlRecord *rec = nullptr;
    Request *req = nullptr;
    HTTPTaskContext ctx = {};
};

TEST_F(HTTPResponseTest, HeadersFillTheRequest)
{
    Header("connection", "keep-alive");
    Header("CONTENT-TYPE", "Text/HTML; Charset=utf-8; boundary=\"xy\"");
    Header("Content-Length", "1234");
    Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    Header("Expires", "garbage");
    Header("Content-Transfer-Encoding", "8bit");
    Atom type = HTTP_ProcessHeaders(&ctx);
    EXPECT_STREQ(Atom_Name(type), "text/html");
    EXPECT_EQ(req->contentType, type);
    EXPECT_EQ(req->keepConnection, 1);
    EXPECT_STREQ(Atom_Name(req->charset), "utf-8");
    EXPECT_STREQ(Atom_Name(req->boundary), "xy");
    EXPECT_EQ(req->contentLength, 1234);
    // 9075 days after 1 January 1970, at 86400 seconds each, plus 31777 seconds for 08:49:37. The
    // unreadable Expires gives 0.
    EXPECT_EQ(req->lastModified, 784111777);
    EXPECT_EQ(req->expires, 0);
    EXPECT_STREQ(Atom_Name(req->encoding), "8bit");
}

TEST_F(HTTPResponseTest, NoContentTypeIsHTMLAndBadLengthsCountAsNone)
{
    struct Case {
        const char *length;
        // known separates an announced length of 0 from an unusable one: "0" gives 0 and 1, "-5"
        // gives 0 and 0.
        int32_t value, known;
    } cases[] = {{"-5", 0, 0}, {"x", 0, 0}, {"0", 0, 1}, {"17", 17, 1}};
    for (const Case &c : cases) {
        HTTPMsg_FreeHeaders(ctx.responseMsg->firstHeader);
        // Both ends are cleared, or the next append could link onto a freed header.
        ctx.responseMsg->firstHeader = ctx.responseMsg->lastHeader = nullptr;
        Header("Content-Length", c.length);
        EXPECT_STREQ(Atom_Name(HTTP_ProcessHeaders(&ctx)), "text/html") << c.length;
        EXPECT_EQ(req->contentLength, c.value) << c.length;
        EXPECT_EQ(ctx.lengthKnown, c.known) << c.length;
        EXPECT_EQ(req->keepConnection, 0);
    }
}

TEST_F(HTTPResponseTest, LocationIsResolvedAgainstTheCurrentURL)
{
    // A relative name replaces the last part of the path. Targets with http, ftp or gopher are
    // followed; mailto, file and telnet leave the URL as it was.
    struct Case {
        const char *location, *expected;
    } cases[] = {
        {"/x", "http://h/x"},
        {"other.html", "http://h/dir/other.html"},
        {"http://h2/", "http://h2/"},
        {"ftp://h3/f", "ftp://h3/f"},
        {"gopher://h4/", "gopher://h4/"},
        {"mailto:a@h", "http://h/dir/page.html"},
        {"file:///c:/x", "http://h/dir/page.html"},
        {"telnet://h/", "http://h/dir/page.html"},
    };
    for (const Case &c : cases) {
        UrlRec_Set(rec, "http://h/dir/page.html");
        HTTPMsg_FreeHeaders(ctx.responseMsg->firstHeader);
        ctx.responseMsg->firstHeader = ctx.responseMsg->lastHeader = nullptr;
        Header("Location", c.location);
        HTTP_ProcessHeaders(&ctx);
        EXPECT_STREQ(rec->currentURL, c.expected) << c.location;
        // Compares addresses, not text: the context must point at the string the record holds now.
        EXPECT_EQ(ctx.url, rec->currentURL);
    }
}

TEST_F(HTTPResponseTest, AProxiedPlainTypeGivesWayToTheSuffix)
{
    UrlRec_Set(rec, "http://h/pic.gif");
    rec->proxyKind = PROXY_HTTP;
    Header("Content-Type", "application/octet-stream");
    EXPECT_STREQ(Atom_Name(HTTP_ProcessHeaders(&ctx)), "image/gif");
    EXPECT_STREQ(Atom_Name(req->encoding), "binary");

    // The Content-Type header from above is still in the message. This suffix gives no better
    // type, so the sent one stands.
    UrlRec_Set(rec, "http://h/file.zzz");
    rec->proxyKind = PROXY_HTTP;
    // The first half left "binary" here, which would hide whether the next call sets an encoding.
    req->encoding = 0;
    EXPECT_STREQ(Atom_Name(HTTP_ProcessHeaders(&ctx)), "application/octet-stream");
    EXPECT_EQ(req->encoding, 0u);
}

TEST_F(HTTPResponseTest, HeaderlessRepliesAreTypedByTheirLooks)
{
    // The .gif suffix agrees with its data; with .zzz the bytes decide. The same "plain" counts as
    // HTML for "/" but as plain text for "/README".
    struct Case {
        const char *url, *data, *type;
    } cases[] = {
        {"http://h/a.gif", "GIF89a", "image/gif"},
        {"http://h/a.zzz", "<html>hello", "text/html"},
        {"http://h/a.zzz", "\x89\x01\x02", "application/octet-stream"},
        {"http://h/", "plain", "text/html"},
        {"http://h/README", "plain", "text/plain"},
    };
    for (const Case &c : cases) {
        NetBuf *chain = Chain(c.data, {4096});
        req->encoding = 0;
        EXPECT_STREQ(Atom_Name(HTTP_GuessHeaderlessType(c.url, req, chain)), c.type) << c.url;
        NetBuf_FreeChain(chain);
    }
}

} // namespace
