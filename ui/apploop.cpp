// The one message loop. A waiting message always comes first; only an
// empty queue gives a task one step, and the thread sleeps only when no task
// could run.
#include <windowsx.h>

#include "core/loadprof.h"
#include "core/task.h"
#include "ssl/ssl.h"
#include "ui/app.h"
#include "ui/winlist.h"

enum { APP_SEED_POSITIONS = 100 };

HWND App_ActiveDialog;
static int32_t g_seedCount;
static DWORD g_lastSeedPosition;

int32_t App_SeedCount(void)
{
    return g_seedCount;
}

void App_FeedMouseSeed(const MSG *message)
{
    if (message->message != WM_MOUSEMOVE || g_seedCount >= APP_SEED_POSITIONS) return;
    DWORD position = (DWORD)message->lParam;
    if (g_seedCount > 0 && position == g_lastSeedPosition) return;
    SSL_RandomSeed(0, &position, 4);
    g_seedCount++;
    g_lastSeedPosition = position;
}

int App_MessageLoop(void)
{
    MSG message;
    for (;;) {
        LoadProf_Enter(LOADPROF_PEEK);
        BOOL got = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
        LoadProf_Leave();
        if (!got) {
            LoadProf_Enter(LOADPROF_TASK);
            int ran = Task_RunOnce();
            LoadProf_Leave();
            if (!ran) {
                LoadProf_Enter(LOADPROF_WAIT);
                WaitMessage();
                LoadProf_Leave();
            }
            continue;
        }
        if (message.message == WM_QUIT) break;
        App_FeedMouseSeed(&message);
        HWND dialog = App_ActiveDialog;
        if (dialog && IsDialogMessageA(dialog, &message)) {
            // The dialog may have closed while it handled the message. Its
            // keys' commands go to the frame that owns it: to the dialog
            // itself Ctrl+N (command 2) would read as IDCANCEL and close it.
            HWND owner = App_ActiveDialog == dialog && IsWindow(dialog)
                             ? GetWindow(dialog, GW_OWNER)
                             : nullptr;
            if (owner && g_App.accelerators && Win_FromFrame(owner))
                TranslateAcceleratorA(owner, g_App.accelerators, &message);
            continue;
        }
        if (message.hwnd && g_App.accelerators &&
            TranslateAcceleratorA(message.hwnd, g_App.accelerators, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}

void App_PumpWhileModal(HWND)
{
    MSG message;
    for (;;) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
        if (!Task_RunOnce()) return;
    }
}
