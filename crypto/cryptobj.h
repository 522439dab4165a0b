// The toolkit's internal memory object: a zero-filled data block with the
// child objects and memory blocks it owns. Every toolkit object is one, and
// every release wipes what it releases.
#ifndef CORVEX_CRYPTO_CRYPTOBJ_H
#define CORVEX_CRYPTO_CRYPTOBJ_H

#include <stddef.h>

// A family of objects: its tag is the address of its record, and its
// clean-up runs with the data pointer whenever an object is cleared.
struct CryptFamily {
    const char *name;
    void (*cleanup)(void *data);
};

struct CryptBlock {
    void *pointer;
    size_t size;
};

struct CryptObject {
    void *data;
    size_t dataSize;
    size_t childCount;
    size_t childCapacity;
    CryptObject **children;
    size_t blockCount;
    size_t blockCapacity;
    CryptBlock *blocks;
    CryptObject *owner;
    const CryptFamily *family; // null for an untyped container
    CryptObject *self;
};

// Arrays grow by this many entries beyond the current count.
enum { CRYPT_OBJ_GROWTH = 11 };

int Crypt_NewObject(CryptObject **out, void **data, size_t size, const CryptFamily *family);
int Crypt_CheckObject(void **data, const CryptObject *handle, const CryptFamily *family);
// True when the handle is alive, whatever its family.
bool Crypt_IsValidObject(const CryptObject *handle);
void Crypt_FreeObject(CryptObject **handle);
void Crypt_ClearObject(CryptObject *handle);

int Crypt_ObjectAlloc(void **out, size_t size, CryptObject *handle);
int Crypt_ObjectAllocCopy(void **out, const void *src, size_t size, CryptObject *handle);
// Ownership of *block passes to the object in every case.
int Crypt_ObjectAdopt(void **block, size_t size, CryptObject *handle);
// Both keep the old block and its record when the new size cannot be had.
int Crypt_ObjectRealloc(void **block, size_t size, CryptObject *handle);
int Crypt_ObjectResizeCopy(void **block, size_t size, CryptObject *handle);
void Crypt_ObjectFreeBlock(void **block, CryptObject *handle);
int Crypt_ObjectFindBlock(CryptBlock **out, const void *block, CryptObject *handle);

int Crypt_ObjectAddChild(CryptObject **child, CryptObject *parent);
int Crypt_NewChildObject(CryptObject **out, void **data, size_t size, const CryptFamily *family,
                         CryptObject *parent);
void Crypt_FreeChildObject(CryptObject **child, CryptObject *parent);
void Crypt_ClearObjectKeepChild(CryptObject *handle, CryptObject *child);
void Crypt_ClearObjectKeepBlock(CryptObject *handle, void *block);

#endif
