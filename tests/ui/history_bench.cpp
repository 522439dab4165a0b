// Timings for scripts/bench-history, measured inside the program:
//   history_bench load FILE         the start-up load of a history file
//   history_bench pages DIR N       N page loads with the history window
//                                   closed, then N with it open
// Each prints "name seconds" lines; the script turns them into ratios.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/strtab.h"
#include "core/task.h"
#include "document/builder.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/dochost.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/hotlistwnd.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

static double Now(void)
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

static void Turn(void)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (App_ActiveDialog && IsDialogMessageA(App_ActiveDialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Task_RunOnce();
}

static void Setup(void)
{
    g_App.instance = GetModuleHandleA(nullptr);
    g_App.borderUnit = GetSystemMetrics(SM_CYBORDER);
    Pref_SetDefaults();
    ModalSem_Init(&g_ModalSem);
    Task_Init();
    App_RegisterClasses();
    Master_Create();
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    DocBuilder_InstallWindowsHost();
    Hotlist_SetChangeHooks(HotlistWnd_RefreshHotlist, HotlistWnd_RefreshHistory);
}

// A local page loaded through the navigation layer, until its tasks end.
static double LoadPages(WindowRecord *win, const char *dir, int count, int offset)
{
    double start = Now();
    for (int i = 0; i < count; i++) {
        char url[512];
        snprintf(url, sizeof url, "file:///%s/page%d.htm", dir, (i + offset) % 50);
        Nav_LoadURL(win, url, 1, 0, 0, 0, nullptr, 0, nullptr);
        while (Task_WindowHasTasks(win) || win->loading) Turn();
    }
    return Now() - start;
}

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    Setup();
    // The floor under Wine: one PeekMessage is a round trip to the server.
    MSG msg;
    double start = Now();
    for (int i = 0; i < 1000; i++) PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    printf("peek_floor %.9f\n", (Now() - start) / 1000);

    if (strcmp(argv[1], "load") == 0) {
        strncpy(g_Prefs.globHistFile, argv[2], 259);
        start = Now();
        GHist_Load();
        while (Task_Any()) Turn();
        double took = Now() - start;
        printf("load %.6f\n", took);
        printf("entries %d\n", StrTab_Count(GHist_Table()));
        start = Now();
        GHist_WriteFile("Z:\\tmp\\history_bench_out.htm", -1);
        printf("write %.6f\n", Now() - start);
        return 0;
    }
    if (strcmp(argv[1], "pages") == 0 && argc == 5) {
        // The history file holds what the start-up would have read.
        strncpy(g_Prefs.globHistFile, argv[4], 259);
        GHist_Load();
        while (Task_Any()) Turn();
        int count = atoi(argv[3]);
        WindowRecord *win = Win_New(WIN_KIND_BROWSER);
        Frame_Create(win);
        ShowWindow(win->frame, SW_SHOW);
        LoadPages(win, argv[2], 5, 0); // warm the caches of the system
        double closed = LoadPages(win, argv[2], count, 0);
        HotlistWnd_Open(HOTLISTWND_HISTORY);
        double open = LoadPages(win, argv[2], count, 0);
        printf("entries %d\n", StrTab_Count(GHist_Table()));
        printf("pages_closed %.6f\n", closed);
        printf("pages_open %.6f\n", open);
        return 0;
    }
    return 2;
}
