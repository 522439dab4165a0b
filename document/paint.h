// Painting a laid-out document into the window record's paint device
// context: text runs, images or their placeholders, rules, table and cell
// backgrounds and borders and, when printing, pictures of the form
// controls. Also the colour rules that combine the settings, the
// document's own colours and the system colours.
//
// Element rectangles are document coordinates; every drawing call is made
// in window coordinates (document coordinates less the scroll offsets).
#ifndef CORVEX_DOCUMENT_PAINT_H
#define CORVEX_DOCUMENT_PAINT_H

#include <stdint.h>
#include <windows.h>

struct DocElement;
struct FormattedDoc;
struct WindowRecord;

// Paints what of the current document crosses the rectangle (window
// coordinates) into the record's device context. drawControls draws
// pictures of the form controls (printing); printing scales images to
// their rectangles and leaves the selection alone.
void Paint_DisplayList(WindowRecord *window, const RECT *rect, int drawControls, int printing);
// The first-shown element that painting the rectangle would record, found
// without drawing; the document's own value when it has no laid-out line.
int32_t Paint_FirstShown(WindowRecord *window, const RECT *rect);
// One image or image input with its border, or its placeholder.
void Paint_Image(WindowRecord *window, DocElement *element, int printing);
// The rows of an image decoded since the last draw (progressive display).
void Paint_ImageElement(WindowRecord *window, int32_t element);
// The text colour of a text run or an image's alternative text.
void Paint_SetTextColor(HDC dc, const DocElement *element, const FormattedDoc *doc);
// The colours of raised and sunken edges: the system's, with the button
// face in place of one that would vanish against the background.
void Paint_3DColors(WindowRecord *window, COLORREF *highlight, COLORREF *shadow);
// A rectangle with the context's current pen and brush.
void Paint_Rectangle(HDC dc, const RECT *rect);

// The colours the rules above choose.
COLORREF Paint_TextColor(const DocElement *element, const FormattedDoc *doc);
COLORREF Paint_PlainTextColor(const FormattedDoc *doc);
COLORREF Paint_EffectiveBackground(const FormattedDoc *doc);

// A picture of a form control's element (types 9 to 17 and 22) in the
// rectangle (window coordinates); nothing without a control window.
void Paint_FormControl(WindowRecord *window, DocElement *element, const RECT *rect);

#endif
