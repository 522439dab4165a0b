// The document's text selection as painting and the mouse use it.
#ifndef CORVEX_DOCUMENT_SELECT_H
#define CORVEX_DOCUMENT_SELECT_H

#include <stdint.h>

struct DocPos;
struct WindowRecord;

// Draws the range in the selection colours (draw set), or repaints it
// without them (draw clear).
void Paint_Selection(WindowRecord *window, const DocPos *from, const DocPos *to, int draw);

#endif
