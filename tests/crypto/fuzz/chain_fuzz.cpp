// Chain validation over a small store made from outside input: records of
// {kind, 2-byte length, DER}, kind 0 a stored certificate, 1 a stored CRL,
// 2 a certificate whose subject and key become a trusted root, 3 a
// certificate to check. Then a name text read back into a name.
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/chain.h"
#include "crypto/nameobj.h"
#include "crypto/youset.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

// Builds a certificate store and a set of trusted roots from the records in the input, and checks
// certificates against whatever the records before them have put there, so the order of records
// matters. Store and set live for one input and are freed before the last step, which takes the
// whole input once more as name text. Verdicts are ignored; the calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CryptHost_CertDbMethods m;
    CryptHost_InitCertDbMethods(&m);
    CryptObject *you = nullptr;
    if (CryptHost_NewCertDb(&m.db, nullptr, nullptr) || YouSet_Create(&you)) {
        CryptHost_FreeCertDb(&m.db);
        return 0;
    }
    size_t at = 0;
    // One or two bytes left at the end cannot hold a record header and are dropped.
    while (at + 3 <= size) {
        unsigned kind = data[at] & 3;
        size_t n = (size_t)data[at + 1] << 8 | data[at + 2];
        at += 3;
        // A length beyond the input is cut to what is left: 0x01 0x00 asks for 256 bytes, but with
        // 10 remaining n is 10 and the loop ends after this record.
        if (n > size - at) n = size - at;
        BerItem der = {data + at, n};
        at += n;
        if (kind == 1) {
            CryptObject *crl = nullptr;
            const CrlInner *in;
            BerItem own;
            if (CrlObj_Create(&crl) == 0 && CrlObj_SetDer(crl, &der, nullptr) == 0 &&
                CrlObj_GetInnerRecord(&in, crl, nullptr) == 0 &&
                CrlObj_GetDer(&own, crl, nullptr) == 0)
                CryptHost_DbAddCrl(in->issuer.data, in->issuer.length, in->lastUpdate, own.data,
                                   own.length, m.db);
            // Reached after a failed step too. It comes after the add because in and own were
            // obtained from this object.
            CrlObj_Destroy(&crl);
            continue;
        }
        CryptObject *cert = nullptr;
        const CertInner *in;
        BerItem own;
        // The chain stops at the first failure, so in and own are read only when each call has
        // filled them.
        if (CertObj_Create(&cert) == 0 && CertObj_SetDer(cert, &der, nullptr) == 0 &&
            CertObj_GetInnerRecord(&in, cert, nullptr) == 0 &&
            CertObj_GetDer(&own, cert, nullptr) == 0) {
            if (kind == 0) {
                CryptHost_DbAddCertificate(in->issuer.data, in->issuer.length, in->serial.data,
                                           in->serial.length, in->subject.data, in->subject.length,
                                           own.data, own.length, m.db);
            } else if (kind == 2) {
                YouSet_AddRootKey(nullptr, you, in->subject.data, in->subject.length,
                                  in->publicKeyInfo.data, in->publicKeyInfo.length);
            } else {
                uint32_t s[4];
                YouSet_CheckCertificate(&s[0], &s[1], &s[2], &s[3], cert, 0, you, &m, nullptr,
                                        nullptr);
                CryptObject *name = nullptr;
                size_t index;
                // The issuer of the certificate just checked serves as the name to find a chain
                // for.
                if (NameObj_NewFromDer(&name, &in->issuer, nullptr) == 0)
                    YouSet_AddChainForName(&index, you, name, &m, nullptr, nullptr);
                NameObj_Destroy(&name);
            }
        }
        CertObj_Destroy(&cert);
    }
    YouSet_Destroy(&you);
    CryptHost_FreeCertDb(&m.db);

    CryptObject *name = nullptr;
    if (NameObj_Create(&name) == 0) {
        // The string supplies the closing zero that the raw input lacks; the name text ends at the
        // first zero byte in it.
        std::string text(reinterpret_cast<const char *>(data), size);
        const char *out;
        if (NameObj_SetText(name, text.c_str(), nullptr) == 0) NameObj_GetText(&out, name, nullptr);
        NameObj_Destroy(&name);
    }
    return 0;
}
