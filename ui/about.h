// The About dialog.
#ifndef CORVEX_UI_ABOUT_H
#define CORVEX_UI_ABOUT_H

#include <windows.h>

void About_Show(HWND frame);

#endif
