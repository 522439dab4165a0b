/*
 * Manages the memory behind the toolkit's object handles. An object has a zeroed data area of its
 * family's size, a list of recorded blocks and a list of child objects, and it owns all three.
 * Callers create an object, check handle and family to reach its data, and attach further memory
 * through the object, so that one clear or free wipes and releases the lot. A handle counts as
 * valid while its self pointer names its own address. Removed blocks and children leave null slots
 * in the lists, which the release loops skip.
 */
#include "crypto/cryptobj.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

int Crypt_NewObject(CryptObject **out, void **data, size_t size, const CryptFamily *family)
{
    *out = nullptr;
    if (data) *data = nullptr;
    CryptObject *obj = static_cast<CryptObject *>(CryptHost_Alloc(sizeof(CryptObject)));
    if (!obj) return CRYPT_E_MEMORY;
    // Zero here means no owner, empty lists and null arrays, which Grow and Crypt_FreeObject rely
    // on.
    CryptHost_MemFill(obj, 0, sizeof *obj);
    obj->data = CryptHost_Alloc(size);
    if (!obj->data) {
        CryptHost_WipeFree(obj, sizeof *obj);
        return CRYPT_E_MEMORY;
    }
    CryptHost_MemFill(obj->data, 0, size ? size : 1);
    obj->dataSize = size;
    obj->family = family;
    // Makes the handle valid, so it is set only once the data area exists. The wipe in
    // Crypt_FreeObject clears it again.
    obj->self = obj;
    *out = obj;
    if (data) *data = obj->data;
    return 0;
}

bool Crypt_IsValidObject(const CryptObject *handle)
{
    // A byte copy of an object fails this test, since its self pointer still names the original.
    return handle && handle->self == handle;
}

int Crypt_CheckObject(void **data, const CryptObject *handle, const CryptFamily *family)
{
    // Families are compared by address, not by content, so an object must be created and checked
    // with the same CryptFamily instance.
    if (!Crypt_IsValidObject(handle) || handle->family != family) {
        if (data) *data = nullptr;
        return CRYPT_E_MEMORY_OBJ;
    }
    if (data) *data = handle->data;
    return 0;
}

// Frees the children except keep, which moves to slot 0. With {A, null, K} and keep K, A is freed
// and the list becomes {K} with a count of 1. If keep is null or not in the list, nothing stays.
static void ReleaseChildren(CryptObject *obj, CryptObject *keep)
{
    size_t kept = 0;
    for (size_t i = 0; i < obj->childCount; i++) {
        CryptObject *child = obj->children[i];
        if (!child) continue;
        if (child == keep) {
            kept = 1;
            continue;
        }
        // Crypt_FreeObject refuses an object that has an owner, so the tie must be cut first or
        // the child would leak.
        child->owner = nullptr;
        Crypt_FreeObject(&child);
    }
    if (kept) obj->children[0] = keep;
    obj->childCount = kept;
}

// Works like ReleaseChildren, but for recorded blocks. The record to keep is copied aside, because
// the list restarts at 0 and slot 0 is then rewritten.
static void ReleaseBlocks(CryptObject *obj, const void *keep)
{
    CryptBlock survivor = {nullptr, 0};
    for (size_t i = 0; i < obj->blockCount; i++) {
        CryptBlock *b = &obj->blocks[i];
        if (!b->pointer) continue;
        if (keep && b->pointer == keep) {
            survivor = *b;
            continue;
        }
        CryptHost_WipeFree(b->pointer, b->size);
        b->pointer = nullptr;
        b->size = 0;
    }
    obj->blockCount = 0;
    if (survivor.pointer) obj->blocks[obj->blockCount++] = survivor;
}

static void ClearExcept(CryptObject *obj, CryptObject *keepChild, const void *keepBlock)
{
    if (!Crypt_IsValidObject(obj)) return;
    // The family's cleanup runs first, while the data, children and blocks are still intact. The
    // data area is then wiped even when something is kept, so the caller must hold its own pointer
    // to the kept child or block and store it again.
    if (obj->family && obj->family->cleanup) obj->family->cleanup(obj->data);
    CryptHost_MemFill(obj->data, 0, obj->dataSize);
    ReleaseChildren(obj, keepChild);
    ReleaseBlocks(obj, keepBlock);
}

void Crypt_ClearObject(CryptObject *handle)
{
    ClearExcept(handle, nullptr, nullptr);
}

void Crypt_ClearObjectKeepChild(CryptObject *handle, CryptObject *child)
{
    ClearExcept(handle, child, nullptr);
}

void Crypt_ClearObjectKeepBlock(CryptObject *handle, void *block)
{
    ClearExcept(handle, nullptr, block);
}

void Crypt_FreeObject(CryptObject **handle)
{
    if (!handle) return;
    CryptObject *obj = *handle;
    *handle = nullptr;
    // The caller's handle is already null here even if nothing is freed. An object with an owner
    // is left alone: it goes with its parent or through Crypt_FreeChildObject.
    if (!Crypt_IsValidObject(obj) || obj->owner) return;
    // Clearing needs the family, the lists and the data, so the arrays, the data area and the
    // object itself go only afterwards.
    Crypt_ClearObject(obj);
    CryptHost_WipeFree(obj->children, obj->childCapacity * sizeof *obj->children);
    CryptHost_WipeFree(obj->blocks, obj->blockCapacity * sizeof *obj->blocks);
    CryptHost_WipeFree(obj->data, obj->dataSize);
    CryptHost_MemFill(obj, 0, sizeof *obj);
    CryptHost_Free(obj);
}

// Makes room for one more entry in an array of count used entries.
template <typename T> static bool Grow(T **array, size_t count, size_t *capacity)
{
    if (count < *capacity) return true;
    size_t cap = count + CRYPT_OBJ_GROWTH;
    // The new array is complete before the old one is wiped and freed, so a failure leaves array
    // and capacity as they were.
    T *grown = static_cast<T *>(CryptHost_Alloc(cap * sizeof(T)));
    if (!grown) return false;
    CryptHost_MemFill(grown, 0, cap * sizeof(T));
    CryptHost_MemCopy(grown, *array, count * sizeof(T));
    CryptHost_WipeFree(*array, *capacity * sizeof(T));
    *array = grown;
    *capacity = cap;
    return true;
}

// Does not free the block when it fails; both callers do that. New records go at the end, and null
// slots are not filled again until the object is cleared.
static int Record(CryptObject *obj, void *block, size_t size)
{
    if (!Grow(&obj->blocks, obj->blockCount, &obj->blockCapacity)) return CRYPT_E_MEMORY;
    obj->blocks[obj->blockCount].pointer = block;
    obj->blocks[obj->blockCount].size = size;
    obj->blockCount++;
    return 0;
}

int Crypt_ObjectAlloc(void **out, size_t size, CryptObject *handle)
{
    *out = nullptr;
    if (!Crypt_IsValidObject(handle)) return CRYPT_E_MEMORY_OBJ;
    void *block = CryptHost_Alloc(size);
    if (!block) return CRYPT_E_MEMORY;
    if (Record(handle, block, size)) {
        // A block without a record would never be wiped or freed with the object, so it must not
        // reach the caller.
        CryptHost_WipeFree(block, size);
        return CRYPT_E_MEMORY;
    }
    *out = block;
    return 0;
}

int Crypt_ObjectAllocCopy(void **out, const void *src, size_t size, CryptObject *handle)
{
    int rc = Crypt_ObjectAlloc(out, size, handle);
    if (rc == 0) CryptHost_MemCopy(*out, src, size);
    return rc;
}

// Takes over the block whatever the result: on failure it is wiped, freed and nulled. size must be
// the true size of a block from CryptHost_Alloc, since this many bytes are wiped later.
int Crypt_ObjectAdopt(void **block, size_t size, CryptObject *handle)
{
    int rc = Crypt_IsValidObject(handle) ? Record(handle, *block, size) : CRYPT_E_MEMORY_OBJ;
    if (rc) {
        CryptHost_WipeFree(*block, size);
        *block = nullptr;
    }
    return rc;
}

// Matches only the start address of a block. Null would match an emptied slot, so callers rule it
// out first.
static CryptBlock *FindRecord(CryptObject *obj, const void *block)
{
    for (size_t i = 0; i < obj->blockCount; i++)
        if (obj->blocks[i].pointer == block) return &obj->blocks[i];
    return nullptr;
}

int Crypt_ObjectFindBlock(CryptBlock **out, const void *block, CryptObject *handle)
{
    *out = nullptr;
    if (!block || !Crypt_IsValidObject(handle)) return CRYPT_E_MEMORY_OBJ;
    *out = FindRecord(handle, block);
    return *out ? 0 : CRYPT_E_MEMORY_OBJ;
}

// A null block is simply allocated. An unrecorded one is nulled and refused without being freed.
// When memory runs out, *block and its record stay valid.
int Crypt_ObjectResizeCopy(void **block, size_t size, CryptObject *handle)
{
    if (!*block) return Crypt_ObjectAlloc(block, size, handle);
    CryptBlock *rec = nullptr;
    if (Crypt_ObjectFindBlock(&rec, *block, handle)) {
        *block = nullptr;
        return CRYPT_E_MEMORY_OBJ;
    }
    void *moved = CryptHost_Alloc(size);
    if (!moved) return CRYPT_E_MEMORY;
    // Copies the smaller size: 4 bytes when going from 10 to 4 and also from 4 to 10, where the
    // other 6 are left unset.
    CryptHost_MemCopy(moved, rec->pointer, rec->size < size ? rec->size : size);
    CryptHost_WipeFree(rec->pointer, rec->size);
    // The record keeps its slot and now names the new block; other pointers into the old one are
    // dead.
    rec->pointer = moved;
    rec->size = size;
    *block = moved;
    return 0;
}

int Crypt_ObjectRealloc(void **block, size_t size, CryptObject *handle)
{
    // A resize in place could leave old contents behind unwiped, and a
    // failed one would lose the block: every resize moves.
    return Crypt_ObjectResizeCopy(block, size, handle);
}

void Crypt_ObjectFreeBlock(void **block, CryptObject *handle)
{
    if (*block && Crypt_IsValidObject(handle)) {
        CryptBlock *rec = FindRecord(handle, *block);
        // A block this object has not recorded is not freed, though the caller's pointer is nulled
        // all the same.
        if (rec) {
            CryptHost_WipeFree(rec->pointer, rec->size);
            rec->pointer = nullptr;
            rec->size = 0;
        }
    }
    *block = nullptr;
}

int Crypt_ObjectAddChild(CryptObject **child, CryptObject *parent)
{
    CryptObject *c = *child;
    if (!Crypt_IsValidObject(parent) || !Crypt_IsValidObject(c) || c->owner) {
        // A failed add uses up the child, so the caller has nothing to free. If the child already
        // has an owner, only the handle is nulled and the object stays there.
        Crypt_FreeObject(child);
        return CRYPT_E_MEMORY_OBJ;
    }
    if (!Grow(&parent->children, parent->childCount, &parent->childCapacity)) {
        Crypt_FreeObject(child);
        return CRYPT_E_MEMORY;
    }
    parent->children[parent->childCount++] = c;
    c->owner = parent;
    return 0;
}

int Crypt_NewChildObject(CryptObject **out, void **data, size_t size, const CryptFamily *family,
                         CryptObject *parent)
{
    int rc = Crypt_NewObject(out, data, size, family);
    if (rc) return rc;
    rc = Crypt_ObjectAddChild(out, parent);
    // The failed add has freed the new object, so data would point into freed memory.
    if (rc && data) *data = nullptr;
    return rc;
}

void Crypt_FreeChildObject(CryptObject **child, CryptObject *parent)
{
    CryptObject *c = *child;
    *child = nullptr;
    if (!Crypt_IsValidObject(parent) || !c) return;
    for (size_t i = 0; i < parent->childCount; i++) {
        if (parent->children[i] != c) continue;
        // The slot is emptied, not closed up, so the other children keep their places. If the
        // object is not in this list, nothing is freed.
        parent->children[i] = nullptr;
        c->owner = nullptr;
        Crypt_FreeObject(&c);
        return;
    }
}
