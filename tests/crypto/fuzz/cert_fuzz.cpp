// Certificates and revocation lists read from outside input: the DER
// re-encoding, the inner record, the fields with their names' text, the
// revoked entries and a serial search.
#include "crypto/certobj.h"
#include "crypto/nameobj.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BerItem der = {data, size};
    const char *text;
    CryptObject *cert = nullptr;
    if (CertObj_Create(&cert) == 0) {
        CertFields f;
        if (CertObj_SetDer(cert, &der, nullptr) == 0 && CertObj_GetFields(&f, cert, nullptr) == 0) {
            NameObj_GetText(&text, f.issuer, nullptr);
            NameObj_GetText(&text, f.subject, nullptr);
        }
        CertObj_SetDerNoRecode(cert, &der, nullptr);
        CertObj_Destroy(&cert);
    }
    CryptObject *crl = nullptr;
    if (CrlObj_Create(&crl) == 0) {
        CrlFields f;
        if (CrlObj_SetDer(crl, &der, nullptr) == 0) {
            uint32_t t;
            const unsigned char serial[2] = {0x12, 0x34};
            CrlObj_FindRevoked(&t, crl, serial, sizeof serial, nullptr);
            if (CrlObj_GetFields(&f, crl, nullptr) == 0) NameObj_GetText(&text, f.issuer, nullptr);
        }
        CrlObj_Destroy(&crl);
    }
    return 0;
}
