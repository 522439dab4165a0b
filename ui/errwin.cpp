// The Errors window of a browser window, and the pending text that holds
// messages while no browser window can show them.
#include "ui/errwin.h"

#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/res.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Collects error messages per browser window and shows them in a dialog that keeps its owner frame
// disabled while open. ErrWin_AddText is the way in: with no usable frame the message joins
// g_pendingText, otherwise ErrWin_Open makes or raises the dialog and the message is added to its
// ErrWinState. Pending text goes first into the next dialog that gets a message, and
// ErrWin_FlushPending can start that. The state hangs on the dialog's DWLP_USER slot from
// WM_INITDIALOG until WM_NCDESTROY frees it; when it cannot be made, a message box shows the text.
struct ErrWinState {
    HWND edit;
    Buf *text; // every message shown so far
    WindowRecord *window;
};

static char *g_pendingText;
static WindowRecord *g_lastTarget;
// Used once: ErrWin_Close brings this window forward and then clears the handle.
static HWND g_returnFocus;

static int ErrWin_FrameExists(WindowRecord *w)
{
    return w && w->frame && IsWindow(w->frame);
}

// Takes the last active frame only if it is still in the window list, else the head of the list,
// and brings that frame to the foreground as a side effect. Returns none when the list is empty.
WindowRecord *ErrWin_ActiveBrowser(void)
{
    WindowRecord *chosen = nullptr;
    HWND last = Frame_LastActive();
    if (last && IsWindow(last)) {
        for (WindowRecord *w = g_WindowList; w; w = w->next)
            if (w->frame == last) chosen = w;
    }
    if (!chosen) chosen = g_WindowList;
    if (chosen && ErrWin_FrameExists(chosen)) SetForegroundWindow(chosen->frame);
    return chosen;
}

// A new string of the old pending text, the message and CR LF replaces the
// old one; without memory the message is dropped.
static void ErrWin_AppendPending(const char *text)
{
    size_t oldLen = g_pendingText ? strlen(g_pendingText) : 0;
    size_t textLen = strlen(text);
    // Three extra bytes for CR, LF and the terminator, which the last memcpy copies together. Old
    // text of 3 characters and a message of 2 need 8 bytes.
    char *joined = (char *)Mem_Alloc(oldLen + textLen + 3);
    if (!joined) return;
    if (oldLen) memcpy(joined, g_pendingText, oldLen);
    memcpy(joined + oldLen, text, textLen);
    memcpy(joined + oldLen + textLen, "\r\n", 3);
    Mem_Free(g_pendingText);
    g_pendingText = joined;
}

static ErrWinState *ErrWin_State(HWND dialog)
{
    return (ErrWinState *)GetWindowLongPtrA(dialog, DWLP_USER);
}

// Appends to the accumulator and shows all of it; 0 when memory ran out.
static int ErrWin_Accumulate(ErrWinState *state, const char *text)
{
    if (Buf_Append(state->text, text, (uint32_t)strlen(text)) < 0) return 0;
    if (Buf_AppendChar(state->text, 0) < 0) return 0;
    state->text->length--; // the terminator is only for the edit field
    SetWindowTextA(state->edit, Buf_Data(state->text));
    return 1;
}

void ErrWin_AddText(WindowRecord *window, const char *text)
{
    if (!text) text = "";
    if (!window) window = ErrWin_ActiveBrowser();
    g_lastTarget = window;
    // A record whose frame is not made yet keeps the text pending too; the
    // frame's creation flushes it.
    if (!window || !ErrWin_FrameExists(window)) {
        ErrWin_AppendPending(text);
        return;
    }
    ErrWin_Open(window);
    // ErrWin_Open returns no result; a null errorsWindow or a missing state is how failure shows,
    // and it leads to the message box below.
    ErrWinState *state = window->errorsWindow ? ErrWin_State(window->errorsWindow) : nullptr;
    int shown = 0;
    if (state) {
        shown = 1;
        // Older messages go in before the new one to keep their order.
        if (g_pendingText) {
            shown = ErrWin_Accumulate(state, g_pendingText);
            Mem_Free(g_pendingText);
            g_pendingText = nullptr;
        }
        if (shown) {
            size_t len = strlen(text);
            char *line = (char *)Mem_Alloc(len + 3);
            shown = line != nullptr;
            if (line) {
                memcpy(line, text, len);
                memcpy(line + len, "\r\n", 3);
                shown = ErrWin_Accumulate(state, line);
                Mem_Free(line);
            }
        }
    }
    if (!shown) {
        char title[RES_STRING_SIZE];
        Res_LoadString(MSG_OUT_OF_MEMORY_TITLE, title, (int)sizeof title);
        MessageBoxA(window->frame, text, title, MB_OK | MB_ICONEXCLAMATION);
    }
}

void ErrWin_FlushPending(WindowRecord *window)
{
    // Passes a line break as the message, because ErrWin_AddText moves the pending text along with
    // whatever it adds.
    if (g_pendingText) ErrWin_AddText(window, "\r\n");
}

void ErrWin_Open(WindowRecord *window)
{
    if (!window) return;
    if (window->errorsWindow && IsWindow(window->errorsWindow)) {
        if (!IsWindowEnabled(window->errorsWindow)) {
            Win_BringEnabledForward(window->errorsWindow);
        } else {
            ShowWindow(window->errorsWindow, SW_SHOWNORMAL);
            SetForegroundWindow(window->errorsWindow);
        }
        return;
    }
    window->errorsWindow = nullptr;
    // WM_INITDIALOG runs inside this call and sets errorsWindow, so the state is ready when the
    // call returns.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ERRORS),
                                     window->frame, ErrWin_DlgProc, (LPARAM)window);
    if (!dialog || !IsWindow(dialog)) {
        window->errorsWindow = nullptr;
        // ErrWin_OnInitDialog may have disabled the frame, and a frame left disabled would take no
        // input.
        if (window->frame) EnableWindow(window->frame, TRUE);
    }
}

void ErrWin_SetReturnFocus(HWND window)
{
    g_returnFocus = window;
}

HWND ErrWin_GetReturnFocus(void)
{
    return g_returnFocus;
}

// Returns 0 without memory, with no state stored but the owner already disabled; the caller must
// then run ErrWin_Close, which enables it again.
int ErrWin_OnInitDialog(HWND dialog, WindowRecord *window)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner) EnableWindow(owner, FALSE);
    ErrWinState *state = (ErrWinState *)Mem_Calloc(1, sizeof *state);
    Buf *text = state ? Buf_New() : nullptr;
    if (!text) {
        Mem_Free(state);
        return 0;
    }
    state->edit = GetDlgItem(dialog, IDC_ERRORS_TEXT);
    state->text = text;
    state->window = window;
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)state);
    SetWindowTextA(state->edit, "");
    return 1;
}

void ErrWin_OnCommand(HWND dialog, int id, int code)
{
    // Codes 0 and 1 are a button click and an accelerator. Posting lets this message finish before
    // the dialog is destroyed.
    if ((id == IDOK || id == IDCANCEL) && code >= 0 && code <= 2)
        PostMessageA(dialog, WM_CLOSE, 0, 0);
}

static void ErrWin_Close(HWND dialog)
{
    EnableWindow(dialog, FALSE);
    HWND owner = GetWindow(dialog, GW_OWNER);
    // The owner is enabled before the dialog goes, since Windows does not activate a disabled
    // window and would turn to another one.
    if (owner) EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    if (g_returnFocus && IsWindow(g_returnFocus)) SetForegroundWindow(g_returnFocus);
    g_returnFocus = nullptr;
}

INT_PTR CALLBACK ErrWin_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        WindowRecord *window = (WindowRecord *)lParam;
        App_ActiveDialog = dialog;
        window->errorsWindow = dialog;
        RECT r;
        GetWindowRect(dialog, &r);
        SetWindowPos(dialog, nullptr, r.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXBORDER),
                     r.top + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYBORDER), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(dialog, SW_SHOW);
        if (!ErrWin_OnInitDialog(dialog, window)) {
            // Without its state the window cannot collect anything: it goes
            // at once and the message is shown in a box instead.
            window->errorsWindow = nullptr;
            ErrWin_Close(dialog);
        }
        return TRUE;
    }
    case WM_COMMAND:
        ErrWin_OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        ErrWin_Close(dialog);
        return TRUE;
    // The state is freed in the last message the dialog gets. After a failed start it is null and
    // only App_ActiveDialog may need clearing. The errorsWindow test leaves the record alone if it
    // already points elsewhere.
    case WM_NCDESTROY: {
        ErrWinState *state = ErrWin_State(dialog);
        if (state) {
            if (state->window && state->window->errorsWindow == dialog)
                state->window->errorsWindow = nullptr;
            Buf_Free(state->text);
            Mem_Free(state);
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
        }
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        return FALSE;
    }
    default:
        return App_ToolDialogMessage(dialog, message, wParam, lParam);
    }
}

const char *ErrWin_PendingText(void)
{
    return g_pendingText;
}

// Also forgets the last target, so no pointer to a window record stays behind here.
void ErrWin_FreePending(void)
{
    Mem_Free(g_pendingText);
    g_pendingText = nullptr;
    g_lastTarget = nullptr;
}

WindowRecord *ErrWin_LastTarget(void)
{
    return g_lastTarget;
}
