/*
 * Builds an own identity from three DER strings: it parses the certificate and the root, then
 * fills a new store and two sets from their fields. The root's subject and public key go into both
 * sets. The certificate and its key enter the store before the key pair is added, because that
 * step gets only the subject name and the store's methods to find them by. A failure skips the
 * later steps and leaves what was made for OwnIdentity_Free.
 */
#include "tests/crypto/own_identity.h"

#include "crypto/certobj.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/youset.h"

int OwnIdentity_Load(OwnIdentity *id, const std::string &certDer, const std::string &keyDer,
                     const std::string &rootDer)
{
    CryptHost_InitCertDbMethods(&id->methods);
    CryptHost_NewCertDb(&id->db, nullptr, nullptr);
    id->methods.db = id->db;
    MeSet_Create(&id->me);
    CryptObject *cert = nullptr, *root = nullptr, *name = nullptr;
    CertObj_Create(&cert);
    CertObj_Create(&root);
    // The items only point into the caller's strings.
    BerItem item = {(const unsigned char *)certDer.data(), certDer.size()};
    BerItem rootItem = {(const unsigned char *)rootDer.data(), rootDer.size()};
    const CertInner *inner = nullptr, *rootInner = nullptr;
    int rc = CertObj_SetDer(cert, &item, nullptr);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, nullptr);
    if (rc == 0) rc = CertObj_SetDer(root, &rootItem, nullptr);
    if (rc == 0) rc = CertObj_GetInnerRecord(&rootInner, root, nullptr);
    // The you set is made only once both certificates have parsed; before that id->you keeps its
    // null.
    if (rc == 0) {
        MeSet_AddRootKey(nullptr, id->me, rootInner->subject.data, rootInner->subject.length,
                         rootInner->publicKeyInfo.data, rootInner->publicKeyInfo.length);
        YouSet_Create(&id->you);
        YouSet_AddRootKey(nullptr, id->you, rootInner->subject.data, rootInner->subject.length,
                          rootInner->publicKeyInfo.data, rootInner->publicKeyInfo.length);
        CryptHost_DbAddCertificate(inner->issuer.data, inner->issuer.length, inner->serial.data,
                                   inner->serial.length, inner->subject.data,
                                   inner->subject.length, item.data, item.length, id->db);
        id->methods.addKey(inner->publicKeyInfo.data, inner->publicKeyInfo.length,
                           (const unsigned char *)keyDer.data(), keyDer.size(), id->db);
        BerItem subject = inner->subject;
        rc = NameObj_NewFromDer(&name, &subject, nullptr);
    }
    if (rc == 0)
        rc = MeSet_AddKeyPair(nullptr, id->me, name, nullptr, 0, &id->methods, nullptr, nullptr);
    // Reached on success and failure alike. The certificates go last because the inner records
    // used above came from them.
    NameObj_Destroy(&name);
    CertObj_Destroy(&root);
    CertObj_Destroy(&cert);
    return rc;
}

void OwnIdentity_Free(OwnIdentity *id)
{
    // The sets go before the store, since the me set was given methods that lead to it.
    MeSet_Destroy(&id->me);
    YouSet_Destroy(&id->you);
    CryptHost_FreeCertDb(&id->db);
}
