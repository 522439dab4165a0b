// PKCS #7 messages read from outside input, handed to the reader in
// pieces whose size the first byte chooses, with and without detached
// content, with one own identity so that enveloped content is opened.
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/pkcs7.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

struct Source {
    const uint8_t *data;
    size_t size, pos, step;
};

int ReadStep(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    Source *s = static_cast<Source *>(context);
    size_t n = s->size - s->pos;
    if (n > maximum) n = maximum;
    if (n > s->step) n = s->step;
    memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    *length = n;
    return n ? 0 : CRYPT_E_END_OF_STREAM;
}

int Discard(const unsigned char *, size_t, void *)
{
    return 0;
}

std::string Slurp(const char *name)
{
    std::string s;
    FILE *f = fopen((std::string(CORVEX_PKCS7_IDENTITY "/") + name).c_str(), "rb");
    if (!f) return s;
    char b[1024];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    return s;
}

// The certificate under the root, its key in the store; kept for the run.
CryptObject *MakeMeSet()
{
    static std::string own = Slurp("own.der"), root = Slurp("root.der"), key = Slurp("own.p8");
    CryptObject *cert = nullptr, *rootCert = nullptr, *me = nullptr, *name = nullptr;
    const CertInner *inner = nullptr, *rootInner = nullptr;
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptHost_InitCertDbMethods(&methods);
    CryptHost_NewCertDb(&db, nullptr, nullptr);
    methods.db = db;
    BerItem ownItem = {(const unsigned char *)own.data(), own.size()};
    BerItem rootItem = {(const unsigned char *)root.data(), root.size()};
    CertObj_Create(&cert);
    CertObj_Create(&rootCert);
    MeSet_Create(&me);
    int rc = CertObj_SetDer(cert, &ownItem, nullptr);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, nullptr);
    if (rc == 0) rc = CertObj_SetDer(rootCert, &rootItem, nullptr);
    if (rc == 0) rc = CertObj_GetInnerRecord(&rootInner, rootCert, nullptr);
    if (rc == 0) {
        MeSet_AddRootKey(nullptr, me, rootInner->subject.data, rootInner->subject.length,
                         rootInner->publicKeyInfo.data, rootInner->publicKeyInfo.length);
        CryptHost_DbAddCertificate(inner->issuer.data, inner->issuer.length, inner->serial.data,
                                   inner->serial.length, inner->subject.data,
                                   inner->subject.length, ownItem.data, ownItem.length, db);
        methods.addKey(inner->publicKeyInfo.data, inner->publicKeyInfo.length,
                       (const unsigned char *)key.data(), key.size(), db);
        BerItem subject = inner->subject;
        rc = NameObj_NewFromDer(&name, &subject, nullptr);
    }
    if (rc == 0) rc = MeSet_AddKeyPair(nullptr, me, name, nullptr, 0, &methods, nullptr, nullptr);
    if (rc) {
        fprintf(stderr, "own identity: %d\n", rc);
        abort();
    }
    NameObj_Destroy(&name);
    CertObj_Destroy(&rootCert);
    CertObj_Destroy(&cert);
    CryptHost_FreeCertDb(&db);
    return me;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    size_t step = 1 + (data[0] & 0x7f) * 37;
    Source in = {data + 1, size - 1, 0, step};
    static const uint8_t kDetached[] = "detached content";
    Source det = {kDetached, sizeof kDetached - 1, 0, 5};
    CryptStream input = {nullptr, nullptr, ReadStep, nullptr, nullptr, &in, nullptr};
    CryptStream detached = {nullptr, nullptr, ReadStep, nullptr, nullptr, &det, nullptr};
    CryptStream output = {nullptr, nullptr, nullptr, nullptr, Discard, nullptr, nullptr};
    uint32_t version, flags, contentAlg, digestAlg;
    size_t identity;
    static CryptObject *me = MakeMeSet();
    PemMsg_ReadPkcs(&output, &identity, nullptr, nullptr, &version, &flags, &contentAlg,
                    &digestAlg, nullptr, nullptr, &input, (data[0] & 0x80) ? &detached : nullptr,
                    me, nullptr, nullptr, nullptr);
    return 0;
}
