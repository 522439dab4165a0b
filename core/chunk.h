// Growable character buffer: grows by a step chosen at creation
// (the SGML parser uses 128).
#ifndef CORVEX_CORE_CHUNK_H
#define CORVEX_CORE_CHUNK_H

#include <stdint.h>

enum { CHUNK_LARGE = 65536 }; // from this size a chunk grows by a quarter

struct Chunk {
    int32_t length; // characters held (a terminating NUL counts)
    uint32_t step;  // growth step in characters
    uint32_t size;  // allocated size in characters
    char *data;     // heap block, or none until the first character
};

Chunk *Chunk_New(int step);
int Chunk_PutChar(Chunk *chunk, int ch);
int Chunk_PutString(Chunk *chunk, const char *text);
int Chunk_Terminate(Chunk *chunk);
void Chunk_Clear(Chunk *chunk);
void Chunk_Free(Chunk *chunk);

#endif
