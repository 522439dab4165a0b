// Layout: the line formatter, floats and line alignment, the reformat
// driver and the line table, and the hand-over to table layout.
//
// The layout itself needs no Windows header. What it needs of the device
// (fonts, the measuring device context, the document window) comes through
// the LayoutHost table that start-up installs; text is measured only through
// the text pool's operation table.
#ifndef CORVEX_DOCUMENT_LAYOUT_H
#define CORVEX_DOCUMENT_LAYOUT_H

#include <stdint.h>

struct DocElement;
struct DocPos;
struct DocRect;
struct FontRecord;
struct FormControl;
struct FormattedDoc;
struct IntArray;
struct TableRecord;
struct LoadContext;
struct HDC__;

// One entry of a document's line table.
struct LayoutLine {
    int32_t first;  // first element
    int32_t last;   // last element
    int32_t top;
    int32_t bottom; // line bottom before the gap to the next line
};

enum {
    LAYOUT_LINES_INITIAL = 20,
    LAYOUT_LINES_FALLBACK_STEP = 5,
    LAYOUT_MARGIN_STACK = 16,
    LAYOUT_SPACE_SWALLOW = 100000 // space already given at a document or cell top
};

// LineState.tablePass
enum {
    LAYOUT_PASS_FINAL = 0,
    LAYOUT_PASS_WIDEST = 1,
    LAYOUT_PASS_NARROWEST = 2,
    LAYOUT_PASS_HEIGHTS = 3
};

// A generation that matches no layout: print copies and new tables.
enum : uint32_t { LAYOUT_GENERATION_INVALID = 0 };

struct MarginEntry {
    int32_t before; // margin x before the float
    int32_t after;  // margin x after it
    int32_t bottom; // bottom y of the float
    int32_t side;   // DOC_ALIGN_LEFT or DOC_ALIGN_RIGHT
};

struct MarginStack {
    int32_t count;
    MarginEntry entries[LAYOUT_MARGIN_STACK];
};

// The state carried from element to element and line to line.
struct LineState {
    HDC__ *dc;             // measuring device context
    int32_t savedLine;     // line after which this state was saved, -1 none
    int32_t first;         // first element of the current line
    int32_t last;          // last element of the current line, -1 before the first
    int32_t previous;      // element before the current one
    int32_t leftMargin;
    int32_t y;             // top of the current line
    int32_t rightMargin;
    int32_t lineBottom;
    int32_t baseline;      // largest baseline of the line, -1 none
    int32_t gap;           // external leading below the line, -1 none
    int32_t space;         // vertical space requested by this line
    int32_t spaceGiven;    // since the last line with content
    int32_t indentLevel;   // never below 0
    int32_t center;        // for the lines that follow
    int32_t rightAlign;
    int32_t floatCount;    // floats met on the current line
    MarginStack leftStack;
    MarginStack rightStack;
    int32_t clear;         // 0 none, 1 left, 2 right, 3 both
    int32_t tablePass;     // LAYOUT_PASS_*
    uint32_t generation;   // of this layout; never LAYOUT_GENERATION_INVALID
    LoadContext *window;  // none for printing and cell layouts
    int32_t inTable;       // set by the formatter from a table element to its
                           // table end: ends of line are ignored; outside of
                           // it cell and table-end elements take no room
    int32_t extentRight;   // largest right and bottom of the lines laid out
    int32_t extentBottom;  // with this state (window and printing layouts)
};

// What the layout needs of the device; start-up installs the Windows one.
struct LayoutHost {
    // Font_ForElement and Font_GetStandard.
    FontRecord *(*fontForElement)(const FormattedDoc *doc, DocElement *element);
    FontRecord *(*standardFont)(const FormattedDoc *doc);
    // Ascent of a font (0 without one).
    int32_t (*fontAscent)(const FontRecord *font);
    // Outer size of a field's control window (0 by 0 without one).
    void (*controlSize)(const FormControl *control, int32_t *width, int32_t *height);
    // Window reformat services.
    void (*viewRect)(LoadContext *window, DocRect *rect);   // View_GetRect
    int32_t (*scrollBarWidth)(void);                         // SM_CXVSCROLL
    // A context to measure on, compatible with the screen, with the system
    // font selected (the host may keep one for the whole run).
    HDC__ *(*getDC)(LoadContext *window);
    void (*releaseDC)(LoadContext *window, HDC__ *dc);
    void (*positionControls)(LoadContext *window);          // Form_PositionControls
    void (*updateScrollBars)(LoadContext *window);          // View_UpdateScrollBars
    void (*invalidate)(LoadContext *window, const DocRect *rect); // View_InvalidateRect
    void (*reportNoMemory)(LoadContext *window);            // message 20055
    // The window's current document (none: nothing to lay out).
    FormattedDoc *(*currentDoc)(LoadContext *window);
    // The window's scroll position in pixels.
    void (*scrollPos)(LoadContext *window, int32_t *x, int32_t *y);
    // Hist_IsRecentlyVisited.
    int (*isVisited)(const FormattedDoc *doc, const DocElement *element);
};
// Any slot may be none: no font (0 by 0 text), no control, no window.
// The program fills it at start-up (Layout_InstallWindowsHost, ui/dochost.h).
void Layout_SetHost(const LayoutHost *host);
const LayoutHost *Layout_Host(void);

// The global generation counter: the next number, never the invalid one.
uint32_t Layout_NextGeneration(void);

// Line formatter.
int Layout_FormatLine(FormattedDoc *doc, LineState *state, int32_t startX);
int Layout_FitText(DocElement *run, FormattedDoc *doc, const FontRecord *font, LineState *state,
                   int32_t penX, int32_t runIndex, int32_t *width, int32_t *breakPos, int forced);
int32_t Layout_FindBlank(const FormattedDoc *doc, int32_t from, int32_t to, int forward);
int Layout_SplitText(FormattedDoc *doc, int32_t run, int32_t position);
void Layout_AddToLineMetrics(const DocElement *element, LineState *state, int *flag);
int32_t Layout_TextBaseline(const FontRecord *font, const LineState *state);

// Floats, margins and line alignment.
void Layout_ImageExtent(FormattedDoc *doc, LineState *state, DocElement *image, int32_t *width,
                        int32_t *height);
void Layout_PopMargins(FormattedDoc *doc, LineState *state);
void Layout_HonourClear(FormattedDoc *doc, LineState *state);
void Layout_PlaceFloats(FormattedDoc *doc, LineState *state);
void Layout_AlignLineVertically(FormattedDoc *doc, LineState *state);
void Layout_AlignLineHorizontally(FormattedDoc *doc, LineState *state, int how);
void Layout_ShiftTableColumns(IntArray *columns, int32_t amount);
void Layout_RuleRect(DocRect *out, const DocElement *rule, int32_t resolution);

// Reformat driver and line table.
void Layout_ReformatWindow(LoadContext *window);
void Layout_ReformatAll(LoadContext *window);
void Layout_FormatForPrint(FormattedDoc *doc, const DocRect *rect);
int Layout_GrowLineTable(FormattedDoc *doc);
int Layout_TableIsClosed(const FormattedDoc *doc, int32_t table);
int Layout_DirtyFromImages(FormattedDoc *doc);
int Layout_ImageSizeChanged(FormattedDoc *doc, int32_t element);
void Layout_NormalizePos(const FormattedDoc *doc, DocPos *pos);
void Layout_MarkVisitedLinks(FormattedDoc *doc);
// A window reformat asked for while one runs (from the scroll-bar update or
// a repaint inside it) is not started inside it but run right after it.
int Layout_IsBusy(void);

// Table hand-over. The line formatter calls Layout_TableStep for a table
// (34), table end (35) or cell (36) element; it returns the element the
// line continues with, and sets *endsLine when the line ends after this
// element.
int32_t Layout_TableStep(FormattedDoc *doc, LineState *state, int32_t element, int32_t startX,
                         int *endsLine);
int32_t Layout_FormatCell(FormattedDoc *doc, const DocRect *box, int32_t cell, int32_t pass,
                          uint32_t generation, int32_t *width, int32_t *height);
void Layout_CellBorderRect(const FormattedDoc *doc, int32_t table, DocRect *out);

#endif
