/*
 * Keeps an ordered, growable array of objects, each paired with a 32-bit word, inside a list
 * object that owns them as children. Functions that read or change entries first go through Check,
 * which compares the list with the caller's family tag and yields its data. Appending hands an
 * object over to the list, and removing one frees it.
 */
#include "crypto/objlist.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

static int Check(ObjListData **d, CryptObject *list, const CryptFamily *tag)
{
    void *data;
    if (Crypt_CheckObject(&data, list, tag)) return CRYPT_E_MEMORY_OBJ;
    *d = static_cast<ObjListData *>(data);
    return 0;
}

// Nothing here sets count or entries before the first append reads them, so the new data must
// start zeroed.
int ObjList_Create(CryptObject **out, const CryptFamily *tag)
{
    return Crypt_NewObject(out, nullptr, sizeof(ObjListData), tag) ? CRYPT_E_MEMORY : 0;
}

int ObjList_CreateChild(CryptObject **list, CryptObject *parent, const CryptFamily *tag)
{
    CryptObject *made = nullptr;
    int rc = ObjList_Create(&made, tag);
    if (rc == 0) rc = Crypt_ObjectAddChild(&made, parent);
    *list = rc ? nullptr : made;
    return rc;
}

void ObjList_Destroy(CryptObject **list)
{
    Crypt_FreeObject(list);
}

void ObjList_Clear(CryptObject *list, const CryptFamily *tag)
{
    ObjListData *d;
    if (Check(&d, list, tag) == 0) Crypt_ClearObject(list);
}

int ObjList_Count(size_t *count, CryptObject *list, const CryptFamily *tag)
{
    ObjListData *d;
    if (Check(&d, list, tag)) return CRYPT_E_MEMORY_OBJ;
    *count = d->count;
    return 0;
}

// Either output may be null. The object remains the list's child, so the caller must not free it.
int ObjList_At(CryptObject **object, uint32_t *word, CryptObject *list, size_t index,
               const CryptFamily *tag)
{
    ObjListData *d;
    if (Check(&d, list, tag)) return CRYPT_E_MEMORY_OBJ;
    if (index >= d->count) return CRYPT_E_INDEX;
    if (object) *object = d->entries[index].object;
    if (word) *word = d->entries[index].word;
    return 0;
}

// Takes over *object: it is freed when the tag check or the growth fails, and the caller's pointer
// is null after success.
int ObjList_Append(size_t *index, CryptObject **object, uint32_t word, CryptObject *list,
                   const CryptFamily *tag)
{
    ObjListData *d;
    if (Check(&d, list, tag)) {
        Crypt_FreeObject(object);
        return CRYPT_E_MEMORY_OBJ;
    }
    void *entries = d->entries;
    // Growing comes before the adoption, so no step can fail once the object is a child. Count
    // rises last, and a failed adoption merely leaves a spare slot.
    int rc = Crypt_ObjectRealloc(&entries, (d->count + 1) * sizeof(ObjListEntry), list);
    if (rc) {
        Crypt_FreeObject(object);
        return rc;
    }
    d->entries = static_cast<ObjListEntry *>(entries);
    CryptObject *obj = *object;
    if ((rc = Crypt_ObjectAddChild(object, list)) != 0) return rc;
    *object = nullptr;
    d->entries[d->count].object = obj;
    d->entries[d->count].word = word;
    if (index) *index = d->count;
    d->count++;
    return 0;
}

int ObjList_RemoveAt(CryptObject *list, size_t index, const CryptFamily *tag)
{
    ObjListData *d;
    if (Check(&d, list, tag)) return CRYPT_E_MEMORY_OBJ;
    if (index >= d->count) return CRYPT_E_INDEX;
    CryptObject *obj = d->entries[index].object;
    Crypt_FreeChildObject(&obj, list);
    // Later entries move down one index: removing index 1 of 4 moves two entries, removing the
    // last moves none.
    CryptHost_MemMove(&d->entries[index], &d->entries[index + 1],
                      (d->count - index - 1) * sizeof(ObjListEntry));
    d->count--;
    CryptHost_MemFill(&d->entries[d->count], 0, sizeof(ObjListEntry));
    return 0;
}
