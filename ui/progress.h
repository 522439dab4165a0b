// The Stop button the progress stack enables and disables: the drawing
// side of core/progress.h.
#ifndef CORVEX_UI_PROGRESS_H
#define CORVEX_UI_PROGRESS_H

#include <windows.h>

#include "core/progress.h"

struct WindowRecord;

void Progress_SetStopButton(WindowRecord *window, HWND button);

#endif
