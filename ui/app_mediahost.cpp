// What the user interface answers for the media layer (media/mediahost.h):
// the records, menus, dialogs and document windows of the image viewer,
// the sound player and image loading.
#include <windows.h>
#include <commdlg.h>

#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/mem.h"
#include "media/mediahost.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/about.h"
#include "ui/app.h"
#include "ui/hotlist.h"
#include "ui/hotlistwnd.h"
#include "ui/master.h"
#include "ui/pagesetup.h"
#include "ui/print.h"
#include "ui/saveas.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Adapts windows, menus, dialogs and printing to the function table that the media layer calls.
// App_FillMediaHost collects the adapters, together with interface functions that already fit, and
// hands them over in one call. A window record made through the table starts zeroed, gets its
// frame through SetFrame, and must have its Errors window closed before it is freed. The sizes
// compared here must agree because SaveAs passes the caller's name buffer straight on to
// Dlg_SaveAs.
static_assert((int)MEDIAHOST_NAME_SIZE == (int)SAVEAS_NAME_SIZE, "the Save As name buffer");

namespace {

LoadContext *NewRecord(void)
{
    // Zeroed memory leaves the frame and the Errors window null, which CloseErrors relies on for a
    // record that never had one. The result is null when memory runs out.
    return (WindowRecord *)Mem_Calloc(1, sizeof(WindowRecord));
}

void SetFrame(LoadContext *record, HWND frame)
{
    Win_FromContext(record)->frame = frame;
}

// The Errors window keeps the record: it goes first.
void CloseErrors(LoadContext *record)
{
    WindowRecord *w = Win_FromContext(record);
    // The stored handle may outlive its window, so IsWindow is asked before destroying it.
    if (w && w->errorsWindow && IsWindow(w->errorsWindow)) DestroyWindow(w->errorsWindow);
}

void FreeRecord(LoadContext *record)
{
    // Goes back through Win_FromContext so that Mem_Free gets the record that NewRecord allocated.
    // Null skips the conversion.
    Mem_Free(record ? Win_FromContext(record) : nullptr);
}

HWND FirstBrowserFrame(void)
{
    WindowRecord *browser = Win_FindFirstBrowser();
    return browser ? browser->frame : nullptr;
}

void FillWindowMenu(HWND owner, HMENU menu)
{
    WinMenu_Fill(owner, menu, nullptr);
}

// Returns 1 when the command was dealt with here and 0 when the id is unknown, so the caller can
// try it elsewhere.
int WindowMenuCommand(HWND window, LoadContext *record, const char *url, int id)
{
    // The entries for open windows take a whole range of ids, so they are tested before the single
    // commands.
    if (id >= CMD_WINDOW_FIRST && id <= CMD_WINDOW_LAST) {
        WinMenu_Activate(id, -1, nullptr);
        return 1;
    }
    switch (id) {
    case CMD_NEW_WINDOW: Win_NewWindow(nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr); return 1;
    // Posted rather than sent: the window closes from the message loop, after this command has
    // returned, and is not destroyed underneath its own handler. Exit does the same with the
    // master window.
    case CMD_CLOSE: PostMessageA(window, WM_CLOSE, 0, 0); return 1;
    case CMD_EXIT: PostMessageA(Master_Window(), WM_CLOSE, 0, 0); return 1;
    case CMD_HISTORY: HotlistWnd_Open(1); return 1;
    case CMD_HOTLIST: HotlistWnd_Open(0); return 1;
    case CMD_ADD_TO_HOTLIST:
        if (Hotlist_Add(url, url) == HOTLIST_ADD_EXISTS)
            Err_Report(record, MSG_HOTLIST_EXISTS, nullptr, nullptr);
        return 1;
    case CMD_TILE: Win_Tile(); return 1;
    case CMD_CASCADE: Win_Cascade(); return 1;
    case CMD_HELP: {
        WindowRecord *browser = Win_FindFirstBrowser();
        // Help needs a browser frame. Without one nothing opens, yet the command still counts as
        // handled.
        if (browser && browser->frame) {
            App_ShowHelp(browser->frame);
            Win_Activate(browser->frame);
        }
        return 1;
    }
    case CMD_ABOUT: About_Show(window); return 1;
    case CMD_NEXT_WINDOW: Win_Activate(Win_Next(window)); return 1;
    case CMD_MORE_WINDOWS: SelectWinDlg_Show(window); return 1;
    default: return 0;
    }
}

void SetActiveDialog(HWND dialog)
{
    App_ActiveDialog = dialog;
}

HWND ActiveDialog(void)
{
    return App_ActiveDialog;
}

int32_t WindowsMajor(void)
{
    return g_App.windowsMajor;
}

const char *ProductName(void)
{
    return APP_PRODUCT;
}

int SaveAs(HWND owner, char *name, Atom type, const char *title)
{
    // Interned names can be compared with ==, without comparing text. Any type other than the
    // three named falls through to SAVEAS_AIFF, so "audio/x-aiff" needs no test of its own.
    int kind = type == Atom_Intern("image/gif")     ? SAVEAS_GIF
               : type == Atom_Intern("image/jpeg")  ? SAVEAS_JPEG
               : type == Atom_Intern("audio/basic") ? SAVEAS_AU
                                                    : SAVEAS_AIFF;
    return Dlg_SaveAs(owner, nullptr, name, kind, title);
}

HDC PrinterDC(LoadContext *record, HWND owner)
{
    return Print_GetPrinterDC(Win_FromContext(record), owner);
}

void ReleasePrinterDC(HDC dc)
{
    DeleteDC(dc);
    // The kept print dialog data may hold this same device context. Its copy is cleared so that a
    // later print does not pick up a deleted handle; a different handle there is left alone.
    PRINTDLGA *kept = (PRINTDLGA *)g_App.printerDialog;
    if (kept && kept->hDC == dc) kept->hDC = nullptr;
}

int GrabImages(void)
{
    return g_Startup.grab;
}

void ScrollPos(LoadContext *window, int32_t *x, int32_t *y)
{
    WindowRecord *w = Win_FromContext(window);
    *x = w->scrollX;
    *y = w->scrollY;
}

int HasView(LoadContext *window)
{
    return Win_FromContext(window)->docWindow != nullptr;
}

void Invalidate(LoadContext *window, const RECT *rect)
{
    View_InvalidateRect(Win_FromContext(window), rect);
}

void Redraw(LoadContext *window)
{
    View_Redraw(Win_FromContext(window));
}

void RefreshChrome(LoadContext *window)
{
    View_RefreshChrome(Win_FromContext(window));
}

} // namespace

void App_FillMediaHost(void)
{
    MediaHost host = {};
    host.newRecord = NewRecord;
    host.setFrame = SetFrame;
    host.closeErrors = CloseErrors;
    host.freeRecord = FreeRecord;
    host.masterWindow = Master_Window;
    host.firstBrowserFrame = FirstBrowserFrame;
    host.activate = Win_Activate;
    host.bringEnabledForward = Win_BringEnabledForward;
    host.fillWindowMenu = FillWindowMenu;
    host.windowMenuCommand = WindowMenuCommand;
    host.setActiveDialog = SetActiveDialog;
    host.activeDialog = ActiveDialog;
    host.windowsMajor = WindowsMajor;
    host.setScrollRange = View_SetScrollRange;
    host.productName = ProductName;
    host.saveAs = SaveAs;
    host.printerDC = PrinterDC;
    host.releasePrinterDC = ReleasePrinterDC;
    host.pageSetup = PageSetup_Open;
    // The frontend table gets this same function, so both layers add to the history by one path.
    host.addToHistory = GHist_Add;
    host.grabImages = GrabImages;
    host.scrollPos = ScrollPos;
    host.hasView = HasView;
    host.invalidate = Invalidate;
    host.redraw = Redraw;
    host.refreshChrome = RefreshChrome;
    MediaHost_Set(&host);
}
