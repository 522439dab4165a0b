/*
 * Keeps a set of identities, each an entry object with a certificate chain, a private key and a
 * few settings, next to the root keys used when chains are built. MeSet_AddKeyPair does the main
 * work: it builds the entry through the SetEntry code shared with the other set, fetches and
 * decodes the private key, checks the pair and only then appends the entry. The accessors resolve
 * an index through EntryAt and read or change that one entry. Root keys belong in the set before a
 * key pair is added, because the chain is built with the roots known to the set.
 */
#include "crypto/meset.h"

#include "crypto/algobj.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/objlist.h"
#include "crypto/pbedata.h"

namespace {

// Cleanup function of the entry family. The shared part is released by the SetEntry code; the
// private key exists only in this kind of entry and has to be destroyed here.
void CleanupEntry(void *data)
{
    MeSetEntryData *e = static_cast<MeSetEntryData *>(data);
    SetEntry_Cleanup(&e->base);
    KeyObj_Destroy(&e->privateKey);
}

const CryptFamily kMeSetFamily = {"me set", nullptr};
const CryptFamily kMeEntriesFamily = {"me set entries", nullptr};
const CryptFamily kMeEntryFamily = {"me set entry", CleanupEntry};

// Maps every failed object check to CRYPT_E_ME_SET. On failure *d stays unset, so callers must
// return before using it.
int CheckSet(MeSetData **d, CryptObject *set)
{
    void *data;
    if (Crypt_CheckObject(&data, set, &kMeSetFamily)) return CRYPT_E_ME_SET;
    *d = static_cast<MeSetData *>(data);
    return 0;
}

// Checks the set, the list and the entry's family before handing out the data. An index out of
// range keeps its own code, CRYPT_E_INDEX; other failures become CRYPT_E_ME_SET. obj may be null
// when the caller needs only the data.
int EntryAt(MeSetEntryData **e, CryptObject **obj, CryptObject *set, size_t index)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    CryptObject *entry = nullptr;
    int rc = ObjList_At(&entry, nullptr, d->entries, index, &kMeEntriesFamily);
    if (rc) return rc == CRYPT_E_INDEX ? rc : CRYPT_E_ME_SET;
    void *data;
    if (Crypt_CheckObject(&data, entry, &kMeEntryFamily)) return CRYPT_E_ME_SET;
    *e = static_cast<MeSetEntryData *>(data);
    if (obj) *obj = entry;
    return 0;
}

// Holds private key bytes on the stack. The destructor wipes the whole array, so each way out of
// the enclosing function clears the key.
struct KeyBuffer {
    unsigned char bytes[MESET_KEY_BUFFER];
    size_t length = 0;
    ~KeyBuffer() { CryptHost_MemFill(bytes, 0, sizeof bytes); }
};

} // namespace

int MeSet_Create(CryptObject **out)
{
    void *raw;
    int rc = Crypt_NewObject(out, &raw, sizeof(MeSetData), &kMeSetFamily);
    if (rc) return rc;
    MeSetData *d = static_cast<MeSetData *>(raw);
    ChainRoots_Init(&d->roots);
    // The entry list is a child of the set and needs no freeing of its own; if it can't be
    // created, the half-made set is freed.
    if ((rc = ObjList_CreateChild(&d->entries, *out, &kMeEntriesFamily)) != 0) Crypt_FreeObject(out);
    return rc;
}

void MeSet_Destroy(CryptObject **set)
{
    Crypt_FreeObject(set);
}

int MeSet_AddRootKey(size_t *index, CryptObject *set, const unsigned char *name,
                     size_t nameLength, const unsigned char *key, size_t keyLength)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    return ChainRoots_Add(index, &d->roots, name, nameLength, key, keyLength, set);
}

int MeSet_Count(size_t *count, CryptObject *set)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    return ObjList_Count(count, d->entries, &kMeEntriesFamily) ? CRYPT_E_ME_SET : 0;
}

// Compares issuer and serial with the first certificate of each chain, the identity's own. The
// first match wins, and *index is written only then.
int MeSet_SelectByIssuerSerial(size_t *index, CryptObject *set, const BerItem *issuer,
                               const BerItem *serial, const Crypt_ErrorSink *sink)
{
    size_t count = 0;
    int rc = MeSet_Count(&count, set);
    if (rc) return rc;
    for (size_t i = 0; i < count; i++) {
        MeSetEntryData *e;
        CryptObject *cert = nullptr;
        const CertInner *inner = nullptr;
        // An entry whose certificate can't be read is passed over, so that it doesn't hide a match
        // further on.
        if (EntryAt(&e, nullptr, set, i) || Chain_CertAt(&cert, e->base.chain, 0) ||
            CertObj_GetInnerRecord(&inner, cert, sink))
            continue;
        if (Crypt_ItemEqual(&inner->issuer, issuer) && Crypt_ItemEqual(&inner->serial, serial)) {
            *index = i;
            return 0;
        }
    }
    return CRYPT_E_NOT_FOUND;
}

// Builds an identity for name, takes its private key from the store and appends it to the set.
// Once the entry exists, errors collect in rc and each later step runs only while rc is 0, so
// there is a single place that frees the entry.
int MeSet_AddKeyPair(size_t *index, CryptObject *set, CryptObject *name,
                     const unsigned char *password, size_t passwordLength,
                     const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                     CancelArg cancel)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    // The subject to search for is the DER form of the name; an empty name object has none and
    // fails here.
    BerItem nameDer;
    int rc = NameObj_GetDer(&nameDer.data, &nameDer.length, name, sink);
    if (rc) return rc;
    CryptObject *entry = nullptr;
    rc = SetEntry_Build(&entry, &kMeEntryFamily, sizeof(MeSetEntryData), &nameDer, nullptr, 0,
                        &d->roots, store, sink, cancel);
    if (rc) return rc;
    MeSetEntryData *e = static_cast<MeSetEntryData *>(entry->data);
    size_t chainCount = 0;
    CryptObject *cert = nullptr;
    const CertInner *inner = nullptr;
    KeyBuffer key;
    Chain_Count(&chainCount, e->base.chain);
    // Starts at its upper limit, one more than the number of certificates: a chain of 3 gives 4.
    // MeSet_SetSendCount can lower it.
    e->sendCount = (uint32_t)chainCount + 1;
    e->flagA = 1;
    rc = Chain_CertAt(&cert, e->base.chain, 0);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc) rc = Crypt_ErrorWhile("decoding certificate public key", rc, CRYPT_E_NO_CHAIN, sink);
    if (rc == 0 && (!store || !store->getKey)) rc = CRYPT_E_NOT_FOUND;
    if (rc == 0) {
        // The public key info from the entry's own certificate tells the store which private key
        // is wanted.
        rc = store->getKey(key.bytes, &key.length, inner->publicKeyInfo.data,
                           inner->publicKeyInfo.length, store->db);
        // Not found is passed on, so a caller can tell a missing key from a failing store; other
        // store errors become CRYPT_E_INTERFACE.
        if (rc) rc = rc == CRYPT_E_NOT_FOUND ? rc : CRYPT_E_INTERFACE;
        else if (key.length > sizeof key.bytes) rc = CRYPT_E_INTERFACE;
    }
    KeyBuffer plain;
    // A null password means that the store's bytes are already the plain key. Otherwise the
    // decrypted key replaces them in key, so the decoding below has one source.
    if (rc == 0 && password) {
        rc = PbeData_Decrypt(plain.bytes, &plain.length, sizeof plain.bytes, key.bytes, key.length,
                             password, passwordLength, sink, cancel);
        if (rc == 0) {
            CryptHost_MemCopy(key.bytes, plain.bytes, plain.length);
            key.length = plain.length;
        }
    }
    if (rc == 0 && KeyObj_Create(&e->privateKey)) rc = CRYPT_E_MEMORY;
    if (rc == 0) {
        // der only points into key.bytes, so the key has to be decoded before this function
        // returns and the buffer is wiped.
        BerItem der = {key.bytes, key.length};
        int inner2 = KeyObj_SetInfo(e->privateKey, e->base.row->privateDer, &der);
        if (inner2)
            rc = Crypt_ErrorWhileMapped("decoding private key", inner2, CRYPT_E_PRIVATE_KEY, sink);
    }
    // checkPair is optional for an algorithm row; without it the private key is accepted with no
    // comparison against the public one.
    if (rc == 0 && e->base.row->checkPair)
        rc = e->base.row->checkPair(e->privateKey, e->base.key, sink);
    if (rc == 0) {
        CryptObject *subject = nullptr;
        rc = NameObj_NewFromDer(&subject, &inner->subject, sink);
        if (rc == 0) {
            // The entry's name becomes the certificate's own subject.
            CryptObject *previous = e->base.name;
            // The entry must not keep a pointer to a name that failed to become its child, hence
            // the null on error. The previous name is released in both cases.
            e->base.name = subject;
            rc = Crypt_ObjectAddChild(&subject, entry);
            if (rc) e->base.name = nullptr;
            Crypt_FreeChildObject(&previous, entry);
        }
    }
    // Freeing the entry also runs CleanupEntry, which takes the private key and the shared part
    // with it.
    if (rc) {
        Crypt_FreeObject(&entry);
        return rc;
    }
    return ObjList_Append(index, &entry, 0, d->entries, &kMeEntriesFamily);
}

int MeSet_GetChainStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_GetStatus(status, detail, e->base.chain);
}

int MeSet_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *length,
                         CryptObject *set, size_t index, size_t position,
                         const Crypt_ErrorSink *sink)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_IssuerSerialAt(issuer, serial, length, e->base.chain, position, sink);
}

// Unlike the other accessors, this one sends an index error through Crypt_ErrorWhile too, paired
// with CRYPT_E_ME_SET, instead of returning it directly.
int MeSet_PublicKeyAt(uint32_t *algorithm, BerItem *key, CryptObject *set, size_t index,
                      const Crypt_ErrorSink *sink)
{
    MeSetEntryData *e;
    CryptObject *entry;
    int rc = EntryAt(&e, &entry, set, index);
    if (rc == 0) rc = SetEntry_PublicKey(algorithm, key, entry, &e->base, sink);
    return rc ? Crypt_ErrorWhile("reading me set public key", rc, CRYPT_E_ME_SET, sink) : 0;
}

int MeSet_GetSendCount(uint32_t *count, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc == 0) *count = e->sendCount;
    return rc;
}

int MeSet_SetSendCount(CryptObject *set, size_t index, uint32_t count)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc) return rc;
    size_t chainCount = 0;
    Chain_Count(&chainCount, e->base.chain);
    // Larger values are cut without an error: with 3 certificates, 10 is stored as 4 while 2 and 0
    // stay as they are.
    e->sendCount = count < chainCount + 1 ? count : (uint32_t)chainCount + 1;
    return 0;
}

int MeSet_GetFlagA(uint32_t *flag, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc == 0) *flag = e->flagA;
    return rc;
}

int MeSet_SetFlagA(CryptObject *set, size_t index, uint32_t flag)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    // Stored exactly as given, whereas MeSet_SetFlagB reduces its value to 0 or 1.
    if (rc == 0) e->flagA = flag;
    return rc;
}

int MeSet_GetFlagB(uint32_t *flag, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc == 0) *flag = e->flagB;
    return rc;
}

int MeSet_SetFlagB(CryptObject *set, size_t index, uint32_t flag)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc == 0) e->flagB = flag ? 1 : 0;
    return rc;
}

// The key is lent, not copied: the entry still owns it and CleanupEntry destroys it, so the caller
// must not free it.
int MeSet_PrivateKeyAt(KeyObj **key, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    if (rc == 0) *key = e->privateKey;
    return rc;
}

int MeSet_RootCount(size_t *count, CryptObject *set)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    *count = d->roots.rootCount;
    return 0;
}

int MeSet_MaxDepth(uint32_t *depth, CryptObject *set)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    *depth = d->roots.maxDepth;
    return 0;
}

// The results point at the root's stored name and key and are not copies. Nothing is written when
// the index is out of range.
int MeSet_RootAt(const unsigned char **name, size_t *nameLength, const unsigned char **key,
                 size_t *keyLength, CryptObject *set, size_t index)
{
    MeSetData *d;
    if (CheckSet(&d, set)) return CRYPT_E_ME_SET;
    if (index >= d->roots.rootCount) return CRYPT_E_INDEX;
    const ChainRoot *r = &d->roots.roots[index];
    *name = r->name;
    *nameLength = r->nameLength;
    *key = r->key;
    *keyLength = r->keyLength;
    return 0;
}

int MeSet_CertCount(size_t *count, CryptObject *set, size_t index)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_Count(count, e->base.chain);
}

int MeSet_CertAt(CryptObject **cert, CryptObject *set, size_t index, size_t position)
{
    MeSetEntryData *e;
    int rc = EntryAt(&e, nullptr, set, index);
    return rc ? rc : Chain_CertAt(cert, e->base.chain, position);
}
