// The splash window: the product bitmap, centred, for three seconds.
#ifndef CORVEX_UI_SPLASH_H
#define CORVEX_UI_SPLASH_H

#include <windows.h>

enum {
    SPLASH_TIMER = 1,
    SPLASH_TIME_MS = 3000
};

void Splash_Show(void);
void Splash_Destroy(void);
void CALLBACK Splash_TimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
int Splash_RegisterClass(void);
HWND Splash_Create(void);
void Splash_Release(void);
LRESULT CALLBACK Splash_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void Splash_Paint(HWND window);
void Splash_PaintBitmap(HWND window, HDC dc);
// The splash window while it is up, or none.
HWND Splash_Window(void);

#endif
