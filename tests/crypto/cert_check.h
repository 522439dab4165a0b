// A certificate's signature checked with the public key of its issuer's
// certificate, both given as DER; 0 or the toolkit's code.
#ifndef CORVEX_TESTS_CRYPTO_CERT_CHECK_H
#define CORVEX_TESTS_CRYPTO_CERT_CHECK_H

#include "crypto/algid.h"
#include "crypto/certobj.h"
#include "crypto/signature.h"

// Parses both certificates into objects, loads a key object from the issuer's public key info and
// verifies the first certificate's signature over its inner DER with that key. Each step runs only
// while rc is still 0, so the code of the first failure is returned and later steps are skipped.
// All paths reach the three destroy calls at the end.
inline int CertSignedBy(const BerItem &der, const BerItem &issuerDer)
{
    CryptObject *c = nullptr, *issuer = nullptr;
    CertObj_Create(&c);
    CertObj_Create(&issuer);
    KeyObj *key = nullptr;
    KeyObj_Create(&key);
    CertFields fi;
    const CertInner *inner = nullptr;
    BerItem tbs;
    const BerBits *sig = nullptr;
    int rc = CertObj_SetDer(c, &der, nullptr);
    if (rc == 0) rc = CertObj_SetDer(issuer, &issuerDer, nullptr);
    if (rc == 0) rc = CertObj_GetFields(&fi, issuer, nullptr);
    if (rc == 0) rc = PubKey_SetFromSpki(key, nullptr, &fi.publicKeyInfo, nullptr);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, c, nullptr);
    if (rc == 0) rc = CertObj_GetInnerDer(&tbs, c, nullptr);
    if (rc == 0) rc = CertObj_GetSignature(&sig, c, nullptr);
    if (rc == 0)
        rc = Crypt_VerifyAsnSignature(&tbs, sig, &inner->signatureAlg, key, nullptr, nullptr);
    KeyObj_Destroy(&key);
    CertObj_Destroy(&c);
    CertObj_Destroy(&issuer);
    return rc;
}

#endif
