/*
 * Keeps a set of trusted roots and a list of entries, each holding a certificate chain, the
 * subject's name and its public key. An entry is built from a name, a certificate, or an issuer
 * and serial looked up in the store; the chain code works it out against the set's roots, and the
 * finished entry is appended to the list. Callers then use the entry's index to read statuses,
 * certificates or the key, or to verify another certificate's signature with that key. Roots
 * should be added before the chains that depend on them, since a chain is worked out when its
 * entry is built.
 */
#include "crypto/youset.h"

#include "crypto/algobj.h"
#include "crypto/certobj.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/nameobj.h"
#include "crypto/objlist.h"
#include "crypto/signature.h"

namespace {

// Adapts SetEntry_Cleanup to the untyped callback a family takes.
void CleanupEntry(void *data)
{
    SetEntry_Cleanup(static_cast<YouSetEntryData *>(data));
}

// A family is given when an object is made and again when it is checked, which tells a set from an
// entry. Only entries need a cleanup: their key is not attached as a child object, while their
// chain and name are.
const CryptFamily kYouSetFamily = {"you set", nullptr};
const CryptFamily kYouEntriesFamily = {"you set entries", nullptr};
const CryptFamily kYouEntryFamily = {"you set entry", CleanupEntry};

// Every function taking a set goes through this or a function that calls it. Whatever the reason
// for the failure, the caller sees CRYPT_E_YOU_SET.
int CheckSet(YouSetData **d, CryptObject *set)
{
    void *data;
    if (Crypt_CheckObject(&data, set, &kYouSetFamily)) return CRYPT_E_YOU_SET;
    *d = static_cast<YouSetData *>(data);
    return 0;
}

// Finds an entry and checks its family. A bad index keeps its own code, so callers can tell
// running off the end from a damaged set. obj may be null when only the data is wanted.
int EntryAt(YouSetEntryData **e, CryptObject **obj, CryptObject *set, size_t index)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    CryptObject *entry = nullptr;
    int rc = ObjList_At(&entry, nullptr, d->entries, index, &kYouEntriesFamily);
    if (rc) return rc == CRYPT_E_INDEX ? rc : CRYPT_E_YOU_SET;
    void *data;
    if (Crypt_CheckObject(&data, entry, &kYouEntryFamily)) return CRYPT_E_YOU_SET;
    *e = static_cast<YouSetEntryData *>(data);
    if (obj) *obj = entry;
    return 0;
}

int Append(size_t *index, YouSetData *d, CryptObject **entry)
{
    size_t at = 0;
    int rc = ObjList_Append(&at, entry, 0, d->entries, &kYouEntriesFamily);
    // index is optional and is written only once the append has succeeded.
    if (rc == 0 && index) *index = at;
    return rc;
}

} // namespace

// Also for entries of other families built with SetEntry_Build, whose cleanup has to release the
// key this way.
void SetEntry_Cleanup(YouSetEntryData *data)
{
    KeyObj_Destroy(&data->key);
}

// A name that is a trusted root's own has no chain above it: its
// self-signed certificate in the store, the one that carries the root's
// key, stands for it when the store has one.
static int AddRootCertificate(CryptObject *chain, const BerItem *name, const ChainRootList *roots,
                       const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    const ChainRoot *root = nullptr;
    for (size_t i = 0; i < roots->rootCount && !root; i++) {
        BerItem rootName = {roots->roots[i].name, roots->roots[i].nameLength};
        if (Crypt_ItemEqual(name, &rootName)) root = &roots->roots[i];
    }
    // Not an error: a name that is no root's, or a store that cannot search by subject, simply
    // leaves the chain as it was.
    if (!root || !store || !store->selectBySubject) return 0;
    BerItem rootKey = {root->key, root->keyLength};
    CryptObject *items = nullptr;
    if (ItemList_Create(&items)) return CRYPT_E_MEMORY;
    int rc = store->selectBySubject(items, name->data, name->length, store->db);
    size_t count = 0;
    if (rc == 0) rc = ItemList_Count(&count, items);
    bool found = false;
    for (size_t i = 0; rc == 0 && i < count && !found; i++) {
        BerItem der;
        CryptObject *cert = nullptr;
        const CertInner *inner = nullptr;
        // A candidate that cannot be read is passed over rather than failing the search. The calls
        // below get a null sink for the same reason, so these failures are not reported.
        if (ItemList_At(&der, nullptr, i, items) || CertObj_Create(&cert)) continue;
        // Several certificates can share the root's name. If three do, each with a different key,
        // only the one whose key info equals the root's and whose issuer equals its own subject is
        // taken. With no match the chain stays empty and the result is still 0.
        if (CertObj_SetDer(cert, &der, nullptr) == 0 &&
            CertObj_GetInnerRecord(&inner, cert, nullptr) == 0 &&
            Crypt_ItemEqual(&inner->publicKeyInfo, &rootKey) &&
            Crypt_ItemEqual(&inner->issuer, &inner->subject)) {
            rc = Chain_InsertFront(chain, cert, CERT_STATUS_VALID, 0, nullptr, sink);
            // Stops the search after one insertion; a failed insertion ends it too, through rc.
            found = rc == 0;
        }
        CertObj_Destroy(&cert);
    }
    ItemList_Destroy(&items);
    return rc;
}

// Builds an entry from either a name or a certificate; when both are given, the certificate
// decides the subject. The data is treated as YouSetEntryData, so dataSize must be at least that
// large and a bigger struct must begin with it. The new entry is not yet in any list, and any
// failure frees it.
int SetEntry_Build(CryptObject **entry, const CryptFamily *family, size_t dataSize,
                   const BerItem *name, CryptObject *cert, uint32_t flags, ChainRootList *roots,
                   const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                   CancelArg cancel)
{
    void *raw;
    int rc = Crypt_NewObject(entry, &raw, dataSize, family);
    if (rc) return rc;
    YouSetEntryData *e = static_cast<YouSetEntryData *>(raw);
    const CertInner *inner = nullptr;
    BerItem subject = name ? *name : BerItem{nullptr, 0};
    // Without a certificate the condition stops before the assignment, leaving rc at 0 and the
    // subject as the given name.
    if (cert && (rc = CertObj_GetInnerRecord(&inner, cert, sink)) == 0) subject = inner->subject;
    CryptObject *nameObj = nullptr;
    if (rc == 0) rc = Chain_Create(&e->chain);
    if (rc == 0) rc = Crypt_ObjectAddChild(&e->chain, *entry);
    if (rc == 0 && KeyObj_Create(&e->key)) rc = CRYPT_E_MEMORY;
    if (rc == 0) rc = NameObj_NewFromDer(&nameObj, &subject, sink);
    if (rc == 0) {
        // Stored before the call below, which takes the address of the local pointer, and cleared
        // again if the name could not be attached.
        e->name = nameObj;
        rc = Crypt_ObjectAddChild(&nameObj, *entry);
        if (rc) e->name = nullptr;
    }
    if (rc == 0) {
        uint32_t now = (uint32_t)CryptHost_Time(nullptr);
        if (cert) {
            // The chain starts at the certificate itself, in position 0, and the entry's key is
            // that certificate's own key.
            rc = Chain_AddCertificate(e->chain, 0, cert, flags, now, roots, store, sink, cancel);
            if (rc == 0 && (rc = PubKey_SetFromSpki(e->key, &e->row, &inner->publicKeyInfo, sink)))
                rc = Crypt_ErrorWhile("decoding public key", rc, CRYPT_E_NO_CHAIN, sink);
        } else {
            // Only a name is known here, so the chain code looks for an issuer with that name and
            // fills in the key and its row along with the chain.
            rc = Chain_SelectIssuer(e->key, &e->row, e->chain, 0, &subject, now, roots, nullptr,
                                    store, sink, cancel);
            size_t count = 0;
            if (rc == 0) Chain_Count(&count, e->chain);
            // Success with no certificates is the case where the name is a root's own: the key is
            // known but the chain has nothing to show, so the root's certificate is looked up.
            if (rc == 0 && count == 0)
                rc = AddRootCertificate(e->chain, &subject, roots, store, sink);
        }
    }
    if (rc) Crypt_FreeObject(entry);
    return rc;
}

// Encodes the key on first use and keeps the copy in the entry, so later calls return the same
// bytes. The caller gets a pointer to that copy and must not free it.
int SetEntry_PublicKey(uint32_t *algorithm, BerItem *key, CryptObject *entry,
                       YouSetEntryData *e, const Crypt_ErrorSink *sink)
{
    // The row supplies both the algorithm code and the encoding to ask for, so without one there
    // is no answer.
    if (!e->row) return CRYPT_E_PUBLIC_KEY;
    if (!e->encodedKey) {
        void *value = nullptr;
        int rc = KeyObj_GetInfo(&value, e->key, e->row->publicDer);
        if (rc) return Crypt_ErrorWhileMapped("encoding public key", rc, CRYPT_E_PUBLIC_KEY, sink);
        const BerItem *der = static_cast<const BerItem *>(value);
        void *copy;
        if ((rc = Crypt_ObjectAllocCopy(&copy, der->data, der->length, entry)) != 0) return rc;
        // Set only after the copy has succeeded, so a failed call leaves the cache empty and the
        // next one tries again.
        e->encodedKey = static_cast<unsigned char *>(copy);
        e->encodedKeyLength = der->length;
    }
    *algorithm = e->row->code;
    key->data = e->encodedKey;
    key->length = e->encodedKeyLength;
    return 0;
}

int YouSet_Create(CryptObject **out)
{
    void *raw;
    int rc = Crypt_NewObject(out, &raw, sizeof(YouSetData), &kYouSetFamily);
    if (rc) return rc;
    YouSetData *d = static_cast<YouSetData *>(raw);
    ChainRoots_Init(&d->roots);
    // The list is created as a child of the set, and if that fails the set is freed, so the caller
    // never receives one without a list.
    if ((rc = ObjList_CreateChild(&d->entries, *out, &kYouEntriesFamily)) != 0) Crypt_FreeObject(out);
    return rc;
}

void YouSet_Destroy(CryptObject **set)
{
    Crypt_FreeObject(set);
}

// Changes the root list only; entries already in the set are not worked out again.
int YouSet_AddRootKey(size_t *index, CryptObject *set, const unsigned char *name,
                      size_t nameLength, const unsigned char *key, size_t keyLength)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    return ChainRoots_Add(index, &d->roots, name, nameLength, key, keyLength, set);
}

int YouSet_Count(size_t *count, CryptObject *set)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    return ObjList_Count(count, d->entries, &kYouEntriesFamily) ? CRYPT_E_YOU_SET : 0;
}

// The resulting entry carries the key belonging to name, so passing a certificate's issuer name
// yields the entry CertObj_VerifySignature needs to check that certificate.
int YouSet_AddChainForName(size_t *index, CryptObject *set, CryptObject *name,
                           const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                           CancelArg cancel)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    BerItem der;
    int rc = NameObj_GetDer(&der.data, &der.length, name, sink);
    if (rc) return rc;
    CryptObject *entry = nullptr;
    rc = SetEntry_Build(&entry, &kYouEntryFamily, sizeof(YouSetEntryData), &der, nullptr, 0,
                        &d->roots, store, sink, cancel);
    return rc ? rc : Append(index, d, &entry);
}

// The entry starts at cert itself, and flags goes unchanged to the chain code for that
// certificate.
int YouSet_AddChainForCert(size_t *index, CryptObject *set, CryptObject *cert, uint32_t flags,
                           const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                           CancelArg cancel)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    CryptObject *entry = nullptr;
    int rc = SetEntry_Build(&entry, &kYouEntryFamily, sizeof(YouSetEntryData), nullptr, cert,
                            flags, &d->roots, store, sink, cancel);
    return rc ? rc : Append(index, d, &entry);
}

int YouSet_AddChainForIssuerSerial(size_t *index, CryptObject *set, const BerItem *issuer,
                                   const BerItem *serial, const CryptHost_CertDbMethods *store,
                                   const Crypt_ErrorSink *sink, CancelArg cancel)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    CryptObject *cert = nullptr;
    if (CertObj_Create(&cert)) return CRYPT_E_MEMORY;
    uint32_t flags = 0;
    int rc = Store_SelectByIssuerSerial(cert, &flags, issuer, serial->data, serial->length, store,
                                        sink);
    // CRYPT_E_NOT_FOUND is returned as it is, so a caller can tell a missing certificate from a
    // store that failed.
    if (rc && rc != CRYPT_E_NOT_FOUND)
        rc = Crypt_ErrorWhile("selecting certificate", rc, CRYPT_E_NO_CHAIN, sink);
    // The flags the store returned are kept, with ITEM_FLAG_STORED added to mark where the
    // certificate came from.
    if (rc == 0)
        rc = YouSet_AddChainForCert(index, set, cert, flags | ITEM_FLAG_STORED, store, sink,
                                    cancel);
    CertObj_Destroy(&cert);
    return rc;
}

// Cuts the list back to index entries. The index stays fixed because later entries move down after
// each removal: with 5 entries and index 3, position 3 is removed twice and the third attempt
// fails, ending the loop.
void YouSet_RemoveFrom(CryptObject *set, size_t index)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return;
    while (ObjList_RemoveAt(d->entries, index, &kYouEntriesFamily) == 0) {
    }
}

// Adds the certificate as a temporary entry, reads the statuses and removes it again, so the set
// ends with the entries it began with.
int YouSet_CheckCertificate(uint32_t *certStatus, uint32_t *certDetail, uint32_t *chainStatus,
                            uint32_t *chainDetail, CryptObject *cert, uint32_t flags,
                            CryptObject *set, const CryptHost_CertDbMethods *store,
                            const Crypt_ErrorSink *sink, CancelArg cancel)
{
    size_t before = 0, index = 0;
    int rc = YouSet_Count(&before, set);
    if (rc) return rc;
    rc = YouSet_AddChainForCert(&index, set, cert, flags | CHAIN_FLAG_CHECK_ONLY, store, sink,
                                cancel);
    if (rc == 0) rc = YouSet_GetChainStatus(chainStatus, chainDetail, set, index);
    if (rc == 0) rc = YouSet_GetEntryStatus(certStatus, certDetail, set, index, 0);
    // Runs after failures too. With 3 entries before the call, the temporary one is at index 3 and
    // everything from 3 on is dropped; if nothing was appended, there is nothing to remove.
    YouSet_RemoveFrom(set, before);
    return rc;
}

// The key comes from the entry at index, which must therefore be the issuer's and not the
// certificate's own. Only the signature is checked; the status of the entry's chain is read
// separately through YouSet_GetChainStatus.
int CertObj_VerifySignature(CryptObject *cert, CryptObject *set, size_t index,
                            const Crypt_ErrorSink *sink, CancelArg cancel)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc) return rc;
    const CertInner *inner;
    BerItem tbs;
    const BerBits *sig;
    rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0) rc = CertObj_GetInnerDer(&tbs, cert, sink);
    if (rc == 0) rc = CertObj_GetSignature(&sig, cert, sink);
    if (rc) return rc;
    return Crypt_VerifyAsnSignature(&tbs, sig, &inner->signatureAlg, e->key, sink, cancel);
}

int YouSet_SetExtra(CryptObject *set, uintptr_t first, uintptr_t second)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    d->extra1 = first;
    d->extra2 = second;
    // A nonzero first value empties the entry list, which makes earlier indexes invalid. The roots
    // stay, and second alone removes nothing.
    if (first) YouSet_RemoveFrom(set, 0);
    return 0;
}

int YouSet_GetExtra(uintptr_t *first, uintptr_t *second, CryptObject *set)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    *first = d->extra1;
    *second = d->extra2;
    return 0;
}

// Gives the status of the chain as a whole; YouSet_GetEntryStatus gives that of one certificate in
// it.
int YouSet_GetChainStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_GetStatus(status, detail, e->chain);
}

int YouSet_CertCount(size_t *count, CryptObject *set, size_t index)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_Count(count, e->chain);
}

int YouSet_CertAt(CryptObject **cert, CryptObject *set, size_t index, size_t position)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_CertAt(cert, e->chain, position);
}

// The outputs are written only on success, so the caller's values survive a bad index or position.
int YouSet_CertDerAt(const unsigned char **der, size_t *length, CryptObject *set, size_t index,
                     size_t position, const Crypt_ErrorSink *sink)
{
    CryptObject *cert = nullptr;
    int rc = YouSet_CertAt(&cert, set, index, position);
    BerItem item;
    if (rc == 0) rc = CertObj_GetDer(&item, cert, sink);
    if (rc == 0) {
        *der = item.data;
        *length = item.length;
    }
    return rc;
}

int YouSet_GetEntryStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index,
                          size_t position)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_EntryStatus(status, detail, e->chain, position);
}

int YouSet_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *length,
                          CryptObject *set, size_t index, size_t position,
                          const Crypt_ErrorSink *sink)
{
    YouSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_IssuerSerialAt(issuer, serial, length, e->chain, position, sink);
}

// The entry object is needed besides its data, because the encoded key is copied with the entry as
// its owner. Every error, a bad index included, is reported through Crypt_ErrorWhile.
int YouSet_PublicKeyAt(uint32_t *algorithm, BerItem *key, CryptObject *set, size_t index,
                       const Crypt_ErrorSink *sink)
{
    YouSetEntryData *e;
    CryptObject *entry;
    int rc = EntryAt(&e, &entry, set, index);
    if (rc == 0) rc = SetEntry_PublicKey(algorithm, key, entry, e, sink);
    return rc ? Crypt_ErrorWhile("reading you set public key", rc, CRYPT_E_YOU_SET, sink) : 0;
}

int YouSet_MaxDepth(uint32_t *depth, CryptObject *set)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    *depth = d->roots.maxDepth;
    return 0;
}

// Returns pointers to the root's stored name and key, not copies, so the caller must not free
// them. Valid indexes run from 0 to rootCount - 1.
int YouSet_RootAt(const unsigned char **name, size_t *nameLength, const unsigned char **key,
                  size_t *keyLength, CryptObject *set, size_t index)
{
    YouSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_YOU_SET;
    if (index >= d->roots.rootCount) return CRYPT_E_INDEX;
    const ChainRoot *r = &d->roots.roots[index];
    *name = r->name;
    *nameLength = r->nameLength;
    *key = r->key;
    *keyLength = r->keyLength;
    return 0;
}
