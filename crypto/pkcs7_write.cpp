/*
 * Writes PKCS #7 messages to a caller's output stream in two shapes: signed data, and enveloped
 * data that may also be signed. Outer layers and the body use indefinite lengths and are closed by
 * end-of-contents octets, so the body can be streamed in pieces without its size being known.
 * Parts whose size can be computed first, such as signer and recipient infos, are built in a Der
 * block and then sent through a Writer. Both helpers keep their first failure and ignore later
 * work, so callers test for errors after a run of calls. The order is fixed: headers, body,
 * certificates, signer info, closers, because the signature needs the digest that is complete only
 * after the body has passed.
 */
#include "crypto/pkcs7.h"

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/certobj.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/random.h"
#include "crypto/rc2.h"
#include "crypto/youset.h"
#include "crypto/signature.h"

namespace {

// The tables below are complete encoded elements, tag and length included, so they are copied into
// the output as they stand.
const unsigned char kSignedDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                        0xf7, 0x0d, 0x01, 0x07, 0x02};
const unsigned char kDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const unsigned char kRsaEncryption[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                        0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
const unsigned char kContentTypeAttr[] = {0x30, 0x18, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                          0x0d, 0x01, 0x09, 0x03, 0x31, 0x0b, 0x06, 0x09, 0x2a,
                                          0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const unsigned char kMessageDigestType[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                            0xf7, 0x0d, 0x01, 0x09, 0x04};
const unsigned char kEnvelopedOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                       0xf7, 0x0d, 0x01, 0x07, 0x03};
const unsigned char kSignedEnvelopedOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                             0xf7, 0x0d, 0x01, 0x07, 0x04};
// End-of-contents octets. One pair must be written for each EmitIndefinite, innermost element
// first.
const unsigned char kEoc[2] = {0, 0};

// A DER encoding being put together in a block of its own.
struct Der {
    // Owned by this struct, and null until the first Put allocates; release with FreeDer. A
    // zero-initialised Der is a valid empty one.
    unsigned char *data;
    size_t length, capacity;
    // The first error code met, or 0. Once set, Put and Wrap do nothing, so a chain of calls needs
    // a single check at its end.
    int failed;
};

// Appends n bytes, growing the block when needed. The size limit is tested before any allocation,
// and on failure the earlier contents stay in place for FreeDer to release.
void Put(Der *d, const unsigned char *p, size_t n)
{
    if (d->failed || n == 0) return;
    if (d->length + n > BER_MAX_LENGTH) {
        d->failed = CRYPT_E_TOO_LONG;
        return;
    }
    if (d->length + n > d->capacity) {
        // Doubling the needed size keeps reallocations rare: with length 100, capacity 128 and n
        // 60, 160 bytes are needed and 320 are requested.
        size_t cap = (d->length + n) * 2;
        unsigned char *grown = static_cast<unsigned char *>(CryptHost_Realloc(d->data, cap));
        if (!grown) {
            d->failed = CRYPT_E_MEMORY;
            return;
        }
        d->data = grown;
        d->capacity = cap;
    }
    CryptHost_MemCopy(d->data + d->length, p, n);
    d->length += n;
}

// Appends a tag and definite length only; the caller must then put exactly length content bytes.
// Use Wrap instead when the size is known only after the content is written.
void PutHeader(Der *d, unsigned tag, size_t length)
{
    unsigned char h[BER_HEADER_MAX];
    size_t n = 0;
    if (Ber_WriteHeader(h, &n, sizeof h, tag, nullptr, nullptr, length)) {
        if (!d->failed) d->failed = CRYPT_E_TOO_LONG;
        return;
    }
    Put(d, h, n);
}

// Wraps what was put since start into one element.
void Wrap(Der *d, size_t start, unsigned tag)
{
    // After a failure, length may not cover everything the caller tried to put, so no header is
    // computed from it.
    if (d->failed) return;
    size_t inner = d->length - start;
    unsigned char h[BER_HEADER_MAX];
    size_t n = 0;
    if (Ber_WriteHeader(h, &n, sizeof h, tag, nullptr, nullptr, inner)) {
        d->failed = CRYPT_E_TOO_LONG;
        return;
    }
    // The header bytes land at the end here just to extend the block by n. The content is then
    // moved up by n and the header written at start. The move must come first and must allow
    // overlap, since source and destination share bytes whenever inner exceeds n.
    Put(d, h, n); // room for the header
    if (d->failed) return;
    CryptHost_MemMove(d->data + start + n, d->data + start, inner);
    CryptHost_MemCopy(d->data + start, h, n);
}

// Writes an unsigned big-endian magnitude as a DER INTEGER. DER integers are signed, so a leading
// zero byte is added when the top bit is set: 80 becomes 02 02 00 80, while 7f stays 02 01 7f. An
// empty magnitude becomes zero, 02 01 00, and its data is not read.
void PutInteger(Der *d, const BerItem *magnitude)
{
    unsigned char zero = 0;
    bool pad = magnitude->length == 0 || (magnitude->data[0] & 0x80);
    PutHeader(d, 0x02, magnitude->length + (pad ? 1 : 0));
    if (pad) Put(d, &zero, 1);
    Put(d, magnitude->data, magnitude->length);
}

// Wipes the whole capacity, not just the used length, before freeing. The fields are reset, so the
// Der can be filled again.
void FreeDer(Der *d)
{
    CryptHost_WipeFree(d->data, d->capacity);
    d->data = nullptr;
    d->length = d->capacity = 0;
}

// The output stream with a sticky status. After the first failed write, rc stays set and nothing
// more is sent, so a run of Emit calls can be checked once.
struct Writer {
    CryptStream *out;
    int rc;
};

// Any nonzero result of the stream's callback becomes CRYPT_E_OUTPUT_IO; the callback's own code
// is not kept.
void Emit(Writer *w, const unsigned char *p, size_t n)
{
    if (w->rc == 0 && n && w->out->writeBlock(p, n, w->out->context)) w->rc = CRYPT_E_OUTPUT_IO;
}

// Opens an element of unknown size: the length octet 0x80 means that the content runs until a
// matching kEoc. Such an element must be constructed, so tag needs the 0x20 bit, as in 0x30, 0xa0
// and 0x24.
void EmitIndefinite(Writer *w, unsigned tag)
{
    unsigned char h[2] = {(unsigned char)tag, 0x80};
    Emit(w, h, 2);
}

// The SET of the one digest algorithm; 0 or the encoder's failure.
int EmitDigestAlgSet(Writer *w, const BerItem &digestAlgId)
{
    // The return value covers only the encoding. A failed write shows up in w->rc, which callers
    // must test separately.
    Der algs = {};
    PutHeader(&algs, 0x31, digestAlgId.length);
    Put(&algs, digestAlgId.data, digestAlgId.length);
    Emit(w, algs.data, algs.length);
    int rc = algs.failed;
    FreeDer(&algs);
    return rc;
}

// The content as a constructed OCTET STRING of the pieces the body gives,
// digested on the way.
int StreamContent(Writer *w, CryptStream *body, AlgObj *digest, CancelArg cancel,
                  const Crypt_ErrorSink *sink)
{
    unsigned char *block = static_cast<unsigned char *>(CryptHost_Alloc(PKCS_WORK_BUFFER));
    if (!block) return CRYPT_E_MEMORY;
    // 0x24 is OCTET STRING (0x04) with the constructed bit (0x20). Each block read becomes a
    // primitive 0x04 piece inside it, and readers join the pieces.
    EmitIndefinite(w, 0x24);
    int rc = 0;
    bool any = false;
    while (rc == 0 && w->rc == 0) {
        size_t n = 0;
        int got = body->readBlock(block, &n, PKCS_WORK_BUFFER, body->context);
        // Both the end code and a successful read of zero bytes finish the body. The count is not
        // used with the end code, so a stream must hand over its last bytes in a read of its own
        // before reporting the end.
        if (got == CRYPT_E_END_OF_STREAM || (got == 0 && n == 0)) break;
        if (got) {
            rc = CRYPT_E_TEXT_IO;
            break;
        }
        // Only the content bytes are digested, not the piece headers, so the digest does not
        // depend on how the body was cut up.
        int inner = AlgObj_DigestUpdate(digest, block, n, cancel);
        if (inner) {
            rc = Crypt_ErrorWhileMapped("encoding PKCS content", inner, CRYPT_E_DATA, sink);
            break;
        }
        unsigned char h[BER_HEADER_MAX];
        size_t hn = 0;
        // Each piece has a definite length: 300 bytes, for example, are preceded by 04 82 01 2c.
        Ber_WriteHeader(h, &hn, sizeof h, 0x04, nullptr, nullptr, n);
        Emit(w, h, hn);
        Emit(w, block, n);
        any = true;
    }
    // An empty body is still content, so that readers check its digest.
    static const unsigned char kEmpty[2] = {0x04, 0x00};
    if (!any) Emit(w, kEmpty, 2);
    Emit(w, kEoc, 2);
    CryptHost_WipeFree(block, PKCS_WORK_BUFFER);
    // An error in reading or digesting takes precedence over a write error.
    return rc ? rc : w->rc;
}

// The SignerInfo: version, issuer and serial of the signer's certificate,
// the digest algorithm, the optional attributes and the encrypted digest.
// With a DEK (signed-and-enveloped data) the signature itself goes out
// encrypted under it.
int EncodeSigner(Der *d, const CertInner *signer, const BerItem *digestAlgId, AlgObj *digest,
                 const unsigned char *contentDigest, size_t digestLength, int withAttributes,
                 KeyObj *privateKey, AlgObj *dek, KeyObj *dekKey, const Crypt_ErrorSink *sink,
                 CancelArg cancel)
{
    // d must be empty on entry, because the final Wrap calls enclose everything from offset 0.
    // digestLength must not exceed PKCS_DIGEST_MAX. The digest object serves here to name the
    // algorithm; the content's digest value comes in through contentDigest.
    static const char kContext[] = "encoding signer info";
    unsigned char signed_[PKCS_DIGEST_MAX];
    size_t signedLength = digestLength;
    // Without attributes, the content digest itself is what gets signed. With attributes, this
    // value is replaced below by the digest of the attributes, which in turn contain the content
    // digest.
    CryptHost_MemCopy(signed_, contentDigest, digestLength);
    Der attrs = {};
    int rc = 0;
    if (withAttributes) {
        Put(&attrs, kContentTypeAttr, sizeof kContentTypeAttr);
        // The two offsets mark where the attribute and its value set begin, so Wrap can add
        // headers from the inside out. With a 16-byte digest the OCTET STRING takes 18 bytes, its
        // SET 20, and the SEQUENCE 33 including the 11-byte type. The 26-byte content type
        // attribute comes first, which is also the DER order for a SET, as its length byte is
        // smaller.
        size_t at = attrs.length;
        Put(&attrs, kMessageDigestType, sizeof kMessageDigestType);
        size_t set = attrs.length;
        PutHeader(&attrs, 0x04, digestLength);
        Put(&attrs, contentDigest, digestLength);
        Wrap(&attrs, set, 0x31);
        Wrap(&attrs, at, 0x30);
        Wrap(&attrs, 0, 0x31);
        rc = attrs.failed;
        // The attributes are what is signed, as a SET.
        uint32_t code = 0;
        // A second digest object of the same algorithm is used, leaving the caller's object out of
        // the attribute digest.
        AlgObj *attrDigest = nullptr;
        if (rc == 0) rc = DigestAlg_CodeOfObject(&code, digest, sink);
        if (rc == 0) rc = DigestObj_Create(&attrDigest, (int)code);
        if (rc == 0) rc = DigestObj_Update(attrDigest, attrs.data, attrs.length, sink);
        if (rc == 0) rc = DigestObj_Final(signed_, &signedLength, attrDigest, sink);
        DigestObj_Destroy(&attrDigest);
    }
    AlgObj *rsa = nullptr;
    unsigned char sig[PKCS1_MIN_BLOCK + 256 + 16];
    size_t sigLength = 0;
    if (rc == 0 && AlgObj_Create(&rsa)) rc = CRYPT_E_MEMORY;
    BerItem rsaId = {kRsaEncryption, sizeof kRsaEncryption};
    if (rc == 0) {
        int inner = AlgObj_SetInfo(rsa, AlgInfo_RsaPrivateBer, &rsaId);
        if (inner) rc = Crypt_ErrorWhileMapped(kContext, inner, CRYPT_E_DATA, sink);
    }
    if (rc == 0)
        rc = Crypt_ComputeMessageSignature(rsa, sig, &sigLength, sizeof sig, signed_,
                                           signedLength, digest, privateKey, sink, cancel);
    AlgObj_Destroy(&rsa);
    unsigned char sealed[PKCS1_MIN_BLOCK + 256 + 16];
    // The signature is encrypted into a separate buffer and copied back, so the code below writes
    // sig and sigLength the same way in both cases. The two buffers have equal size, so the copy
    // fits.
    if (rc == 0 && dek) {
        size_t n = 0;
        rc = Crypt_EncryptWithKey(dek, dekKey, sealed, &n, sizeof sealed, sig, sigLength, nullptr,
                                  sink, cancel);
        if (rc == 0) {
            CryptHost_MemCopy(sig, sealed, n);
            sigLength = n;
        }
    }
    CryptHost_MemFill(sealed, 0, sizeof sealed);
    if (rc == 0) {
        // Nothing is put into d until the signature exists, so a failure in signing leaves d
        // empty.
        unsigned char one[3] = {0x02, 0x01, 0x01};
        Put(d, one, 3);
        size_t ias = d->length;
        Put(d, signer->issuer.data, signer->issuer.length);
        PutInteger(d, &signer->serial);
        Wrap(d, ias, 0x30);
        Put(d, digestAlgId->data, digestAlgId->length);
        if (withAttributes) {
            // In the message the attributes carry the implicit tag [0] instead of SET. Only the
            // tag byte differs, so it is overwritten in place. This must happen after the digest
            // above, which has to cover the SET form that verifiers rebuild.
            attrs.data[0] = 0xa0;
            Put(d, attrs.data, attrs.length);
        }
        Put(d, kRsaEncryption, sizeof kRsaEncryption);
        PutHeader(d, 0x04, sigLength);
        Put(d, sig, sigLength);
        // The first wrap makes the SignerInfo SEQUENCE, the second the SET of signer infos, which
        // has this one member.
        Wrap(d, 0, 0x30);
        Wrap(d, 0, 0x31);
        rc = d->failed;
    }
    CryptHost_MemFill(sig, 0, sizeof sig);
    CryptHost_MemFill(signed_, 0, sizeof signed_);
    FreeDer(&attrs);
    return rc;
}

// The encrypted content: [0] IMPLICIT constructed, pieces of cipher text
// as OCTET STRINGs; the plain text is digested on the way when asked.
int StreamEncrypted(Writer *w, CryptStream *body, AlgObj *dek, AlgObj *digest, CancelArg cancel,
                    const Crypt_ErrorSink *sink)
{
    static const char kContext[] = "encrypting PKCS content";
    unsigned char *block = static_cast<unsigned char *>(CryptHost_Alloc(PKCS_WORK_BUFFER));
    unsigned char *coded =
        static_cast<unsigned char *>(CryptHost_Alloc(PKCS_WORK_BUFFER + PKCS_WORK_AHEAD));
    // One allocation may succeed while the other fails, so each pointer is tested on its own when
    // freeing.
    int rc = block && coded ? 0 : CRYPT_E_MEMORY;
    if (rc == 0) EmitIndefinite(w, 0xa0);
    bool ended = false;
    while (rc == 0 && w->rc == 0 && !ended) {
        size_t n = 0, m = 0;
        int got = body->readBlock(block, &n, PKCS_WORK_BUFFER, body->context);
        int inner = 0;
        if (got == CRYPT_E_END_OF_STREAM || (got == 0 && n == 0)) {
            // The final call can still produce cipher text, so the flag ends the loop only after
            // that output has gone through the shared emitting code below.
            ended = true;
            inner = AlgObj_EncryptFinal(dek, coded, &m, PKCS_WORK_BUFFER + PKCS_WORK_AHEAD,
                                        nullptr, cancel);
        } else if (got) {
            rc = CRYPT_E_TEXT_IO;
            break;
        } else {
            // The digest must see the plain text, before encryption. It is null when the message
            // is enveloped but not signed.
            if (digest) inner = AlgObj_DigestUpdate(digest, block, n, cancel);
            if (inner == 0)
                inner = AlgObj_EncryptUpdate(dek, coded, &m, PKCS_WORK_BUFFER + PKCS_WORK_AHEAD,
                                             block, n, nullptr, cancel);
        }
        if (inner) {
            rc = Crypt_ErrorWhileMapped(kContext, inner, CRYPT_E_DATA, sink);
            break;
        }
        // A block cipher holds back an incomplete block, so a short read, say 5 bytes with 8-byte
        // blocks, may yield no output yet. Skipping avoids an empty piece.
        if (m == 0) continue;
        unsigned char h[BER_HEADER_MAX];
        size_t hn = 0;
        Ber_WriteHeader(h, &hn, sizeof h, 0x04, nullptr, nullptr, m);
        Emit(w, h, hn);
        Emit(w, coded, m);
    }
    if (rc == 0) Emit(w, kEoc, 2);
    if (block) CryptHost_WipeFree(block, PKCS_WORK_BUFFER);
    if (coded) CryptHost_WipeFree(coded, PKCS_WORK_BUFFER + PKCS_WORK_AHEAD);
    return rc ? rc : w->rc;
}

// A new content-encryption key and IV for the algorithm code; the key's
// bytes go to the caller for the recipient infos.
int MakeContentKey(AlgObj *alg, KeyObj *key, unsigned char *bytes, size_t *length,
                   uint32_t code, CryptObject *random, CancelArg cancel)
{
    // The low four bits of code select the cipher; for RC2 the full code also gives the effective
    // key bits through Rc2Cbc_BitsOfCode. bytes must have room for 16 bytes, the longer of the two
    // key sizes.
    uint32_t base = code & 0xf;
    if (base != ALG_DES_CBC && base != ALG_RC2_CBC) return CRYPT_E_DEK_UNKNOWN;
    AlgObj *generator = nullptr;
    uint32_t needed = 0;
    int rc = random ? RandomObj_GetAlgObj(&generator, random) : CRYPT_E_RANDOM_OBJ;
    if (rc == 0) rc = RandomObj_SeedNeeded(random, &needed, nullptr);
    // A generator that still asks for seed is refused before any key or IV is drawn from it.
    // Failures up to this point return without touching bytes or length.
    if (rc == 0 && needed) rc = CRYPT_E_RANDOM_UNSEEDED;
    if (rc) return rc;
    unsigned char iv[8];
    size_t n = base == ALG_DES_CBC ? 8 : 16;
    rc = AlgObj_GenerateRandom(generator, iv, sizeof iv, cancel);
    if (rc == 0) rc = AlgObj_GenerateRandom(generator, bytes, n, cancel);
    if (rc == 0) {
        // Parity is set before the key object is loaded, so that the key used here and the bytes
        // sealed for the recipients are the same.
        if (base == ALG_DES_CBC) Des_SetParity(bytes, n);
        MethodRawKey raw = {bytes, (unsigned int)n};
        rc = KeyObj_SetInfo(key, KeyInfo_RawBytes, &raw);
    }
    if (rc == 0) {
        if (base == ALG_DES_CBC) {
            rc = AlgObj_SetInfo(alg, AlgInfo_DesCbcPad, iv);
        } else {
            Rc2CbcParams p = {Rc2Cbc_BitsOfCode(code), iv};
            rc = AlgObj_SetInfo(alg, AlgInfo_Rc2CbcPad, &p);
        }
    }
    // Leaves alg initialised for encryption, ready for the update and final calls in
    // StreamEncrypted.
    if (rc == 0) rc = AlgObj_EncryptInit(alg, key, Chooser_Default, cancel);
    CryptHost_MemFill(iv, 0, sizeof iv);
    *length = n;
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// One RecipientInfo per entry of the you set: the content key encrypted
// with the public key of the entry's certificate.
int EncodeRecipients(Der *d, CryptObject *recipients, const unsigned char *key, size_t keyLength,
                     CryptObject *random, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // d must be empty on entry, since the closing Wrap turns everything from offset 0 into the SET
    // of recipient infos. An empty you set is an error, as nobody could then open the message.
    static const char kContext[] = "computing recipient info";
    size_t count = 0;
    int rc = YouSet_Count(&count, recipients);
    if (rc) return rc;
    if (count == 0) return CRYPT_E_NOT_FOUND;
    AlgObj *generator = nullptr;
    if ((rc = RandomObj_GetAlgObj(&generator, random)) != 0) return rc;
    // The RSA object and public key are made anew for each recipient and destroyed at the end of
    // the same pass. A failure does not leave the loop early: the cleanup runs first, then the
    // loop condition stops on rc.
    for (size_t i = 0; rc == 0 && i < count; i++) {
        CryptObject *cert = nullptr;
        const CertInner *inner = nullptr;
        AlgObj *rsa = nullptr;
        KeyObj *publicKey = nullptr;
        unsigned char sealed[PKCS1_MIN_BLOCK + 256];
        size_t n = 0;
        rc = YouSet_CertAt(&cert, recipients, i, 0);
        if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
        if (rc == 0 && (AlgObj_Create(&rsa) || KeyObj_Create(&publicKey))) rc = CRYPT_E_MEMORY;
        if (rc == 0) rc = PubKey_SetFromSpki(publicKey, nullptr, &inner->publicKeyInfo, sink);
        if (rc == 0 && AlgObj_SetInfo(rsa, AlgInfo_RsaPublicEncrypt, nullptr)) rc = CRYPT_E_MEMORY;
        if (rc == 0)
            rc = Crypt_EncryptWithKey(rsa, publicKey, sealed, &n, sizeof sealed, key, keyLength,
                                      generator, sink, cancel);
        if (rc) rc = Crypt_ErrorWhile(kContext, rc, CRYPT_E_DATA, sink);
        if (rc == 0) {
            // Infos are appended one after another, so each is wrapped from its own start offset,
            // not from 0.
            size_t start = d->length;
            unsigned char zero[3] = {0x02, 0x01, 0x00};
            Put(d, zero, 3);
            size_t ias = d->length;
            Put(d, inner->issuer.data, inner->issuer.length);
            PutInteger(d, &inner->serial);
            Wrap(d, ias, 0x30);
            Put(d, kRsaEncryption, sizeof kRsaEncryption);
            PutHeader(d, 0x04, n);
            Put(d, sealed, n);
            Wrap(d, start, 0x30);
            rc = d->failed;
        }
        CryptHost_MemFill(sealed, 0, sizeof sealed);
        KeyObj_Destroy(&publicKey);
        AlgObj_Destroy(&rsa);
    }
    Wrap(d, 0, 0x31);
    return rc ? rc : d->failed;
}

} // namespace

int PemMsg_WritePkcsEnveloped(CryptStream *output, CryptStream *body, CryptObject *recipients,
                              uint32_t contentAlg, CryptObject *random, KeyObj *signerKey,
                              const BerItem *certificates, size_t certCount, uint32_t digestCode,
                              int withAttributes, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // The presence of signerKey chooses the form. Without it, certificates, certCount and
    // digestCode are not used.
    const bool signing = signerKey != nullptr;
    if (signing && withAttributes) return CRYPT_E_ATTRIBUTES_OBJ;
    if (signing && certCount == 0) return CRYPT_E_NOT_FOUND;
    CryptObject *cert = nullptr;
    const CertInner *signer = nullptr;
    AlgObj *digest = nullptr, *dek = nullptr;
    KeyObj *dekKey = nullptr;
    BerItem digestAlgId = {nullptr, 0}, contentAlgId = {nullptr, 0};
    unsigned char key[16];
    size_t keyLength = 0;
    int rc = 0;
    if (signing) {
        rc = CertObj_Create(&cert);
        // The first certificate must be the signer's: its issuer and serial identify the signer in
        // the signer info. The others are only passed along.
        if (rc == 0) rc = CertObj_SetDer(cert, &certificates[0], sink);
        if (rc == 0) rc = CertObj_GetInnerRecord(&signer, cert, sink);
        if (rc == 0 && (rc = DigestObj_Create(&digest, (int)digestCode)) != 0)
            rc = Crypt_ErrorWhile("initializing digest algorithm", rc, CRYPT_E_MD_UNSUPPORTED,
                                  sink);
        if (rc == 0) rc = DigestAlg_BerOfObject(&digestAlgId, digest, sink);
    }
    if (rc == 0 && (AlgObj_Create(&dek) || KeyObj_Create(&dekKey))) rc = CRYPT_E_MEMORY;
    // The three codes listed are returned unchanged, so the caller can tell an unknown algorithm
    // or a generator problem apart from other failures, which go through Crypt_ErrorWhile.
    if (rc == 0 && (rc = MakeContentKey(dek, dekKey, key, &keyLength, contentAlg, random,
                                        cancel)) != 0 &&
        rc != CRYPT_E_DEK_UNKNOWN && rc != CRYPT_E_RANDOM_UNSEEDED && rc != CRYPT_E_RANDOM_OBJ)
        rc = Crypt_ErrorWhile("initializing DEK algorithm", rc, CRYPT_E_DEK_UNSUPPORTED, sink);
    if (rc == 0) {
        void *value = nullptr;
        int inner = AlgObj_GetInfo(&value, dek, (contentAlg & 0xf) == ALG_DES_CBC
                                                    ? AlgInfo_DesCbcBer
                                                    : AlgInfo_Rc2CbcBer);
        if (inner) rc = Crypt_ErrorWhileMapped("encoding BER algorithm ID", inner, CRYPT_E_DATA,
                                               sink);
        else contentAlgId = *static_cast<BerItem *>(value);
    }
    Der recipientInfos = {};
    if (rc == 0)
        rc = EncodeRecipients(&recipientInfos, recipients, key, keyLength, random, sink, cancel);
    // The raw key is needed only for sealing to the recipients, so it is wiped here, on success or
    // failure. Later encryption works through dek and dekKey.
    CryptHost_MemFill(key, 0, sizeof key);

    Writer w = {output, 0};
    // Everything that can be prepared without the body is done by now, so a bad key, certificate
    // or recipient fails before any output. Later failures leave a partial message in the stream,
    // which the caller must discard.
    if (rc == 0) {
        EmitIndefinite(&w, 0x30);
        if (signing) Emit(&w, kSignedEnvelopedOid, sizeof kSignedEnvelopedOid);
        else Emit(&w, kEnvelopedOid, sizeof kEnvelopedOid);
        EmitIndefinite(&w, 0xa0);
        EmitIndefinite(&w, 0x30);
        // The version is 1 for the signed form and 0 for the plain enveloped form.
        unsigned char version[3] = {0x02, 0x01, (unsigned char)(signing ? 1 : 0)};
        Emit(&w, version, 3);
        Emit(&w, recipientInfos.data, recipientInfos.length);
        if (signing) rc = EmitDigestAlgSet(&w, digestAlgId);
        EmitIndefinite(&w, 0x30);
        Emit(&w, kDataOid, sizeof kDataOid);
        Emit(&w, contentAlgId.data, contentAlgId.length);
    }
    if (rc == 0) rc = w.rc;
    if (rc == 0) rc = StreamEncrypted(&w, body, dek, digest, cancel, sink);
    // Four indefinite elements were opened above; this closes the innermost. The other three stay
    // open for the certificates and signer info and are closed at the end.
    if (rc == 0) Emit(&w, kEoc, 2); // encryptedContentInfo
    unsigned char contentDigest[PKCS_DIGEST_MAX];
    size_t digestLength = 0;
    Der certs = {}, signerInfo = {};
    if (rc == 0 && signing) {
        // The digest can be finished only here, after StreamEncrypted has fed it the whole plain
        // text.
        rc = DigestObj_Final(contentDigest, &digestLength, digest, sink);
        for (size_t i = 0; rc == 0 && i < certCount; i++)
            Put(&certs, certificates[i].data, certificates[i].length);
        // The certificates are joined back to back under one implicit [0] tag, the signer's first.
        Wrap(&certs, 0, 0xa0);
        Emit(&w, certs.data, certs.length);
        if (rc == 0) rc = certs.failed;
        if (rc == 0)
            rc = EncodeSigner(&signerInfo, signer, &digestAlgId, digest, contentDigest,
                              digestLength, 0, signerKey, dek, dekKey, sink, cancel);
        Emit(&w, signerInfo.data, signerInfo.length);
    }
    if (rc == 0) {
        for (int i = 0; i < 3; i++) Emit(&w, kEoc, 2);
        // Picks up a write failure from any Emit since the last check, including the closers.
        rc = w.rc;
    }
    CryptHost_MemFill(contentDigest, 0, sizeof contentDigest);
    FreeDer(&recipientInfos);
    FreeDer(&certs);
    FreeDer(&signerInfo);
    DigestObj_Destroy(&digest);
    AlgObj_Destroy(&dek);
    KeyObj_Destroy(&dekKey);
    CertObj_Destroy(&cert);
    return rc;
}

// Signed data with the content in the clear. Unlike the enveloped writer it accepts attributes,
// and a signer with at least one certificate is mandatory.
int PemMsg_WritePkcs(CryptStream *output, CryptStream *body, KeyObj *privateKey,
                     const BerItem *certificates, size_t certCount, uint32_t digestCode,
                     int withAttributes, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    if (certCount == 0) return CRYPT_E_NOT_FOUND;
    CryptObject *cert = nullptr;
    const CertInner *signer = nullptr;
    int rc = CertObj_Create(&cert);
    if (rc == 0) rc = CertObj_SetDer(cert, &certificates[0], sink);
    if (rc == 0) rc = CertObj_GetInnerRecord(&signer, cert, sink);
    AlgObj *digest = nullptr;
    BerItem digestAlgId = {nullptr, 0};
    if (rc == 0 && (rc = DigestObj_Create(&digest, (int)digestCode)) != 0)
        rc = Crypt_ErrorWhile("initializing digest algorithm", rc, CRYPT_E_MD_UNSUPPORTED, sink);
    if (rc == 0) rc = DigestAlg_BerOfObject(&digestAlgId, digest, sink);

    Writer w = {output, 0};
    // Five indefinite elements are opened in this block, and StreamContent opens and closes its
    // own inside the last. Two are closed after the content and three after the signer info.
    if (rc == 0) {
        EmitIndefinite(&w, 0x30);
        Emit(&w, kSignedDataOid, sizeof kSignedDataOid);
        EmitIndefinite(&w, 0xa0);
        EmitIndefinite(&w, 0x30);
        unsigned char one[3] = {0x02, 0x01, 0x01};
        Emit(&w, one, 3);
        rc = EmitDigestAlgSet(&w, digestAlgId);
        EmitIndefinite(&w, 0x30);
        Emit(&w, kDataOid, sizeof kDataOid);
        EmitIndefinite(&w, 0xa0);
    }
    // EmitDigestAlgSet reports only encoding errors, so write errors are fetched here before the
    // body is read.
    if (rc == 0) rc = w.rc;
    if (rc == 0) rc = StreamContent(&w, body, digest, cancel, sink);
    unsigned char contentDigest[PKCS_DIGEST_MAX];
    size_t digestLength = 0;
    if (rc == 0) rc = DigestObj_Final(contentDigest, &digestLength, digest, sink);
    Der certs = {}, signerInfo = {};
    if (rc == 0) {
        Emit(&w, kEoc, 2); // [0]
        Emit(&w, kEoc, 2); // ContentInfo
        for (size_t i = 0; i < certCount; i++)
            Put(&certs, certificates[i].data, certificates[i].length);
        Wrap(&certs, 0, 0xa0);
        Emit(&w, certs.data, certs.length);
        rc = certs.failed;
    }
    // The null DEK arguments make EncodeSigner write the signature unencrypted.
    if (rc == 0)
        rc = EncodeSigner(&signerInfo, signer, &digestAlgId, digest, contentDigest, digestLength,
                          withAttributes, privateKey, nullptr, nullptr, sink, cancel);
    if (rc == 0) {
        Emit(&w, signerInfo.data, signerInfo.length);
        for (int i = 0; i < 3; i++) Emit(&w, kEoc, 2);
        rc = w.rc;
    }
    // The cleanup is reached on success and failure alike, as no path returns early once the
    // certificate object has been requested.
    CryptHost_MemFill(contentDigest, 0, sizeof contentDigest);
    FreeDer(&certs);
    FreeDer(&signerInfo);
    DigestObj_Destroy(&digest);
    CertObj_Destroy(&cert);
    return rc;
}
