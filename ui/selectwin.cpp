// The Select Window dialog behind "&More Windows...": every listed window,
// the first one the Window menu had no room for selected.
#include <windows.h>

#include "core/err.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/winlist.h"

// One dialog at a time: the modal-dialog semaphore guarantees it.
static int g_result;
// The list box's own procedure while SelectWin_ListProc stands in for it; null once it has been
// put back.
static WNDPROC g_listProc;
// Widest row so far in pixels, reset for each dialog.
static int g_extent;

// A list box does not work out its horizontal scroll range itself, so each added string is
// measured here and the range grows when a wider one comes. All messages then go on to the list's
// own procedure.
static LRESULT CALLBACK SelectWin_ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LB_ADDSTRING && lParam) {
        HDC dc = GetDC(list);
        HFONT font = (HFONT)SendMessageA(list, WM_GETFONT, 0, 0);
        // The text must be measured in the list's font, not in the DC's default one.
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        const char *text = (const char *)lParam;
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        if (old) SelectObject(dc, old);
        ReleaseDC(list, dc);
        // One average character is added as a margin: a text of 180 pixels with an average of 7
        // gives 187.
        int width = size.cx + tm.tmAveCharWidth;
        if (width > g_extent) {
            g_extent = width;
            CallWindowProcA(g_listProc, list, LB_SETHORIZONTALEXTENT, (WPARAM)width, 0);
        }
    }
    return CallWindowProcA(g_listProc, list, message, wParam, lParam);
}

// OK, a double click and Cancel only record the outcome and post WM_CLOSE, where the choice is
// carried out.
static INT_PTR CALLBACK SelectWin_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    HWND list = GetDlgItem(dialog, IDC_SELECT_WINDOW_LIST);
    switch (message) {
    case WM_INITDIALOG:
        App_ActiveDialog = dialog;
        g_result = 0;
        g_extent = 0;
        // Must come before the list is filled, or the rows added by WinMenu_Fill would not be
        // measured.
        g_listProc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)SelectWin_ListProc);
        WinMenu_Fill(GetWindow(dialog, GW_OWNER), nullptr, list);
        // List indexes start at 0, so this is the tenth row.
        SendMessageA(list, LB_SETCURSEL, 9, 0);
        SetFocus(list);
        // FALSE keeps Windows from moving the focus just given to the list.
        return FALSE;
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK ||
            (LOWORD(wParam) == IDC_SELECT_WINDOW_LIST && HIWORD(wParam) == LBN_DBLCLK)) {
            g_result = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            g_result = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE: {
        if (g_listProc) SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)g_listProc);
        g_listProc = nullptr;
        // Read while the list still exists; it is used only when the user confirmed.
        int selection = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (g_result) WinMenu_Activate(-1, selection, dialog);
        EnableWindow(dialog, FALSE);
        // Undoes the disabling done by SelectWinDlg_Show, before the dialog goes, so that an
        // enabled window is there to take the activation.
        Win_EnableAll(1, 1);
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// Returns at once, leaving the dialog open. The other windows stay disabled until WM_CLOSE enables
// them, or until the failure path below does if no dialog was made.
void SelectWinDlg_Show(HWND owner)
{
    if (!Win_EnableAll(0, 1)) return;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SELECT_WINDOW),
                                     owner, SelectWin_DlgProc, 0);
    if (!dialog) {
        Err_Report(nullptr, MSG_NO_DIALOG, "Select Window", nullptr);
        Win_EnableAll(1, 1);
    }
}
