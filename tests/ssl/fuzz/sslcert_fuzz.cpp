// A server's certificate from outside: the host check, the key copy, the
// description and the full check never fault, whatever the bytes.
#include "ssl/cert.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = Cert_InitTrustedRoots() == 0;
    (void)ready;
    if (size > 0xFFFF) return 0;
    unsigned char *copy = (unsigned char *)malloc(size ? size : 1);
    if (size) memcpy(copy, data, size);
    CertItem item{CERT_ITEM_X509, (uint16_t)size, copy, 0, 0};
    Cert_CheckHost(&item, "localhost:443");
    unsigned char *key = nullptr;
    uint16_t keyLength = 0;
    if (Cert_ExtractPublicKey(copy, (uint16_t)size, &key, &keyLength) == 0) free(key);
    free(Cert_InfoText(&item));
    int result = Cert_StatusToError(&item);
    if (result != CERT_BAD_DER && result != CERT_BAD_SIGNATURE && result != CERT_UNTRUSTED_ISSUER &&
        size && copy[0] != 0x30)
        abort();
    free(copy);
    return 0;
}
