/*
 * Wraps the generic object list twice, once for certificates and once for CRLs; most wrappers do
 * no more than pass on their family. Adding turns DER into a new object and then appends it with
 * its word.
 */
#include "crypto/certlist.h"

#include "crypto/certobj.h"
#include "crypto/objlist.h"

// The list code is given one of these on each checked access, which keeps the two kinds of list
// apart.
static const CryptFamily kCertListFamily = {"certificate list", nullptr};
static const CryptFamily kCrlListFamily = {"CRL list", nullptr};

int CertList_Create(CryptObject **out)
{
    return ObjList_Create(out, &kCertListFamily);
}

void CertList_Destroy(CryptObject **list)
{
    ObjList_Destroy(list);
}

int CertList_Count(size_t *count, CryptObject *list)
{
    return ObjList_Count(count, list, &kCertListFamily);
}

int CertList_At(CryptObject **cert, uint32_t *word, CryptObject *list, size_t index)
{
    return ObjList_At(cert, word, list, index, &kCertListFamily);
}

int CertList_AddDer(size_t *index, CryptObject *list, const BerItem *der, uint32_t word,
                    const Crypt_ErrorSink *sink)
{
    CryptObject *cert = nullptr;
    int rc = CertObj_Create(&cert);
    if (rc) return rc;
    // Parsing comes before the append, so bad DER leaves the list as it was.
    if ((rc = CertObj_SetDer(cert, der, sink)) != 0) {
        CertObj_Destroy(&cert);
        return rc;
    }
    // The object is handed over through the address of the local pointer; nothing here touches it
    // afterwards, whatever the result.
    return ObjList_Append(index, &cert, word, list, &kCertListFamily);
}

int CertList_RemoveAt(CryptObject *list, size_t index)
{
    return ObjList_RemoveAt(list, index, &kCertListFamily);
}

int CrlList_Create(CryptObject **out)
{
    return ObjList_Create(out, &kCrlListFamily);
}

void CrlList_Destroy(CryptObject **list)
{
    ObjList_Destroy(list);
}

int CrlList_Count(size_t *count, CryptObject *list)
{
    return ObjList_Count(count, list, &kCrlListFamily);
}

int CrlList_At(CryptObject **crl, uint32_t *word, CryptObject *list, size_t index)
{
    return ObjList_At(crl, word, list, index, &kCrlListFamily);
}

int CrlList_AddDer(size_t *index, CryptObject *list, const BerItem *der, uint32_t word,
                   const Crypt_ErrorSink *sink)
{
    CryptObject *crl = nullptr;
    int rc = CrlObj_Create(&crl);
    if (rc) return rc;
    // As in CertList_AddDer, a CRL that fails to parse does not reach the list.
    if ((rc = CrlObj_SetDer(crl, der, sink)) != 0) {
        CrlObj_Destroy(&crl);
        return rc;
    }
    return ObjList_Append(index, &crl, word, list, &kCrlListFamily);
}
