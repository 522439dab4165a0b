#include "core/mem.h"

#include <stdlib.h>

static int g_failAfter = -1;
static int g_failOnce = -1;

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
    return malloc(size ? size : 1);
}

void *Mem_Calloc(size_t count, size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
    if (count == 0 || size == 0) count = size = 1;
    return calloc(count, size);
}

void *Mem_Realloc(void *block, size_t size)
{
    if (Mem_ShouldFail()) return nullptr;
    return realloc(block, size ? size : 1);
}

void Mem_Free(void *block)
{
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
