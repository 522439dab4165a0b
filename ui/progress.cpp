// What a window's progress stack shows: the status text, the meter, the Stop
// button, the URL bar's busy animation, the cursor and the blocking of
// input, or DDE notices for a window a DDE client watches. The stack itself
// is core/progress.cpp; it asks for this drawing through core/frontend.h.
#include "ui/bhbar.h"
#include "ui/progress.h"

#include <stdint.h>

#include "core/loadprof.h"
#include "dde/dde.h"
#include "ui/pushbtn.h"
#include "ui/tbar.h"
#include "ui/view.h"
#include "ui/winrec.h"

void Progress_SetStopButton(WindowRecord *window, HWND button)
{
    if (window) window->stopButton = button;
}

void Progress_Refresh(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (!window) return;
    ProgressFrame *top = window->progress;
    if (top) {
        BHBar_SetMeter(window, Progress_MapPosition(top, top->position));
        if (top->level >= PROGRESS_LEVEL_BLOCK)
            BHBar_SetText(window, nullptr);
        else
            BHBar_ShowText(window);
        if (window->stopButton) PushBtn_SetEnabled(window->stopButton, 1);
        TBar_NotifyBusy(window, 1);
    } else {
        BHBar_SetMeter(window, -1);
        BHBar_ShowText(window);
        if (window->stopButton) PushBtn_SetEnabled(window->stopButton, 0);
        TBar_NotifyBusy(window, 0);
    }
}

void Progress_Show(LoadContext *context)
{
    View_RefreshCursor(Win_FromContext(context));
    Progress_Refresh(context);
}

void Progress_DrawMeter(LoadContext *context, int32_t percent)
{
    BHBar_SetMeter(Win_FromContext(context), percent);
}

void Progress_DrawText(LoadContext *context, int32_t shown)
{
    if (shown)
        BHBar_ShowText(Win_FromContext(context));
    else
        BHBar_SetText(Win_FromContext(context), nullptr);
}

void Progress_DrawCursor(LoadContext *context)
{
    View_RefreshCursor(Win_FromContext(context));
}

void Progress_NotifyBegun(LoadContext *context, const char *text)
{
    DDE_NotifyBeginProgress(context->ddeProgressClient, context->ddePendingTransaction, text, 0);
    DDE_NotifySetProgressRange(context->ddeProgressClient, context->ddePendingTransaction, 100, 0);
}

void Progress_NotifyEnded(LoadContext *context)
{
    DDE_NotifyEndProgress(context->ddeProgressClient, context->ddePendingTransaction, 0);
}
