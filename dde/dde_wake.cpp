// Keeps this program's own synchronous DDE calls open to sent messages.
// Wine's wait for an answer wakes only for posted messages, while another
// program's connect arrives as a sent one: a partner that starts a
// conversation (with anyone) while this program waits for it would hold
// both until the time-out. While a call is under way a helper thread posts
// an empty message now and then, and each wake-up takes the sent messages.
#include <windows.h>

#include "dde/dde_server.h"

enum { DDE_WAKE_INTERVAL_MS = 10 };

static HANDLE g_wakeThread;
static HANDLE g_calling; // manual reset: set while a call is under way
static HANDLE g_stop;
static DWORD g_callerThread;
static int g_callDepth;

static DWORD WINAPI DDE_WakeLoop(LPVOID)
{
    HANDLE handles[2] = {g_stop, g_calling};
    for (;;) {
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        while (WaitForSingleObject(g_stop, DDE_WAKE_INTERVAL_MS) == WAIT_TIMEOUT &&
               WaitForSingleObject(g_calling, 0) == WAIT_OBJECT_0)
            PostThreadMessageA(g_callerThread, WM_NULL, 0, 0);
    }
}

int DDE_WakeStart(void)
{
    if (g_wakeThread) return 1;
    g_callerThread = GetCurrentThreadId();
    g_calling = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_calling && g_stop) g_wakeThread = CreateThread(nullptr, 0, DDE_WakeLoop, nullptr, 0, nullptr);
    if (g_wakeThread) return 1;
    DDE_WakeStop();
    return 0;
}

void DDE_WakeStop(void)
{
    if (g_wakeThread) {
        SetEvent(g_stop);
        WaitForSingleObject(g_wakeThread, INFINITE);
        CloseHandle(g_wakeThread);
    }
    if (g_calling) CloseHandle(g_calling);
    if (g_stop) CloseHandle(g_stop);
    g_wakeThread = g_calling = g_stop = nullptr;
    g_callDepth = 0;
}

void DDE_CallBegin(void)
{
    if (g_callDepth++ == 0 && g_calling) SetEvent(g_calling);
}

void DDE_CallEnd(void)
{
    if (g_callDepth > 0 && --g_callDepth == 0 && g_calling) ResetEvent(g_calling);
}
