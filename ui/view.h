// The document window's scrolling, as the builder, navigation and find use
// it.
#ifndef CORVEX_UI_VIEW_H
#define CORVEX_UI_VIEW_H

#include <stdint.h>

struct WindowRecord;

// Brings the element's top to the top of the view -> 1, or 0 when that
// could not be done.
int View_ScrollTo(WindowRecord *window, int32_t element);

#endif
