// The document window's commands and menu state: the frame forwards its
// document commands (CC_Forward), and the context menu and the form
// controls send theirs, all as WM_COMMAND to the document window, whose
// procedure hands them over here.
#ifndef CORVEX_UI_VIEWCMD_H
#define CORVEX_UI_VIEWCMD_H

#include <windows.h>

struct Buf;
struct WindowRecord;

// WM_COMMAND: the command identifier (low word of wParam), the control
// window (lParam) and the notification code (high word of wParam).
void ZDOC_OnCommand(WindowRecord *window, HWND hwnd, int command, HWND control, int code);
// WM_INITMENU passed on by the frame below the blocking wait level: enables
// and greys the items by the window's state.
void ZDOC_OnInitMenu(WindowRecord *window, HWND hwnd, HMENU menu);

struct ImageRecord;

// The window's current document / its selection as text, with a progress
// frame: a new buffer, or none.
Buf *TextExport_Document(WindowRecord *window);
Buf *TextExport_Selection(WindowRecord *window);

// 1 when the current document's selection start and end both have an element.
int ZDOC_HasSelection(WindowRecord *window);
// 1 when the keyboard focus is the toolbar container or inside it.
int ZDOC_FocusInToolbar(WindowRecord *window);
// The selection as text on the clipboard -> 1, or 0 after message 20080.
int ZDOC_CopySelection(WindowRecord *window);
// The image on the clipboard: a bitmap on 8-bit displays, else a packed DIB.
void ZDOC_CopyImage(HWND docWindow, ImageRecord *image);
// A device-dependent bitmap of the image for the window's screen, or none.
HBITMAP ZDOC_ImageToDDB(HWND window, ImageRecord *image);
// The image as a BMP file -> 1, or 0.
int ZDOC_WriteImageBMP(const char *fileName, ImageRecord *image);

#endif
