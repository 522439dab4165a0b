// Form fields as the layout and the document window see them.
#ifndef CORVEX_DOCUMENT_FORM_H
#define CORVEX_DOCUMENT_FORM_H

#include <stdint.h>

struct FormControl;
struct WindowRecord;

// Outer size of the field's control window; 0 by 0 when it has none.
void Form_ControlSize(const FormControl *control, int32_t *width, int32_t *height);
// Moves every control window to its element, less the scroll offsets.
void Form_PositionControls(WindowRecord *window);

#endif
