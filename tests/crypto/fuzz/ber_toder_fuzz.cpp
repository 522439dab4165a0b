// The DER re-encoder on any input: what it gives must be DER (re-encoding
// it copies it unchanged) and must decode along the same template.
#include "crypto/ber.h"
#include "crypto/crypthost.h"

#include "tests/crypto/ber_templates.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Re-encodes the input as DER along five templates in turn and tests each result that comes back.
// A second pass over the result must give the same bytes, and a plain decode along the same
// template must succeed and use up its full length. Input that the encoder refuses for one
// template is passed over and the next is tried.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const BerEntry kAny[] = {{BER_ANY, nullptr, nullptr, 0}};
    static const BerEntry kSetOfAny[] = {{0x31 | BER_OF, nullptr, nullptr, 0},
                                         {BER_ANY, nullptr, nullptr, 0}};
    BerItem version0 = {kTestRecDefaultVersion, sizeof kTestRecDefaultVersion};
    void *defaults[TEST_REC_FIELDS] = {};
    for (const BerEntry *t : {kTestCertTemplate, kTestCrlTemplate, kTestRecTemplate, kAny, kSetOfAny}) {
        defaults[TEST_REC_VERSION] = t == kTestRecTemplate ? &version0 : nullptr;
        defaults[TEST_CERT_VERSION] = t == kTestCertTemplate ? &version0 : nullptr;
        BerItem der;
        if (Ber_ToDer(&der, t, defaults, data, size) != 0) continue;
        BerItem again;
        if (Ber_ToDer(&again, t, defaults, der.data, der.length) != 0) __builtin_trap();
        if (again.length != der.length || memcmp(again.data, der.data, der.length)) __builtin_trap();
        size_t len;
        if (Ber_Decode(&len, t, nullptr, der.data, der.length) != 0 || len != der.length)
            __builtin_trap();
        // Each successful Ber_ToDer leaves a buffer for the caller to free, and der is still
        // needed by the decode above, so both go only here.
        CryptHost_WipeFree(const_cast<unsigned char *>(again.data), again.length);
        CryptHost_WipeFree(const_cast<unsigned char *>(der.data), der.length);
    }
    return 0;
}
