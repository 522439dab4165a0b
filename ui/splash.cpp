// The splash window. It lives on its own timer, independent of start-up.
#include "ui/splash.h"

#include <stdio.h>

#include "resources/cmdids.h"
#include "ui/app.h"

// Non-null only while the splash is up; Splash_Show uses it to refuse a second window.
static HWND g_splash;
static UINT_PTR g_timer;
static HBITMAP g_bitmap;
static int g_width, g_height;
static char g_className[64];

HWND Splash_Window(void)
{
    return g_splash;
}

// Loads the bitmap before the class is registered, because Splash_Create needs its width and
// height. A missing bitmap is not a failure; only the class registration decides the result.
int Splash_RegisterClass(void)
{
    snprintf(g_className, sizeof g_className, "%s_Splash", APP_PRODUCT);
    g_bitmap = LoadBitmapA(g_App.instance, MAKEINTRESOURCEA(IDB_SPLASH));
    if (g_bitmap) {
        BITMAP info;
        GetObjectA(g_bitmap, sizeof info, &info);
        g_width = info.bmWidth;
        g_height = info.bmHeight;
    }
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Splash_WndProc;
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = g_className;
    return RegisterClassA(&wc) != 0;
}

HWND Splash_Create(void)
{
    // Centres the bitmap: a 400 pixel wide one on a 1024 pixel screen starts at 512 - 200 = 312.
    // The 2 added to each size leaves a pixel per side for the border.
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - g_width / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - g_height / 2;
    return CreateWindowExA(WS_EX_TOPMOST, g_className, APP_TITLE, WS_POPUP | WS_VISIBLE | WS_BORDER,
                           x, y, g_width + 2, g_height + 2, nullptr, nullptr, g_App.instance,
                           nullptr);
}

void Splash_Show(void)
{
    if (g_Startup.noSplash || g_splash) return;
    if (!Splash_RegisterClass()) {
        Splash_Release();
        return;
    }
    g_splash = Splash_Create();
    if (!g_splash) {
        Splash_Release();
        return;
    }
    // Paints at once instead of waiting for a message loop to deliver WM_PAINT.
    UpdateWindow(g_splash);
    g_timer = SetTimer(g_splash, SPLASH_TIMER, SPLASH_TIME_MS, Splash_TimerProc);
}

void CALLBACK Splash_TimerProc(HWND window, UINT, UINT_PTR timerId, DWORD)
{
    KillTimer(window, timerId);
    // Cleared so that Splash_Destroy does not kill the same timer again.
    g_timer = 0;
    Splash_Destroy();
}

// Must run after the window is gone, since a class cannot be unregistered while a window of it
// exists. Also cleans up when Splash_Show fails halfway.
void Splash_Release(void)
{
    if (g_bitmap) DeleteObject(g_bitmap);
    g_bitmap = nullptr;
    if (g_className[0]) UnregisterClassA(g_className, g_App.instance);
}

void Splash_Destroy(void)
{
    if (g_Startup.noSplash || !g_splash) return;
    if (g_timer) KillTimer(g_splash, g_timer);
    g_timer = 0;
    HWND window = g_splash;
    // Cleared before DestroyWindow, which sends messages synchronously: a nested call to
    // Splash_Destroy then returns early.
    g_splash = nullptr;
    DestroyWindow(window);
    Splash_Release();
}

void Splash_PaintBitmap(HWND, HDC dc)
{
    if (!g_bitmap) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, g_bitmap);
    BitBlt(dc, 0, 0, g_width, g_height, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before the DC is deleted, or a later DeleteObject on
    // it could fail.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void Splash_Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    Splash_PaintBitmap(window, dc);
    EndPaint(window, &paint);
}

LRESULT CALLBACK Splash_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_PAINT:
        Splash_Paint(window);
        return 0;
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
