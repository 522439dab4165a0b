// The Helpers dialog: the file types and their viewers.
#ifndef CORVEX_UI_HELPERSDLG_H
#define CORVEX_UI_HELPERSDLG_H

#include <windows.h>

void HelpersDlg_Show(HWND frame);

#endif
