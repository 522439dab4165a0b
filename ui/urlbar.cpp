// The URL bar in the toolbar container of every frame.
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/urlbar.h"

#include <string.h>

#include "core/err.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/str.h"
#include "document/doc.h"
#include "ui/animbtn.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/nav.h"
#include "ui/pushbtn.h"
#include "ui/sesshist.h"
#include "ui/view.h" // Win_NewWindow
#include "ui/winrec.h"
#include "ui/zwc.h"

// Runs one bar per window, from creation to loading what was typed. URLBar_ComputeMetrics must run
// before a bar is created, because the children are placed from the shared g_URLBarMetrics.
// URLBar_Create hangs the state on the window record, WM_CREATE fills it with the child controls
// and WM_DESTROY frees it. Messages from the frame then refresh the field and buttons, place the
// bar and run the animation, while the drop-down's notifications mark the text as changed, which
// URLBar_OnEnter requires before it loads anything.
enum {
    // The 20 and 40 added in URLBar_ComputeMetrics match one and two of these faces, so the values
    // must change together.
    ARROW_FACE = 20 // pixels
};

URLBarMetrics g_URLBarMetrics;

// Everything scales with the border unit b. With b = 2 and a text 30 wide, Back is at 16, Forward
// at 48, the label runs from 96 to 142, the field starts at 142, and the bar is 40 + 2 = 42 high.
void URLBar_ComputeMetrics(void)
{
    int32_t b = g_App.borderUnit;
    SIZE text = {0, 0};
    HDC dc = GetDC(nullptr);
    // Without a UI font the context's own font is measured; URLBar_DrawLabelOn makes the same
    // choice, so the label's width fits what is drawn.
    HGDIOBJ old = g_UIFont.font ? SelectObject(dc, g_UIFont.font) : nullptr;
    GetTextExtentPoint32A(dc, "Go to:", 6, &text);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    URLBarMetrics *m = &g_URLBarMetrics;
    m->backX = 8 * b;
    m->forwardX = 14 * b + 20;
    m->label.left = 28 * b + 40;
    m->label.right = 36 * b + 40 + text.cx;
    m->label.top = 8 * b;
    m->label.bottom = m->label.top + g_App.comboHeight;
    m->comboX = 36 * b + 40 + text.cx;
    m->comboY = 8 * b;
    int32_t height = 4 * b + 32;
    if (height & 1) height++;
    g_App.urlBarHeight = height + 2;
}

int URLBar_InitMetrics(void)
{
    URLBar_ComputeMetrics();
    return 1;
}

// The bar's record: the toolbar container holds it.
static WindowRecord *URLBar_Window(HWND bar)
{
    // Going through the parent also works during WM_CREATE, when window->urlBar is not set yet.
    return Win_FromHwnd(GetParent(bar));
}

// Null stands for no window, no document and an empty URL alike. The pointer belongs to the
// document, so it must be copied before anything that may replace the document.
static const char *URLBar_DocURL(WindowRecord *window)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    return doc && doc->url && doc->url[0] ? doc->url : nullptr;
}

// Under a button bar, two thirds of the spare height go above the URL bar: with heights 30 and 42
// in a container of 78, 6 pixels are spare and y is 30 + 4 = 34. Without a button bar it is
// centred.
static int32_t URLBar_PlaceY(WindowRecord *window, int32_t height)
{
    if (window->showButtonBar)
        return g_App.buttonBarHeight +
               ((height - g_App.buttonBarHeight - g_App.urlBarHeight) * 2) / 3;
    return (height - g_App.urlBarHeight) / 2;
}

static void URLBar_Place(WindowRecord *window, HWND bar)
{
    RECT client;
    GetClientRect(GetParent(bar), &client);
    // A change of size sends WM_SIZE, and URLBar_OnSize then arranges the children.
    MoveWindow(bar, client.left, URLBar_PlaceY(window, client.bottom), client.right,
               g_App.urlBarHeight, TRUE);
}

int URLBar_Create(HWND toolbar)
{
    WindowRecord *window = Win_FromHwnd(toolbar);
    if (!window) return 0;
    URLBarState *state = (URLBarState *)Mem_Calloc(1, sizeof *state);
    if (!state) return 0;
    state->tabOrder = List_New();
    if (!state->tabOrder) {
        Mem_Free(state);
        return 0;
    }
    // Must come before CreateWindowA: WM_CREATE runs inside that call and fails when the record
    // has no state.
    window->urlBarState = state;
    window->tabOrder = state->tabOrder;
    RECT client;
    GetClientRect(toolbar, &client);
    // Created without WS_VISIBLE; the bar is first shown by URLBar_Refresh on FRAME_MSG_ATTACHED.
    HWND bar = CreateWindowA(ZWC_CLASS_NAME, "", WS_CHILD, client.left,
                             URLBar_PlaceY(window, client.bottom), client.right,
                             g_App.urlBarHeight, toolbar, (HMENU)(INT_PTR)URLBAR_CHILD_ID,
                             g_App.instance, (LPVOID)URLBar_WndProc);
    if (!bar) {
        Err_ReportWithLastError(window, MSG_NO_WINDOW, ZWC_CLASS_NAME, nullptr);
        // A bar that failed in WM_CREATE has freed the state on its way out.
        if (window->urlBarState == state) {
            window->urlBarState = nullptr;
            // Cleared only while it is this bar's list, so another list put there is left alone.
            if (window->tabOrder == state->tabOrder) window->tabOrder = nullptr;
            List_Free(state->tabOrder);
            Mem_Free(state);
        }
        return 0;
    }
    // Until this is set, URLBar_DrawLabel, URLBar_AddRecent and URLBar_Restore do nothing.
    window->urlBar = bar;
    return 1;
}

// Returning -1 makes the system destroy the bar, with the children made so far, and CreateWindowA
// return null. WM_DESTROY frees the state on that path, so the failures here release nothing
// themselves.
static LRESULT URLBar_OnCreate(HWND bar)
{
    WindowRecord *window = URLBar_Window(bar);
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (!state) return -1;
    const URLBarMetrics *m = &g_URLBarMetrics;
    RECT client;
    GetClientRect(bar, &client);
    // The field ends 48 pixels before the right edge and the animation starts at 36, leaving a gap
    // of 12. In a bar 600 wide the field ends at 552 and the animation starts at 564. The height
    // of 100 covers the dropped list too. URLBar_OnSize repeats these numbers, so change both.
    RECT box = {m->comboX, m->comboY, client.right - 48, m->comboY + 100};
    if (box.right < box.left) box.right = box.left;
    state->combo = ZWC_CreateDropDown(bar, &box,
                                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL |
                                          CBS_DROPDOWN | CBS_AUTOHSCROLL);
    if (!state->combo) return -1;
    List_AddObject(state->tabOrder, state->combo);
    state->back = PushBtn_Create(window, bar, m->backX, CMD_BACK, IDB_BACK_UP, IDB_BACK_DOWN,
                                 IDB_BACK_OFF, ARROW_FACE, ARROW_FACE);
    if (!state->back) return -1;
    state->forward = PushBtn_Create(window, bar, m->forwardX, CMD_FORWARD, IDB_FORWARD_UP,
                                    IDB_FORWARD_DOWN, IDB_FORWARD_OFF, ARROW_FACE, ARROW_FACE);
    if (!state->forward) return -1;
    state->anim = AnimBtn_Create(bar, client.right - 36, IDB_ANIM_FIRST);
    if (!state->anim) return -1;
    ZWC_SubclassDropDownEdit(state->combo);
    // This limits typing only; text set by the program and list entries can be longer, which is
    // why URLBar_OnDropDown checks the length.
    SendMessageA(state->combo, CB_LIMITTEXT, URLBAR_FIELD_LIMIT, 0);
    return 0;
}

static void URLBar_OnDestroy(HWND bar)
{
    WindowRecord *window = URLBar_Window(bar);
    if (!window) return;
    URLBarState *state = window->urlBarState;
    if (window->urlBar == bar) window->urlBar = nullptr;
    if (!state) return;
    // Detached before it is freed: the child windows are destroyed after the parent's WM_DESTROY,
    // and a message handled meanwhile must find no state rather than freed memory.
    window->urlBarState = nullptr;
    if (window->tabOrder == state->tabOrder) window->tabOrder = nullptr;
    List_Free(state->tabOrder);
    Mem_Free(state);
}

static void URLBar_DrawLabelOn(HDC dc, const URLBarState *state)
{
    const RECT *r = &g_URLBarMetrics.label;
    const char *text = state->edited ? "Go to:" : "URL:";
    HGDIOBJ old = g_UIFont.font ? SelectObject(dc, g_UIFont.font) : nullptr;
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // ETO_OPAQUE fills the whole rectangle, so changing between the two texts leaves nothing of
    // the old one behind, and no separate erase is needed.
    ExtTextOutA(dc, r->left, r->top, ETO_OPAQUE | ETO_CLIPPED, r, text, (UINT)strlen(text),
                nullptr);
    if (old) SelectObject(dc, old);
}

// The label at once, not at the next paint.
static void URLBar_DrawLabel(WindowRecord *window)
{
    if (!window || !window->urlBar || !window->urlBarState) return;
    HDC dc = GetDC(window->urlBar);
    if (!dc) return;
    URLBar_DrawLabelOn(dc, window->urlBarState);
    ReleaseDC(window->urlBar, dc);
}

static void URLBar_OnPaint(HWND bar)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    WindowRecord *window = URLBar_Window(bar);
    if (window && window->urlBarState) URLBar_DrawLabelOn(dc, window->urlBarState);
    RECT client;
    GetClientRect(bar, &client);
    // The bottom row of pixels is a black line, drawn even when the window has no state.
    RECT line = {0, client.bottom - 1, client.right, client.bottom};
    FillRect(dc, &line, (HBRUSH)GetStockObject(BLACK_BRUSH));
    EndPaint(bar, &ps);
}

static void URLBar_OnSize(HWND bar, int32_t width, int32_t height)
{
    WindowRecord *window = URLBar_Window(bar);
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (!state) return;
    const URLBarMetrics *m = &g_URLBarMetrics;
    // The same right margin as in URLBar_OnCreate. A bar too narrow for it gives a width of 0, not
    // a negative one.
    int32_t comboWidth = width - m->comboX - 48;
    if (comboWidth < 0) comboWidth = 0;
    if (state->combo) {
        MoveWindow(state->combo, m->comboX, m->comboY, comboWidth, 100, TRUE);
        UpdateWindow(state->combo);
    }
    if (state->anim)
        MoveWindow(state->anim, width - 36, (height - ANIMBTN_SIZE) / 2 - 1, ANIMBTN_SIZE,
                   ANIMBTN_SIZE, TRUE);
}

static void URLBar_SelectAll(URLBarState *state)
{
    // Start 0 and end -1 select the whole text.
    SendMessageA(state->combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

// Discards any edit and shows the current document's URL. Clearing changed means that
// URLBar_OnEnter ignores the field until the user edits it or FRAME_MSG_URL_ENTER sets the flag
// again.
static void URLBar_Refresh(WindowRecord *window, HWND bar, int show)
{
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (!state || !state->combo) return;
    // Keep what the user typed for the Open URL prompt before it is replaced.
    HWND focus = GetFocus();
    // While the user types, the focus is in the edit control inside the drop-down, so a child
    // counts as well.
    if (focus && (focus == state->combo || IsChild(state->combo, focus)))
        GetWindowTextA(state->combo, g_TypedURL, FRAME_TYPED_URL_SIZE);
    state->enabled = 1;
    state->changed = 0;
    state->edited = 0;
    EnableWindow(state->combo, TRUE);
    const char *url = URLBar_DocURL(window);
    SetWindowTextA(state->combo, url ? url : "");
    URLBar_SelectAll(state);
    PushBtn_SetEnabled(state->back, SessHist_CanGoBack(window));
    PushBtn_SetEnabled(state->forward, window->historyIndex >= 1);
    if (show) ShowWindow(bar, SW_SHOW);
}

// The field's list: the entry with the text (any case), or -1.
static int32_t URLBar_FindEntry(HWND combo, const char *text)
{
    LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
    return at == CB_ERR ? -1 : (int32_t)at;
}

// Moves the entry that matches the field to the top just before the list opens: with A, B, C in
// the list and C in the field, it becomes C, A, B.
static void URLBar_OnDropDown(URLBarState *state)
{
    char text[URLBAR_FIELD_LIMIT + 1];
    GetWindowTextA(state->combo, text, sizeof text);
    int32_t at = URLBar_FindEntry(state->combo, text);
    // Covers both no match (-1) and an entry already at the top (0).
    if (at <= 0) return;
    LRESULT length = SendMessageA(state->combo, CB_GETLBTEXTLEN, at, 0);
    // CB_GETLBTEXT takes no buffer size, so the length must be checked before the entry is copied.
    if (length == CB_ERR || length > URLBAR_FIELD_LIMIT) return;
    char entry[URLBAR_FIELD_LIMIT + 1];
    SendMessageA(state->combo, CB_GETLBTEXT, at, (LPARAM)entry);
    SendMessageA(state->combo, CB_DELETESTRING, at, 0);
    SendMessageA(state->combo, CB_INSERTSTRING, 0, (LPARAM)entry);
}

static void URLBar_OnComboNotify(WindowRecord *window, int code)
{
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (!state) return;
    switch (code) {
    case CBN_EDITCHANGE:
    case CBN_SELCHANGE:
        state->changed = 1;
        // The label is drawn only on the first change, not at every keystroke.
        if (!state->edited) {
            state->edited = 1;
            URLBar_DrawLabel(window);
        }
        break;
    case CBN_DROPDOWN:
        URLBar_OnDropDown(state);
        break;
    }
}

// Shift opens a new window, Control saves to disk, and neither loads in this window. Shift is
// tested first, so it wins when both are down.
void URLBar_OnEnter(WindowRecord *window)
{
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (!state || !state->enabled || !state->changed || !state->combo) return;
    GetWindowTextA(state->combo, g_TypedURL, FRAME_TYPED_URL_SIZE);
    g_TypedURL[FRAME_TYPED_URL_SIZE - 1] = '\0';
    size_t length = strlen(g_TypedURL);
    while (length > 0 && g_TypedURL[length - 1] == ' ') g_TypedURL[--length] = '\0';
    // Copies: the load may replace the document and refill the buffer.
    char url[FRAME_TYPED_URL_SIZE];
    Str_Copy(url, g_TypedURL, sizeof url - 1);
    char referer[NAV_URL_SIZE];
    const char *docURL = URLBar_DocURL(window);
    if (docURL) Str_Copy(referer, docURL, sizeof referer - 1);
    // The referer is the document shown now, or null when it has no URL.
    const char *ref = docURL ? referer : nullptr;
    if (GetKeyState(VK_SHIFT) < 0)
        Win_NewWindow(url, ref, 0, 0, 0, nullptr, 0, nullptr);
    else if (GetKeyState(VK_CONTROL) < 0)
        Nav_DownloadToDisk(window, url, ref);
    else
        Nav_LoadURL(window, url, 1, 0, 0, 0, nullptr, 0, ref);
}

// An entry already in the list is deleted first, so a revisited URL moves to the top instead of
// appearing twice.
void URLBar_AddRecent(WindowRecord *window, const char *url)
{
    URLBarState *state = window && window->urlBar ? window->urlBarState : nullptr;
    if (!state || !state->combo || !url || !url[0]) return;
    int32_t at = URLBar_FindEntry(state->combo, url);
    if (at >= 0) SendMessageA(state->combo, CB_DELETESTRING, at, 0);
    for (;;) {
        LRESULT result = SendMessageA(state->combo, CB_INSERTSTRING, 0, (LPARAM)url);
        if (result != CB_ERRSPACE) break;
        // Out of room: the oldest entries go first.
        LRESULT count = SendMessageA(state->combo, CB_GETCOUNT, 0, 0);
        // Each retry removes one entry, so the loop ends at the latest when the list is empty.
        if (count <= 0 || count == CB_ERR) break;
        SendMessageA(state->combo, CB_DELETESTRING, count - 1, 0);
    }
}

void URLBar_Restore(WindowRecord *window, int restoreText)
{
    URLBarState *state = window && window->urlBar ? window->urlBarState : nullptr;
    if (!state) return;
    // Text that was not edited is left alone, with its selection; the label goes back to "URL:" in
    // either case.
    if (restoreText && state->edited && state->combo) {
        const char *url = URLBar_DocURL(window);
        SetWindowTextA(state->combo, url ? url : "");
        URLBar_SelectAll(state);
    }
    state->edited = 0;
    URLBar_DrawLabel(window);
}

void URLBar_ReloadAnimation(WindowRecord *window)
{
    URLBarState *state = window ? window->urlBarState : nullptr;
    if (state && state->anim) AnimBtn_Reload(state->anim);
}

// The brush stays with the application or the system; whoever receives it must not delete it.
static HBRUSH URLBar_FaceBrush(HDC dc)
{
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return g_App.buttonFaceBrush ? g_App.buttonFaceBrush : GetSysColorBrush(COLOR_BTNFACE);
}

// System messages find the record through the bar's parent, while the frame's own messages that
// need it carry it in lParam, which may be null.
LRESULT CALLBACK URLBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return URLBar_OnCreate(bar);
    case WM_DESTROY:
        URLBar_OnDestroy(bar);
        return 0;
    case WM_PAINT:
        URLBar_OnPaint(bar);
        return 0;
    case WM_SIZE:
        URLBar_OnSize(bar, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        return (LRESULT)URLBar_FaceBrush((HDC)wParam);
    case WM_COMMAND:
        if (LOWORD(wParam) == ZWC_COMBO_ID) {
            WindowRecord *window = URLBar_Window(bar);
            // The handle is checked as well as the id, so only this bar's own field can mark the
            // text as changed.
            if (window && window->urlBarState && (HWND)lParam == window->urlBarState->combo)
                URLBar_OnComboNotify(window, HIWORD(wParam));
            return 0;
        }
        break;
    case FRAME_MSG_LAYOUT:
        if (lParam) URLBar_Place((WindowRecord *)lParam, bar);
        return 0;
    case FRAME_MSG_ATTACHED:
    case FRAME_MSG_STATE:
        // Both messages refresh the bar, but only FRAME_MSG_ATTACHED shows it.
        URLBar_Refresh((WindowRecord *)lParam, bar, message == FRAME_MSG_ATTACHED);
        return 0;
    case FRAME_MSG_MENU_INIT:
        return 0;
    case FRAME_MSG_URL_ENTER: {
        WindowRecord *window = (WindowRecord *)lParam;
        URLBarState *state = window ? window->urlBarState : nullptr;
        if (!state) return 1;
        // Lets Enter load the text even when the user has not edited it, for example to load the
        // same URL again.
        state->changed = 1;
        state->edited = 0;
        // Done before the load: with the focus off the field, a refresh that follows does not copy
        // the field into g_TypedURL again.
        if (window->frame) SetFocus(window->frame);
        URLBar_OnEnter(window);
        return 1;
    }
    case FRAME_MSG_BUSY:
    case FRAME_MSG_IDLE: {
        WindowRecord *window = (WindowRecord *)lParam;
        URLBarState *state = window ? window->urlBarState : nullptr;
        if (!state || !state->anim) return 0;
        return message == FRAME_MSG_BUSY ? AnimBtn_Start(state->anim)
                                         : AnimBtn_Stop(state->anim);
    }
    }
    return DefWindowProcA(bar, message, wParam, lParam);
}
