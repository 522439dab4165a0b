/*
 * Keeps certificates, CRLs and private keys in three singly linked lists and finds them by linear
 * search, mostly on 16-byte MD5 digests. Adding and searching build their digests through the same
 * helpers, so both sides must change together. An add fills the new node first and links it last,
 * so a failure leaves the lists as they were. The method functions adapt this to the toolkit's
 * table: they read the last item of a list when adding and append copies when selecting. Nodes own
 * their bytes and are wiped when freed.
 */
#include "crypto/certdb.h"

#include "crypto/algid.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/nameobj.h"
#include "crypto/signature.h"

namespace {

// key is the digest of issuer and serial number and identifies the certificate; subjectDigest and
// commonName are search fields that several nodes may share. The two lengths give the size of the
// trailing bytes, so they must be set before FreeNode runs.
struct CertNode {
    unsigned char subjectDigest[CERTDB_KEY_SIZE];
    unsigned char key[CERTDB_KEY_SIZE];
    unsigned char commonName[CERTDB_CN_SIZE];
    uint32_t derLength;
    uint32_t subjectLength;
    CertNode *next;
    // the certificate DER, then the subject DER
};

// The CRL's DER follows the node in the same allocation. One issuer may have several nodes, told
// apart by lastUpdate.
struct CrlNode {
    unsigned char issuerDigest[CERTDB_KEY_SIZE];
    uint32_t lastUpdate;
    uint32_t derLength;
    CrlNode *next;
};

// The key bytes sit in a fixed array, so the nodes are all of one size; keyLength says how many
// bytes are in use.
struct KeyNode {
    unsigned char keyDigest[CERTDB_KEY_SIZE];
    unsigned char key[CERTDB_PRIVATE_KEY_ROOM];
    uint32_t keyLength;
    KeyNode *next;
};

const unsigned char kCommonNameOid[3] = {0x55, 0x04, 0x03};

// n + 1 is the first byte past the struct. The subject DER starts derLength bytes further on.
unsigned char *CertDer(CertNode *n)
{
    return reinterpret_cast<unsigned char *>(n + 1);
}

unsigned char *CrlDer(CrlNode *n)
{
    return reinterpret_cast<unsigned char *>(n + 1);
}

// Must agree with the size that CryptHost_DbAddCertificate allocates, since the wipe covers this
// many bytes.
size_t CertNodeSize(const CertNode *n)
{
    return sizeof(CertNode) + n->derLength + n->subjectLength;
}

void FreeNode(CertNode *n)
{
    CryptHost_WipeFree(n, CertNodeSize(n));
}

void FreeNode(CrlNode *n)
{
    CryptHost_WipeFree(n, sizeof(CrlNode) + n->derLength);
}

void FreeNode(KeyNode *n)
{
    CryptHost_WipeFree(n, sizeof(KeyNode));
}

template <typename Node> void FreeList(Node **head)
{
    // The head moves on before the node is freed, because the next pointer is lost with it.
    while (Node *n = *head) {
        *head = n->next;
        FreeNode(n);
    }
}

// A newer copy replaces an older one: the first node that is the same
// leaves, and n goes to the front.
template <typename Node, typename Same> void PushReplacing(Node **head, Node *n, Same same)
{
    // p points at the link that leads to a node, so unlinking the first node and a later one is
    // the same assignment. The search runs before n is linked, so n cannot match itself. One
    // removal is enough, because earlier adds went through here too and left no duplicates.
    for (Node **p = head; *p; p = &(*p)->next) {
        if (!same(*p)) continue;
        Node *old = *p;
        *p = old->next;
        FreeNode(old);
        break;
    }
    n->next = *head;
    *head = n;
}

// Plain ASCII folding without a locale: bytes outside a to z stay as they are and the length does
// not change.
void FoldCase(unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] >= 'a' && p[i] <= 'z') p[i] = (unsigned char)(p[i] - 'a' + 'A');
}

// MD5 over up to two pieces; any failure is the database's 275.
int Digest(unsigned char *out, const unsigned char *a, size_t an, const unsigned char *b,
           size_t bn)
{
    AlgObj *md = nullptr;
    if (DigestObj_Create(&md, ALG_MD5)) return CRYPT_E_INTERFACE;
    size_t len = 0;
    int rc = DigestObj_Update(md, a, an, nullptr);
    if (rc == 0 && bn) rc = DigestObj_Update(md, b, bn, nullptr);
    if (rc == 0) rc = DigestObj_Final(out, &len, md, nullptr);
    // Reached after a failed step too, so the digest object does not outlive the call.
    DigestObj_Destroy(&md);
    // A digest of another length counts as a failure, since the callers store and compare exactly
    // 16 bytes.
    return rc || len != CERTDB_KEY_SIZE ? CRYPT_E_INTERFACE : 0;
}

// One definite-length element: header size and contents length.
bool Element(const unsigned char *p, size_t n, unsigned char tag, size_t *header, size_t *length)
{
    if (n < 2 || p[0] != tag) return false;
    size_t h = 2, len = p[1];
    // The bytes 30 82 01 10 give a length of 0x110, which is 272, and a header of 4. The other
    // long forms and the indefinite form 0x80 are refused, as is a length field cut off by n.
    if (len == 0x81 && n >= 3) {
        len = p[2];
        h = 3;
    } else if (len == 0x82 && n >= 4) {
        len = (size_t)p[2] << 8 | p[3];
        h = 4;
    } else if (len >= 0x80) {
        return false;
    }
    // h is at most n here, so the subtraction cannot wrap. Contents that run past the end are
    // refused.
    if (len > n - h) return false;
    *header = h;
    *length = len;
    return true;
}

// Puts the letters of every PrintableString value of a name in capitals,
// in place; a name it cannot walk is left as far as it got.
void FoldName(unsigned char *der, size_t length)
{
    // Goes down through the name's SEQUENCE, a SET and an inner SEQUENCE to the OID and its value;
    // each level is bounded by the element around it. Since the walk depends on the bytes alone, a
    // name left half folded still gives the same digest each time.
    size_t h, n;
    if (!Element(der, length, 0x30, &h, &n)) return;
    unsigned char *rdn = der + h, *end = der + h + n;
    while (rdn < end) {
        size_t rh, rn;
        if (!Element(rdn, (size_t)(end - rdn), 0x31, &rh, &rn)) return;
        unsigned char *ava = rdn + rh, *rdnEnd = rdn + rh + rn;
        while (ava < rdnEnd) {
            size_t ah, an, oh, on;
            if (!Element(ava, (size_t)(rdnEnd - ava), 0x30, &ah, &an)) return;
            unsigned char *oid = ava + ah, *avaEnd = ava + ah + an;
            if (!Element(oid, (size_t)(avaEnd - oid), 0x06, &oh, &on)) return;
            unsigned char *value = oid + oh + on;
            size_t vh, vn;
            // The bytes of other string types go into the digest unchanged, so names that use them
            // match with exact case only.
            if (value < avaEnd && Element(value, (size_t)(avaEnd - value), NAME_TAG_PRINTABLE, &vh, &vn))
                FoldCase(value + vh, vn);
            ava = avaEnd;
        }
        rdn = rdnEnd;
    }
}

// The folding works on a copy, so the caller's DER keeps its bytes. extra is the serial number
// when a certificate key is wanted, and is digested after the name just as given: the same number
// with an additional leading zero byte makes a different key.
int NameDigest(unsigned char *out, const unsigned char *name, size_t nameLength,
               const unsigned char *extra, size_t extraLength)
{
    unsigned char *folded = static_cast<unsigned char *>(CryptHost_Alloc(nameLength));
    if (!folded) return CRYPT_E_INTERFACE;
    CryptHost_MemCopy(folded, name, nameLength);
    FoldName(folded, nameLength);
    int rc = Digest(out, folded, nameLength, extra, extraLength);
    CryptHost_WipeFree(folded, nameLength);
    return rc;
}

bool Equal16(const unsigned char *a, const unsigned char *b)
{
    return CryptHost_MemCompare(a, b, CERTDB_KEY_SIZE) == 0;
}

// Letters in capitals whatever the string type, so that the stored field
// and every query fold alike.
int FillCommonName(unsigned char *field, const unsigned char *subject, size_t subjectLength)
{
    CryptHost_MemFill(field, 0, CERTDB_CN_SIZE);
    CryptObject *name = nullptr;
    BerItem item = {subject, subjectLength};
    if (NameObj_NewFromDer(&name, &item, nullptr)) return CRYPT_E_INTERFACE;
    size_t count = 0;
    int rc = NameObj_GetAvaCount(&count, name, nullptr);
    // Runs from the last attribute to the first, so with several common names the last one counts.
    // Without one the field stays all zero and the result is still 0.
    for (size_t i = count; rc == 0 && i-- > 0;) {
        const unsigned char *oid, *value;
        size_t oidLength, valueLength;
        unsigned tag;
        int rdn;
        if ((rc = NameObj_GetAva(&oid, &oidLength, &tag, &value, &valueLength, &rdn, name, i,
                                 nullptr)) != 0)
            break;
        if (oidLength != sizeof kCommonNameOid ||
            CryptHost_MemCompare(oid, kCommonNameOid, oidLength))
            continue;
        // Longer values are cut to 64 bytes. Shorter ones keep the zero padding, which matters
        // because comparisons cover the whole field.
        size_t n = valueLength < (size_t)CERTDB_CN_SIZE ? valueLength : (size_t)CERTDB_CN_SIZE;
        CryptHost_MemCopy(field, value, n);
        FoldCase(field, n);
        break;
    }
    NameObj_Destroy(&name);
    return rc ? CRYPT_E_INTERFACE : 0;
}

} // namespace

struct CryptCertDb {
    CertNode *certs;
    CrlNode *crls;
    KeyNode *keys;
};

int CryptHost_DbNameDigest(unsigned char *digest, const unsigned char *der, size_t length)
{
    return NameDigest(digest, der, length, nullptr, 0);
}

// db is left null and the caller has to set it: storing and looking up fail with CRYPT_E_INTERFACE
// without a database.
void CryptHost_InitCertDbMethods(CryptHost_CertDbMethods *table)
{
    table->addCertificate = CryptHost_DbMethodAddCert;
    table->addCrl = CryptHost_DbMethodAddCrl;
    table->addKey = CryptHost_DbMethodAddKey;
    table->selectByIssuerSerial = CryptHost_DbMethodByIssuerSerial;
    table->selectBySubject = CryptHost_DbMethodBySubject;
    table->selectCrl = CryptHost_DbMethodSelectCrl;
    table->getKey = CryptHost_DbMethodGetKey;
    table->db = nullptr;
    table->spare = nullptr;
}

// The change covers certificates alone; CRLs and private keys are still stored through this table.
void CryptHost_InitCertDbMethods2(CryptHost_CertDbMethods *table)
{
    CryptHost_InitCertDbMethods(table);
    CryptHost_UseDbAddCertReadOnly(table);
}

void CryptHost_UseDbAddCert(CryptHost_CertDbMethods *table)
{
    table->addCertificate = CryptHost_DbMethodAddCert;
}

void CryptHost_UseDbAddCertReadOnly(CryptHost_CertDbMethods *table)
{
    table->addCertificate = CryptHost_DbMethodAddCertReadOnly;
}

// setup may fill the new database. When it returns nonzero, whatever it added is freed, *db is
// null again and its code is returned.
int CryptHost_NewCertDb(CryptCertDb **db, int (*setup)(CryptCertDb *db, void *arg), void *arg)
{
    *db = static_cast<CryptCertDb *>(CryptHost_Alloc(sizeof(CryptCertDb)));
    if (!*db) return CRYPT_E_MEMORY;
    // A zero fill makes the three lists empty.
    CryptHost_MemFill(*db, 0, sizeof(CryptCertDb));
    int rc = setup ? setup(*db, arg) : 0;
    if (rc) CryptHost_FreeCertDb(db);
    return rc;
}

void CryptHost_FreeCertDb(CryptCertDb **db)
{
    // The caller's pointer is cleared first, so it does not point to freed memory. A null *db is
    // accepted.
    CryptCertDb *d = *db;
    *db = nullptr;
    if (!d) return;
    FreeList(&d->certs);
    FreeList(&d->crls);
    FreeList(&d->keys);
    CryptHost_WipeFree(d, sizeof *d);
}

int CryptHost_DbAddCertificate(const unsigned char *issuer, size_t issuerLength,
                               const unsigned char *serial, size_t serialLength,
                               const unsigned char *subject, size_t subjectLength,
                               const unsigned char *der, size_t derLength, CryptCertDb *db)
{
    // The limits are tested before the sizes are added up and narrowed to 32 bits.
    if (!db || derLength > ITEM_MAX_LENGTH || subjectLength > ITEM_MAX_LENGTH)
        return CRYPT_E_INTERFACE;
    unsigned char key[CERTDB_KEY_SIZE];
    if (NameDigest(key, issuer, issuerLength, serial, serialLength)) return CRYPT_E_INTERFACE;
    size_t size = sizeof(CertNode) + derLength + subjectLength;
    CertNode *n = static_cast<CertNode *>(CryptHost_Alloc(size));
    if (!n) return CRYPT_E_INTERFACE;
    // Clears the struct alone, as the bytes behind it are filled further down. The lengths follow
    // at once because FreeNode needs them on the failure path.
    CryptHost_MemFill(n, 0, sizeof *n);
    n->derLength = (uint32_t)derLength;
    n->subjectLength = (uint32_t)subjectLength;
    CryptHost_MemCopy(n->key, key, sizeof key);
    if (NameDigest(n->subjectDigest, subject, subjectLength, nullptr, 0) ||
        FillCommonName(n->commonName, subject, subjectLength)) {
        FreeNode(n);
        return CRYPT_E_INTERFACE;
    }
    CryptHost_MemCopy(CertDer(n), der, derLength);
    CryptHost_MemCopy(CertDer(n) + derLength, subject, subjectLength);
    // Linked last, when nothing can fail any more. The same issuer and serial number replace the
    // earlier certificate.
    PushReplacing(&db->certs, n, [&](const CertNode *old) { return Equal16(old->key, key); });
    return 0;
}

int CryptHost_DbAddCrl(const unsigned char *issuer, size_t issuerLength, uint32_t lastUpdate,
                       const unsigned char *der, size_t derLength, CryptCertDb *db)
{
    if (!db || derLength > ITEM_MAX_LENGTH) return CRYPT_E_INTERFACE;
    unsigned char digest[CERTDB_KEY_SIZE];
    if (NameDigest(digest, issuer, issuerLength, nullptr, 0)) return CRYPT_E_INTERFACE;
    CrlNode *n = static_cast<CrlNode *>(CryptHost_Alloc(sizeof(CrlNode) + derLength));
    if (!n) return CRYPT_E_INTERFACE;
    CryptHost_MemFill(n, 0, sizeof *n);
    CryptHost_MemCopy(n->issuerDigest, digest, sizeof digest);
    n->lastUpdate = lastUpdate;
    n->derLength = (uint32_t)derLength;
    CryptHost_MemCopy(CrlDer(n), der, derLength);
    // Replaces a CRL of the same issuer with the same lastUpdate. Issues with other dates stay,
    // for CryptHost_DbMethodSelectCrl to choose from by time.
    PushReplacing(&db->crls, n, [&](const CrlNode *old) {
        return Equal16(old->issuerDigest, digest) && old->lastUpdate == lastUpdate;
    });
    return 0;
}

int CryptHost_DbFindByCommonName(unsigned char **keys, size_t *count, const char *name,
                                 size_t nameLength, CryptCertDb *db)
{
    *keys = nullptr;
    *count = 0;
    // The query gets the same cut, padding and folding as the stored field in FillCommonName.
    // Names that agree in their first 64 bytes are therefore not told apart.
    unsigned char want[CERTDB_CN_SIZE];
    CryptHost_MemFill(want, 0, sizeof want);
    size_t n = nameLength < (size_t)CERTDB_CN_SIZE ? nameLength : (size_t)CERTDB_CN_SIZE;
    CryptHost_MemCopy(want, name, n);
    FoldCase(want, n);
    size_t found = 0;
    // This pass counts and the one below copies, so both must use the same test or the copies
    // would not fit the block.
    for (CertNode *c = db ? db->certs : nullptr; c; c = c->next)
        if (CryptHost_MemCompare(c->commonName, want, sizeof want) == 0) found++;
    // Without a match, one zeroed key is allocated all the same, so *keys is a block to free after
    // each successful call. A null database gives this empty result too.
    size_t size = (found ? found : 1) * CERTDB_KEY_SIZE;
    unsigned char *out = static_cast<unsigned char *>(CryptHost_Alloc(size));
    if (!out) return CRYPT_E_MEMORY;
    CryptHost_MemFill(out, 0, size);
    size_t i = 0;
    for (CertNode *c = db ? db->certs : nullptr; c; c = c->next)
        if (CryptHost_MemCompare(c->commonName, want, sizeof want) == 0)
            CryptHost_MemCopy(out + CERTDB_KEY_SIZE * i++, c->key, CERTDB_KEY_SIZE);
    *keys = out;
    *count = found;
    return 0;
}

// key is a 16-byte key such as CryptHost_DbFindByCommonName returns. The subject is read from its
// own copy behind the certificate DER, so the certificate need not be parsed again.
int CryptHost_DbSubjectOfKey(CryptObject *name, const unsigned char *key, CryptCertDb *db)
{
    for (CertNode *c = db ? db->certs : nullptr; c; c = c->next)
        if (Equal16(c->key, key))
            return NameObj_SetDer(name, CertDer(c) + c->derLength, c->subjectLength, nullptr);
    return CRYPT_E_NOT_FOUND;
}

int CryptHost_DbMethodAddCert(const unsigned char *issuer, size_t issuerLength,
                              const unsigned char *serial, size_t serialLength,
                              const unsigned char *subject, size_t subjectLength,
                              CryptObject *items, CryptCertDb *db)
{
    const unsigned char *der;
    size_t length;
    uint32_t flags;
    if (ItemList_Last(&der, &length, &flags, items)) return CRYPT_E_INTERFACE;
    // An item that is already in the store counts as a success and leaves its node alone.
    if (flags & ITEM_FLAG_STORED) return 0;
    return CryptHost_DbAddCertificate(issuer, issuerLength, serial, serialLength, subject,
                                      subjectLength, der, length, db);
}

int CryptHost_DbMethodAddCertReadOnly(const unsigned char *, size_t, const unsigned char *, size_t,
                                      const unsigned char *, size_t, CryptObject *items,
                                      CryptCertDb *)
{
    const unsigned char *der;
    size_t length;
    // Reports a failing ItemList_Last just as the storing method does, so callers can treat both
    // alike.
    return ItemList_Last(&der, &length, nullptr, items) ? CRYPT_E_INTERFACE : 0;
}

int CryptHost_DbMethodAddCrl(const unsigned char *issuer, size_t issuerLength, uint32_t lastUpdate,
                             CryptObject *items, CryptCertDb *db)
{
    const unsigned char *der;
    size_t length;
    uint32_t flags;
    if (ItemList_Last(&der, &length, &flags, items)) return CRYPT_E_INTERFACE;
    if (flags & ITEM_FLAG_STORED) return 0;
    return CryptHost_DbAddCrl(issuer, issuerLength, lastUpdate, der, length, db);
}

int CryptHost_DbMethodAddKey(const unsigned char *publicKey, size_t publicKeyLength,
                             const unsigned char *key, size_t keyLength, CryptCertDb *db)
{
    // The limit of 713 keeps the copy below inside the node's 716-byte array.
    if (!db || keyLength > CERTDB_MAX_PRIVATE_KEY) return CRYPT_E_INTERFACE;
    unsigned char digest[CERTDB_KEY_SIZE];
    // The public key is digested byte for byte, without folding, so a lookup must pass the same
    // encoding.
    if (Digest(digest, publicKey, publicKeyLength, nullptr, 0)) return CRYPT_E_INTERFACE;
    KeyNode *n = static_cast<KeyNode *>(CryptHost_Alloc(sizeof(KeyNode)));
    if (!n) return CRYPT_E_INTERFACE;
    CryptHost_MemFill(n, 0, sizeof *n);
    CryptHost_MemCopy(n->keyDigest, digest, sizeof digest);
    CryptHost_MemCopy(n->key, key, keyLength);
    n->keyLength = (uint32_t)keyLength;
    PushReplacing(&db->keys, n,
                  [&](const KeyNode *old) { return Equal16(old->keyDigest, digest); });
    return 0;
}

int CryptHost_DbMethodByIssuerSerial(CryptObject *items, const unsigned char *issuer,
                                     size_t issuerLength, const unsigned char *serial,
                                     size_t serialLength, CryptCertDb *db)
{
    if (!db) return CRYPT_E_INTERFACE;
    unsigned char key[CERTDB_KEY_SIZE];
    if (NameDigest(key, issuer, issuerLength, serial, serialLength)) return CRYPT_E_INTERFACE;
    // Keys are unique in the list, so the first match is the answer. Without a match the result is
    // still 0 and the list is unchanged, so the caller has to look at the list to tell.
    for (CertNode *c = db->certs; c; c = c->next)
        if (Equal16(c->key, key)) return ItemList_AddCopy(items, CertDer(c), c->derLength, 0);
    return 0;
}

int CryptHost_DbMethodBySubject(CryptObject *items, const unsigned char *subject,
                                size_t subjectLength, CryptCertDb *db)
{
    if (!db) return CRYPT_E_INTERFACE;
    unsigned char digest[CERTDB_KEY_SIZE];
    if (NameDigest(digest, subject, subjectLength, nullptr, 0)) return CRYPT_E_INTERFACE;
    // Appends every certificate of this subject, the latest added first. When a copy fails, those
    // appended before it stay in the list.
    for (CertNode *c = db->certs; c; c = c->next) {
        if (!Equal16(c->subjectDigest, digest)) continue;
        int rc = ItemList_AddCopy(items, CertDer(c), c->derLength, 0);
        if (rc) return rc;
    }
    return 0;
}

int CryptHost_DbMethodSelectCrl(CryptObject *items, const unsigned char *issuer,
                                size_t issuerLength, uint32_t time, CryptCertDb *db)
{
    if (!db) return CRYPT_E_INTERFACE;
    unsigned char digest[CERTDB_KEY_SIZE];
    if (NameDigest(digest, issuer, issuerLength, nullptr, 0)) return CRYPT_E_INTERFACE;
    CrlNode *best = nullptr;
    // Takes the newest CRL that is not later than time: with lastUpdate 100, 200 and 300 and a
    // time of 250 it picks 200. A CRL stored with lastUpdate 0 is never picked.
    for (CrlNode *c = db->crls; c; c = c->next) {
        if (!Equal16(c->issuerDigest, digest) || c->lastUpdate == 0 || c->lastUpdate > time)
            continue;
        if (!best || c->lastUpdate > best->lastUpdate) best = c;
    }
    // No suitable CRL is not an error: nothing is appended and 0 is returned.
    return best ? ItemList_AddCopy(items, CrlDer(best), best->derLength, 0) : 0;
}

int CryptHost_DbMethodGetKey(unsigned char *key, size_t *keyLength, const unsigned char *publicKey,
                             size_t publicKeyLength, CryptCertDb *db)
{
    if (!db) return CRYPT_E_INTERFACE;
    unsigned char digest[CERTDB_KEY_SIZE];
    if (Digest(digest, publicKey, publicKeyLength, nullptr, 0)) return CRYPT_E_INTERFACE;
    for (KeyNode *k = db->keys; k; k = k->next) {
        if (!Equal16(k->keyDigest, digest)) continue;
        // The size of the caller's buffer is not passed in, so key needs room for
        // CERTDB_MAX_PRIVATE_KEY bytes.
        CryptHost_MemCopy(key, k->key, k->keyLength);
        *keyLength = k->keyLength;
        return 0;
    }
    // Unlike the select methods, a miss is an error code here, since there is no list that could
    // show it.
    return CRYPT_E_NOT_FOUND;
}
