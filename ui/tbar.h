// The toolbar container of a frame, and the notices from a window's state
// to the bars in it.
#ifndef CORVEX_UI_TBAR_H
#define CORVEX_UI_TBAR_H

#include <stdint.h>
#include <windows.h>

struct WindowRecord;

int TBar_RegisterClass(void);
LRESULT CALLBACK TBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);
int TBar_Create(HWND frame);
void TBar_Layout(HWND frame);
int32_t TBar_GetHeight(WindowRecord *window);

// Tells the window's URL bar that the window became busy (1) or idle (0):
// the busy animation starts or stops. Gives the URL bar's answer, 0 when the
// window has no URL bar.
int TBar_NotifyBusy(WindowRecord *window, int busy);
void TBar_NotifyAttached(WindowRecord *window);
void TBar_NotifyState(WindowRecord *window);
void TBar_NotifyMenuInit(HWND frame, HMENU menu);

#endif
