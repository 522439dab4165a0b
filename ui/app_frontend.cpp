// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "core/mem.h"
#include "core/task.h"
#include "dde/dde.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/hotlist.h"
#include "ui/maildlg.h"
#include "ui/master.h"
#include "ui/progress.h"
#include "ui/tbar.h"
#include "ui/unknowntypedlg.h"
#include "ui/view.h"
#include "ui/winrec.h"

// errors and busy state

static void App_ShowError(LoadContext *context, const char *text)
{
    // The lower layers know a window only as a LoadContext. The wrappers here turn it into the
    // window record before they pass the call on.
    ErrWin_AddText(Win_FromContext(context), text);
}

static int App_NotifyBusy(LoadContext *context, int busy)
{
    return TBar_NotifyBusy(Win_FromContext(context), busy);
}

// file writer, presenting and helpers

static int App_AskUnknownType(LoadContext *window, FileWriterDownload *context, Task *task)
{
    return UnknownTypeDlg_Show(Win_FromContext(window), context, task);
}

static HWND App_FrameWindow(LoadContext *window)
{
    // Null is tested here because the frame is read through the record at once; a caller without a
    // window gets a null frame.
    return window ? Win_FromContext(window)->frame : nullptr;
}

static int App_ViewDocCache(LoadContext *window, uint32_t type)
{
    return DDE_ViewDocCache(Win_FromContext(window), type);
}

static int App_QueryViewer(LoadContext *window, uint32_t type, char *buffer, int size)
{
    return DDE_QueryViewer(Win_FromContext(window), type, buffer, size);
}

static int App_RegisterNow(LoadContext *window, const char *server)
{
    return DDE_RegisterNow(Win_FromContext(window), server);
}

// connections and mail

static void App_OpenMailWindow(LoadContext *context, const char *to)
{
    MailDlg_Open(Win_FromContext(context), to);
}

static void App_SetMailStatus(void *mailWindow, const char *text)
{
    // The mail window travels through the table as an untyped pointer. It must be an HWND, since
    // the cast back checks nothing.
    MailDlg_SetStatus((HWND)mailWindow, text);
}

static void App_CloseMailWindow(void *mailWindow)
{
    MailDlg_Close((HWND)mailWindow);
}

static void App_SetErrorsReturnFocus(void *window)
{
    ErrWin_SetReturnFocus((HWND)window);
}

static void App_ShowSecurity(LoadContext *context)
{
    BHBar_ShowSecurity(Win_FromContext(context));
}

// Queues step to be run later by ModalSem_RunStep. A return of 1 means only that the call was
// queued, not that step has run or succeeded; 0 means it will not run. The result and argument
// pointers are kept in the request, so what they point to must outlive this call.
static int32_t App_PushModalStep(void (*step)(void *), void *argument, int32_t *result,
                                   const char *statusText)
{
    ModalRequest *request = (ModalRequest *)Mem_Calloc(1, sizeof *request);
    if (!request) return 0;
    // Cleared before the push, so the caller finds 0 there until something is stored. When the
    // allocation above fails, the old value stays.
    if (result) *result = 0;
    request->result = result;
    request->callback = step;
    request->argument = argument;
    request->statusText = statusText;
    // After a successful push the queued call holds the request, so it must not be freed here.
    // Only a failed push leaves it with this function.
    if (!Task_PushCall(ModalSem_RunStep, request)) {
        Mem_Free(request);
        return 0;
    }
    return 1;
}

void App_FillFrontend(void)
{
    // Starts zeroed, so an entry that is not assigned below stays null.
    FrontendTable table = {};

    // --- errors and busy state ---
    table.showError = App_ShowError;
    table.notifyBusy = App_NotifyBusy;

    // --- progress drawing ---
    table.progressShow = Progress_Show;
    table.progressMeter = Progress_DrawMeter;
    table.progressText = Progress_DrawText;
    table.progressCursor = Progress_DrawCursor;
    table.progressBegun = Progress_NotifyBegun;
    table.progressEnded = Progress_NotifyEnded;

    // --- sockets ---
    table.noticeWindow = Master_Window;

    // --- images ---
    table.imageChanged = View_ImageChanged;
    // Fills a second, separate table and hands it over itself through MediaHost_Set; nothing from
    // it goes into this one.
    App_FillMediaHost();

    // --- documents ---
    // Painting reads the window record through its host from the first
    // paint on, in the program and in every test program alike.
    Paint_InstallWindowsHost();

    // --- protocols ---

    // file writer, presenting and helpers
    table.askUnknownType = App_AskUnknownType;
    table.addHistory = GHist_Add;
    table.launchProgram = App_LaunchProgram;
    table.frameWindow = App_FrameWindow;
    table.checkViewer = DDE_CheckViewer;
    table.isServerAlive = DDE_IsServerAlive;
    table.viewDocCache = App_ViewDocCache;
    table.queryViewer = App_QueryViewer;
    table.registerNow = App_RegisterNow;
    table.viewDocFile = DDE_ViewDocFile;
    table.waitForService = DDE_WaitForService;
    table.endWait = DDE_EndWait;

    // -- connections and mail --
    table.openMailWindow = App_OpenMailWindow;
    table.setMailStatus = App_SetMailStatus;
    table.closeMailWindow = App_CloseMailWindow;
    table.setErrorsReturnFocus = App_SetErrorsReturnFocus;
    table.showSecurity = App_ShowSecurity;
    table.pushModalStep = App_PushModalStep;

    // The table is handed over complete, in one call, after the media and paint hosts are in
    // place. An entry assigned below this line would not be in the table at the time of the call.
    Frontend_Set(&table);
}
