// The button bar: a row of picture buttons for frequent commands, enabled
// by the window's state and wait level.
#ifndef CORVEX_UI_BUTTONBAR_H
#define CORVEX_UI_BUTTONBAR_H

#include <windows.h>

struct WindowRecord;

enum {
    BUTTONBAR_CHILD_ID = 32629
};

int ButtonBar_InitMetrics(void);
void ButtonBar_ComputeMetrics(void);
// In the toolbar container -> 1, or 0.
int ButtonBar_Create(HWND toolbar);
LRESULT CALLBACK ButtonBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);
void ButtonBar_UpdateEnabled(WindowRecord *window);

#endif
