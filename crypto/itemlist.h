// The item list: encoded items with flag words, each either a copy owned
// by the list or memory of the caller. The certificate store's methods
// hand their results back in one.
#ifndef CORVEX_CRYPTO_ITEMLIST_H
#define CORVEX_CRYPTO_ITEMLIST_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"

#include <stddef.h>
#include <stdint.h>

struct ItemListItem {
    const unsigned char *data;
    size_t length;
    uint32_t flags;
};

struct ItemListData {
    size_t count;
    ItemListItem *items;
};

enum { ITEM_MAX_LENGTH = 32767 };

int ItemList_Create(CryptObject **out);
void ItemList_Destroy(CryptObject **list);
int ItemList_Count(size_t *count, CryptObject *list);
int ItemList_AddCopy(CryptObject *list, const unsigned char *data, size_t length, uint32_t flags);
// The data must outlive the list.
int ItemList_Add(CryptObject *list, const unsigned char *data, size_t length, uint32_t flags);
int ItemList_Last(const unsigned char **data, size_t *length, uint32_t *flags, CryptObject *list);
int ItemList_At(BerItem *item, uint32_t *flags, size_t index, CryptObject *list);

#endif
