// The Open Local dialog: opens a local file in the frame.
#ifndef CORVEX_UI_OPENLOCAL_H
#define CORVEX_UI_OPENLOCAL_H

#include <windows.h>

void OpenLocal_Show(HWND frame);

#endif
