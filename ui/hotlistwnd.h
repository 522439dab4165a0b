// The hotlist and history windows.
#ifndef CORVEX_UI_HOTLISTWND_H
#define CORVEX_UI_HOTLISTWND_H

#include <windows.h>

// Opens the hotlist window, or the history window when history is non-zero.
void HotlistWnd_Open(int history);
// The open windows, or none.
HWND HotlistWnd_Hotlist(void);
HWND HotlistWnd_History(void);
int HotlistWnd_IsHistoryOpen(void);
void HotlistWnd_RefreshHistory(void);
// Enables or disables both windows while a modal dialog is up.
void HotlistWnd_EnableAll(int enable);

#endif
