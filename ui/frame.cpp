// The browser frame: creation, placement, layout of its children, the busy
// cursors and input blocking that follow the wait level, and its keys.
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/frame.h"

#include <ddeml.h>
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "dde/dde.h"
#include "document/doc.h"
#include "protocols/secmod.h"
#include "ui/app.h"
#include "ui/buttonbar.h"
#include "ui/master.h"
#include "ui/tbar.h"
#include "ui/urlbar.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Each frame keeps its own menu, so that hiding and showing the menu bar
// gives back that frame's menu.
#define FRAME_MENU_PROP "Corvex_Menu"

// Creates the browser's top-level window, places its bars and document window, and handles its
// messages. WM_CREATE stores the window record in the frame's extra bytes, and the handlers get it
// back through Win_FromHwnd. Showing or hiding a part sets a flag in the record and lays the frame
// out again, bars first, with the document taking the space that remains. The progress level
// steers the cursor, hit testing, mouse activation and keys, and from the blocking level on most
// input is refused. A start document handed over by another copy comes in by DDE string or
// WM_COPYDATA, and both end in Frame_OpenHandedOver.
static HCURSOR g_waitCursor;
static HCURSOR g_busyCursor;
static HWND g_lastActive;

HWND Frame_LastActive(void)
{
    return g_lastActive;
}

// Offset 0 of the extra bytes is read as a record only for these four classes; for any other
// window the value there would be something else. The result is also null for a frame whose
// WM_CREATE has not stored its record yet.
WindowRecord *Win_FromHwnd(HWND window)
{
    if (!window || !IsWindow(window)) return nullptr;
    char name[32];
    if (!GetClassNameA(window, name, sizeof name)) return nullptr;
    if (strcmp(name, FRAME_CLASS_NAME) != 0 && strcmp(name, TBAR_CLASS_NAME) != 0 &&
        strcmp(name, "Corvex_BHBar") != 0 && strcmp(name, "Corvex_HTML") != 0)
        return nullptr;
    return (WindowRecord *)GetWindowLongPtrA(window, 0);
}

static void Frame_ExitHook(void) {}

int Frame_RegisterClass(void)
{
    g_waitCursor = LoadCursor(nullptr, IDC_WAIT);
    g_busyCursor = LoadCursorA(g_App.instance, MAKEINTRESOURCEA(IDCUR_BUSY));
    // The system's own cursor stands in when the program's cannot be loaded.
    if (!g_busyCursor) g_busyCursor = LoadCursor(nullptr, IDC_APPSTARTING);
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Frame_WndProc;
    // Room for the record pointer at offset 0; without it neither storing nor reading the record
    // would work.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hIcon = LoadIconA(g_App.instance, MAKEINTRESOURCEA(IDI_PROGRAM));
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_FRAME_MENU);
    wc.lpszClassName = FRAME_CLASS_NAME;
    // A class that is already registered counts as success, so a repeated call does no harm.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Err_ReportWithLastError(nullptr, MSG_NO_CLASS, FRAME_CLASS_NAME, nullptr);
        return 0;
    }
    App_AddExitHook(Frame_ExitHook);
    return 1;
}

// Picks caption and placement, then creates the frame with the record as creation parameter. The
// remaining setup happens in Frame_OnCreate, before CreateWindowA returns.
int Frame_Create(WindowRecord *window)
{
    if (!window) return 0;
    char caption[300];
    FormattedDoc *doc = window->currentDoc;
    if (doc) {
        if (doc->title && doc->title[0])
            snprintf(caption, sizeof caption, "%s - [%s]", APP_TITLE, doc->title);
        else
            Res_LoadString(MSG_UNTITLED, caption, sizeof caption);
    } else {
        snprintf(caption, sizeof caption, Res_GetString(MSG_NO_DOCUMENT_CAPTION), APP_TITLE);
    }

    DWORD style = WS_OVERLAPPEDWINDOW;
    int x = g_Prefs.defaultWindowX, y = g_Prefs.defaultWindowY;
    int width = g_Prefs.defaultWindowWidth, height = g_Prefs.defaultWindowHeight;
    int allDefault = x == PREF_CW_USEDEFAULT && y == PREF_CW_USEDEFAULT &&
                     width == PREF_CW_USEDEFAULT && height == PREF_CW_USEDEFAULT;
    // The saved position and size apply only when the preferences ask for nothing of their own; a
    // single explicit coordinate is enough to rule them out.
    if (allDefault && !g_Prefs.defaultWindowCentered && !g_Prefs.defaultWindowMaximized) {
        width = g_Prefs.docWindowWidth;
        height = g_Prefs.docWindowHeight;
        x = g_Prefs.docWindowX;
        y = g_Prefs.docWindowY;
    } else if (g_Prefs.defaultWindowMaximized) {
        // Position and size are still passed along.
        style |= WS_MAXIMIZE;
    } else if (g_Prefs.defaultWindowCentered && width != PREF_CW_USEDEFAULT &&
               height != PREF_CW_USEDEFAULT) {
        // Needs real sizes, because the default marker is no number to compute with. A window 800
        // wide on a screen of 1024 starts at (1024 - 800) / 2 = 112.
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    HWND frame = CreateWindowA(FRAME_CLASS_NAME, caption, style, x, y, width, height,
                               g_App.master, nullptr, g_App.instance, window);
    // Only the first window after start-up reopens at the saved position.
    g_Prefs.docWindowX = PREF_CW_USEDEFAULT;
    g_Prefs.docWindowY = PREF_CW_USEDEFAULT;
    if (!frame) {
        // Its children went with it.
        window->frame = window->toolbar = window->statusBar = nullptr;
        window->urlBar = window->buttonBar = nullptr;
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, FRAME_CLASS_NAME, nullptr);
        return 0;
    }
    return 1;
}

static int Frame_OnCreate(HWND frame, const CREATESTRUCTA *create)
{
    WindowRecord *window = (WindowRecord *)create->lpCreateParams;
    // A result of -1 from WM_CREATE makes Windows destroy the frame, and CreateWindowA returns
    // null.
    if (!window) return -1;
    // Must come before the bars are created, since whatever runs from then on looks the record up
    // through the frame.
    SetWindowLongPtrA(frame, 0, (LONG_PTR)window);
    window->frame = frame;
    window->showButtonBar = g_Prefs.showToolbar ? 1 : 0;
    window->showURLBar = g_Prefs.showURLBar ? 1 : 0;
    // Computed after the two bar flags are set, as Frame_ShowBar also does when one of them
    // changes.
    window->toolbarHeight = TBar_GetHeight(window);
    if (!TBar_Create(frame) || !BHBar_Create(frame)) return -1;
    HMENU menu = GetMenu(frame);
    // Once SetMenu has detached the menu, GetMenu no longer returns it; the property is then the
    // frame's remaining way to it.
    SetPropA(frame, FRAME_MENU_PROP, menu);
    CustomMenu_Insert(menu);
    SecMod_BuildMenu(menu);
    // Each of these calls stores its flag and lays the frame out at once. That works before there
    // is a document window, because Frame_LayoutDoc returns when it finds none.
    Frame_ShowMenu(window, g_Prefs.showMenuBar);
    Frame_ShowTitleBar(window, g_Prefs.showTitle);
    Frame_ShowURLBar(window, g_Prefs.showURLBar);
    BHBar_Show(window, g_Prefs.showStatusBar);
    Frame_ShowButtonBar(window, g_Prefs.showToolbar);
    return 0;
}

static void Frame_OnSize(HWND frame);

// A part that came or went has moved the windows below it, and the pixels
// moved along with the document window may be ones a bar painted over it
// while the two overlapped: the frame is laid out and painted afresh.
static void Frame_Refresh(WindowRecord *window)
{
    // A minimized frame has no useful client area; the WM_SIZE sent when it is restored does the
    // layout.
    if (IsIconic(window->frame)) return;
    Frame_OnSize(window->frame);
    RedrawWindow(window->frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int Frame_ShowMenu(WindowRecord *window, int show)
{
    if (!window || !window->frame) return 0;
    window->showMenuBar = show ? 1 : 0;
    // Passing null detaches the menu without destroying it, so the same handle can be attached
    // again later.
    SetMenu(window->frame, show ? (HMENU)GetPropA(window->frame, FRAME_MENU_PROP) : nullptr);
    Frame_Refresh(window);
    return 1;
}

int Frame_ShowTitleBar(WindowRecord *window, int show)
{
    if (!window || !window->frame) return 0;
    window->showTitle = show ? 1 : 0;
    LONG_PTR style = GetWindowLongPtrA(window->frame, GWL_STYLE);
    if (show)
        style |= WS_CAPTION | WS_THICKFRAME;
    else
        style &= ~(LONG_PTR)(WS_CAPTION | WS_THICKFRAME);
    SetWindowLongPtrA(window->frame, GWL_STYLE, style);
    // Windows keeps using the old border sizes after a style change until SWP_FRAMECHANGED makes
    // it compute them anew.
    SetWindowPos(window->frame, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    Frame_Refresh(window);
    return 1;
}

// Shared by the URL bar and the button bar. The flag is set and the toolbar measured and laid out
// first, so that a bar created below finds its space ready.
static void Frame_ShowBar(WindowRecord *window, int show, int url)
{
    if (!window || !window->frame) return;
    if (url)
        window->showURLBar = show ? 1 : 0;
    else
        window->showButtonBar = show ? 1 : 0;
    window->toolbarHeight = TBar_GetHeight(window);
    TBar_Layout(window->frame);
    HWND bar = url ? window->urlBar : window->buttonBar;
    HWND other = url ? window->buttonBar : window->urlBar;
    // Created only if it is not there yet, so showing a visible bar again merely repeats the
    // layout.
    if (show && !bar && window->toolbar) {
        if (url ? URLBar_Create(window->toolbar) : ButtonBar_Create(window->toolbar)) {
            bar = url ? window->urlBar : window->buttonBar;
            if (bar) SendMessageA(bar, FRAME_MSG_STATE, 0, (LPARAM)window);
            if (url) TBar_NotifyAttached(window);
        }
    } else if (!show && bar) {
        // The record forgets the bar before the window is destroyed, so code that runs during the
        // destruction does not find a dying window.
        if (url)
            window->urlBar = nullptr;
        else
            window->buttonBar = nullptr;
        DestroyWindow(bar);
        // The bar that stays is told to lay itself out in the changed space.
        if (other) SendMessageA(other, FRAME_MSG_LAYOUT, 0, (LPARAM)window);
    }
    // Called twice on purpose: a pass that changes the width returns before the view rectangle and
    // scroll bars are updated, and the next one finds the width settled and does that.
    Frame_LayoutDoc(window->frame);
    Frame_LayoutDoc(window->frame);
    Frame_Refresh(window);
}

void Frame_ShowURLBar(WindowRecord *window, int show)
{
    Frame_ShowBar(window, show, 1);
}

void Frame_ShowButtonBar(WindowRecord *window, int show)
{
    Frame_ShowBar(window, show, 0);
}

static BOOL CALLBACK Frame_ShowButtonBarProc(HWND top, LPARAM show)
{
    char name[32];
    // The enumeration also passes the thread's other top-level windows, such as dialogs, which are
    // skipped by class name.
    if (GetClassNameA(top, name, sizeof name) && strcmp(name, FRAME_CLASS_NAME) == 0)
        Frame_ShowButtonBar(Win_FromHwnd(top), (int)show);
    return TRUE;
}

void Frame_ShowButtonBarAll(int show)
{
    EnumThreadWindows(GetCurrentThreadId(), Frame_ShowButtonBarProc, (LPARAM)show);
}

// Caption.

static char g_title[FRAME_TITLE_MAX + 1];

// The text lives in one shared buffer and is overwritten by the next call, so it has to be used or
// copied at once. A document without a title shows its shortened address, and one without either
// the untitled text.
const char *Win_TitleText(WindowRecord *window)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc) {
        Res_LoadString(MSG_NO_DOCUMENT, g_title, sizeof g_title);
    } else if (doc->title && doc->title[0]) {
        size_t length = strlen(doc->title);
        if (length <= FRAME_TITLE_MAX) {
            memcpy(g_title, doc->title, length + 1);
        } else {
            // Keeps all but the last three characters the limit allows and puts the dots there;
            // the 4 bytes copied include the NUL, which fills the buffer exactly.
            memcpy(g_title, doc->title, FRAME_TITLE_MAX - 3);
            memcpy(g_title + FRAME_TITLE_MAX - 3, "...", 4);
        }
    } else if (doc->url && doc->url[0]) {
        Str_Copy(g_title, Str_ShortenURL(doc->url), FRAME_TITLE_MAX);
    } else {
        Res_LoadString(MSG_UNTITLED, g_title, sizeof g_title);
    }
    return g_title;
}

void Win_SetTitle(WindowRecord *window, const char *text)
{
    if (window && window->frame) SetWindowTextA(window->frame, text ? text : "");
}

int Frame_SetTitle(WindowRecord *window, const char *text)
{
    if (!window || !window->frame) return 0;
    Win_SetTitle(window, text);
    return 1;
}

void Win_UpdateTitle(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    if (window && window->frame) Win_SetTitle(window, Win_TitleText(window));
}

// Layout.

void Frame_GetDocRect(WindowRecord *window, RECT *rect)
{
    GetClientRect(window->frame, rect);
    // The area starts on the toolbar's last pixel row. With a client height of 600, a toolbar of
    // 60 and a status bar of 20 it runs from 59 to 580.
    rect->top = window->toolbarHeight - 1;
    if (window->statusBar) rect->bottom -= window->statusBarHeight;
    // A frame too low for its bars gives an empty area rather than a negative height.
    if (rect->bottom < rect->top) rect->bottom = rect->top;
}

// Moves the document window into the space between the bars. Only a change of width marks the
// document for reformatting; a change of height needs just a new view rectangle and scroll bars.
void Frame_LayoutDoc(HWND frame)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window || !window->docWindow) return;
    RECT area;
    Frame_GetDocRect(window, &area);
    RECT now;
    GetWindowRect(window->docWindow, &now);
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width != now.right - now.left) {
        window->needsReformat = 1;
        InvalidateRect(window->docWindow, nullptr, TRUE);
        MoveWindow(window->docWindow, area.left, area.top, width, height, TRUE);
        return;
    }
    if (window->currentDoc) {
        RECT view;
        View_GetRect(window, &view);
        window->currentDoc->viewRect.left = view.left;
        window->currentDoc->viewRect.top = view.top;
        window->currentDoc->viewRect.right = view.right;
        window->currentDoc->viewRect.bottom = view.bottom;
    }
    MoveWindow(window->docWindow, area.left, area.top, width, height, TRUE);
    View_UpdateScrollBars(window);
}

static void Frame_OnSize(HWND frame)
{
    if (IsIconic(frame)) return;
    // The bars go first, because the document takes the space they leave.
    TBar_Layout(frame);
    BHBar_Move(frame);
    Frame_LayoutDoc(frame);
}

// Busy cursor and input blocking.

static LRESULT Frame_OnNcHitTest(HWND frame, WPARAM wParam, LPARAM lParam)
{
    LRESULT hit = DefWindowProcA(frame, WM_NCHITTEST, wParam, lParam);
    // While the window blocks input, only the caption, scroll bars, minimize and maximize boxes
    // and sizing borders keep their meaning. All else on the frame, the menu and close box
    // included, turns into HTERROR, so a click there starts nothing.
    if (Progress_GetLevel(Win_FromHwnd(frame)) < PROGRESS_LEVEL_BLOCK) return hit;
    if (hit == HTCAPTION || hit == HTHSCROLL || hit == HTVSCROLL || hit == HTMINBUTTON ||
        hit == HTMAXBUTTON || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT))
        return hit;
    return HTERROR;
}

static int Frame_PointerOver(HWND window)
{
    if (!window) return 0;
    POINT point;
    GetCursorPos(&point);
    RECT rect;
    GetWindowRect(window, &rect);
    return PtInRect(&rect, point);
}

static LRESULT Frame_OnMouseActivate(HWND frame, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *window = Win_FromHwnd(frame);
    // Read as signed because hit codes can be negative, HTERROR among them.
    int hit = (int)(short)LOWORD(lParam);
    if (Progress_GetLevel(window) >= PROGRESS_LEVEL_BLOCK) {
        // The stop button and the scroll bars must go on working while all other clicks are
        // refused.
        if ((window && Frame_PointerOver(window->stopButton)) || hit == HTHSCROLL ||
            hit == HTVSCROLL)
            return MA_ACTIVATE;
        // The click still brings the frame to the front, but is itself swallowed.
        SetActiveWindow(frame);
        return MA_NOACTIVATEANDEAT;
    }
    // A click that merely activates the window is eaten, so it does not also follow a link; in an
    // active frame it goes through.
    if (hit == HTCLIENT) return GetActiveWindow() == frame ? MA_ACTIVATE : MA_ACTIVATEANDEAT;
    return DefWindowProcA(frame, WM_MOUSEACTIVATE, wParam, lParam);
}

static LRESULT Frame_OnSetCursor(HWND frame, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *window = Win_FromHwnd(frame);
    // The frame is disabled while a dialog holds it. Pressing a button on it brings the enabled
    // window forward instead; a negative key state means the button is down.
    if (!IsWindowEnabled(frame)) {
        if (GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0)
            Win_BringEnabledForward(frame);
        return TRUE;
    }
    int hit = (int)(short)LOWORD(lParam);
    int level = Progress_GetLevel(window);
    int sizing = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
    if (level < PROGRESS_LEVEL_BUSY) {
        if (!window || !window->overLink)
            return DefWindowProcA(frame, WM_SETCURSOR, wParam, lParam);
        // Still over the document, whose link cursor is left as it is.
        if ((HWND)wParam == window->docWindow && hit == HTCLIENT) return TRUE;
        // The pointer has left the document window, so the link state, the hovered element and the
        // status text are cleared together.
        window->overLink = 0;
        if (window->currentDoc) window->currentDoc->hoverElement = -1;
        BHBar_SetText(window, "");
        return DefWindowProcA(frame, WM_SETCURSOR, wParam, lParam);
    }
    if (level == PROGRESS_LEVEL_BUSY) {
        if (sizing) return DefWindowProcA(frame, WM_SETCURSOR, wParam, lParam);
        if (window->overLink) return TRUE; // the document window's link cursor stands
        SetCursor(g_busyCursor);
        return TRUE;
    }
    if (hit == HTCAPTION || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
        // The parts that stay usable while input is blocked show the plain arrow; over a minimized
        // window the busy cursor shows instead.
        SetCursor(IsIconic(frame) ? g_busyCursor : LoadCursor(nullptr, IDC_ARROW));
        return TRUE;
    }
    if (hit == HTHSCROLL || hit == HTVSCROLL || sizing)
        return DefWindowProcA(frame, WM_SETCURSOR, wParam, lParam);
    SetCursor(g_waitCursor);
    return TRUE;
}

static void Frame_OnKeyDown(HWND frame, WPARAM key)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window) return;
    // Esc must get through even when input is blocked, since it is what ends the window's tasks.
    if (Progress_GetLevel(window) >= PROGRESS_LEVEL_BLOCK && key != VK_ESCAPE) return;
    HWND doc = window->docWindow;
    switch (key) {
    case VK_TAB:
        if (window->toolbar) SendMessageA(window->toolbar, FRAME_MSG_TAB_FOCUS, 0, 0);
        break;
    case VK_ESCAPE:
        Task_KillWindowTasks(window);
        break;
    // The numbers match the standard SB_ scroll codes: 0 and 1 for a line, 2 and 3 for a page, 6
    // and 7 for the start and the end.
    case VK_PRIOR: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 2, 0); break;
    case VK_NEXT: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 3, 0); break;
    case VK_HOME: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 6, 0); break;
    case VK_END: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 7, 0); break;
    case VK_UP: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 0, 0); break;
    case VK_DOWN: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_V, 1, 0); break;
    case VK_LEFT: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_H, 0, 0); break;
    case VK_RIGHT: if (doc) SendMessageA(doc, FRAME_MSG_SCROLL_H, 1, 0); break;
    default: break;
    }
}

// A second start of the program handed over its start document (empty: the
// running copy only comes forward).
static void Frame_OpenHandedOver(HWND frame, const char *url)
{
    if (url && url[0]) {
        Win_NewWindow(url, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        // The head of the list is taken to be the window just opened.
        WindowRecord *newest = g_WindowList;
        if (newest && newest->frame) SetForegroundWindow(newest->frame);
        return;
    }
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    SetForegroundWindow(frame);
}

static void Frame_OnActivatePrev(HWND frame, LPARAM lParam)
{
    HSZ handle = (HSZ)lParam;
    char url[FRAME_TYPED_URL_SIZE + 1] = "";
    // Without a string handle or a DDE instance the address stays empty, and the frame only comes
    // forward.
    if (handle && DDE_GetInstance())
        DdeQueryStringA(DDE_GetInstance(), handle, url, sizeof url, CP_WINANSI);
    Frame_OpenHandedOver(frame, url);
}

static LRESULT Frame_OnCopyData(HWND frame, const COPYDATASTRUCT *data)
{
    // FALSE tells the sender that the data was not taken.
    if (!data || data->dwData != APP_COPYDATA_START_DOC) return FALSE;
    // The sender's text need not end in a NUL within its size.
    char url[FRAME_TYPED_URL_SIZE + 1] = "";
    size_t length = data->lpData ? data->cbData : 0;
    // Longer text is cut so that the NUL written below still fits in the buffer.
    if (length > sizeof url - 1) length = sizeof url - 1;
    if (length) memcpy(url, data->lpData, length);
    url[length] = '\0';
    Frame_OpenHandedOver(frame, url);
    return TRUE;
}

LRESULT CALLBACK Frame_WndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return Frame_OnCreate(frame, (const CREATESTRUCTA *)lParam);
    case WM_SIZE:
        Frame_OnSize(frame);
        return 0;
    case FRAME_MSG_LAYOUT:
        Frame_OnSize(frame);
        return 0;
    case WM_ACTIVATE:
        // Set on activation and left alone on deactivation, so it still names this frame while a
        // dialog or another program is active.
        if (LOWORD(wParam) != WA_INACTIVE) g_lastActive = frame;
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_NCHITTEST:
        return Frame_OnNcHitTest(frame, wParam, lParam);
    case WM_MOUSEACTIVATE:
        return Frame_OnMouseActivate(frame, wParam, lParam);
    case WM_SETCURSOR:
        return Frame_OnSetCursor(frame, wParam, lParam);
    case WM_KEYDOWN:
        Frame_OnKeyDown(frame, wParam);
        return 0;
    case WM_NCLBUTTONDOWN: {
        HWND focus = GetFocus();
        char name[16];
        // Clicking the caption does not move the focus, so an open drop-down list would stay
        // hanging in its old place while the frame is dragged. The class name is compared without
        // regard to case because Windows reports it as "ComboBox".
        if (focus && GetClassNameA(focus, name, sizeof name) && lstrcmpiA(name, "COMBOBOX") == 0)
            SendMessageA(focus, CB_SHOWDROPDOWN, FALSE, 0);
        return DefWindowProcA(frame, message, wParam, lParam);
    }
    case WM_ENTERIDLE:
        // Sent while a modal dialog or menu belonging to the frame waits for input.
        App_PumpWhileModal(frame);
        return 0;
    case WM_COMMAND:
        return Frame_OnCommand(frame, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
    case WM_INITMENU:
        return Frame_OnInitMenu(frame, (HMENU)wParam);
    case WM_MENUSELECT:
        Frame_OnMenuSelect(frame, (HMENU)lParam, LOWORD(wParam), HIWORD(wParam));
        return DefWindowProcA(frame, message, wParam, lParam);
    case WM_CLOSE:
        return Frame_OnClose(frame);
    case WM_DESTROY:
        return Frame_OnDestroy(frame);
    case WM_NCDESTROY: {
        // A menu that is not attached is not destroyed with the window.
        HMENU menu = (HMENU)RemovePropA(frame, FRAME_MENU_PROP);
        // An attached menu is destroyed by Windows together with the frame; destroying it here too
        // would free it twice.
        if (menu && GetMenu(frame) != menu) DestroyMenu(menu);
        return DefWindowProcA(frame, message, wParam, lParam);
    }
    case APP_MSG_ACTIVATE_PREV:
        Frame_OnActivatePrev(frame, lParam);
        return 0;
    case WM_COPYDATA:
        return Frame_OnCopyData(frame, (const COPYDATASTRUCT *)lParam);
    default:
        return DefWindowProcA(frame, message, wParam, lParam);
    }
}
