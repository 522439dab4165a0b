// The program's listed windows (browser frames, image viewers, sound
// players): the Window menu and Select Window dialog, tiling, cascading,
// the next window, and closing one window or the whole program.
#ifndef CORVEX_UI_WINLIST_H
#define CORVEX_UI_WINLIST_H

#include <stdint.h>
#include <windows.h>

struct WindowRecord;

enum {
    WINMENU_MAX_ENTRIES = 9,
    WINMENU_ITEM_SIZE = 256,
};

// Set once App_Exit starts; told to DDE clients with every close notice.
extern int32_t g_AppExiting;

// Closes one window: tasks ended, clients told, unlinked, frame destroyed,
// documents, templates, history and connections freed -> 0.
int Plan_close(WindowRecord *window);
int Win_Close(WindowRecord *window);
// Closes every window and tool window and writes the global history -> 0.
int App_Exit(void);
LRESULT Frame_OnClose(HWND frame);
LRESULT Frame_OnDestroy(HWND frame);
void Cmd_Exit(HWND frame);

void WinMenu_Fill(HWND owner, HMENU menu, HWND list);
// "&%d " with the position and the caption, in one shared buffer.
const char *WinMenu_FormatItem(const char *caption, int position);
void WinMenu_Activate(int command, int position, HWND dialog);
void Frame_RebuildWindowMenu(HWND frame, HMENU menu);
void SelectWinDlg_Show(HWND owner);

void Win_Tile(void);
void Win_Cascade(void);
// The listed window after the given one, wrapping to the newest browser
// frame; none without browser windows.
HWND Win_Next(HWND window);
void Win_Activate(HWND window);
int Win_IsListed(HWND window);
WindowRecord *Win_FindFirstBrowser(void);
int Win_BringEnabledForward(HWND disabled);

// The record whose frame the window is, or none.
WindowRecord *Win_FromFrame(HWND frame);
// Test hook: answers the exit question instead of a message box (1 yes).
void WinList_SetConfirmHook(int (*confirm)(void));

#endif
