#include "core/mem.h"

#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <malloc.h>
#endif

static int g_failAfter = -1;
static int g_failOnce = -1;
static long g_live;

static bool Mem_ShouldFail(void)
{
    if (g_failOnce >= 0 && g_failOnce-- == 0) return true;
    if (g_failAfter < 0) return false;
    if (g_failAfter == 0) return true;
    g_failAfter--;
    return false;
}

void *Mem_Alloc(size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
    void *block = malloc(size ? size : 1);
    if (block) g_live++;
    return block;
}

void *Mem_Calloc(size_t count, size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
    if (count == 0 || size == 0) count = size = 1;
    void *block = calloc(count, size);
    if (block) g_live++;
    return block;
}

#ifdef _WIN32
enum { MEM_COPY_FROM = 65536 };

// The system heap moves a big block that must grow one byte at a time:
// a new block and a copy by the C library are several times faster.
static void *Mem_Move(void *block, size_t size)
{
    size_t old = _msize(block);
    if (old == (size_t)-1 || size <= old) return realloc(block, size);
    void *grown = malloc(size);
    if (!grown) return nullptr;
    memcpy(grown, block, old);
    free(block);
    return grown;
}
#endif

void *Mem_Realloc(void *block, size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
#ifdef _WIN32
    if (block && size >= MEM_COPY_FROM) return Mem_Move(block, size);
#endif
    void *grown = realloc(block, size ? size : 1);
    if (grown && !block) g_live++;
    return grown;
}

void Mem_Free(void *block)
{
    // Freeing nothing is common (every attribute slot of every tag) and a
    // call into the C library costs more than the test.
    if (!block) return;
    g_live--;
    free(block);
}

void Mem_FailAfter(int n)
{
    g_failAfter = n;
}

void Mem_FailOnce(int n)
{
    g_failOnce = n;
}

long Mem_LiveBlocks(void)
{
    return g_live;
}
