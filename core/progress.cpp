// The progress stack of a load context: its frames, their ranges and
// levels. What the stack shows is drawn by the user interface through the
// progress drawing slots of core/frontend.h.
#include "core/progress.h"

#include <stdint.h>
#include <string.h>

#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/loadprof.h"
#include "core/mem.h"
#include "core/str.h"

// Null until a watch is set, and its members may be null too, so each call tests both before using
// one.
static const ProgressWatch *g_watch;

void Progress_SetWatch(const ProgressWatch *watch)
{
    g_watch = watch;
}

// The percent that a position stands for, rounded down. With start 20, end 60 and scale 200,
// position 50 gives 20 + 40 * 50 / 200 = 30. The product is taken in 64 bits because a position
// counted in bytes could overflow 32.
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
    // An empty range can't move the meter, so the step is put out of reach and
    // Progress_SetPosition returns at its first comparison.
    if (span <= 0) {
        frame->nextStep = INT64_MAX;
        return;
    }
    // The next step is the division rounded up. With span 30, scale 100 and position 0, reached is
    // 0 and the step is (100 + 29) / 30 = 4: position 4 maps to 1, position 3 still to 0.
    int64_t reached = span * frame->position / scale;
    frame->nextStep = ((reached + 1) * scale + span - 1) / span;
}

// The frontend slots are optional: with one empty, the stack is kept as usual and nothing is
// drawn.
static void Progress_AskMeter(LoadContext *context, int32_t percent)
{
    if (g_Frontend.progressMeter) g_Frontend.progressMeter(context, percent);
}

static void Progress_AskText(LoadContext *context, int32_t shown)
{
    if (g_Frontend.progressText) g_Frontend.progressText(context, shown);
}

static void Progress_AskCursor(LoadContext *context)
{
    if (g_Frontend.progressCursor) g_Frontend.progressCursor(context);
}

static void Progress_AskShow(LoadContext *context)
{
    if (g_Frontend.progressShow) g_Frontend.progressShow(context);
}

int32_t Progress_GetLevel(LoadContext *context)
{
    return context && context->progress ? context->progress->level : 0;
}

// Sets the range without drawing; Progress_SetRange adds the meter.
void Progress_InitRange(LoadContext *context, int32_t start, int32_t end, int32_t scale)
{
    if (!context || !context->progress) return;
    ProgressFrame *top = context->progress;
    if (start < 0) start = 0;
    if (start > 99) start = 99;
    // A nested frame fills the meter from where its parent stands.
    if (top->previous) {
        int32_t at = Progress_Percent(top->previous);
        if (start < at) start = at;
    }
    // Tested after the start was raised. Over a parent at 40, a range of 10 to 30 becomes 40 to
    // 40's upper limit of 100, since 30 now lies below the start.
    if (end < start || end > 100) end = 100;
    top->start = start;
    top->end = end;
    top->scale = scale > 0 ? scale : 1;
    top->position = 0;
    // Last, because the step is worked out from the range, scale and position just stored.
    Progress_FindNextStep(top);
}

void Progress_Push(LoadContext *context, int32_t level, const char *text)
{
    LoadProfScope profile(LOADPROF_STATUS);
    // The watch comes before the context test, so it hears of calls made without a window too.
    if (g_watch && g_watch->push) g_watch->push(context, level, text);
    if (!context) return;
    ProgressFrame *previous = context->progress;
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
    if (context->ddeProgressClient[0] && context->ddeProgressDepth == 0 &&
        g_Frontend.progressBegun)
        g_Frontend.progressBegun(context, text ? text : "");
    context->ddeProgressDepth++;
    // A frame never starts below the level of the frame under it: asking for 2 over a frame at 3
    // gives 3. The first frame takes 1 for -1.
    if (level == -1)
        level = previous ? previous->level : 1;
    else if (previous && previous->level > level)
        level = previous->level;
    frame->level = level;
    frame->previous = previous;
    context->progress = frame;
    // Works on the top frame, so the new frame has to be linked by now. Over a parent at 30
    // percent it gets the range 30 to 100.
    Progress_InitRange(context, 0, 100, 1);
    Progress_AskShow(context);
}

void Progress_Pop(LoadContext *context)
{
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->pop) g_watch->pop(context);
    if (!context) return;
    ProgressFrame *top = context->progress;
    if (!top) return;
    // Pops match pushes in reverse order. If a push over this frame failed and a later one
    // succeeded, the later frame goes first and the next pop only lowers this count.
    if (top->failedAbove > 0) { // the pop of a push that made no frame
        top->failedAbove--;
        return;
    }
    context->ddeProgressDepth--;
    if (context->ddeProgressDepth <= 0) {
        context->ddeProgressDepth = 0;
        if (context->ddeProgressClient[0]) {
            // Told while the client name is still in place; emptying it afterwards stops further
            // notices for this client.
            if (g_Frontend.progressEnded) g_Frontend.progressEnded(context);
            context->ddeProgressClient[0] = '\0';
        }
    }
    context->progress = top->previous;
    Mem_Free(top->text);
    Mem_Free(top);
    // Asked after the unlinking, so that the frame below, or the empty stack, is what gets drawn.
    Progress_AskShow(context);
    if (!context->progress) LoadProf_Idle();
}

void Progress_SetRange(LoadContext *context, int32_t start, int32_t end, int32_t scale)
{
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->setRange) g_watch->setRange(context, start, end, scale);
    if (!context || !context->progress) return;
    Progress_InitRange(context, start, end, scale);
    // Uses the stored start, which may differ from the argument after clamping.
    Progress_AskMeter(context, context->progress->start);
}

void Progress_SetPosition(LoadContext *context, int32_t position)
{
    if (g_watch && g_watch->setPosition) g_watch->setPosition(context, position);
    if (!context || !context->progress) return;
    ProgressFrame *top = context->progress;
    // The cheap way out for most characters; the profile scope is opened only once the meter
    // really moves.
    if (position < top->nextStep) return;
    int32_t now = Progress_Percent(top);
    int32_t next = Progress_MapPosition(top, position);
    if (next <= now) return;
    LoadProfScope profile(LOADPROF_STATUS);
    // Stored only when the percent rises, so it can lag behind the last position given, but both
    // map to the same percent.
    top->position = position;
    Progress_FindNextStep(top);
    Progress_AskMeter(context, next);
}

void Progress_SetText(LoadContext *context, int32_t level, const char *text)
{
    LoadProfScope profile(LOADPROF_STATUS);
    if (g_watch && g_watch->setText) g_watch->setText(context, level, text);
    if (!context || !context->progress || !text) return;
    ProgressFrame *top = context->progress;
    size_t length = strlen(text);
    // The old block is reused when the text in it is at least as long as the new one. If growing
    // fails, the old text and level both stay.
    if (!top->text || strlen(top->text) < length) {
        char *bigger = (char *)Mem_Realloc(top->text, length + 1);
        if (!bigger) return;
        top->text = bigger;
    }
    memcpy(top->text, text, length + 1);
    Progress_AskText(context, 1);
    if (level == -1) return;
    // Taken as given, unlike in Progress_Push, so it may fall below the level of the frame
    // underneath.
    top->level = level;
    if (level >= PROGRESS_LEVEL_BLOCK)
        Progress_AskText(context, 0);
    else
        Progress_AskCursor(context);
}

void Progress_SetLevel(LoadContext *context, int32_t level, int32_t n)
{
    LoadProfScope profile(LOADPROF_STATUS);
    if (!context) return;
    ProgressFrame *frame = context->progress;
    // Stops at the bottom of the stack when n exceeds its depth. Here -1 has no special meaning
    // and would be stored as a level.
    for (int32_t i = 0; i < n && frame; i++, frame = frame->previous) frame->level = level;
    Progress_AskText(context, level < PROGRESS_LEVEL_BLOCK);
    Progress_AskCursor(context);
}
