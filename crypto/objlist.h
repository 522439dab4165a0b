// The object list: a sequence of {object, word} entries that owns its
// objects. It is typed by the family tag its user passes to every call.
#ifndef CORVEX_CRYPTO_OBJLIST_H
#define CORVEX_CRYPTO_OBJLIST_H

#include "crypto/cryptobj.h"

#include <stddef.h>
#include <stdint.h>

struct ObjListEntry {
    CryptObject *object;
    uint32_t word;
};

struct ObjListData {
    size_t count;
    ObjListEntry *entries;
};

int ObjList_Create(CryptObject **out, const CryptFamily *tag);
// A new list owned by parent; *list stays null on failure.
int ObjList_CreateChild(CryptObject **list, CryptObject *parent, const CryptFamily *tag);
void ObjList_Destroy(CryptObject **list);
void ObjList_Clear(CryptObject *list, const CryptFamily *tag);
int ObjList_Count(size_t *count, CryptObject *list, const CryptFamily *tag);
int ObjList_At(CryptObject **object, uint32_t *word, CryptObject *list, size_t index,
               const CryptFamily *tag);
// The list adopts *object (and clears the variable); on failure it is freed.
int ObjList_Append(size_t *index, CryptObject **object, uint32_t word, CryptObject *list,
                   const CryptFamily *tag);
int ObjList_RemoveAt(CryptObject *list, size_t index, const CryptFamily *tag);

#endif
