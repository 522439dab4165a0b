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

struct FrontendTable {
    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---

    // --- documents ---

    // --- protocols ---

    // -- connections and mail --

    // Opens a Send Mail window addressed to `to` for the load context's
    // window. Empty: no window opens (the mailto load still succeeds).
    void (*openMailWindow)(LoadContext *context, const char *to);
    // Shows the mail task's state in its Send Mail window (a window handle
    // as the mail job keeps it); "" puts the caption back. Empty: nothing shows.
    void (*setMailStatus)(void *mailWindow, const char *text);
    // Closes the Send Mail window once its mail has gone. Empty: it stays.
    void (*closeMailWindow)(void *mailWindow);
    // The window brought forward when an Errors window closes (none: no
    // window). Empty: the focus is left alone.
    void (*setErrorsReturnFocus)(void *window);
    // Shows that the load context's window now loads securely. Empty:
    // nothing shows.
    void (*showSecurity)(LoadContext *context);
    // Pushes, on the running task, a step that runs step(argument) under the
    // modal-dialog semaphore with every window disabled, showing statusText;
    // *result becomes 0 at once and 1 once the step ran (-1 when the
    // semaphore was not had). 1 when pushed, 0 when not (memory ran out).
    // Empty: 0, the interactive phase cannot run without the user interface.
    int32_t (*pushModalStep)(void (*step)(void *argument), void *argument, int32_t *result,
                             const char *statusText);

    int32_t filled; // 1 once the user interface filled the table
};

// What the user interface filled in; all empty before Frontend_Set.
extern FrontendTable g_Frontend;

// Copies the table in; later calls replace it (the tests swap slots).
void Frontend_Set(const FrontendTable *table);

#endif
