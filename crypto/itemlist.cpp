/*
 * Keeps a growing array of byte ranges, each with a flag word, inside a host object. Calls that
 * read or add entries first go through Check, which refuses an object of another family and yields
 * the data block. Both ways of adding end in Append, the one place where the array grows, so
 * insertion order is index order. Readers hand back the stored pointer, not a copy of the bytes.
 */
#include "crypto/itemlist.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

static const CryptFamily kItemListFamily = {"item list", nullptr};

static int Check(ItemListData **d, CryptObject *list)
{
    void *data;
    if (Crypt_CheckObject(&data, list, &kItemListFamily)) return CRYPT_E_LIST_OBJ;
    *d = static_cast<ItemListData *>(data);
    return 0;
}

int ItemList_Create(CryptObject **out)
{
    return Crypt_NewObject(out, nullptr, sizeof(ItemListData), &kItemListFamily) ? CRYPT_E_MEMORY
                                                                                 : 0;
}

void ItemList_Destroy(CryptObject **list)
{
    Crypt_FreeObject(list);
}

int ItemList_Count(size_t *count, CryptObject *list)
{
    ItemListData *d;
    if (Check(&d, list)) return CRYPT_E_LIST_OBJ;
    *count = d->count;
    return 0;
}

static int Append(ItemListData *d, CryptObject *list, const unsigned char *data, size_t length,
                  uint32_t flags)
{
    void *items = d->items;
    // The resize works on a local pointer and count moves only after success, so a failed grow
    // leaves both fields as they were.
    int rc = Crypt_ObjectRealloc(&items, (d->count + 1) * sizeof(ItemListItem), list);
    if (rc) return rc == CRYPT_E_MEMORY ? rc : CRYPT_E_LIST_OBJ;
    d->items = static_cast<ItemListItem *>(items);
    ItemListItem *it = &d->items[d->count++];
    it->data = data;
    it->length = length;
    it->flags = flags;
    return 0;
}

int ItemList_AddCopy(CryptObject *list, const unsigned char *data, size_t length, uint32_t flags)
{
    ItemListData *d;
    if (Check(&d, list)) return CRYPT_E_LIST_OBJ;
    // 32767 bytes pass, 32768 are refused; ItemList_Add applies no such limit.
    if (length > ITEM_MAX_LENGTH) return CRYPT_E_TOO_LONG;
    void *copy;
    if (Crypt_ObjectAllocCopy(&copy, data, length, list)) return CRYPT_E_MEMORY;
    int rc = Append(d, list, static_cast<unsigned char *>(copy), length, flags);
    // Without an entry nothing would refer to the copy, so it is released here.
    if (rc) Crypt_ObjectFreeBlock(&copy, list);
    return rc;
}

int ItemList_Add(CryptObject *list, const unsigned char *data, size_t length, uint32_t flags)
{
    ItemListData *d;
    if (Check(&d, list)) return CRYPT_E_LIST_OBJ;
    return Append(d, list, data, length, flags);
}

int ItemList_Last(const unsigned char **data, size_t *length, uint32_t *flags, CryptObject *list)
{
    ItemListData *d;
    // An empty list gets the same error as a wrong object, and count - 1 cannot wrap.
    if (Check(&d, list) || d->count == 0) return CRYPT_E_LIST_OBJ;
    const ItemListItem *it = &d->items[d->count - 1];
    *data = it->data;
    *length = it->length;
    if (flags) *flags = it->flags;
    return 0;
}

int ItemList_At(BerItem *item, uint32_t *flags, size_t index, CryptObject *list)
{
    ItemListData *d;
    if (Check(&d, list)) return CRYPT_E_LIST_OBJ;
    if (index >= d->count) return CRYPT_E_INDEX;
    item->data = d->items[index].data;
    item->length = d->items[index].length;
    if (flags) *flags = d->items[index].flags;
    return 0;
}
