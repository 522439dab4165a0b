// The Preferences dialog.
#ifndef CORVEX_UI_PREFDLG_H
#define CORVEX_UI_PREFDLG_H

#include <windows.h>

void PrefDlg_Show(HWND frame);

#endif
