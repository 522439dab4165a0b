// Printing: the print dialog and its kept record, the print job with its
// progress dialog and abort procedure, and the page printer that lays a
// copy of the document out for the printer and paints it page by page.
#include "ui/print.h"

#include <cderr.h>
#include <commdlg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "document/doc.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/paint.h"
#include "document/style.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/print_layout.h"
#include "ui/tbar.h"
#include "ui/winrec.h"

namespace {

// The one print job.
struct PrintJob {
    WindowRecord *window;
    // Set back to null once the context is deleted, so that a later Cancel does not call AbortDoc
    // on a dead handle.
    HDC dc;
    // Cleared by the dialog's own WM_DESTROY, so a non-null value means the dialog still exists,
    // also after a Cancel.
    HWND progress;
    // Set by the Cancel command; the page functions and Print_Document test it to stop and to skip
    // EndDoc.
    int32_t cancelled;
    // Counts the pages outside the chosen range too, so it is the page's number in the document,
    // not the number of sheets printed.
    int32_t page;
    int32_t pageCount;
};

PrintJob g_job;
// Keeps the result of App_AddExitHook, so while that is zero the next dialog run tries to add the
// hook again.
int g_exitHookAdded;

PRINTDLGA *Dialog(void)
{
    return (PRINTDLGA *)g_App.printerDialog;
}

// Page 0 means that no page has begun, and the text is then empty. The resource string is used as
// the format and must take two ints, the page and the count.
void Print_ShowPageText(HWND progress)
{
    if (!progress) return;
    char text[128] = "";
    if (g_job.page > 0)
        snprintf(text, sizeof text, Res_GetString(MSG_PRINT_PAGE), (int)g_job.page,
                 (int)g_job.pageCount);
    SetDlgItemTextA(progress, IDC_PRINT_PAGE, text);
}

// The frame is enabled before the dialog is destroyed; otherwise Windows would find it disabled
// when it looks for the next window to activate, and could bring another program forward.
void Print_CloseProgress(HWND dialog)
{
    EnableWindow(dialog, FALSE);
    if (g_job.window && g_job.window->frame) EnableWindow(g_job.window->frame, TRUE);
    DestroyWindow(dialog);
}

INT_PTR CALLBACK Print_ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        WindowRecord *w = g_job.window;
        ShowWindow(GetDlgItem(dialog, IDC_PRINT_ICON),
                   w && w->kind == WIN_KIND_BROWSER ? SW_SHOW : SW_HIDE);
        EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        const char *title = w && w->currentDoc ? w->currentDoc->title : nullptr;
        SetDlgItemTextA(dialog, IDC_PRINT_TITLE, title ? title : "");
        Print_ShowPageText(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            // The flag ends the page loop: Print_HeaderFooter then returns -1 and Print_EndPage 0.
            // AbortDoc ends the document itself, which is why Print_Document calls EndDoc only
            // when the flag is clear.
            g_job.cancelled = 1;
            if (g_job.dc) AbortDoc(g_job.dc);
            Print_CloseProgress(dialog);
        }
        return TRUE;
    case WM_DESTROY:
        if (g_job.progress == dialog) g_job.progress = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// Keeps the progress dialog answering while pages are made; no task steps
// run meanwhile.
BOOL CALLBACK Print_AbortProc(HDC, int)
{
    MSG msg;
    // PeekMessageA does not wait, so the loop ends when the queue is empty. The flag is tested
    // before each message, so nothing more is fetched once Cancel has been handled.
    while (!g_job.cancelled && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) { // for the main loop, once the job is over
            // The loop must be left after posting, or PeekMessageA would fetch the same quit
            // message again without end. The job itself goes on.
            PostQuitMessage((int)msg.wParam);
            break;
        }
        if (g_job.progress && IsDialogMessageA(g_job.progress, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Zero tells GDI to stop the print job.
    return !g_job.cancelled;
}

void Print_Caption(WindowRecord *window, char *text, int size)
{
    text[0] = 0;
    if (window && window->frame) GetWindowTextA(window->frame, text, size);
}

void Print_ReportFailure(WindowRecord *window)
{
    char caption[256];
    Print_Caption(window, caption, sizeof caption);
    Err_ReportWithLastError(window, MSG_PRINT_FAILED, caption, nullptr);
}

} // namespace

// Deletes the device context if the record still holds one. A caller that deletes the context
// itself must therefore clear hDC first, or it would be deleted twice.
void Print_FreeDialogData(void)
{
    PRINTDLGA *pd = Dialog();
    if (!pd) return;
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    if (pd->hDC) DeleteDC(pd->hDC);
    Mem_Free(pd);
    g_App.printerDialog = nullptr;
}

int Print_RunDialog(WindowRecord *window, HWND owner, int returnDC)
{
    // Once this succeeds, each way out has to call Win_EnableAll(1, 1), or the windows stay
    // disabled.
    if (!Win_EnableAll(0, 1)) return 0;
    if (!g_exitHookAdded) g_exitHookAdded = App_AddExitHook(Print_FreeDialogData);
    int made = 0;
    PRINTDLGA *pd = Dialog();
    if (!pd) {
        pd = (PRINTDLGA *)Mem_Calloc(1, sizeof *pd);
        if (!pd) {
            Win_EnableAll(1, 1);
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return 0;
        }
        pd->lStructSize = sizeof *pd;
        // Copies and collating are left to the driver, because Print_Pages goes through the
        // document just once.
        pd->Flags = PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE | PD_HIDEPRINTTOFILE;
        pd->nFromPage = 1;
        pd->nToPage = 1;
        pd->nMinPage = 1;
        // The largest value a WORD holds. Print_Document opens the dialog before the pages are
        // laid out, so the true count is not known yet.
        pd->nMaxPage = 65535;
        pd->nCopies = 1;
        g_App.printerDialog = pd;
        made = 1;
    }
    pd->hwndOwner = owner;
    // The record may come from an earlier run with the other choice, so the flag has to be cleared
    // as well as set.
    if (returnDC) pd->Flags |= PD_RETURNDC;
    else pd->Flags &= ~(DWORD)PD_RETURNDC;
    if (pd->hDevNames) {
        DEVNAMES *names = (DEVNAMES *)GlobalLock(pd->hDevNames);
        if (names) {
            // With DN_DEFAULTPRN set, PrintDlgA checks the names against the current default
            // printer. Clearing it lets a kept choice stand when the default has changed since.
            names->wDefault &= (WORD)~DN_DEFAULTPRN;
            GlobalUnlock(pd->hDevNames);
        }
    }
    BOOL ok = PrintDlgA(pd);
    // Zero after a failed PrintDlgA means that the user cancelled or closed the dialog; other
    // values are real errors.
    DWORD failure = ok ? 0 : CommDlgExtendedError();
    Win_EnableAll(1, 1);
    if (ok) return 1;
    if (failure == PDERR_NODEFAULTPRN) {
        // The dialog has told the user itself that no printer is installed.
    } else if (failure) {
        // A driver or dialog that failed says nothing itself.
        SetLastError(failure);
        Print_ReportFailure(window);
    } else if (made) {
        // A cancelled first dialog leaves no record behind, while a record from an earlier run is
        // kept with its printer choice.
        Print_FreeDialogData();
    }
    return 0;
}

int Print_CheckPrinter(WindowRecord *window)
{
    // The default printer is looked up without any dialog.
    PRINTDLGA probe = {};
    probe.lStructSize = sizeof probe;
    // PD_RETURNDEFAULT requires both handles to be null on entry, which the zeroed probe ensures.
    // The handles it returns belong to the caller and are freed below.
    probe.Flags = PD_RETURNDEFAULT;
    if (PrintDlgA(&probe)) {
        if (probe.hDevMode) GlobalFree(probe.hDevMode);
        if (probe.hDevNames) GlobalFree(probe.hDevNames);
        return 1;
    }
    char caption[256];
    Print_Caption(window, caption, sizeof caption);
    // Shown even in a window another program drives: nobody else says it.
    Err_Show(window, MSG_PRINT_FAILED, caption, nullptr);
    return 0;
}

// The context also stays in the kept record, so whoever deletes it must set the record's hDC to
// null.
HDC Print_GetPrinterDC(WindowRecord *window, HWND owner)
{
    if (!Print_RunDialog(window, owner, 1)) return nullptr;
    PRINTDLGA *pd = Dialog();
    return pd ? pd->hDC : nullptr;
}

void Print_SetPageCount(int32_t count)
{
    g_job.pageCount = count;
}

// Since the buffer is shared by all calls, Print_HeaderFooter draws each text before it expands
// the next.
const char *Print_ExpandCodes(WindowRecord *window, const char *text)
{
    static char expanded[PRINT_TEXT_SIZE];
    char caption[256];
    Print_Caption(window, caption, sizeof caption);
    time_t now = time(nullptr);
    PrintCodeValues values;
    values.now = localtime(&now);
    values.page = g_job.page;
    values.pageCount = g_job.pageCount;
    values.url = window && window->currentDoc ? window->currentDoc->url : nullptr;
    values.caption = caption;
    return Print_ExpandText(text, &values, expanded, sizeof expanded);
}

// Lends the window to the printer for one page, so that code reading the window's context,
// document and scroll position works on the copy. A second call without a restore between them
// would save the printer's values as the window's own.
void Print_SetupPageDC(WindowRecord *window, PrintSavedState *saved, HDC printer, int, int,
                       FormattedDoc *copy)
{
    saved->scrollX = window->scrollX;
    saved->scrollY = window->scrollY;
    saved->dc = window->dc;
    saved->doc = window->currentDoc;
    window->scrollX = 0;
    window->scrollY = 0;
    window->dc = printer;
    window->currentDoc = copy;
    window->printing = 1;
}

void Print_RestoreWindowState(WindowRecord *window, const PrintSavedState *saved)
{
    window->scrollX = saved->scrollX;
    window->scrollY = saved->scrollY;
    window->dc = saved->dc;
    window->currentDoc = saved->doc;
    window->printing = 0;
}

// Needs Print_SetupPageDC first, since it draws on window->dc. The page is counted before the
// range test: with pages 2 to 3 chosen, page 1 returns 0, pages 2 and 3 are started, and page 4
// returns 0 again.
int Print_HeaderFooter(WindowRecord *window, int top, int left, int bottom, int right,
                       int pageHeight)
{
    if (g_job.cancelled) return -1;
    g_job.page++;
    PRINTDLGA *pd = Dialog();
    if (pd && (pd->Flags & PD_PAGENUMS) &&
        (g_job.page < (int32_t)pd->nFromPage || g_job.page > (int32_t)pd->nToPage))
        return 0;
    HDC dc = window->dc;
    StartPage(dc);
    if (g_job.progress) {
        Print_ShowPageText(g_job.progress);
        // Paints the new number at once instead of waiting for the next run of the message loop.
        UpdateWindow(g_job.progress);
    }
    FontRecord *font = Font_GetMonospace(window->currentDoc);
    HGDIOBJ oldFont = font && font->font ? SelectObject(dc, font->font) : nullptr;
    UINT oldAlign = GetTextAlign(dc);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof tm);
    GetTextMetricsA(dc, &tm);
    SIZE blank = {0, 0};
    GetTextExtentPoint32A(dc, " ", 1, &blank);
    int h = tm.tmHeight, s = blank.cx / 2;
    const PageSetup &setup = g_Prefs.pageSetup;
    // The header needs more than two line heights of margin. With h = 100 and top = 300 the text's
    // bottom edge lies at 200, which leaves one line free above the body; with top = 200 it is
    // left out.
    if (2 * h < top) {
        const char *text = Print_ExpandCodes(window, setup.headerLeft);
        SetTextAlign(dc, TA_LEFT | TA_BOTTOM | TA_NOUPDATECP);
        TextOutA(dc, left + s, top - h, text, (int)strlen(text));
        text = Print_ExpandCodes(window, setup.headerRight);
        SetTextAlign(dc, TA_RIGHT | TA_BOTTOM | TA_NOUPDATECP);
        TextOutA(dc, right - s, top - h, text, (int)strlen(text));
    }
    // The same rule below the body: with h = 100, bottom = 6000 and pageHeight = 6300, the footer
    // starts at 6100 plus the external leading.
    if (2 * h + bottom < pageHeight) {
        int y = bottom + h + tm.tmExternalLeading;
        const char *text = Print_ExpandCodes(window, setup.footerLeft);
        SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        TextOutA(dc, left + s, y, text, (int)strlen(text));
        text = Print_ExpandCodes(window, setup.footerRight);
        SetTextAlign(dc, TA_RIGHT | TA_TOP | TA_NOUPDATECP);
        TextOutA(dc, right - s, y, text, (int)strlen(text));
    }
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    if (oldFont) SelectObject(dc, oldFont);
    return 1;
}

// The job's own context is used because Print_Pages has already given the window its old one back.
// A Cancel that arrives during the message loop here still returns 1; the next Print_HeaderFooter
// call then reports it.
int Print_EndPage(void)
{
    if (g_job.cancelled) return 0;
    EndPage(g_job.dc);
    // Not every spooler calls the abort procedure: Cancel must still be
    // seen between pages.
    Print_AbortProc(g_job.dc, 0);
    return 1;
}

// Works on a clone, so the layout for the printer does not replace the one on screen. The result
// owns its scaled style sheet and has to be freed with Print_FreeCopy.
FormattedDoc *Print_LayOutCopy(WindowRecord *window, int width, int height, int resX, int resY,
                               PrintArea *area)
{
    if (!window || !window->currentDoc || resX <= 0 || resY <= 0) return nullptr;
    FormattedDoc *copy = Doc_Clone(window->currentDoc);
    if (!copy) return nullptr;
    StyleSheet *sheet = Style_ScaleForPrinter(resY);
    if (!sheet) {
        Doc_FreeClone(copy);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    // Fonts are chosen again, for the printer.
    for (int32_t i = 0; i < copy->elements.count; i++)
        if (copy->elements.data[i].type == DOC_EL_TEXT)
            copy->elements.data[i].detail2.font.fontIndex = -1;
    copy->style = sheet;
    copy->resolution = resY;
    copy->fontSize = (uint8_t)Style_FontSizeForPref(g_Prefs.printTextSize);
    Print_ComputeArea(&g_Prefs.pageSetup, width, height, resX, resY, area);
    // The layout starts at 0, 0 without margins; Print_Pages adds them through the scroll position
    // when it paints.
    DocRect page = {0, 0, area->right - area->left, area->bottom - area->top};
    Layout_FormatForPrint(copy, &page);
    return copy;
}

void Print_FreeCopy(FormattedDoc *copy)
{
    if (!copy) return;
    // Read before the clone is freed, because the pointer lives inside it.
    StyleSheet *sheet = copy->style;
    Doc_FreeClone(copy);
    Style_FreeCopy(sheet);
}

void Print_Pages(HDC printer, WindowRecord *window)
{
    if (!printer || !window) return;
    int width = GetDeviceCaps(printer, HORZRES), height = GetDeviceCaps(printer, VERTRES);
    int resX = GetDeviceCaps(printer, LOGPIXELSX), resY = GetDeviceCaps(printer, LOGPIXELSY);
    PrintArea area;
    FormattedDoc *copy = Print_LayOutCopy(window, width, height, resX, resY, &area);
    if (!copy) return;
    // Counted before the first page starts, because headers and footers may show the total.
    // Print_CountPages steps through the same Print_PageEnd results as the loop below.
    int32_t count = Print_CountPages(copy, &area);
    Print_SetPageCount(count);

    // Document y prints at y + offset. With top = 100 and a first page 900 high, offset goes from
    // 100 to -800, so document y 900 lands at 100, the top of page two.
    int32_t offset = area.top;
    for (int32_t n = 0; n < count; n++) {
        PrintSavedState saved;
        Print_SetupPageDC(window, &saved, printer, resX, resY, copy);
        int started = Print_HeaderFooter(window, area.top, area.left, area.bottom, area.right,
                                         height);
        if (started < 0) {
            Print_RestoreWindowState(window, &saved);
            break;
        }
        int32_t bottom, pageHeight;
        // Computed for skipped pages as well, since offset must move past them.
        Print_PageEnd(copy, &area, offset, &bottom, &pageHeight);
        if (started > 0) {
            // Clipping ends at this page's own bottom, so a line moved to the next page is not
            // partly drawn here too.
            HRGN clip = CreateRectRgn(area.left, area.top, area.right, bottom);
            SelectClipRgn(printer, clip);
            window->scrollX = -area.left;
            window->scrollY = -offset;
            RECT r = {area.left, area.top, area.right, bottom};
            Paint_DisplayList(window, &r, 1, 1);
            SelectClipRgn(printer, nullptr);
            if (clip) DeleteObject(clip);
            // Must come before Print_EndPage, whose message loop may dispatch a paint to this
            // window; it would otherwise draw the copy on the printer.
            Print_RestoreWindowState(window, &saved);
            if (!Print_EndPage()) break;
        } else {
            Print_RestoreWindowState(window, &saved);
        }
        // Without height offset would no longer advance; Print_CountPages stops on the same
        // condition.
        if (pageHeight < 1) break;
        offset -= pageHeight;
    }

    TBar_NotifyState(window);
    Print_FreeCopy(copy);
}

// Runs a whole job: dialog, progress window, StartDoc, the callback's pages, EndDoc, then cleanup.
// It returns after the job is over, with messages handled between pages by Print_AbortProc.
void Print_Document(WindowRecord *window, PrintPagesFn pages)
{
    if (!window || !pages) return;
    HDC dc = Print_GetPrinterDC(window, window->frame);
    if (!dc) return;
    PRINTDLGA *pd = Dialog();
    // The dialog gave the semaphore back; a task may have been handed it
    // while the dialog was up. Then this print does not start.
    if (!Win_EnableAll(0, 1)) {
        if (pd) pd->hDC = nullptr;
        DeleteDC(dc);
        Print_FreeDialogData();
        return;
    }
    // Clears the page number and cancel flag of the last job. This and the window must be set
    // before the dialog is created, because its WM_INITDIALOG reads them.
    memset(&g_job, 0, sizeof g_job);
    g_job.window = window;
    g_job.dc = dc;
    g_job.progress = CreateDialogParamA(g_App.instance, MAKEINTRESOURCEA(IDD_PRINT_PROGRESS),
                                        window->docWindow, Print_ProgressProc, 0);
    if (!g_job.progress) {
        Err_ReportWithLastError(window, MSG_NO_DIALOG, "Printing", nullptr);
        if (pd) pd->hDC = nullptr;
        DeleteDC(dc);
        Print_FreeDialogData();
        memset(&g_job, 0, sizeof g_job);
        Win_EnableAll(1, 1);
        return;
    }
    SetAbortProc(dc, Print_AbortProc);

    char name[256];
    Print_Caption(window, name, sizeof name);
    DOCINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.lpszDocName = name;
    if (StartDocA(dc, &info) > 0) {
        pages(dc, window);
        if (!g_job.cancelled) EndDoc(dc);
    } else if (!g_job.cancelled) {
        Print_ReportFailure(window);
    }
    if (pd) pd->hDC = nullptr;
    DeleteDC(dc);
    g_job.dc = nullptr;
    Print_FreeDialogData();

    if (g_job.progress) {
        // A local copy is kept because WM_DESTROY clears the field while DestroyWindow is still
        // running.
        HWND progress = g_job.progress;
        EnableWindow(progress, FALSE);
        if (window->frame) EnableWindow(window->frame, TRUE);
        DestroyWindow(progress);
    }
    g_job.window = nullptr;
    Win_EnableAll(1, 1);
    if (window->docWindow) InvalidateRect(window->docWindow, nullptr, TRUE);
}
