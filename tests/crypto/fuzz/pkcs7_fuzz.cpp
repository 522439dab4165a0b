// PKCS #7 messages read from outside input, handed to the reader in
// pieces whose size the first byte chooses, with and without detached
// content, with one own identity so that enveloped content is opened.
#include "crypto/crypthost.h"
#include "crypto/pkcs7.h"
#include "tests/core/file_util.h"
#include "tests/crypto/own_identity.h"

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

// The certificate under the root, its key in the store; kept for the run.
CryptObject *MakeMeSet()
{
    static OwnIdentity id;
    const std::string dir = CORVEX_PKCS7_IDENTITY "/";
    int rc = OwnIdentity_Load(&id, testfile::ReadAll(dir + "own.der"),
                              testfile::ReadAll(dir + "own.p8"), testfile::ReadAll(dir + "root.der"));
    if (rc) {
        fprintf(stderr, "own identity: %d\n", rc);
        abort();
    }
    return id.me;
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
