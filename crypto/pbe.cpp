// Password-based encryption: PKCS #5 version 1.5 key derivation in front
// of a padding CBC cipher object.
#include "crypto/pbe.h"

#include "crypto/alginfo.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/method.h"
#include "crypto/rc2.h"

namespace {

// Valid only for handlers filled by PbeHandler_Init: base is the first member of PbeHandler, so
// both pointers have the same address.
PbeHandler *Pbe(AlgHandler *h)
{
    return reinterpret_cast<PbeHandler *>(h);
}

void Release(AlgHandler *h)
{
    PbeHandler *p = Pbe(h);
    CryptHost_MemFill(p->derived, 0, sizeof p->derived);
    AlgObj_Destroy(&p->cipher);
}

// Needs no bound cipher: RC2 and DES both work on 8-byte blocks, so the answer holds before the
// first init.
int BlockLength(AlgHandler *, size_t *length)
{
    *length = 8;
    return 0;
}

// Derives, then binds a fresh padding cipher to the derived key and IV; the
// temporary key object goes in every case.
int Init(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel, bool encrypt)
{
    PbeHandler *p = Pbe(h);
    int rc = PbeHandler_Derive(p, key, chooser, cancel);
    if (rc) return rc;
    // A handler may be initialised again, so the cipher of the previous run goes before a new one
    // is made.
    AlgObj_Destroy(&p->cipher);
    rc = AlgObj_Create(&p->cipher);
    if (rc) return rc;
    // Bytes 8 to 15 of the digest are the IV. RC2 takes it in a struct with the effective key
    // bits, DES takes the bare pointer.
    const unsigned char *iv = p->derived + 8;
    Rc2CbcParams rc2 = {p->effectiveBits, iv};
    if (p->cbc == AlgInfo_Rc2CbcPad)
        rc = AlgObj_SetInfo(p->cipher, p->cbc, &rc2);
    else
        rc = AlgObj_SetInfo(p->cipher, p->cbc, iv);
    KeyObj *derivedKey = nullptr;
    if (!rc) rc = KeyObj_Create(&derivedKey);
    if (!rc) {
        // Raw bytes need their length beside them; the other forms take a bare pointer to the key
        // bytes, and PbeHandler_New asks only for those.
        if (p->keyForm == KeyInfo_RawBytes) {
            MethodRawKey raw = {p->derived, 8};
            rc = KeyObj_SetInfo(derivedKey, p->keyForm, &raw);
        } else {
            rc = KeyObj_SetInfo(derivedKey, p->keyForm, p->derived);
        }
    }
    if (!rc)
        rc = encrypt ? AlgObj_EncryptInit(p->cipher, derivedKey, chooser, cancel)
                     : AlgObj_DecryptInit(p->cipher, derivedKey, chooser, cancel);
    KeyObj_Destroy(&derivedKey);
    // The update and final calls take a non-null cipher as the sign of a finished init, so a
    // half-bound one must not stay behind.
    if (rc) AlgObj_Destroy(&p->cipher);
    return rc;
}

int EncryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    return Init(h, key, chooser, cancel, true);
}

int DecryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    return Init(h, key, chooser, cancel, false);
}

int EncryptUpdate(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                  const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel)
{
    // Before a successful init there is no cipher to pass the data to; the handler buffers nothing
    // itself.
    if (!Pbe(h)->cipher) return ALG_E_NOT_INIT;
    return AlgObj_EncryptUpdate(Pbe(h)->cipher, out, outLen, max, in, inLen, random, cancel);
}

int DecryptUpdate(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                  const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel)
{
    if (!Pbe(h)->cipher) return ALG_E_NOT_INIT;
    return AlgObj_DecryptUpdate(Pbe(h)->cipher, out, outLen, max, in, inLen, random, cancel);
}

int EncryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                 CancelArg cancel)
{
    if (!Pbe(h)->cipher) return ALG_E_NOT_INIT;
    return AlgObj_EncryptFinal(Pbe(h)->cipher, out, outLen, max, random, cancel);
}

int DecryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                 CancelArg cancel)
{
    if (!Pbe(h)->cipher) return ALG_E_NOT_INIT;
    return AlgObj_DecryptFinal(Pbe(h)->cipher, out, outLen, max, random, cancel);
}

// Entries are matched by position, so their order must follow CipherOps.
const CipherOps kOps = {Release,       BlockLength,   EncryptInit,  DecryptInit,
                        EncryptUpdate, DecryptUpdate, EncryptFinal, DecryptFinal};

} // namespace

PbeHandler *PbeHandler_Init(PbeHandler *storage, InfoTypeGetter cbc, uint32_t effectiveBits,
                            InfoTypeGetter digest, const unsigned char *salt,
                            uint32_t iterations, InfoTypeGetter keyForm)
{
    PbeHandler *p = storage ? storage : static_cast<PbeHandler *>(CryptHost_Alloc(sizeof *p));
    if (!p) return nullptr;
    // Init and Release destroy cipher without asking whether one was ever made, so it has to start
    // as null.
    CryptHost_MemFill(p, 0, sizeof *p);
    p->base.kind = HANDLER_CIPHER;
    p->base.ops = &kOps;
    p->base.size = storage ? 0 : sizeof *p;
    p->cbc = cbc;
    p->effectiveBits = effectiveBits;
    p->digest = digest;
    // Only the pointer is kept: the 8 salt bytes must stay valid for as long as the handler can be
    // initialised.
    p->salt = salt;
    p->iterations = iterations;
    p->keyForm = keyForm;
    return p;
}

int PbeHandler_Derive(PbeHandler *p, KeyObj *password, AlgChooser chooser, CancelArg cancel)
{
    void *value = nullptr;
    int rc = KeyObj_FetchInfo(&value, password, InfoType_Of(KeyInfo_RawBytes));
    if (rc) return rc;
    // Without this test a count of 0 would act as 1, because the first digest is made before the
    // loop.
    if (p->iterations == 0) return ALG_E_INPUT;
    const MethodRawKey *raw = static_cast<const MethodRawKey *>(value);
    AlgObj *digest = nullptr;
    rc = AlgObj_Create(&digest);
    if (!rc) rc = AlgObj_SetInfo(digest, p->digest, nullptr);
    size_t n = 0;
    if (!rc) rc = AlgObj_DigestInit(digest, nullptr, chooser, cancel);
    if (!rc) rc = AlgObj_DigestUpdate(digest, raw->data, raw->length, cancel);
    if (!rc) rc = AlgObj_DigestUpdate(digest, p->salt, 8, cancel);
    // n becomes the digest's length, 16 for MD5, and later rounds hash only that many bytes of
    // derived.
    if (!rc) rc = AlgObj_DigestFinal(digest, p->derived, &n, sizeof p->derived, cancel);
    // The digest above was round 1: a count of 1 skips the loop, a count of 3 runs it for i = 1
    // and 2. Hashing in place works because the old bytes are absorbed before AlgObj_DigestFinal
    // overwrites them.
    for (uint32_t i = 1; !rc && i < p->iterations; i++) {
        rc = AlgObj_DigestInit(digest, nullptr, chooser, cancel);
        if (!rc) rc = AlgObj_DigestUpdate(digest, p->derived, n, cancel);
        if (!rc) rc = AlgObj_DigestFinal(digest, p->derived, &n, sizeof p->derived, cancel);
    }
    AlgObj_Destroy(&digest);
    return rc;
}

AlgHandler *PbeHandler_New(const void *type, AlgObj *obj)
{
    void *info = nullptr;
    if (!InfoHolder_Lookup(&obj->info, type, &info) || !info) return nullptr;
    const AlgInfoPbeType *pbe = static_cast<const AlgInfoPbeType *>(type);
    PbeHandler *p;
    // The type decides how info is read. Whatever is not listed here is read as PbeDesParams, so
    // another RC2 type must be added to this test.
    if (type == InfoType_Of(AlgInfo_PbeMd5Rc2) || type == InfoType_Of(AlgInfo_PbeMd2Rc2)) {
        const PbeRc2Params *params = static_cast<const PbeRc2Params *>(info);
        p = PbeHandler_Init(nullptr, AlgInfo_Rc2CbcPad, params->effectiveBits, pbe->digest,
                            params->salt, params->iterations, KeyInfo_DesKeyPlain);
    } else {
        const PbeDesParams *params = static_cast<const PbeDesParams *>(info);
        p = PbeHandler_Init(nullptr, AlgInfo_DesCbcPad, 0, pbe->digest, params->salt,
                            params->iterations, KeyInfo_DesKey8);
    }
    return p ? &p->base : nullptr;
}
