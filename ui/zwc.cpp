// The generic bar class, the URL bar's combo boxes and the URL field's
// keys.
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/zwc.h"

#include "core/err.h"
#include "core/progress.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/urlbar.h"
#include "ui/winrec.h"

// The edit class's own procedure, the same for every URL field.
static WNDPROC s_editProc;

// Registers the shared window class, creates the combo boxes and takes over the URL field's keys.
// A window of the class starts in ZWC_WndProc, which swaps in the procedure given at creation, so
// later messages go straight to that one. Registration ends by measuring a combo box, so
// g_App.instance and the UI font should be set first; a class that already exists counts as
// success. ZWC_SubclassDropDownEdit saves the edit control's former procedure in s_editProc, where
// ZWC_DropDownEditProc sends whatever it doesn't handle itself.
int ZWC_RegisterClass(void)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ZWC_WndProc;
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // The system colour, not the shared brush: that brush is replaced on
    // every colour change and the class would keep the deleted one.
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = ZWC_CLASS_NAME;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Err_ReportWithLastError(nullptr, MSG_NO_CLASS, ZWC_CLASS_NAME, nullptr);
        return 0;
    }
    ZWC_MeasureComboHeight();
    return 1;
}

LRESULT CALLBACK ZWC_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        WNDPROC proc = (WNDPROC)((const CREATESTRUCTA *)lParam)->lpCreateParams;
        // Returning -1 from WM_CREATE destroys the window and makes its creation fail.
        if (!proc) return -1;
        SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)proc);
        // The real procedure gets 0 as lParam, so its WM_CREATE code can't read the creation
        // structure.
        return CallWindowProcA(proc, window, WM_CREATE, wParam, 0);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Without a parent the menu argument must be null: for a window that isn't a child, Windows takes
// it as a menu handle, not a control ID.
static HWND ZWC_NewCombo(HWND parent, const RECT *rect, DWORD style)
{
    HWND combo = CreateWindowA("COMBOBOX", "", style, rect->left, rect->top,
                               rect->right - rect->left, rect->bottom - rect->top, parent,
                               parent ? (HMENU)(INT_PTR)ZWC_COMBO_ID : nullptr, g_App.instance,
                               nullptr);
    if (!combo) {
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, "COMBOBOX", nullptr);
        return nullptr;
    }
    if (g_UIFont.font) SendMessageA(combo, WM_SETFONT, (WPARAM)g_UIFont.font, 0);
    return combo;
}

HWND ZWC_CreateDropDown(HWND parent, const RECT *rect, DWORD style)
{
    return ZWC_NewCombo(parent, rect, style);
}

HWND ZWC_CreateCombo(HWND parent, const RECT *rect, DWORD style)
{
    return ZWC_NewCombo(parent, rect, style);
}

// Creates a hidden, parentless combo box just to measure it. A drop-down combo box reports the
// height of its closed field, not the 100 pixels asked for; a rectangle from 0 to 21 stores 21. If
// creation fails, the old height stays.
void ZWC_MeasureComboHeight(void)
{
    RECT rect = {0, 0, 100, 100};
    HWND combo = ZWC_CreateCombo(nullptr, &rect, WS_VSCROLL | CBS_DROPDOWNLIST);
    if (!combo) return;
    RECT box;
    GetWindowRect(combo, &box);
    g_App.comboHeight = box.bottom - box.top;
    DestroyWindow(combo);
}

void ZWC_SubclassDropDownEdit(HWND combo)
{
    POINT at = {10, 10};
    HWND edit = ChildWindowFromPoint(combo, at);
    // ChildWindowFromPoint returns the combo box itself when no child lies at the point, so the
    // edit is then looked up by class.
    if (!edit || edit == combo) edit = FindWindowExA(combo, nullptr, "Edit", nullptr);
    if (!edit) return;
    WNDPROC old = (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)ZWC_DropDownEditProc);
    // On a second call for the same edit, the old procedure is this one; saving it would make
    // ZWC_DropDownEditProc call itself without end.
    if (old != ZWC_DropDownEditProc) s_editProc = old;
}

// The edit sits in the combo box, in the URL bar, in the toolbar container.
static HWND ZWC_ToolbarOf(HWND edit)
{
    return GetParent(GetParent(GetParent(edit)));
}

// Returning from a case keeps the message from the edit control, while break lets it through.
// Focus changes therefore reach both the toolbar and the edit.
LRESULT CALLBACK ZWC_DropDownEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND toolbar = ZWC_ToolbarOf(edit);
    WindowRecord *window = Win_FromHwnd(toolbar);
    switch (message) {
    case WM_SETFOCUS:
        SendMessageA(toolbar, ZWC_MSG_EDIT_FOCUS, (WPARAM)edit, (LPARAM)wParam);
        break;
    case WM_SETCURSOR:
        // A field in a background window does not take the pointer.
        if (window && GetForegroundWindow() != window->frame) return TRUE;
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_TAB:
            SendMessageA(edit, EM_SETSEL, 0, -1);
            return 0;
        case VK_RETURN:
            SendMessageA(toolbar, FRAME_MSG_URL_ENTER, (WPARAM)GetParent(edit), 0);
            return 0;
        case VK_ESCAPE:
            URLBar_Restore(window, 1);
            if (window && window->frame) SetFocus(window->frame);
            return 0;
        }
        break;
    case WM_KEYUP:
    case WM_CHAR:
        // The key-up and character messages arrive separately from the key-down, so they are
        // swallowed too, or the edit would still act on these keys.
        if (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE) return 0;
        break;
    case WM_COMMAND:
        // A high word of 1 marks an accelerator; other commands go on to the edit's procedure.
        if (HIWORD(wParam) == 1) { // from an accelerator
            switch (LOWORD(wParam)) {
            case CMD_CUT:
                SendMessageA(edit, WM_CUT, 0, 0);
                return 0;
            case CMD_COPY:
                SendMessageA(edit, WM_COPY, 0, 0);
                return 0;
            case CMD_PASTE:
                SendMessageA(edit, WM_PASTE, 0, 0);
                return 0;
            case CMD_SELECT_ALL:
                SendMessageA(edit, EM_SETSEL, 0, 32767);
                return 0;
            case CMD_UNDO:
                SendMessageA(edit, EM_UNDO, 0, 0);
                return 0;
            }
        }
        break;
    }
    // The default procedure stands in while s_editProc is still null.
    return s_editProc ? CallWindowProcA(s_editProc, edit, message, wParam, lParam)
                      : DefWindowProcA(edit, message, wParam, lParam);
}
