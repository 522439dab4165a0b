/*
 * Counts, through the allocator's free observer, the blocks given back and those with a non-zero
 * byte left in them. The counters are file-wide and restart with each CryptQuarantine, so only one
 * may be alive at a time.
 */
#include "tests/crypto/crypt_testalloc.h"

#include "crypto/crypthost.h"

static long g_unwiped;
static long g_freed;

static void Observe(const void *block, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; i++) {
        if (p[i]) {
            g_unwiped++;
            break;
        }
    }
    g_freed++;
}

CryptQuarantine::CryptQuarantine() : live0_(CryptHost_LiveBlocks())
{
    g_unwiped = 0;
    g_freed = 0;
    CryptHost_SetFreeObserver(Observe);
}

CryptQuarantine::~CryptQuarantine()
{
    CryptHost_SetFreeObserver(nullptr);
}

long CryptQuarantine::unwiped() const
{
    return g_unwiped;
}

long CryptQuarantine::freed() const
{
    return g_freed;
}

long CryptQuarantine::leaked() const
{
    return CryptHost_LiveBlocks() - live0_;
}
