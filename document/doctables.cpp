/*
 * Stores a document's table records in one growing array, where DocTables_Add hands out indexes
 * and DocTables_At turns them back into addresses. Capacity goes from 10 to 20 to 40, with unused
 * slots kept zeroed.
 */
#include "document/doctables.h"

#include <stddef.h>
#include <string.h>

#include "core/mem.h"

static int DocTables_Resize(DocTables *tables, int64_t capacity)
{
    // The 64-bit capacity lets doubling be checked before it is narrowed, and the byte count is
    // checked against SIZE_MAX.
    if (capacity <= tables->capacity || capacity > INT32_MAX ||
        (uint64_t)capacity > SIZE_MAX / sizeof(TableRecord))
        return -1;
    TableRecord *data =
        (TableRecord *)Mem_Realloc(tables->data, (size_t)capacity * sizeof(TableRecord));
    // The fields change only after success, so DocTables_Add can retry with a smaller growth.
    if (!data) return -1;
    memset(data + tables->count, 0, (size_t)(capacity - tables->count) * sizeof(TableRecord));
    tables->data = data;
    tables->capacity = (int32_t)capacity;
    return 0;
}

int32_t DocTables_Add(DocTables *tables)
{
    if (!tables) return -1;
    if (!tables->data || tables->capacity == 0) {
        TableRecord *data = (TableRecord *)Mem_Calloc(10, sizeof(TableRecord));
        if (!data) return -1;
        Mem_Free(tables->data);
        tables->data = data;
        tables->capacity = 10;
        tables->count = 0;
    } else if (tables->count >= tables->capacity) {
        if (DocTables_Resize(tables, (int64_t)tables->capacity * 2) < 0 &&
            DocTables_Resize(tables, (int64_t)tables->capacity + 20) < 0)
            return -1;
    }
    memset(&tables->data[tables->count], 0, sizeof(TableRecord));
    return tables->count++;
}

TableRecord *DocTables_At(const DocTables *tables, int32_t index)
{
    if (!tables || index < 0 || index >= tables->count) return nullptr;
    return &tables->data[index];
}
