// Table building: TABLE, TR, TD, TH and CAPTION become table, cell, cell
// end and table end elements, one TableRecord per table, and every cell
// gets its place in the table's grid. Tables nest through the document's
// container stack, innermost last.
#include <string.h>

#include "core/str.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "resources/strings.h"

// Paddings, spacings and border widths go through a single byte, so this is the limit passed when
// they are parsed.
enum { TABLE_BYTE_MAX = 255 };

static DocElement *TableBuild_Element(DocBuilder *b, int32_t index)
{
    return DocElements_At(&b->doc->elements, index);
}

// The record of a table element, or none.
static TableRecord *TableBuild_Record(DocBuilder *b, int32_t table)
{
    DocElement *e = TableBuild_Element(b, table);
    if (!e || e->type != DOC_EL_TABLE) return nullptr;
    return DocTables_At(&b->doc->tables, e->detail1.index);
}

// The open table that a row, cell, caption or table end belongs to: an
// open cell is ended first. -1 outside any table.
static int32_t TableBuild_FindTable(DocBuilder *b)
{
    int32_t kind = 0;
    int32_t top = DocBuilder_CurrentContainer(b, &kind);
    if (top >= 0 && kind == DOC_EL_CELL) {
        // Ending the cell pops it from the container stack, so the top is read again and should
        // now be the table the cell was opened in.
        DocBuilder_EndCell(b, top);
        top = DocBuilder_CurrentContainer(b, &kind);
    }
    if (top < 0 || kind != DOC_EL_TABLE || !TableBuild_Record(b, top)) return -1;
    return top;
}

static uint8_t TableBuild_Byte(const char *text)
{
    return (uint8_t)DocBuilder_ParseNumber(text, 0, TABLE_BYTE_MAX, nullptr);
}

// The element's own attribute comes first, then the inherited code, then the fallback. An unknown
// word counts as no attribute: "baseline" in a row aligned to the top gives top. Real codes must
// be below DOC_ALIGN_UNSET, because the test for an inherited value relies on it.
int DocBuilder_VAlignCode(const char *valign, int inherited, int fallback)
{
    if (valign) {
        if (Str_CaseCmp(valign, "top") == 0) return DOC_ALIGN_TOP;
        if (Str_CaseCmp(valign, "middle") == 0 || Str_CaseCmp(valign, "center") == 0)
            return DOC_ALIGN_MIDDLE;
        if (Str_CaseCmp(valign, "bottom") == 0) return DOC_ALIGN_BOTTOM;
    }
    return inherited < DOC_ALIGN_UNSET ? inherited : fallback;
}

int DocBuilder_HAlignCode(const char *align, int inherited, int fallback)
{
    if (align) {
        if (Str_CaseCmp(align, "left") == 0) return DOC_ALIGN_LEFT;
        if (Str_CaseCmp(align, "right") == 0) return DOC_ALIGN_RIGHT;
        if (Str_CaseCmp(align, "center") == 0 || Str_CaseCmp(align, "middle") == 0)
            return DOC_ALIGN_CENTER;
    }
    return inherited < DOC_ALIGN_UNSET ? inherited : fallback;
}

int DocBuilder_IsBlankElement(const FormattedDoc *doc, int32_t element)
{
    const DocElement *e = doc ? DocElements_At(&doc->elements, element) : nullptr;
    if (!e) return 0;
    if (e->type == DOC_EL_BREAK || e->type == DOC_EL_SPACE) return 1;
    // Only a text of exactly one character can be blank; a longer run is kept even if it is made
    // of blanks.
    if (e->type != DOC_EL_TEXT || e->textLength != 1) return 0;
    // The offset is checked against the pool's length before the character is looked up.
    if ((int64_t)e->textOffset >= (int64_t)TextPool_Length(&doc->text)) return 0;
    return doc->text.ops->isBlank(&doc->text, e->textOffset) ? 1 : 0;
}

// Unlinks the blank elements next to the given one from the chain. They stay in the array, so
// element numbers stored elsewhere remain valid.
void DocBuilder_TrimBlanks(FormattedDoc *doc, int32_t element, int before, int after)
{
    DocElements *el = doc ? &doc->elements : nullptr;
    DocElement *e = el ? DocElements_At(el, element) : nullptr;
    if (!e) return;
    // Each walk takes at most as many steps as there are elements, so a
    // damaged chain cannot hold it.
    if (after) {
        int32_t n = e->next, guard = el->count;
        // Index 0 ends the walk as a negative one does, so element 0 is never skipped as a blank.
        while (n > 0 && n < el->count && guard-- > 0 && DocBuilder_IsBlankElement(doc, n))
            n = el->data[n].next;
        if (n != e->next) {
            e->next = n;
            // The link back must follow the new forward link. When the blanks reached the end of
            // the chain there is no element to link back from, and the given element becomes the
            // last.
            if (n >= 0 && n < el->count) el->data[n].previous = element;
            else if (n < 0) el->last = element;
        }
    }
    if (before) {
        int32_t p = e->previous, guard = el->count;
        while (p > 0 && p < el->count && guard-- > 0 && DocBuilder_IsBlankElement(doc, p))
            p = el->data[p].previous;
        if (p != e->previous && p >= 0 && p < el->count) {
            e->previous = p;
            el->data[p].next = element;
        }
    }
}

// The row part of TR: the next column goes back to 0; a row that was not
// begun already moves the row number on, and from the second row on the
// cells from above cover one row less.
static void TableBuild_StartRow(TableRecord *t, const char *align, const char *valign)
{
    t->nextColumn = 0;
    // EndRow has already moved the number on and left the state at TABLE_ROW_BETWEEN, so the next
    // TR must not do it again. Starting from -1, TR gives 0, its end gives 1, and the following TR
    // stays at 1. Without the end tag the second TR moves from 0 to 1 itself.
    if (t->rowState != TABLE_ROW_BETWEEN) {
        // The number stops at TABLE_GRID_MAX, so rows beyond the grid share that number.
        if (t->currentRow < TABLE_GRID_MAX) t->currentRow++;
        if (t->currentRow >= 1)
            for (int32_t i = 0; i < t->rowSpans.count; i++)
                if (t->rowSpans.data[i] > 0) t->rowSpans.data[i]--;
    }
    t->rowState = TABLE_ROW_OPEN;
    // Unset here means that a cell without its own alignment takes its default.
    t->rowVAlign = (uint8_t)DocBuilder_VAlignCode(valign, DOC_ALIGN_UNSET, DOC_ALIGN_UNSET);
    t->rowHAlign = (uint8_t)DocBuilder_HAlignCode(align, DOC_ALIGN_UNSET, DOC_ALIGN_UNSET);
}

void DocBuilder_BeginTable(DocBuilder *b, const char *align, const char *bgcolor,
                           const char *border, const char *borderStyle, const char *cellPadding,
                           const char *cellSpacing, const char *nowrap, const char *width)
{
    (void)align;
    (void)nowrap;
    if (!b) return;
    FormattedDoc *doc = b->doc;
    int32_t table = DocBuilder_AddElement(b, DOC_EL_TABLE);
    if (table < 0) return;
    b->lineStart = 1;
    int32_t index = DocTables_Add(&doc->tables);
    if (index < 0 || IntArray_Push(&doc->containerStack, table) < 0) {
        // Without a record the markup is not a table: its content flows on
        // as text after a break.
        doc->elements.data[table].type = DOC_EL_BREAK;
        if (DocBuilder_Host()->report)
            DocBuilder_Host()->report(b->window, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    // The element holds the record's number, and TableBuild_Record finds the record through it.
    doc->elements.data[table].detail1.index = index;
    TableRecord *t = &doc->tables.data[index];
    // No row yet; the first row start moves this to 0.
    t->currentRow = -1;
    t->rowHAlign = t->rowVAlign = DOC_ALIGN_UNSET;
    if (bgcolor && *bgcolor) {
        t->background = Color_Parse(bgcolor);
        t->hasBackground = 1;
    }

    int32_t style = DocBuilder_Host()->tableStyle ? DocBuilder_Host()->tableStyle() : 0;
    // A style outside the byte range, negative ones included, becomes 255 and so takes the last
    // border branch below. 0 selects the flat look.
    t->threeD = (uint8_t)(style < 0 || style > TABLE_BYTE_MAX ? TABLE_BYTE_MAX : style);
    // The flat look has fixed padding and spacing and ignores the attributes. In the other styles
    // an attribute replaces the default only if it consists of digits.
    t->padding = t->threeD ? 1 : 2;
    t->spacing = t->threeD ? 2 : 0;
    if (t->threeD) {
        if (DocTables_AllDigits(cellPadding)) t->padding = TableBuild_Byte(cellPadding);
        if (DocTables_AllDigits(cellSpacing)) t->spacing = TableBuild_Byte(cellSpacing);
    }

    uint8_t frame = 0;
    if (border) {
        // BORDER with a value that is not a number still means a frame of 1. With digits, the flat
        // look keeps only whether there is a frame: a border of 5 gives 1 there and 5 in the other
        // styles, while 0 gives none in both.
        frame = 1;
        if (DocTables_AllDigits(border)) {
            uint8_t n = TableBuild_Byte(border);
            frame = t->threeD ? n : (n ? 1 : 0);
        }
    }
    // 0 means no style was given, 1 all, 2 none and 3 frame. DocBuilder_EndCell reads this to
    // decide whether a finished cell keeps its border.
    t->ruleStyle = 0;
    if (borderStyle) {
        if (Str_CaseCmp(borderStyle, "all") == 0) t->ruleStyle = 1;
        else if (Str_CaseCmp(borderStyle, "frame") == 0) t->ruleStyle = 3;
        else if (Str_CaseCmp(borderStyle, "none") == 0) {
            t->ruleStyle = 2;
            // Must come before the widths below, which are all derived from the frame.
            frame = 0;
        }
    }
    if (t->threeD == 0) {
        // In the flat look each cell has a border only on its leading sides and the table only on
        // its trailing ones. Neighbouring cells therefore share one line instead of having two
        // side by side.
        t->outerBorderBefore = 0;
        t->outerBorderAfter = frame;
        t->cellBorderBefore = frame;
        t->cellBorderAfter = 0;
    } else if (t->threeD == 1) {
        // Here only the outer border takes the full width. A frame of 5 gives 5 around the table
        // and 1 around the cells; the branch below would give 5 for both.
        t->outerBorderBefore = t->outerBorderAfter = frame;
        t->cellBorderBefore = t->cellBorderAfter = frame >= 1 ? 1 : 0;
    } else {
        t->outerBorderBefore = t->outerBorderAfter = frame;
        t->cellBorderBefore = t->cellBorderAfter = frame;
    }
    doc->elements.data[table].border = frame;
    DocTables_ParseLength(width, &t->widthKind, &t->widthValue);
}

void DocBuilder_BeginRow(DocBuilder *b, const char *align, const char *nowrap, const char *valign)
{
    (void)nowrap;
    if (!b) return;
    int32_t table = TableBuild_FindTable(b);
    if (table < 0) return;
    TableBuild_StartRow(TableBuild_Record(b, table), align, valign);
}

void DocBuilder_EndRow(DocBuilder *b)
{
    if (!b) return;
    int32_t table = TableBuild_FindTable(b);
    if (table < 0) return;
    TableRecord *t = TableBuild_Record(b, table);
    // Ending a row uses the row start for its side effects: the number moves on, the spans from
    // above shrink and the column returns to 0. The state set afterwards keeps the next TR from
    // counting again, and makes a repeated row end harmless to the count.
    TableBuild_StartRow(t, nullptr, nullptr);
    t->rowState = TABLE_ROW_BETWEEN;
}

// Opens a cell element in the given table and makes it the innermost container. Placing it in the
// grid and saving the font flags are left to the caller, since data cells, headers and captions
// differ there.
int32_t DocBuilder_BeginCell(DocBuilder *b, int32_t table)
{
    if (!b) return -1;
    TableRecord *t = TableBuild_Record(b, table);
    if (!t) return -1;
    // A cell that comes without a TR gets a row of its own.
    if (t->rowState == TABLE_ROW_NONE || t->rowState == TABLE_ROW_BETWEEN)
        TableBuild_StartRow(t, nullptr, nullptr);
    int32_t cell = DocBuilder_AddElement(b, DOC_EL_CELL);
    if (cell < 0) return -1;
    b->lineStart = 1;
    if (IntArray_Push(&b->doc->containerStack, cell) < 0) {
        // A cell that is not on the stack could never be ended, so it is turned into a break and
        // its content flows on.
        b->doc->elements.data[cell].type = DOC_EL_BREAK;
        return -1;
    }
    // The cell remembers its table by element number; DocBuilder_EndCell and DocBuilder_EndTable
    // depend on it.
    b->doc->elements.data[cell].detail2.index = table;
    return cell;
}

// An alignment other than left opens a block inside the cell, closed with
// the cell.
static void TableBuild_OpenAlignBlock(DocBuilder *b, int align)
{
    // The alignment must also be kept in the cell's cellHAlign, from which DocBuilder_EndCell
    // chooses the matching end element.
    if (align == DOC_ALIGN_CENTER) DocBuilder_AddElement(b, DOC_EL_CENTER_BEGIN);
    else if (align == DOC_ALIGN_RIGHT) DocBuilder_AddElement(b, DOC_EL_RIGHT_BEGIN);
}

static void TableBuild_Cell(DocBuilder *b, const char *align, const char *bgcolor,
                            const char *colspan, const char *rowspan, const char *valign,
                            const char *width, int header)
{
    if (!b) return;
    int32_t table = TableBuild_FindTable(b);
    if (table < 0) return;
    // The order matters: finding the table ended any cell still open, and this call may begin a
    // row, so the grid position is worked out only after both.
    int32_t cell = DocBuilder_BeginCell(b, table);
    if (cell < 0) return;
    TableRecord *t = TableBuild_Record(b, table);
    DocElement *e = &b->doc->elements.data[cell];
    if (bgcolor && *bgcolor) {
        e->background = Color_Parse(bgcolor);
        e->hasBackground = 1;
    } else if (t->hasBackground) {
        // A cell without a colour of its own takes the table's.
        e->background = t->background;
        e->hasBackground = 1;
    }
    e->border = t->cellBorderBefore;
    TableGrid grid = {0, 0, 0, 0};
    DocTables_PlaceCell(t, colspan, rowspan, &grid);
    // The ranges are half open: a cell in column 1 that spans two columns has first column 1 and
    // end column 3.
    e->firstColumn = grid.firstColumn;
    e->endColumn = grid.endColumn;
    e->firstRow = grid.firstRow;
    e->endRow = grid.endRow;
    int32_t kind = 0, value = 0;
    DocTables_ParseLength(width, &kind, &value);
    // The width is noted for the cell's first column only, even when it spans several. A later
    // cell with a width in the same column replaces it. The value is stored only once its kind has
    // been.
    if (kind != TABLE_WIDTH_NONE && grid.endColumn > grid.firstColumn &&
        IntArray_Set(&t->columnWidthKinds, grid.firstColumn, kind) == 0)
        IntArray_Set(&t->columnWidthValues, grid.firstColumn, value);
    // The flags of the surrounding text are saved in the cell and put back when it ends. Inside,
    // the text starts plain or bold and inherits nothing from outside, which also keeps nested
    // tables apart.
    e->savedFontFlags = b->fontFlags;
    b->fontFlags = header ? FONT_BOLD : 0;
    e->cellVAlign = (uint8_t)DocBuilder_VAlignCode(valign, t->rowVAlign, DOC_ALIGN_MIDDLE);
    e->cellHAlign = (uint8_t)DocBuilder_HAlignCode(align, t->rowHAlign,
                                                   header ? DOC_ALIGN_CENTER : DOC_ALIGN_LEFT);
    TableBuild_OpenAlignBlock(b, e->cellHAlign);
}

void DocBuilder_DataCell(DocBuilder *b, const char *align, const char *bgcolor,
                         const char *colspan, const char *nowrap, const char *rowspan,
                         const char *valign, const char *width)
{
    (void)nowrap;
    TableBuild_Cell(b, align, bgcolor, colspan, rowspan, valign, width, 0);
}

void DocBuilder_HeaderCell(DocBuilder *b, const char *align, const char *bgcolor,
                           const char *colspan, const char *nowrap, const char *rowspan,
                           const char *valign, const char *width)
{
    (void)nowrap;
    TableBuild_Cell(b, align, bgcolor, colspan, rowspan, valign, width, 1);
}

void DocBuilder_EndCell(DocBuilder *b, int32_t cell)
{
    if (!b) return;
    FormattedDoc *doc = b->doc;
    DocElement *e = TableBuild_Element(b, cell);
    // Only the innermost container can be ended, so a second call for the same cell does nothing.
    if (!e || e->type != DOC_EL_CELL || IntArray_Top(&doc->containerStack) != cell) return;
    b->fontFlags = e->savedFontFlags;
    if (e->cellHAlign == DOC_ALIGN_CENTER) DocBuilder_AddElement(b, DOC_EL_CENTER_END);
    else if (e->cellHAlign == DOC_ALIGN_RIGHT) DocBuilder_AddElement(b, DOC_EL_RIGHT_END);
    int32_t end = DocBuilder_AddElement(b, DOC_EL_CELL_END);
    b->lineStart = 1;
    // Popped before the check on the end element, so the cell does not stay open when that element
    // could not be added.
    IntArray_Pop(&doc->containerStack);
    if (end < 0) return;
    // The cell is looked up by number again, so nothing here depends on the array having stayed in
    // place while elements were added.
    e = &doc->elements.data[cell];
    e->detail1.index = end;

    // Blanks go from just inside the cell's start, from just before the cell, and from just before
    // its end. This has to precede the border test, which takes a cell whose next element is its
    // end as empty.
    DocBuilder_TrimBlanks(doc, cell, 0, 1);
    DocBuilder_TrimBlanks(doc, cell, 1, 0);
    DocBuilder_TrimBlanks(doc, end, 1, 0);

    int32_t table = e->detail2.index;
    TableRecord *t = TableBuild_Record(b, table);
    if (!t) return;
    // With no style given, only an empty cell loses its border; with "none" or "frame" each cell
    // does, and with "all" each keeps it.
    if (e->border > 0) {
        if ((t->ruleStyle == 0 && e->next == end) || t->ruleStyle == 2 || t->ruleStyle == 3)
            e->border = 0;
    }
    // The table's caption has its row to itself. Closing that row here puts a following TR or cell
    // in the next one: after a caption in row 0, the first TR is row 1.
    if (doc->elements.data[table].detail3.index == cell) {
        TableBuild_StartRow(t, nullptr, nullptr);
        t->rowState = TABLE_ROW_BETWEEN;
    }
}

void DocBuilder_BeginCaption(DocBuilder *b, const char *align)
{
    if (!b) return;
    int32_t table = TableBuild_FindTable(b);
    if (table < 0) return;
    TableRecord *t = TableBuild_Record(b, table);
    // A caption is added after its table, so its element number is above 0 and 0 can stand for no
    // caption.
    if (b->doc->elements.data[table].detail3.index != 0) {
        // A second caption is an ordinary one-column cell in a row of its
        // own, placed like any cell so that it covers no other cell.
        if (t->rowState != TABLE_ROW_OPEN || t->nextColumn > 0) {
            if (t->rowState == TABLE_ROW_BETWEEN && t->nextColumn > 0) t->rowState = TABLE_ROW_OPEN;
            TableBuild_StartRow(t, "center", nullptr);
        }
        int32_t cell = DocBuilder_BeginCell(b, table);
        if (cell < 0) return;
        t = TableBuild_Record(b, table);
        DocElement *e = &b->doc->elements.data[cell];
        e->border = 0;
        // Needed although the flags do not change here, because DocBuilder_EndCell restores them
        // from the cell.
        e->savedFontFlags = b->fontFlags;
        TableGrid grid = {0, 0, 0, 0};
        DocTables_PlaceCell(t, nullptr, nullptr, &grid);
        e->firstColumn = grid.firstColumn;
        e->endColumn = grid.endColumn;
        e->firstRow = grid.firstRow;
        e->endRow = grid.endRow;
        return;
    }
    // A caption goes below when asked to, or when a row has already begun, since it can then no
    // longer come first.
    int below = (align && Str_CaseCmp(align, "bottom") == 0) || t->currentRow >= 0;
    // This state keeps the row start from moving the number on. With a bottom caption ahead of all
    // rows the number stays at -1, becomes 0 when the caption ends, and the first TR is still row
    // 0.
    if (below) t->rowState = TABLE_ROW_BETWEEN;
    TableBuild_StartRow(t, "center", nullptr);
    int32_t cell = DocBuilder_BeginCell(b, table);
    if (cell < 0) return;
    t = TableBuild_Record(b, table);
    if (!below) IntArray_Clear(&t->rowSpans);
    DocElement *tableElement = &b->doc->elements.data[table];
    DocElement *e = &b->doc->elements.data[cell];
    e->border = 0;
    e->savedFontFlags = b->fontFlags;
    // Registers the cell as the table's caption, which the caption end, the cell end and the table
    // end all test for.
    tableElement->detail3.index = cell;
    e->firstColumn = 0;
    // A caption does not go through DocTables_PlaceCell, so it claims no column. The number of
    // columns is not known yet; this marker stands until DocBuilder_EndTable puts in the real
    // count.
    e->endColumn = TABLE_CAPTION_END_COLUMN;
    if (below) {
        // Markers as well: the row below the last one is known only at the end of the table.
        e->firstRow = TABLE_CAPTION_BELOW_FIRST;
        e->endRow = TABLE_CAPTION_BELOW_END;
    } else {
        uint16_t row = (uint16_t)(t->currentRow < 0 ? 0 : t->currentRow);
        e->firstRow = row;
        e->endRow = (uint16_t)(row + 1);
    }
    b->fontFlags = FONT_BOLD;
    e->cellVAlign = DOC_ALIGN_UNSET;
    // "top" and "bottom" are not horizontal words, so such a caption falls back to the centring
    // given to its row above.
    e->cellHAlign = (uint8_t)DocBuilder_HAlignCode(align, t->rowHAlign, DOC_ALIGN_CENTER);
    TableBuild_OpenAlignBlock(b, e->cellHAlign);
}

void DocBuilder_EndCaption(DocBuilder *b)
{
    if (!b) return;
    int32_t kind = 0;
    int32_t top = DocBuilder_CurrentContainer(b, &kind);
    if (top < 0 || kind != DOC_EL_CELL) return;
    DocElement *table = TableBuild_Element(b, b->doc->elements.data[top].detail2.index);
    // Only the table's registered caption is ended here. An ordinary cell, or the one made for a
    // second caption, stays open until the next cell, row or table end closes it.
    if (table && table->type == DOC_EL_TABLE && table->detail3.index == top)
        DocBuilder_EndCell(b, top);
}

// The element after i in a table that ends at end, stepping over a closed
// nested table whole: its cells are not this table's, and walking into
// every nested level makes deep nesting cost the square of its depth.
static int32_t TableBuild_NextOwn(const DocElements *el, int32_t i, int32_t end)
{
    const DocElement &e = el->data[i];
    if (e.type == DOC_EL_TABLE) {
        int32_t close = e.detail2.index;
        // The jump is taken only over a nested table whose end lies ahead and inside this one. For
        // any other the walk simply goes to the next element.
        if (close > i && close < end && close < el->count &&
            el->data[close].type == DOC_EL_TABLE_END)
            return el->data[close].next;
    }
    return e.next;
}

void DocBuilder_EndTable(DocBuilder *b)
{
    if (!b) return;
    FormattedDoc *doc = b->doc;
    int32_t table = TableBuild_FindTable(b);
    if (table < 0) return;
    int32_t end = DocBuilder_AddElement(b, DOC_EL_TABLE_END);
    // Popped even if the end element could not be added, so later markup goes to the surrounding
    // container.
    IntArray_Pop(&doc->containerStack);
    b->lineStart = 0;
    if (end < 0) return; // the table stays open for the layout
    DocElements *el = &doc->elements;
    // The table and its end point at each other. TableBuild_NextOwn needs the link from the table
    // to step over it when an enclosing table is finished.
    el->data[table].detail2.index = end;
    el->data[end].detail1.index = table;
    DocBuilder_TrimBlanks(doc, table, 0, 1);
    DocBuilder_TrimBlanks(doc, end, 1, 0);

    TableRecord *t = TableBuild_Record(b, table);
    int32_t caption = el->data[table].detail3.index;
    // Every ordinary cell must have its columns: a second caption claims a
    // column that no row may have used.
    int32_t columns = t->rowSpans.count;
    // Limits the walk to as many steps as there are elements, so a looped chain still ends.
    int32_t guard = el->count;
    for (int32_t i = el->data[table].next; i > 0 && i < el->count && i != end && guard-- > 0;
         i = TableBuild_NextOwn(el, i, end)) {
        const DocElement &c = el->data[i];
        // The caption is left out because its end column is still a marker. If the rows used 2
        // columns and another cell ends at column 3, the table gets 3.
        if (c.type == DOC_EL_CELL && c.detail2.index == table && i != caption &&
            c.endColumn > columns && c.endColumn <= TABLE_GRID_MAX)
            columns = c.endColumn;
    }
    if (columns > TABLE_GRID_MAX) columns = TABLE_GRID_MAX;
    t->columnCount = columns;
    // The index is one past the last column: with 3 columns the entry at 3 is the closing edge.
    IntArray_Set(&t->columnEdges, columns, 0);
    IntArray_Set(&t->narrowest, columns, 0);
    IntArray_Set(&t->widest, columns, 0);
    IntArray_Set(&t->columnWidthKinds, columns, 0);
    IntArray_Set(&t->columnWidthValues, columns, 0);

    // A last row without its end tag has not been counted yet. With rows 0 and 1 the number is 1
    // and moves to 2 here; after an end tag it is 2 already. A table without rows goes from -1 to
    // 0.
    if (t->rowState != TABLE_ROW_BETWEEN && t->currentRow < TABLE_GRID_MAX) t->currentRow++;
    t->rowCount = t->currentRow < 0 ? 0 : t->currentRow;
    guard = el->count;
    for (int32_t i = el->data[table].next; i > 0 && i < el->count && i != end && guard-- > 0;
         i = TableBuild_NextOwn(el, i, end)) {
        DocElement &c = el->data[i];
        // Row spans may reach past the last row. In a table of 2 rows, a cell in row 1 that spans
        // 5 would end at 6 and is cut to 2. This needs the final row count, hence a second walk.
        if (c.type == DOC_EL_CELL && c.detail2.index == table && i != caption &&
            c.endRow > t->rowCount)
            c.endRow = (uint16_t)t->rowCount;
    }
    DocElement *captionCell = caption > 0 ? DocElements_At(el, caption) : nullptr;
    if (captionCell && captionCell->type == DOC_EL_CELL) {
        // Only now is the full width known, so the column marker is replaced.
        captionCell->endColumn = (uint16_t)t->columnCount;
        if (captionCell->firstRow == TABLE_CAPTION_BELOW_FIRST) {
            // A caption below gets an extra row after the others: with 2 rows it takes row 2, ends
            // at 3, and the count becomes 3. This comes after the cut above, so no ordinary cell
            // can reach into that row.
            captionCell->firstRow = (uint16_t)t->rowCount;
            t->rowCount++;
            captionCell->endRow = (uint16_t)t->rowCount;
        }
    }
    // Done after the caption, so that its row is included.
    IntArray_Set(&t->rowEdges, t->rowCount, 0);
    IntArray_Set(&t->rowHeights, t->rowCount, 0);

    // An empty stack means that no enclosing table or cell is open. The grid is complete by now,
    // so the window can be formatted again with the finished table.
    if (doc->openTable && IntArray_IsEmpty(&doc->containerStack)) {
        DocBuilder_AddElement(b, DOC_EL_TABLE_COMPLETE);
        Layout_ReformatWindow(b->window);
    }
}
