// The hotlist and history tool windows and the Edit Hotlist Entry dialog.
#include "ui/hotlistwnd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs_ini.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/saveas.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

// Runs the hotlist and history tool windows on one dialog procedure, and a separate dialog that
// edits a hotlist link. An open tool window keeps its state in DWLP_USER, while its handle,
// selected line and position sit in a record per kind that outlives the window. List lines are
// translated to table indexes before an entry is read or changed, and the list is refilled
// afterwards. Editing does not block: the edit dialog disables its owner, writes the new texts
// into the owner's state and posts an answer, and the owner then updates the entry.
struct KindGlobals {
    HWND window;
    int selection; // remembered list line
    int x, y;      // remembered position
    const char *section;
};

// Indexed both by the HOTLISTWND_ constants and by isHistory ? 1 : 0, so the hotlist must stay at
// 0 and the history at 1.
KindGlobals g_Kinds[2] = {
    {nullptr, 0, 0, 0, "Hotlist Window"},
    {nullptr, 0, 0, 0, "History Window"},
};

// Heap state of one edit dialog, freed when its window goes. The title and url strings are read
// while the dialog is being created, but the two buffers are written on OK and must live as long
// as the dialog.
struct EditDlgState {
    HWND owner;
    const char *title;
    const char *url;
    char *titleBuffer;
    char *urlBuffer;
    int titleSize;
    int urlSize;
    int answer;
};

} // namespace

int HotlistWnd_FolderIndex(int count, int line)
{
    return count - 1 - line;
}

int HotlistWnd_SelectionAfterDelete(int line, int count)
{
    return line == count - 1 && count > 1 ? line - 1 : line;
}

// With a size of 300 on a screen of 1024, position 900 becomes 724 and -20 becomes 0. The far edge
// is tested first.
int HotlistWnd_ClampPosition(int position, int size, int screen)
{
    if (position + size > screen) return screen - size;
    if (position < 0) return 0;
    return position;
}

HWND HotlistWnd_Hotlist(void)
{
    return g_Kinds[HOTLISTWND_HOTLIST].window;
}

HWND HotlistWnd_History(void)
{
    return g_Kinds[HOTLISTWND_HISTORY].window;
}

int HotlistWnd_IsHotlistOpen(void)
{
    return g_Kinds[HOTLISTWND_HOTLIST].window != nullptr;
}

int HotlistWnd_IsHistoryOpen(void)
{
    return g_Kinds[HOTLISTWND_HISTORY].window != nullptr;
}

void HotlistWnd_EnableAll(int enable)
{
    for (KindGlobals &k : g_Kinds)
        if (k.window) EnableWindow(k.window, enable ? TRUE : FALSE);
}

// Null until OnInit has stored the state and again after WM_NCDESTROY has cleared it, so the
// dialog procedure tests it before use.
static HotlistWndState *StateOf(HWND dialog)
{
    return (HotlistWndState *)GetWindowLongPtrA(dialog, DWLP_USER);
}

// The list's entries: the top-level hotlist folder, or the history table.
static StrTab *ListTable(const HotlistWndState *state)
{
    return state->isHistory ? GHist_Table() : Hotlist_CurrentFolder();
}

// History lines match the table order because FillList sorts the table first; hotlist lines run
// backwards. A negative line, meaning no selection, stays -1.
static int TableIndex(const HotlistWndState *state, int line)
{
    if (line < 0) return -1;
    if (state->isHistory) return line;
    return HotlistWnd_FolderIndex(StrTab_Count(ListTable(state)), line);
}

static int SelectedLine(const HotlistWndState *state)
{
    LRESULT line = SendMessageA(state->list, LB_GETCURSEL, 0, 0);
    return line == LB_ERR ? -1 : (int)line;
}

// 1 when the selected line is a hotlist sub-folder: it has no URL to open
// or edit.
static int SelectionIsFolder(const HotlistWndState *state)
{
    if (state->isHistory) return 0;
    int index = TableIndex(state, SelectedLine(state));
    return index >= 0 && Hotlist_IsFolderAt(ListTable(state), index);
}

// Brings the buttons and the URL text in line with the selection. Folders can be deleted but not
// opened or edited, and history entries cannot be edited. It has to run after each change of
// selection or content.
static void UpdateControls(HotlistWndState *state)
{
    int line = SelectedLine(state);
    int folder = SelectionIsFolder(state);
    EnableWindow(state->gotoButton, line >= 0 && !folder);
    EnableWindow(state->deleteButton, line >= 0);
    EnableWindow(state->editButton, !state->isHistory && line >= 0 && !folder);
    EnableWindow(state->exportButton, SendMessageA(state->list, LB_GETCOUNT, 0, 0) > 0);
    const char *key = nullptr;
    if (line >= 0 && !folder) StrTab_GetAt(ListTable(state), TableIndex(state, line), &key, nullptr, nullptr);
    SetWindowTextA(state->urlText, key ? Str_ShortenURL(key) : "");
}

// Rebuilds the list from the table and restores the remembered selection, moved into range if
// entries have gone. Lines must be added in the order TableIndex expects, since later commands
// find an entry by its line number alone.
static void FillList(HWND dialog, HotlistWndState *state)
{
    KindGlobals &kind = g_Kinds[state->isHistory ? 1 : 0];
    if (state->isHistory) GHist_SortByTime();
    StrTab *table = ListTable(state);
    int count = StrTab_Count(table);
    // Redrawing is off while the list is refilled to avoid flicker. Turning it back on does not
    // repaint by itself, hence the InvalidateRect below.
    SendMessageA(state->list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(state->list, LB_RESETCONTENT, 0, 0);
    for (int line = 0; line < count; line++) {
        const char *key = nullptr;
        const char *value = nullptr;
        StrTab_GetAt(table, TableIndex(state, line), &key, &value, nullptr);
        char folderLine[HOTLIST_TEXT_MAX + 8];
        if (!state->isHistory && Hotlist_IsFolderAt(table, TableIndex(state, line))) {
            // A folder has no title: its name in brackets.
            snprintf(folderLine, sizeof folderLine, "[%s]", key);
            value = folderLine;
        }
        // An entry without a title is shown by its key.
        SendMessageA(state->list, LB_ADDSTRING, 0, (LPARAM)(value ? value : key));
    }
    if (count > 0) {
        if (kind.selection >= count) kind.selection = count - 1;
        if (kind.selection < 0) kind.selection = 0;
        SendMessageA(state->list, LB_SETCURSEL, (WPARAM)kind.selection, 0);
    }
    SendMessageA(state->list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(state->list, nullptr, TRUE);
    // Setting the selection by message sends no LBN_SELCHANGE, so the controls are updated by
    // hand.
    UpdateControls(state);
    (void)dialog;
}

// Does nothing when that window is not open. The selection is kept by line number, not by entry,
// so it can rest on a different entry after something was added or removed.
static void Refresh(int which)
{
    HWND dialog = g_Kinds[which].window;
    HotlistWndState *state = dialog ? StateOf(dialog) : nullptr;
    if (!state) return;
    int line = SelectedLine(state);
    g_Kinds[which].selection = line < 0 ? 0 : line;
    FillList(dialog, state);
}

void HotlistWnd_RefreshHotlist(void)
{
    Refresh(HOTLISTWND_HOTLIST);
}

void HotlistWnd_RefreshHistory(void)
{
    Refresh(HOTLISTWND_HISTORY);
}

// The browser frame active last, else the first one below the tool window
// in the window order; brought to the front.
static HWND ChooseFrame(HWND dialog)
{
    HWND frame = Frame_LastActive();
    // The remembered frame may have been closed since, so its handle is checked before the record
    // is looked up and must belong to a browser window.
    WindowRecord *record = frame && IsWindow(frame) ? Win_FromHwnd(frame) : nullptr;
    if (!record || record->kind != WIN_KIND_BROWSER) {
        frame = nullptr;
        // GW_HWNDNEXT walks down the window order. Windows of other classes, and frames without a
        // window record, are passed over.
        for (HWND w = GetWindow(dialog, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char name[64];
            if (GetClassNameA(w, name, sizeof name) && strcmp(name, FRAME_CLASS_NAME) == 0 &&
                Win_FromHwnd(w)) {
                frame = w;
                break;
            }
        }
    }
    if (!frame) return nullptr;
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
    BringWindowToTop(frame);
    return frame;
}

static void GoTo(HWND dialog, HotlistWndState *state)
{
    int line = SelectedLine(state);
    if (line < 0 || SelectionIsFolder(state)) return;
    const char *key = nullptr;
    if (StrTab_GetAt(ListTable(state), TableIndex(state, line), &key, nullptr, nullptr) < 0) return;
    char url[HOTLISTWND_URL_MAX + 1];
    // The key points into the table, so the URL is copied before frames are activated and the load
    // begins.
    Str_Copy(url, key, HOTLISTWND_URL_MAX);
    HWND frame = ChooseFrame(dialog);
    WindowRecord *window = frame ? Win_FromHwnd(frame) : nullptr;
    if (window) Nav_LoadURL(window, url, 1, 0, 0, 0, nullptr, 0, nullptr);
}

static void Delete(HWND dialog, HotlistWndState *state)
{
    int line = SelectedLine(state);
    if (line < 0) return;
    // The count and the scroll position have to be read before the entry goes and the list is
    // emptied. The count decides the next selection, and the scroll position is put back after
    // refilling so that the list does not jump.
    int count = (int)SendMessageA(state->list, LB_GETCOUNT, 0, 0);
    LRESULT top = SendMessageA(state->list, LB_GETTOPINDEX, 0, 0);
    int index = TableIndex(state, line);
    if (state->isHistory)
        GHist_DeleteAt(index);
    else
        Hotlist_Delete(index);
    g_Kinds[state->isHistory ? 1 : 0].selection = HotlistWnd_SelectionAfterDelete(line, count);
    FillList(dialog, state);
    SendMessageA(state->list, LB_SETTOPINDEX, (WPARAM)top, 0);
}

// Opens the edit dialog for the selected link and returns at once. The result arrives later as
// DLG_MSG_ANSWER and is handled by ApplyEdit.
static void Edit(HWND dialog, HotlistWndState *state)
{
    int line = SelectedLine(state);
    if (state->isHistory || line < 0 || SelectionIsFolder(state)) return;
    int index = TableIndex(state, line);
    const char *key = nullptr;
    const char *value = nullptr;
    StrTabData data = 0;
    if (StrTab_GetAt(ListTable(state), index, &key, &value, &data) < 0) return;
    state->editIndex = line;
    state->editData = data;
    // The original URL is kept because it identifies the entry when the answer comes; the line
    // number may no longer fit by then.
    Str_Copy(state->editURLCopy, key, HOTLISTWND_URL_MAX);
    char title[HOTLISTWND_TITLE_MAX + 1];
    Str_Copy(title, value, HOTLISTWND_TITLE_MAX);
    state->editTitle = title;
    state->editURL = state->editURLCopy;
    // The local title may be passed because the dialog copies it into its edit field before this
    // call returns. The result buffers are part of the window state, since they are filled after
    // this function has ended.
    HotlistWnd_EditEntry(dialog, title, state->editURLCopy, state->editedTitle, state->editedURL,
                         sizeof state->editedTitle, sizeof state->editedURL);
    // The pointer refers to the local buffer, which ends with this function.
    state->editTitle = nullptr;
}

// The Edit dialog said OK: the entry keeps its place and data word; an
// edited URL that another entry has already changes nothing.
static void ApplyEdit(HWND dialog, HotlistWndState *state)
{
    StrTab *folder = ListTable(state);
    // Entries may have come and gone while the dialog was up.
    int index = StrTab_Find(folder, state->editURLCopy, nullptr, nullptr);
    if (index < 0) return;
    // As for every URL added to the hotlist, no password is kept.
    char *url = Url_WithoutPassword(Str_Strip(state->editedURL));
    // An empty URL or a refused replacement leaves the entry as it was and saves nothing, but the
    // list is refilled either way. A blank title is replaced by the URL.
    if (url && *url &&
        StrTab_ReplaceAt(folder, index, url, Hotlist_TitleFor(state->editedTitle, url),
                         state->editData) == 0) {
        // Converts the table index back to a line so that FillList selects the edited entry.
        g_Kinds[HOTLISTWND_HOTLIST].selection = HotlistWnd_FolderIndex(StrTab_Count(folder), index);
        Hotlist_Save();
    }
    Mem_Free(url);
    FillList(dialog, state);
}

static void Export(HWND dialog, HotlistWndState *state)
{
    char title[128];
    Str_Copy(title, Res_GetString(state->isHistory ? MSG_EXPORT_HISTORY : MSG_EXPORT_HOTLIST),
             sizeof title - 1);
    char path[SAVEAS_NAME_SIZE + 1] = "";
    // A negative result or an empty path ends the export without a message from here.
    if (Dlg_SaveAs(dialog, nullptr, path, SAVEAS_HTML, title) < 0 || !path[0]) return;
    int written = state->isHistory ? GHist_WriteFile(path, -1) : Hotlist_WriteFile(path);
    if (written != 0) return;
    HWND frame = ChooseFrame(dialog);
    // The written file is opened in a browser window, if there is one.
    if (frame) Win_OpenLocalFile(frame, path);
}

static int ReadPosition(const char *section, const char *key)
{
    char text[32] = "";
    Pref_ReadString(section, key, "", text, sizeof text);
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    // Text without a leading number gives HOTLISTWND_NO_POSITION, as does a missing setting. "120"
    // gives 120, and "abc" leaves end at the start of the text and so counts as no position.
    return text[0] && end != text ? (int)value : HOTLISTWND_NO_POSITION;
}

// Moves control to the place of another one and keeps its size. Window rectangles are in screen
// coordinates, while a child is placed relative to the dialog, hence the mapping.
static void MoveControl(HWND dialog, HWND control, HWND to)
{
    RECT r;
    GetWindowRect(to, &r);
    MapWindowPoints(nullptr, dialog, (POINT *)&r, 2);
    SetWindowPos(control, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

static void OnInit(HWND dialog, int kind)
{
    HotlistWndState *state = (HotlistWndState *)Mem_Calloc(1, sizeof *state);
    if (!state) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        DestroyWindow(dialog);
        return;
    }
    state->isHistory = kind == HOTLISTWND_HISTORY;
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
    KindGlobals &globals = g_Kinds[kind];
    // Storing the handle makes the window count as open; WM_NCDESTROY clears it again.
    globals.window = dialog;
    globals.selection = 0;
    state->list = GetDlgItem(dialog, IDC_HOTLIST_LIST);
    state->deleteButton = GetDlgItem(dialog, IDC_HOTLIST_DELETE);
    state->editButton = GetDlgItem(dialog, IDC_HOTLIST_EDIT);
    state->exportButton = GetDlgItem(dialog, IDC_HOTLIST_EXPORT);
    state->gotoButton = GetDlgItem(dialog, IDC_HOTLIST_GOTO);
    state->urlText = GetDlgItem(dialog, IDC_HOTLIST_URL);
    state->closeButton = GetDlgItem(dialog, IDCANCEL);
    // The control handles above must be set first, because filling the list also updates the
    // buttons and the URL text.
    FillList(dialog, state);
    if (state->isHistory) {
        SetWindowTextA(dialog, "History");
        ShowWindow(state->editButton, SW_HIDE);
        // The history has no Edit button, so Close moves to Export's place and Export to Edit's.
        // The order matters: with Export moved first, Close would follow it to Edit's place.
        MoveControl(dialog, state->closeButton, state->exportButton);
        MoveControl(dialog, state->exportButton, state->editButton);
    }
    RECT r;
    GetWindowRect(dialog, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = ReadPosition(globals.section, "x");
    int y = ReadPosition(globals.section, "y");
    // A saved position may come from a larger screen, so it is brought back onto the present one.
    x = HotlistWnd_ClampPosition(x, width, GetSystemMetrics(SM_CXSCREEN));
    y = HotlistWnd_ClampPosition(y, height, GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    globals.x = x;
    globals.y = y;
    ShowWindow(dialog, SW_SHOW);
    SetFocus(state->list);
}

static void OnCommand(HWND dialog, HotlistWndState *state, int id, int code)
{
    switch (id) {
    case IDC_HOTLIST_LIST:
        if (code == LBN_SELCHANGE) UpdateControls(state);
        if (code == LBN_DBLCLK) GoTo(dialog, state);
        break;
    case IDOK:
    case IDC_HOTLIST_GOTO: GoTo(dialog, state); break;
    case IDC_HOTLIST_DELETE: Delete(dialog, state); break;
    case IDC_HOTLIST_EDIT: Edit(dialog, state); break;
    case IDC_HOTLIST_EXPORT: Export(dialog, state); break;
    // Posted rather than sent, so the command handler returns before the window and its state are
    // destroyed.
    case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

static INT_PTR CALLBACK HotlistWnd_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HotlistWndState *state = StateOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog, (int)lParam);
        // FALSE tells the dialog manager to leave the focus where OnInit put it, on the list.
        return FALSE;
    case WM_COMMAND:
        if (state) OnCommand(dialog, state, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case DLG_MSG_ANSWER:
        // Only an answer of 1, meaning OK, changes the entry; a cancelled or closed edit dialog
        // posts 0.
        if (state && wParam == 1) ApplyEdit(dialog, state);
        return TRUE;
    case WM_MOVE:
        // A minimized window reports coordinates off the screen, so the last normal position is
        // kept instead.
        if (state && !IsIconic(dialog)) {
            RECT r;
            GetWindowRect(dialog, &r);
            KindGlobals &globals = g_Kinds[state->isHistory ? 1 : 0];
            globals.x = r.left;
            globals.y = r.top;
        }
        return FALSE;
    case WM_CLOSE: {
        // Saves the position that WM_MOVE has tracked, which is still the normal one when the
        // window is closed while minimized.
        if (state) {
            KindGlobals &globals = g_Kinds[state->isHistory ? 1 : 0];
            char text[16];
            snprintf(text, sizeof text, "%d", globals.x);
            Pref_WriteString(globals.section, "x", text);
            snprintf(text, sizeof text, "%d", globals.y);
            Pref_WriteString(globals.section, "y", text);
        }
        DestroyWindow(dialog);
        return TRUE;
    }
    // Last message of the window, and the place where its state is freed. The shared handles are
    // cleared first so that nothing refers to a window that is gone, and DWLP_USER is zeroed so
    // that StateOf returns null from here on.
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        for (KindGlobals &k : g_Kinds)
            if (k.window == dialog) k.window = nullptr;
        if (state) {
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            Mem_Free(state);
        }
        return FALSE;
    default:
        return App_ToolDialogMessage(dialog, message, wParam, lParam);
    }
}

// Opens one window per kind; a second call brings the existing one to the front. A value other
// than HOTLISTWND_HISTORY opens the hotlist.
void HotlistWnd_Open(int kind)
{
    if (kind != HOTLISTWND_HISTORY) kind = HOTLISTWND_HOTLIST;
    HWND open = g_Kinds[kind].window;
    if (open && IsWindow(open)) {
        // A disabled window has a dialog such as the edit dialog in front of it, so an enabled
        // window is brought forward in its place where one is found.
        if (!IsWindowEnabled(open) && Win_BringEnabledForward(open)) return;
        if (IsIconic(open)) ShowWindow(open, SW_RESTORE);
        SetForegroundWindow(open);
        BringWindowToTop(open);
        return;
    }
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HOTLIST),
                                     Master_Window(), HotlistWnd_Proc, (LPARAM)kind);
    if (!dialog) Err_ReportWithLastError(nullptr, MSG_NO_DIALOG, "Hotlist", nullptr);
}

// ---- Edit Hotlist Entry ----

static INT_PTR CALLBACK EditDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditDlgState *state = (EditDlgState *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        // DWLP_USER is still empty here; the state arrives as the creation parameter and is stored
        // for the messages that follow.
        state = (EditDlgState *)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
        SendDlgItemMessageA(dialog, IDC_EDIT_HOTLIST_TITLE, EM_LIMITTEXT, HOTLISTWND_TITLE_MAX, 0);
        SendDlgItemMessageA(dialog, IDC_EDIT_HOTLIST_URL, EM_LIMITTEXT, HOTLISTWND_URL_MAX + 1, 0);
        SetDlgItemTextA(dialog, IDC_EDIT_HOTLIST_TITLE, state->title ? state->title : "");
        SetDlgItemTextA(dialog, IDC_EDIT_HOTLIST_URL, state->url ? state->url : "");
        return TRUE;
    case WM_COMMAND:
        if (!state) return TRUE;
        if (LOWORD(wParam) == IDOK) {
            // The texts go straight into the caller's buffers, before the answer is posted, so
            // they are complete when the owner handles it.
            GetDlgItemTextA(dialog, IDC_EDIT_HOTLIST_TITLE, state->titleBuffer, state->titleSize);
            GetDlgItemTextA(dialog, IDC_EDIT_HOTLIST_URL, state->urlBuffer, state->urlSize);
            state->answer = 1;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            state->answer = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE:
        App_PumpWhileModal(dialog);
        return FALSE;
    case WM_CLOSE:
        // The owner is enabled before the dialog is destroyed. With the owner still disabled,
        // Windows would activate some other window instead.
        if (state && state->owner) EnableWindow(state->owner, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (state) {
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            if (state->owner && IsWindow(state->owner)) {
                // Repeated here for the case that the dialog is destroyed without a WM_CLOSE.
                EnableWindow(state->owner, TRUE);
                // The answer is 0 unless OK was pressed, since the state starts zeroed. Posting
                // lets the dialog finish its destruction before the owner acts on it.
                PostMessageA(state->owner, DLG_MSG_ANSWER, (WPARAM)state->answer, 0);
            }
            Mem_Free(state);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Returns 0 once the dialog is shown, not when the user is done, and -1 if it could not be
// created. The outcome is posted to the owner as DLG_MSG_ANSWER, with 1 for OK and 0 otherwise.
// Both buffers must stay valid until then.
int HotlistWnd_EditEntry(HWND owner, const char *title, const char *url, char *titleBuffer,
                         char *urlBuffer, int titleSize, int urlSize)
{
    EditDlgState *state = (EditDlgState *)Mem_Calloc(1, sizeof *state);
    if (!state) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return -1;
    }
    state->owner = owner;
    state->title = title;
    state->url = url;
    state->titleBuffer = titleBuffer;
    state->urlBuffer = urlBuffer;
    state->titleSize = titleSize;
    state->urlSize = urlSize;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_EDIT_HOTLIST),
                                     owner, EditDlg_Proc, (LPARAM)state);
    if (!dialog) {
        Mem_Free(state);
        Err_ReportWithLastError(nullptr, MSG_NO_DIALOG, "Edit Hotlist Entry", nullptr);
        return -1;
    }
    // The owner is disabled only after creation has succeeded, so a failure cannot leave it
    // locked.
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    return 0;
}
