// Request bytes of the HTTP load task, captured by a listener on loopback
// (tests/net/capture_test.sh starts tests/net/capture_server.py for each
// case and compares what it wrote with tests/protocols/golden/CASE.req):
//   CAPTURE_PORT  the listener's port
//   CAPTURE_CASE  the name of the case to load
//   CAPTURE_PROXY_PORT  for "real_proxy": a proxy server in front of the
//                 listener
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "../core/net_test_util.h"
#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "protocols/http.h"
#include "ui/errwin.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

// base has to stay the first member, since the callbacks receive a Stream pointer and cast it
// straight to Sink.
struct Sink {
    Stream base;
    std::string data;
};
int32_t Sink_Write(Stream *s, const char *bytes, int32_t length)
{
    ((Sink *)s)->data.append(bytes, (size_t)length);
    return 1;
}
int32_t Sink_PutChar(Stream *s, int c)
{
    ((Sink *)s)->data.push_back((char)c);
    return 1;
}
int32_t Sink_PutString(Stream *s, const char *text)
{
    ((Sink *)s)->data.append(text);
    return 1;
}
// Nothing is released: the sink is a local of the test, and its data is still read after the load
// has ended.
void Sink_Free(Stream *) {}
void Sink_Abort(Stream *, int32_t) {}
// Filled in by position, so the functions must keep the order of the StreamClass fields.
const StreamClass kSinkClass = {"CaptureSink", "", "", nullptr, Sink_Free,
                                Sink_Abort, Sink_PutChar, Sink_PutString, Sink_Write};

// How a case reaches the listener.
enum { DIRECT = 0, LISTENER_AS_PROXY = 1, REAL_PROXY = 2 };

// One case: the path, the way, the method, the flags and a body.
struct Case {
    const char *name;
    const char *path;
    int way;
    int32_t method;
    uint32_t flags;
    // Null means no body; the request then gets no post data, length or content type from the
    // case.
    const char *body;
};
const Case kCases[] = {
    {"get", "/plain.txt", 0, REQ_METHOD_GET, 0, nullptr},
    {"blank", "/a dir/the file.txt", 0, REQ_METHOD_GET, 0, nullptr},
    {"proxy", "/via/proxy.txt", LISTENER_AS_PROXY, REQ_METHOD_GET, 0, nullptr},
    {"proxy_reload", "/via/proxy.txt", LISTENER_AS_PROXY, REQ_METHOD_GET, REQ_FLAG_RELOAD, nullptr},
    {"post", "/form", 0, REQ_METHOD_POST, 0, "name=value&other=two+words"},
    {"real_proxy", "/via/real.txt", REAL_PROXY, REQ_METHOD_GET, 0, nullptr},
};

class HttpCapture : public nettest::NetEnv {};

TEST_F(HttpCapture, LoadSendsTheRequest)
{
    std::string port = Env("CAPTURE_PORT"), which = Env("CAPTURE_CASE");
    ASSERT_FALSE(port.empty()) << "run through tests/net/capture_test.sh";
    const Case *c = nullptr;
    for (const Case &k : kCases)
        if (which == k.name) c = &k;
    ASSERT_TRUE(c != nullptr) << which;

    Proto_RegisterAll();
    ErrWin_FreePending();
    // Both settings affect the header lines that are sent, so they are fixed here to keep the
    // captured bytes comparable.
    g_Prefs.acceptLanguage[0] = '\0';
    g_Prefs.disableKeepAlive = 0;
    // Only REAL_PROXY has a port of its own; the other ways take the listener's, which DIRECT then
    // leaves unused.
    std::string proxyPort = c->way == REAL_PROXY ? Env("CAPTURE_PROXY_PORT") : port;
    ASSERT_FALSE(proxyPort.empty());
    std::string proxy = "http://127.0.0.1:" + proxyPort + "/";
    UrlProxySettings settings = {g_Prefs.httpProxy, "", "", ""};
    if (c->way != DIRECT) {
        // settings points at this same buffer, so the text must be in place before
        // Url_SetProxySettings is called.
        strcpy(g_Prefs.httpProxy, proxy.c_str());
        Url_SetProxySettings(&settings);
    } else {
        Url_SetProxySettings(nullptr);
    }
    WindowRecord *win = Win_New(WIN_KIND_BROWSER);
    ASSERT_TRUE(win != nullptr);

    // With the listener as the proxy the origin is a port nothing listens on.
    std::string url = std::string("http://127.0.0.1:") +
                      (c->way == LISTENER_AS_PROXY ? "1" : port) + c->path;
    Sink sink;
    sink.base.cls = &kSinkClass;
    Request *req = Req_NewForFormat(Atom_Intern("www/present"));
    ASSERT_TRUE(req != nullptr);
    // Made after the proxy settings, because the record's proxyKind follows from them; the check
    // below confirms it.
    UrlRecord *rec = UrlRec_New(url.c_str());
    req->url = rec;
    req->flags |= REQ_FLAG_RAW | c->flags;
    req->sink = &sink.base;
    req->method = c->method;
    if (c->body) {
        req->postData = c->body;
        req->postLength = (int32_t)strlen(c->body);
        req->contentType = Atom_Intern("application/x-www-form-urlencoded");
    }
    EXPECT_EQ(c->way != DIRECT ? PROXY_HTTP : PROXY_DIRECT, rec->proxyKind);

    // A mark the task must overwrite. Any other result passes, because the captured bytes are
    // compared outside this program.
    int32_t result = 12345;
    LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
    args->request = req;
    args->result = &result;
    Task *t = Task_Start(Req_LoadTask, args, win);
    ASSERT_TRUE(t != nullptr);
    // Copied while the task exists: t may not be valid once the task has ended, but Task_Exists
    // can still be asked about the id.
    uint32_t id = t->id;
    EXPECT_TRUE(nettest::PumpUntil([id] { return !Task_Exists(id); }, 30000));
    EXPECT_NE(12345, result);
    printf("load result %ld, %u bytes\n", (long)result, (unsigned)sink.data.size());

    // The window's tasks go first, then the windows, and both before the request, the record and
    // the sink that a load uses.
    Task_KillWindowTasks(win);
    while (g_WindowList) Plan_close(g_WindowList);
    // Freed while req can still be read, since the pointer is lost once Req_Free has run.
    Mem_Free(req->headerText);
    Req_Free(req);
    UrlRec_Free(rec);
    // The preference and the proxy settings are global and would outlive the test, so both are
    // cleared.
    g_Prefs.httpProxy[0] = '\0';
    Url_SetProxySettings(nullptr);
    ErrWin_FreePending();
}

} // namespace
