// Stand-in until form controls exist: no field has a control window.
#include "document/form.h"

void Form_ControlSize(const FormControl *, int32_t *width, int32_t *height)
{
    if (width) *width = 0;
    if (height) *height = 0;
}

void Form_PositionControls(WindowRecord *) {}
