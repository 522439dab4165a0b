// The one table through which core/ and the layers below the user interface
// ask it for what only it can do: show an error, show that a window is busy,
// draw progress, give the window socket notices go to, repaint what shows a
// changed image. The user interface fills it once at start-up; until then
// every slot is empty and a caller does without (a test of a lower layer
// runs that way). Every slot says what an empty one means.
#ifndef CORVEX_CORE_FRONTEND_H
#define CORVEX_CORE_FRONTEND_H

#include <stdint.h>

struct LoadContext;
struct HWND__; // a window handle, without windows.h

struct FrontendTable {
    // --- errors and busy state ---

    // Shows one formatted message reported for the context (none: no
    // window; the user interface picks the active browser window or keeps
    // the text until a window can show it). Empty: the text goes to the
    // standard error stream, as no window can show it.
    void (*showError)(LoadContext *context, const char *text);
    // Shows the context's window busy (1) or idle (0) and gives back
    // whether it showed itself busy before. Empty: 0, nothing shown.
    int (*notifyBusy)(LoadContext *context, int busy);

    // --- progress drawing ---

    // --- sockets ---

    // The window the socket library sends its notices to (socket events,
    // finished host lookups) and that owns the connect timers. Empty, or
    // none given: no window, as before the window exists; socket waits and
    // asynchronous lookups then fail and connect timers are thread timers.
    HWND__ *(*noticeWindow)(void);

    // --- images ---

    // --- documents ---

    // --- protocols ---

    int32_t filled; // 1 once the user interface filled the table
};

// What the user interface filled in; all empty before Frontend_Set.
extern FrontendTable g_Frontend;

// Copies the table in; later calls replace it (the tests swap slots).
void Frontend_Set(const FrontendTable *table);

#endif
