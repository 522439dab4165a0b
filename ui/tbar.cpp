// The toolbar container at the top of a frame: it holds the URL bar and the
// button bar and passes their notices on.
#include "ui/tbar.h"

#include "core/err.h"
#include "core/list.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/buttonbar.h"
#include "ui/frame.h"
#include "ui/urlbar.h"
#include "ui/winrec.h"

int TBar_NotifyBusy(WindowRecord *window, int busy)
{
    if (!window || !window->urlBar) return 0;
    return (int)SendMessageA(window->urlBar, busy ? FRAME_MSG_BUSY : FRAME_MSG_IDLE, 0,
                             (LPARAM)window);
}

// Sends synchronously, URL bar first, so both bars have handled the notice on return. A bar that
// does not exist is skipped, but the window itself must not be null: callers check it.
static void TBar_SendBoth(WindowRecord *window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window->urlBar) SendMessageA(window->urlBar, message, wParam, lParam);
    if (window->buttonBar) SendMessageA(window->buttonBar, message, wParam, lParam);
}

void TBar_NotifyAttached(WindowRecord *window)
{
    if (window) TBar_SendBoth(window, FRAME_MSG_ATTACHED, 0, (LPARAM)window);
}

void TBar_NotifyState(WindowRecord *window)
{
    if (window) TBar_SendBoth(window, FRAME_MSG_STATE, 0, (LPARAM)window);
}

void TBar_NotifyMenuInit(HWND frame, HMENU menu)
{
    WindowRecord *window = Win_FromHwnd(frame);
    // Unlike the other notices, this one carries the frame handle in lParam, not the window
    // record, and the menu in wParam.
    if (window) TBar_SendBoth(window, FRAME_MSG_MENU_INIT, (WPARAM)menu, (LPARAM)frame);
}

// Adds up the bars switched on, whether or not their windows exist yet. With a URL bar of 28, a
// button bar of 36 and a border unit of 2, both give 66 and the URL bar alone 28.
int32_t TBar_GetHeight(WindowRecord *window)
{
    if (!window) return 0;
    int32_t height = 0;
    if (window->showURLBar) height += g_App.urlBarHeight;
    if (window->showButtonBar) height += g_App.borderUnit + g_App.buttonBarHeight;
    return height;
}

int TBar_RegisterClass(void)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TBar_WndProc;
    // Room for the WindowRecord pointer that TBar_WndProc keeps at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = TBAR_CLASS_NAME;
    // A class left from an earlier call counts as success, so registering twice does no harm.
    if (RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return 1;
    Err_ReportWithLastError(nullptr, MSG_NO_CLASS, TBAR_CLASS_NAME, nullptr);
    return 0;
}

int TBar_Create(HWND frame)
{
    WindowRecord *window = (WindowRecord *)GetWindowLongPtrA(frame, 0);
    RECT client;
    GetClientRect(frame, &client);
    // The bar is one pixel shorter than the toolbar area: 66 gives 65, and 0 or 1 gives 0.
    // TBar_Layout uses the same rule, so change both together.
    int height = window && window->toolbarHeight > 1 ? window->toolbarHeight - 1 : 0;
    // The record travels as the creation parameter. A null one is refused in WM_CREATE, which
    // makes this call fail and ends in the report below.
    HWND bar = CreateWindowA(TBAR_CLASS_NAME, "", WS_CHILD, 0, 0, client.right, height, frame,
                             (HMENU)(INT_PTR)FRAME_TBAR_ID, g_App.instance, window);
    if (!bar) {
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, TBAR_CLASS_NAME, nullptr);
        return 0;
    }
    ShowWindow(bar, SW_SHOW);
    return 1;
}

void TBar_Layout(HWND frame)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window || !window->toolbar) return;
    RECT client;
    GetClientRect(frame, &client);
    int height = window->toolbarHeight > 1 ? window->toolbarHeight - 1 : 0;
    MoveWindow(window->toolbar, 0, 0, client.right, height, TRUE);
    // Sent after the container has its new size, so that the bars can fit themselves to it.
    TBar_SendBoth(window, FRAME_MSG_LAYOUT, 0, (LPARAM)window);
}

LRESULT CALLBACK TBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_CREATE has stored the record, so the cases below check it before use.
    WindowRecord *window = (WindowRecord *)GetWindowLongPtrA(bar, 0);
    switch (message) {
    case WM_CREATE: {
        window = (WindowRecord *)((const CREATESTRUCTA *)lParam)->lpCreateParams;
        if (!window) return -1;
        // Stored before the bars are created, so messages that reach this procedure meanwhile find
        // the record.
        SetWindowLongPtrA(bar, 0, (LONG_PTR)window);
        window->toolbar = bar;
        // The URL bar is created whatever showURLBar says, the button bar only when it is switched
        // on. Returning -1 makes the creation of the container fail.
        if (!URLBar_Create(bar)) return -1;
        if (window->showButtonBar && !ButtonBar_Create(bar)) return -1;
        // Comes last, when the bars that are wanted exist and can be told.
        TBar_NotifyAttached(window);
        return 0;
    }
    case FRAME_MSG_URL_ENTER:
        // Passed on with the window record in place of the sender's lParam.
        if (window && window->urlBar)
            return SendMessageA(window->urlBar, FRAME_MSG_URL_ENTER, wParam, (LPARAM)window);
        return 0;
    case FRAME_MSG_TAB_FOCUS:
        if (window && window->tabOrder && List_Count(window->tabOrder) > 0) {
            HWND first = (HWND)List_ObjectAt(window->tabOrder, 0);
            if (first) SetFocus(first);
        }
        return 0;
    default:
        return DefWindowProcA(bar, message, wParam, lParam);
    }
}
