#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "../protocols/cache_test_util.h"
#include "core/buf.h"
#include "core/convert.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/netbuf.h"
#include "core/task.h"
#include "core/url.h"
#include "document/builder.h"
#include "program_util.h"
#include "protocols/dcache.h"
#include "protocols/mime.h"
#include "pump_util.h"
#include "ui/app.h"
#include "ui/doc.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/sesshist.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using testpump::RunAll;

// What the fake protocol saw of its last request.
struct Seen {
    int calls;
    int32_t method;
    uint32_t flags;
    Atom outputFormat;
    int32_t saveToFile;
    std::string saveFileName;
    std::string referer;
    std::string url;
    const NetTransport *transport;
};
Seen g_Seen;

// Stands for the secure load's transport; never read through.
const NetTransport kSecureTransport = {};

// "navt://h/<what>": page, moved (to target), loop, fail, silentfail,
// silentloop, file (no document), done (1 for Req_LoadTask users),
// securepage (a page over a secure load).
int32_t FakeLoad(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    LoadArgs *args = (LoadArgs *)*params;
    if (state != TASK_START || !args) return TASK_DONE;
    Request *r = args->request;
    g_Seen.calls++;
    g_Seen.method = r->method;
    g_Seen.flags = r->flags;
    g_Seen.outputFormat = r->outputFormat;
    g_Seen.saveToFile = r->saveToFile;
    g_Seen.saveFileName = r->saveFileName ? r->saveFileName : "";
    g_Seen.referer = r->referer ? r->referer : "";
    g_Seen.transport = r->transport;
    std::string url = r->url->currentURL;
    g_Seen.url = url;
    std::string what = url.substr(url.rfind('/') + 1);
    int32_t result = LOAD_OK;
    // As the secure load does for its own request.
    if (what == "securepage") {
        r->secure = 1;
        r->transport = &kSecureTransport;
    }
    if (what == "moved") {
        UrlRec_Set(r->url, "navt://h/target");
        result = LOAD_REDIRECT;
    } else if (what == "loop" || what == "silentloop") {
        if (what == "silentloop") r->flags |= REQ_FLAG_SILENT;
        UrlRec_Set(r->url, url.c_str());
        result = LOAD_REDIRECT;
    } else if (what == "fail") {
        result = LOAD_FAILED;
    } else if (what == "silentfail") {
        r->flags |= REQ_FLAG_SILENT;
        result = LOAD_FAILED;
    } else if (what == "partfail" || what == "released") {
        // Part of a page, then the connection breaks; or the window lets go
        // of the page while its stream still fills it.
        Stream *stream = Conv_StreamStack(window, Atom_Intern("text/html"), r);
        if (stream) {
            static const char part[] = "<title>part</title><p>Some of";
            stream->cls->write(stream, part, (int32_t)sizeof part - 1);
            if (what == "released") {
                Doc_Release(window->currentDoc, window);
                stream->cls->write(stream, part, (int32_t)sizeof part - 1);
            }
            stream->cls->abort(stream, STREAM_ABORT_FAILED);
        }
        r->flags |= REQ_FLAG_SILENT;
        result = LOAD_FAILED;
    } else if (what == "file" || r->method == REQ_METHOD_HEAD || r->saveToFile || r->flags & REQ_FLAG_RAW) {
        result = LOAD_OK;
    } else {
        // A fixed HTML body through the presentation stack, as a server's.
        Stream *stream = Conv_StreamStack(window, Atom_Intern("text/html"), r);
        if (!stream) {
            result = LOAD_FAILED;
        } else {
            std::string body = "<title>" + what + "</title><p>Body";
            stream->cls->write(stream, body.data(), (int32_t)body.size());
            stream->cls->free(stream);
        }
    }
    if (args->result) *args->result = result;
    return TASK_DONE;
}

// Waits for its event, so that a load can be stopped while it runs.
int32_t SlowLoad(LoadContext *, int32_t state, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    if (!args) return TASK_DONE;
    if (state == TASK_START) {
        g_Seen.calls++;
        Task_BlockOnEvent(Task_Current());
        return 1;
    }
    if (state == 1 && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}

// Shows part of a page, then waits for its event until it is stopped.
Stream *g_PartStream;
int32_t PartLoad(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    LoadArgs *args = (LoadArgs *)*params;
    if (!args) return TASK_DONE;
    if (state == TASK_START) {
        g_Seen.calls++;
        g_PartStream = Conv_StreamStack(window, Atom_Intern("text/html"), args->request);
        if (g_PartStream) {
            static const char part[] = "<title>part</title><p>Some of";
            g_PartStream->cls->write(g_PartStream, part, (int32_t)sizeof part - 1);
        }
        Task_BlockOnEvent(Task_Current());
        return 1;
    }
    if (g_PartStream)
        g_PartStream->cls->abort(g_PartStream, state == TASK_ABORT ? STREAM_ABORT_STOPPED
                                                                   : STREAM_ABORT_FAILED);
    g_PartStream = nullptr;
    if (state == 1 && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}

const ProtocolRecord g_Fake = {"navt", nullptr, FakeLoad};
const ProtocolRecord g_Part = {"navpart", nullptr, PartLoad};
const ProtocolRecord g_Slow = {"navslow", nullptr, SlowLoad};

int CountOf(const char *text, const char *part)
{
    int n = 0;
    for (const char *p = text ? strstr(text, part) : nullptr; p; p = strstr(p + 1, part)) n++;
    return n;
}

class NavTest : public ::testing::Test {
protected:
    WindowRecord *w = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartWindowedProgram());
        Proto_RegisterAll();
        Proto_Register(&g_Fake);
        Proto_Register(&g_Slow);
        Proto_Register(&g_Part);
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    void SetUp() override
    {
        ErrWin_FreePending();
        g_Seen = Seen();
        g_Prefs.docCacheNumber = 4;
        w = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        Task_KillWindowTasks(nullptr);
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        while (g_WindowList) Plan_close(g_WindowList);
        ErrWin_FreePending();
    }
    static int Failures() { return CountOf(ErrWin_PendingText(), "failed."); }
};

TEST(NavScheme, GuessAndNormalize)
{
    struct Case {
        const char *typed;
        const char *url;
    };
    const Case cases[] = {
        {"www.x.com", "http://www.x.com/"},
        {"  www.x.com \t\r\n", "http://www.x.com/"},
        {"www.x.com:8080/a", "http://www.x.com:8080/a"},
        {"ftp.x.com", "ftp://ftp.x.com"},
        {"myftp.x.com/pub", "ftp://myftp.x.com/pub"},
        {"gopher.x.org", "gopher://gopher.x.org"},
        {"news:comp.lang.c", "news:comp.lang.c"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"localhost:8080", "localhost:8080"}, // no dot before the colon
        {"HTTP://Host", "http://Host/"},
        {"Ftp://Host", "ftp://Host"},
        {"http://h/p", "http://h/p"},
        {"C:\\dir\\a.htm", "file:///C|/dir/a.htm"},
        {"d:/x/b.htm", "file:///d|/x/b.htm"},
        {"\\dir\\a.htm", "file:///dir/a.htm"},
        {"\\\\srv\\share\\a.htm", "file://srv/share/a.htm"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char url[NAV_URL_SIZE];
        strcpy(url, c.typed);
        Nav_GuessScheme(url);
        Nav_NormalizeURL(url);
        EXPECT_STREQ(url, c.url) << c.typed;
    }

    // A name the disk cache knows is left alone.
    ASSERT_TRUE(cachetest::Start(cachetest::FreshDir("nav")));
    ASSERT_NE(cachetest::PlantMain("www.cached", "cached"), nullptr);
    char url[NAV_URL_SIZE] = "www.cached";
    Nav_GuessScheme(url);
    EXPECT_STREQ(url, "www.cached");
    cachetest::Stop();
    g_Prefs.diskCacheEnabled = 0;

    // A full buffer is cut, never overrun.
    std::string longName(NAV_URL_MAX, 'a');
    longName[3] = '.';
    char big[NAV_URL_SIZE];
    strcpy(big, longName.c_str());
    Nav_GuessScheme(big);
    Nav_NormalizeURL(big);
    EXPECT_EQ(strlen(big), (size_t)NAV_URL_MAX);
    EXPECT_EQ(strncmp(big, "http://", 7), 0);
}

TEST_F(NavTest, LoadedPageBecomesCurrentWithBothHistories)
{
    GHist_Free();
    EXPECT_EQ(Nav_LoadURL(w, "navt://h/page", 1, 0, 0, 0, nullptr, 0, "http://ref/"), NAV_STARTED);
    EXPECT_STREQ(w->loadingURL, "navt://h/page");
    ASSERT_TRUE(RunAll());
    ASSERT_NE(w->currentDoc, nullptr);
    EXPECT_STREQ(w->currentDoc->url, "navt://h/page");
    EXPECT_EQ(g_Seen.referer, "http://ref/");
    EXPECT_EQ(g_Seen.outputFormat, Atom_Intern("www/present"));
    EXPECT_TRUE(g_Seen.flags & REQ_FLAG_HISTORY);
    EXPECT_EQ(SessHist_Count(w), 1);
    EXPECT_STREQ(SessHist_At(w, 0)->url, "navt://h/page");
    const char *title = nullptr;
    EXPECT_GE(StrTab_Find(GHist_Table(), "navt://h/page", &title, nullptr), 0);
    EXPECT_STREQ(title, "page");
    EXPECT_STREQ(w->currentDoc->title, "page");
    EXPECT_TRUE(w->currentDoc->complete);
    EXPECT_EQ(w->loading, 0);
    EXPECT_EQ(w->progress, nullptr);
    EXPECT_EQ(w->loadingURL, nullptr);
    EXPECT_EQ(w->docRequest->url, nullptr); // nothing left pointing at freed blocks
    EXPECT_EQ(w->docRequest->referer, nullptr);
    EXPECT_EQ(Failures(), 0);

    // Without history no entry is added.
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/other", 0, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    EXPECT_STREQ(w->currentDoc->url, "navt://h/other");
    EXPECT_EQ(SessHist_Count(w), 1);

    // The bar's and menus' entry adds history.
    Win_LoadURL(w, "navt://h/third", nullptr);
    ASSERT_TRUE(RunAll());
    EXPECT_STREQ(w->currentDoc->url, "navt://h/third");
    EXPECT_EQ(SessHist_Count(w), 2);
}

// A page is marked secure by its own load alone, and the next page's load
// starts from an unmarked template that reads its plain socket.
TEST_F(NavTest, SecureMarkComesFromThePagesOwnLoad)
{
    struct Case {
        const char *url;
        int secure;
    } cases[] = {
        {"navt://h/securepage", 1},
        {"navt://h/page", 0},
        {"navt://h/securepage", 1},
        {"navt://h/file", 1}, // no new page: the shown one keeps its mark
        {"navt://h/other", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Loaded afresh each time rather than taken from the document cache.
        ASSERT_EQ(Nav_LoadURL(w, c.url, 0, 0, 1, 0, nullptr, 0, nullptr), NAV_STARTED);
        ASSERT_TRUE(RunAll());
        EXPECT_EQ(g_Seen.transport, nullptr);
        ASSERT_NE(w->currentDoc, nullptr);
        EXPECT_EQ(w->currentDoc->secure, c.secure);
    }
}

TEST_F(NavTest, PostsGoThroughThePostTemplate)
{
    struct Case {
        int reload;
        const char *data;
        bool reloadSeen;
    };
    // A reload once does not stick to the template for the next post.
    const Case cases[] = {{1, "q=1", true}, {0, "q=2", false}};
    for (const Case &c : cases) {
        char *post = Str_Dup(c.data);
        g_Seen = Seen();
        ASSERT_EQ(Nav_LoadURL(w, "navt://h/form", 1, 1, c.reload, 0, post, 3, nullptr),
                  NAV_STARTED);
        ASSERT_TRUE(RunAll());
        EXPECT_EQ(g_Seen.calls, 1);
        EXPECT_EQ(g_Seen.method, REQ_METHOD_POST);
        EXPECT_EQ((g_Seen.flags & REQ_FLAG_RELOAD) != 0, c.reloadSeen) << c.reload;
        EXPECT_EQ(w->postRequest->postData, nullptr); // freed, not left behind
        ASSERT_NE(w->currentDoc, nullptr);
        EXPECT_STREQ(w->currentDoc->url, "navt://h/form");
        // The page was posted: a plain load of the URL is another entry.
        EXPECT_EQ(Doc_FindInCache(w, "navt://h/form", 0, nullptr), nullptr);
        EXPECT_EQ(Doc_FindInCache(w, "navt://h/form", 1, c.data), w->currentDoc);
    }
}

TEST_F(NavTest, CachedPageAndAnchorsNeedNoLoad)
{
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/a", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    FormattedDoc *a = w->currentDoc;
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/b", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    ASSERT_NE(w->currentDoc, a);
    int calls = g_Seen.calls;

    // Back to a: from the cache, with a history entry, no load.
    EXPECT_EQ(Nav_LoadURL(w, "navt://h/a", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_CACHED);
    EXPECT_FALSE(Task_WindowHasTasks(w));
    EXPECT_EQ(w->currentDoc, a);
    EXPECT_EQ(g_Seen.calls, calls);
    EXPECT_EQ(SessHist_Count(w), 3);
    // The page shown last is the newest cache entry.
    const char *key = nullptr;
    StrTabData data = 0;
    StrTab_GetAt(&w->docCache, StrTab_Count(&w->docCache) - 1, &key, nullptr, &data);
    EXPECT_EQ((FormattedDoc *)data, a);

    // Anchors of the current page, absolute or "#name".
    EXPECT_EQ(Nav_LoadURL(w, "navt://h/a#x", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_ANCHOR);
    EXPECT_EQ(Nav_LoadURL(w, "#x", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_ANCHOR);
    EXPECT_EQ(g_Seen.calls, calls);

    // Reload drops the cached copy and loads again.
    EXPECT_EQ(Nav_LoadURL(w, "navt://h/a", 1, 0, 1, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, calls + 1);
    EXPECT_TRUE(g_Seen.flags & REQ_FLAG_RELOAD);
    EXPECT_STREQ(w->currentDoc->url, "navt://h/a");
}

TEST_F(NavTest, EmptyURLsReportNoURL)
{
    char *post = (char *)Mem_Alloc(4);
    EXPECT_EQ(Nav_LoadURL(w, "", 1, 1, 0, 0, post, 4, nullptr), -1); // post data freed
    EXPECT_EQ(Nav_LoadURL(w, nullptr, 1, 0, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(Nav_LoadURL(w, "#x", 1, 0, 0, 0, nullptr, 0, nullptr), -1); // no current page
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "No URL was specified."), 3);
    EXPECT_FALSE(Task_WindowHasTasks(w));
}

TEST_F(NavTest, RedirectIsFollowedAndRecordedAsMoved)
{
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/moved", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    ASSERT_NE(w->currentDoc, nullptr);
    EXPECT_STREQ(w->currentDoc->url, "navt://h/target");
    const char *moved = nullptr;
    ASSERT_GE(StrTab_Find(GHist_Table(), "navt://h/moved", &moved, nullptr), 0);
    EXPECT_STREQ(moved, "Document moved");
    EXPECT_EQ(g_Seen.calls, 2);
    EXPECT_EQ(w->progress, nullptr);
    EXPECT_EQ(Failures(), 0);

    // A redirected post becomes a plain load (reload: the target is cached).
    char *post = Str_Dup("q=1");
    g_Seen = Seen();
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/moved", 1, 1, 1, 0, post, 3, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, 2);
    EXPECT_EQ(g_Seen.method, REQ_METHOD_GET);
    EXPECT_STREQ(w->currentDoc->url, "navt://h/target");
    EXPECT_EQ(w->postRequest->postData, nullptr);
}

TEST_F(NavTest, EndlessRedirectEndsAtTheCap)
{
    struct Case {
        const char *url;
        int failures;
    };
    const Case cases[] = {{"navt://h/loop", 1}, {"navt://h/silentloop", 0}};
    for (const Case &c : cases) {
        ErrWin_FreePending();
        g_Seen = Seen();
        ASSERT_EQ(Nav_LoadURL(w, c.url, 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
        ASSERT_TRUE(RunAll()) << c.url;
        EXPECT_EQ(g_Seen.calls, REQ_MAX_REDIRECTS + 1) << c.url;
        EXPECT_EQ(Failures(), c.failures) << c.url;
        // The failure says why, unless the load is silent.
        EXPECT_EQ(CountOf(ErrWin_PendingText(), "was sent on to other addresses too many times"),
                  c.failures)
            << c.url;
        EXPECT_EQ(w->progress, nullptr);
        EXPECT_EQ(w->loading, 0);
    }
    // A DDE context window has the same cap.
    WindowRecord *dde = Win_New(WIN_KIND_DDE_CONTEXT);
    ASSERT_NE(dde, nullptr);
    g_Seen = Seen();
    ASSERT_EQ(Nav_LoadURL(dde, "navt://h/loop", 0, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, REQ_MAX_REDIRECTS + 1);
}

TEST_F(NavTest, FailureIsReportedOnceUnlessSilentOrDde)
{
    struct Case {
        const char *url;
        uint32_t ddeTransaction;
        int failures;
    };
    const Case cases[] = {
        {"navt://h/fail", 0, 1},
        {"navt://h/silentfail", 0, 0},
        {"navt://h/fail", 77, 0},
        {"navt://h/file", 0, 0}, // no document, but no failure either
    };
    for (const Case &c : cases) {
        ErrWin_FreePending();
        w->ddePendingTransaction = c.ddeTransaction;
        FormattedDoc *before = w->currentDoc;
        ASSERT_EQ(Nav_LoadURL(w, c.url, 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
        ASSERT_TRUE(RunAll());
        EXPECT_EQ(Failures(), c.failures) << c.url;
        if (c.failures) {
            EXPECT_EQ(CountOf(ErrWin_PendingText(), "'navt://h/fail'"), 1);
        }
        EXPECT_EQ(w->currentDoc, before) << c.url;
        EXPECT_EQ(w->progress, nullptr) << c.url;
        EXPECT_EQ(w->loading, 0);
        EXPECT_EQ(w->loadingURL, nullptr);
    }
    w->ddePendingTransaction = 0;
}

TEST_F(NavTest, NewLoadStopsTheRunningOne)
{
    ASSERT_EQ(Nav_LoadURL(w, "navt://h/a", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    FormattedDoc *a = w->currentDoc;
    for (int stopBy = 0; stopBy < 2; stopBy++) {
        g_Seen = Seen();
        ASSERT_EQ(Nav_LoadURL(w, "navslow://h/b", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
        DWORD deadline = GetTickCount() + 5000;
        while (g_Seen.calls == 0 && GetTickCount() < deadline) Task_RunOnce();
        ASSERT_EQ(g_Seen.calls, 1);
        EXPECT_NE(w->progress, nullptr);
        EXPECT_EQ(w->loading, 1);
        EXPECT_EQ(Progress_GetLevel(w), PROGRESS_LEVEL_BLOCK);
        if (stopBy == 0) {
            // Stop: the frame is popped and the previous page stays.
            Task_KillWindowTasks(w);
            EXPECT_EQ(w->progress, nullptr);
            EXPECT_EQ(w->currentDoc, a);
        } else {
            // A second load ends the first one first.
            ASSERT_EQ(Nav_LoadURL(w, "navt://h/c", 1, 0, 0, 0, nullptr, 0, nullptr),
                      NAV_STARTED);
            ASSERT_TRUE(RunAll());
            ASSERT_NE(w->currentDoc, nullptr);
            EXPECT_STREQ(w->currentDoc->url, "navt://h/c");
        }
        EXPECT_EQ(w->progress, nullptr);
        EXPECT_EQ(w->loading, 0);
        EXPECT_EQ(w->loadingURL, nullptr);
        EXPECT_EQ(Failures(), 0);
    }
}

// A page whose load was stopped or failed is shown as far as it came, and
// freed whole when the next page replaces it: a hundred such loads leave
// no more blocks on the heap than one.
TEST_F(NavTest, StoppedAndFailedPagesAreFreedWhole)
{
    // Two pages in turn, so that each load replaces the other's page rather
    // than finding its own; no history, which would grow by design.
    const char *pages[][2] = {{"navpart://h/stopped", "navpart://h/stopped2"},
                              {"navt://h/partfail", "navt://h/x/partfail"},
                              {"navt://h/released", "navt://h/x/released"}};
    for (const auto &pair : pages) {
        SCOPED_TRACE(pair[0]);
        long before = 0;
        for (int i = 0; i <= 100; i++) {
            // The first loads make what lives on (atoms, lists).
            if (i == 2) before = Mem_LiveBlocks();
            const char *url = pair[i % 2];
            g_Seen = Seen();
            ASSERT_EQ(Nav_LoadURL(w, url, 0, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
            if (strncmp(url, "navpart:", 8) == 0) {
                DWORD deadline = GetTickCount() + 5000;
                while (g_Seen.calls == 0 && GetTickCount() < deadline) Task_RunOnce();
                ASSERT_EQ(g_Seen.calls, 1);
                Task_KillWindowTasks(w); // Stop
            } else {
                ASSERT_TRUE(RunAll());
            }
            if (strstr(url, "released")) {
                EXPECT_EQ(w->currentDoc, nullptr);
                continue;
            }
            ASSERT_NE(w->currentDoc, nullptr);
            EXPECT_FALSE(w->currentDoc->complete);
        }
        EXPECT_EQ(Mem_LiveBlocks() - before, 0);
    }
    EXPECT_EQ(Failures(), 0);
}

TEST_F(NavTest, DownloadAndHeadUseTheirRequestKinds)
{
    Nav_DownloadURL(w, "NAVT://h/dl", "http://ref/", "c:\\out.bin", 3);
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, 1);
    EXPECT_EQ(g_Seen.url, "navt://h/dl");
    EXPECT_EQ(g_Seen.outputFormat, Atom_Intern("www/unknown"));
    EXPECT_TRUE(g_Seen.flags & REQ_FLAG_RAW);
    EXPECT_EQ(g_Seen.saveToFile, 3);
    EXPECT_EQ(g_Seen.saveFileName, "c:\\out.bin");
    EXPECT_EQ(g_Seen.referer, "http://ref/");
    EXPECT_EQ(w->currentDoc, nullptr);
    EXPECT_EQ(w->progress, nullptr);
    EXPECT_EQ(w->loadingURL, nullptr);
    EXPECT_EQ(Failures(), 0);

    Nav_DownloadToDisk(w, "navt://h/fail", nullptr);
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "'navt://h/fail' failed."), 1);

    g_Seen = Seen();
    Nav_HeadInfo(w, "navt://h/head");
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, 1);
    EXPECT_EQ(g_Seen.method, REQ_METHOD_HEAD);
    EXPECT_EQ(g_Seen.outputFormat, Atom_Intern("www/unknown"));
    EXPECT_TRUE(g_Seen.flags & REQ_FLAG_RAW);
    EXPECT_EQ(g_Seen.referer, "");
    EXPECT_EQ(w->progress, nullptr);

    ErrWin_FreePending();
    Nav_DownloadURL(w, "", nullptr, nullptr, 0);
    Nav_HeadInfo(w, "");
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "No URL was specified."), 2);
    EXPECT_FALSE(Task_Any());
}

TEST_F(NavTest, ViewSourceOpensAWindowWithTheSource)
{
    Nav_ViewSource(w); // no page: nothing happens
    EXPECT_EQ(Win_Count(), 1);

    ASSERT_EQ(Nav_LoadURL(w, "navt://h/page", 1, 0, 0, 0, nullptr, 0, nullptr), NAV_STARTED);
    ASSERT_TRUE(RunAll());
    ASSERT_NE(w->currentDoc, nullptr);
    Buf *source = Buf_New();
    ASSERT_NE(source, nullptr);
    const char html[] = "<title>T</title><p>Body";
    Buf_Append(source, html, (uint32_t)strlen(html));
    w->currentDoc->source = source;
    int calls = g_Seen.calls;

    Nav_ViewSource(w);
    ASSERT_EQ(Win_Count(), 2) << (ErrWin_PendingText() ? ErrWin_PendingText() : "");
    WindowRecord *viewer = g_WindowList;
    ASSERT_NE(viewer, w);
    EXPECT_NE(viewer->frame, nullptr);
    // A window of its own that can be seen and shows a document.
    EXPECT_NE(viewer->docWindow, nullptr);
    EXPECT_TRUE(IsWindowVisible(viewer->frame));
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(g_Seen.calls, calls); // served from the buffer, not the protocol
    ASSERT_NE(viewer->currentDoc, nullptr);
    EXPECT_TRUE(viewer->currentDoc->flags & DOC_VIEW_SOURCE);
    EXPECT_EQ(Doc_FindInCache(viewer, "navt://h/page", 0, nullptr), nullptr);
    EXPECT_EQ(Failures(), 0);
}

TEST_F(NavTest, FindAnchorWalksTheChain)
{
    FormattedDoc doc = {};
    EXPECT_EQ(Nav_FindAnchor(&doc, "x"), 0); // no elements
    ASSERT_GE(TextPool_Init(&doc.text), 0);
    ASSERT_GE(DocElements_Init(&doc.elements, 8), 0);
    doc.elements.data[0].next = -1;
    uint32_t off = (uint32_t)doc.text.used;
    TextPool_Append(&doc.text, "topx", 4);
    ASSERT_EQ(DocElements_Append(&doc.elements, DOC_EL_TEXT), 0);
    int32_t e1 = DocElements_Append(&doc.elements, DOC_EL_TEXT);
    int32_t e2 = DocElements_Append(&doc.elements, DOC_EL_TEXT);
    ASSERT_GT(e1, 0);
    ASSERT_GT(e2, 0);
    DocElement_SetName(&doc.elements.data[e1], (uint32_t)off, 3); // "top", not named
    DocElement_SetName(&doc.elements.data[e2], (uint32_t)off, 3);
    doc.elements.data[e2].flags |= DOC_FLAG_NAMED;
    EXPECT_EQ(Nav_FindAnchor(&doc, "top"), e2);
    EXPECT_LT(Nav_FindAnchor(&doc, "topx"), 0); // length must match
    EXPECT_LT(Nav_FindAnchor(&doc, "to"), 0);
    DocElements_Free(&doc.elements);
    TextPool_Free(&doc.text);
}

} // namespace
