// Stand-in for the progress stack until the status bar is built: nothing is
// drawn; the calls are recorded so that callers can be checked.
#include "ui/progress.h"

#include <string.h>

#include "core/str.h"

static ProgressStubState g_state;

static void Progress_StubText(const char *text)
{
    if (text) Str_Copy(g_state.lastText, text, sizeof g_state.lastText - 1);
}

void Progress_Push(WindowRecord *, int32_t, const char *text)
{
    g_state.depth++;
    g_state.pushes++;
    Progress_StubText(text);
}

void Progress_Pop(WindowRecord *)
{
    if (g_state.depth > 0) g_state.depth--;
    g_state.pops++;
}

void Progress_SetRange(WindowRecord *, int32_t start, int32_t end, int32_t scale)
{
    g_state.rangeStart = start;
    g_state.rangeEnd = end;
    g_state.rangeScale = scale;
    g_state.rangeCalls++;
}

void Progress_SetPosition(WindowRecord *, int32_t position)
{
    if (position > g_state.position) g_state.position = position;
    g_state.positionCalls++;
}

void Progress_SetText(WindowRecord *, int32_t, const char *text)
{
    Progress_StubText(text);
}

const ProgressStubState *Progress_StubState(void)
{
    return &g_state;
}

void Progress_StubReset(void)
{
    memset(&g_state, 0, sizeof g_state);
}
