// The drawing side of core/progress.h: what a window's progress stack
// shows, and the Stop button it enables and disables.
#ifndef CORVEX_UI_PROGRESS_H
#define CORVEX_UI_PROGRESS_H

#include <stdint.h>
#include <windows.h>

#include "core/progress.h"

struct WindowRecord;

void Progress_SetStopButton(WindowRecord *window, HWND button);

// Draws the top frame (none: the idle state): meter, status text, Stop
// button and the URL bar's busy animation.
void Progress_Refresh(LoadContext *context);

// The fillers of the progress drawing slots (core/frontend.h): Show is the
// cursor and Progress_Refresh, after a push or a pop.
void Progress_Show(LoadContext *context);
void Progress_DrawMeter(LoadContext *context, int32_t percent);
void Progress_DrawText(LoadContext *context, int32_t shown);
void Progress_DrawCursor(LoadContext *context);
void Progress_NotifyBegun(LoadContext *context, const char *text);
void Progress_NotifyEnded(LoadContext *context);

#endif
