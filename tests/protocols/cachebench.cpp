// cachebench: loads one URL COUNT times, raw into a sink that only counts,
// with the disk cache off or on (verify policy "never") in DIR, with the
// program's own kind of message loop, and prints the loads' own time, the
// loop passes and what one idle message check costs (scripts/bench-cache).
//
//   cachebench URL COUNT off|DIR
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
#include "protocols/dcache.h"
#include "protocols/mime.h"
#include "ui/master.h"

// Sets up tasks, sockets, protocols and the cache once, then runs the loads one after another,
// pumping window messages and the task scheduler by hand until each load's task is gone. The time
// of one message check on an idle queue is then measured separately and multiplied by the passes,
// to show how much of the total the loop itself costs. Exit codes: 1 a load failed, 2 usage, 3
// set-up, 4 no request or URL record.
int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: cachebench URL COUNT off|DIR\n");
        return 2;
    }
    int count = atoi(argv[2]);
    bool cached = strcmp(argv[3], "off") != 0;
    Pref_SetDefaults();
    g_Prefs.diskCacheEnabled = cached;
    g_Prefs.verifyPolicy = 0;
    g_Prefs.diskCacheSizeKB = 64 * 1024;
    if (cached) Str_Copy(g_Prefs.diskCacheDirectory, argv[3], sizeof g_Prefs.diskCacheDirectory - 1);
    Task_Init();
    SockWait_Init();
    if (!Master_Create() || WSock_Load(1) != 0) return 3;
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    if (!Cache_Init()) return 3;

    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    uint64_t bytes = 0, passes = 0;
    int failures = 0;
    // Set-up is left out of the time, but the first load, which may have to fill the cache, is in
    // it.
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < count; i++) {
        testsink::CountSink sink;
        Request *req = Req_NewForFormat(Atom_Intern("*/*"));
        UrlRecord *url = UrlRec_New(argv[1]);
        if (!req || !url) return 4;
        req->url = url;
        req->flags |= REQ_FLAG_RAW;
        req->sink = &sink.base;
        int32_t result = 0;
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = req;
        args->result = &result;
        Task *task = Task_Start(Req_LoadOnceTask, args, nullptr);
        // The id is taken before the task first runs here, as the loop must not touch a task that
        // may have ended.
        uint32_t id = task ? task->id : 0;
        // The task holds pointers to this pass's sink, result and request, so they must outlive
        // it; the request is freed after the loop.
        while (Task_Exists(id)) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Task_RunOnce();
            passes++;
        }
        if (result != LOAD_OK) failures++;
        bytes += sink.bytes;
        Req_Free(req);
        UrlRec_Free(url);
    }
    QueryPerformanceCounter(&t1);
    double ms = (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    LARGE_INTEGER p0, p1;
    MSG idle;
    QueryPerformanceCounter(&p0);
    // Averaged over 10000 calls, since a single one is too short to time well.
    for (int i = 0; i < 10000; i++) PeekMessageA(&idle, nullptr, 0, 0, PM_NOREMOVE);
    QueryPerformanceCounter(&p1);
    double peekUs = (double)(p1.QuadPart - p0.QuadPart) * 1e6 / (double)f.QuadPart / 10000.0;
    printf("loads: %d failed %d bytes %llu time %.1f ms\n", count, failures, (unsigned long long)bytes, ms);
    // The floor is passes times the cost of one check: 50000 passes at 0.40 us give 20.0 ms. Each
    // pass makes at least one check that finds no message.
    printf("loop: passes %llu peek %.2f us floor %.1f ms\n", (unsigned long long)passes, peekUs,
           (double)passes * peekUs / 1000.0);
    // Makes the shutdown delete the cache's files, so that a later run in the same folder does not
    // start with this run's copy.
    g_Prefs.clearCacheOnExit = 1;
    Cache_Shutdown();
    return failures ? 1 : 0;
}
