// What the program's modeless tool windows do alike.
#include "ui/app.h"

#include "resources/cmdids.h"
#include "ui/winlist.h"

// Gives tool windows one shared handler for activation, modal idling and their minimized look.
// App_ToolDialogMessage returns as a dialog procedure does: TRUE when it dealt with the message,
// FALSE to leave it to the dialog manager, with a message's own result set through DWLP_MSGRESULT.
// Activation ends in App_ActiveDialog, which the message loop reads for IsDialogMessageA. A window
// going inactive clears it only while it still names that window, so a dialog activated in between
// keeps its place.
void App_TrackActiveDialog(HWND dialog, WPARAM activation)
{
    if (LOWORD(activation) != WA_INACTIVE) App_ActiveDialog = dialog;
    else if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
}

void App_PaintMinimizedIcon(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM));
    if (icon) DrawIcon(dc, 0, 0, icon);
    EndPaint(window, &ps);
}

INT_PTR App_ToolDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_SETCURSOR:
        // A click on the window while a dialog of its own holds it disabled.
        if (!IsWindowEnabled(dialog) &&
            (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN)) {
            Win_BringEnabledForward(dialog);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_ENTERIDLE:
        App_PumpWhileModal(dialog);
        return FALSE;
    case WM_PAINT:
        if (IsIconic(dialog)) {
            App_PaintMinimizedIcon(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        // The icon handle is returned directly: this is one of the few messages whose result does
        // not go through DWLP_MSGRESULT.
        return (INT_PTR)LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM));
    case WM_ERASEBKGND:
        if (IsIconic(dialog)) {
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
