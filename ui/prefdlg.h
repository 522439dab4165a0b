// The Preferences dialog with its six pages, and its two small dialogs:
// Set Color and Select Directory.
#ifndef CORVEX_UI_PREFDLG_H
#define CORVEX_UI_PREFDLG_H

#include <stdint.h>
#include <windows.h>

enum { PREF_PAGE_COUNT = 6 };

// Opens the modeless dialog on the page shown last, every other window
// disabled and the modal-dialog semaphore held; OK applies every page and
// writes the settings.
void PrefDlg_Show(HWND frame);
// The open dialog and one of its pages (0 Display ... 5 Miscellaneous), or
// none.
HWND PrefDlg_Window(void);
HWND PrefDlg_Page(int index);
// Shows a page as a selection in the page list does.
void PrefDlg_ShowPage(int index);

INT_PTR CALLBACK PrefPage_DisplayProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrefPage_FontsProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrefPage_ColorsProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrefPage_CacheProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrefPage_ProxiesProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrefPage_MiscProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Set Color: the sixteen-colour palette, modeless. Its answer is
// DLG_MSG_ANSWER to the owner: wParam the button id given (0 when
// cancelled), lParam the chosen colour.
HWND ColorDlg_Show(HWND owner, int buttonId, uint32_t initial);
// The palette's colour for a button (IDC_SET_COLOR_FIRST on).
uint32_t ColorDlg_PaletteColor(int buttonId);

// Select Directory: 1 when a directory was chosen (into directory, at least
// MAX_PATH bytes, no trailing backslash), 0 when cancelled.
int Dir_Choose(HWND owner, char *directory);

#endif
