// The generic window class that the URL bar and the button bar are made of,
// the combo boxes of the URL bar and the URL field's edit control.
#ifndef CORVEX_UI_ZWC_H
#define CORVEX_UI_ZWC_H

#include <windows.h>

#define ZWC_CLASS_NAME "Corvex_ZWC"

enum {
    ZWC_MSG_EDIT_FOCUS = WM_USER + 311, // to the toolbar container: the URL field got the focus
    ZWC_COMBO_ID = 1
};

// Registers "Corvex_ZWC" and measures the combo-box height -> 1, or 0
// (message 145).
int ZWC_RegisterClass(void);
// A window of the class takes its real procedure from the creation
// parameter at WM_CREATE.
LRESULT CALLBACK ZWC_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Height of a drop-down combo box in the UI font, into the application
// globals.
void ZWC_MeasureComboHeight(void);
// A combo box in the UI font; none after message 146.
HWND ZWC_CreateDropDown(HWND parent, const RECT *rect, DWORD style);
HWND ZWC_CreateCombo(HWND parent, const RECT *rect, DWORD style);
// Puts ZWC_DropDownEditProc under the edit field inside the combo box.
void ZWC_SubclassDropDownEdit(HWND combo);
LRESULT CALLBACK ZWC_DropDownEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

#endif
