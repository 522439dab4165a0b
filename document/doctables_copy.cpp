// Copying the table data of a document for printing, and freeing it.
#include "document/doctables.h"

#include <string.h>

#include "core/mem.h"
#include "document/doc.h"

// The eight arrays of a record, in record order.
static IntArray *DocTables_Array(TableRecord *record, int which)
{
    // Index 7 and anything out of range fall to the default, so a ninth array needs a case of its
    // own here as well as a larger TABLE_ARRAYS. With only the count raised, rowSpans would be
    // copied and freed twice.
    switch (which) {
    case 0: return &record->columnEdges;
    case 1: return &record->rowEdges;
    case 2: return &record->narrowest;
    case 3: return &record->widest;
    case 4: return &record->rowHeights;
    case 5: return &record->columnWidthKinds;
    case 6: return &record->columnWidthValues;
    default: return &record->rowSpans;
    }
}

enum { TABLE_ARRAYS = 8 };

// A failed array does not stop the loop: the other arrays and the plain fields are still copied,
// and the result 0 tells the caller that the copy is incomplete.
int DocTables_CopyRecord(const TableRecord *source, TableRecord *copy)
{
    if (!source || !copy) return 0;
    int ok = 1;
    for (int i = 0; i < TABLE_ARRAYS; i++)
        if (IntArray_Copy(DocTables_Array((TableRecord *)source, i), DocTables_Array(copy, i)) < 0)
            ok = 0;
    copy->columnCount = source->columnCount;
    copy->rowCount = source->rowCount;
    copy->originX = source->originX;
    copy->originY = source->originY;
    copy->passState = source->passState;
    copy->nextColumn = source->nextColumn;
    copy->currentRow = source->currentRow;
    copy->widthKind = source->widthKind;
    copy->widthValue = source->widthValue;
    copy->outerBorderBefore = source->outerBorderBefore;
    copy->outerBorderAfter = source->outerBorderAfter;
    copy->cellBorderBefore = source->cellBorderBefore;
    copy->cellBorderAfter = source->cellBorderAfter;
    copy->padding = source->padding;
    copy->spacing = source->spacing;
    copy->threeD = source->threeD;
    // The painter fills a table with its background on paper too.
    copy->hasBackground = source->hasBackground;
    copy->background = source->background;
    return ok;
}

// The copy is zeroed first, so arrays it held before are dropped without being freed. A missing or
// empty source gives an empty copy and counts as success.
int DocTables_CopyAll(const DocTables *source, DocTables *copy)
{
    if (!copy) return 0;
    memset(copy, 0, sizeof *copy);
    if (!source || source->count <= 0 || !source->data) return 1;
    copy->data = (TableRecord *)Mem_Calloc((size_t)source->count, sizeof(TableRecord));
    if (!copy->data) return 0;
    // The count covers all records before they are filled. If record 2 of 5 fails, the loop ends
    // there, yet DocTables_FreeAll still walks all 5, the untouched ones being zero.
    copy->capacity = copy->count = source->count;
    int ok = 1;
    for (int32_t i = 0; i < source->count && ok; i++)
        ok = DocTables_CopyRecord(&source->data[i], &copy->data[i]);
    return ok;
}

// The tables are copied even after the container stack failed, so copy->tables is in a defined
// state when the caller passes the document to DocTables_Free.
int DocTables_Copy(const FormattedDoc *source, FormattedDoc *copy)
{
    if (!source || !copy) return 0;
    int ok = IntArray_Copy(&source->containerStack, &copy->containerStack) == 0;
    if (!DocTables_CopyAll(&source->tables, &copy->tables)) ok = 0;
    return ok;
}

void DocTables_FreeRecord(TableRecord *record)
{
    if (!record) return;
    for (int i = 0; i < TABLE_ARRAYS; i++) IntArray_Free(DocTables_Array(record, i));
}

void DocTables_FreeAll(DocTables *tables)
{
    if (!tables) return;
    // The arrays hang off the records, so they have to go before the block that holds the records.
    for (int32_t i = 0; tables->data && i < tables->count; i++)
        DocTables_FreeRecord(&tables->data[i]);
    Mem_Free(tables->data);
    // With count 0 and no data left, a second call finds no records to walk.
    memset(tables, 0, sizeof *tables);
}

void DocTables_Free(FormattedDoc *doc)
{
    if (!doc) return;
    IntArray_Free(&doc->containerStack);
    DocTables_FreeAll(&doc->tables);
}
