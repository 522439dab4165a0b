// Heap wrappers. Every allocation in the program goes through these so that
// tests can make the n-th allocation fail and check the failure paths.
#ifndef CORVEX_CORE_MEM_H
#define CORVEX_CORE_MEM_H

#include <stddef.h>

void *Mem_Alloc(size_t size);
void *Mem_Calloc(size_t count, size_t size);
void *Mem_Realloc(void *block, size_t size);
void Mem_Free(void *block);

// Test hook: after n more successful allocations every allocation fails,
// until called again with -1.
void Mem_FailAfter(int n);
// Test hook: only the allocation after n more successful ones fails (so that
// a failure path can still allocate, e.g. to report the failure); -1 clears.
void Mem_FailOnce(int n);
// Test hook: blocks allocated and not yet freed, for leak checks.
long Mem_LiveBlocks(void);

#endif
