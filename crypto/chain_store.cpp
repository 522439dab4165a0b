// The store access of chain building and the comparisons it uses.
#include "crypto/chain.h"

#include "crypto/certlist.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/nameobj.h"

namespace {

// Narrows whatever a host method returns to three outcomes: 0, CRYPT_E_MEMORY, or
// CRYPT_E_INTERFACE for everything else. A select method that returns CRYPT_E_NOT_FOUND therefore
// surfaces as CRYPT_E_INTERFACE; to report no match it has to return 0 and leave the list empty.
int MethodResult(int rc)
{
    if (rc == 0) return 0;
    return rc == CRYPT_E_MEMORY ? rc : CRYPT_E_INTERFACE;
}

// The first item of a fresh list filled by one select method.
struct Selection {
    // The destructor destroys this list on every return path of the functions below, so none of
    // them frees it by hand. Don't copy a Selection: both copies would destroy the same list.
    CryptObject *items = nullptr;
    ~Selection() { ItemList_Destroy(&items); }
};

} // namespace

// Compares the lengths first, so the byte comparison never runs past the shorter item.
int Crypt_ItemEqual(const BerItem *a, const BerItem *b)
{
    return a->length == b->length && CryptHost_MemCompare(a->data, b->data, a->length) == 0;
}

// Folds only a to z, independent of locale; other bytes must match exactly. Both buffers must hold
// length bytes.
int Crypt_EqualIgnoreCase(const unsigned char *a, const unsigned char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 'a' + 'A');
        if (x != y) return 0;
    }
    return 1;
}

// Returns 0 for equal names, CRYPT_E_NOT_FOUND for different ones, and another error when a name
// can't be read. Callers use the result directly as their return code, so don't treat it as a
// boolean.
int Name_EqualIgnoreCase(const BerItem *a, const BerItem *b, const Crypt_ErrorSink *sink)
{
    // Folding case never changes a length, so encodings of different lengths can't match, and
    // identical encodings need no decoding.
    if (a->length != b->length) return CRYPT_E_NOT_FOUND;
    if (Crypt_ItemEqual(a, b)) return 0;
    CryptObject *na = nullptr, *nb = nullptr;
    size_t ca = 0, cb = 0;
    int rc = NameObj_NewFromDer(&na, a, sink);
    if (rc == 0) rc = NameObj_NewFromDer(&nb, b, sink);
    if (rc == 0) rc = NameObj_GetAvaCount(&ca, na, sink);
    if (rc == 0) rc = NameObj_GetAvaCount(&cb, nb, sink);
    // A differing entry count already decides the result, and the loop below then doesn't run.
    int result = rc == 0 && ca == cb ? 0 : CRYPT_E_NOT_FOUND;
    for (size_t i = 0; rc == 0 && result == 0 && i < ca; i++) {
        const unsigned char *oa, *ob, *va, *vb;
        size_t ola, olb, vla, vlb;
        unsigned ta, tb;
        int ra, rb;
        rc = NameObj_GetAva(&oa, &ola, &ta, &va, &vla, &ra, na, i, sink);
        if (rc == 0) rc = NameObj_GetAva(&ob, &olb, &tb, &vb, &vlb, &rb, nb, i, sink);
        if (rc) break;
        // Object identifier, tag, value length and the last integer must all agree before the
        // values are compared. This makes vla a valid length for both values.
        bool same = ola == olb && CryptHost_MemCompare(oa, ob, ola) == 0 && ta == tb &&
                    vla == vlb && ra == rb;
        // Only printable strings ignore case: "Acme" equals "ACME" under NAME_TAG_PRINTABLE, but
        // under another tag the same two values differ.
        if (same)
            same = ta == NAME_TAG_PRINTABLE ? Crypt_EqualIgnoreCase(va, vb, vla) != 0
                                            : CryptHost_MemCompare(va, vb, vla) == 0;
        if (!same) result = CRYPT_E_NOT_FOUND;
    }
    NameObj_Destroy(&na);
    NameObj_Destroy(&nb);
    if (rc) return Crypt_ErrorWhile("checking case ignore names", rc, CRYPT_E_BER, sink);
    return result;
}

// Hands the host a one-item list with the encoding and its flags, next to the issuer, serial
// number and subject taken from the decoded certificate.
int Store_InsertCertificate(CryptObject *cert, uint32_t flags,
                            const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    // With no store or no add method there is nowhere to save to, which counts as success.
    if (!store || !store->addCertificate) return 0;
    const CertInner *inner;
    BerItem der;
    int rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0) rc = CertObj_GetDer(&der, cert, sink);
    if (rc) return rc;
    Selection s;
    if (ItemList_Create(&s.items) || ItemList_Add(s.items, der.data, der.length, flags))
        return CRYPT_E_MEMORY;
    return MethodResult(store->addCertificate(inner->issuer.data, inner->issuer.length,
                                              inner->serial.data, inner->serial.length,
                                              inner->subject.data, inner->subject.length, s.items,
                                              store->db));
}

// Works like Store_InsertCertificate, except that the issuer and lastUpdate accompany the list.
int Store_InsertCrl(CryptObject *crl, uint32_t flags, const CryptHost_CertDbMethods *store,
                    const Crypt_ErrorSink *sink)
{
    if (!store || !store->addCrl) return 0;
    const CrlInner *inner;
    BerItem der;
    int rc = CrlObj_GetInnerRecord(&inner, crl, sink);
    if (rc == 0) rc = CrlObj_GetDer(&der, crl, sink);
    if (rc) return rc;
    Selection s;
    if (ItemList_Create(&s.items) || ItemList_Add(s.items, der.data, der.length, flags))
        return CRYPT_E_MEMORY;
    return MethodResult(store->addCrl(inner->issuer.data, inner->issuer.length, inner->lastUpdate,
                                      s.items, store->db));
}

// Adds the host's certificates for a subject to certs. A missing store or method adds nothing and
// returns 0, unlike the two single-item selects below, which return CRYPT_E_NOT_FOUND.
int Store_SelectBySubject(CryptObject *certs, const BerItem *name,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    if (!store || !store->selectBySubject) return 0;
    Selection s;
    if (ItemList_Create(&s.items)) return CRYPT_E_MEMORY;
    int rc = MethodResult(store->selectBySubject(s.items, name->data, name->length, store->db));
    if (rc) return rc;
    size_t count = 0;
    ItemList_Count(&count, s.items);
    for (size_t i = 0; i < count; i++) {
        BerItem item;
        uint32_t flags = 0;
        size_t index = 0;
        rc = ItemList_At(&item, &flags, i, s.items);
        if (rc == 0) rc = CertList_AddDer(&index, certs, &item, flags, sink);
        // The host's answer is checked again: the certificate is read back from certs, and removed
        // if its subject doesn't match the requested name or can't be read.
        if (rc == 0) {
            CryptObject *cert = nullptr;
            const CertInner *inner = nullptr;
            rc = CertList_At(&cert, nullptr, certs, index);
            if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
            if (rc == 0) rc = Name_EqualIgnoreCase(&inner->subject, name, sink);
            if (rc) CertList_RemoveAt(certs, index);
        }
        // One bad item needn't end the search. When Crypt_ReportWarning returns 0 the loop goes on
        // to the next item; otherwise its code is returned, and certificates accepted earlier stay
        // in certs.
        if (rc && (rc = Crypt_ReportWarning("adding certificate to list object", rc, sink)) != 0)
            return rc;
    }
    return 0;
}

// Looks at the first returned item only. It is decoded into the caller's cert before being
// checked, so cert is meaningful only when the result is 0.
int Store_SelectByIssuerSerial(CryptObject *cert, uint32_t *flags, const BerItem *issuer,
                               const unsigned char *serial, size_t serialLength,
                               const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    if (!store || !store->selectByIssuerSerial) return CRYPT_E_NOT_FOUND;
    Selection s;
    if (ItemList_Create(&s.items)) return CRYPT_E_MEMORY;
    int rc = MethodResult(store->selectByIssuerSerial(s.items, issuer->data, issuer->length,
                                                      serial, serialLength, store->db));
    if (rc) return rc;
    BerItem item;
    uint32_t itemFlags = 0;
    if (ItemList_At(&item, &itemFlags, 0, s.items)) return CRYPT_E_NOT_FOUND;
    const CertInner *inner;
    rc = CertObj_SetDer(cert, &item, sink);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0) {
        BerItem want = {serial, serialLength};
        // The serial number must match byte for byte, while the issuer may differ in the case of
        // printable strings.
        rc = Crypt_ItemEqual(&inner->serial, &want) ? Name_EqualIgnoreCase(&inner->issuer, issuer, sink)
                                                    : CRYPT_E_NOT_FOUND;
    }
    // Decoding errors and mismatches both become CRYPT_E_NOT_FOUND; memory and interface errors
    // keep their own code. flags is written on success only.
    if (rc) return rc == CRYPT_E_MEMORY || rc == CRYPT_E_INTERFACE ? rc : CRYPT_E_NOT_FOUND;
    if (flags) *flags = itemFlags;
    return 0;
}

// Follows the same steps as Store_SelectByIssuerSerial, with crl overwritten before the checks.
int Store_SelectCrl(CryptObject *crl, uint32_t *flags, const BerItem *issuer, uint32_t time,
                    const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    if (!store || !store->selectCrl) return CRYPT_E_NOT_FOUND;
    Selection s;
    if (ItemList_Create(&s.items)) return CRYPT_E_MEMORY;
    int rc = MethodResult(store->selectCrl(s.items, issuer->data, issuer->length, time, store->db));
    if (rc) return rc;
    BerItem item;
    uint32_t itemFlags = 0;
    if (ItemList_At(&item, &itemFlags, 0, s.items)) return CRYPT_E_NOT_FOUND;
    const CrlInner *inner;
    rc = CrlObj_SetDer(crl, &item, sink);
    if (rc == 0) rc = CrlObj_GetInnerRecord(&inner, crl, sink);
    // A list issued after the requested time is refused. For time 1000, a lastUpdate of 1000
    // passes and 1200 gives CRYPT_E_NOT_FOUND.
    if (rc == 0)
        rc = inner->lastUpdate <= time ? Name_EqualIgnoreCase(&inner->issuer, issuer, sink)
                                       : CRYPT_E_NOT_FOUND;
    if (rc) return rc == CRYPT_E_MEMORY || rc == CRYPT_E_INTERFACE ? rc : CRYPT_E_NOT_FOUND;
    if (flags) *flags = itemFlags;
    return 0;
}
