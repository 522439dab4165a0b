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
    // Called by core/progress.cpp as the context's stack changes; the
    // drawing slots find the stack up to date. Empty: nothing is drawn and
    // no notice is sent; the stack keeps its arithmetic all the same.

    // After a push or a pop: the cursor for the top frame's level, then the
    // meter, status text, Stop button and busy animation of the top frame
    // (none: the idle state).
    void (*progressShow)(LoadContext *context);
    // Moves the meter to the percent.
    void (*progressMeter)(LoadContext *context, int32_t percent);
    // Shows the top frame's status text again (1), or hides it (0) while the
    // level blocks input.
    void (*progressText)(LoadContext *context, int32_t shown);
    // The cursor for the top frame's level.
    void (*progressCursor)(LoadContext *context);
    // The first frame of a context a DDE client watches is being pushed
    // with the text (it is not on the stack yet): the client is told that
    // its load began.
    void (*progressBegun)(LoadContext *context, const char *text);
    // The last such frame is being popped (it is still on the stack): the
    // client is told; the stack then forgets the client.
    void (*progressEnded)(LoadContext *context);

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
