// Names read from outside input: the DER re-encoding, the AVA list, the
// text, and a name built again from the AVAs.
#include "crypto/nameobj.h"

#include <stddef.h>
#include <stdint.h>

// Parses the input as a DER name, asks for its text, then copies its AVAs one by one into a second
// name and asks for that one's DER and text. The two names are not compared; the calls only have
// to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CryptObject *name = nullptr, *copy = nullptr;
    if (NameObj_Create(&name)) return 0;
    if (NameObj_SetDer(name, data, size, nullptr) == 0) {
        const char *text;
        NameObj_GetText(&text, name, nullptr);
        size_t count = 0;
        if (NameObj_GetAvaCount(&count, name, nullptr) == 0 && NameObj_Create(&copy) == 0) {
            for (size_t i = 0; i < count; i++) {
                const unsigned char *oid, *value;
                size_t ol, vl;
                unsigned tag;
                int rdn;
                // A failed read ends the copying, and the copy is still encoded with the AVAs it
                // has.
                if (NameObj_GetAva(&oid, &ol, &tag, &value, &vl, &rdn, name, i, nullptr)) break;
                NameObj_AddAva(nullptr, copy, oid, ol, tag, value, vl, rdn, nullptr);
            }
            const unsigned char *der;
            size_t n;
            NameObj_GetDer(&der, &n, copy, nullptr);
            NameObj_GetText(&text, copy, nullptr);
            NameObj_Destroy(&copy);
        }
    }
    NameObj_Destroy(&name);
    return 0;
}
