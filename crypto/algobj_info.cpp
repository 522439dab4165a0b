/*
 * Keeps the memory and the typed infos of an algorithm or key object, so that one call can free it
 * all. Blocks enter the alloc table through InfoHolder_Track, directly or by way of the alloc
 * calls, and leave it in InfoHolder_ReleaseAll. The info array is itself such a block, grown by
 * InfoHolder_Realloc, and is searched by the address of the type record.
 */
#include "crypto/algobj.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

int InfoHolder_Track(InfoHolder *h, void **block, size_t size)
{
    if (h->allocCount == h->allocCapacity) {
        uint32_t cap = h->allocCount + INFO_ALLOC_GROWTH;
        // The larger table is allocated before anything changes, so on failure the holder keeps
        // its old entries and only the new block is lost.
        AllocEntry *grown = static_cast<AllocEntry *>(CryptHost_Alloc(cap * sizeof *grown));
        if (!grown) {
            CryptHost_WipeFree(*block, size);
            *block = nullptr;
            return ALG_E_MEMORY;
        }
        CryptHost_MemCopy(grown, h->allocs, h->allocCount * sizeof *grown);
        // Only the table moves, not the blocks it lists. Pointers to blocks stay good, but an
        // AllocEntry pointer from before does not.
        CryptHost_WipeFree(h->allocs, h->allocCapacity * sizeof *h->allocs);
        h->allocs = grown;
        h->allocCapacity = cap;
    }
    AllocEntry *e = &h->allocs[h->allocCount++];
    e->block = *block;
    e->size = size;
    e->release = nullptr;
    return 0;
}

int InfoHolder_Alloc(InfoHolder *h, void **out, size_t size)
{
    *out = CryptHost_Alloc(size);
    if (!*out) return ALG_E_MEMORY;
    return InfoHolder_Track(h, out, size);
}

int InfoHolder_AllocCopy(InfoHolder *h, void **out, const void *src, size_t size)
{
    int rc = InfoHolder_Alloc(h, out, size);
    if (rc == 0) CryptHost_MemCopy(*out, src, size);
    return rc;
}

static AllocEntry *FindEntry(InfoHolder *h, const void *block)
{
    for (uint32_t i = 0; i < h->allocCount; i++)
        if (h->allocs[i].block == block) return &h->allocs[i];
    return nullptr;
}

int InfoHolder_Realloc(InfoHolder *h, void **block, size_t size)
{
    AllocEntry *e = *block ? FindEntry(h, *block) : nullptr;
    if (!e) {
        // Not tracked yet: a new block with the old contents, then tracked.
        void *moved = CryptHost_Realloc(*block, size);
        if (!moved) return ALG_E_MEMORY;
        *block = moved;
        return InfoHolder_Track(h, block, size);
    }
    // The entry is changed only after success, and gets pointer and size together, so a later
    // release wipes the right range.
    void *moved = CryptHost_Realloc(e->block, size);
    if (!moved) return ALG_E_MEMORY;
    e->block = moved;
    e->size = size;
    *block = moved;
    return 0;
}

void InfoHolder_ReleaseAll(InfoHolder *h)
{
    for (uint32_t i = 0; i < h->allocCount; i++) {
        AllocEntry *e = &h->allocs[i];
        if (!e->block) continue;
        if (e->release) e->release(e->block);
        else CryptHost_WipeFree(e->block, e->size);
        e->block = nullptr;
    }
    h->allocCount = 0;
    h->infoCount = 0;
    // The array was one of the blocks just freed; left set, the next AddInfo would resize freed
    // memory.
    h->infos = nullptr;
}

int InfoHolder_AddInfo(InfoHolder *h, const void *type, void *value)
{
    // Null for the first info, which makes InfoHolder_Realloc allocate and track a new block.
    // Later calls find its entry and resize it.
    void *infos = h->infos;
    int rc = InfoHolder_Realloc(h, &infos, (h->infoCount + 1) * sizeof(InfoEntry));
    if (rc) return rc;
    h->infos = static_cast<InfoEntry *>(infos);
    h->infos[h->infoCount].type = type;
    h->infos[h->infoCount].value = value;
    h->infoCount++;
    return 0;
}

void *InfoHolder_FindInfo(const InfoHolder *h, const void *type)
{
    for (uint32_t i = 0; i < h->infoCount; i++)
        if (h->infos[i].type == type) return h->infos[i].value;
    return nullptr;
}

bool InfoHolder_Lookup(const InfoHolder *h, const void *type, void **value)
{
    for (uint32_t i = 0; i < h->infoCount; i++) {
        if (h->infos[i].type == type) {
            if (value) *value = h->infos[i].value;
            return true;
        }
    }
    return false;
}
