// The modeless Find dialog, Find Again and the highlight commands of a
// browser window.
#include <windows.h>

#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "document/doc.h"
#include "document/find.h"
#include "document/select.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/finddlg.h"
#include "ui/view.h"
#include "ui/winrec.h"

// Runs searches and steps between highlighted stretches in a window's current document, and drives
// the dialog that collects what to search for. FindDlg_Show allocates one state block per dialog
// and hands it over through window creation; the command handler only records the answers there
// and posts WM_CLOSE. The search itself starts from WM_NCDESTROY, once the parent is enabled
// again, and the same message frees the block. Find_Text takes its text and case flag from the
// window record, so a search can be repeated without the dialog.
struct FindDlgState {
    WindowRecord *window;
    HWND text;
    HWND matchCase;
    HWND fromTop;
    char searchText[FIND_TEXT_MAX + 1];
    int32_t matchCaseFlag;
    int32_t fromTopFlag;
    int32_t ok;
};

// An empty search text only beeps; a window without a document ends in the same not-found message
// as a search without a hit.
int Find_Text(WindowRecord *window)
{
    if (!window) return 0;
    if (!window->findText[0]) {
        MessageBeep(MB_ICONEXCLAMATION);
        return 0;
    }
    FormattedDoc *doc = window->currentDoc;
    if (doc && Find_InDocument(doc, window->findText, window->findMatchCase)) {
        View_ScrollTo(window, doc->selStart.element);
        // The new highlight shows at once even where the view did not move.
        if (window->docWindow) InvalidateRect(window->docWindow, nullptr, TRUE);
        return 1;
    }
    Err_Report(window, MSG_FIND_NOT_FOUND, window->findText, nullptr);
    return 0;
}

int Find_Highlight(WindowRecord *window, int direction)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc || !Find_HighlightInDocument(doc, direction)) return 0;
    View_ScrollTo(window, doc->selStart.element);
    if (window->docWindow) InvalidateRect(window->docWindow, nullptr, TRUE);
    return 1;
}

// Carries the dialog's answers into the window record and searches. The window is tested for being
// live before any of its fields is touched, since this runs while the dialog is being torn down.
static void FindDlg_Apply(FindDlgState *state)
{
    WindowRecord *window = state->window;
    if (!state->ok || !Win_IsLive(window)) return;
    Str_Copy(window->findText, state->searchText, FIND_TEXT_MAX);
    window->findMatchCase = state->matchCaseFlag;
    FormattedDoc *doc = window->currentDoc;
    DocPos savedStart = {-1, -1}, savedEnd = {-1, -1};
    int32_t savedAnchor = 1;
    if (doc) {
        savedStart = doc->selStart;
        savedEnd = doc->selEnd;
        savedAnchor = doc->selAnchorAtStart;
        // The position -1 stands for no selection, so a search that continues after the selection
        // begins at the top.
        if (state->fromTopFlag) {
            doc->selStart.element = doc->selStart.offset = -1;
            doc->selEnd.element = doc->selEnd.offset = -1;
        }
    }
    // A failed search must not cost the user the selection cleared above. It goes back only while
    // the same document is current, because the saved positions are element indexes of that
    // document.
    if (!Find_Text(window) && doc && window->currentDoc == doc) {
        doc->selStart = savedStart;
        doc->selEnd = savedEnd;
        doc->selAnchorAtStart = savedAnchor;
    }
}

static void FindDlg_OnInit(HWND dialog, FindDlgState *state)
{
    App_ActiveDialog = dialog;
    HWND parent = GetParent(dialog);
    // Keeps the user out of the parent while the dialog is open; WM_CLOSE has to undo this.
    if (parent) EnableWindow(parent, FALSE);
    state->text = GetDlgItem(dialog, IDC_FIND_TEXT);
    state->matchCase = GetDlgItem(dialog, IDC_FIND_MATCH_CASE);
    state->fromTop = GetDlgItem(dialog, IDC_FIND_FROM_TOP);
    SendMessageA(state->text, EM_LIMITTEXT, FIND_TEXT_MAX, 0);
    CheckDlgButton(dialog, IDC_FIND_MATCH_CASE, state->matchCaseFlag ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FIND_FROM_TOP, BST_CHECKED);
    SetWindowTextA(state->text, state->searchText);
    // OK starts enabled only when an earlier search text was carried over; EN_CHANGE keeps it in
    // step afterwards.
    EnableWindow(GetDlgItem(dialog, IDOK), state->searchText[0] != 0);
}

static void FindDlg_OnCommand(HWND dialog, FindDlgState *state, int id, int code)
{
    switch (id) {
    case IDC_FIND_TEXT:
        if (code == EN_CHANGE)
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthA(state->text) > 0);
        break;
    case IDOK:
        state->matchCaseFlag = IsDlgButtonChecked(dialog, IDC_FIND_MATCH_CASE) == BST_CHECKED;
        state->fromTopFlag = IsDlgButtonChecked(dialog, IDC_FIND_FROM_TOP) == BST_CHECKED;
        // The buffer holds FIND_TEXT_MAX characters and the NUL, which matches the limit set on
        // the edit control.
        GetWindowTextA(state->text, state->searchText, sizeof state->searchText);
        state->ok = 1;
        // Posted, not sent, so that this handler has returned before the dialog is destroyed and
        // the state freed.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    case IDCANCEL:
        state->ok = 0;
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

static INT_PTR CALLBACK FindDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that come before WM_INITDIALOG and again after WM_NCDESTROY has cleared
    // it, hence the tests below.
    FindDlgState *state = (FindDlgState *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        state = (FindDlgState *)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
        FindDlg_OnInit(dialog, state);
        return TRUE;
    case WM_ACTIVATE:
        App_ActiveDialog = LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog;
        return FALSE;
    case WM_COMMAND:
        if (state) FindDlg_OnCommand(dialog, state, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE: {
        EnableWindow(dialog, FALSE);
        HWND parent = GetParent(dialog);
        // The parent is enabled before the dialog goes; otherwise Windows finds it disabled and
        // activates some other window.
        if (parent) EnableWindow(parent, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (state) {
            // Cleared before the search, so that a message reaching this procedure meanwhile does
            // not find a block about to be freed.
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            FindDlg_Apply(state);
            Mem_Free(state);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void FindDlg_Show(WindowRecord *window)
{
    if (!window) return;
    FindDlgState *state = (FindDlgState *)Mem_Calloc(1, sizeof *state);
    if (!state) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    state->window = window;
    Str_Copy(state->searchText, window->findText, FIND_TEXT_MAX);
    state->matchCaseFlag = window->findMatchCase;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FIND),
                                     window->docWindow, FindDlg_Proc, (LPARAM)state);
    if (!dialog) {
        Mem_Free(state);
        Err_ReportWithLastError(window, MSG_NO_DIALOG, "Find", nullptr);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}
