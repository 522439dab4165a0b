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
    uint8_t widestGeneration;   // of the last widest-width measure (layout)
    uint8_t narrowestGeneration;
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

#endif
