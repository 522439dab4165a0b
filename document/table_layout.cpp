// Table layout: the table steps of the line formatter. A table is one line
// of its flow; its cells are laid out with the line formatter of their
// own (cell layouts) in four passes: widest widths, narrowest widths, row
// heights and placing. A nested table follows the pass of the cell layout
// it is in and measures its widths once per layout generation.
#include <string.h>

#include "document/doctables.h"
#include "document/layout_internal.h"
#include "document/table_layout.h"

namespace {

const int32_t kMeasureWidth = 32767; // no line narrower than this wraps

int32_t Get(const IntArray *a, int32_t i)
{
    int32_t v = 0;
    return IntArray_Get(a, i, &v) ? v : 0;
}

void RaiseTo(IntArray *a, int32_t i, int32_t v)
{
    // Keeps the largest value that a cell asked for, so the array has to be zeroed before a
    // measuring phase; TableElementStep does that.
    if (a && i >= 0 && i < a->count && a->data[i] < v) a->data[i] = v;
}

int32_t Scale(int32_t v, int32_t resolution)
{
    return Layout_ScaleInt(v, resolution);
}

// Every array of the record holds one entry per column or row plus one,
// whatever the builder managed to give it.
void SizeArrays(TableRecord *t)
{
    int32_t n = Layout_TableColumnCount(t), rows = Layout_TableRowCount(t);
    IntArray *columns[] = {&t->columnEdges, &t->narrowest, &t->widest, &t->columnWidthKinds,
                           &t->columnWidthValues};
    for (IntArray *a : columns)
        if (a->count <= n) IntArray_Set(a, n, 0);
    if (t->rowEdges.count <= rows) IntArray_Set(&t->rowEdges, rows, 0);
    if (t->rowHeights.count <= rows) IntArray_Set(&t->rowHeights, rows, 0);
}

// A view of one table for a single step, built afresh by FindTable. It points at the record
// instead of copying it, so changes to the pass state and the arrays outlive the step.
struct Table {
    int32_t element;  // the table element
    int32_t end;      // its table end
    TableRecord *record;
    int32_t columns, rows;
    // Sizes scaled to the resolution.
    int32_t before, after, cellBefore, cellAfter, padding, spacing;
};

// The table that an element of it names, or 0 when the chain is damaged.
int FindTable(FormattedDoc *doc, int32_t element, Table *out)
{
    const DocElement *e = Layout_At(doc, element);
    if (!e || e->type != DOC_EL_TABLE) return 0;
    const DocElement *end = Layout_At(doc, e->detail2.index);
    TableRecord *t = DocTables_At(&doc->tables, e->detail1.index);
    if (!t || !end || end->type != DOC_EL_TABLE_END || e->detail2.index <= element) return 0;
    int32_t resolution = Layout_Resolution(doc);
    out->element = element;
    out->end = e->detail2.index;
    out->record = t;
    out->columns = Layout_TableColumnCount(t);
    out->rows = Layout_TableRowCount(t);
    out->before = Scale(t->outerBorderBefore, resolution);
    out->after = Scale(t->outerBorderAfter, resolution);
    out->cellBefore = Scale(t->cellBorderBefore, resolution);
    out->cellAfter = Scale(t->cellBorderAfter, resolution);
    out->padding = Scale(t->padding, resolution);
    out->spacing = Scale(t->spacing, resolution);
    return 1;
}

void SetRect(DocElement *e, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    e->rect.left = left;
    e->rect.top = top;
    e->rect.right = right;
    e->rect.bottom = bottom;
}

// The state a table takes when met again in a cell layout of this pass.
int32_t StateForPass(int32_t pass)
{
    switch (pass) {
    case LAYOUT_PASS_WIDEST: return TABLE_PASS_WIDEST;
    case LAYOUT_PASS_NARROWEST: return TABLE_PASS_NARROWEST;
    case LAYOUT_PASS_HEIGHTS: return TABLE_PASS_HEIGHTS;
    default: return TABLE_PASS_PLACING;
    }
}

int g_CellDepth; // cell layouts under way, innermost deepest

// Elements that no pass will lay out (a cell outside the grid, one nested
// too deep) get an empty box, so nothing is drawn where they once were.
void EmptyContents(FormattedDoc *doc, int32_t from, int32_t to, int32_t x, int32_t y)
{
    int32_t guard = doc->elements.count;
    for (int32_t i = from; i >= 0 && i < doc->elements.count && guard-- > 0;
         i = doc->elements.data[i].next) {
        SetRect(&doc->elements.data[i], x, y, x, y);
        if (i == to) break;
    }
}

// The largest right and bottom of a cell's contents; a nested table counts
// with its frame, whatever its cells hold from other passes.
void ContentExtent(FormattedDoc *doc, int32_t cell, int32_t end, int32_t *right, int32_t *bottom)
{
    int64_t r = INT64_MIN, b = INT64_MIN;
    int32_t guard = doc->elements.count;
    for (int32_t i = Layout_At(doc, cell)->next; i >= 0 && i < doc->elements.count && i != end &&
                                                 guard-- > 0;
         i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        // Floats without a picture and docked images are never placed.
        int docked = e->align >= DOC_ALIGN_DOCK_LEFT && e->align <= DOC_ALIGN_DOCK_BOTTOM;
        int floating = e->align == DOC_ALIGN_LEFT || e->align == DOC_ALIGN_RIGHT;
        int unplaced = Layout_IsImage(e->type) && (docked || (floating && !e->detail2.image));
        if (!unplaced) {
            if (e->rect.right > r) r = e->rect.right;
            if (e->rect.bottom > b) b = e->rect.bottom;
        }
        // The frame has just been counted, so the walk goes on from the table end and passes over
        // the nested cells. A table end outside this cell is not followed, or the walk would jump
        // past the place where it has to stop.
        if (e->type == DOC_EL_TABLE && Layout_TableIsClosed(doc, i) && e->detail2.index > i &&
            e->detail2.index < end)
            i = e->detail2.index;
    }
    *right = r == INT64_MIN ? -1 : (int32_t)r;
    *bottom = b == INT64_MIN ? -1 : (int32_t)b;
}

// Lays out a cell line by line with a line state of its own, then measures what it holds. Returns
// the cell end, or -1 when the cell and its end do not match. Width and height are the right and
// bottom coordinates of the contents, so they are sizes only when the box starts at 0, 0, as it
// does while measuring; -1 means that nothing was measured.
int32_t FormatCell(FormattedDoc *doc, const DocRect *box, int32_t cell, int32_t pass,
                   uint32_t generation, HDC__ *dc, int32_t *width, int32_t *height)
{
    *width = *height = -1;
    const DocElement *c = Layout_At(doc, cell);
    if (!c || c->type != DOC_EL_CELL) return -1;
    int32_t end = c->detail1.index;
    const DocElement *e = Layout_At(doc, end);
    if (!e || e->type != DOC_EL_CELL_END || end <= cell) return -1;
    // An empty cell keeps the -1 sizes, and CellStep then raises no column or row for it.
    if (c->next == end) return end;
    if (g_CellDepth >= TABLE_CELL_DEPTH_MAX) {
        EmptyContents(doc, c->next, end, box->left, box->top);
        return end;
    }
    // No return may come between here and the matching decrement, or the count stays raised and
    // later cells reach the depth limit too early.
    g_CellDepth++;

    LineState s;
    memset(&s, 0, sizeof s);
    s.dc = dc;
    s.savedLine = -1;
    s.last = -1;
    s.previous = -1;
    s.leftMargin = box->left;
    s.y = box->top;
    s.rightMargin = box->right;
    s.lineBottom = box->top;
    s.baseline = -1;
    s.gap = -1;
    s.spaceGiven = LAYOUT_SPACE_SWALLOW;
    // Read by the table steps when a table is met inside this cell: the pass decides which phase
    // the table runs and where it stops, the generation whether its widths are already measured.
    s.tablePass = pass;
    s.generation = generation;

    int32_t current = c->next;
    int32_t guard = doc->elements.count + 16;
    while (current >= 0 && current < doc->elements.count && current != end && guard-- > 0) {
        s.first = current;
        Layout_HonourClear(doc, &s);
        Layout_PopMargins(doc, &s);
        s.clear = 0;
        s.floatCount = 0;
        // In a cell every line starts at the left margin alone.
        if (Layout_FormatLine(doc, &s, s.leftMargin)) Layout_AlignLineVertically(doc, &s);
        // While measuring, lines stay at the left: a centred or right-aligned line in a box 32767
        // wide would push the right edge of the contents far out and spoil the measured width.
        if (pass == LAYOUT_PASS_FINAL) {
            if (s.center) Layout_AlignLineHorizontally(doc, &s, 1);
            else if (s.rightAlign) Layout_AlignLineHorizontally(doc, &s, 2);
        }
        if (s.last < 0) s.last = current;
        s.y = s.lineBottom + (s.gap > 0 ? s.gap : 0);
        if (s.floatCount) Layout_PlaceFloats(doc, &s);
        // The line already took in the cell end; following its next element would leave the cell.
        if (s.last == end) break;
        const DocElement *last = Layout_At(doc, s.last);
        current = last ? last->next : -1;
    }
    g_CellDepth--;
    ContentExtent(doc, cell, end, width, height);
    return end;
}

// The grid of a cell, cut to the table; 0 when it spans nothing.
int CellGrid(const Table &t, const DocElement *cell, int32_t *c0, int32_t *c1, int32_t *r0,
             int32_t *r1)
{
    *c0 = cell->firstColumn;
    *c1 = cell->endColumn < t.columns ? cell->endColumn : t.columns;
    *r0 = cell->firstRow;
    *r1 = cell->endRow < t.rows ? cell->endRow : t.rows;
    // The ranges are half open: columns 2 to 5 in a table of 4 become 2 to 4. CellStep divides by
    // both spans, so an empty one has to be refused here.
    return *c0 < *c1 && *r0 < *r1;
}

int32_t TableElementStep(FormattedDoc *doc, LineState *state, int32_t element, int32_t startX,
                         int *endsLine)
{
    Table t;
    DocElement *e = Layout_At(doc, element);
    if (!FindTable(doc, element, &t)) {
        // Not a table the layout can walk: it makes a line of its own.
        SetRect(e, startX, state->y, startX, state->y);
        *endsLine = 1;
        return element;
    }
    TableRecord *r = t.record;
    SizeArrays(r);
    // A nested table stops after the phase its surrounding cell asked for. Met again, it takes the
    // phase that belongs to the pass the cell is in now.
    if (r->passState == TABLE_PASS_DONE_FOR_PASS) r->passState = StateForPass(state->tablePass);
    // The same start as the first edge in EdgesFromWidths: the line's start, the outer border and
    // one spacing.
    int32_t x0 = startX + t.before + t.spacing;
    int32_t y0 = state->y + t.before + t.spacing;
    switch (r->passState) {
    case TABLE_PASS_NEW:
    case TABLE_PASS_DONE:
    case TABLE_PASS_WIDEST:
        r->passState = TABLE_PASS_WIDEST;
        r->originX = x0;
        r->originY = y0;
        Layout_FillColumnArray(&r->columnEdges, x0);
        Layout_FillColumnArray(&r->rowEdges, y0);
        // Widths measured in this generation are kept. Going straight to the table end skips the
        // cells, and TableEndStep still works out the columns from the stored widths, so the frame
        // fits the present margins.
        if (r->widestGeneration == state->generation) return t.end;
        Layout_FillColumnArray(&r->widest, 0);
        r->widestGeneration = state->generation;
        break;
    case TABLE_PASS_NARROWEST:
        if (r->narrowestGeneration == state->generation) return t.end;
        Layout_FillColumnArray(&r->narrowest, 0);
        r->narrowestGeneration = state->generation;
        break;
    case TABLE_PASS_HEIGHTS:
        // Both widths are measured by now, and the columns must be settled before the cells wrap
        // their lines, since the row heights follow from that. The heights are zeroed on each
        // visit, without a generation check, because other margins can change them.
        Layout_TableColumns(r, startX, state->rightMargin, Layout_Resolution(doc));
        Layout_MoveArrayTo(&r->columnEdges, x0);
        r->originX = x0;
        r->originY = y0;
        Layout_FillColumnArray(&r->rowHeights, 0);
        break;
    default:
        r->passState = TABLE_PASS_PLACING;
        r->originX = x0;
        r->originY = y0;
        // Only moved, not worked out again: the cells must be placed in the same columns for which
        // their heights were measured.
        Layout_MoveArrayTo(&r->columnEdges, x0);
        Layout_MoveArrayTo(&r->rowEdges, y0);
        break;
    }
    return e->next;
}

int32_t CellStep(FormattedDoc *doc, LineState *state, int32_t element)
{
    DocElement *e = Layout_At(doc, element);
    Table t;
    DocElement *endElement = Layout_At(doc, e->detail1.index);
    if (!endElement || endElement->type != DOC_EL_CELL_END || e->detail1.index <= element ||
        !FindTable(doc, e->detail2.index, &t))
        return e->next; // a damaged cell: only the cell element is passed over
    int32_t end = e->detail1.index;
    int32_t after = endElement->next;
    TableRecord *r = t.record;
    int32_t c0, c1, r0, r1;
    if (!CellGrid(t, e, &c0, &c1, &r0, &r1)) {
        if (r->passState == TABLE_PASS_PLACING)
            EmptyContents(doc, element, end, r->originX, r->originY);
        return after;
    }
    int32_t width = -1, height = -1;
    DocRect box = {0, 0, 0, 0};
    switch (r->passState) {
    case TABLE_PASS_WIDEST: {
        DocRect provisional = {Get(&r->columnEdges, c0), Get(&r->rowEdges, r0),
                               Get(&r->columnEdges, c1), Get(&r->rowEdges, r1)};
        e->rect = provisional;
        endElement->rect = provisional;
        box.right = kMeasureWidth;
        FormatCell(doc, &box, element, LAYOUT_PASS_WIDEST, state->generation, state->dc, &width,
                   &height);
        if (width >= 0) {
            // A spanning cell asks the same of each of its columns, rounded up so that together
            // they can hold it: 100 over 3 columns gives 34 each.
            int32_t span = c1 - c0, each = (int32_t)(((int64_t)width + span - 1) / span);
            for (int32_t c = c0; c < c1; c++) RaiseTo(&r->widest, c, each);
        }
        break;
    }
    case TABLE_PASS_NARROWEST:
        // The box is still all zero, so a line has no room and the right edge of the contents
        // tells how narrow the cell can get.
        FormatCell(doc, &box, element, LAYOUT_PASS_NARROWEST, state->generation, state->dc,
                   &width, &height);
        if (width >= 0) {
            int32_t span = c1 - c0, each = (int32_t)(((int64_t)width + span - 1) / span);
            for (int32_t c = c0; c < c1; c++) RaiseTo(&r->narrowest, c, each);
        }
        break;
    case TABLE_PASS_HEIGHTS: {
        // The edges enclose more than the contents: from 13 to 71, with padding and cell borders
        // of 6 in all and spacing 2, 50 is left, the width the column was given. A cell across
        // several columns also gains the overhead and spacing between them.
        int64_t content = (int64_t)Get(&r->columnEdges, c1) - Get(&r->columnEdges, c0) -
                          2 * t.padding - t.cellBefore - t.cellAfter - t.spacing;
        box.right = (int32_t)(content < 0 ? 0 : content > kMeasureWidth ? kMeasureWidth : content);
        FormatCell(doc, &box, element, LAYOUT_PASS_HEIGHTS, state->generation, state->dc, &width,
                   &height);
        e = Layout_At(doc, element);
        e->detail3.height = height;
        if (height >= 0) {
            int32_t span = r1 - r0, each = (int32_t)(((int64_t)height + span - 1) / span);
            for (int32_t row = r0; row < r1; row++) RaiseTo(&r->rowHeights, row, each);
        }
        break;
    }
    case TABLE_PASS_PLACING: {
        int32_t left = Get(&r->columnEdges, c0), right = Get(&r->columnEdges, c1);
        int32_t top = Get(&r->rowEdges, r0), bottom = Get(&r->rowEdges, r1);
        int32_t available =
            bottom - top - 2 * t.padding - t.cellBefore - t.cellAfter - t.spacing;
        int32_t offset = 0;
        // With 60 available and contents 20 high, bottom moves them down by 40 and middle by 20;
        // any other alignment starts at the top. The height is the one stored by the heights
        // phase.
        if (e->cellVAlign == DOC_ALIGN_BOTTOM) offset = available - e->detail3.height;
        else if (e->cellVAlign == DOC_ALIGN_MIDDLE) offset = (available - e->detail3.height) / 2;
        box.left = left + t.cellBefore + t.padding;
        box.top = top + t.cellBefore + t.padding + offset;
        box.right = right - t.padding - t.cellAfter - t.spacing;
        box.bottom = bottom - t.padding - t.cellAfter - t.spacing;
        FormatCell(doc, &box, element, LAYOUT_PASS_FINAL, state->generation, state->dc, &width,
                   &height);
        // The next edge lies behind the spacing that follows the cell, so the spacing is taken off
        // at the right and bottom to end the frame at the cell's own border.
        DocRect frame = {left, top, right - t.spacing, bottom - t.spacing};
        Layout_At(doc, element)->rect = frame;
        Layout_At(doc, end)->rect = frame;
        break;
    }
    default:
        break; // not measuring now: the contents keep their places
    }
    return after;
}

// The row edges from the heights, from the line's top.
void RowEdges(const Table &t, int32_t lineY)
{
    TableRecord *r = t.record;
    int64_t y = (int64_t)lineY + t.spacing + t.before;
    int64_t cell = 2 * (int64_t)t.padding + t.cellBefore + t.cellAfter;
    for (int32_t row = 0; row < t.rows; row++) {
        if (row < r->rowEdges.count) r->rowEdges.data[row] = (int32_t)y;
        int32_t h = Get(&r->rowHeights, row);
        // A row without contents gets no padding or borders, just 1 pixel, or 0 when threeD is
        // set. Line top 100, spacing 2, outer border 1, cell overhead 6 and heights 20 and 0
        // without threeD give the edges 103, 131 and 134.
        if (h < 1) y += r->threeD ? 0 : 1;
        else y += h + cell;
        y += t.spacing;
        if (y > 1000000000) y = 1000000000;
    }
    if (t.rows < r->rowEdges.count) r->rowEdges.data[t.rows] = (int32_t)y;
}

int32_t TableEndStep(FormattedDoc *doc, LineState *state, int32_t element, int32_t startX,
                     int *endsLine)
{
    DocElement *e = Layout_At(doc, element);
    Table t;
    if (!FindTable(doc, e->detail1.index, &t) || t.end != element) {
        *endsLine = 1;
        return element;
    }
    TableRecord *r = t.record;
    int32_t pass = state->tablePass;
    int32_t resolution = Layout_Resolution(doc);
    // Ends one phase and picks the next. If the surrounding cell layout runs this very pass, the
    // table stops here for now; otherwise it goes on by itself through narrowest widths, heights
    // and placing.
    switch (r->passState) {
    case TABLE_PASS_WIDEST:
        Layout_TableColumns(r, startX, state->rightMargin, resolution);
        r->passState = pass == LAYOUT_PASS_WIDEST ? TABLE_PASS_DONE_FOR_PASS : TABLE_PASS_NARROWEST;
        break;
    case TABLE_PASS_NARROWEST:
        // In a cell's narrowest pass the right margin is 0, so a table without a requested width
        // gets its narrowest columns, and the frame below passes that width on to the surrounding
        // cell.
        Layout_TableColumns(r, startX, state->rightMargin, resolution);
        r->passState = pass == LAYOUT_PASS_NARROWEST ? TABLE_PASS_DONE_FOR_PASS : TABLE_PASS_HEIGHTS;
        break;
    case TABLE_PASS_HEIGHTS:
        RowEdges(t, state->y);
        r->passState = pass == LAYOUT_PASS_HEIGHTS ? TABLE_PASS_DONE_FOR_PASS : TABLE_PASS_PLACING;
        break;
    case TABLE_PASS_PLACING:
        r->passState = TABLE_PASS_DONE;
        break;
    default:
        r->passState = TABLE_PASS_DONE;
        break;
    }
    // endsLine is still 0 here, so the line is not finished and the same table can be walked again
    // in its new phase.
    if (r->passState != TABLE_PASS_DONE && r->passState != TABLE_PASS_DONE_FOR_PASS)
        return t.element; // the next pass, from the table element again

    // Takes the origin's offsets off again: a first edge of 13 with border 1 and spacing 2 puts
    // the frame at 10. The last edges already lie behind the closing spacing, so only the outer
    // border is added there.
    DocRect frame = {Get(&r->columnEdges, 0) - t.before - t.spacing,
                     Get(&r->rowEdges, 0) - t.before - t.spacing,
                     Get(&r->columnEdges, t.columns) + t.after,
                     Get(&r->rowEdges, t.rows) + t.after};
    Layout_At(doc, t.element)->rect = frame;
    Layout_At(doc, element)->rect = frame;
    state->lineBottom = frame.bottom;
    *endsLine = 1;
    return element;
}

} // namespace

// Returns the element to go on with and sets endsLine once the line is complete. The result need
// not be the following element: a table element can lead straight to its table end, and a table
// end back to its table element. Without a document, state or element the line ends with -1.
int32_t Layout_TableStep(FormattedDoc *doc, LineState *state, int32_t element, int32_t startX,
                         int *endsLine)
{
    *endsLine = 0;
    DocElement *e = doc && state ? Layout_At(doc, element) : nullptr;
    if (!e) {
        *endsLine = 1;
        return -1;
    }
    switch (e->type) {
    case DOC_EL_TABLE: return TableElementStep(doc, state, element, startX, endsLine);
    case DOC_EL_CELL: return CellStep(doc, state, element);
    case DOC_EL_TABLE_END: return TableEndStep(doc, state, element, startX, endsLine);
    default: return e->next;
    }
}

int32_t Layout_FormatCell(FormattedDoc *doc, const DocRect *box, int32_t cell, int32_t pass,
                          uint32_t generation, int32_t *width, int32_t *height)
{
    int32_t w = -1, h = -1;
    int32_t end = -1;
    if (doc && box) {
        // Outside a table step there is no line state to measure with.
        const LayoutHost *host = Layout_Host();
        HDC__ *dc = host->getDC ? host->getDC(nullptr) : nullptr;
        end = FormatCell(doc, box, cell, pass, generation, dc, &w, &h);
        if (dc && host->releaseDC) host->releaseDC(nullptr, dc);
    }
    if (width) *width = w;
    if (height) *height = h;
    return end;
}

void Layout_CellBorderRect(const FormattedDoc *doc, int32_t table, DocRect *out)
{
    if (!out) return;
    *out = DocRect{0, 0, 0, 0};
    const DocElement *e = doc ? Layout_At(doc, table) : nullptr;
    // The answer is refined in stages: an empty box without the element, the element's own box
    // when the table cannot be walked or lacks edges, and otherwise a box built from the edges
    // without the caption's row.
    if (!e) return;
    *out = e->rect;
    Table t;
    if (!FindTable((FormattedDoc *)doc, table, &t)) return;
    const TableRecord *r = t.record;
    if (r->columnEdges.count <= t.columns || r->rowEdges.count <= t.rows) return;
    int32_t first = 0, last = t.rows;
    const DocElement *caption = e->detail3.index > 0 ? Layout_At(doc, e->detail3.index) : nullptr;
    if (caption && caption->type == DOC_EL_CELL && t.rows > 0) {
        // A caption in row 0 moves the top down to the edge of row 1. In any other row it is taken
        // to be the last one, and the bottom moves up to that row's edge.
        if (caption->firstRow == 0) first = 1;
        else last = t.rows - 1;
    }
    out->left = Get(&r->columnEdges, 0) - t.before - t.spacing;
    out->top = Get(&r->rowEdges, first) - t.before - t.spacing;
    out->right = Get(&r->columnEdges, t.columns) + t.after;
    out->bottom = Get(&r->rowEdges, last) + t.after;
    if (!r->threeD) {
        out->right -= 1;
        out->bottom -= 1;
    }
}
