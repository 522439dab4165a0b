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
struct HWND__;
struct LoadContext;
struct Task;

struct FrontendTable {
    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---

    // --- documents ---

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

    int32_t filled; // 1 once the user interface filled the table
};

// What the user interface filled in; all empty before Frontend_Set.
extern FrontendTable g_Frontend;

// Copies the table in; later calls replace it (the tests swap slots).
void Frontend_Set(const FrontendTable *table);

#endif
