// The disk cache with real HTTP: nginx (tests/net/cache_test.sh) logs every
// request it gets, so each case can tell the loads served from the cache
// from those that reached the server.
//   CACHE_PORT        nginx, serving CACHE_DIR\www
//   CACHE_SHORT_PORT  a peer whose body ends before its length
//   CACHE_DIR         the run's folder (Windows path) with access.log
// CACHE_SAVE_LOOP and CACHE_SAVE_CHECK select the two halves of the kill
// test that the driver runs afterwards.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "cache_test_util.h"
#include "load_util.h"
#include "core/file.h"
#include "core/prefs.h"
#include "core/prefs_ini.h"
#include "document/builder.h"
#include "protocols/dcache.h"
#include "protocols/mime.h"
#include "ui/dochost.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

class CacheLoad : public nettest::NetEnv {
protected:
    std::string port, dir;
    WindowRecord *win = nullptr;

    void SetUp() override
    {
        nettest::NetEnv::SetUp();
        port = Env("CACHE_PORT");
        dir = Env("CACHE_DIR");
        if (!Env("CACHE_SAVE_LOOP").empty() || !Env("CACHE_SAVE_CHECK").empty()) GTEST_SKIP();
        ASSERT_FALSE(port.empty()) << "run through tests/net/cache_test.sh";
        Proto_RegisterAll();
        Url_SetProxySettings(nullptr);
        ASSERT_TRUE(cachetest::Start(cachetest::FreshDir("load")));
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
    }
    void TearDown() override
    {
        if (win) Task_KillWindowTasks(win);
        while (g_WindowList) Plan_close(g_WindowList);
        cachetest::Stop();
        g_Prefs.diskCacheEnabled = 0;
        g_Prefs.showServerErrors = 0;
        nettest::NetEnv::TearDown();
    }
    std::string Url(const std::string &path, const std::string &p = "") const
    {
        return "http://127.0.0.1:" + (p.empty() ? port : p) + path;
    }
    // Requests nginx got for the path.
    int Requests(const std::string &path) const
    {
        int n = 0;
        for (const std::string &line : loadtest::Lines(loadtest::ReadAll(dir + "\\access.log"))) {
            size_t blank = line.find(' ');
            if (blank != std::string::npos && line.compare(blank + 1, path.size() + 1, path + " ") == 0) n++;
        }
        return n;
    }
    // One load as a page is loaded (line ends made one); the bytes shown.
    std::string Show(const std::string &path, int32_t want = LOAD_OK, uint32_t flags = 0)
    {
        loadtest::Load load(Url(path), false);
        load.req->flags |= flags;
        EXPECT_TRUE(load.Run(win)) << path;
        EXPECT_EQ(load.result, want) << path;
        return load.sink.data;
    }
    bool Cached(const std::string &path) { return Cache_Lookup(Url(path).c_str(), nullptr, nullptr, nullptr); }
    void Replace(const std::string &with, const std::string &path)
    {
        ASSERT_TRUE(MoveFileExA((dir + "\\www\\" + with).c_str(), (dir + "\\www\\" + path).c_str(),
                                MOVEFILE_REPLACE_EXISTING));
    }
};

TEST_F(CacheLoad, PolicyNeverServesTheCopyAcrossARestart)
{
    g_Prefs.verifyPolicy = 0;
    std::string first = Show("/policy0.html");
    EXPECT_EQ(first, "<title>Policy</title>\r<p>line one\r<p>line two\r");
    ASSERT_TRUE(Cached("/policy0.html"));
    // The copy keeps its type and encoding, so its text is shown alike.
    EXPECT_EQ(Show("/policy0.html"), first);
    EXPECT_EQ(Requests("/policy0.html"), 1);

    Cache_Shutdown();
    ASSERT_TRUE(Cache_Init());
    ASSERT_TRUE(Cached("/policy0.html"));
    EXPECT_EQ(Show("/policy0.html"), first);
    EXPECT_EQ(Requests("/policy0.html"), 1);
    // A reload asks the server and stores its copy again.
    EXPECT_EQ(Show("/policy0.html", LOAD_OK, REQ_FLAG_RELOAD), first);
    EXPECT_EQ(Requests("/policy0.html"), 2);
}

TEST_F(CacheLoad, PolicyOncePerSessionAsksOncePerStart)
{
    g_Prefs.verifyPolicy = 1;
    std::string page = Show("/policy1.html");
    EXPECT_EQ(Show("/policy1.html"), page);
    EXPECT_EQ(Requests("/policy1.html"), 1);
    Cache_Shutdown();
    ASSERT_TRUE(Cache_Init());
    EXPECT_EQ(Show("/policy1.html"), page);
    EXPECT_EQ(Show("/policy1.html"), page);
    EXPECT_EQ(Requests("/policy1.html"), 2);
}

TEST_F(CacheLoad, PolicyAlwaysAsksAndComparesTheDate)
{
    g_Prefs.verifyPolicy = 2;
    std::string same = Show("/policy2-same.html");
    std::string newer = Show("/policy2-newer.html");
    // The server's file changes but keeps its date: the copy is shown.
    Replace("policy2-same.next", "policy2-same.html");
    EXPECT_EQ(Show("/policy2-same.html"), same);
    EXPECT_EQ(Requests("/policy2-same.html"), 2);
    // A newer date replaces the copy.
    Replace("policy2-newer.next", "policy2-newer.html");
    EXPECT_EQ(Show("/policy2-newer.html"), "<p>changed on the server, newer date\r");
    EXPECT_NE(Show("/policy2-newer.html"), newer);
    EXPECT_EQ(Requests("/policy2-newer.html"), 3);

    // "Not modified" shows the copy.
    CacheEntry *e = cachetest::PlantMain(Url("/notmod").c_str(), "<p>the cached copy\r\n");
    ASSERT_TRUE(e);
    e->lastModified = 784111777;
    EXPECT_EQ(Show("/notmod"), "<p>the cached copy\r");
    EXPECT_EQ(Requests("/notmod"), 1);
}

TEST_F(CacheLoad, AnExpiredCopyIsFetchedAgain)
{
    g_Prefs.verifyPolicy = 0;
    Show("/expiring.html");
    ASSERT_TRUE(Cached("/expiring.html"));
    Show("/expiring.html");
    EXPECT_EQ(Requests("/expiring.html"), 1);
    // nginx gave it three seconds.
    EXPECT_TRUE(nettest::PumpUntil([&] { return !Cached("/expiring.html"); }, 15000));
    Show("/expiring.html");
    EXPECT_EQ(Requests("/expiring.html"), 2);
}

TEST_F(CacheLoad, OnlyWhole200RepliesToGETAreStored)
{
    g_Prefs.verifyPolicy = 0;
    // A body that ends before its length.
    loadtest::Load cut(Url("/cut.html", Env("CACHE_SHORT_PORT")));
    ASSERT_TRUE(cut.Run(win));
    EXPECT_LT(cut.result, 0);
    EXPECT_FALSE(Cached("/cut.html")) << "a truncated copy was stored";

    // A transfer stopped half-way.
    {
        loadtest::Load slow(Url("/slow.txt"));
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = slow.req;
        args->result = &slow.result;
        Task *t = Task_Start(Req_LoadOnceTask, args, win);
        ASSERT_TRUE(t);
        uint32_t id = t->id;
        ASSERT_TRUE(nettest::PumpUntil([&] { return slow.sink.data.size() > 100000; }, 20000));
        Task_KillWindowTasks(win);
        ASSERT_TRUE(nettest::PumpUntil([&] { return !Task_Exists(id); }, 5000));
    }
    EXPECT_FALSE(Cached("/slow.txt"));

    // A POST's reply is never a copy for a later GET.
    loadtest::Load post(Url("/post"));
    post.req->method = REQ_METHOD_POST;
    post.req->postData = "a=1";
    post.req->postLength = 3;
    ASSERT_TRUE(post.Run(win));
    EXPECT_EQ(post.result, LOAD_OK);
    EXPECT_FALSE(Cached("/post"));

    // Nor is a server's error page shown in its place.
    g_Prefs.showServerErrors = 1;
    EXPECT_EQ(Show("/error"), "<p>not here");
    EXPECT_FALSE(Cached("/error"));
    Show("/error");
    EXPECT_EQ(Requests("/error"), 2);

    // No file of a dropped copy stays behind.
    int files = 0;
    DirHandle *d = Dir_Open(g_Prefs.diskCacheDirectory);
    DirEntry entry;
    while (d && Dir_Next(d, &entry))
        if (entry.flags & DIR_ENTRY_FILE) files++;
    if (d) Dir_Close(d);
    EXPECT_EQ(files, 0) << "files of dropped copies stayed behind";
}

// Pages loaded as the user loads them: one window, its request used for
// every page. A reply without Last-Modified after one with it has no date
// of its own, so it is never stored, and the next start asks the server for
// the page as it now is, whatever the verify policy.
TEST_F(CacheLoad, AReplyWithoutADateAfterOneWithItIsNotStored)
{
    MIME_RegisterDefaults();
    DocBuilder_InstallWindowsHost();
    g_Prefs.docCacheNumber = 4;
    auto show = [&](const std::string &path) -> std::string {
        EXPECT_GE(Nav_LoadURL(win, Url(path).c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        EXPECT_TRUE(nettest::PumpUntil([&] { return !Task_WindowHasTasks(win) && !win->loading; },
                                       30000));
        return win->currentDoc ? loadtest::DocText(win->currentDoc) : std::string();
    };
    auto serve = [&](const std::string &text) {
        FILE *f = fopen((dir + "\\www\\nodate.html").c_str(), "wb");
        ASSERT_TRUE(f);
        fputs(text.c_str(), f);
        fclose(f);
    };
    auto newWindow = [&] {
        Task_KillWindowTasks(win);
        while (g_WindowList) Plan_close(g_WindowList);
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
    };
    int asked = 0;
    for (int32_t policy : {0, 2}) {
        SCOPED_TRACE(policy);
        g_Prefs.verifyPolicy = policy;
        newWindow();
        serve("<p>version one of " + std::to_string(policy) + "\r\n");
        show("/dated" + std::to_string(policy) + ".html");
        ASSERT_TRUE(Cached("/dated" + std::to_string(policy) + ".html"));
        EXPECT_NE(show("/nodate.html").find("version one"), std::string::npos);
        EXPECT_EQ(Requests("/nodate.html"), ++asked);
        EXPECT_FALSE(Cached("/nodate.html")) << "stored with the date of the page before";

        // The next start, in a new window that shows the dated page first:
        // the server's page as it is now.
        serve("<p>version two of " + std::to_string(policy) + "\r\n");
        Cache_Shutdown();
        ASSERT_TRUE(Cache_Init());
        newWindow();
        show("/dated" + std::to_string(policy) + ".html");
        EXPECT_NE(show("/nodate.html").find("version two"), std::string::npos);
        EXPECT_EQ(Requests("/nodate.html"), ++asked);
    }
}

// ------------------------------------------------ kill -9 during a save

const int kSaveEntries = 400;

std::string KillDir()
{
    return Env("CACHE_DIR") + "\\killcache\\";
}

TEST(CacheSave, RewritesUntilKilled)
{
    if (Env("CACHE_SAVE_LOOP").empty()) GTEST_SKIP();
    Pref_SetDefaults();
    g_Prefs.diskCacheSizeKB = 1 << 20;
    ASSERT_TRUE(cachetest::Start(KillDir(), 1 << 20));
    std::string longPath(900, 'p');
    for (int i = 0; i < kSaveEntries; i++) {
        std::string url = "http://h/" + std::to_string(i) + "/" + longPath;
        ASSERT_TRUE(cachetest::PlantMain(url.c_str(), "copy " + std::to_string(i)));
    }
    time_t deadline = time(nullptr) + 120;
    while (time(nullptr) < deadline) {
        ASSERT_EQ(Cache_WriteIndex(), 1);
        FILE *f = fopen((KillDir() + "saves.txt").c_str(), "a");
        fprintf(f, "saved\n");
        fclose(f);
    }
}

TEST(CacheSave, TheIndexLeftBehindReadsWhole)
{
    if (Env("CACHE_SAVE_CHECK").empty()) GTEST_SKIP();
    Pref_SetDefaults();
    g_Prefs.diskCacheEnabled = 1;
    Str_Copy(g_Prefs.diskCacheDirectory, KillDir().c_str(), sizeof g_Prefs.diskCacheDirectory - 1);
    g_Prefs.diskCacheSizeKB = 1 << 20;
    std::string index = loadtest::ReadAll(KillDir() + CACHE_INDEX_NAME);
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.back(), '\n');
    ASSERT_TRUE(Cache_Init());
    EXPECT_EQ(Cache_EntryCount(), kSaveEntries);
    printf("index of %u bytes read back with %d entries\n", (unsigned)index.size(), Cache_EntryCount());
}

} // namespace

// ------------------------------------------- a read-only cache on CD-ROM

// The driver gives the prefix a drive of type cdrom over CACHE_DIR\cdrom,
// which holds "cache.ndx", the files it names and a mapped folder.
TEST(CacheCdrom, ServesFromTheFirstCdromDrive)
{
    if (Env("CACHE_CDROM").empty()) GTEST_SKIP();
    char root[4] = {Env("CACHE_CDROM")[0], ':', '\\', '\0'};
    ASSERT_EQ(GetDriveTypeA(root), (UINT)DRIVE_CDROM) << root;
    Pref_SetDefaults();
    Pref_WriteString("DiskCaches", "disc", "$(CDROM1)\\cache.ndx");
    g_Prefs.diskCacheEnabled = 1;
    g_Prefs.verifyPolicy = 2;
    Task_Init();
    SockWait_Init();
    ASSERT_TRUE(Master_Create());
    Proto_RegisterAll();
    ASSERT_TRUE(Cache_Init());
    WindowRecord *win = Win_New(WIN_KIND_BROWSER);
    ASSERT_TRUE(win);
    struct {
        const char *url, *shown;
    } cases[] = {
        {"http://cd.example/beside", "<p>beside the index\r"},
        {"http://cd.example/macro", "<p>through the drive macro\r"},
        {"http://cd.example/site/page.html", "<p>a mapped page\r"},
    };
    for (const auto &c : cases) {
        loadtest::Load load(c.url, false);
        ASSERT_TRUE(load.Run(win)) << c.url;
        EXPECT_EQ(load.result, LOAD_OK) << c.url;
        EXPECT_EQ(load.sink.data, c.shown) << c.url;
        EXPECT_TRUE(load.req->flags & REQ_FLAG_FROM_CACHE) << c.url;
    }
    EXPECT_EQ(Cache_LookupMapped("http://cd.example/site/..%2fsecret.txt", nullptr, nullptr, nullptr), nullptr);
    Task_KillWindowTasks(win);
    while (g_WindowList) Plan_close(g_WindowList);
    Cache_Shutdown();
    Pref_WriteString("DiskCaches", nullptr, nullptr);
}
