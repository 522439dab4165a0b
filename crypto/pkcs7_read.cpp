/*
 * Decodes a PKCS #7 message in one forward pass and checks its signature. PemMsg_DecodePkcs runs
 * kPkcsTemplate over the input, and the handlers share one Decoder: the content type and version
 * settle which parts may follow, a matching recipient yields the content key, and the algorithm
 * handlers start the digest and the decryption before the first content piece arrives. Pieces run
 * through ProcessPiece and Consume, and the signer, which comes last, closes the content and
 * compares digests. PemMsg_ReadPkcs wraps this for callers who want flags and algorithm codes
 * instead of the message state.
 */
#include "crypto/pkcs7.h"

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/attrobj.h"
#include "crypto/certlist.h"
#include "crypto/certobj.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/method.h"
#include "crypto/signature.h"

namespace {

// 1.2.840.113549.1.7 and 1.2.840.113549.1.9 without their last arc.
const unsigned char kPkcs7Arc[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07};
// Unlike the prefix above, these two hold complete OIDs, ending in arcs 3 and 4, because
// Pkcs_FindAttribute compares the whole contents.
const unsigned char kContentTypeAttr[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
const unsigned char kMessageDigestAttr[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};

// Slots of the array that binds the entries of kPkcsTemplate to their targets. F_NONE is 0, the
// slot named by entries that need no target, and F_COUNT sizes the array in PemMsg_DecodePkcs.
enum {
    F_NONE,
    F_CONTENT_TYPE,
    F_VERSION,
    F_RECIPIENTS,
    F_RECIPIENT,
    F_DIGEST_ALGS,
    F_DIGEST_ALG,
    F_INNER_TYPE,
    F_CONTENT_ALG,
    F_PLAIN,
    F_PLAIN_PIECE,
    F_CIPHER,
    F_CIPHER_PIECE,
    F_CERT,
    F_CRL,
    F_SIGNERS,
    F_SIGNER,
    F_COUNT
};

// What every handler of the message template is bound to.
struct Decoder {
    PkcsMsg *msg;
    const PkcsContentHandler *handler;
    CryptStream *output;
    CryptStream *detached;
    const CryptHost_CertDbMethods *db;
    const Crypt_ErrorSink *sink;
    CancelArg cancel;
    // The work buffer receives decrypted output and is also where detached content is read in.
    PkcsBuf buf;
    // The slot array the running decode uses; OnVersion rewrites it to switch off the parts a
    // content type lacks.
    void **fields;
    // Set once the message itself supplied a content piece; FinishContent then leaves the detached
    // stream unread.
    int sawContent;
};

Decoder *Dec(void *field)
{
    return static_cast<Decoder *>(field);
}

// The whole encoding of an element a handler was given.
BerItem Whole(const BerElement *el)
{
    // The distance from start to contents is the header's length: a header of 30 82 01 00 with 256
    // bytes of contents gives 4 + 256 = 260.
    size_t n = (size_t)(el->contents - el->start) + el->contentsLength;
    // A total of zero marks the indefinite form, whose two end-of-contents octets also belong to
    // the encoding.
    if (el->totalLength == 0) n += 2;
    BerItem item = {el->start, n};
    return item;
}

// Offers the DER to each algorithm type of a null-terminated list and stops at the first that
// accepts it, so the list is what limits the algorithms a caller admits.
int SetFromList(AlgObj *obj, const InfoTypeGetter *list, const BerItem *der)
{
    for (; *list; list++)
        if (AlgObj_SetInfo(obj, *list, der) == 0) return 0;
    return ALG_E_INPUT;
}

// Content octets, already decrypted: digested, written out and handed on.
int Consume(Decoder *d, const unsigned char *data, size_t length)
{
    PkcsMsg *m = d->msg;
    if (length == 0) return 0;
    // The digest exists only if a digest algorithm was announced; purely enveloped data passes
    // through undigested.
    if (m->digest) {
        int rc = AlgObj_DigestUpdate(m->digest, data, length, d->cancel);
        if (rc)
            return Crypt_ErrorWhileMapped("processing enhanced text stream", rc, CRYPT_E_DATA,
                                          d->sink);
    }
    if (d->output && d->output->writeBlock(data, length, d->output->context))
        return CRYPT_E_TEXT_IO;
    // The handler gets the piece after it was digested and written, and its error code goes back
    // unchanged.
    if (d->handler && d->handler->piece) {
        int rc = d->handler->piece(d->handler->object, data, length, d->buf.reader);
        if (rc) return rc;
    }
    return 0;
}

// Without a content cipher the piece is consumed directly. Otherwise it is decrypted in steps of
// 1024 - 24 = 1000 bytes, which leaves room for output running ahead of the input; a piece of 2500
// bytes goes through as 1000, 1000 and 500.
int ProcessPiece(Decoder *d, const unsigned char *data, size_t length)
{
    PkcsMsg *m = d->msg;
    if (!m->dek) return Consume(d, data, length);
    const size_t step = PKCS_WORK_BUFFER - PKCS_WORK_AHEAD;
    while (length) {
        size_t take = length < step ? length : step, out = 0;
        int rc = AlgObj_DecryptUpdate(m->dek, d->buf.buffer, &out, PKCS_WORK_BUFFER, data, take,
                                      nullptr, d->cancel);
        if (rc)
            return Crypt_DecryptFailure("processing enhanced text stream", rc, CRYPT_E_DATA,
                                        d->sink);
        if ((rc = Consume(d, d->buf.buffer, out)) != 0) return rc;
        data += take;
        length -= take;
    }
    return 0;
}

// Finishing the cipher can release output that the updates held back, so it has to pass through
// Consume before the digest is finalized. Only here is the content marked as present.
int EndContent(Decoder *d)
{
    PkcsMsg *m = d->msg;
    if (m->dek) {
        size_t out = 0;
        int rc = AlgObj_DecryptFinal(m->dek, d->buf.buffer, &out, PKCS_WORK_BUFFER, nullptr,
                                     d->cancel);
        if (rc)
            return Crypt_DecryptFailure("finalizing enhanced text stream", rc, CRYPT_E_DATA,
                                        d->sink);
        if ((rc = Consume(d, d->buf.buffer, out)) != 0) return rc;
    }
    m->contentAbsent = 0;
    return 0;
}

// Closes the content once, whoever asks first: OnSigner needs the digest complete before it
// checks, and PemMsg_DecodePkcs calls again for messages without a signer. The finished mark turns
// the later call into a no-op.
int FinishContent(Decoder *d)
{
    if (d->buf.finished) return 0;
    d->buf.finished = 1;
    if (d->sawContent) return EndContent(d);
    // With neither embedded nor detached content, contentAbsent stays set, which later selects the
    // digest-to-caller mode.
    if (!d->detached) return 0;
    // Reading at most 1000 bytes keeps each block within a single decryption step of ProcessPiece.
    unsigned char *room = d->buf.buffer + PKCS_WORK_AHEAD;
    const size_t size = PKCS_WORK_BUFFER - PKCS_WORK_AHEAD;
    for (;;) {
        size_t n = 0;
        int rc = d->detached->readBlock(room, &n, size, d->detached->context);
        if (rc == CRYPT_E_END_OF_STREAM) break;
        if (rc) return CRYPT_E_INPUT_IO;
        // The decryption writes into the buffer, so the block moves out of it.
        unsigned char block[PKCS_WORK_BUFFER - PKCS_WORK_AHEAD];
        CryptHost_MemCopy(block, room, n);
        rc = ProcessPiece(d, block, n);
        // The stack copy may hold message text, so it is cleared even when processing failed.
        CryptHost_MemFill(block, 0, n);
        if (rc) return rc;
        // A read that succeeds with zero bytes also ends the stream, which keeps the loop from
        // spinning.
        if (n == 0) break;
    }
    return EndContent(d);
}

int OnContentType(const BerElement *el, void *field)
{
    uint32_t type = Pkcs_ContentTypeOf(el->contents, el->contentsLength);
    // Bare data and digested data have numbers of their own but are refused here.
    if (type != PKCS_SIGNED && type != PKCS_ENVELOPED && type != PKCS_SIGNED_ENVELOPED)
        return CRYPT_E_BER;
    // Stored first because OnVersion and CheckSignature choose by it.
    Dec(field)->msg->contentType = type;
    return 0;
}

int OnVersion(const BerElement *el, void *field)
{
    Decoder *d = Dec(field);
    uint32_t v = 0;
    if (BerH_DecodeU32(el, &v)) return CRYPT_E_BER;
    uint32_t type = d->msg->contentType;
    // Enveloped data must have version 0; the two signed types may have 0 or 1.
    bool ok = type == PKCS_ENVELOPED ? v == 0 : v <= 1;
    if (!ok) return CRYPT_E_BER;
    d->msg->version = v;
    // Marks the parts that the content type does not have. Plain and encrypted content both start
    // with tag 0xa0, so one of the two has to be absent or the template could not tell them apart.
    // Signed-and-enveloped data loses only the plain form, while enveloped data also loses the
    // digest algorithms and signers.
    void **f = d->fields;
    if (type == PKCS_SIGNED) {
        f[F_RECIPIENTS] = BER_ABSENT;
        f[F_CONTENT_ALG] = BER_ABSENT;
        f[F_CIPHER] = BER_ABSENT;
    } else {
        f[F_PLAIN] = BER_ABSENT;
        if (type == PKCS_ENVELOPED) {
            f[F_DIGEST_ALGS] = BER_ABSENT;
            f[F_SIGNERS] = BER_ABSENT;
        }
    }
    return 0;
}

// The last column is the index into the array f of OnRecipient: 1 version, 2 issuer, 3 serial
// number, 4 key algorithm, 5 encrypted key. Index 0 is the null slot, so a change here must be
// matched there.
const BerEntry kRecipientInfo[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeVersion, nullptr, 1},
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 2},
    {0x02, BerH_DecodeUnsigned, nullptr, 3},
    {BER_END, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 4},
    {0x04, BerH_DecodeOctets, nullptr, 5},
    {BER_END, nullptr, nullptr, 0},
};

// The encrypted key of the matched recipient, opened with that identity's
// private key, becomes the DEK key.
int OpenDekEnvelope(Decoder *d, const BerItem *keyAlg, const BerItem *encryptedKey)
{
    PkcsMsg *m = d->msg;
    AlgObj *rsa = nullptr;
    if (AlgObj_Create(&rsa)) return CRYPT_E_MEMORY;
    int rc = SetFromList(rsa, BerAlgList_RsaPrivate, keyAlg)
                 ? Crypt_ErrorWhile("reading key encryption algorithm", CRYPT_E_BER, CRYPT_E_BER,
                                    d->sink)
                 : 0;
    KeyObj *own = nullptr;
    // The index was left in the store state by PemMsg_CheckRecipient, so that call has to come
    // first.
    if (rc == 0) rc = MeSet_PrivateKeyAt(&own, m->meSet, m->store.meIndex);
    unsigned char dek[64];
    size_t n = 0;
    if (rc == 0)
        rc = Crypt_DecryptWithKey(rsa, own, dek, &n, sizeof dek, encryptedKey->data,
                                  encryptedKey->length, d->sink, d->cancel);
    AlgObj_Destroy(&rsa);
    if (rc == 0) {
        // A key from an earlier envelope is dropped before the new one takes its place.
        KeyObj_Destroy(&m->dekKey);
        MethodRawKey raw = {dek, (unsigned int)n};
        if (KeyObj_Create(&m->dekKey)) rc = CRYPT_E_MEMORY;
        else if ((rc = KeyObj_SetInfo(m->dekKey, KeyInfo_RawBytes, &raw)) != 0)
            rc = Crypt_ErrorWhileMapped("setting DEK from envelope", rc, CRYPT_E_DATA, d->sink);
    }
    // Clears the raw key on success and failure alike; from here on only the key object carries
    // it.
    CryptHost_MemFill(dek, 0, sizeof dek);
    if (rc) return rc;
    // OnContentAlg tests the message's own flag, while the copy in the store state keeps both in
    // step. The identity is what PemMsg_ReadPkcs reports to its caller.
    m->recipientMatched = m->store.recipientMatched = 1;
    m->identity = m->store.meIndex;
    return 0;
}

int OnRecipient(const BerElement *el, void *field)
{
    Decoder *d = Dec(field);
    uint16_t version = 0;
    BerItem issuer = {}, serial = {}, keyAlg = {}, key = {};
    void *f[6] = {nullptr, &version, &issuer, &serial, &keyAlg, &key};
    BerItem whole = Whole(el);
    size_t used = 0;
    // The nested decode must use up the element exactly, so trailing bytes are refused. The
    // template takes any element as issuer, hence the separate test for a SEQUENCE tag.
    if (Ber_Decode(&used, kRecipientInfo, f, whole.data, whole.length) || used != whole.length ||
        issuer.data[0] != 0x30)
        return CRYPT_E_BER;
    // Own identities are demanded only once a recipient turns up, so a signed message can be read
    // without them.
    if (!Crypt_IsValidObject(d->msg->meSet)) return CRYPT_E_ME_SET;
    // Only the first own identity among the recipients opens the content;
    // until one matches, it stays closed (299 at its algorithm).
    PkcsMsg *m = d->msg;
    int rc = PemMsg_CheckRecipient(&m->store, &issuer, &serial, d->sink);
    // An entry meant for someone else is no error; the decode moves on to the next recipient.
    if (rc == CRYPT_E_NOT_FOUND) return 0;
    if (rc) return rc;
    // A key that does not open stays 313: the message is well formed.
    return OpenDekEnvelope(d, &keyAlg, &key);
}

// Starts the content digest before any content arrives, as the pieces are not kept for a second
// pass. One algorithm is supported: a second entry finds the digest set and is refused.
int OnDigestAlg(const BerElement *el, void *field)
{
    Decoder *d = Dec(field);
    PkcsMsg *m = d->msg;
    if (m->digest) return CRYPT_E_MD_UNKNOWN;
    BerItem der = Whole(el);
    if (AlgObj_Create(&m->digest)) return CRYPT_E_MEMORY;
    if (SetFromList(m->digest, BerAlgList_Digest, &der)) {
        // Dropping the object on failure keeps the rule that a digest in the message state is
        // ready for updates.
        AlgObj_Destroy(&m->digest);
        return CRYPT_E_MD_UNKNOWN;
    }
    int rc = AlgObj_DigestInit(m->digest, nullptr, Chooser_Default, d->cancel);
    if (rc) {
        AlgObj_Destroy(&m->digest);
        return Crypt_ErrorWhileMapped("initializing digest algorithm", rc, CRYPT_E_MD_UNSUPPORTED,
                                      d->sink);
    }
    return 0;
}

// Only plain data may be nested; a signed message inside another is refused.
int OnInnerType(const BerElement *el, void *)
{
    return Pkcs_ContentTypeOf(el->contents, el->contentsLength) == PKCS_DATA ? 0 : CRYPT_E_BER;
}

int OnContentAlg(const BerElement *el, void *field)
{
    Decoder *d = Dec(field);
    PkcsMsg *m = d->msg;
    // Decoding stops here if no recipient entry gave a key, before any encrypted content is read.
    if (!m->recipientMatched || !m->dekKey) return CRYPT_E_NOT_RECIPIENT;
    BerItem der = Whole(el);
    // From here on the presence of this object makes ProcessPiece decrypt.
    if (AlgObj_Create(&m->dek)) return CRYPT_E_MEMORY;
    if (SetFromList(m->dek, BerAlgList_Encryption, &der)) return CRYPT_E_DEK_UNKNOWN;
    int rc = AlgObj_DecryptInit(m->dek, m->dekKey, Chooser_Default, d->cancel);
    return rc ? Crypt_ErrorWhileMapped("initializing DEK algorithm", rc, CRYPT_E_DEK_UNSUPPORTED,
                                       d->sink)
              : 0;
}

int Piece(Decoder *d, const BerElement *el)
{
    // Set for an empty piece too, so embedded content of zero length still counts as content.
    d->sawContent = 1;
    return ProcessPiece(d, el->contents, el->contentsLength);
}

int OnPlainPiece(const BerElement *el, void *field)
{
    // Pieces must be primitive OCTET STRINGs; the low byte of the tag field holds the identifier
    // octet.
    if ((el->tag & 0xff) != 0x04) return CRYPT_E_BER;
    return Piece(Dec(field), el);
}

int OnCipherPiece(const BerElement *el, void *field)
{
    unsigned tag = el->tag & 0xff;
    // Encrypted content comes either as OCTET STRING pieces inside a constructed [0], or as one
    // primitive [0], whose identifier is 0x80.
    if (tag != 0x04 && tag != 0x80) return CRYPT_E_BER;
    return Piece(Dec(field), el);
}

// Adds a signed object to one of the message's lists; failures are
// warnings and the reading goes on.
int AddSigned(Decoder *d, const BerElement *el, bool cert)
{
    BerItem der = Whole(el);
    PemMsg *store = &d->msg->store;
    int rc = cert ? PemMsg_AddCertificate(nullptr, store, &der, d->sink)
                  : PemMsg_AddCrl(store, &der, d->sink);
    if (rc) return Crypt_ReportWarning(cert ? "decoding certificate" : "decoding CRL", rc, d->sink);
    return 0;
}

int OnCert(const BerElement *el, void *field)
{
    return AddSigned(Dec(field), el, true);
}

int OnCrl(const BerElement *el, void *field)
{
    return AddSigned(Dec(field), el, false);
}

// The last column indexes the array f of OnSigner, from 1 for the version to 8 for the
// unauthenticated attributes. The two attribute groups are optional, and their items stay null
// when absent.
const BerEntry kSignerInfo[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeVersion, nullptr, 1},
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 2},
    {0x02, BerH_DecodeUnsigned, nullptr, 3},
    {BER_END, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 4},
    {0xa0 | BER_OPTIONAL | BER_GROUP, nullptr, nullptr, 5},
    {BER_END, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 6},
    {0x04, BerH_DecodeOctets, nullptr, 7},
    {0xa1 | BER_OPTIONAL | BER_GROUP, nullptr, nullptr, 8},
    {BER_END, nullptr, nullptr, 0},
    {BER_END, nullptr, nullptr, 0},
};

// The lengths are compared first, so the byte comparison never runs past the shorter item.
bool SameItem(const BerItem &a, const BerItem &b)
{
    return a.length == b.length && CryptHost_MemCompare(a.data, b.data, a.length) == 0;
}

// The public key of the certificate named by issuer and serial number
// among those the message carries.
int SignerKey(KeyObj *key, Decoder *d, const PkcsSigner *s)
{
    size_t count = PkcsMsg_CertCount(d->msg);
    for (size_t i = 0; i < count; i++) {
        CryptObject *cert = PkcsMsg_CertAt(d->msg, i);
        const CertInner *inner = nullptr;
        // A certificate that cannot be read is passed over, since another one may be the signer's.
        if (CertObj_GetInnerRecord(&inner, cert, d->sink)) continue;
        if (!SameItem(inner->issuer, s->issuer) || !SameItem(inner->serial, s->serial)) continue;
        CertFields f;
        int rc = CertObj_GetFields(&f, cert, d->sink);
        if (rc == 0) rc = PubKey_SetFromSpki(key, nullptr, &f.publicKeyInfo, d->sink);
        // The first certificate with a matching issuer and serial number decides; if its key
        // cannot be used, that error is returned and the search does not go on.
        return rc;
    }
    return CRYPT_E_NOT_FOUND;
}

// Opens the encrypted digest with the signer's key and checks it against
// the digest given, or with the digest-to-caller flag writes it out.
int CheckSignature(Decoder *d, const PkcsSigner *s, AlgObj *digestAlg,
                   const unsigned char *digest, size_t digestLength)
{
    PkcsMsg *m = d->msg;
    AlgObj *alg = nullptr;
    KeyObj *key = nullptr;
    if (AlgObj_Create(&alg) || KeyObj_Create(&key)) {
        AlgObj_Destroy(&alg);
        return CRYPT_E_MEMORY;
    }
    int rc = 0;
    if (SetFromList(alg, BerAlgList_RsaPublic, &s->digestEncAlg))
        rc = Crypt_ErrorWhile("reading digest encryption algorithm", CRYPT_E_BER, CRYPT_E_BER,
                              d->sink);
    if (rc == 0) rc = SignerKey(key, d, s);
    // Signed-and-enveloped data carries its signature encrypted under the
    // content key.
    unsigned char plain[MESSAGE_DIGEST_INFO_MAX * 4];
    BerItem signature = s->encryptedDigest;
    // The content cipher object is used again for the signature, so the content must have been
    // finished before; OnSigner sees to that.
    if (rc == 0 && m->contentType == PKCS_SIGNED_ENVELOPED) {
        size_t n = 0;
        if (!m->dek || !m->dekKey) rc = CRYPT_E_NOT_RECIPIENT;
        else if ((rc = Crypt_DecryptWithKey(m->dek, m->dekKey, plain, &n, sizeof plain,
                                            signature.data, signature.length, d->sink,
                                            d->cancel)) != 0)
            rc = Crypt_ErrorWhile("decrypting signature with DEK", rc, CRYPT_E_PROTECTED, d->sink);
        // From here the signature points into the local buffer, which must stay intact until the
        // verification call has returned.
        signature = BerItem{plain, n};
    }
    unsigned char opened[PKCS_DIGEST_MAX];
    size_t openedLength = 0;
    if (rc == 0)
        rc = Crypt_VerifyMessageSignature(opened, &openedLength, sizeof opened, alg, key,
                                          &signature, digestAlg, d->sink, d->cancel);
    CryptHost_MemFill(plain, 0, sizeof plain);
    if (rc == 0) {
        // In this mode there is no computed digest to compare with. The recovered one goes to the
        // output stream, and the comparison is left to the caller.
        if (m->digestToCaller) {
            if (d->output && d->output->writeBlock(opened, openedLength, d->output->context))
                rc = CRYPT_E_TEXT_IO;
        } else if (openedLength != digestLength ||
                   CryptHost_MemCompare(opened, digest, digestLength) != 0) {
            // Reached when the length or any byte differs, the length being tested first.
            rc = CRYPT_E_MESSAGE_SIGNATURE;
        }
    }
    CryptHost_MemFill(opened, 0, sizeof opened);
    KeyObj_Destroy(&key);
    AlgObj_Destroy(&alg);
    return rc;
}

// Ends the running content digest, so it may be called only after FinishContent has fed the last
// octets. The output buffer must hold PKCS_DIGEST_MAX bytes.
int FinishDigest(unsigned char *out, size_t *length, Decoder *d)
{
    int rc = AlgObj_DigestFinal(d->msg->digest, out, length, PKCS_DIGEST_MAX, d->cancel);
    return rc ? Crypt_ErrorWhileMapped("finalizing digest", rc, CRYPT_E_DIGEST_OBJ, d->sink) : 0;
}

// With attributes the signature does not cover the content directly. The content digest must equal
// the messageDigest attribute, and the signature must match a digest over the attributes, so both
// links have to hold.
int CheckWithAttributes(Decoder *d, const PkcsSigner *s)
{
    PkcsMsg *m = d->msg;
    BerItem value;
    int rc = Pkcs_FindAttribute(&value, &s->authAttrs, kMessageDigestAttr,
                                sizeof kMessageDigestAttr);
    BerItem wanted;
    if (rc || Ber_Unwrap(&wanted, 0x04, &value)) return CRYPT_E_BER;
    unsigned char digest[PKCS_DIGEST_MAX];
    size_t digestLength = 0;
    // Without content the expected digest is written out for the caller to compare, and the checks
    // on the attributes still follow.
    if (m->digestToCaller) {
        if (d->output && d->output->writeBlock(wanted.data, wanted.length, d->output->context))
            return CRYPT_E_TEXT_IO;
    } else {
        if ((rc = FinishDigest(digest, &digestLength, d)) != 0) return rc;
        bool same = digestLength == wanted.length &&
                    CryptHost_MemCompare(digest, wanted.data, digestLength) == 0;
        CryptHost_MemFill(digest, 0, sizeof digest);
        if (!same) return CRYPT_E_MESSAGE_SIGNATURE;
    }
    BerItem type, oid;
    rc = Pkcs_FindAttribute(&type, &s->authAttrs, kContentTypeAttr, sizeof kContentTypeAttr);
    if (rc == 0) rc = Ber_Unwrap(&oid, 0x06, &type) ? CRYPT_E_BER : 0;
    if (rc) return Crypt_ErrorWhile("getting content type attribute", CRYPT_E_BER, CRYPT_E_BER,
                                    d->sink);
    // The signed content type has to agree with the inner type, which OnInnerType admits only as
    // plain data.
    if (Pkcs_ContentTypeOf(oid.data, oid.length) != PKCS_DATA) return CRYPT_E_MESSAGE_SIGNATURE;
    // The attributes are signed as a SET, in their DER.
    uint32_t code = 0;
    AlgObj *attrDigest = nullptr;
    // The attributes are digested with the same algorithm as the content, through an object of
    // their own because the content digest has its own state.
    if ((rc = DigestAlg_CodeOfObject(&code, m->digest, d->sink)) != 0) return rc;
    if ((rc = DigestObj_Create(&attrDigest, (int)code)) != 0) return rc;
    // In the message the set carries the implicit tag 0xa0, but the signature was made over tag
    // 0x31. The replacement tag is digested first and then everything after the original tag byte,
    // so a0 5d ... is digested as 31 5d ....
    unsigned char tag = 0x31;
    rc = DigestObj_Update(attrDigest, &tag, 1, d->sink);
    if (rc == 0)
        rc = DigestObj_Update(attrDigest, s->authAttrs.data + 1, s->authAttrs.length - 1, d->sink);
    if (rc == 0) rc = DigestObj_Final(digest, &digestLength, attrDigest, d->sink);
    // The flag is lowered so that CheckSignature compares the attribute digest, which is known
    // here, instead of writing it out. It is restored afterwards because PemMsg_ReadPkcs derives
    // its result flags from it.
    int saved = m->digestToCaller;
    m->digestToCaller = 0;
    if (rc == 0) rc = CheckSignature(d, s, attrDigest, digest, digestLength);
    m->digestToCaller = saved;
    CryptHost_MemFill(digest, 0, sizeof digest);
    DigestObj_Destroy(&attrDigest);
    return rc;
}

// Checks the single signer. It is the last part of the template, so the certificates and CRLs have
// been collected and the content has gone by when it runs.
int OnSigner(const BerElement *el, void *field)
{
    Decoder *d = Dec(field);
    PkcsMsg *m = d->msg;
    // A second signer is refused as malformed input.
    if (m->signerCount) return CRYPT_E_BER;
    PkcsSigner s = {};
    s.version = 1;
    void *f[9] = {nullptr,          &s.version,      &s.issuer,          &s.serial,
                  &s.digestAlg,     &s.authAttrs,    &s.digestEncAlg,    &s.encryptedDigest,
                  &s.unauthAttrs};
    BerItem whole = Whole(el);
    size_t used = 0;
    if (Ber_Decode(&used, kSignerInfo, f, whole.data, whole.length) || used != whole.length ||
        s.issuer.data[0] != 0x30)
        return CRYPT_E_BER;
    // Flushes the cipher or reads the detached content now, so that the digest is complete for the
    // built-in check as well as for a handler.
    int rc = FinishContent(d);
    if (rc) return rc;
    m->signerCount++;
    // A handler replaces everything below: the insertion into the store, the copying of attributes
    // and the signature check.
    if (d->handler && d->handler->signer) return d->handler->signer(d->handler->object, &s);
    if (!m->digest) return CRYPT_E_MD_UNKNOWN;
    // With no content from either source, nothing can be digested, so the signed digest goes to
    // the caller.
    if (m->contentAbsent && !d->detached) m->digestToCaller = 1;
    if ((rc = PemMsg_InsertIntoStore(&m->store, d->db, d->sink, d->cancel)) != 0) return rc;
    // The caller's attributes objects receive what the signer carries.
    const BerItem *sets[2] = {&s.authAttrs, &s.unauthAttrs};
    CryptObject *objects[2] = {m->authAttrs, m->unauthAttrs};
    for (int i = 0; i < 2; i++) {
        BerItem contents;
        // Skips a group that the signer lacks or for which the caller passed no object.
        if (!sets[i]->data || !objects[i]) continue;
        if (Ber_Unwrap(&contents, i ? 0xa1 : 0xa0, sets[i])) return CRYPT_E_BER;
        if ((rc = AttrObj_SetImplicit(objects[i], &contents, d->sink)) != 0) return rc;
    }
    if (s.authAttrs.data) return CheckWithAttributes(d, &s);
    unsigned char digest[PKCS_DIGEST_MAX];
    size_t digestLength = 0;
    // In digest-to-caller mode the local digest stays unset, and CheckSignature does not read it
    // then.
    if (!m->digestToCaller && (rc = FinishDigest(digest, &digestLength, d)) != 0) return rc;
    rc = CheckSignature(d, &s, m->digest, digest, digestLength);
    CryptHost_MemFill(digest, 0, sizeof digest);
    return rc;
}

#define END {BER_END, nullptr, nullptr, 0}

// Describes all three message types in one sequence: recipients, digest algorithms, the inner
// content, certificates, CRLs and signers. Parts that a type lacks are switched off by OnVersion
// through their slots, which is why those containers have a slot without a handler. The order of
// entries is also the order in which the handlers run, and they depend on it.
const BerEntry kPkcsTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x06, OnContentType, nullptr, F_CONTENT_TYPE},
    {0xa0, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 0},
    {0x02, OnVersion, nullptr, F_VERSION},
    {0x31 | BER_OF, nullptr, nullptr, F_RECIPIENTS},
    {BER_ANY, OnRecipient, nullptr, F_RECIPIENT},
    {0x31 | BER_OF, nullptr, nullptr, F_DIGEST_ALGS},
    {BER_ANY, OnDigestAlg, nullptr, F_DIGEST_ALG},
    {0x30, nullptr, nullptr, 0},
    {0x06, OnInnerType, nullptr, F_INNER_TYPE},
    {BER_ANY, OnContentAlg, nullptr, F_CONTENT_ALG},
    {0xa0 | BER_OPTIONAL, nullptr, nullptr, F_PLAIN},
    {0x24 | BER_OF, nullptr, nullptr, 0},
    {BER_ANY | BER_CHUNKED, OnPlainPiece, nullptr, F_PLAIN_PIECE},
    {0xa0 | BER_OPTIONAL | BER_OF, nullptr, nullptr, F_CIPHER},
    {BER_ANY | BER_CHUNKED, OnCipherPiece, nullptr, F_CIPHER_PIECE},
    END,
    {0xa0 | BER_OPTIONAL | BER_OF, nullptr, nullptr, 0},
    {BER_ANY, OnCert, nullptr, F_CERT},
    {0xa1 | BER_OPTIONAL | BER_OF, nullptr, nullptr, 0},
    {BER_ANY, OnCrl, nullptr, F_CRL},
    {0x31 | BER_OF, nullptr, nullptr, F_SIGNERS},
    {BER_ANY, OnSigner, nullptr, F_SIGNER},
    END,
    END,
};

#undef END

} // namespace

uint32_t Pkcs_ContentTypeOf(const unsigned char *oid, size_t length)
{
    // The contents must be exactly nine bytes, the eight of the prefix and one for the last arc;
    // ending in 07 02 they give 2, signed data.
    if (length != sizeof kPkcs7Arc + 1 || CryptHost_MemCompare(oid, kPkcs7Arc, sizeof kPkcs7Arc))
        return 0;
    unsigned last = oid[sizeof kPkcs7Arc];
    return last >= PKCS_DATA && last <= PKCS_DIGESTED ? last : 0;
}

int Pkcs_FindAttribute(BerItem *value, const BerItem *attributes, const unsigned char *type,
                       size_t typeLength)
{
    value->data = nullptr;
    value->length = 0;
    size_t total;
    unsigned tag;
    BerItem set;
    // The set must fill the given bytes exactly, which also excludes the indefinite form, whose
    // total reads as zero.
    if (!attributes->data ||
        Ber_ReadHeader(&total, &tag, nullptr, &set, attributes->data, attributes->length) ||
        total != attributes->length || (tag != 0xa0 && tag != 0x31))
        return CRYPT_E_BER;
    size_t off = 0;
    while (off < set.length) {
        BerItem attr, oid, values;
        size_t n, m;
        // A zero length again means the indefinite form. Refusing it also ensures that the offset
        // moves forward on each turn.
        if (Ber_ReadHeader(&n, &tag, nullptr, &attr, set.data + off, set.length - off) || !n ||
            tag != 0x30)
            return CRYPT_E_BER;
        off += n;
        if (Ber_ReadHeader(&m, &tag, nullptr, &oid, attr.data, attr.length) || !m || tag != 0x06)
            return CRYPT_E_BER;
        BerItem rest = {attr.data + m, attr.length - m};
        if (Ber_Unwrap(&values, 0x31, &rest)) return CRYPT_E_BER;
        // The structure of an attribute is checked before its type, so a malformed one ahead of
        // the wanted one fails the search. The first match ends it.
        if (oid.length != typeLength || CryptHost_MemCompare(oid.data, type, typeLength)) continue;
        size_t v;
        if (Ber_ReadHeader(&v, nullptr, nullptr, nullptr, values.data, values.length) || !v ||
            v != values.length)
            return CRYPT_E_BER; // exactly one value, of definite length
        value->data = values.data;
        value->length = v;
        return 0;
    }
    return CRYPT_E_NOT_FOUND;
}

// Prepares an empty state; the sets and attribute objects are borrowed from the caller, and the
// store state gets the same set pointers. contentAbsent starts at 1 and is cleared only by
// EndContent.
int PemMsg_InitPkcs(PkcsMsg *msg, CryptObject *youSet, CryptObject *coSet, CryptObject *meSet,
                    CryptObject *authAttrs, CryptObject *unauthAttrs)
{
    CryptHost_MemFill(msg, 0, sizeof *msg);
    msg->spare = 1;
    msg->youSet = youSet;
    msg->coSet = coSet;
    msg->meSet = meSet;
    msg->authAttrs = authAttrs;
    msg->unauthAttrs = unauthAttrs;
    msg->contentAbsent = 1;
    PemMsg_Init(&msg->store);
    msg->store.youSet = youSet;
    msg->store.coSet = coSet;
    msg->store.meSet = meSet;
    return 0;
}

// Releases what decoding created. The three sets stay with the caller, and so do the attribute
// objects, unless ownAuthAttrs marks the authenticated ones as the message's own.
void PemMsg_FreePkcs(PkcsMsg *msg)
{
    AlgObj_Destroy(&msg->digest);
    AlgObj_Destroy(&msg->dek);
    KeyObj_Destroy(&msg->dekKey);
    PemMsg_Free(&msg->store);
    if (msg->ownAuthAttrs) Crypt_FreeObject(&msg->authAttrs);
    CryptHost_MemFill(msg, 0, sizeof *msg);
}

// A list that was never created and one that cannot be counted both give 0, so callers can loop
// over the result without a check of their own.
size_t PkcsMsg_CertCount(const PkcsMsg *msg)
{
    size_t n = 0;
    return msg->store.certList && CertList_Count(&n, msg->store.certList) == 0 ? n : 0;
}

// Returns null for an index past the end as well as for a failed lookup.
CryptObject *PkcsMsg_CertAt(const PkcsMsg *msg, size_t index)
{
    CryptObject *cert = nullptr;
    if (index >= PkcsMsg_CertCount(msg)) return nullptr;
    return CertList_At(&cert, nullptr, msg->store.certList, index) ? nullptr : cert;
}

size_t PkcsMsg_CrlCount(const PkcsMsg *msg)
{
    size_t n = 0;
    return msg->store.crlList && CrlList_Count(&n, msg->store.crlList) == 0 ? n : 0;
}

CryptObject *PkcsMsg_CrlAt(const PkcsMsg *msg, size_t index)
{
    CryptObject *crl = nullptr;
    if (index >= PkcsMsg_CrlCount(msg)) return nullptr;
    return CrlList_At(&crl, nullptr, msg->store.crlList, index) ? nullptr : crl;
}

int PemMsg_DecodePkcs(PkcsMsg *msg, const PkcsContentHandler *handler, CryptStream *output,
                      CryptStream *input, CryptStream *detached,
                      const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink,
                      CancelArg cancel)
{
    Decoder d = {};
    d.msg = msg;
    d.handler = handler;
    d.output = output;
    d.detached = detached;
    d.db = db;
    d.sink = sink;
    d.cancel = cancel;
    d.buf.buffer = static_cast<unsigned char *>(CryptHost_Alloc(PKCS_WORK_BUFFER));
    if (!d.buf.buffer) return CRYPT_E_MEMORY;
    void *fields[F_COUNT];
    // Each slot first gets the decoder, which is what the handlers receive as their field. The
    // container slots are then cleared, as they have no handler and serve only to be marked
    // absent.
    for (size_t i = 0; i < F_COUNT; i++) fields[i] = &d;
    fields[F_NONE] = nullptr;
    fields[F_RECIPIENTS] = fields[F_DIGEST_ALGS] = fields[F_PLAIN] = fields[F_CIPHER] = nullptr;
    fields[F_SIGNERS] = nullptr;
    d.fields = fields;
    msg->contentAbsent = 1;
    msg->digestToCaller = 0;

    CryptStreamBridge bridge;
    StreamAdapter_Init(&bridge, input);
    BerReader reader;
    int rc = Ber_InitReader(&reader, &bridge, BER_READER_WINDOW_MAX);
    // Content handlers receive this reader with each piece; it lives on this stack frame and is
    // gone once the call returns.
    d.buf.reader = &reader;
    if (rc == 0) {
        size_t used = 0;
        rc = Ber_DecodeElementStream(&used, kPkcsTemplate, fields, &reader);
        // A failure of the input stream keeps a code of its own, apart from malformed data.
        if (rc == CRYPT_E_IO) rc = CRYPT_E_PKCS_IO;
        else if (rc) rc = Crypt_MapAlgError(rc);
    } else {
        rc = CRYPT_E_MEMORY;
    }
    Ber_FreeReader(&reader);
    // Enveloped data has no signer to close the content, so it is done here; after a signer this
    // call does nothing.
    if (rc == 0) rc = FinishContent(&d);
    if (rc == 0 && msg->signerCount == 0) {
        // A carrier of certificates and CRLs only.
        rc = PemMsg_InsertIntoStore(&msg->store, db, sink, cancel);
        // No signature was checked, so the digest is dropped. Its absence is how PemMsg_ReadPkcs
        // recognizes signed data that only carries certificates.
        AlgObj_Destroy(&msg->digest);
    }
    // The buffer can still hold decrypted text, so it is wiped as it is freed.
    CryptHost_WipeFree(d.buf.buffer, PKCS_WORK_BUFFER);
    return rc;
}

int PemMsg_ReadPkcs(CryptStream *output, size_t *identity, CryptObject *youSet,
                    CryptObject *coSet, uint32_t *version, uint32_t *flags,
                    uint32_t *contentAlg, uint32_t *digestAlg, CryptObject *authAttrs,
                    CryptObject *unauthAttrs, CryptStream *input, CryptStream *detached,
                    CryptObject *meSet, const CryptHost_CertDbMethods *db,
                    const Crypt_ErrorSink *sink, CancelArg cancel)
{
    PkcsMsg msg;
    int rc = PemMsg_InitPkcs(&msg, youSet, coSet, meSet, authAttrs, unauthAttrs);
    if (rc) return rc;
    rc = PemMsg_DecodePkcs(&msg, nullptr, output, input, detached, db, sink, cancel);
    uint32_t type = msg.contentType;
    if (rc == 0 && type != PKCS_SIGNED && type != PKCS_ENVELOPED && type != PKCS_SIGNED_ENVELOPED)
        rc = CRYPT_E_BER;
    uint32_t f = 0;
    if (rc == 0) {
        // Written before the algorithm lookups, so the caller may find the version set although
        // the call fails later.
        if (version) *version = msg.version;
        // Signed-and-enveloped data gets both bits, 1 + 2 = 3; enveloped data without content
        // gives 1 + 4 = 5.
        if (type != PKCS_SIGNED) f |= PKCS_FLAG_ENVELOPED;
        if (type != PKCS_ENVELOPED) f |= PKCS_FLAG_SIGNED;
        if (msg.contentAbsent) f |= PKCS_FLAG_NO_CONTENT;
        // These assignments replace the bits gathered so far, so the lookups below, which test
        // those bits, are skipped and the digest algorithm is not reported.
        if (msg.digestToCaller) f = PKCS_FLAG_DIGEST_OUT;
        else if (type == PKCS_SIGNED && !msg.digest) f = PKCS_FLAG_CERTS_ONLY;
    }
    if (rc == 0 && (f & PKCS_FLAG_SIGNED) && digestAlg) {
        rc = msg.digest ? DigestAlg_CodeOfObject(digestAlg, msg.digest, sink) : CRYPT_E_MD_UNKNOWN;
        if (rc) rc = CRYPT_E_MD_UNKNOWN;
    }
    if (rc == 0 && (f & PKCS_FLAG_ENVELOPED)) {
        if (identity) *identity = msg.identity;
        // Reads the code from the message's cipher object, so it has to come before
        // PemMsg_FreePkcs.
        if (contentAlg && (rc = DataAlg_CodeOfObject(contentAlg, msg.dek, sink)) != 0)
            rc = CRYPT_E_DEK_UNKNOWN;
    }
    // The flags are written only if everything succeeded.
    if (rc == 0 && flags) *flags = f;
    PemMsg_FreePkcs(&msg);
    return rc;
}
