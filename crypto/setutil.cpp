// Set utilities that the browser itself does not call: the store's
// certificates that overlap a given one, CRL selection by a name object,
// and a CRL's fields taken at a time.
#include "crypto/chain.h"

#include "crypto/certlist.h"
#include "crypto/nameobj.h"

int Store_SelectOverlapping(CryptObject *certs, CryptObject *cert,
                            const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    const CertInner *given;
    int rc = CertObj_GetInnerRecord(&given, cert, sink);
    if (rc) return rc;
    size_t before = 0;
    if ((rc = CertList_Count(&before, certs)) != 0) return rc;
    if ((rc = Store_SelectBySubject(certs, &given->subject, store, sink)) != 0) return rc;
    size_t count = 0;
    CertList_Count(&count, certs);
    // Walk back so removals leave the positions still to visit in place.
    for (size_t i = count; i-- > before;) {
        CryptObject *found = nullptr;
        const CertInner *inner = nullptr;
        rc = CertList_At(&found, nullptr, certs, i);
        if (rc == 0) rc = CertObj_GetInnerRecord(&inner, found, sink);
        bool keep = rc == 0 && inner->notBefore <= given->notAfter &&
                    inner->notAfter >= given->notBefore;
        if (keep) {
            rc = Name_EqualIgnoreCase(&inner->issuer, &given->issuer, sink);
            if (rc == CRYPT_E_MEMORY) return rc;
            keep = rc == 0;
        }
        if (!keep) CertList_RemoveAt(certs, i);
    }
    return 0;
}

int Store_SelectCrlByName(CryptObject *crl, uint32_t *flags, CryptObject *issuer, uint32_t time,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink)
{
    BerItem der;
    int rc = NameObj_GetDer(&der.data, &der.length, issuer, sink);
    if (rc) return rc;
    return Store_SelectCrl(crl, flags, &der, time, store, sink);
}

int CrlObj_FieldsAtTime(CrlFields *fields, CryptObject *crl, uint32_t time,
                        const Crypt_ErrorSink *sink)
{
    int rc = CrlObj_GetFields(fields, crl, sink);
    if (rc) return rc;
    fields->lastUpdate = time;
    return 0;
}
