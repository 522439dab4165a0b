// The About box with its Support Information and Copyright Information
// dialogs.
#ifndef CORVEX_UI_ABOUT_H
#define CORVEX_UI_ABOUT_H

#include <stddef.h>
#include <windows.h>

#define ABOUT_VERSION "2.11"
#define ABOUT_BUILD_DATE "May  7 1996"
// In the program directory; the Copyright button shows only when it exists.
#define ABOUT_COPYRIGHT_FILE "help\\_cpyrght.txt"

// Opens the About box (modeless, holding the modal-dialog semaphore), or
// activates the open one.
void About_Show(HWND owner);
// The open About box, or none.
HWND About_Window(void);
INT_PTR CALLBACK About_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL About_OnInitDialog(HWND dialog);
void About_OnCommand(HWND dialog, int id);
void About_OnPaint(HWND dialog);
void About_DrawBitmap(HDC dc);

// Support Information, owned by the About box.
HWND SupportInfo_Show(HWND owner);
INT_PTR CALLBACK SupportInfo_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SupportInfo_OnInitDialog(HWND dialog);
void SupportInfo_OnCommand(HWND dialog, int id);
// Asks for a file and writes the information there.
void SupportInfo_Save(HWND dialog);
// Writes the dialog's information into the file: 1, or 0 after message
// 20074.
int SupportInfo_WriteFile(HWND dialog, const char *path);
// The operating-system and sound lines as the dialog shows them.
void SupportInfo_OSText(char *buffer, size_t size);
void SupportInfo_SoundText(char *buffer, size_t size);

// Copyright Information: the program directory's copyright text, modal.
void CopyrightDlg_Show(HWND owner);
INT_PTR CALLBACK CopyrightDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CopyrightDlg_OnInitDialog(HWND dialog, const char *text);
void CopyrightDlg_OnCommand(HWND dialog, int id);

#endif
