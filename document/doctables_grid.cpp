// Attribute values of tables and the placing of cells in the grid.
#include "document/doctables.h"

#include <string.h>

#include "document/builder.h"

// An empty text is no number, and a sign, blank or decimal point fails too: "50" passes, "-5" and
// "12.5" do not.
int DocTables_AllDigits(const char *text)
{
    if (!text || !*text) return 0;
    for (; *text; text++)
        if (*text < '0' || *text > '9') return 0;
    return 1;
}

// Looks at the first 19 characters, cut at the first percent sign; what is left must be all
// digits. "50%" gives TABLE_WIDTH_PERCENT and "120" TABLE_WIDTH_PIXELS, while "20px" or a lone "%"
// gives TABLE_WIDTH_NONE with number 0. Either output may be null.
void DocTables_ParseLength(const char *value, int32_t *kind, int32_t *number)
{
    int32_t k = TABLE_WIDTH_NONE, n = 0;
    if (value) {
        char head[20];
        size_t length = strlen(value);
        if (length > sizeof head - 1) length = sizeof head - 1;
        memcpy(head, value, length);
        head[length] = 0;
        char *percent = strchr(head, '%');
        if (percent) *percent = 0;
        if (DocTables_AllDigits(head)) {
            k = percent ? TABLE_WIDTH_PERCENT : TABLE_WIDTH_PIXELS;
            n = DocBuilder_ParseNumber(head, 0, TABLE_LENGTH_MAX, nullptr);
        }
    }
    if (kind) *kind = k;
    if (number) *number = n;
}

// A span attribute: its number when given, at least 1.
static int32_t DocTables_Span(const char *text, int32_t max)
{
    if (!text || !*text) return 1;
    int32_t n = DocBuilder_ParseNumber(text, 0, max, nullptr);
    return n < 1 ? 1 : n;
}

// A column beyond the array has no counter yet and reads as 0, which means free.
static int32_t DocTables_Counter(const TableRecord *record, int32_t column)
{
    int32_t value = 0;
    return IntArray_Get(&record->rowSpans, column, &value) ? value : 0;
}

// Limits the value before narrowing it, since a bare cast to 16 bits would wrap a large one round.
static uint16_t DocTables_GridValue(int64_t value)
{
    if (value < 0) return 0;
    return (uint16_t)(value > (int64_t)TABLE_GRID_MAX ? (int64_t)TABLE_GRID_MAX : value);
}

// Finds the first free column from nextColumn on, then claims up to colspan columns by storing the
// row span in their counters. With counters 0, 2, 0, nextColumn 0 and colspan 3 the cell gets
// column 0 alone, because column 1 is still covered; the next cell then skips to column 2.
int DocTables_PlaceCell(TableRecord *record, const char *colspan, const char *rowspan,
                        TableGrid *grid)
{
    if (!record || !grid) return -1;
    int32_t rows = DocTables_Span(rowspan, TABLE_ROWSPAN_MAX);
    int32_t columns = DocTables_Span(colspan, TABLE_COLSPAN_MAX);
    int32_t row = record->currentRow < 0 ? 0 : record->currentRow;
    int32_t first = record->nextColumn < 0 ? 0 : record->nextColumn;
    while (first < TABLE_GRID_MAX && DocTables_Counter(record, first) >= 1) first++;

    // Past the last column or row the grid can hold: an empty span, which
    // the layout leaves out.
    if (first >= TABLE_GRID_MAX || row >= TABLE_GRID_MAX) {
        grid->firstColumn = grid->endColumn = DocTables_GridValue(first);
        grid->firstRow = grid->endRow = DocTables_GridValue(row);
        record->nextColumn = first;
        return 0;
    }

    int32_t end = first;
    int status = 0;
    if (first < record->rowSpans.count) {
        // Columns used by earlier rows: claim them one by one, stopping at
        // one that a cell from above still covers.
        if (IntArray_Set(&record->rowSpans, first, rows) < 0) status = -1;
        else end = first + 1;
        while (status == 0 && end - first < columns && end < TABLE_GRID_MAX &&
               DocTables_Counter(record, end) < 1) {
            if (IntArray_Set(&record->rowSpans, end, rows) < 0) status = -1;
            else end++;
        }
    } else {
        // No counters exist from here on, so no cell from above can be in the way and the loop
        // needs no check for one.
        for (; end - first < columns && end < TABLE_GRID_MAX; end++)
            if (IntArray_Set(&record->rowSpans, end, rows) < 0) {
                status = -1;
                break;
            }
    }
    record->nextColumn = end;
    grid->firstColumn = (uint16_t)first;
    grid->endColumn = (uint16_t)end;
    grid->firstRow = (uint16_t)row;
    // Summed in 64 bits and then limited, so a tall span near the bottom ends at TABLE_GRID_MAX.
    grid->endRow = DocTables_GridValue((int64_t)row + rows);
    // After a failed write the cell gets an empty span, though columns claimed before the failure
    // keep their counters.
    if (status < 0) grid->endColumn = grid->firstColumn;
    return status;
}
