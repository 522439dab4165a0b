// The tests' message loop: turns of the program's loop, polled with a
// deadline. Shared by the network, dialog and window tests.
#ifndef CORVEX_TESTS_UI_PUMP_UTIL_H
#define CORVEX_TESTS_UI_PUMP_UTIL_H

#include <windows.h>

#include <functional>

#include "core/task.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace testpump {

// One turn as the program's loop does it: messages first (the current
// modeless dialog sees them first, its keys' commands going to the frame
// that owns it; then the accelerators, when loaded), then one task step,
// and a short wait when nothing could run.
inline void Turn()
{
    MSG msg;
    int handled = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        handled = 1;
        HWND dialog = App_ActiveDialog;
        if (dialog && IsDialogMessageA(dialog, &msg)) {
            HWND owner = App_ActiveDialog == dialog && IsWindow(dialog)
                             ? GetWindow(dialog, GW_OWNER)
                             : nullptr;
            if (owner && g_App.accelerators && Win_FromFrame(owner))
                TranslateAcceleratorA(owner, g_App.accelerators, &msg);
            continue;
        }
        if (msg.hwnd && g_App.accelerators &&
            TranslateAcceleratorA(msg.hwnd, g_App.accelerators, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (!Task_RunOnce() && !handled) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
}

// Turns the loop until done() holds; false when the deadline passes first.
inline bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs = 10000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Turn();
    }
    return true;
}

// Turns the loop for a while, for what must not happen in that time.
inline void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) Turn();
}

// Runs tasks until none is left, the messages dispatched whenever no task
// could run and once more at the end; false when the deadline passes first.
inline bool RunAll(DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    MSG msg;
    while (Task_Any()) {
        if (GetTickCount() - start > timeoutMs) return false;
        if (!Task_RunOnce())
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return true;
}

// Ends every window's tasks and closes every window, then turns the loop
// until no task is left and no message waits, so that nothing the windows
// left behind reaches the next test; the error text kept for no window
// goes too. False when the deadline passes first.
inline bool CloseAllWindows(DWORD timeoutMs = 5000)
{
    for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
    while (g_WindowList) Plan_close(g_WindowList);
    MSG msg;
    bool settled =
        PumpUntil([&] { return !Task_Any() && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); },
                  timeoutMs);
    ErrWin_FreePending();
    return settled;
}

} // namespace testpump

#endif
