#include "core/mem.h"

#include <stdlib.h>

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

void *Mem_Realloc(void *block, size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
    void *grown = realloc(block, size ? size : 1);
    if (grown && !block) g_live++;
    return grown;
}

void Mem_Free(void *block)
{
    if (block) g_live--;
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
