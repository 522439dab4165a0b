// The document window's scrolling and repainting, as layout, the builder,
// navigation and find use them.
#ifndef CORVEX_UI_VIEW_H
#define CORVEX_UI_VIEW_H

#include <stdint.h>

struct WindowRecord;
struct tagRECT;

// Brings the element's top to the top of the view -> 1, or 0 when that
// could not be done.
int View_ScrollTo(WindowRecord *window, int32_t element);
// (0, 0, width, height) of the document window's outer size.
void View_GetRect(WindowRecord *window, tagRECT *rect);
// Both scroll bars from the document's size.
void View_UpdateScrollBars(WindowRecord *window);
// Invalidates part of the document window (none: all), erasing.
void View_InvalidateRect(WindowRecord *window, const tagRECT *rect);

#endif
