// The document's text selection: the order of positions, the hit tests that
// turn a point into a character position, the plan of what a selection
// change repaints, and (Windows) drawing the selection over the page.
//
// The position logic is pure; measuring goes through a caller's function so
// that the Windows side can measure in the run's font while tests measure
// with fixed widths.
#ifndef CORVEX_DOCUMENT_SELECT_H
#define CORVEX_DOCUMENT_SELECT_H

#include <stdint.h>

struct DocPos;
struct FormattedDoc;
struct LoadContext;
struct HRGN__;

// -1 when a comes first, 1 when b comes first, 0 when equal or when neither
// element is in the chain. A position without an element is never met, so
// no selection compares after every real position.
int ZDOC_ComparePositions(const FormattedDoc *doc, const DocPos *a, const DocPos *b);

// Width in pixels of the first length characters of the text run.
typedef int32_t (*SelectMeasureFn)(void *context, const FormattedDoc *doc, int32_t element,
                                   int32_t length);

// The character position under a document point (x, y). near clear: a point
// between runs snaps forward to the start of the next run; near set: back to
// the last character of the run before. element -1 when the document has no
// text run.
void Select_HitTest(const FormattedDoc *doc, int32_t x, int32_t y, int near,
                    SelectMeasureFn measure, void *context, DocPos *out);

// One step of a selection repaint: draw (highlight) or erase (repaint
// without highlight) the range from..to.
struct SelectRepaintOp {
    int draw;
    int32_t fromElement, fromOffset;
    int32_t toElement, toOffset;
};
enum { SELECT_REPAINT_MAX = 8 };

// The steps that turn the old selection (s0..e0) into the new one (s..e),
// in order -> their number. Erases come first; every end of an erased range
// that stays selected is drawn again afterwards, so no character that stays
// selected is left without highlight.
int Select_PlanRepaint(const FormattedDoc *doc, const DocPos *s0, const DocPos *e0,
                       const DocPos *s, const DocPos *e, SelectRepaintOp *ops);

// The last element of the chain and its last character (offset 0 when it is
// no text run); element -1 for an empty document.
void Select_DocumentEnd(const FormattedDoc *doc, DocPos *out);

// Windows side (document/select_gdi.cpp).

// Draws characters from..to (to below 0: the run's end) of one text run in
// the selection colours.
void Paint_SelectedRun(LoadContext *window, int32_t element, int32_t from, int32_t to);
// The selected parts of the runs from one position to the other in window
// coordinates, clipped to the client area; none without a from element.
HRGN__ *Paint_SelectionRegion(LoadContext *window, const DocPos *from, const DocPos *to);
// Draws the range in the selection colours (draw set), or repaints it
// without them (draw clear).
void Paint_Selection(LoadContext *window, const DocPos *from, const DocPos *to, int draw);
// Sets the selection between the anchor and the new position in document
// order, scrolling by (dx, dy) first and repainting only what changed.
void ZDOC_SetSelection(LoadContext *window, const DocPos *anchor, const DocPos *position,
                       int32_t dx, int32_t dy);
void ZDOC_ClearSelection(LoadContext *window);
// The character under a document point, snapping forward / back.
void ZDOC_HitTestChar(LoadContext *window, FormattedDoc *doc, int32_t x, int32_t y, DocPos *out);
void ZDOC_HitTestCharNear(LoadContext *window, FormattedDoc *doc, int32_t x, int32_t y,
                          DocPos *out);

#endif
