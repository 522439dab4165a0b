#include "crypto/crypthost.h"

#include "core/mem.h"

#include <string.h>
#include <time.h>

// Every block carries its size in front, so that a move can wipe the old
// block whole and the test hooks can see what is freed.
union BlockHeader {
    size_t size;
    max_align_t align;
};

static CryptHost_FreeObserver g_observer;
static long g_live;

void CryptHost_MemFill(void *dest, int value, size_t length)
{
    if (length == 0) return;
    memset(dest, value, length);
    // The barrier makes the stores observable, so a fill before a free stays.
    __asm__ __volatile__("" : : "r"(dest) : "memory");
}

void CryptHost_MemCopy(void *dest, const void *src, size_t length)
{
    if (length) memcpy(dest, src, length);
}

void CryptHost_MemMove(void *dest, const void *src, size_t length)
{
    if (length) memmove(dest, src, length);
}

int CryptHost_MemCompare(const void *a, const void *b, size_t length)
{
    return length ? memcmp(a, b, length) : 0;
}

static BlockHeader *HeaderOf(void *block)
{
    return static_cast<BlockHeader *>(block) - 1;
}

void *CryptHost_Alloc(size_t size)
{
    const bool empty = size == 0;
    if (empty) size = 1;
    if (size > (size_t)-1 - sizeof(BlockHeader)) return nullptr;
    BlockHeader *h = static_cast<BlockHeader *>(Mem_Alloc(sizeof(BlockHeader) + size));
    if (!h) return nullptr;
    h->size = size;
    g_live++;
    // A block asked for with no size still has its one byte, which no
    // caller writes or wipes: it must not carry what the heap held.
    if (empty) *reinterpret_cast<unsigned char *>(h + 1) = 0;
    return h + 1;
}

void *CryptHost_Realloc(void *block, size_t size)
{
    if (!block) return CryptHost_Alloc(size);
    void *moved = CryptHost_Alloc(size);
    if (!moved) return nullptr;
    size_t old = HeaderOf(block)->size;
    CryptHost_MemCopy(moved, block, old < size ? old : size);
    CryptHost_WipeFree(block, old);
    return moved;
}

void CryptHost_Free(void *block)
{
    if (!block) return;
    BlockHeader *h = HeaderOf(block);
    if (g_observer) g_observer(block, h->size);
    g_live--;
    Mem_Free(h);
}

void CryptHost_WipeFree(void *block, size_t size)
{
    if (!block) return;
    CryptHost_MemFill(block, 0, size);
    CryptHost_Free(block);
}

void CryptHost_StrCopy(char *dest, const char *src)
{
    strcpy(dest, src);
}

int CryptHost_StrCompare(const char *a, const char *b)
{
    return strcmp(a, b);
}

size_t CryptHost_StrLen(const char *s)
{
    return strlen(s);
}

long CryptHost_Time(long *out)
{
    long now = (long)time(nullptr);
    if (out) *out = now;
    return now;
}

void CryptHost_SetFreeObserver(CryptHost_FreeObserver observer)
{
    g_observer = observer;
}

long CryptHost_LiveBlocks(void)
{
    return g_live;
}
