// The busy animation of the URL bar.
#include "ui/animbtn.h"

#include "core/err.h"
#include "core/mem.h"
#include "media/dib.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/pushbtn.h"   // MSG_NO_BITBLT

// The record of the button being created, until its WM_CREATE takes it.
static AnimButton *s_pending;

static void AnimBtn_ExitHook(void) {}

// Also succeeds when the class already exists, so a repeated call does no harm. A 0 ends the chain
// in App_RegisterClasses, and start-up with it.
int AnimBtn_RegisterClass(void)
{
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AnimBtn_WndProc;
    // Room for one pointer at offset 0, where WM_CREATE stores the record and AnimBtn_Record reads
    // it back.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = ANIMBTN_CLASS_NAME;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Err_ReportWithLastError(nullptr, MSG_NO_CLASS, ANIMBTN_CLASS_NAME, nullptr);
        return 0;
    }
    static int hooked;
    // Keeps the result of the call, so a registration that failed for want of memory is tried
    // again next time, while a successful one is not repeated.
    if (!hooked) hooked = App_AddExitHook(AnimBtn_ExitHook);
    return 1;
}

// The record allocated here passes to the window in WM_CREATE and is freed in WM_DESTROY. The
// caller gets only the window handle, or null after a report.
HWND AnimBtn_Create(HWND parent, int32_t x, int32_t firstBitmap)
{
    AnimButton *button = (AnimButton *)Mem_Calloc(1, sizeof *button);
    if (!button) {
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, ANIMBTN_CLASS_NAME, nullptr);
        return nullptr;
    }
    button->firstBitmap = firstBitmap;
    int32_t size = ANIMBTN_SIZE + 2 * g_App.borderUnit;
    RECT client;
    GetClientRect(parent, &client);
    // Centres the button in the parent's height, with an odd pixel going above it: a border unit
    // of 1 gives size 34, and a parent 41 high gives (41 - 34 + 1) / 2 = 4, leaving 3 below.
    int32_t y = (client.bottom - size + 1) / 2;
    // Must be set before CreateWindowA, which sends WM_CREATE from inside the call. Whether it is
    // still set afterwards tells who owns the record.
    s_pending = button;
    HWND window = CreateWindowA(ANIMBTN_CLASS_NAME, "", WS_CHILD, x, y, size, size, parent,
                                (HMENU)0, g_App.instance, button);
    if (!window) {
        // Freed by WM_DESTROY once WM_CREATE had taken it.
        if (s_pending == button) Mem_Free(button);
        s_pending = nullptr;
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, ANIMBTN_CLASS_NAME, nullptr);
        return nullptr;
    }
    s_pending = nullptr;
    ShowWindow(window, SW_SHOW);
    return window;
}

// Null for a null window, before WM_CREATE and after WM_DESTROY, since the extra bytes start as
// zero and are cleared again. Callers take null as nothing to do.
static AnimButton *AnimBtn_Record(HWND window)
{
    return window ? (AnimButton *)GetWindowLongPtrA(window, 0) : nullptr;
}

static void AnimBtn_FreeFrames(AnimButton *button)
{
    for (int32_t n = 0; n < ANIMBTN_FRAMES; n++) {
        if (button->frames[n]) DeleteObject(button->frames[n]);
        button->frames[n] = nullptr;
    }
    // Makes the next AnimBtn_DrawOn load the pictures afresh; the timer and the current frame
    // number are left as they are.
    button->built = 0;
}

// Each picture on the face colour, black showing the face.
static void AnimBtn_Build(AnimButton *button, HDC dc)
{
    HDC memory = CreateCompatibleDC(dc);
    // Leaves built at 0, so the next draw tries again.
    if (!memory) return;
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT all = {0, 0, ANIMBTN_SIZE, ANIMBTN_SIZE};
    for (int32_t n = 0; n < ANIMBTN_FRAMES; n++) {
        HBITMAP frame = CreateCompatibleBitmap(dc, ANIMBTN_SIZE, ANIMBTN_SIZE);
        // The slot stays null and the other frames are still made; AnimBtn_DrawOn reports when
        // this one is due.
        if (!frame) continue;
        HGDIOBJ old = SelectObject(memory, frame);
        FillRect(memory, &all, face);
        HBITMAP picture =
            LoadBitmapA(g_App.instance, MAKEINTRESOURCEA(button->firstBitmap + n));
        if (picture) {
            DIB_TransparentBlt(memory, picture, 0, 0, RGB(0, 0, 0));
            DeleteObject(picture);
        }
        // A bitmap can be selected into only one device context at a time, so it must be released
        // here before AnimBtn_DrawOn can select it into another.
        SelectObject(memory, old);
        button->frames[n] = frame;
    }
    DeleteDC(memory);
    button->built = 1;
}

static void AnimBtn_DrawOn(AnimButton *button, HDC dc)
{
    if (!button->built) AnimBtn_Build(button, dc);
    HBITMAP frame = button->frames[button->frame];
    HDC memory = CreateCompatibleDC(dc);
    // old doubles as the success flag: it is null when the context, the frame or the selection
    // failed, and then the copy is skipped and the report made.
    HGDIOBJ old = memory && frame ? SelectObject(memory, frame) : nullptr;
    if (!old || !BitBlt(dc, 0, 0, ANIMBTN_SIZE, ANIMBTN_SIZE, memory, 0, 0, SRCCOPY))
        Err_ReportWithLastError(nullptr, MSG_NO_BITBLT, nullptr, nullptr);
    if (old) SelectObject(memory, old);
    if (memory) DeleteDC(memory);
}

// One tick repaints the picture only, at once.
static void AnimBtn_DrawNow(AnimButton *button)
{
    HDC dc = GetDC(button->window);
    if (!dc) return;
    AnimBtn_DrawOn(button, dc);
    ReleaseDC(button->window, dc);
}

int AnimBtn_Start(HWND window)
{
    AnimButton *button = AnimBtn_Record(window);
    if (!button) return 0;
    // A second start keeps the running timer and the current frame, so the animation does not
    // jump.
    if (button->timer) return 1;
    if (SetTimer(window, ANIMBTN_TIMER, ANIMBTN_TICK, nullptr)) button->timer = 1;
    return 0;
}

int AnimBtn_Stop(HWND window)
{
    AnimButton *button = AnimBtn_Record(window);
    if (!button) return 0;
    int ran = button->timer ? 1 : 0;
    if (ran) KillTimer(window, ANIMBTN_TIMER);
    button->timer = 0;
    button->frame = 0;
    AnimBtn_DrawNow(button);
    return ran;
}

void AnimBtn_Reload(HWND window)
{
    AnimButton *button = AnimBtn_Record(window);
    if (button) AnimBtn_FreeFrames(button);
}

LRESULT CALLBACK AnimBtn_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AnimButton *button = AnimBtn_Record(window);
    if (message == WM_CREATE) {
        button = (AnimButton *)((const CREATESTRUCTA *)lParam)->lpCreateParams;
        // Returning -1 from WM_CREATE makes CreateWindowA fail.
        if (!button) return -1;
        if (s_pending == button) s_pending = nullptr;
        SetWindowLongPtrA(window, 0, (LONG_PTR)button);
        button->window = window;
        button->enabled = IsWindowEnabled(window) ? 1 : 0;
        button->built = 0;
        return 0;
    }
    // Messages sent before WM_CREATE has stored the record, or after WM_DESTROY has cleared it,
    // get the default handling.
    if (!button) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        AnimBtn_DrawOn(button, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        // KillTimer does not remove a tick that is already queued, so the flag is tested too;
        // otherwise a late tick would move the picture off frame 0 after AnimBtn_Stop.
        if (wParam == ANIMBTN_TIMER && button->timer) {
            // Wraps round after the last picture: (15 + 1) % 16 is 0.
            button->frame = (button->frame + 1) % ANIMBTN_FRAMES;
            AnimBtn_DrawNow(button);
        }
        return 0;
    case WM_ENABLE:
        button->enabled = wParam ? 1 : 0;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    // A click is tracked but does nothing.
    case WM_LBUTTONDOWN:
        SetCapture(window);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == window) ReleaseCapture();
        return 0;
    case WM_CANCELMODE:
        if (GetCapture() == window) ReleaseCapture();
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
        if (button->timer) KillTimer(window, ANIMBTN_TIMER);
        button->timer = 0;
        AnimBtn_FreeFrames(button);
        // Cleared before the record is freed, because WM_NCDESTROY still follows and must not find
        // a dangling pointer.
        SetWindowLongPtrA(window, 0, 0);
        Mem_Free(button);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
