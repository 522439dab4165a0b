// An own identity for opening enveloped messages: a certificate under a
// trusted root in a me set, its private key from a new store, and a you set
// that trusts the same root.
#ifndef CORVEX_TESTS_CRYPTO_OWN_IDENTITY_H
#define CORVEX_TESTS_CRYPTO_OWN_IDENTITY_H

#include "crypto/certdb.h"
#include "crypto/cryptobj.h"

#include <string>

struct OwnIdentity {
    CryptObject *me = nullptr;
    CryptObject *you = nullptr;
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
};

// 0, or the code of the first step that failed; OwnIdentity_Free either way.
int OwnIdentity_Load(OwnIdentity *id, const std::string &certDer, const std::string &keyDer,
                     const std::string &rootDer);
void OwnIdentity_Free(OwnIdentity *id);

#endif
