// The mouse in the document window: the document window's procedure hands
// these messages over.
#ifndef CORVEX_UI_VIEWMOUSE_H
#define CORVEX_UI_VIEWMOUSE_H

#include <windows.h>

struct WindowRecord;

void ZDOC_OnLButtonDown(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnLButtonUp(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnMouseMove(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnTimer(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnCancelMode(WindowRecord *window, HWND hwnd);
void ZDOC_OnContextMenu(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);

#endif
