// filebench: loads one local file through the file protocol (or any URL
// through its protocol), raw, into a file writer (the download path) or a
// sink that only counts, with the program's own kind of message loop, and
// prints how long the load took, how many loop passes it needed and what
// one idle message check costs.
//
//   filebench --writer SOURCE DEST | --sink SOURCE | --page URL
//
// SOURCE is a path or a URL; --page shows the URL as the program would,
// through the presentation stack into a document.
//
// An https: URL starts the SSL client first, as the program does.
//
// FILEBENCH_NNTP_SERVER names the news server for news: URLs. With
// FILEBENCH_NOPEEK set the loop runs steps without looking for
// messages, which shows what the message check of every pass costs.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../core/test_sink.h"
#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/builder.h"
#include "protocols/mime.h"
#include "ssl/ssl.h"
#include "ui/dochost.h"
#include "ui/master.h"

namespace {



// "scheme:..." is a URL already; "C:\..." is a path.
bool IsURL(const char *text)
{
    const char *colon = strchr(text, ':');
    return colon && colon - text > 1 && !strchr(text, '\\');
}

std::string FileURL(const char *path)
{
    if (IsURL(path)) return path;
    std::string url = "file:///";
    for (const char *p = path; *p; p++) url += *p == '\\' ? '/' : (*p == ':' ? '|' : *p);
    return url;
}

} // namespace

int main(int argc, char **argv)
{
    bool writer = argc == 4 && strcmp(argv[1], "--writer") == 0;
    bool sink = argc == 3 && strcmp(argv[1], "--sink") == 0;
    bool page = argc == 3 && strcmp(argv[1], "--page") == 0;
    if (!writer && !sink && !page) {
        fprintf(stderr, "usage: filebench --writer SOURCE DEST | --sink SOURCE | --page URL\n");
        return 2;
    }
    Pref_SetDefaults();
    if (const char *news = getenv("FILEBENCH_NNTP_SERVER"))
        Str_Copy(g_Prefs.nntpServer, news, sizeof g_Prefs.nntpServer - 1);
    Task_Init();
    SockWait_Init();
    if (!Master_Create()) return 3;
    if (IsURL(argv[2]) && WSock_Load(1) != 0) return 3;
    bool secure = strncmp(argv[2], "https:", 6) == 0;
    if (secure && !SSL_Startup()) return 3;
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    DocBuilder_InstallWindowsHost();

    testsink::CountSink count;
    Request *req = Req_NewForFormat(
        Atom_Intern(writer ? "www/unknown" : page ? "www/present" : "*/*"));
    UrlRecord *url = UrlRec_New(FileURL(argv[2]).c_str());
    if (!req || !url) return 4;
    req->url = url;
    if (!page) req->flags |= REQ_FLAG_RAW;
    if (writer) {
        req->saveToFile = 1;
        req->saveFileName = argv[3];
    } else if (sink) {
        req->sink = &count.base;
    }
    int32_t result = 0;
    LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
    args->request = req;
    args->result = &result;

    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    Task *task = Task_Start(Req_LoadOnceTask, args, nullptr);
    uint32_t id = task ? task->id : 0;
    uint64_t steps = 0, passes = 0;
    bool peek = !getenv("FILEBENCH_NOPEEK");
    while (Task_Exists(id)) {
        MSG msg;
        while (peek && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (Task_RunOnce()) steps++;
        passes++;
    }
    QueryPerformanceCounter(&t1);
    double ms = (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    // The floor under Wine: every idle message check is a server round trip.
    LARGE_INTEGER p0, p1;
    MSG idle;
    QueryPerformanceCounter(&p0);
    for (int i = 0; i < 10000; i++) PeekMessageA(&idle, nullptr, 0, 0, PM_NOREMOVE);
    QueryPerformanceCounter(&p1);
    double peekUs = (double)(p1.QuadPart - p0.QuadPart) * 1e6 / (double)f.QuadPart / 10000.0;
    printf("load: %s result %ld steps %llu time %.1f ms\n", writer ? "writer" : page ? "page" : "sink",
           (long)result, (unsigned long long)steps, ms);
    printf("loop: passes %llu peek %.2f us floor %.1f ms\n", (unsigned long long)passes, peekUs,
           peek ? (double)passes * peekUs / 1000.0 : 0.0);
    if (sink) printf("bytes: %llu\n", (unsigned long long)count.bytes);
    Req_Free(req);
    UrlRec_Free(url);
    if (secure) SSL_Shutdown();
    return result == LOAD_OK ? 0 : 1;
}
