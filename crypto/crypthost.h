// Host primitives of the certificate toolkit: memory, strings and time.
// Nothing in the toolkit calls the run-time allocator or the string
// functions directly, so that tests can watch and fail every allocation.
#ifndef CORVEX_CRYPTO_CRYPTHOST_H
#define CORVEX_CRYPTO_CRYPTHOST_H

#include <stddef.h>

// Length 0 does nothing and does not touch the pointer. The fill is never
// dropped by the optimiser, even right before a free.
void CryptHost_MemFill(void *dest, int value, size_t length);
void CryptHost_MemCopy(void *dest, const void *src, size_t length);
void CryptHost_MemMove(void *dest, const void *src, size_t length);
int CryptHost_MemCompare(const void *a, const void *b, size_t length);

// Size 0 allocates 1 byte. The block is not zero-filled.
void *CryptHost_Alloc(size_t size);
// Moves the block: allocates the new size, copies, wipes and frees the old
// block. A null block behaves as CryptHost_Alloc. On failure null is
// returned and the old block stays allocated and unchanged: the caller
// still owns it.
void *CryptHost_Realloc(void *block, size_t size);
// Null is ignored. Does not wipe: the caller wipes what held data.
void CryptHost_Free(void *block);
// Wipes size bytes and frees; null is ignored.
void CryptHost_WipeFree(void *block, size_t size);

void CryptHost_StrCopy(char *dest, const char *src);
int CryptHost_StrCompare(const char *a, const char *b);
size_t CryptHost_StrLen(const char *s);

// Seconds since 1 January 1970 UTC, also stored through out when not null.
long CryptHost_Time(long *out);

// Test hook: called with every block and its allocated size just before
// the block goes back to the heap (null clears).
typedef void (*CryptHost_FreeObserver)(const void *block, size_t size);
void CryptHost_SetFreeObserver(CryptHost_FreeObserver observer);
// Test hook: number of toolkit blocks currently allocated.
long CryptHost_LiveBlocks(void);

#endif
