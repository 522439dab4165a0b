/*
 * Keeps text as one run of bytes that grows at its end, and offers the operations on it as plain
 * functions and through one shared table. TextPool_Init gives a pool its store and that table;
 * TextPool_Append then makes room with TextPool_HasRoom and TextPool_Grow before it writes at
 * used. Copying, comparing and blank tests first cut their range with TextPool_Available. Growing
 * may move the store, so an address into it holds only until then, while an offset stays good.
 */
#include "document/textpool.h"

#include <stddef.h>
#include <string.h>

#include "core/mem.h"

// The entries must keep the field order of TextOps. The three null slots cannot be called until
// TextPool_SetDeviceOps has filled them.
static TextOps s_textOps = {
    TextPool_StrLen, nullptr, TextPool_CopyOut, TextPool_Append,
    nullptr,         nullptr, TextPool_IsBlank, TextPool_Compare,
};

const TextOps *TextPool_Ops(void)
{
    return &s_textOps;
}

void TextPool_SetDeviceOps(int32_t (*draw)(TextPool *, const FontRecord *, uint32_t, int32_t,
                                           HDC__ *, int32_t, int32_t, const tagRECT *, uint32_t),
                           int32_t (*measureFont)(TextPool *, const FontRecord *, LineState *,
                                                  uint32_t, int32_t, tagSIZE *),
                           int32_t (*width)(TextPool *, const FontRecord *, LineState *,
                                            uint32_t, int32_t))
{
    s_textOps.draw = draw;
    s_textOps.measureFont = measureFont;
    s_textOps.width = width;
}

int TextPool_Init(TextPool *pool)
{
    if (!pool) return -1;
    pool->ops = &s_textOps;
    pool->used = 0;
    pool->data = (char *)Mem_Calloc(TEXTPOOL_INITIAL, 1);
    pool->capacity = pool->data ? TEXTPOOL_INITIAL : 0;
    return pool->data ? 0 : -1;
}

void TextPool_Free(TextPool *pool)
{
    if (!pool) return;
    Mem_Free(pool->data);
    pool->data = nullptr;
    pool->capacity = 0;
    pool->used = 0;
}

void TextPool_Copy(const TextPool *source, TextPool *copy)
{
    if (!source || !copy) return;
    // Both pools now hold the same address, so only one may free it, and neither may grow while
    // the other is still used: the other's data would not follow.
    copy->data = source->data;
    copy->capacity = source->capacity;
    copy->used = source->used;
    copy->ops = source->ops;
}

char *TextPool_Ptr(const TextPool *pool, uint32_t offset)
{
    return pool->data + offset;
}

int32_t TextPool_Length(const TextPool *pool)
{
    return pool->used;
}

// How many bytes of pool text lie at offset, at most count. Reads never go
// past what was appended, whatever offset or count the caller gives.
static int32_t TextPool_Available(const TextPool *pool, uint32_t offset, int32_t count)
{
    // With 10 bytes used, offset 8 and count 5 give 2. Testing used for zero or less first keeps
    // the unsigned casts meaningful.
    if (!pool || !pool->data || count <= 0 || pool->used <= 0 || offset >= (uint32_t)pool->used)
        return 0;
    uint32_t left = (uint32_t)pool->used - offset;
    return (uint32_t)count < left ? count : (int32_t)left;
}

char *TextPool_AppendToString(char *dest, const TextPool *pool, uint32_t offset, int32_t length)
{
    if (!dest) return dest;
    int32_t n = TextPool_Available(pool, offset, length);
    // The caller provides room for the present string, the added characters and the terminator. A
    // zero byte in the pool ends the copy early.
    char *end = dest + strlen(dest);
    const char *text = n > 0 ? pool->data + offset : nullptr;
    int32_t i = 0;
    for (; i < n && text[i]; i++) end[i] = text[i];
    end[i] = '\0';
    return dest;
}

int TextPool_HasRoom(const TextPool *pool, int32_t n)
{
    return (int64_t)pool->used + n < (int64_t)pool->capacity;
}

static int TextPool_Resize(TextPool *pool, int64_t capacity)
{
    if (capacity <= 0 || capacity > INT32_MAX || (uint64_t)capacity > SIZE_MAX) return -1;
    // The result goes into a local first, so the pool keeps its old store and capacity when this
    // fails.
    char *data = (char *)Mem_Realloc(pool->data, (size_t)capacity);
    if (!data) return -1;
    if (capacity > pool->used)
        memset(data + pool->used, 0, (size_t)(capacity - pool->used));
    pool->data = data;
    pool->capacity = (int32_t)capacity;
    return 0;
}

int TextPool_Grow(TextPool *pool, int32_t n)
{
    if (!pool || n < 0) return -1;
    int64_t wanted = (int64_t)pool->used + n;
    // With capacity 8192 and 8190 used, 10 more bytes give 12288, but 5000 more need 13190 and get
    // exactly that. Growing by half keeps single-character appends from resizing each time.
    int64_t capacity = (int64_t)pool->capacity * 3 / 2;
    if (wanted > capacity) capacity = wanted;
    if (TextPool_Resize(pool, capacity) == 0) return 0;
    int64_t step = ((int64_t)n / TEXTPOOL_INITIAL + 1) * TEXTPOOL_INITIAL;
    return TextPool_Resize(pool, (int64_t)pool->used + step);
}

int32_t TextPool_StrLen(const char *text)
{
    if (!text) return 0;
    size_t n = strlen(text);
    return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

int32_t TextPool_CopyOut(const TextPool *pool, char *dest, uint32_t offset, int32_t count)
{
    if (!dest || count <= 0) return 0;
    int32_t n = TextPool_Available(pool, offset, count);
    int32_t i = 0;
    for (; i < n && pool->data[offset + i]; i++) dest[i] = pool->data[offset + i];
    // The rest of dest is zeroed up to count, so dest must hold count bytes even when the text is
    // shorter.
    for (; i < count; i++) dest[i] = '\0';
    return 0;
}

int32_t TextPool_Append(TextPool *pool, const char *text, int32_t length)
{
    if (!pool || !text) return 0;
    if (length <= 0) length = TextPool_StrLen(text);
    if (length <= 0) return 0;
    // Text taken from the pool itself must be found again after the store
    // moved.
    uintptr_t start = (uintptr_t)pool->data, at = (uintptr_t)text;
    int inside = pool->data && at >= start && at < start + (uint32_t)pool->capacity;
    // The offset is taken before growing, because the old address may no longer be valid
    // afterwards.
    size_t from = inside ? (size_t)(at - start) : 0;
    if (!TextPool_HasRoom(pool, length) && TextPool_Grow(pool, length) < 0) return 0;
    if (inside) text = pool->data + from;
    // The builder appends one character at a time.
    if (length == 1) pool->data[pool->used] = *text;
    else memmove(pool->data + pool->used, text, (size_t)length);
    pool->used += length;
    return length;
}

int32_t TextPool_IsBlank(const TextPool *pool, uint32_t offset)
{
    return TextPool_Available(pool, offset, 1) == 1 && pool->data[offset] == ' ';
}

int32_t TextPool_Compare(const TextPool *pool, const char *text, uint32_t offset, int32_t count)
{
    if (count <= 0) return 0;
    if (!text) text = "";
    int32_t n = TextPool_Available(pool, offset, count);
    const unsigned char *a = (const unsigned char *)text;
    for (int32_t i = 0; i < count; i++) {
        // Bytes past the pool's end count as zero: pool text "ab" equals "ab" at count 3, while
        // "abc" compares greater.
        unsigned char b = i < n ? (unsigned char)pool->data[offset + i] : 0;
        if (a[i] != b) return a[i] < b ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}
