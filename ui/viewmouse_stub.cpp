// Stand-in until the document window handles the mouse: clicks and moves
// do nothing.
#include "ui/viewmouse.h"

void ZDOC_OnLButtonDown(WindowRecord *, HWND, WPARAM, LPARAM) {}
void ZDOC_OnLButtonUp(WindowRecord *, HWND, WPARAM, LPARAM) {}
void ZDOC_OnMouseMove(WindowRecord *, HWND, WPARAM, LPARAM) {}
void ZDOC_OnTimer(WindowRecord *, HWND, WPARAM, LPARAM) {}
void ZDOC_OnCancelMode(WindowRecord *, HWND) {}
void ZDOC_OnContextMenu(WindowRecord *, HWND, WPARAM, LPARAM) {}
