// Growable array of signed 32-bit values. A zeroed IntArray is a valid empty
// array; storage comes on the first push. Used for the document's container
// stack and for the per-table arrays of the table records.
#ifndef CORVEX_DOCUMENT_INTARRAY_H
#define CORVEX_DOCUMENT_INTARRAY_H

#include <stdint.h>

struct IntArray {
    int32_t capacity;
    int32_t count;
    int32_t *data;
};

// Appends the value -> its index, or -1 when memory fails (the array is
// unchanged then). The first push makes room for 10; a full array doubles,
// or grows by 20 when doubling fails. New slots read as zero.
int32_t IntArray_Push(IntArray *array, int32_t value);
// Drops the last value; an empty array stays empty.
void IntArray_Pop(IntArray *array);
// Nonzero when the array holds no values.
int IntArray_IsEmpty(const IntArray *array);
// Forgets the values and keeps the storage.
void IntArray_Clear(IntArray *array);
// The last value, or -1 for an empty array (callers check emptiness first).
int32_t IntArray_Top(const IntArray *array);
// 1 and the value when the index holds one, else 0.
int IntArray_Get(const IntArray *array, int32_t index, int32_t *value);
// Stores the value at the index, first appending zeros until the index
// exists -> 0, or -1 when an append fails (nothing is stored then) or the
// index is negative.
int IntArray_Set(IntArray *array, int32_t index, int32_t value);
// Frees the storage and zeroes the array.
void IntArray_Free(IntArray *array);
// Makes copy an independent copy of source (copy's old storage is not
// freed) -> 0, or -1 when memory fails (copy is then empty).
int IntArray_Copy(const IntArray *source, IntArray *copy);

#endif
