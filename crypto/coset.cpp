/*
 * Keeps a list of name and data pairs, or passes each pair to a log function instead of storing
 * it. CoSet_Create makes the set with its entry list as a child object, and the other calls first
 * check that they were given such a set. CoSet_Add chooses between logging and storing by whether
 * a log function is set at that moment, so CoSet_Count and CoSet_At see only pairs added without
 * one.
 */
#include "crypto/coset.h"

#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/objlist.h"

namespace {

const CryptFamily kCoSetFamily = {"co set", nullptr};
const CryptFamily kCoEntriesFamily = {"co set entries", nullptr};
const CryptFamily kCoEntryFamily = {"co set entry", nullptr};

// Any failed check becomes CRYPT_E_CO_SET, whatever its cause.
int CheckSet(CoSetData **d, CryptObject *set)
{
    void *data;
    if (Crypt_CheckObject(&data, set, &kCoSetFamily)) return CRYPT_E_CO_SET;
    *d = static_cast<CoSetData *>(data);
    return 0;
}

} // namespace

int CoSet_Create(CryptObject **out)
{
    void *raw;
    int rc = Crypt_NewObject(out, &raw, sizeof(CoSetData), &kCoSetFamily);
    if (rc) return rc;
    CoSetData *d = static_cast<CoSetData *>(raw);
    // A set without its entry list would be unusable, so it is freed again and the error returned.
    if ((rc = ObjList_CreateChild(&d->entries, *out, &kCoEntriesFamily)) != 0) Crypt_FreeObject(out);
    return rc;
}

void CoSet_Destroy(CryptObject **set)
{
    Crypt_FreeObject(set);
}

int CoSet_Count(size_t *count, CryptObject *set)
{
    CoSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_CO_SET;
    return ObjList_Count(count, d->entries, &kCoEntriesFamily) ? CRYPT_E_CO_SET : 0;
}

// Hands out the entry's own pointers, not copies, so the caller must not free them. A bad index
// keeps its own code, CRYPT_E_INDEX.
int CoSet_At(CryptObject **name, const unsigned char **data, size_t *length, CryptObject *set,
             size_t index)
{
    CoSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_CO_SET;
    CryptObject *entry = nullptr;
    int rc = ObjList_At(&entry, nullptr, d->entries, index, &kCoEntriesFamily);
    if (rc) return rc == CRYPT_E_INDEX ? rc : CRYPT_E_CO_SET;
    void *raw;
    if (Crypt_CheckObject(&raw, entry, &kCoEntryFamily)) return CRYPT_E_CO_SET;
    const CoSetEntryData *e = static_cast<const CoSetEntryData *>(raw);
    *name = e->name;
    *data = e->data;
    *length = e->length;
    return 0;
}

int CoSet_SetLog(CryptObject *set, CoSetLogFn log, void *arg)
{
    CoSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_CO_SET;
    d->log = log;
    d->logArg = arg;
    return 0;
}

int CoSet_GetLog(CoSetLogFn *log, void **arg, CryptObject *set)
{
    CoSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_CO_SET;
    *log = d->log;
    *arg = d->logArg;
    return 0;
}

int CoSet_Add(CryptObject *set, const BerItem *name, const BerItem *data,
              const Crypt_ErrorSink *sink)
{
    // Adding to no set is a successful no-op, so callers needn't test for one.
    if (!set) return 0;
    CoSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_CO_SET;
    CryptObject *nameObj = nullptr;
    // The name object exists only during the log call, so a log function must not keep the
    // pointer.
    if (d->log) {
        int rc = NameObj_NewFromDer(&nameObj, name, sink);
        if (rc) return rc;
        rc = d->log(nameObj, data->data, data->length, d->logArg, sink);
        NameObj_Destroy(&nameObj);
        return rc ? Crypt_ErrorWhile("calling co set log function", rc, CRYPT_E_CO_SET, sink) : 0;
    }
    void *raw;
    CryptObject *entry = nullptr;
    int rc = Crypt_NewObject(&entry, &raw, sizeof(CoSetEntryData), &kCoEntryFamily);
    if (rc) return rc;
    CoSetEntryData *e = static_cast<CoSetEntryData *>(raw);
    void *copy = nullptr;
    rc = NameObj_NewFromDer(&nameObj, name, sink);
    if (rc == 0) {
        e->name = nameObj;
        // The name becomes a child of the entry; if that fails, the field is cleared so the entry
        // doesn't point to a name it doesn't own.
        if ((rc = Crypt_ObjectAddChild(&nameObj, entry)) != 0) e->name = nullptr;
    }
    // The data is copied into the entry, so the caller may reuse its buffer afterwards.
    if (rc == 0) rc = Crypt_ObjectAllocCopy(&copy, data->data, data->length, entry);
    if (rc) {
        Crypt_FreeObject(&entry);
        return rc;
    }
    e->data = static_cast<unsigned char *>(copy);
    e->length = data->length;
    // The entry joins the list only once it is complete, so CoSet_At never meets a half-filled
    // one.
    return ObjList_Append(nullptr, &entry, 0, d->entries, &kCoEntriesFamily);
}
