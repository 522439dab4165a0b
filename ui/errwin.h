// Where reported messages go: the window's Errors window, a modeless dialog
// that collects every message of its browser window, or the pending text
// while no browser window can show them.
#ifndef CORVEX_UI_ERRWIN_H
#define CORVEX_UI_ERRWIN_H

#include <windows.h>

struct WindowRecord;

// Shows one formatted message for the window (none: the active browser).
void ErrWin_AddText(WindowRecord *window, const char *text);
// Moves the pending text into the window's Errors window, followed by an
// empty line; called once the window's frame exists.
void ErrWin_FlushPending(WindowRecord *window);
// Opens the window's Errors window, or brings the existing one forward.
void ErrWin_Open(WindowRecord *window);
// The record that receives messages reported without a window (brought to
// the foreground), or none.
WindowRecord *ErrWin_ActiveBrowser(void);
// The window brought to the foreground when an Errors window closes.
void ErrWin_SetReturnFocus(HWND window);
HWND ErrWin_GetReturnFocus(void);

INT_PTR CALLBACK ErrWin_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the state cannot be had (the dialog then closes).
int ErrWin_OnInitDialog(HWND dialog, WindowRecord *window);
void ErrWin_OnCommand(HWND dialog, int id, int code);

// Messages kept while no window shows them, each followed by CR LF; none
// when empty.
const char *ErrWin_PendingText(void);
// Drops the pending text.
void ErrWin_FreePending(void);
// The record the last message was meant for (none for no window).
WindowRecord *ErrWin_LastTarget(void);

#endif
