// The reformat driver: lays out a window's current document.
#ifndef CORVEX_DOCUMENT_LAYOUT_H
#define CORVEX_DOCUMENT_LAYOUT_H

#include <stdint.h>

struct WindowRecord;

// Lays out the window's current document from the line after its last
// valid line. Nothing happens without a current document or elements.
void Layout_ReformatWindow(WindowRecord *window);

// Placeholder until the line formatter exists: nothing is laid out, the
// calls are only counted.
int32_t Layout_StubReformatCount(void);

#endif
