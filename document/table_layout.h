// Table layout beyond the hand-over of document/layout.h: column widths
// from the measured narrowest and widest widths, and the array helpers
// that the table steps use.
#ifndef CORVEX_DOCUMENT_TABLE_LAYOUT_H
#define CORVEX_DOCUMENT_TABLE_LAYOUT_H

#include <stdint.h>

struct IntArray;
struct TableRecord;

// TableRecord.passState
enum {
    TABLE_PASS_NEW = 0,
    TABLE_PASS_WIDEST = 1,
    TABLE_PASS_HEIGHTS = 2,
    TABLE_PASS_PLACING = 3,
    TABLE_PASS_DONE = 4,
    TABLE_PASS_DONE_FOR_PASS = 5, // done for the current pass of the enclosing cell layout
    TABLE_PASS_NARROWEST = 6
};

enum {
    TABLE_WIDTH_SATISFIED = 0x80, // per-column kind mark while widths are distributed
    TABLE_CELL_DEPTH_MAX = 32     // nested cell layouts; deeper cells are not laid out
};

// Column edges from the widths for a table that starts at start x in a
// room up to the right margin; sizes at 72 dpi are scaled to resolution.
void Layout_TableColumns(TableRecord *table, int32_t startX, int32_t rightMargin,
                         int32_t resolution);
// The same without a requested table width: between the narrowest and the
// widest widths, by the room there is.
void Layout_AutoColumns(TableRecord *table, int32_t startX, int32_t rightMargin,
                        int32_t resolution);
// The same for a requested table width: its columns share the content
// width (the table width, scaled, less the frame and cell overhead).
void Layout_DistributeColumns(TableRecord *table, int32_t startX, int32_t contentWidth,
                              int32_t resolution);

// Every entry := value.
void Layout_FillColumnArray(IntArray *array, int32_t value);
// Adds one amount to every entry so that the first becomes value.
void Layout_MoveArrayTo(IntArray *array, int32_t value);
// Sum of the first n entries (never beyond the array's count).
int32_t Layout_SumWidths(const IntArray *array, int32_t n);

// Column and row count of a record, kept within the grid.
int32_t Layout_TableColumnCount(const TableRecord *table);
int32_t Layout_TableRowCount(const TableRecord *table);

#endif
