// The HTTP load task against nginx on loopback (started by
// tests/net/http_test.sh, which passes the ports and its folder):
//   HTTPLOAD_PORT        the origin server (keep-alive for 60 s)
//   HTTPLOAD_SHORT_PORT  the same files, keep-alive for 1 s
//   HTTPLOAD_PROXY_PORT  a proxy in front of the origin
//   HTTPLOAD_DIR         the run's folder (Windows path): www\ and the logs,
//                        whose lines are "$server_port $connection $request"
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../core/file_util.h"
#include "../core/net_test_util.h"
#include "../core/test_sink.h"
#include "core/host.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/textpool.h"
#include "load_util.h"
#include "protocols/http.h"
#include "protocols/mime.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/nav.h"
#include "ui/sesshist.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::PumpUntil;
using nettest::Env;

using testsink::Sink;

// One load: its request, URL record, sink and result word.
struct Load {
    Sink sink;
    Request *req = nullptr;
    UrlRecord *url = nullptr;
    int32_t result = 12345;
    uint32_t taskId = 0;

    Load(const std::string &address, int32_t method = REQ_METHOD_GET)
    {
        req = Req_New();
        url = UrlRec_New(address.c_str());
        req->url = url;
        req->outputFormat = Atom_Intern("*/*");
        req->flags |= REQ_FLAG_RAW;
        req->sink = &sink.base;
        req->method = method;
    }
    ~Load()
    {
        Mem_Free(req->headerText);
        Req_Free(req);
        UrlRec_Free(url);
    }
    // Starts the load as a task of the window; fn is Req_LoadTask or
    // Req_LoadOnceTask.
    bool Start(WindowRecord *w, TaskStateFn fn)
    {
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = req;
        args->result = &result;
        Task *t = Task_Start(fn, args, w);
        if (!t) return false;
        taskId = t->id;
        return true;
    }
    bool Done() const { return !Task_Exists(taskId); }
    bool Run(WindowRecord *w, TaskStateFn fn)
    {
        return Start(w, fn) && PumpUntil([this] { return Done(); }, 30000);
    }
};

class HttpLoad : public loadtest::LoadEnv {
protected:
    std::string port, shortPort, proxyPort, dir;

    void SetUp() override
    {
        LoadEnv::SetUp();
        port = Env("HTTPLOAD_PORT");
        shortPort = Env("HTTPLOAD_SHORT_PORT");
        proxyPort = Env("HTTPLOAD_PROXY_PORT");
        dir = Env("HTTPLOAD_DIR");
        ASSERT_FALSE(port.empty()) << "run through tests/net/http_test.sh";
    }
    std::string Url(const std::string &path, const std::string &p = "") const
    {
        return "http://127.0.0.1:" + (p.empty() ? port : p) + path;
    }
    std::string File(const std::string &name) const { return testfile::ReadAll(dir + "\\www\\" + name); }

    // The access log lines of one server port, as (connection, request).
    std::vector<std::pair<std::string, std::string>> LogOf(const std::string &log,
                                                           const std::string &p) const
    {
        std::vector<std::pair<std::string, std::string>> lines;
        std::istringstream in(testfile::ReadAll(dir + "\\" + log));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string lp, conn;
            fields >> lp >> conn;
            std::string rest;
            std::getline(fields, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (lp == p) lines.push_back({conn, rest});
        }
        return lines;
    }
    // Connections the origin's log shows for requests of the path.
    std::vector<std::string> ConnectionsFor(const std::string &p, const std::string &path) const
    {
        std::vector<std::string> out;
        for (auto &l : LogOf("access.log", p))
            if (l.second.find(" " + path + " ") != std::string::npos) out.push_back(l.first);
        return out;
    }
    int KeptSlots() const
    {
        int n = 0;
        for (KeepAliveSlot *s = &win->keepAlive; s; s = s->next)
            if (s->kind == KEEP_HTTP && s->idle && !s->inUse) n++;
        return n;
    }
};

// Whole files of every size class through Req_LoadTask, byte for byte.
TEST_F(HttpLoad, FilesArriveWhole)
{
    const char *names[] = {"small.txt", "crlf.txt", "one-buffer.bin", "mid.bin", "big.bin"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::string expected = File(name);
        ASSERT_FALSE(expected.empty());
        Load l(Url(std::string("/") + name));
        ASSERT_TRUE(l.Run(win, Req_LoadTask));
        EXPECT_EQ(1, l.result);
        EXPECT_EQ(1, l.sink.freed);
        EXPECT_EQ(0, l.sink.aborted);
        EXPECT_EQ(expected.size(), l.sink.data.size());
        EXPECT_TRUE(expected == l.sink.data);
    }
    for (KeepAliveSlot *s = &win->keepAlive; s; s = s->next) EXPECT_EQ(0, s->inUse);
}

// Successive loads of one window to one server share the idle connection.
TEST_F(HttpLoad, KeepAliveReusesTheIdleConnection)
{
    const char *paths[] = {"/reuse-a.txt", "/reuse-b.txt", "/mid.bin"};
    SOCKET first = INVALID_SOCKET;
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        Load l(Url(path));
        ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
        EXPECT_EQ(LOAD_OK, l.result);
        EXPECT_TRUE(File(path + 1) == l.sink.data);
        EXPECT_EQ(KEEP_HTTP, win->keepAlive.kind);
        EXPECT_EQ(1, win->keepAlive.idle);
        EXPECT_EQ(0, win->keepAlive.inUse);
        if (first == INVALID_SOCKET) first = win->keepAlive.socket;
        EXPECT_EQ(first, win->keepAlive.socket);
    }
    EXPECT_EQ(nullptr, win->keepAlive.next);
    std::vector<std::string> a = ConnectionsFor(port, "/reuse-a.txt");
    std::vector<std::string> b = ConnectionsFor(port, "/reuse-b.txt");
    std::vector<std::string> c = ConnectionsFor(port, "/mid.bin");
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[0], c.back());

    // Another window does not take this window's connection.
    WindowRecord *other = Win_New(WIN_KIND_BROWSER);
    ASSERT_TRUE(other != nullptr);
    Load l(Url("/reuse-c.txt"));
    ASSERT_TRUE(l.Run(other, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, l.result);
    std::vector<std::string> d = ConnectionsFor(port, "/reuse-c.txt");
    ASSERT_EQ(1u, d.size());
    EXPECT_NE(a[0], d[0]);
}

// A kept connection the server closed meanwhile is found dead before reuse.
TEST_F(HttpLoad, ClosedKeptConnectionIsReplaced)
{
    Load one(Url("/dead-a.txt", shortPort));
    ASSERT_TRUE(one.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, one.result);
    EXPECT_EQ(KEEP_HTTP, win->keepAlive.kind);
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start > 2500; }, 5000);
    Load two(Url("/dead-b.txt", shortPort));
    ASSERT_TRUE(two.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, two.result);
    EXPECT_TRUE(File("dead-b.txt") == two.sink.data);
    std::vector<std::string> a = ConnectionsFor(shortPort, "/dead-a.txt");
    std::vector<std::string> b = ConnectionsFor(shortPort, "/dead-b.txt");
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    EXPECT_NE(a[0], b[0]);
}

// A kept connection serves one host name, in any case: another name for the
// same address gets a connection of its own.
TEST_F(HttpLoad, TwoNamesForOneAddressMakeTwoConnections)
{
    const struct {
        const char *host, *path;
    } loads[] = {{"127.0.0.1", "/name-a.txt"}, {"localhost", "/name-b.txt"},
                 {"LOCALHOST", "/name-c.txt"}};
    for (const auto &k : loads) {
        SCOPED_TRACE(k.host);
        Load l(std::string("http://") + k.host + ":" + port + k.path);
        ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
        EXPECT_EQ(LOAD_OK, l.result);
        EXPECT_TRUE(File(k.path + 1) == l.sink.data);
    }
    EXPECT_EQ(2, KeptSlots());
    std::vector<std::string> a = ConnectionsFor(port, "/name-a.txt");
    std::vector<std::string> b = ConnectionsFor(port, "/name-b.txt");
    std::vector<std::string> c = ConnectionsFor(port, "/name-c.txt");
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(1u, c.size());
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(b[0], c[0]);
}

// Replies that are not a body: the words, the messages and the URL record.
TEST_F(HttpLoad, StatusReplies)
{
    struct Case {
        const char *path;
        int32_t word;
        const char *message;   // in the Errors window's text; "" for none
        const char *finalPath; // the URL record afterwards
    } cases[] = {
        {"/missing.html", LOAD_OK, "The server could not find '%s'.", "/missing.html"},
        {"/forbidden", LOAD_OK, "You are not allowed to access '%s'.", "/forbidden"},
        {"/broken", LOAD_OK, "There was an internal server problem.", "/broken"},
        {"/moved", LOAD_REDIRECT, "", "/small.txt"},
        {"/moved-relative", LOAD_REDIRECT, "", "/mid.bin"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        // Each reply comes on a kept connection, which it could leave dirty.
        Load warm(Url("/small.txt"));
        ASSERT_TRUE(warm.Run(win, Req_LoadOnceTask));
        ASSERT_EQ(1, KeptSlots());
        ErrWin_FreePending();
        Load l(Url(k.path));
        ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
        EXPECT_EQ(k.word, l.result);
        std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
        std::string message = k.message;
        size_t at = message.find("%s");
        if (at != std::string::npos) message.replace(at, 2, Url(k.path));
        if (message.empty())
            EXPECT_EQ("", pending);
        else
            EXPECT_NE(std::string::npos, pending.find(message)) << pending;
        EXPECT_STREQ(Url(k.finalPath).c_str(), l.url->currentURL);
        EXPECT_EQ(0, win->keepAlive.inUse);
        // The reply's body was not read: the connection must not stay.
        EXPECT_EQ(0, KeptSlots());
    }

    // Loading the record again, as the navigation does, gets the new URL's file.
    Load l(Url("/moved"));
    ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
    ASSERT_EQ(LOAD_REDIRECT, l.result);
    Request *again = Req_New();
    again->url = l.url;
    again->outputFormat = Atom_Intern("*/*");
    again->flags |= REQ_FLAG_RAW;
    again->sink = &l.sink.base;
    Request *first = l.req;
    l.req = again;
    l.result = 12345;
    ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, l.result);
    EXPECT_TRUE(File("small.txt") == l.sink.data);
    Req_Free(first);
}

// Replies that end the load where they are: an empty body on a kept
// connection, a redirection with no Location or one to a scheme that is not
// followed, no content, and the Referer a page gives away.
TEST_F(HttpLoad, RepliesThatStayPut)
{
    struct Case {
        const char *path;
        const char *referer; // sent with the request; nullptr for none
        const char *body;    // a part of the body shown; "" for an empty one
        const char *message; // in the Errors window's text; "" for none
        int kept;            // the connection stays for the next load
    } cases[] = {
        {"/empty.txt", nullptr, "", "", 1},
        {"/nolocation", nullptr, "301", "", 1},
        {"/to-mailto", nullptr, "302", "The server sent '%s' on to 'mailto:someone@example.com'", 1},
        {"/to-file", nullptr, "302", "The server sent '%s' on to 'file:///c:/autoexec.bat'", 1},
        {"/to-telnet", nullptr, "302", "The server sent '%s' on to 'telnet://127.0.0.1/'", 1},
        {"/nocontent", nullptr, "", "The link '%s' does not go anywhere.", 0},
        {"/referer", "http://127.0.0.1/page.html", "[http://127.0.0.1/page.html]", "", 1},
        {"/referer", "https://127.0.0.1/secret.html", "[]", "", 1},
        {"/referer", "file:///c:/my/private/page.html", "[]", "", 1},
        {"/referer", "news:alt.private", "[]", "", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        KeepAlive_Close(&win->keepAlive);
        ErrWin_FreePending();
        Load l(Url(k.path));
        l.req->referer = (char *)k.referer;
        // Well inside the server's 60 s keep-alive: a wait for more would time out.
        ASSERT_TRUE(l.Start(win, Req_LoadOnceTask));
        bool ended = PumpUntil([&] { return l.Done(); }, 10000);
        if (!ended) {
            Task_KillDeferred(Task_FromId(l.taskId));
            ASSERT_TRUE(PumpUntil([&] { return l.Done(); }));
        }
        l.req->referer = nullptr;
        EXPECT_TRUE(ended) << "the load waited for more after the reply's end";
        EXPECT_EQ(LOAD_OK, l.result);
        EXPECT_STREQ(Url(k.path).c_str(), l.url->currentURL);
        if (*k.body)
            EXPECT_NE(std::string::npos, l.sink.data.find(k.body)) << l.sink.data;
        else
            EXPECT_EQ("", l.sink.data);
        std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
        std::string message = k.message;
        size_t at = message.find("%s");
        if (at != std::string::npos) message.replace(at, 2, Url(k.path));
        if (message.empty())
            EXPECT_EQ("", pending);
        else
            EXPECT_NE(std::string::npos, pending.find(message)) << pending;
        EXPECT_EQ(k.kept, KeptSlots());
        EXPECT_EQ(0, win->keepAlive.inUse);
    }
}

// HEAD gives the header text and no body; the next load still works.
TEST_F(HttpLoad, Head)
{
    Load h(Url("/mid.bin"), REQ_METHOD_HEAD);
    ASSERT_TRUE(h.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, h.result);
    ASSERT_TRUE(h.req->headerText != nullptr);
    std::string header = h.req->headerText;
    EXPECT_NE(std::string::npos,
              header.find("Content-Length: " + std::to_string(File("mid.bin").size())))
        << header;
    EXPECT_EQ("", h.sink.data);
    std::vector<std::pair<std::string, std::string>> log = LogOf("access.log", port);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("HEAD /mid.bin HTTP/1.0", log.back().second);

    Load g(Url("/small.txt"));
    ASSERT_TRUE(g.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, g.result);
    EXPECT_TRUE(File("small.txt") == g.sink.data);
}

// Through the proxy: the request line holds the absolute URL, the
// connection goes to the proxy's host and port.
TEST_F(HttpLoad, ThroughTheProxy)
{
    ASSERT_FALSE(proxyPort.empty());
    std::string proxy = "http://127.0.0.1:" + proxyPort + "/";
    strcpy(g_Prefs.httpProxy, proxy.c_str());
    UrlProxySettings settings = {g_Prefs.httpProxy, "", "", ""};
    Url_SetProxySettings(&settings);

    Load l(Url("/proxied.txt"));
    ASSERT_EQ(PROXY_HTTP, l.url->proxyKind);
    ASSERT_TRUE(l.Run(win, Req_LoadTask));
    EXPECT_EQ(1, l.result);
    EXPECT_TRUE(File("proxied.txt") == l.sink.data);
    std::vector<std::pair<std::string, std::string>> log = LogOf("proxy.log", proxyPort);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("GET " + Url("/proxied.txt") + " HTTP/1.0", log.back().second);
    std::vector<std::string> origin = ConnectionsFor(port, "/proxied.txt");
    EXPECT_EQ(1u, origin.size());
    g_Prefs.httpProxy[0] = '\0';
}

// Loads running together in one window take slots of their own, never
// more than one past "Max_Connections", and the next round reuses them.
TEST_F(HttpLoad, ParallelLoadsAndTheSlotLimit)
{
    struct Round {
        int32_t maxConnections;
        int loads;
        int kept; // slots holding a connection afterwards
    } rounds[] = {{5, 3, 3}, {1, 3, 2}, {2, 5, 3}};
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.maxConnections);
        while (g_WindowList) Plan_close(g_WindowList);
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
        g_Prefs.maxConnections = r.maxConnections;
        for (int round = 0; round < 2; round++) {
            std::vector<Load *> loads;
            for (int i = 0; i < r.loads; i++) {
                loads.push_back(new Load(Url("/mid.bin")));
                ASSERT_TRUE(loads.back()->Start(win, Req_LoadOnceTask));
            }
            ASSERT_TRUE(PumpUntil(
                [&] {
                    for (Load *l : loads)
                        if (!l->Done()) return false;
                    return true;
                },
                30000));
            std::string expected = File("mid.bin");
            for (Load *l : loads) {
                EXPECT_EQ(LOAD_OK, l->result);
                EXPECT_TRUE(expected == l->sink.data);
                delete l;
            }
            int slots = 0;
            for (KeepAliveSlot *s = &win->keepAlive; s; s = s->next) {
                slots++;
                EXPECT_EQ(0, s->inUse);
            }
            EXPECT_LE(slots, r.maxConnections + 1);
            EXPECT_EQ(r.kept, KeptSlots());
        }
    }
    g_Prefs.maxConnections = 5;
}

// A load stopped in the middle of its body: the stream is aborted as
// stopped and the kept connection it was using is closed, not kept.
TEST_F(HttpLoad, StoppedLoadClosesItsConnection)
{
    Load warm(Url("/small.txt"));
    ASSERT_TRUE(warm.Run(win, Req_LoadOnceTask));
    ASSERT_EQ(KEEP_HTTP, win->keepAlive.kind);

    Load l(Url("/big.bin"));
    ASSERT_TRUE(l.Start(win, Req_LoadOnceTask));
    ASSERT_TRUE(PumpUntil([&] { return l.sink.data.size() > 0 || l.Done(); }, 30000));
    ASSERT_FALSE(l.Done());
    EXPECT_EQ(1, win->keepAlive.inUse);
    Task_KillDeferred(Task_FromId(l.taskId));
    ASSERT_TRUE(PumpUntil([&] { return l.Done(); }));
    EXPECT_EQ(LOAD_FAILED, l.result);
    EXPECT_EQ(1, l.sink.aborted);
    EXPECT_EQ(0, l.sink.freed);
    EXPECT_LT(l.sink.data.size(), File("big.bin").size());
    EXPECT_EQ(KEEP_FREE, win->keepAlive.kind);
    EXPECT_EQ(0, win->keepAlive.inUse);
    EXPECT_EQ(INVALID_SOCKET, win->keepAlive.socket);
    EXPECT_EQ(nullptr, win->keepAlive.input);

    Load after(Url("/small.txt"));
    ASSERT_TRUE(after.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_OK, after.result);
    EXPECT_TRUE(File("small.txt") == after.sink.data);
}

// A server that cannot be reached fails the load without keeping anything.
TEST_F(HttpLoad, RefusedConnectionFails)
{
    uint16_t closedPort = 0;
    SOCKET l = nettest::Listen("127.0.0.1", &closedPort);
    ASSERT_NE(INVALID_SOCKET, l);
    WSock_closesocket(l);
    Load load("http://127.0.0.1:" + std::to_string(WSock_ntohs(closedPort)) + "/x");
    ASSERT_TRUE(load.Run(win, Req_LoadOnceTask));
    EXPECT_EQ(LOAD_FAILED, load.result);
    EXPECT_EQ(0, KeptSlots());
    EXPECT_EQ(0, win->keepAlive.inUse);
}

// Out of socket buffers (10055) is passing: the connect is tried again, up to
// 32 attempts; any other connect failure ends the load at once. The faults
// come from the socket library double.
TEST_F(HttpLoad, ConnectRetriesWhileOutOfBuffers)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char *slash = strrchr(path, '\\');
    ASSERT_TRUE(slash != nullptr);
    strcpy(slash + 1, "kxgate_full");
    WSock_Unload();
    ASSERT_TRUE(SetDllDirectoryA(path));
    g_Prefs.useKXGate = 1;
    ASSERT_EQ(0, WSock_Load(1));
    HMODULE gate = GetModuleHandleA("kxgate.dll");
    ASSERT_TRUE(gate != nullptr);
    typedef void (*FailFn)(LONG, int);
    typedef LONG (*CountFn)(void);
    FailFn fail = reinterpret_cast<FailFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(gate, "KXGate_FailConnects")));
    CountFn connects = reinterpret_cast<CountFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(gate, "KXGate_ConnectCount")));
    ASSERT_TRUE(fail && connects);

    struct Case {
        LONG failures;
        int error;
        int32_t word;
        LONG failedConnects; // connect calls that failed
    } cases[] = {
        {3, 10055, LOAD_OK, 3},
        {31, 10055, LOAD_OK, 31},
        {40, 10055, LOAD_FAILED, 32},
        {1, 10061, LOAD_FAILED, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.failures << " x " << k.error);
        fail(k.failures, k.error);
        Load l(Url("/small.txt"));
        ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
        EXPECT_EQ(k.word, l.result);
        if (k.word == LOAD_OK) {
            EXPECT_TRUE(File("small.txt") == l.sink.data);
            // The connect that goes through may be checked by a second call.
            EXPECT_GT(connects(), k.failedConnects);
        } else {
            EXPECT_EQ(k.failedConnects, connects());
        }
        EXPECT_EQ(0, win->keepAlive.inUse);
        fail(0, 0);
        KeepAlive_Close(&win->keepAlive);
    }
    Task_KillWindowTasks(win);
    while (g_WindowList) Plan_close(g_WindowList);
    WSock_Unload();
    SetDllDirectoryA(nullptr);
    g_Prefs.useKXGate = 0;
}

// Without an SSL client a secure load sends nothing and says so.
TEST_F(HttpLoad, SecureLoadWithoutSSLSendsNothing)
{
    Load l("https://127.0.0.1:" + port + "/secret.txt");
    ASSERT_TRUE(l.Run(win, HTTPS_Load));
    EXPECT_EQ(LOAD_FAILED, l.result);
    EXPECT_EQ(1, l.req->secure);
    std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
    EXPECT_NE(std::string::npos, pending.find("The secure connection could not be made."))
        << pending;
    EXPECT_TRUE(ConnectionsFor(port, "/secret.txt").empty());
    EXPECT_EQ(0, KeptSlots());
    EXPECT_EQ(0, win->keepAlive.inUse);
}

// The body is exactly the announced length: a server that closes early
// fails the load with a word (what arrived still reaches the stream, which
// is aborted, not finished); bytes past the length are not the body, and
// the connection that carries them is not kept.
TEST_F(HttpLoad, BodyIsTheAnnouncedLength)
{
    struct Case {
        const char *portVar, *file;
        int32_t word;
        size_t bytes; // what reaches the stream; 0: half the file
        int freed, aborted;
        const char *message;
    } cases[] = {
        {"HTTPLOAD_SHORT_BODY_PORT", "cut.html", LOAD_FAILED, 0, 0, 1,
         "The connection closed before all of '%s' arrived."},
        {"HTTPLOAD_LONG_BODY_PORT", "long.txt", LOAD_OK, 10, 1, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        std::string p = Env(k.portVar);
        ASSERT_FALSE(p.empty());
        ErrWin_FreePending();
        Load l(Url(std::string("/") + k.file, p));
        ASSERT_TRUE(l.Run(win, Req_LoadOnceTask));
        EXPECT_EQ(k.word, l.result);
        std::string file = File(k.file);
        size_t bytes = k.bytes ? k.bytes : file.size() / 2;
        EXPECT_EQ(bytes, l.sink.data.size());
        EXPECT_TRUE(file.substr(0, bytes) == l.sink.data);
        EXPECT_EQ(k.freed, l.sink.freed);
        EXPECT_EQ(k.aborted, l.sink.aborted);
        std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
        std::string message = k.message;
        size_t at = message.find("%s");
        if (at != std::string::npos) message.replace(at, 2, Url(std::string("/") + k.file, p));
        if (message.empty())
            EXPECT_EQ("", pending);
        else
            EXPECT_NE(std::string::npos, pending.find(message)) << pending;
        EXPECT_EQ(0, KeptSlots());
        EXPECT_EQ(0, win->keepAlive.inUse);
    }
}

} // namespace

namespace {

// Whole pages through navigation: what the server's log shows of going back
// and of a reload.
class HttpNav : public HttpLoad {
protected:
    static void SetUpTestSuite()
    {
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    void SetUp() override
    {
        HttpLoad::SetUp();
        g_Prefs.docCacheNumber = 4;
    }
    bool Settle() const
    {
        return PumpUntil([this] { return !Task_WindowHasTasks(win) && !win->loading; }, 30000);
    }
    size_t Requests(const std::string &path) const { return ConnectionsFor(port, path).size(); }
};

TEST_F(HttpNav, BackShowsTheCachedPageAndReloadSendsOneRequest)
{
    std::string a = Url("/page-a.html"), b = Url("/page-b.html");
    ASSERT_GE(Nav_LoadURL(win, a.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    EXPECT_STREQ(win->currentDoc->title, "Page A");
    FormattedDoc *first = win->currentDoc;
    ASSERT_GE(Nav_LoadURL(win, b.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    EXPECT_STREQ(win->currentDoc->title, "Page B");
    // nginx writes its log line when the reply is done: wait for both.
    ASSERT_TRUE(PumpUntil([&] { return Requests("/page-a.html") == 1 && Requests("/page-b.html") == 1; },
                          10000));

    SessHist_Back(win);
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    EXPECT_EQ(win->currentDoc, first);
    EXPECT_STREQ(win->currentDoc->title, "Page A");

    SessHist_Reload(win);
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    EXPECT_STREQ(win->currentDoc->title, "Page A");
    ASSERT_TRUE(PumpUntil([&] { return Requests("/page-a.html") >= 2; }, 10000));
    // Going back sent nothing and the reload exactly one request; a later
    // line would have been written by now, as the reload's own line was.
    EXPECT_EQ(Requests("/page-a.html"), 2u);
    EXPECT_EQ(Requests("/page-b.html"), 1u);
}

// Lines of the log of /form and /seen: "METHOD /path [type] [referer]".
std::vector<std::string> SeenLines(const std::string &dir)
{
    std::vector<std::string> lines;
    std::istringstream in(testfile::ReadAll(dir + "\\seen.log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Two forms posted in one window, each answered with an HTML page: both
// requests name the form's own content type, not the type of the reply
// that came back to the first.
TEST_F(HttpNav, EveryPostSendsTheFormType)
{
    const char *bodies[] = {"a=1&b=two", "c=3"};
    size_t before = SeenLines(dir).size();
    for (const char *body : bodies) {
        char *post = (char *)Mem_Alloc(strlen(body));
        memcpy(post, body, strlen(body));
        ASSERT_GE(Nav_LoadURL(win, Url("/form").c_str(), 1, 1, 0, 0, post, (int32_t)strlen(body),
                              nullptr),
                  0);
        ASSERT_TRUE(Settle());
        ASSERT_NE(win->currentDoc, nullptr);
        EXPECT_STREQ(win->currentDoc->title, "Posted");
    }
    ASSERT_TRUE(PumpUntil([&] { return SeenLines(dir).size() >= before + 2; }, 10000));
    std::vector<std::string> lines = SeenLines(dir);
    ASSERT_EQ(before + 2, lines.size());
    for (size_t i = before; i < lines.size(); i++)
        EXPECT_EQ("POST /form [application/x-www-form-urlencoded] [-]", lines[i]);
}

// A page from the disk gives no Referer to the next load; a page from a web
// server does. The server's log shows what was sent.
TEST_F(HttpNav, RefererOnlyFromWebPages)
{
    std::string local = "file:///" + dir + "\\www\\page-a.html";
    for (char &ch : local)
        if (ch == '\\') ch = '/';
    struct Case {
        std::string first;  // the page shown before
        std::string logged; // the Referer in the log
    } cases[] = {
        {local, "-"},
        {Url("/page-b.html"), Url("/page-b.html")},
    };
    size_t seen = SeenLines(dir).size();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.first);
        ASSERT_GE(Nav_LoadURL(win, k.first.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle());
        ASSERT_NE(win->currentDoc, nullptr);
        ASSERT_STREQ(win->currentDoc->url, k.first.c_str());
        // As the URL bar does for a typed address: the page shown is the referrer.
        std::string referer = win->currentDoc->url;
        // A query of its own each time: the document cache would answer a second one.
        std::string next = Url("/seen?" + std::to_string(seen));
        ASSERT_GE(Nav_LoadURL(win, next.c_str(), 1, 0, 0, 0, nullptr, 0, referer.c_str()), 0);
        ASSERT_TRUE(Settle());
        seen++;
        ASSERT_TRUE(PumpUntil([&] { return SeenLines(dir).size() >= seen; }, 10000));
        EXPECT_EQ("GET /seen [-] [" + k.logged + "]", SeenLines(dir).back());
    }
}

// A page whose server closes before the announced length shows what came,
// stays incomplete (so no cache keeps it as the page), and the failure says
// why.
TEST_F(HttpNav, CutShortPageShowsWhatCameAndFails)
{
    std::string p = Env("HTTPLOAD_SHORT_BODY_PORT");
    ASSERT_FALSE(p.empty());
    std::string url = Url("/cut.html", p);
    ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    FormattedDoc *doc = win->currentDoc;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(0, doc->complete);
    std::string file = File("cut.html");
    std::string firstLine = file.substr(3, file.find('\n') - 3);
    std::string text(TextPool_Ptr(&doc->text, 0), (size_t)TextPool_Length(&doc->text));
    EXPECT_NE(std::string::npos, text.find(firstLine));
    std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
    EXPECT_NE(std::string::npos,
              pending.find("The connection closed before all of '" + url + "' arrived."))
        << pending;
    EXPECT_NE(std::string::npos, pending.find("The attempt to load '" + url + "' failed."))
        << pending;
}

// A proxy that cannot be used is named with the reason, as a server that
// cannot be found is; the page's own server was never asked.
TEST_F(HttpNav, AFailingProxyIsNamedWithTheReason)
{
    uint16_t closedPort = 0;
    SOCKET l = nettest::Listen("127.0.0.1", &closedPort);
    ASSERT_NE(INVALID_SOCKET, l);
    WSock_closesocket(l);
    std::string closed = "127.0.0.1:" + std::to_string(WSock_ntohs(closedPort));
    // A name the lookup does not find, without asking a name server.
    HostAddr unknown = {};
    ASSERT_EQ(0, Host_SetTestName("no-such-proxy.test", &unknown));
    struct Case {
        std::string proxy;
        std::string message;
    } cases[] = {
        {"http://no-such-proxy.test:3128/",
         "The program could not find the address of the proxy server 'no-such-proxy.test'."},
        {"http://" + closed + "/",
         "The proxy server '" + closed + "' could not be reached: nothing accepts connections on its port."},
    };
    std::string url = Url("/page-a.html");
    size_t asked = Requests("/page-a.html");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.proxy);
        strcpy(g_Prefs.httpProxy, k.proxy.c_str());
        UrlProxySettings settings = {g_Prefs.httpProxy, "", "", ""};
        Url_SetProxySettings(&settings);
        ErrWin_FreePending();
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle());
        std::string pending = ErrWin_PendingText() ? ErrWin_PendingText() : "";
        EXPECT_NE(std::string::npos, pending.find(k.message)) << pending;
        EXPECT_NE(std::string::npos, pending.find("The attempt to load '" + url + "' failed."))
            << pending;
    }
    EXPECT_EQ(asked, Requests("/page-a.html"));
    g_Prefs.httpProxy[0] = '\0';
    Url_SetProxySettings(nullptr);
    Host_SetTestName("no-such-proxy.test", nullptr);
}

} // namespace
