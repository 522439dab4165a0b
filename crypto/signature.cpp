/*
 * Wraps digests and digest-plus-RSA-block signatures as handlers driven through operation tables,
 * then builds one-call operations on top of them. A handler runs init, update, final: init binds
 * the digest and one key, update feeds data to the digest alone, and final turns the digest into a
 * DigestInfo, which the private key encrypts or which is compared with what the public key
 * recovers. Certificate-style signatures go through that handler from the raw data, while message
 * signatures start from a finished digest and call the DigestInfo and key steps directly. The last
 * functions let the BER coder read from and write to a toolkit stream.
 */
#include "crypto/signature.h"

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/crypthost.h"

#include <limits.h>

namespace {

// Digest methods report their own status codes; any nonzero one is translated to the algorithm
// error set here, so callers above compare only ALG_E values.
int Mapped(int status)
{
    return status ? Crypt_MapMethodError(status) : 0;
}

// The cast holds because base is the first member of DigestHandler. It must stay first, and h must
// really be the base of a digest handler.
DigestHandler *AsDigest(AlgHandler *h)
{
    return reinterpret_cast<DigestHandler *>(h);
}

// Lets go of the method binding but not of the handler's own memory, so it also serves the digest
// embedded in a SignatureHandler.
void DigestRelease(AlgHandler *h)
{
    MethodBinding_Release(&AsDigest(h)->binding);
}

// Binding picks a digest method through chooser. Update and final use the bound method and its
// context without checking for them, so this must have succeeded first.
int DigestInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(&AsDigest(h)->binding, METHOD_DECRYPT, key, chooser, cancel);
}

int DigestUpdate(AlgHandler *h, const unsigned char *data, size_t length, CancelArg cancel)
{
    MethodBinding *b = &AsDigest(h)->binding;
    return Mapped(Binding_Digest(b)->update(b->context.pointer, data, (unsigned int)length, cancel));
}

int DigestFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, CancelArg cancel)
{
    MethodBinding *b = &AsDigest(h)->binding;
    // Starts at zero so that a method failing before it sets a length leaves the caller with 0.
    unsigned int n = 0;
    // The method takes an unsigned int capacity. A plain cast of 0x100000010 would turn a huge
    // buffer into one of 16 bytes; clamping gives 0xFFFFFFFF instead.
    int rc = Mapped(Binding_Digest(b)->final(b->context.pointer, out, &n,
                                             max > UINT_MAX ? UINT_MAX : (unsigned int)max, cancel));
    *outLen = n;
    return rc;
}

// Filled by position, so the order must follow the members of DigestOps.
const DigestOps kDigestOps = {DigestRelease, DigestInit, DigestUpdate, DigestFinal};

// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
const BerEntry kDigestInfoTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 1},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, 2},
    {BER_END, nullptr, nullptr, 0},
};

SignatureHandler *AsSig(AlgHandler *h)
{
    return reinterpret_cast<SignatureHandler *>(h);
}

// Valid only once the Pkcs1Handler constructors have installed the cipher table, which
// SignatureHandler_New does for both keys.
const CipherOps *CipherOf(Pkcs1Handler *p)
{
    return static_cast<const CipherOps *>(p->cipher.base.ops);
}

// Releases all three parts whichever direction was used. A handler that only signed never
// initialised publicKey, so a part's release has to accept one that was merely constructed.
void SigRelease(AlgHandler *h)
{
    SignatureHandler *s = AsSig(h);
    DigestRelease(&s->digest.base);
    CipherOf(&s->publicKey)->release(&s->publicKey.cipher.base);
    CipherOf(&s->privateKey)->release(&s->privateKey.cipher.base);
}

// Signing is the private key's encrypt operation over the DigestInfo. The digest is bound first,
// without a key, and if that fails the private key is left uninitialised.
int SignInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    SignatureHandler *s = AsSig(h);
    int rc = DigestInit(&s->digest.base, nullptr, chooser, cancel);
    if (rc) return rc;
    return CipherOf(&s->privateKey)->encryptInit(&s->privateKey.cipher.base, key, chooser, cancel);
}

// The mirror of SignInit: the public key is set up to decrypt, so that VerifyFinal can recover the
// DigestInfo the signer encrypted.
int VerifyInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    SignatureHandler *s = AsSig(h);
    int rc = DigestInit(&s->digest.base, nullptr, chooser, cancel);
    if (rc) return rc;
    return CipherOf(&s->publicKey)->decryptInit(&s->publicKey.cipher.base, key, chooser, cancel);
}

// Serves both the sign and the verify slot of kSignatureOps, since message data reaches only the
// digest and the keys come in at final.
int SigUpdate(AlgHandler *h, const unsigned char *data, size_t length, CancelArg cancel)
{
    return DigestUpdate(&AsSig(h)->digest.base, data, length, cancel);
}

// The DigestInfo this signature's digest makes, into a buffer.
int ExpectedDigestInfo(SignatureHandler *s, unsigned char *out, size_t *outLength, size_t max,
                       const unsigned char *digest, size_t digestLength)
{
    // A temporary object converts the digest's algorithm type to its BER form: it is bound as the
    // plain type, then asked for the same algorithm as digestBer. It is destroyed only after the
    // encoding, because der was fetched from it.
    AlgObj *tmp = nullptr;
    int rc = AlgObj_Create(&tmp);
    if (rc == 0) rc = AlgObj_BindInfo(tmp, s->digest.binding.algorithm, nullptr);
    void *der = nullptr;
    if (rc == 0) rc = AlgObj_FetchInfo(&der, tmp, s->digestBer);
    if (rc == 0)
        rc = DigestInfo_Encode(out, outLength, max, static_cast<BerItem *>(der), digest,
                               digestLength);
    AlgObj_Destroy(&tmp);
    return rc;
}

// Finishes the digest, wraps it and encrypts the result with the private key. The first error
// skips the remaining steps but still reaches the wiping at the end.
int SignFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
              CancelArg cancel)
{
    SignatureHandler *s = AsSig(h);
    unsigned char digest[SIG_DIGEST_MAX], info[SIG_DIGEST_INFO_MAX];
    size_t digestLength = 0, infoLength = 0, none = 0;
    *outLen = 0;
    int rc = DigestFinal(&s->digest.base, digest, &digestLength, sizeof digest, cancel);
    if (rc == 0) rc = ExpectedDigestInfo(s, info, &infoLength, sizeof info, digest, digestLength);
    AlgHandler *priv = &s->privateKey.cipher.base;
    // Update and final both get the start of out and the full max, so this relies on update
    // producing no output and on final writing the whole block. The count in none is not used.
    if (rc == 0)
        rc = CipherOf(&s->privateKey)->encryptUpdate(priv, out, &none, max, info, infoLength,
                                                     random, cancel);
    if (rc == 0) rc = CipherOf(&s->privateKey)->encryptFinal(priv, out, outLen, max, random, cancel);
    // Wiped on failure as well as success, so neither the digest nor its encoding stays on the
    // stack.
    CryptHost_MemFill(digest, 0, sizeof digest);
    CryptHost_MemFill(info, 0, sizeof info);
    return rc;
}

// The recovered block must be exactly the DigestInfo this digest makes:
// nothing before or after it, no other encoding of it.
int VerifyFinal(AlgHandler *h, const unsigned char *signature, size_t length, AlgObj *random,
                CancelArg cancel)
{
    SignatureHandler *s = AsSig(h);
    unsigned char digest[SIG_DIGEST_MAX], got[SIG_DIGEST_INFO_MAX], want[SIG_DIGEST_INFO_MAX];
    size_t digestLength = 0, gotLength = 0, wantLength = 0, none = 0;
    int rc = DigestFinal(&s->digest.base, digest, &digestLength, sizeof digest, cancel);
    AlgHandler *pub = &s->publicKey.cipher.base;
    if (rc == 0)
        rc = CipherOf(&s->publicKey)->decryptUpdate(pub, got, &none, sizeof got, signature, length,
                                                    random, cancel);
    if (rc == 0)
        rc = CipherOf(&s->publicKey)->decryptFinal(pub, got, &gotLength, sizeof got, random, cancel);
    // The output buffer is local, so a recovered block longer than its 64 bytes is no caller's
    // sizing mistake: it cannot be the expected DigestInfo. ALG_E_INPUT lets
    // Crypt_VerifyAsnSignature report it as a bad signature.
    if (rc == ALG_E_OUTPUT_SMALL) rc = ALG_E_INPUT;
    if (rc == 0) rc = ExpectedDigestInfo(s, want, &wantLength, sizeof want, digest, digestLength);
    // Lengths are compared first, so the memory compare covers only bytes both buffers hold. A
    // 36-byte block against an expected 34 fails here even if its first 34 bytes agree.
    if (rc == 0 && (gotLength != wantLength || CryptHost_MemCompare(got, want, wantLength) != 0))
        rc = ALG_E_SIGNATURE;
    CryptHost_MemFill(digest, 0, sizeof digest);
    CryptHost_MemFill(got, 0, sizeof got);
    CryptHost_MemFill(want, 0, sizeof want);
    return rc;
}

// Filled by position. SigUpdate appears twice, once for signing and once for verifying.
const SignatureOps kSignatureOps = {SigRelease, SignInit,  VerifyInit, SigUpdate,
                                    SigUpdate,  SignFinal, VerifyFinal};

} // namespace

// Returns null only when it has to allocate and cannot; with storage given it always succeeds.
AlgHandler *DigestHandler_Init(DigestHandler *storage, const void *type, const void *info)
{
    DigestHandler *h = storage ? storage
                               : static_cast<DigestHandler *>(CryptHost_Alloc(sizeof(DigestHandler)));
    if (!h) return nullptr;
    CryptHost_MemFill(h, 0, sizeof *h);
    h->base.kind = HANDLER_DIGEST;
    h->base.ops = &kDigestOps;
    // Zero marks storage that belongs to the caller, as for the digest inside a SignatureHandler;
    // otherwise this is the size of the block allocated here.
    h->base.size = storage ? 0 : sizeof *h;
    h->binding.algorithm = type;
    h->binding.info = info;
    h->binding.tryFn = DigestBinding_Try;
    return &h->base;
}

AlgHandler *DigestHandler_New(const void *type, AlgObj *)
{
    return DigestHandler_Init(nullptr, type, nullptr);
}

// The type supplies both the digest to run and the BER form that goes into the DigestInfo. Nothing
// here says whether the handler will sign or verify, so both keys are constructed and the init
// call picks one.
AlgHandler *SignatureHandler_New(const void *type, AlgObj *)
{
    const AlgInfoSigType *t = static_cast<const AlgInfoSigType *>(type);
    SignatureHandler *h = static_cast<SignatureHandler *>(CryptHost_Alloc(sizeof(SignatureHandler)));
    if (!h) return nullptr;
    CryptHost_MemFill(h, 0, sizeof *h);
    h->base.kind = HANDLER_SIGNATURE;
    h->base.ops = &kSignatureOps;
    h->base.size = sizeof *h;
    // The result needs no check, since passing storage rules out the allocation failure.
    DigestHandler_Init(&h->digest, InfoType_Of(t->digest), nullptr);
    Pkcs1Handler_NewPublic(&h->publicKey);
    Pkcs1Handler_NewPrivate(&h->privateKey);
    h->digestBer = InfoType_Of(t->digestBer);
    return &h->base;
}

// algId must already be finished DER, as it is embedded unchanged. With a 14-byte algId and a
// 16-byte digest the result is 2 + 14 + (2 + 16) = 34 bytes; one that exceeds maxOut is an error.
int DigestInfo_Encode(unsigned char *out, size_t *outLength, size_t maxOut, const BerItem *algId,
                      const unsigned char *digest, size_t digestLength)
{
    BerItem d = {digest, digestLength};
    // Each slot is picked by the last number of a template entry: the SEQUENCE has no value of its
    // own, 1 is the algorithm and 2 the digest.
    void *fields[3] = {nullptr, const_cast<BerItem *>(algId), &d};
    return Ber_EncodeInto(out, outLength, maxOut, kDigestInfoTemplate, fields);
}

// The algorithm comes from algId and the key from the caller. A signature that does not match
// gives CRYPT_E_CERT_SIGNATURE, kept apart from setup and processing failures, which go to sink.
int Crypt_VerifyAsnSignature(const BerItem *data, const BerBits *signature, const BerItem *algId,
                             KeyObj *publicKey, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // The signature is used as whole bytes, so a bit string with a partly used last byte is
    // refused before any work.
    if (signature->unusedBits) return CRYPT_E_CERT_SIGNATURE;
    AlgObj *obj = nullptr;
    if (AlgObj_Create(&obj)) return CRYPT_E_MEMORY;
    int rc = SigAlg_SetFromBer(obj, algId, sink);
    if (rc == 0) {
        int inner = AlgObj_VerifyInit(obj, publicKey, Chooser_Default, cancel);
        if (inner)
            rc = Crypt_KeyInitFailure("Initializing signature algorithm", inner,
                                      CRYPT_E_SIG_UNSUPPORTED, sink);
    }
    if (rc == 0) {
        int inner = AlgObj_VerifyUpdate(obj, data->data, data->length, cancel);
        if (inner == 0)
            inner = AlgObj_VerifyFinal(obj, signature->data, signature->length, nullptr, cancel);
        // All three codes mean the signature value itself is bad. Others, such as running out of
        // memory, say nothing about the signature and are mapped separately.
        if (inner == ALG_E_SIGNATURE || inner == ALG_E_INPUT || inner == ALG_E_INPUT_LEN)
            rc = CRYPT_E_CERT_SIGNATURE;
        else if (inner)
            rc = Crypt_ErrorWhileMapped("verifying ASN signature", inner, CRYPT_E_DATA, sink);
    }
    AlgObj_Destroy(&obj);
    return rc;
}

// obj must already carry a signature algorithm; this only runs init, update and final on it. On
// failure the returned code is the mapped one, not the raw ALG_E value.
int Crypt_ComputeAsnSignature(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                              const BerItem *data, KeyObj *privateKey, const Crypt_ErrorSink *sink,
                              CancelArg cancel)
{
    *outLength = 0;
    int rc = AlgObj_SignInit(obj, privateKey, Chooser_Default, cancel);
    if (rc == 0) rc = AlgObj_SignUpdate(obj, data->data, data->length, cancel);
    if (rc == 0) rc = AlgObj_SignFinal(obj, out, outLength, maxOut, nullptr, cancel);
    return rc ? Crypt_ErrorWhileMapped("computing ASN signature", rc, CRYPT_E_DATA, sink) : 0;
}

// Signs the tbs bytes and embeds those same bytes, so the signature covers exactly what is
// written. algId is not compared with obj, so the caller must pass the identifier of the algorithm
// obj signs with.
int Crypt_EncodeSignedDer(BerItem *out, AlgObj *obj, const BerItem *algId, const BerItem *tbs,
                          KeyObj *privateKey, const char *context, int replacement,
                          const Crypt_ErrorSink *sink, CancelArg cancel)
{
    static const BerEntry kSigned[] = {
        {0x30, nullptr, nullptr, 0},
        {BER_ANY, nullptr, nullptr, 1},
        {BER_ANY, nullptr, nullptr, 2},
        {0x03, nullptr, BerH_EncodeBits, 3},
        {BER_END, nullptr, nullptr, 0},
    };
    // Cleared first so a failed call leaves an empty item rather than stale contents.
    out->data = nullptr;
    out->length = 0;
    unsigned char sig[PKCS1_MIN_BLOCK + 256];
    size_t sigLength = 0;
    int rc = Crypt_ComputeAsnSignature(obj, sig, &sigLength, sizeof sig, tbs, privateKey, sink,
                                       cancel);
    if (rc == 0) {
        // The length counts bytes, and zero unused bits is what Crypt_VerifyAsnSignature requires
        // when reading it back.
        BerBits bits = {sig, sigLength, 0};
        void *fields[4] = {nullptr, const_cast<BerItem *>(tbs), const_cast<BerItem *>(algId),
                           &bits};
        int inner = Ber_EncodeAlloc(out, kSigned, fields);
        if (inner) rc = Crypt_ErrorWhileMapped(context, inner, replacement, sink);
    }
    CryptHost_MemFill(sig, 0, sizeof sig);
    return rc;
}

// Takes a digest already computed, so obj is used as a plain encryption algorithm and digestAlg
// serves only to name the digest inside the DigestInfo.
int Crypt_ComputeMessageSignature(AlgObj *obj, unsigned char *out, size_t *outLength,
                                  size_t maxOut, const unsigned char *digest, size_t digestLength,
                                  AlgObj *digestAlg, KeyObj *privateKey,
                                  const Crypt_ErrorSink *sink, CancelArg cancel)
{
    *outLength = 0;
    BerItem algId;
    int rc = DigestAlg_BerOfObject(&algId, digestAlg, sink);
    if (rc) return rc;
    unsigned char info[MESSAGE_DIGEST_INFO_MAX];
    size_t infoLength = 0;
    rc = DigestInfo_Encode(info, &infoLength, sizeof info, &algId, digest, digestLength);
    if (rc) {
        rc = Crypt_ErrorWhileMapped("computing message signature", rc, CRYPT_E_DATA, sink);
    } else {
        rc = Crypt_EncryptWithKey(obj, privateKey, out, outLength, maxOut, info, infoLength,
                                  nullptr, sink, cancel);
    }
    CryptHost_MemFill(info, 0, sizeof info);
    return rc;
}

// Recovers the digest from the signature and hands it back. It does not know the message, so the
// caller must still compare the result with a digest of its own.
int Crypt_VerifyMessageSignature(unsigned char *digest, size_t *digestLength, size_t maxDigest,
                                 AlgObj *obj, KeyObj *publicKey, const BerItem *signature,
                                 AlgObj *digestAlg, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    unsigned char got[MESSAGE_DIGEST_INFO_MAX], want[MESSAGE_DIGEST_INFO_MAX];
    size_t gotLength = 0, wantLength = 0;
    *digestLength = 0;
    int rc = Crypt_DecryptWithKey(obj, publicKey, got, &gotLength, sizeof got, signature->data,
                                  signature->length, sink, cancel);
    // A block that does not decrypt properly is reported as a bad signature.
    if (rc == CRYPT_E_PROTECTED) rc = CRYPT_E_MESSAGE_SIGNATURE;
    BerItem algId = {nullptr, 0}, found = {nullptr, 0};
    if (rc == 0) {
        void *fields[3] = {nullptr, &algId, &found};
        size_t used = 0;
        int inner = Ber_Decode(&used, kDigestInfoTemplate, fields, got, gotLength);
        // Bytes after the structure are refused: 36 recovered bytes of which 34 decode fail here.
        if (inner || used != gotLength) rc = CRYPT_E_MESSAGE_SIGNATURE;
    }
    if (rc == 0) {
        // The block must be the one DigestInfo of this digest algorithm and
        // the digest found, byte for byte.
        BerItem ownId;
        rc = DigestAlg_BerOfObject(&ownId, digestAlg, sink);
        if (rc == 0 &&
            (DigestInfo_Encode(want, &wantLength, sizeof want, &ownId, found.data, found.length) ||
             wantLength != gotLength || CryptHost_MemCompare(want, got, gotLength) != 0))
            rc = CRYPT_E_MESSAGE_SIGNATURE;
    }
    if (rc == 0) {
        // Checked after the signature has passed, so CRYPT_E_OUTPUT_LEN means a valid block whose
        // digest exceeds maxDigest. Nothing is copied in that case.
        if (found.length > maxDigest) rc = CRYPT_E_OUTPUT_LEN;
        else {
            CryptHost_MemCopy(digest, found.data, found.length);
            *digestLength = found.length;
        }
    }
    CryptHost_MemFill(got, 0, sizeof got);
    CryptHost_MemFill(want, 0, sizeof want);
    return rc;
}

// Runs a whole digest over one buffer with a private object. For data arriving in pieces, use the
// DigestObj functions instead.
int Crypt_ComputeDigest(InfoTypeGetter type, unsigned char *out, size_t *outLength, size_t maxOut,
                        const unsigned char *data, size_t length, const Crypt_ErrorSink *sink,
                        CancelArg cancel)
{
    AlgObj *obj = nullptr;
    *outLength = 0;
    int rc = AlgObj_Create(&obj);
    if (rc == 0) rc = AlgObj_SetInfo(obj, type, nullptr);
    if (rc == 0) rc = AlgObj_DigestInit(obj, nullptr, Chooser_Default, cancel);
    if (rc == 0) rc = AlgObj_DigestUpdate(obj, data, length, cancel);
    if (rc == 0) rc = AlgObj_DigestFinal(obj, out, outLength, maxOut, cancel);
    AlgObj_Destroy(&obj);
    return rc ? Crypt_ErrorWhileMapped("computing digest", rc, CRYPT_E_MD_UNSUPPORTED, sink) : 0;
}

// Returns an object already initialised and ready for DigestObj_Update. On failure nothing is left
// for the caller to destroy.
int DigestObj_Create(AlgObj **out, int code)
{
    if (AlgObj_Create(out)) return CRYPT_E_MEMORY;
    int rc = DigestAlg_SetByCode(*out, code);
    if (rc == 0) {
        int inner = AlgObj_DigestInit(*out, nullptr, Chooser_Default, nullptr);
        // Only an out-of-memory failure keeps its meaning; every other init failure becomes
        // CRYPT_E_HARDWARE.
        if (inner) rc = inner == ALG_E_MEMORY ? CRYPT_E_MEMORY : CRYPT_E_HARDWARE;
    }
    if (rc) AlgObj_Destroy(out);
    return rc;
}

int DigestObj_Update(AlgObj *obj, const unsigned char *data, size_t length,
                     const Crypt_ErrorSink *sink)
{
    int rc = AlgObj_DigestUpdate(obj, data, length, nullptr);
    return rc ? Crypt_ErrorWhileMapped("updating digest object", rc, CRYPT_E_DIGEST_OBJ, sink) : 0;
}

// There is no capacity argument: SIG_DIGEST_MAX is assumed, so digest must have room for 16 bytes.
int DigestObj_Final(unsigned char *digest, size_t *length, AlgObj *obj,
                    const Crypt_ErrorSink *sink)
{
    int rc = AlgObj_DigestFinal(obj, digest, length, SIG_DIGEST_MAX, nullptr);
    return rc ? Crypt_ErrorWhileMapped("updating digest object", rc, CRYPT_E_DIGEST_OBJ, sink) : 0;
}

void DigestObj_Destroy(AlgObj **obj)
{
    AlgObj_Destroy(obj);
}

// Only stores the pointer, so the stream must outlive the bridge.
void StreamAdapter_Init(CryptStreamBridge *bridge, CryptStream *stream)
{
    bridge->ops = &CryptStream_BridgeOps;
    bridge->stream = stream;
}

namespace {
// base comes first so that the writer pointer the encoder passes back can be cast to the whole
// struct and reach the bridge.
struct StreamWriter {
    BerWriter base;
    CryptStreamBridge bridge;
};

int WriteToStream(BerWriter *w, const unsigned char *data, size_t length)
{
    StreamWriter *s = reinterpret_cast<StreamWriter *>(w);
    return s->bridge.ops->write(&s->bridge, data, length);
}

const BerWriterClass kStreamWriterClass = {WriteToStream};
} // namespace

// The writer lives on the stack for this one call. Output goes straight to the stream, so a
// failure partway may leave some bytes already written.
int Ber_EncodeToStream(CryptStream *stream, const BerEntry *tmpl, void **fields)
{
    StreamWriter w;
    w.base.cls = &kStreamWriterClass;
    StreamAdapter_Init(&w.bridge, stream);
    int rc = Ber_EncodeToWriter(&w.base, tmpl, fields);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// The number of bytes consumed is not passed on; the caller learns only whether decoding
// succeeded.
int Ber_DecodeFromStream(const BerEntry *tmpl, void **fields, CryptStream *stream)
{
    CryptStreamBridge bridge;
    StreamAdapter_Init(&bridge, stream);
    size_t used = 0;
    int rc = Ber_DecodeStream(&used, tmpl, fields, &bridge);
    return rc ? Crypt_MapAlgError(rc) : 0;
}
