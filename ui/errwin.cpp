// Stand-in for the Errors window until browser windows exist: every message
// is kept in the pending text, which the first window will show.
#include "ui/errwin.h"

#include <string.h>

#include "core/mem.h"

static char *g_pendingText;
static WindowRecord *g_lastTarget;

WindowRecord *ErrWin_ActiveBrowser(void)
{
    return nullptr; // no frame exists yet
}

// A new string of the old pending text, the message and CR LF replaces the
// old one; without memory the message is dropped.
static void ErrWin_AppendPending(const char *text)
{
    size_t oldLen = g_pendingText ? strlen(g_pendingText) : 0;
    size_t textLen = strlen(text);
    char *joined = (char *)Mem_Alloc(oldLen + textLen + 3);
    if (!joined) return;
    if (oldLen) memcpy(joined, g_pendingText, oldLen);
    memcpy(joined + oldLen, text, textLen);
    memcpy(joined + oldLen + textLen, "\r\n", 3);
    Mem_Free(g_pendingText);
    g_pendingText = joined;
}

void ErrWin_AddText(WindowRecord *window, const char *text)
{
    if (!window) window = ErrWin_ActiveBrowser();
    g_lastTarget = window;
    ErrWin_AppendPending(text ? text : "");
}

const char *ErrWin_PendingText(void)
{
    return g_pendingText;
}

void ErrWin_FreePending(void)
{
    Mem_Free(g_pendingText);
    g_pendingText = nullptr;
    g_lastTarget = nullptr;
}

WindowRecord *ErrWin_LastTarget(void)
{
    return g_lastTarget;
}
