// Growable character buffer.
#include "core/chunk.h"

#include "core/mem.h"

#include <stddef.h>

Chunk *Chunk_New(int step)
{
    Chunk *chunk = (Chunk *)Mem_Calloc(1, sizeof(Chunk));
    if (!chunk) return NULL;
    chunk->length = 0;
    chunk->step = step > 0 ? (uint32_t)step : 1u; // a step below 1 would never grow
    chunk->size = 0;
    chunk->data = NULL;
    return chunk;
}

int Chunk_PutChar(Chunk *chunk, int ch)
{
    if (!chunk) return -1;
    if ((uint32_t)chunk->length >= chunk->size) {
        if (chunk->size > (uint32_t)INT32_MAX - chunk->step) return -1;
        uint32_t size = chunk->size + chunk->step;
        // A huge token grows by a quarter at a time, not by the small step,
        // so that its copies stay linear in its length.
        if (chunk->size >= CHUNK_LARGE && chunk->size / 4 <= (uint32_t)INT32_MAX - chunk->size)
            size = chunk->size + chunk->size / 4;
        char *data = (char *)Mem_Realloc(chunk->data, size);
        if (!data) return -1;
        chunk->data = data;
        chunk->size = size;
    }
    chunk->data[chunk->length++] = (char)ch;
    return 0;
}

int Chunk_PutString(Chunk *chunk, const char *text)
{
    if (!chunk) return -1;
    if (!text) return 0;
    for (const char *p = text; *p; p++)
        if (Chunk_PutChar(chunk, *p) < 0) return -1;
    return 0;
}

int Chunk_Terminate(Chunk *chunk)
{
    return Chunk_PutChar(chunk, '\0');
}

void Chunk_Clear(Chunk *chunk)
{
    if (!chunk) return;
    Mem_Free(chunk->data);
    chunk->data = NULL;
    chunk->length = 0;
    chunk->size = 0;
}

void Chunk_Free(Chunk *chunk)
{
    if (!chunk) return;
    Mem_Free(chunk->data);
    Mem_Free(chunk);
}
