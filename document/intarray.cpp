/*
 * Keeps 32-bit values in one heap block that serves as both array and stack. Growth happens in the
 * push, which the indexed store also uses to reach a slot past the end, while popping and clearing
 * only lower the count and keep the block. The count never exceeds the capacity.
 */
#include "document/intarray.h"

#include <stddef.h>
#include <string.h>

#include "core/mem.h"

// Reallocates to the new capacity and zeroes the slots from count on.
static int IntArray_Resize(IntArray *array, int64_t capacity)
{
    // The second limit matters where size_t is 32 bits, since the byte count could wrap there.
    if (capacity <= array->capacity || capacity > INT32_MAX ||
        (uint64_t)capacity > SIZE_MAX / sizeof(int32_t))
        return -1;
    int32_t *data = (int32_t *)Mem_Realloc(array->data, (size_t)capacity * sizeof(int32_t));
    if (!data) return -1;
    memset(data + array->count, 0, (size_t)(capacity - array->count) * sizeof(int32_t));
    array->data = data;
    array->capacity = (int32_t)capacity;
    return 0;
}

int32_t IntArray_Push(IntArray *array, int32_t value)
{
    if (!array) return -1;
    if (!array->data || array->capacity == 0) {
        int32_t *data = (int32_t *)Mem_Calloc(10, sizeof(int32_t));
        if (!data) return -1;
        Mem_Free(array->data);
        array->data = data;
        array->capacity = 10;
        array->count = 0;
    } else if (array->count >= array->capacity) {
        // The sum is done in 64 bits so it cannot overflow. At capacity 1073741824 doubling asks
        // for 2147483648, which is over INT32_MAX and refused, so 20 more are tried.
        if (IntArray_Resize(array, (int64_t)array->capacity * 2) < 0 &&
            IntArray_Resize(array, (int64_t)array->capacity + 20) < 0)
            return -1;
    }
    array->data[array->count] = value;
    return array->count++;
}

void IntArray_Pop(IntArray *array)
{
    if (array && array->count > 0) array->count--;
}

int IntArray_IsEmpty(const IntArray *array)
{
    return !array || array->count < 1;
}

void IntArray_Clear(IntArray *array)
{
    if (array) array->count = 0;
}

int32_t IntArray_Top(const IntArray *array)
{
    if (IntArray_IsEmpty(array)) return -1;
    return array->data[array->count - 1];
}

int IntArray_Get(const IntArray *array, int32_t index, int32_t *value)
{
    if (!array || index < 0 || index >= array->count) return 0;
    if (value) *value = array->data[index];
    return 1;
}

int IntArray_Set(IntArray *array, int32_t index, int32_t value)
{
    if (!array || index < 0) return -1;
    // With 2 values and index 5, zeros go in at 2 to 5 and slot 5 is then overwritten. If a push
    // fails, zeros already appended stay.
    while (array->count <= index)
        if (IntArray_Push(array, 0) < 0) return -1;
    array->data[index] = value;
    return 0;
}

void IntArray_Free(IntArray *array)
{
    if (!array) return;
    Mem_Free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

int IntArray_Copy(const IntArray *source, IntArray *copy)
{
    if (!copy) return -1;
    copy->data = nullptr;
    copy->capacity = 0;
    copy->count = 0;
    if (!source || !source->data || source->capacity <= 0) return 0;
    // Allocates the full capacity, zeroed, so slots past the count read as zero in the copy.
    int32_t *data = (int32_t *)Mem_Calloc((size_t)source->capacity, sizeof(int32_t));
    if (!data) return -1;
    memcpy(data, source->data, (size_t)source->count * sizeof(int32_t));
    copy->data = data;
    copy->capacity = source->capacity;
    copy->count = source->count;
    return 0;
}
