/*
 * Keeps a certificate chain as an array that runs from the end certificate at position 0 to the
 * one nearest the root, and ranks chains against each other. Builders begin at the root end and
 * put each lower certificate in front, where certificate and CRL are copied into the chain and the
 * worst status so far is kept for the whole. The readers check the object, and the position where
 * one is given, before they touch an entry. What they hand out is borrowed from the chain and must
 * not be used after a reset or destroy. Trusted roots are also collected here, in blocks of a
 * separate owner object.
 */
#include "crypto/chain.h"

#include "crypto/crypthost.h"
#include "crypto/nameobj.h"

// Given to both Crypt_NewObject and Crypt_CheckObject, so Check accepts only objects that
// Chain_Create made.
static const CryptFamily kChainFamily = {"certificate chain", nullptr};

static int Check(ChainData **d, CryptObject *chain)
{
    void *data;
    if (Crypt_CheckObject(&data, chain, &kChainFamily)) return CRYPT_E_MEMORY_OBJ;
    *d = static_cast<ChainData *>(data);
    return 0;
}

void ChainRoots_Init(ChainRootList *roots)
{
    // Nothing is freed here, and the zeros also clear the constraint and the search pointer, so
    // this belongs before the first ChainRoots_Add, not on a list in use.
    CryptHost_MemFill(roots, 0, sizeof *roots);
    roots->maxDepth = CHAIN_MAX_DEPTH;
}

int ChainRoots_Add(size_t *index, ChainRootList *roots, const unsigned char *name,
                   size_t nameLength, const unsigned char *key, size_t keyLength,
                   CryptObject *owner)
{
    void *nameCopy = nullptr, *keyCopy = nullptr;
    int rc = Crypt_ObjectAllocCopy(&nameCopy, name, nameLength, owner);
    if (rc == 0) rc = Crypt_ObjectAllocCopy(&keyCopy, key, keyLength, owner);
    // The array grows last and through a local pointer, so on a failure the list's own fields stay
    // as they were. Every call for one list needs the same owner, because the array is resized in
    // that owner's memory.
    void *array = roots->roots;
    if (rc == 0) rc = Crypt_ObjectRealloc(&array, (roots->rootCount + 1) * sizeof(ChainRoot), owner);
    if (rc) {
        Crypt_ObjectFreeBlock(&nameCopy, owner);
        Crypt_ObjectFreeBlock(&keyCopy, owner);
        return rc;
    }
    roots->roots = static_cast<ChainRoot *>(array);
    ChainRoot *r = &roots->roots[roots->rootCount];
    r->name = static_cast<unsigned char *>(nameCopy);
    r->nameLength = nameLength;
    r->key = static_cast<unsigned char *>(keyCopy);
    r->keyLength = keyLength;
    // The count before the increment is the new root's position, so the first root gets 0.
    if (index) *index = roots->rootCount;
    roots->rootCount++;
    return 0;
}

int Chain_Create(CryptObject **out)
{
    return Crypt_NewObject(out, nullptr, sizeof(ChainData), &kChainFamily) ? CRYPT_E_MEMORY : 0;
}

void Chain_Destroy(CryptObject **chain)
{
    Crypt_FreeObject(chain);
}

void Chain_Reset(CryptObject *chain)
{
    ChainData *d;
    if (Check(&d, chain) == 0) Crypt_ClearObject(chain);
}

int Chain_Count(size_t *count, CryptObject *chain)
{
    ChainData *d;
    if (Check(&d, chain)) return CRYPT_E_MEMORY_OBJ;
    *count = d->count;
    return 0;
}

int Chain_GetStatus(uint32_t *status, uint32_t *detail, CryptObject *chain)
{
    ChainData *d;
    if (Check(&d, chain)) return CRYPT_E_MEMORY_OBJ;
    // The stored status means something only once an entry has set it, so an empty chain answers
    // VALID with the current time as its detail.
    if (d->count == 0) {
        if (status) *status = CERT_STATUS_VALID;
        if (detail) *detail = (uint32_t)CryptHost_Time(nullptr);
        return 0;
    }
    if (status) *status = d->status;
    if (detail) *detail = d->detail;
    return 0;
}

static int Entry(ChainEntry **e, CryptObject *chain, size_t position)
{
    ChainData *d;
    if (Check(&d, chain)) return CRYPT_E_MEMORY_OBJ;
    if (position >= d->count) return CRYPT_E_INDEX;
    *e = &d->entries[position];
    return 0;
}

int Chain_CertAt(CryptObject **cert, CryptObject *chain, size_t position)
{
    ChainEntry *e;
    int rc = Entry(&e, chain, position);
    if (rc == 0) *cert = e->cert;
    return rc;
}

int Chain_CrlAt(CryptObject **crl, CryptObject *chain, size_t position)
{
    ChainEntry *e;
    int rc = Entry(&e, chain, position);
    if (rc == 0 && crl) *crl = e->crl;
    return rc;
}

int Chain_EntryStatus(uint32_t *status, uint32_t *detail, CryptObject *chain, size_t position)
{
    ChainEntry *e;
    int rc = Entry(&e, chain, position);
    if (rc) return rc;
    if (status) *status = e->status;
    if (detail) *detail = e->detail;
    return 0;
}

int Chain_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *serialLength,
                         CryptObject *chain, size_t position, const Crypt_ErrorSink *sink)
{
    ChainEntry *e;
    int rc = Entry(&e, chain, position);
    if (rc) return rc;
    // Worked out on the first request and then kept in the entry. The name object becomes a child
    // of the chain and the serial points into the record of the entry's own certificate copy, so
    // neither is for the caller to free.
    if (!e->issuerName) {
        const CertInner *inner;
        if ((rc = CertObj_GetInnerRecord(&inner, e->cert, sink)) != 0) return rc;
        CryptObject *name = nullptr;
        if ((rc = NameObj_NewFromDer(&name, &inner->issuer, sink)) != 0) return rc;
        if ((rc = Crypt_ObjectAddChild(&name, chain)) != 0) return rc;
        e->issuerName = name;
        e->serial = inner->serial.data;
        e->serialLength = inner->serial.length;
    }
    *issuer = e->issuerName;
    *serial = e->serial;
    *serialLength = e->serialLength;
    return 0;
}

// A copy of a certificate or CRL owned by the chain.
static int CopyInto(CryptObject **copy, CryptObject *src, bool isCert, CryptObject *chain,
                    const Crypt_ErrorSink *sink)
{
    BerItem der;
    int rc = isCert ? CertObj_GetDer(&der, src, sink) : CrlObj_GetDer(&der, src, sink);
    if (rc) return rc;
    CryptObject *obj = nullptr;
    if ((rc = isCert ? CertObj_Create(&obj) : CrlObj_Create(&obj)) != 0) return rc;
    rc = isCert ? CertObj_SetDerNoRecode(obj, &der, sink) : CrlObj_SetDerNoRecode(obj, &der, sink);
    if (rc) {
        SignedObj_Destroy(&obj);
        return rc;
    }
    if ((rc = Crypt_ObjectAddChild(&obj, chain)) != 0) return rc;
    *copy = obj;
    return 0;
}

int Chain_InsertFront(CryptObject *chain, CryptObject *cert, uint32_t status, uint32_t detail,
                      CryptObject *crl, const Crypt_ErrorSink *sink)
{
    ChainData *d;
    if (Check(&d, chain)) return CRYPT_E_MEMORY_OBJ;
    CryptObject *certCopy = nullptr, *crlCopy = nullptr;
    int rc = CopyInto(&certCopy, cert, true, chain, sink);
    if (rc == 0 && crl) rc = CopyInto(&crlCopy, crl, false, chain, sink);
    void *entries = d->entries;
    // Room is made only after both copies exist, and the count grows at the very end, so a failed
    // call leaves the chain's count and status unchanged.
    if (rc == 0) rc = Crypt_ObjectRealloc(&entries, (d->count + 1) * sizeof(ChainEntry), chain);
    if (rc) {
        Crypt_FreeChildObject(&certCopy, chain);
        Crypt_FreeChildObject(&crlCopy, chain);
        return rc;
    }
    d->entries = static_cast<ChainEntry *>(entries);
    CryptHost_MemMove(&d->entries[1], &d->entries[0], d->count * sizeof(ChainEntry));
    ChainEntry *e = &d->entries[0];
    CryptHost_MemFill(e, 0, sizeof *e);
    e->cert = certCopy;
    e->status = status;
    e->detail = detail;
    e->crl = crlCopy;
    // A negative result means the new entry is the worse one. VALID until 900 followed by VALID
    // until 500 leaves the chain VALID with detail 500, the earliest end.
    if (d->count == 0 || Chain_CompareStatus(status, detail, d->status, d->detail) < 0) {
        d->status = status;
        d->detail = detail;
    }
    d->count++;
    return 0;
}

int Chain_Copy(CryptObject *dest, CryptObject *src, const Crypt_ErrorSink *sink)
{
    ChainData *s, *t;
    if (dest == src || Check(&s, src) || Check(&t, dest)) return CRYPT_E_MEMORY_OBJ;
    // Runs backwards because each insertion goes to the front: entries 0, 1, 2 go in as 2, 1, 0
    // and come out in the old order. The target is not emptied first, and a failure leaves in it
    // what was copied so far.
    for (size_t i = s->count; i-- > 0;) {
        const ChainEntry *e = &s->entries[i];
        int rc = Chain_InsertFront(dest, e->cert, e->status, e->detail, e->crl, sink);
        if (rc) return rc;
    }
    return 0;
}

int Chain_CompareStatus(uint32_t statusA, uint32_t detailA, uint32_t statusB, uint32_t detailB)
{
    // A positive result means A is the better: VALID (1) against EXPIRED (3) gives 1. With equal
    // statuses the details decide, so PENDING from 200 beats PENDING from 300.
    if (statusA != statusB) return statusB > statusA ? 1 : -1;
    if (detailA == detailB) return 0;
    // A later start of validity is worse for a pending certificate; for
    // the others the earlier time is.
    bool bWorse = statusA == CERT_STATUS_PENDING ? detailB > detailA : detailB < detailA;
    return bWorse ? 1 : -1;
}

// Gives 1 when a is the better chain, -1 when b is, and 0 for a tie. If all compared pairs are
// equal, the shorter chain wins.
int Chain_Compare(int *result, CryptObject *a, CryptObject *b)
{
    ChainData *da, *db;
    if (Check(&da, a) || Check(&db, b)) return CRYPT_E_MEMORY_OBJ;
    size_t pairs = da->count < db->count ? da->count : db->count;
    // Counting from the root end pairs entries at the same distance from the root, and the first
    // difference decides. With 3 and 2 entries, k = 1 compares entry 2 of a with entry 1 of b.
    for (size_t k = 1; k <= pairs; k++) {
        const ChainEntry *ea = &da->entries[da->count - k], *eb = &db->entries[db->count - k];
        int c = Chain_CompareStatus(ea->status, ea->detail, eb->status, eb->detail);
        if (c) {
            *result = c;
            return 0;
        }
    }
    *result = da->count == db->count ? 0 : (da->count < db->count ? 1 : -1);
    return 0;
}
