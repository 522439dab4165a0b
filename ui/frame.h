// The browser frame window, its toolbar container, the menu bar and the
// commands.
#ifndef CORVEX_UI_FRAME_H
#define CORVEX_UI_FRAME_H

#include <stdint.h>
#include <windows.h>

#include "resources/cmdids.h"

struct LoadContext;
struct WindowRecord;

#define FRAME_CLASS_NAME "Corvex_Frame"
#define TBAR_CLASS_NAME "Corvex_TBar"

enum {
    FRAME_TBAR_ID = 32627,
    FRAME_TYPED_URL_SIZE = 1024,
    FRAME_TITLE_MAX = 48
};

enum {
    FRAME_HELP_NONE = 32630 // help key: menu closing, system menu or popup
};

// Private messages of the frame and the toolbar.
enum {
    FRAME_MSG_LAYOUT = WM_USER + 304,
    FRAME_MSG_ATTACHED = WM_USER + 306,
    FRAME_MSG_STATE = WM_USER + 307,
    FRAME_MSG_URL_ENTER = WM_USER + 310,
    FRAME_MSG_TAB_FOCUS = WM_USER + 316,
    FRAME_MSG_SCROLL_H = WM_USER + 319,
    FRAME_MSG_SCROLL_V = WM_USER + 320,
    FRAME_MSG_MENU_INIT = WM_USER + 322,
    FRAME_MSG_BUSY = WM_USER + 328,
    FRAME_MSG_IDLE = WM_USER + 329
};

// The record in window word 0 of a frame, its toolbar container, status
// bar or document window; none for any other window.
WindowRecord *Win_FromHwnd(HWND window);

int Frame_RegisterClass(void);
int Frame_Create(WindowRecord *window);
LRESULT CALLBACK Frame_WndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

int Frame_ShowMenu(WindowRecord *window, int show);
int Frame_ShowTitleBar(WindowRecord *window, int show);
void Frame_ShowURLBar(WindowRecord *window, int show);
void Frame_ShowButtonBar(WindowRecord *window, int show);
void Frame_ShowButtonBarAll(int show);

int Frame_SetTitle(WindowRecord *window, const char *text);
void Win_SetTitle(WindowRecord *window, const char *text);
// The caption text, in a static buffer valid until the next call.
const char *Win_TitleText(WindowRecord *window);
void Win_UpdateTitle(LoadContext *context);

void Frame_GetDocRect(WindowRecord *window, RECT *rect);
void Frame_LayoutDoc(HWND frame);

LRESULT Frame_OnInitMenu(HWND frame, HMENU menu);
void Frame_OnMenuSelect(HWND frame, HMENU menu, int item, int flags);
LRESULT Frame_OnCommand(HWND frame, int command, HWND control, int code);
void CC_Forward(HWND frame, int command);
void CustomMenu_Insert(HMENU menuBar);
void CustomMenu_Run(WindowRecord *window, int index);
void Win_OpenLocalFile(HWND frame, const char *path);
HMENU Frame_FindWindowMenu(HMENU menu);
// The frame activated last, or none; never cleared.
HWND Frame_LastActive(void);
void Cmd_OpenURLDone(HWND parent);

// The typed-URL buffer shared by the URL bar and the Open URL prompt.
extern char g_TypedURL[FRAME_TYPED_URL_SIZE];

// The help key the status bar showed last (FRAME_HELP_NONE after a close).
int Frame_LastHelpKey(void);

#endif
