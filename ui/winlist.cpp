// Closing windows and the program, listing windows in the Window menu and
// the Select Window dialog, and arranging them.
#include "ui/winlist.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "dde/dde.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/doc.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/hotlistwnd.h"
#include "ui/master.h"
#include "ui/sesshist.h"
#include "ui/winrec.h"

// Closes windows, ends the program, and lists and arranges the windows it shows. A frame's close
// message either closes that window or, for the last browser window, goes through App_Exit, which
// closes the records in g_WindowList one by one and then the hotlist, history, viewer and player
// windows. The Window menu and the selection list are filled from a WinOrder snapshot, and a
// choice is resolved by collecting the same order again, so filling and activating must agree on
// order and numbering. Arranging uses the system's stacking order instead.
int32_t g_AppExiting;
static int (*g_confirmHook)(void);

// The hook replaces the exit question entirely and returns nonzero for yes; null brings the
// message box back.
void WinList_SetConfirmHook(int (*confirm)(void))
{
    g_confirmHook = confirm;
}

WindowRecord *Win_FromFrame(HWND frame)
{
    // Records without a window have a null frame, so a null argument would otherwise match one of
    // them.
    if (!frame) return nullptr;
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->frame == frame) return w;
    return nullptr;
}

// The first slot is embedded in the window record, so it is closed but not freed; the slots
// chained behind it are separate allocations and get both.
static void Win_CloseAllKept(WindowRecord *window)
{
    KeepAlive_Close(&window->keepAlive);
    KeepAliveSlot *slot = window->keepAlive.next;
    window->keepAlive.next = nullptr;
    while (slot) {
        // Read before the slot is freed.
        KeepAliveSlot *next = slot->next;
        KeepAlive_Close(slot);
        Mem_Free(slot);
        slot = next;
    }
}

// Takes a window down in a fixed order: tasks first, so none goes on working for the record, then
// the DDE notice, the unlinking, the frame, the owned data and last the record. The caller's
// pointer is invalid afterwards.
int Plan_close(WindowRecord *window)
{
    if (!window) return 0;
    Task_KillWindowTasks(window);
    if (window->kind != WIN_KIND_DDE_CONTEXT) DDE_SendWindowClose(window);
    // Unlinked before the frame is destroyed: DestroyWindow sends WM_DESTROY before it returns,
    // and Frame_OnDestroy must find the list empty to post the quit message for the last window.
    Win_Unlink(window);
    if (window->frame && IsWindow(window->frame)) DestroyWindow(window->frame);
    window->frame = nullptr;
    if (window->kind == WIN_KIND_BROWSER || window->kind == WIN_KIND_DDE_CONTEXT) {
        Doc_Release(window->currentDoc, window);
        Req_Free(window->docRequest);
        Req_Free(window->postRequest);
        Req_Free(window->imageRequest);
        window->docRequest = window->postRequest = window->imageRequest = nullptr;
        SessHist_Free(window);
        Doc_FreeAll(window);
        Win_CloseAllKept(window);
        Mem_Free(window->loadingURL);
        window->loadingURL = nullptr;
    } else {
        char format[RES_STRING_SIZE];
        char text[RES_STRING_SIZE + 64];
        Res_LoadString(MSG_NOT_IMPLEMENTED, format, (int)sizeof format);
        snprintf(text, sizeof text, format, "Plan_close", (int)window->kind);
        Err_ReportWithLastError(nullptr, MSG_TEXT, text, nullptr);
    }
    window->signature = WIN_SIGNATURE_CLOSED;
    Mem_Free(window);
    return 0;
}

int Win_Close(WindowRecord *window)
{
    return Plan_close(window);
}

static void WinList_CloseTop(HWND window, void *)
{
    SendMessageA(window, WM_CLOSE, 0, 0);
}

// Asks nothing; callers confirm beforehand. The quit message may already be posted while the list
// is being emptied, but it is not acted on until control returns to the message loop, so the
// remaining windows are still closed and the history saved.
int App_Exit(void)
{
    DDE_SendAppClose();
    // Set before the windows go, so code running during their closing can tell an exit from a
    // single close.
    g_AppExiting = 1;
    HWND frame = Frame_LastActive();
    // The last active frame may be gone or be no browser record's; the head of the list then
    // supplies the geometry.
    if (!frame || !IsWindow(frame) || !Win_FromFrame(frame))
        frame = g_WindowList ? g_WindowList->frame : nullptr;
    // Must come before the loop, which destroys the frames.
    if (frame && IsWindow(frame)) Pref_SaveWindowGeometry(frame);
    while (g_WindowList) Plan_close(g_WindowList);
    HWND hotlist = HotlistWnd_Hotlist();
    if (hotlist && IsWindow(hotlist)) SendMessageA(hotlist, WM_CLOSE, 0, 0);
    HWND history = HotlistWnd_History();
    if (history && IsWindow(history)) SendMessageA(history, WM_CLOSE, 0, 0);
    ImageViewer_EnumWindows(WinList_CloseTop, nullptr);
    Sound_EnumPlayerWindows(WinList_CloseTop, nullptr);
    GHist_Save();
    return 0;
}

// "Are you sure you want to exit?" with every window disabled -> 1 for yes.
static int WinList_ConfirmExit(void)
{
    if (g_confirmHook) return g_confirmHook();
    // The message box has no owner window to disable, so the program's windows are disabled by
    // hand and enabled again after the answer.
    Win_EnableAll(0, 0);
    int answer = MessageBoxA(nullptr, Res_GetString(MSG_CONFIRM_EXIT), APP_TITLE,
                             MB_YESNO | MB_ICONQUESTION);
    Win_EnableAll(1, 0);
    return answer == IDYES;
}

// Browser windows only: DDE contexts have no frame to keep the program open.
static int32_t WinList_BrowserCount(void)
{
    int32_t n = 0;
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->kind == WIN_KIND_BROWSER) n++;
    return n;
}

// With two browser windows the closed one goes alone and no question is asked. With one left, the
// whole program ends, after a question if tasks are running. A frame without a record also leads
// to App_Exit, but without the question.
LRESULT Frame_OnClose(HWND frame)
{
    WindowRecord *window = Win_FromFrame(frame);
    int only = window && WinList_BrowserCount() <= 1;
    if (only && Task_Any() && !WinList_ConfirmExit()) return 0;
    if (window && !only) Plan_close(window);
    else App_Exit();
    return 0;
}

LRESULT Frame_OnDestroy(HWND)
{
    if (!g_WindowList) PostQuitMessage(0);
    return 0;
}

void Cmd_Exit(HWND)
{
    // No running task means no question.
    if (Task_Any() && !WinList_ConfirmExit()) return;
    App_Exit();
}

// --- The listed windows ------------------------------------------------

int Win_IsListed(HWND window)
{
    if (!window || !IsWindow(window) || window == Master_Window()) return 0;
    // GetParent also returns the owner of a popup window, so the WS_CHILD style is needed to
    // reject real children alone.
    if (GetParent(window) && (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)) return 0;
    char name[64];
    if (GetClassNameA(window, name, (int)sizeof name) && lstrcmpiA(name, "Corvex_Frame") == 0)
        return 1;
    return ImageViewer_IsViewerWindow(window) || Sound_IsPlayerWindow(window);
}

// The windows in the order the Window menu numbers them after its first
// entry: records with a frame (list order, without current), then viewers
// and players (without skip).
struct WinOrder {
    HWND *windows;
    int count;
    int capacity;
    HWND skip;
};

static void WinOrder_Add(WinOrder *order, HWND window)
{
    if (!window || window == order->skip) return;
    if (order->count == order->capacity) {
        // Room grows from 16 to 32 to 64, so the 17th window causes the second allocation.
        int capacity = order->capacity ? order->capacity * 2 : 16;
        HWND *grown = (HWND *)Mem_Realloc(order->windows, (size_t)capacity * sizeof(HWND));
        if (!grown) return; // the windows collected so far are used
        order->windows = grown;
        order->capacity = capacity;
    }
    order->windows[order->count++] = window;
}

static void WinOrder_AddTop(HWND window, void *context)
{
    WinOrder_Add((WinOrder *)context, window);
}

static void WinOrder_Collect(WinOrder *order, WindowRecord *current, HWND skip)
{
    memset(order, 0, sizeof *order);
    // Windowless load contexts have nothing to show.
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w != current && w->frame) WinOrder_Add(order, w->frame);
    // Set after the frames are added, so it applies to viewers and players; among the frames,
    // current does the excluding.
    order->skip = skip;
    ImageViewer_EnumWindows(WinOrder_AddTop, order);
    Sound_EnumPlayerWindows(WinOrder_AddTop, order);
}

// Returns a static buffer that the next call overwrites, so the text must be used at once.
// Position 3 with the caption "Home" gives "&3 Home", where the digit is the menu's access key.
const char *WinMenu_FormatItem(const char *caption, int position)
{
    static char item[WINMENU_ITEM_SIZE];
    snprintf(item, sizeof item, "&%d ", position);
    Str_AppendLimit(item, caption ? caption : "", sizeof item);
    return item;
}

// A browser's caption comes from its record, other windows' from the window text. Str_Copy is
// given size - 1, while GetWindowTextA counts the terminator in size.
static void WinMenu_CaptionOf(HWND window, char *caption, int size)
{
    WindowRecord *record = Win_FromFrame(window);
    if (record) Str_Copy(caption, Win_TitleText(record), (size_t)size - 1);
    else if (!GetWindowTextA(window, caption, size)) caption[0] = '\0';
}

// Works in three ways: with a menu and an owner it rebuilds the Window menu found inside the menu
// bar; with a menu alone it appends to that menu directly; with no menu it fills the list box. An
// owner takes position 1, and the others follow in WinOrder_Collect's order.
void WinMenu_Fill(HWND owner, HMENU menu, HWND list)
{
    HMENU target = menu;
    if (menu && owner) {
        target = Frame_FindWindowMenu(menu);
        if (!target) return;
        // Deleting by command removes the entries from the last fill; identifiers that aren't in
        // the menu are simply not found.
        for (UINT id = CMD_WINDOW_FIRST; id <= CMD_WINDOW_LAST; id++)
            DeleteMenu(target, id, MF_BYCOMMAND);
        DeleteMenu(target, CMD_MORE_WINDOWS, MF_BYCOMMAND);
    }
    WindowRecord *current = Win_FromFrame(owner);
    int position = 0;
    char caption[WINMENU_ITEM_SIZE];
    if (owner) {
        WinMenu_CaptionOf(owner, caption, 255);
        position = 1;
        const char *item = WinMenu_FormatItem(caption, position);
        if (target) AppendMenuA(target, MF_STRING | MF_CHECKED, CMD_WINDOW_FIRST, item);
        else if (list) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
    }
    WinOrder order;
    WinOrder_Collect(&order, current, owner);
    for (int i = 0; i < order.count; i++) {
        // Applies to menus; the list box gets every collected window.
        if (target && position == WINMENU_MAX_ENTRIES) {
            AppendMenuA(target, MF_STRING, CMD_MORE_WINDOWS, "&More Windows...");
            break;
        }
        position++;
        WinMenu_CaptionOf(order.windows[i], caption, 255);
        const char *item = WinMenu_FormatItem(caption, position);
        // With an owner, the first collected window has position 2 and WinMenu_Activate must
        // decode it to 1. That holds only while CMD_WINDOW_FIRST is one above CMD_MORE_WINDOWS.
        if (target) AppendMenuA(target, MF_STRING, (UINT_PTR)(CMD_MORE_WINDOWS + position), item);
        else if (list) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
    }
    Mem_Free(order.windows);
}

static void WinMenu_Raise(HWND window)
{
    if (!window || !IsWindow(window)) return;
    BringWindowToTop(window);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
}

// Undoes the numbering of WinMenu_Fill by collecting the windows again, leaving out the same one.
// A menu command comes with position -1, a list choice with command -1 and its index in position.
// In both, 0 is the current window itself and needs no action, and 1 is the first collected
// window.
void WinMenu_Activate(int command, int position, HWND dialog)
{
    WindowRecord *current = nullptr;
    HWND skip = nullptr;
    if (command >= CMD_WINDOW_FIRST && command <= CMD_WINDOW_LAST && position == -1) {
        position = command - CMD_WINDOW_FIRST;
        if (position == 0) return;
        HWND foreground = GetForegroundWindow();
        current = Win_FromFrame(foreground);
        skip = foreground;
    } else if (command == -1) {
        if (position <= 0) return;
        // The list was filled for the dialog's owner, so the owner has to be left out here as
        // well.
        HWND owner = dialog ? GetWindow(dialog, GW_OWNER) : nullptr;
        current = Win_FromFrame(owner);
        skip = owner;
    } else {
        if (command == CMD_WINDOW_FIRST) {
            if (g_WindowList && g_WindowList->frame) Win_Activate(g_WindowList->frame);
            return;
        }
        position = command - CMD_MORE_WINDOWS;
    }
    WinOrder order;
    WinOrder_Collect(&order, current, skip);
    // Without a first entry of its own, the list's first window is at 1 too.
    if (position >= 1 && position <= order.count) WinMenu_Raise(order.windows[position - 1]);
    Mem_Free(order.windows);
}

void Frame_RebuildWindowMenu(HWND frame, HMENU menu)
{
    WinMenu_Fill(frame, menu, nullptr);
    DrawMenuBar(frame);
}

// --- Arranging -----------------------------------------------------------

// Only what can be seen is arranged: a frame still being made, or one
// that failed to be, takes no place.
static BOOL CALLBACK WinList_CollectListed(HWND window, LPARAM context)
{
    if (Win_IsListed(window) && IsWindowVisible(window)) WinOrder_Add((WinOrder *)context, window);
    return TRUE;
}

// The listed windows shown, in the system's order, top first.
static void WinList_CollectZOrder(WinOrder *order)
{
    memset(order, 0, sizeof *order);
    EnumWindows(WinList_CollectListed, (LPARAM)order);
}

// Stacking and activation stay as they are. Player windows are moved but keep their size.
static void WinList_Place(HWND window, int x, int y, int width, int height)
{
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (Sound_IsPlayerWindow(window)) flags |= SWP_NOSIZE;
    SetWindowPos(window, nullptr, x, y, width, height, flags);
}

// Places windows from the bottom of the stacking order upwards, each one caption step further
// right and down, so the captions below stay visible. After eight steps the offsets start again at
// 0.
void Win_Cascade(void)
{
    int dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    int dy = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    // Seven steps are taken off because the largest offset is 7 * dx; the window there still ends
    // within the full width.
    int width = GetSystemMetrics(SM_CXFULLSCREEN) - 7 * dx;
    int height = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING) - 7 * dy;
    WinOrder order;
    WinList_CollectZOrder(&order);
    int k = 0;
    for (int i = order.count - 1; i >= 0; i--) {
        // Minimized windows are skipped without using up a step.
        if (IsIconic(order.windows[i])) continue;
        WinList_Place(order.windows[i], k * dx, k * dy, width, height);
        k = (k + 1) % 8;
    }
    Mem_Free(order.windows);
}

// Fills up to three columns, top to bottom and then left to right, with the spare windows in the
// last column: 7 windows give rows of 2, 2 and 3. Row counts are capped so that cells don't get
// lower than the minimum window height.
void Win_Tile(void)
{
    int areaW = GetSystemMetrics(SM_CXFULLSCREEN);
    int areaH = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING);
    int minH = GetSystemMetrics(SM_CYMIN);
    // Also guards the division when the system reports no minimum height.
    int maxRows = minH > 0 ? areaH / minH : 1;
    if (maxRows < 1) maxRows = 1;

    WinOrder all;
    WinList_CollectZOrder(&all);
    WinOrder shown;
    memset(&shown, 0, sizeof shown);
    for (int i = all.count - 1; i >= 0; i--) // bottom of the order first
        if (!IsIconic(all.windows[i])) WinOrder_Add(&shown, all.windows[i]);
    Mem_Free(all.windows);

    int n = shown.count;
    if (n > 0) {
        int columns = n == 1 ? 1 : n == 2 ? 2 : 3;
        // With maxRows 4 the grid holds 12 windows; windows 13 and 14 are laid over the first two
        // cells of the first column.
        int full = n >= 3 * maxRows;
        int cellW = areaW / columns;
        int rowsOf[3];
        for (int c = 0; c < 3; c++) rowsOf[c] = 1;
        if (n >= 3) {
            if (full) {
                rowsOf[0] = rowsOf[1] = rowsOf[2] = maxRows;
            } else {
                rowsOf[0] = rowsOf[1] = n / 3;
                rowsOf[2] = n - 2 * (n / 3);
            }
        }
        int column = 0, row = 0;
        for (int i = 0; i < n; i++) {
            int cellH = areaH / rowsOf[column];
            WinList_Place(shown.windows[i], column * cellW, row * cellH, cellW, cellH);
            if (++row >= rowsOf[column]) {
                row = 0;
                if (++column >= columns) column = 0; // beyond a full grid: again
            }
        }
    }
    Mem_Free(shown.windows);
}

// The window after the given one in list order. For the last window, or one that isn't in the
// order, it falls back to the first browser window with a frame, which may be the given window
// itself.
HWND Win_Next(HWND window)
{
    WinOrder order;
    WinOrder_Collect(&order, nullptr, nullptr);
    HWND result = nullptr;
    for (int i = 0; i + 1 < order.count; i++) {
        if (order.windows[i] == window) {
            result = order.windows[i + 1];
            break;
        }
    }
    Mem_Free(order.windows);
    if (!result) {
        for (WindowRecord *w = g_WindowList; w && !result; w = w->next)
            if (w->kind == WIN_KIND_BROWSER && w->frame) result = w->frame;
    }
    return result;
}

void Win_Activate(HWND window)
{
    if (!window || !IsWindow(window)) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

struct FirstBrowserSearch {
    WindowRecord *found;
};

static BOOL CALLBACK WinList_FindBrowser(HWND window, LPARAM context)
{
    FirstBrowserSearch *search = (FirstBrowserSearch *)context;
    WindowRecord *record = Win_FromFrame(window);
    if (record && record->kind == WIN_KIND_BROWSER) {
        search->found = record;
        return FALSE;
    }
    return TRUE;
}

// EnumWindows runs from the top of the stacking order, so this is the topmost browser window, not
// the head of g_WindowList.
WindowRecord *Win_FindFirstBrowser(void)
{
    FirstBrowserSearch search = {nullptr};
    EnumWindows(WinList_FindBrowser, (LPARAM)&search);
    return search.found;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

static BOOL CALLBACK WinList_FindOwned(HWND window, LPARAM context)
{
    OwnedSearch *search = (OwnedSearch *)context;
    // Returning FALSE below ends the enumeration at the first match, so one owned window per owner
    // is considered.
    if (window != search->owner && GetWindow(window, GW_OWNER) == search->owner) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Follows the chain of owned windows from start; the first enabled one, or
// none.
static HWND WinList_EnabledOwnedBy(HWND start)
{
    HWND owner = start;
    // If a frame is disabled by a dialog that is itself disabled by a message box, the first step
    // finds the dialog and the second returns the message box. The depth limit ends the search
    // should the chain not.
    for (int depth = 0; owner && depth < 64; depth++) {
        OwnedSearch search = {owner, nullptr};
        EnumWindows(WinList_FindOwned, (LPARAM)&search);
        if (!search.found) return nullptr;
        if (IsWindowEnabled(search.found)) return search.found;
        owner = search.found;
    }
    return nullptr;
}

// Looks for the dialog that keeps a window disabled, trying that window's own chain first, then
// the hotlist's and the history's. Returns 0 when none has an enabled window, and nothing is
// brought forward.
int Win_BringEnabledForward(HWND disabled)
{
    HWND found = WinList_EnabledOwnedBy(disabled);
    if (!found) {
        HWND hotlist = HotlistWnd_Hotlist();
        if (hotlist && IsWindow(hotlist)) found = WinList_EnabledOwnedBy(hotlist);
    }
    if (!found) {
        HWND history = HotlistWnd_History();
        if (history && IsWindow(history)) found = WinList_EnabledOwnedBy(history);
    }
    if (!found) return 0;
    SetForegroundWindow(found);
    return 1;
}
