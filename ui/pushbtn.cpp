// Picture push buttons of the URL bar and the button bar.
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/pushbtn.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/res.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/winrec.h"

// Draws bitmap buttons and turns a press and release on one into a WM_COMMAND sent to the owner's
// frame. PushBtn_RegisterClass must run first, as it also loads the disabled face that buttons can
// share. PushBtn_Create allocates a record, WM_CREATE ties it to the window, and WM_DESTROY frees
// it. Mouse messages drive the file-wide press and help state, while a timer notices when the
// pointer has left a button whose help is on show.
enum {
    HELP_TEXT_SIZE = 256
};

// Shared by every button: only one can hold the mouse, only one has its
// help on the status bar.
static HBITMAP s_disabledFace;
// Set from button down until the press ends or the window dies. It is tested together with
// GetCapture, which tells whose press it is.
static int32_t s_capture;
// Whether the pointer was over the face at the last look during a press; a change means the face
// must be redrawn.
static int32_t s_inside;
static HWND s_helpButton;
static HWND s_helpTimer; // the button the help timer runs on
// The record of the button being created, until its WM_CREATE takes it.
static PushButton *s_pending;

static void PushBtn_DeleteDisabledFace(void)
{
    if (s_disabledFace) DeleteObject(s_disabledFace);
    s_disabledFace = nullptr;
}

// An existing class counts as success, so a second call is harmless. While the shared face is
// loaded, a further call neither loads it nor adds the exit hook again.
int PushBtn_RegisterClass(void)
{
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = PushBtn_WndProc;
    // Room for the record pointer that PushBtn_Record reads.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = PUSHBTN_CLASS_NAME;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Err_ReportWithLastError(nullptr, MSG_NO_CLASS, PUSHBTN_CLASS_NAME, nullptr);
        return 0;
    }
    if (!s_disabledFace) {
        s_disabledFace = LoadBitmapA(g_App.instance, MAKEINTRESOURCEA(IDB_BUTTON_OFF));
        App_AddExitHook(PushBtn_DeleteDisabledFace);
    }
    return 1;
}

static HBITMAP PushBtn_Load(int32_t id)
{
    return id ? LoadBitmapA(g_App.instance, MAKEINTRESOURCEA(id)) : nullptr;
}

// The shared face is left alone because other buttons may still draw with it; its exit hook
// deletes it.
static void PushBtn_FreeBitmaps(PushButton *button)
{
    if (button->up) DeleteObject(button->up);
    if (button->down) DeleteObject(button->down);
    if (button->disabled && button->disabled != s_disabledFace) DeleteObject(button->disabled);
    button->up = button->down = button->disabled = nullptr;
}

// Builds the record and its faces before the window, because WM_CREATE takes the finished record
// over. The window is the face plus a border on each side.
HWND PushBtn_Create(WindowRecord *owner, HWND parent, int32_t x, int32_t command, int32_t upId,
                    int32_t downId, int32_t disabledId, int32_t faceWidth, int32_t faceHeight)
{
    PushButton *button = (PushButton *)Mem_Calloc(1, sizeof *button);
    if (!button) {
        Err_ReportWithLastError(owner, MSG_NO_WINDOW, PUSHBTN_CLASS_NAME, nullptr);
        return nullptr;
    }
    button->command = command;
    button->up = PushBtn_Load(upId);
    button->down = PushBtn_Load(downId);
    button->disabled = disabledId ? PushBtn_Load(disabledId) : s_disabledFace;
    button->faceWidth = faceWidth;
    button->faceHeight = faceHeight;
    button->owner = owner;
    int32_t b = g_App.borderUnit;
    int32_t width = faceWidth + 2 * b, height = faceHeight + 2 * b;
    RECT client;
    GetClientRect(parent, &client);
    // Centres the button in the parent, an odd pixel going above: a client height of 30 and a
    // button height of 25 give (30 - 25 + 1) / 2 = 3.
    int32_t y = (client.bottom - height + 1) / 2;
    s_pending = button;
    HWND window = CreateWindowA(PUSHBTN_CLASS_NAME, "", WS_CHILD, x, y, width, height, parent,
                                (HMENU)(INT_PTR)command, g_App.instance, button);
    if (!window) {
        // Freed by WM_DESTROY once WM_CREATE had taken it.
        if (s_pending == button) {
            PushBtn_FreeBitmaps(button);
            Mem_Free(button);
        }
        s_pending = nullptr;
        Err_ReportWithLastError(owner, MSG_NO_WINDOW, PUSHBTN_CLASS_NAME, nullptr);
        return nullptr;
    }
    s_pending = nullptr;
    ShowWindow(window, SW_SHOW);
    return window;
}

// Only the record's own flag and face change. The window itself stays enabled for Windows, so a
// disabled button still gets mouse moves and can show its help.
void PushBtn_SetEnabled(HWND button, int enabled)
{
    if (button) SendMessageA(button, PUSHBTN_MSG_ENABLE, enabled ? 1 : 0, 0);
}

// Null before WM_CREATE and after WM_DESTROY; the window procedure then leaves messages to the
// default handling.
static PushButton *PushBtn_Record(HWND window)
{
    return (PushButton *)GetWindowLongPtrA(window, 0);
}

// Takes client coordinates. A face width of 24 accepts x from 1 to 23.
static int PushBtn_HitTest(const PushButton *button, int32_t x, int32_t y)
{
    return x >= 1 && x < button->faceWidth && y >= 1 && y < button->faceHeight;
}

// Disabled wins over down, so a button disabled in the middle of a press shows its disabled face.
static HBITMAP PushBtn_Face(const PushButton *button, int down)
{
    if (!button->enabled) return button->disabled;
    return down ? button->down : button->up;
}

// A null old object stands for no memory DC, no face or a failed selection, and all of these are
// reported like a failed copy. The face is selected out again before the DC goes.
static void PushBtn_Blit(PushButton *button, HDC dc, HBITMAP face)
{
    int32_t b = g_App.borderUnit;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = memory && face ? SelectObject(memory, face) : nullptr;
    if (!old || !BitBlt(dc, b, b, button->faceWidth, button->faceHeight, memory, 0, 0, SRCCOPY))
        Err_ReportWithLastError(button->owner, MSG_NO_BITBLT, nullptr, nullptr);
    if (old) SelectObject(memory, old);
    if (memory) DeleteDC(memory);
}

// Draws the face now, not at the next paint.
static void PushBtn_Draw(PushButton *button, int down)
{
    HDC dc = GetDC(button->window);
    if (!dc) return;
    PushBtn_Blit(button, dc, PushBtn_Face(button, down));
    ReleaseDC(button->window, dc);
}

static void PushBtn_OnPaint(HWND window, PushButton *button)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    // Fills the whole client area; the face then covers all but the outer border unit, which stays
    // as the frame.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    // Worked out from the press state, so a repaint during a press keeps the down face.
    int down = s_capture && GetCapture() == window && s_inside;
    PushBtn_Blit(button, dc, PushBtn_Face(button, down));
    EndPaint(window, &ps);
}

static void PushBtn_SetStatus(PushButton *button, const char *text)
{
    BHBar_SetText(button->owner, text);
}

// The command id is also the id of the help string. Returning early for the same button avoids
// loading and setting the text on every mouse move.
static void PushBtn_ShowHelp(HWND window, PushButton *button)
{
    if (s_helpButton == window) return;
    char text[HELP_TEXT_SIZE];
    Res_LoadString(button->command, text, sizeof text);
    PushBtn_SetStatus(button, text);
    s_helpButton = window;
}

// Without a press this only shows help; during one it follows the pointer in and out of the face.
// Nothing happens while the owner's progress level blocks input or its frame is not in the
// foreground.
static void PushBtn_OnMouseMove(HWND window, PushButton *button, WPARAM keys, int32_t x,
                                int32_t y)
{
    WindowRecord *owner = button->owner;
    if (!owner || Progress_GetLevel(owner) >= PROGRESS_LEVEL_BLOCK ||
        GetForegroundWindow() != owner->frame)
        return;
    if (!s_capture || GetCapture() != window) {
        PushBtn_ShowHelp(window, button);
        // One timer serves all the buttons. If the pointer goes from one button to the next, the
        // first one's timer runs on and watches whichever button s_helpButton names.
        if (!s_helpTimer && SetTimer(window, PUSHBTN_HELP_TIMER, PUSHBTN_HELP_DELAY, nullptr))
            s_helpTimer = window;
        return;
    }
    if (!(keys & MK_LBUTTON)) return;
    int inside = PushBtn_HitTest(button, x, y);
    if (!inside) {
        s_helpButton = nullptr;
        PushBtn_SetStatus(button, "");
    } else {
        PushBtn_ShowHelp(window, button);
    }
    // Redraws only when the pointer crosses the edge of the face, not on every move.
    if (inside != s_inside) {
        s_inside = inside;
        PushBtn_Draw(button, inside);
    }
}

// The window here is the timer's, which may differ from the button whose help is shown. The
// pointer is therefore tested against s_helpButton, while the timer is killed on its own window.
static void PushBtn_OnHelpTimer(HWND window)
{
    if (!s_helpButton) return;
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(s_helpButton, &at);
    RECT client;
    GetClientRect(s_helpButton, &client);
    if (PtInRect(&client, at)) return;
    KillTimer(window, PUSHBTN_HELP_TIMER);
    if (s_helpTimer == window) s_helpTimer = nullptr;
    PushButton *help = PushBtn_Record(s_helpButton);
    s_helpButton = nullptr;
    if (help) PushBtn_SetStatus(help, "");
}

// Ends a press: the capture goes, the up face comes back.
static void PushBtn_EndPress(HWND window, PushButton *button)
{
    // Cleared before the capture is released, so messages caused by the release find no press
    // under way.
    s_capture = 0;
    if (GetCapture() == window) ReleaseCapture();
    if (s_inside) PushBtn_Draw(button, 0);
    PushBtn_SetStatus(button, "");
}

// Drops every shared reference to the window before its record is freed, so that no later mouse
// move or timer reaches a dead button.
static void PushBtn_OnDestroy(HWND window, PushButton *button)
{
    if (s_helpButton == window) s_helpButton = nullptr;
    if (s_helpTimer == window) s_helpTimer = nullptr;
    if (s_capture && GetCapture() == window) s_capture = 0;
    SetWindowLongPtrA(window, 0, 0);
    if (!button) return;
    PushBtn_FreeBitmaps(button);
    Mem_Free(button);
}

LRESULT CALLBACK PushBtn_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PushButton *button = PushBtn_Record(window);
    if (message == WM_CREATE) {
        button = (PushButton *)((const CREATESTRUCTA *)lParam)->lpCreateParams;
        // Returning -1 makes CreateWindow fail.
        if (!button) return -1;
        if (s_pending == button) s_pending = nullptr;
        SetWindowLongPtrA(window, 0, (LONG_PTR)button);
        button->window = window;
        button->enabled = IsWindowEnabled(window) ? 1 : 0;
        return 0;
    }
    if (!button) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PushBtn_OnPaint(window, button);
        return 0;
    case WM_LBUTTONDOWN:
        if (!button->enabled) return 0;
        SetCapture(window);
        s_capture = 1;
        // The casts keep the sign: with the mouse captured, a pointer left of or above the button
        // has negative coordinates.
        s_inside = PushBtn_HitTest(button, (short)LOWORD(lParam), (short)HIWORD(lParam));
        PushBtn_Draw(button, s_inside);
        return 0;
    case WM_MOUSEMOVE:
        PushBtn_OnMouseMove(window, button, wParam, (short)LOWORD(lParam),
                            (short)HIWORD(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == PUSHBTN_HELP_TIMER) PushBtn_OnHelpTimer(window);
        return 0;
    case WM_LBUTTONUP: {
        if (!s_capture || GetCapture() != window) return 0;
        PushBtn_EndPress(window, button);
        // Releasing outside the face cancels the press. The command goes out last, with the press
        // already over, and the record is not touched after it.
        if (PushBtn_HitTest(button, (short)LOWORD(lParam), (short)HIWORD(lParam)) &&
            button->owner && button->owner->frame)
            SendMessageA(button->owner->frame, WM_COMMAND, (WPARAM)button->command, 0);
        return 0;
    }
    case WM_CANCELMODE:
        // Ends the press without sending the command.
        if (s_capture && GetCapture() == window) PushBtn_EndPress(window, button);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_SETCURSOR:
        // The Stop button never shows the frame's busy cursor.
        if (button->command == CMD_STOP) {
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    case PUSHBTN_MSG_ENABLE: {
        // The bars set every button's state again on each refresh; a face
        // that stays the same is not painted again.
        int enabled = wParam ? 1 : 0;
        if (button->enabled == enabled) return 0;
        button->enabled = enabled;
        // No erase is needed, as painting fills the whole client area.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case WM_DESTROY:
        PushBtn_OnDestroy(window, button);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
