// The one table through which core/ and the layers below the user interface
// ask it for what only it can do: show an error, show that a window is busy,
// draw progress, give the window socket notices go to, repaint what shows a
// changed image. The user interface fills it once at start-up; until then
// every slot is empty and a caller does without (a test of a lower layer
// runs that way). Every slot says what an empty one means.
#ifndef CORVEX_CORE_FRONTEND_H
#define CORVEX_CORE_FRONTEND_H

#include <stdint.h>

struct FileWriterDownload;
struct HWND__; // a window handle, without windows.h
struct LoadContext;
struct Task;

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
    // What imageChanged is told: the image failed or was reset (every
    // element showing it is drawn again, its placeholder), or more of its
    // rows are ready; with IMAGE_PASS_DOCLESS a user of the image without a
    // document is passed over instead of ending the walk.
    enum { IMAGE_REDRAW = 0, IMAGE_ROWS = 1, IMAGE_PASS_DOCLESS = 2 };
    // An image changed: every window whose current document uses it shows
    // it anew. For new rows a window reformats when the image's size changed
    // its layout, and paints the element when it has the image's size.
    // Empty: nothing is repainted.
    void (*imageChanged)(struct ImageRecord *image, int32_t how);

    // --- protocols ---

    // file writer, presenting and helpers

    // UnknownTypeDlg_Show: asks the user what to do with a body of a type
    // nothing presents. 1 when the dialog opened (the task's event arrives
    // when it is gone, the answer in the context); 0 after reporting, and
    // the task is not woken. Empty: nobody to ask, the load ends cancelled.
    int (*askUnknownType)(LoadContext *window, FileWriterDownload *context, Task *task);
    // GHist_Add: records a visit in the global history. Empty: not recorded.
    void (*addHistory)(const char *url, const char *title, uint32_t time);
    // App_LaunchProgram: starts a command line (a helper, a viewer, the
    // telnet program). 0, or -1 after reporting. Empty: nothing is started
    // and nothing reported; callers take it as a failure.
    int (*launchProgram)(const char *command);
    // The frame window of a load's window, for a security module's menus
    // and dialogs. Empty, or no window: none.
    HWND__ *(*frameWindow)(LoadContext *window);

    // Viewers registered over DDE (DDE_CheckViewer and the rest, in the
    // DDE interface). Empty: no viewer is registered and no program answers:
    // checkViewer, isServerAlive, viewDocCache, queryViewer and registerNow
    // give 0, waitForService gives 0 (the step is called again at once),
    // endWait and viewDocFile do nothing.
    int (*checkViewer)(uint32_t type);
    int (*isServerAlive)(const char *service);
    // The viewer for the type took the document by its URL (non-zero).
    int (*viewDocCache)(LoadContext *window, uint32_t type);
    // The viewer names the file it wants the data in (non-zero, the path in
    // buffer of size bytes).
    int (*queryViewer)(LoadContext *window, uint32_t type, char *buffer, int size);
    // Asks the viewer to register now: 1 when it answered; its registration
    // unblocks the window's tasks.
    int (*registerNow)(LoadContext *window, const char *server);
    // Tells the viewer that the document is in the file.
    void (*viewDocFile)(const char *path, const char *url, const char *type, int32_t serial);
    // DDE_WaitForService and DDE_EndWait: the running task waits until the
    // program registers or the milliseconds pass.
    int (*waitForService)(const char *service, uint32_t milliseconds);
    void (*endWait)(void);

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
};

// What the user interface filled in; all empty before Frontend_Set.
extern FrontendTable g_Frontend;

// Copies the table in (none: every slot empty); later calls replace it
// (the tests swap slots).
void Frontend_Set(const FrontendTable *table);

#endif
