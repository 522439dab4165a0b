// The plain-text writer behind Save As text and copying the selection.
#include "document/textexport.h"

#include "core/buf.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/style.h"

namespace {

// A count of zero or less writes nothing. A failed append only sets the mark: the loops stop on it
// and Finish turns it into a null result. The column is left to the caller.
void Put(TextExportWriter *w, const char *bytes, int32_t count)
{
    if (count > 0 && Buf_Append(w->out, bytes, (uint32_t)count) < 0) w->failed = 1;
}

void PutChar(TextExportWriter *w, char c)
{
    if (Buf_AppendChar(w->out, (unsigned char)c) < 0) w->failed = 1;
}

// An element whose style cannot be looked up counts as filled, so its text is wrapped.
bool Filled(const FormattedDoc *doc, const DocElement *e)
{
    if (!doc->style || e->style >= STYLE_COUNT || !doc->style->styles[e->style]) return true;
    return doc->style->styles[e->style]->fill != 0;
}

// Pool text of a run, clipped to what the pool holds.
const char *RunText(const FormattedDoc *doc, const DocElement *e, int32_t *length)
{
    *length = 0;
    if (!doc->text.data || (int64_t)e->textOffset >= (int64_t)doc->text.used) return "";
    // The subtraction is done in 64 bits so that the room left is compared with textLength before
    // it is narrowed.
    int64_t room = (int64_t)doc->text.used - e->textOffset;
    *length = e->textLength < room ? e->textLength : (int32_t)room;
    return doc->text.data + e->textOffset;
}

void WriteRunPart(TextExportWriter *w, const DocElement *e, int32_t from, int32_t to)
{
    int32_t length;
    const char *text = RunText(w->doc, e, &length);
    // The end is inclusive, so a run of 10 characters with to = -1 ends at 9 and gives 10 - 0 = 10
    // characters. An empty run ends at -1, below from, and returns before anything is written.
    if (to < 0 || to >= length) to = length - 1;
    if (from < 0) from = 0;
    if (from > to) return;
    if (Filled(w->doc, e)) {
        TextExport_WrapText(w, text + from, to - from + 1);
    } else {
        // Unfilled text goes out in one piece, whatever its length, so column can pass
        // TEXTEXPORT_COLUMNS here.
        TextExport_Indent(w);
        Put(w, text + from, to - from + 1);
        w->column += to - from + 1;
    }
}

// The writer's entry for the table, made when a selection starts inside
// it; none past the nesting depth.
TextExportTable *TableEntry(TextExportWriter *w, int32_t table)
{
    for (int32_t i = w->tableCount - 1; i >= 0; i--)
        if (w->tables[i].table == table) return &w->tables[i];
    if (w->tableCount >= TEXTEXPORT_TABLE_DEPTH) return nullptr;
    // Row -1 marks an entry without a cell yet: CellStart then puts a blank, not a line end, after
    // text already on the line.
    TextExportTable *t = &w->tables[w->tableCount++];
    t->table = table;
    t->row = -1;
    return t;
}

// Words of neighbouring cells stay apart: a blank between the cells of a
// row (and before a first cell that follows text on its line), a line end
// where a row ends.
void CellStart(TextExportWriter *w, const DocElement *cell)
{
    TextExportTable *t = TableEntry(w, cell->detail2.index);
    if (!t) return;
    if (w->column > 0) {
        // Cells with first rows 0, 0 and 1, each holding text, give the first text, a blank, the
        // second text, a line end, the third text. At column 0 nothing is put out, so empty cells
        // add no blanks or lines at the start of a line.
        if (t->row >= 0 && cell->firstRow != t->row) {
            TextExport_NewLine(w);
        } else {
            PutChar(w, ' ');
            w->column++;
        }
    }
    t->row = cell->firstRow;
}

void TableEnd(TextExportWriter *w, int32_t table)
{
    for (int32_t i = w->tableCount - 1; i >= 0; i--) {
        if (w->tables[i].table != table) continue;
        // Cutting the count back to this entry also drops tables entered after it that had no end
        // element of their own.
        w->tableCount = i;
        if (w->column > 0) TextExport_NewLine(w);
        return;
    }
}

} // namespace

void TextExport_NewLine(TextExportWriter *w)
{
    Put(w, "\r\n", 2);
    w->lines++;
    w->column = 0;
    w->indentPending = 1;
}

void TextExport_Indent(TextExportWriter *w)
{
    if (!w->indentPending) return;
    // Depth 5 gives two tabs. With no tabs to write the mark stays set, so a deeper level reached
    // later can still indent.
    int32_t tabs = w->depth / 2;
    for (int32_t i = 0; i < tabs; i++) PutChar(w, '\t');
    if (tabs > 0) w->indentPending = 0;
}

void TextExport_WrapText(TextExportWriter *w, const char *text, int32_t length)
{
    // Each pass either writes something or moves to column 0, where the next pass must write, so
    // the loop ends.
    while (length > 0 && !w->failed) {
        if (w->column + length <= TEXTEXPORT_COLUMNS) {
            TextExport_Indent(w);
            Put(w, text, length);
            w->column += length;
            return;
        }
        // The character at offset limit is the first that does not fit.
        int32_t limit = TEXTEXPORT_COLUMNS - w->column;
        int32_t blank = -1;
        // With column 70 and 10 characters left, limit is 2 and the search tries offsets 2 and 1.
        // A blank at offset 2 is written before the line end, so only that blank can stand past
        // the last column.
        for (int32_t i = limit < length - 1 ? limit : length - 1; i >= 1; i--) {
            if (text[i] == ' ') {
                blank = i;
                break;
            }
        }
        if (blank >= 0) {
            TextExport_Indent(w);
            Put(w, text, blank + 1);
            text += blank + 1;
            // Without a blank, a word that began mid-line is retried whole on the next line. Only
            // at column 0 is it cut, and there more than TEXTEXPORT_COLUMNS characters are known
            // to remain.
            length -= blank + 1;
        } else if (w->column == 0) {
            TextExport_Indent(w);
            Put(w, text, TEXTEXPORT_COLUMNS);
            text += TEXTEXPORT_COLUMNS;
            length -= TEXTEXPORT_COLUMNS;
        }
        TextExport_NewLine(w);
    }
}

void TextExport_Element(TextExportWriter *w, int32_t index, int32_t from, int32_t to)
{
    const DocElement *e = DocElements_At(&w->doc->elements, index);
    if (!e) return;
    switch (e->type) {
    case DOC_EL_TEXT:
        WriteRunPart(w, e, from, to);
        break;
    case DOC_EL_SPACE:
        for (int i = 0; i < e->count; i++) TextExport_NewLine(w);
        break;
    case DOC_EL_RULE: {
        TextExport_NewLine(w);
        char line[TEXTEXPORT_COLUMNS];
        for (char &c : line) c = '-';
        Put(w, line, TEXTEXPORT_COLUMNS);
        TextExport_NewLine(w);
        break;
    }
    case DOC_EL_BREAK:
        // In filled text a break at the start of a line adds no empty line; in unfilled text every
        // break counts.
        if (!(Filled(w->doc, e) && w->column == 0)) TextExport_NewLine(w);
        w->indentPending = 1;
        break;
    case DOC_EL_LIST_BEGIN: case DOC_EL_LIST_END: case DOC_EL_INDENT_IN:
    case DOC_EL_INDENT_OUT: case DOC_EL_ITEM_BODY: case DOC_EL_ITEM_END:
        // Only the level is noted here; the tabs come with the next text that finds an indent
        // pending.
        w->depth = e->indentLevel;
        break;
    case DOC_EL_TAB:
        PutChar(w, '\t');
        break;
    case DOC_EL_CELL:
        CellStart(w, e);
        break;
    case DOC_EL_TABLE_END:
        TableEnd(w, e->detail1.index);
        break;
    default:
        break;
    }
}

namespace {

// The writer is zeroed first, so no indent is pending and the first line gets no tabs until a line
// end or a break sets the mark.
Buf *Begin(TextExportWriter *w, const FormattedDoc *doc)
{
    *w = TextExportWriter();
    w->doc = doc;
    w->out = Buf_New();
    return w->out;
}

// Partial text is never handed out: after a failure the buffer is freed. Otherwise it passes to
// the caller.
Buf *Finish(TextExportWriter *w)
{
    if (w->failed) {
        Buf_Free(w->out);
        return nullptr;
    }
    return w->out;
}

// The walk follows the next links, not array order; a link that leads to no element gives -1,
// which ends the loops.
int32_t NextOf(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = DocElements_At(&doc->elements, index);
    return e && DocElements_At(&doc->elements, e->next) ? e->next : -1;
}

} // namespace

Buf *TextExport_DocumentText(const FormattedDoc *doc, TextExportStepFn step, void *context)
{
    if (!doc) return nullptr;
    TextExportWriter w;
    if (!Begin(&w, doc)) return nullptr;
    // The guard bounds the walk by the element count, so links that form a circle cannot keep it
    // running.
    int32_t guard = doc->elements.count;
    for (int32_t i = doc->elements.count > 0 ? 0 : -1; i >= 0 && guard-- >= 0 && !w.failed;
         i = NextOf(doc, i)) {
        TextExport_Element(&w, i, 0, -1);
        if (step) step(context);
    }
    return Finish(&w);
}

Buf *TextExport_SelectionText(const FormattedDoc *doc, const DocPos *start, const DocPos *end,
                              TextExportStepFn step, void *context)
{
    if (!doc || !start || !end || start->element < 0 || end->element < 0) return nullptr;
    const DocElement *first = DocElements_At(&doc->elements, start->element);
    if (!first || !DocElements_At(&doc->elements, end->element)) return nullptr;
    TextExportWriter w;
    if (!Begin(&w, doc)) return nullptr;
    int32_t i = start->element;
    if (first->type == DOC_EL_TEXT) {
        // When both ends lie in one run, both offsets must go into a single call; otherwise the
        // first run is written from its offset and the loop below starts at the element after it.
        if (start->element == end->element) {
            TextExport_Element(&w, i, start->offset, end->offset);
            if (step) step(context);
            return Finish(&w);
        }
        TextExport_Element(&w, i, start->offset, -1);
        if (step) step(context);
        i = NextOf(doc, i);
    }
    int32_t guard = doc->elements.count;
    // The end is recognised only by its index, so start must come before it in link order;
    // otherwise the walk goes on to the last element.
    for (; i >= 0 && guard-- >= 0 && !w.failed; i = NextOf(doc, i)) {
        if (i == end->element) {
            const DocElement *e = &doc->elements.data[i];
            if (e->type == DOC_EL_TEXT) TextExport_Element(&w, i, 0, end->offset);
            else TextExport_Element(&w, i, 0, -1);
            if (step) step(context);
            break;
        }
        TextExport_Element(&w, i, 0, -1);
        if (step) step(context);
    }
    return Finish(&w);
}
