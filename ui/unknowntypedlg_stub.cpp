// Stand-in until the Unhandled File Type dialog exists: it cannot be
// created, so a body of an unknown type fails to load, unless a test
// answers in the dialog's place.
#include "ui/unknowntypedlg.h"

#include <windows.h>

#include "core/err.h"
#include "core/task.h"
#include "protocols/filewriter.h"

enum { MSG_NO_DIALOG = 149, PENDING_MAX = 8 };

struct PendingAnswer {
    UINT_PTR timer;
    uint32_t task;
    WindowRecord *window;
    FileWriterDownload *context;
};

static UnknownTypeDlgHook g_hook;
static PendingAnswer g_pending[PENDING_MAX];

void UnknownTypeDlg_SetTestHook(UnknownTypeDlgHook hook)
{
    g_hook = hook;
}

static void CALLBACK UnknownTypeDlg_OnTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    for (PendingAnswer &p : g_pending) {
        if (p.timer != timer) continue;
        PendingAnswer got = p;
        p = PendingAnswer();
        // A load stopped meanwhile took its context with it.
        Task *task = Task_FromId(got.task);
        if (!task) return;
        if (g_hook) got.context->answer = g_hook(got.window, got.context);
        Task_EventArrived(task);
        return;
    }
}

int UnknownTypeDlg_Show(WindowRecord *window, FileWriterDownload *context, Task *task)
{
    if (context) context->answer = FILEWRITER_ANSWER_CANCEL;
    PendingAnswer *slot = nullptr;
    for (PendingAnswer &p : g_pending)
        if (!p.timer) {
            slot = &p;
            break;
        }
    if (!g_hook || !context || !task || !slot) {
        Err_Report(window, MSG_NO_DIALOG, "Unhandled File Type", nullptr);
        return 0;
    }
    UINT_PTR timer = SetTimer(nullptr, 0, 0, UnknownTypeDlg_OnTimer);
    if (!timer) {
        Err_Report(window, MSG_NO_DIALOG, "Unhandled File Type", nullptr);
        return 0;
    }
    *slot = {timer, task->id, window, context};
    return 1;
}
