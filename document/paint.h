// Painting a laid-out document into the window's paint device context:
// text runs, images or their placeholders, rules, table and cell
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
struct LoadContext;

// What painting reads of the window it paints for, as the window's host
// answers at the moment of asking.
struct PaintView {
    FormattedDoc *currentDoc; // the load context's own
    HDC dc;                   // the record's paint context (none: nothing is drawn)
    HWND docWindow;           // the document window, or none
    int32_t scrollX, scrollY; // scroll offsets in pixels
    int printing;             // a print job paints through the record
    int mouseButtonHeld;      // the mouse code draws the selection itself
};

// The window's side of painting, filled by the user interface at start-up
// (Paint_InstallWindowsHost, ui/dochost.h). Any slot may be none: without
// view there is no context, window or scroll (nothing is drawn), without
// setDC the selection draws on the record's context, without scrollTo a
// selection drag does not scroll.
struct PaintHost {
    // The view fields past currentDoc.
    void (*view)(LoadContext *window, PaintView *out);
    // Replaces the record's paint context (selection drawing uses the
    // document window's own, then gives the old one back).
    void (*setDC)(LoadContext *window, HDC dc);
    // Scrolls the document window to the pixel offsets (ZDOC_ScrollTo).
    void (*scrollTo)(HWND docWindow, int32_t x, int32_t y);
};
void Paint_SetHost(const PaintHost *host);
const PaintHost *Paint_Host(void);
// The window's view as the host answers it; all none without a window.
void Paint_GetView(LoadContext *window, PaintView *out);

// Paints what of the current document crosses the rectangle (window
// coordinates) into the record's device context. drawControls draws
// pictures of the form controls (printing); printing scales images to
// their rectangles and leaves the selection alone.
void Paint_DisplayList(LoadContext *window, const RECT *rect, int drawControls, int printing);
// The first-shown element that painting the rectangle would record, found
// without drawing; the document's own value when it has no laid-out line.
int32_t Paint_FirstShown(LoadContext *window, const RECT *rect);
// One image or image input with its border, or its placeholder.
void Paint_Image(LoadContext *window, DocElement *element, int printing);
// The rows of an image decoded since the last draw (progressive display).
void Paint_ImageElement(LoadContext *window, int32_t element);
// The text colour of a text run or an image's alternative text.
void Paint_SetTextColor(HDC dc, const DocElement *element, const FormattedDoc *doc);
// The colours of raised and sunken edges: the system's, with the button
// face in place of one that would vanish against the background.
void Paint_3DColors(LoadContext *window, COLORREF *highlight, COLORREF *shadow);
// A rectangle with the context's current pen and brush.
void Paint_Rectangle(HDC dc, const RECT *rect);

// The colours the rules above choose.
COLORREF Paint_TextColor(const DocElement *element, const FormattedDoc *doc);
COLORREF Paint_PlainTextColor(const FormattedDoc *doc);
COLORREF Paint_EffectiveBackground(const FormattedDoc *doc);

// A picture of a form control's element (types 9 to 17 and 22) in the
// rectangle (window coordinates); nothing without a control window.
void Paint_FormControl(LoadContext *window, DocElement *element, const RECT *rect);

#endif
