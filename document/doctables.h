// The table records of a document: one per TABLE, addressed by the index
// that the table element holds. Building and laying out tables fills them;
// this is their storage.
#ifndef CORVEX_DOCUMENT_DOCTABLES_H
#define CORVEX_DOCUMENT_DOCTABLES_H

#include <stdint.h>

#include "document/intarray.h"

// TableRecord.rowState
enum {
    TABLE_ROW_NONE = 0,    // no row yet
    TABLE_ROW_BETWEEN = 1, // between rows; the row number has moved on already
    TABLE_ROW_OPEN = 2
};

// TableRecord.widthKind and the per-column width kinds
enum {
    TABLE_WIDTH_NONE = 0,
    TABLE_WIDTH_PERCENT = 1,
    TABLE_WIDTH_PIXELS = 2
};

struct TableRecord {
    IntArray columnEdges;       // x of each column edge, columns + 1 entries (layout)
    IntArray rowEdges;          // y of each row edge, rows + 1 entries (layout)
    IntArray narrowest;         // per column (layout)
    IntArray widest;            // per column (layout)
    IntArray rowHeights;        // per row (layout)
    int32_t columnCount;        // fixed when the table ends
    int32_t rowCount;
    int32_t originX;            // where the first edges were last put (layout)
    int32_t originY;
    int32_t passState;          // layout pass state
    int32_t widthKind;          // TABLE_WIDTH_*, from TABLE WIDTH
    int32_t widthValue;
    IntArray columnWidthKinds;  // from TD/TH WIDTH, by the cell's first column
    IntArray columnWidthValues;
    IntArray rowSpans;          // per column: rows a cell from above still covers
    int32_t nextColumn;         // of the current row
    int32_t currentRow;         // -1 before the first row
    int32_t rowState;           // TABLE_ROW_*
    uint8_t rowHAlign;          // TR ALIGN, 255 none
    uint8_t rowVAlign;          // TR VALIGN, 255 none
    uint8_t ruleStyle;          // 0 default, 1 "all", 2 "none", 3 "frame"
    uint32_t widestGeneration;  // of the last widest-width measure (layout),
    uint32_t narrowestGeneration; // LAYOUT_GENERATION_INVALID (0) when none
    uint8_t outerBorderBefore;  // pixels at 72 dpi
    uint8_t outerBorderAfter;
    uint8_t cellBorderBefore;
    uint8_t cellBorderAfter;
    uint8_t padding;
    uint8_t spacing;
    uint8_t threeD;             // the TableStyle setting
    uint8_t hasBackground;
    uint32_t background;        // COLORREF
};

// A zeroed DocTables is a valid empty array.
struct DocTables {
    int32_t capacity;
    int32_t count;
    TableRecord *data;
};

// Appends a zeroed record -> its index, or -1 when memory fails. The first
// add makes room for 10 records; a full array doubles, or grows by 20 when
// doubling fails. Records move when the array grows: keep indexes, not
// addresses.
int32_t DocTables_Add(DocTables *tables);
// The record at the index, or none.
TableRecord *DocTables_At(const DocTables *tables, int32_t index);

// Limits of the cell grid. Grid numbers are 16-bit and the two largest
// values mark a caption, so ordinary cells stay at or below TABLE_GRID_MAX;
// a cell that would start beyond it gets an empty span and is not laid out.
enum {
    TABLE_COLSPAN_MAX = 1000,
    TABLE_ROWSPAN_MAX = 65534,
    TABLE_GRID_MAX = 65533,
    TABLE_CAPTION_END_COLUMN = 65535, // caption's end column while the table is open
    TABLE_CAPTION_BELOW_FIRST = 65535, // rows of a caption below, fixed at the table end
    TABLE_CAPTION_BELOW_END = 65534,
    TABLE_LENGTH_MAX = 32767           // WIDTH values, percent or pixels
};

// A cell's place: columns and rows, ends exclusive.
struct TableGrid {
    uint16_t firstColumn;
    uint16_t endColumn;
    uint16_t firstRow;
    uint16_t endRow;
};

struct FormattedDoc;

// 1 when the text is one or more decimal digits and nothing else.
int DocTables_AllDigits(const char *text);
// A WIDTH value (its first 19 characters): digits before a '%' give
// TABLE_WIDTH_PERCENT, digits alone TABLE_WIDTH_PIXELS, anything else
// TABLE_WIDTH_NONE and 0. Numbers saturate at TABLE_LENGTH_MAX.
void DocTables_ParseLength(const char *value, int32_t *kind, int32_t *number);
// Places a cell of the current row: skips columns still covered from above,
// claims up to colspan columns (fewer when a covered column stops it) and
// records rowspan for them -> 0, or -1 when the counters cannot grow (the
// grid is then empty). COLSPAN and ROWSPAN are read saturating, at least 1
// and at most TABLE_COLSPAN_MAX and TABLE_ROWSPAN_MAX.
int DocTables_PlaceCell(TableRecord *record, const char *colspan, const char *rowspan,
                        TableGrid *grid);

// Copies the container stack and every record for a printing copy -> 1, or
// 0 when memory fails (what was copied stays for DocTables_Free). The
// copy's width measures carry no generation, so they are measured again.
int DocTables_Copy(const FormattedDoc *source, FormattedDoc *copy);
int DocTables_CopyRecord(const TableRecord *source, TableRecord *copy);
int DocTables_CopyAll(const DocTables *source, DocTables *copy);
// Frees the container stack, every record's arrays and the records.
void DocTables_Free(FormattedDoc *doc);
void DocTables_FreeRecord(TableRecord *record);
void DocTables_FreeAll(DocTables *tables);

#endif
