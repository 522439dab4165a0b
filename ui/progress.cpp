// The progress stack of a window.
#include "ui/bhbar.h"
#include "ui/progress.h"

#include <stdint.h>
#include <string.h>

#include "core/loadprof.h"
#include "core/mem.h"
#include "core/str.h"
#include "dde/dde.h"
#include "ui/pushbtn.h"
#include "ui/tbar.h"
#include "ui/view.h"
#include "ui/winrec.h"

static const ProgressWatch *g_watch;

void Progress_SetWatch(const ProgressWatch *watch)
{
    g_watch = watch;
}

int32_t Progress_MapPosition(const ProgressFrame *frame, int32_t position)
{
    if (!frame) return 0;
    int32_t scale = frame->scale > 0 ? frame->scale : 1;
    return frame->start + (int32_t)((int64_t)(frame->end - frame->start) * position / scale);
}

static int32_t Progress_Percent(const ProgressFrame *frame)
{
    return Progress_MapPosition(frame, frame->position);
}

// The parser moves the position after every character: the frame keeps the
// first position that would move the meter, so that the others cost a
// comparison rather than two divisions.
static void Progress_FindNextStep(ProgressFrame *frame)
{
    int64_t span = (int64_t)frame->end - frame->start;
    int64_t scale = frame->scale > 0 ? frame->scale : 1;
    if (span <= 0) {
        frame->nextStep = INT64_MAX;
        return;
    }
    int64_t reached = span * frame->position / scale;
    frame->nextStep = ((reached + 1) * scale + span - 1) / span;
}

int32_t Progress_GetLevel(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    return window && window->progress ? window->progress->level : 0;
}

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
        BHBar_SetMeter(window, Progress_Percent(top));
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

void Progress_InitRange(LoadContext *context, int32_t start, int32_t end, int32_t scale)
{
    WindowRecord *window = Win_FromContext(context);
    if (!window || !window->progress) return;
    ProgressFrame *top = window->progress;
    if (start < 0) start = 0;
    if (start > 99) start = 99;
    // A nested frame fills the meter from where its parent stands.
    if (top->previous) {
        int32_t at = Progress_Percent(top->previous);
        if (start < at) start = at;
    }
    if (end < start || end > 100) end = 100;
    top->start = start;
    top->end = end;
    top->scale = scale > 0 ? scale : 1;
    top->position = 0;
    Progress_FindNextStep(top);
}

void Progress_Push(LoadContext *context, int32_t level, const char *text)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->push) g_watch->push(window, level, text);
    if (!window) return;
    ProgressFrame *previous = window->progress;
    ProgressFrame *frame = (ProgressFrame *)Mem_Calloc(1, sizeof *frame);
    const char *from = text ? text : (previous && previous->text ? previous->text : "");
    if (frame) frame->text = Str_Dup(from);
    if (!frame || !frame->text) {
        Mem_Free(frame);
        // Its pop must not take the frame below with it.
        if (previous) previous->failedAbove++;
        return;
    }
    // Counted only for a frame that exists: the pop of a failed push finds
    // no frame and leaves the count alone.
    if (window->ddeProgressClient[0] && window->ddeProgressDepth == 0) {
        DDE_NotifyBeginProgress(window->ddeProgressClient, window->ddePendingTransaction,
                                text ? text : "", 0);
        DDE_NotifySetProgressRange(window->ddeProgressClient, window->ddePendingTransaction,
                                   100, 0);
    }
    window->ddeProgressDepth++;
    if (level == -1)
        level = previous ? previous->level : 1;
    else if (previous && previous->level > level)
        level = previous->level;
    frame->level = level;
    frame->previous = previous;
    window->progress = frame;
    Progress_InitRange(window, 0, 100, 1);
    View_RefreshCursor(window);
    Progress_Refresh(window);
}

void Progress_Pop(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->pop) g_watch->pop(window);
    if (!window) return;
    ProgressFrame *top = window->progress;
    if (!top) return;
    if (top->failedAbove > 0) { // the pop of a push that made no frame
        top->failedAbove--;
        return;
    }
    window->ddeProgressDepth--;
    if (window->ddeProgressDepth <= 0) {
        window->ddeProgressDepth = 0;
        if (window->ddeProgressClient[0]) {
            DDE_NotifyEndProgress(window->ddeProgressClient, window->ddePendingTransaction, 0);
            window->ddeProgressClient[0] = '\0';
        }
    }
    window->progress = top->previous;
    Mem_Free(top->text);
    Mem_Free(top);
    View_RefreshCursor(window);
    Progress_Refresh(window);
    if (!window->progress) LoadProf_Idle();
}

void Progress_SetRange(LoadContext *context, int32_t start, int32_t end, int32_t scale)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->setRange) g_watch->setRange(window, start, end, scale);
    if (!window || !window->progress) return;
    Progress_InitRange(window, start, end, scale);
    BHBar_SetMeter(window, window->progress->start);
}

void Progress_SetPosition(LoadContext *context, int32_t position)
{
    WindowRecord *window = Win_FromContext(context);
    if (g_watch && g_watch->setPosition) g_watch->setPosition(window, position);
    if (!window || !window->progress) return;
    ProgressFrame *top = window->progress;
    if (position < top->nextStep) return;
    int32_t now = Progress_Percent(top);
    int32_t next = Progress_MapPosition(top, position);
    if (next <= now) return;
    LoadProfScope profile(LOADPROF_STATUS);
    top->position = position;
    Progress_FindNextStep(top);
    BHBar_SetMeter(window, next);
}

void Progress_SetText(LoadContext *context, int32_t level, const char *text)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->setText) g_watch->setText(window, level, text);
    if (!window || !window->progress || !text) return;
    ProgressFrame *top = window->progress;
    size_t length = strlen(text);
    if (!top->text || strlen(top->text) < length) {
        char *bigger = (char *)Mem_Realloc(top->text, length + 1);
        if (!bigger) return;
        top->text = bigger;
    }
    memcpy(top->text, text, length + 1);
    BHBar_ShowText(window);
    if (level == -1) return;
    top->level = level;
    if (level >= PROGRESS_LEVEL_BLOCK)
        BHBar_SetText(window, nullptr);
    else
        View_RefreshCursor(window);
}

void Progress_SetLevel(LoadContext *context, int32_t level, int32_t n)
{
    WindowRecord *window = Win_FromContext(context);
    LoadProfScope profile(LOADPROF_STATUS);
    if (!window) return;
    ProgressFrame *frame = window->progress;
    for (int32_t i = 0; i < n && frame; i++, frame = frame->previous) frame->level = level;
    if (level >= PROGRESS_LEVEL_BLOCK)
        BHBar_SetText(window, nullptr);
    else
        BHBar_ShowText(window);
    View_RefreshCursor(window);
}
