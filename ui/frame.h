// The browser frame window, its toolbar container, the menu bar and the
// commands.
#ifndef CORVEX_UI_FRAME_H
#define CORVEX_UI_FRAME_H

#include <stdint.h>
#include <windows.h>

struct WindowRecord;

#define FRAME_CLASS_NAME "Corvex_Frame"
#define TBAR_CLASS_NAME "Corvex_TBar"

enum {
    FRAME_MENU = 32512,
    FRAME_TBAR_ID = 32627,
    FRAME_CURSOR_BUSY = 326,
    FRAME_TYPED_URL_SIZE = 1024,
    FRAME_TITLE_MAX = 48
};

// Commands; each number is also that of its status-bar help string.
enum {
    CMD_NEW_WINDOW = 2,
    CMD_OPEN_URL = 3,
    CMD_OPEN_LOCAL = 4,
    CMD_CLOSE = 5,
    CMD_SAVE_AS = 6,
    CMD_PRINT = 7,
    CMD_PAGE_SETUP = 8,
    CMD_EXIT = 10,
    CMD_CUT = 11,
    CMD_COPY = 12,
    CMD_PASTE = 13,
    CMD_SELECT_ALL = 14,
    CMD_FIND = 15,
    CMD_FIND_AGAIN = 16,
    CMD_VIEW_SOURCE = 17,
    CMD_PREFERENCES = 18,
    CMD_HELPERS = 19,
    CMD_BACK = 20,
    CMD_FORWARD = 21,
    CMD_HOME = 22,
    CMD_HISTORY = 23,
    CMD_HOTLIST = 24,
    CMD_ADD_TO_HOTLIST = 25,
    CMD_LOAD_IMAGES = 26,
    CMD_RELOAD = 27,
    CMD_TILE = 28,
    CMD_CASCADE = 29,
    CMD_HELP = 30,
    CMD_ABOUT = 31,
    CMD_STOP = 43,
    CMD_NEXT_WINDOW = 44,
    CMD_FIND_FIRST_HIGHLIGHT = 52,
    CMD_FIND_NEXT_HIGHLIGHT = 53,
    CMD_FIND_PREV_HIGHLIGHT = 54,
    CMD_LAUNCH_SEARCH = 55,
    CMD_MORE_WINDOWS = 56,
    CMD_WINDOW_FIRST = 57,
    CMD_WINDOW_LAST = 65,
    CMD_UNDO = 153,
    CMD_CUSTOM_FIRST = 32544,
    CMD_CUSTOM_LAST = 32576,
    CMD_SECMOD_LAST = 32608,
    FRAME_HELP_NONE = 32630 // menu closing, system menu or popup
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
void Win_UpdateTitle(WindowRecord *window);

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
