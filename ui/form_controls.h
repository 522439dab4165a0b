// The form fields' control windows in the document window: showing and
// moving them with the document, their keyboard handling and the loads that
// submissions start (ui/form_controls.cpp).
#ifndef CORVEX_UI_FORM_CONTROLS_H
#define CORVEX_UI_FORM_CONTROLS_H

#include <stdint.h>

struct FormattedDoc;
struct FormPoint;
struct LoadContext;

void Form_ShowControls(LoadContext *window, FormattedDoc *doc, int show);
// Moves every control window to its element, less the scroll offsets.
void Form_PositionControls(LoadContext *window);
void Form_ScrollIntoView(LoadContext *window, int32_t element);
// Keyboard handling of the control windows: Tab between the fields of a
// form, Enter to submit, Esc back to the frame.
void Form_SubclassText(void *controlWindow);
void Form_SubclassButton(void *controlWindow);
void Form_SubclassList(void *controlWindow);
void Form_SubclassCombo(void *controlWindow);
// Focus to the next, or while Shift is down the previous, field of the form.
void Form_TabNext(void *controlWindow);
void Form_Submit(LoadContext *window, int32_t element, const FormPoint *point);
void Form_SubmitIsIndex(LoadContext *window, int32_t element);
void Form_Reset(LoadContext *window, int32_t element);

#endif
