// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "dde/dde.h"
#include "ui/app.h"
#include "ui/hotlist.h"
#include "ui/unknowntypedlg.h"
#include "ui/winrec.h"

namespace {

// file writer, presenting and helpers

int App_AskUnknownType(LoadContext *window, FileWriterDownload *context, Task *task)
{
    return UnknownTypeDlg_Show(Win_FromContext(window), context, task);
}

HWND App_FrameWindow(LoadContext *window)
{
    return window ? Win_FromContext(window)->frame : nullptr;
}

int App_ViewDocCache(LoadContext *window, uint32_t type)
{
    return DDE_ViewDocCache(Win_FromContext(window), type);
}

int App_QueryViewer(LoadContext *window, uint32_t type, char *buffer, int size)
{
    return DDE_QueryViewer(Win_FromContext(window), type, buffer, size);
}

int App_RegisterNow(LoadContext *window, const char *server)
{
    return DDE_RegisterNow(Win_FromContext(window), server);
}

} // namespace

void App_FillFrontend(void)
{
    FrontendTable table = {};

    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---

    // --- documents ---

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

    Frontend_Set(&table);
}
