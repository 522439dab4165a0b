// The document window: class, creation, window procedure, painting and
// background, and the making of a new browser window. Scrolling is in
// view_scroll.cpp.
#include "ui/view.h"

#include <string.h>

#include "core/err.h"
#include "core/loadprof.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "document/color.h"
#include "document/doc.h"
#include "document/layout.h"
#include "document/paint.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/palette.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/tbar.h"
#include "ui/urlbar.h"
#include "ui/viewcmd.h"
#include "ui/viewmouse.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Pixels around the part to repaint whose elements are drawn too.
enum { ZDOC_PAINT_SLACK = 16 };

static HCURSOR g_LinkCursor;

HCURSOR ZDOC_LinkCursor(void)
{
    return g_LinkCursor;
}

int ZDOC_RegisterClass(void)
{
    g_LinkCursor = LoadCursorA(g_App.instance, MAKEINTRESOURCEA(IDCUR_LINK));
    WNDCLASSA wc = {};
    // The class owns its context, so the font, colours and palette that
    // painting selects persist between calls.
    wc.style = CS_OWNDC | CS_DBLCLKS;
    wc.lpfnWndProc = ZDOC_WndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hIcon = LoadIconA(g_App.instance, MAKEINTRESOURCEA(IDI_DOCUMENT));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(INT_PTR)(COLOR_WINDOW + 1);
    wc.lpszClassName = ZDOC_CLASS_NAME;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Err_ReportWithLastError(nullptr, MSG_NO_CLASS, ZDOC_CLASS_NAME, nullptr);
        return 0;
    }
    return 1;
}

int ZDOC_Create(WindowRecord *window)
{
    if (!window || !window->frame) return 0;
    RECT area;
    Frame_GetDocRect(window, &area);
    HWND hwnd = CreateWindowA(ZDOC_CLASS_NAME, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_MAXIMIZE | WS_VSCROLL | WS_HSCROLL,
                              area.left, area.top, area.right - area.left,
                              area.bottom - area.top, window->frame,
                              (HMENU)(INT_PTR)ZDOC_CHILD_ID, g_App.instance, window);
    if (!hwnd) {
        window->docWindow = nullptr;
        Err_ReportWithLastError(window, MSG_NO_WINDOW, ZDOC_CLASS_NAME, nullptr);
        return 0;
    }
    return 1;
}

void ZDOC_OnCreateHook(WindowRecord *) {}

static void ZDOC_OnCreate(HWND hwnd, const CREATESTRUCTA *create)
{
    WindowRecord *window = (WindowRecord *)create->lpCreateParams;
    SetWindowLongPtrA(hwnd, 0, (LONG_PTR)window);
    if (!window) return;
    window->docWindow = hwnd;
    ZDOC_OnCreateHook(window);
}

static WindowRecord *ZDOC_Record(HWND hwnd)
{
    return (WindowRecord *)GetWindowLongPtrA(hwnd, 0);
}

// Painting and background.

void ZDOC_Draw(HWND hwnd, HDC dc)
{
    WindowRecord *window = ZDOC_Record(hwnd);
    if (!window || !window->currentDoc || window->printing) return;
    // A change of width waits for the next paint.
    if (window->needsReformat) {
        window->needsReformat = 0;
        Layout_ReformatWindow(window);
        if (!window->currentDoc) return;
    }
    RECT view;
    View_GetRect(window, &view);
    window->dc = dc;
    // Only the part that needs painting is walked, with a margin for what
    // a glyph or a frame draws beyond its element's box; the first-shown
    // element stays that of the whole view.
    RECT box, part;
    if (GetClipBox(dc, &box) == ERROR) box = view;
    InflateRect(&box, ZDOC_PAINT_SLACK, ZDOC_PAINT_SLACK);
    if (!IntersectRect(&part, &box, &view)) SetRectEmpty(&part);
    if (EqualRect(&part, &view)) {
        Paint_DisplayList(window, &view, 0, 0);
        return;
    }
    int32_t first = Paint_FirstShown(window, &view);
    if (!IsRectEmpty(&part)) Paint_DisplayList(window, &part, 0, 0);
    if (window->currentDoc) window->currentDoc->firstShown = first;
}

// 1 when the current document's background image can be tiled.
static int ZDOC_ShowsBackgroundImage(const WindowRecord *window)
{
    const FormattedDoc *doc = window ? window->currentDoc : nullptr;
    return !g_Prefs.ignoreDocumentAttributes && doc && doc->backgroundImage &&
           doc->backgroundImage->header;
}

static void ZDOC_OnPaint(HWND hwnd)
{
    LoadProfScope profile(LOADPROF_PAINT);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    WindowRecord *window = ZDOC_Record(hwnd);
    // The erase handler left the background to the tiled image.
    if (ps.fErase && ZDOC_ShowsBackgroundImage(window)) {
        RECT client;
        GetClientRect(hwnd, &client);
        DIB_TileBackground(window, dc, client.left + window->scrollX,
                           client.top + window->scrollY, client.right + window->scrollX,
                           client.bottom + window->scrollY, window->scrollX, window->scrollY);
    }
    ZDOC_Draw(hwnd, dc);
    EndPaint(hwnd, &ps);
}

static void ZDOC_FillClient(HWND hwnd, HDC dc, COLORREF color)
{
    RECT client;
    GetClientRect(hwnd, &client);
    Palette_Select(dc);
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

static LRESULT ZDOC_OnEraseBkgnd(HWND hwnd, HDC dc, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *window = ZDOC_Record(hwnd);
    const FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (ZDOC_ShowsBackgroundImage(window)) return 0;
    if (!g_Prefs.ignoreDocumentAttributes && doc && (doc->flags & COLOR_SET_BACKGROUND)) {
        ZDOC_FillClient(hwnd, dc, doc->backgroundColor);
        return 1;
    }
    if (!g_Prefs.useSystemColors) {
        ZDOC_FillClient(hwnd, dc, g_Prefs.backgroundColor);
        return 1;
    }
    return DefWindowProcA(hwnd, WM_ERASEBKGND, wParam, lParam);
}

LRESULT CALLBACK ZDOC_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *window = message == WM_CREATE ? nullptr : ZDOC_Record(hwnd);
    switch (message) {
    case WM_CREATE:
        ZDOC_OnCreate(hwnd, (const CREATESTRUCTA *)lParam);
        return 0;
    case WM_SETFOCUS: {
        // Keys go to the frame; the document window never keeps the focus.
        HWND frame = window && window->frame ? window->frame : GetParent(hwnd);
        if (frame) SetFocus(frame);
        return 0;
    }
    case WM_PAINT:
        ZDOC_OnPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return ZDOC_OnEraseBkgnd(hwnd, (HDC)wParam, wParam, lParam);
    case WM_CTLCOLORBTN:
        return (LRESULT)GetStockObject(WHITE_BRUSH);
    case WM_HSCROLL:
        ZDOC_OnHScroll(window, hwnd, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_VSCROLL:
        ZDOC_OnVScroll(window, hwnd, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case FRAME_MSG_SCROLL_H:
        ZDOC_OnHScroll(window, hwnd, (int)wParam, 0);
        return 0;
    case FRAME_MSG_SCROLL_V:
        ZDOC_OnVScroll(window, hwnd, (int)wParam, 0);
        return 0;
    case ZDOC_MSG_COLORS_CHANGED:
        if (window) URLBar_ReloadAnimation(window);
        return 0;
    default:
        break;
    }
    if (!window) return DefWindowProcA(hwnd, message, wParam, lParam);
    // The mouse, the timer and the commands belong to their own modules. A
    // double click is not handled, so it acts as one click.
    switch (message) {
    case WM_COMMAND:
        ZDOC_OnCommand(window, hwnd, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
        return 0;
    case WM_INITMENU:
        ZDOC_OnInitMenu(window, hwnd, (HMENU)wParam);
        return 0;
    case WM_CANCELMODE:
        ZDOC_OnCancelMode(window, hwnd);
        return 0;
    case WM_TIMER:
        if (wParam == ZDOC_TIMER_BARS)
            View_DrawDueBars(window, hwnd);
        else
            ZDOC_OnTimer(window, hwnd, wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
        ZDOC_OnMouseMove(window, hwnd, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        ZDOC_OnLButtonDown(window, hwnd, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        ZDOC_OnLButtonUp(window, hwnd, wParam, lParam);
        return 0;
    case WM_RBUTTONUP:
        ZDOC_OnContextMenu(window, hwnd, wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// View operations.

void View_GetRect(WindowRecord *window, RECT *rect)
{
    SetRectEmpty(rect);
    if (!window || !window->docWindow) return;
    RECT outer;
    GetWindowRect(window->docWindow, &outer);
    rect->right = outer.right - outer.left;
    rect->bottom = outer.bottom - outer.top;
}

void View_InvalidateRect(WindowRecord *window, const RECT *rect)
{
    if (window && window->docWindow) InvalidateRect(window->docWindow, rect, TRUE);
}

void View_RefreshCursor(WindowRecord *window)
{
    if (!window || !window->frame) return;
    // The same position again makes the system ask for the cursor shape.
    POINT point;
    if (GetCursorPos(&point)) SetCursorPos(point.x, point.y);
}

void View_RefreshChrome(WindowRecord *window)
{
    if (!window) return;
    TBar_NotifyState(window);
    View_RefreshCursor(window);
    // The security field follows the page shown, also the part of one that
    // a failed load leaves.
    BHBar_ShowSecurity(window);
}

void View_Redraw(WindowRecord *window)
{
    if (!window) return;
    View_InvalidateRect(window, nullptr);
    View_RefreshChrome(window);
}

// New browser windows.

int Win_CreateFrameAndDoc(WindowRecord *window)
{
    if (!window) return 0;
    if (!Frame_Create(window)) return 0;
    if (!ZDOC_Create(window)) return 0;
    // Placed again now that the document area has its window.
    Frame_LayoutDoc(window->frame);
    // A frame opened maximised by the settings stays so.
    ShowWindow(window->frame, IsZoomed(window->frame) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    ErrWin_FlushPending(window);
    return 1;
}

int32_t Win_NewWindow(const char *url, const char *referrer, uint32_t ddeTransaction, int reload,
                      int reloadImages, char *postData, int32_t postLength,
                      const char *progressClient)
{
    // Win_New reports the lack of memory itself.
    WindowRecord *window = Win_New(WIN_KIND_BROWSER);
    if (!window) {
        Mem_Free(postData);
        return -1;
    }
    window->ddePendingTransaction = ddeTransaction;
    window->openedBy = 1;
    if (progressClient && progressClient[0])
        Str_Copy(window->ddeProgressClient, progressClient, WIN_DDE_CLIENT_NAME_SIZE - 1);
    if (!Win_CreateFrameAndDoc(window)) {
        Mem_Free(postData);
        Win_Close(window);
        return -1;
    }
    int32_t result;
    if (url) {
        // Post data given is sent: a GET would drop it without a word.
        result = Nav_LoadURL(window, url, 1, postData ? 1 : 0, reload, reloadImages, postData,
                             postLength, referrer);
    } else {
        char home[NAV_URL_SIZE], initial[NAV_URL_SIZE];
        Pref_HomePageURL(home, sizeof home);
        Mem_Free(postData); // nothing to post to the home page
        result = Nav_LoadURL(window, home, 1, 0, reload, reloadImages, nullptr, 0, nullptr);
        if (result < 0) {
            Pref_InitialPageURL(initial, sizeof initial);
            if (Str_CaseCmp(initial, home) != 0)
                result = Nav_LoadURL(window, initial, 1, 0, reload, reloadImages, nullptr, 0,
                                     nullptr);
        }
    }
    // The navigation layer has said why already.
    if (result < 0 && Win_IsLive(window) && window->frame) SendMessageA(window->frame, WM_CLOSE, 0, 0);
    return result;
}
