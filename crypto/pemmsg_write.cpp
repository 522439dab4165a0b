// Writing privacy-enhanced messages: MIC-ONLY, MIC-CLEAR and ENCRYPTED
// messages from an own identity, the conversion of a received ENCRYPTED
// message into a signed one, and the CRL-retrieval request.
#include "crypto/pemmsg.h"

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/certlist.h"
#include "crypto/certreq.h"
#include "crypto/certobj.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/method.h"
#include "crypto/printable.h"
#include "crypto/random.h"
#include "crypto/rc2.h"
#include "crypto/signature.h"
#include "crypto/youset.h"

namespace {

// WriterSignMic hands these bytes to AlgObj_SetInfo as the BER algorithm identifier of the signing
// algorithm. The length travels with them through sizeof, so the array must hold the identifier
// and nothing else.
const unsigned char kRsaEncryption[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                        0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
const char kHeaderContext[] = "formatting PEM message header";
const char kRecipientContext[] = "formatting PEM recipient field";

// The text of the first name of the list that describes the object.
int NameOf(const char **text, AlgObj *obj, const InfoTypeGetter *list)
{
    // The list ends at a null entry, and an entry the object cannot answer is just skipped. The
    // order of the list therefore decides which name wins when several would fit.
    for (size_t i = 0; list[i]; i++) {
        void *value = nullptr;
        if (AlgObj_GetInfo(&value, obj, list[i]) == 0) {
            *text = static_cast<const char *>(value);
            // The text is handed out as the pointer AlgObj_GetInfo returned, with no copy made
            // here, so callers use it while the object is still alive.
            return 0;
        }
    }
    return ALG_E_INFO_FORM;
}

// Takes a status of the algorithm layer into the CRYPT_E codes used in the rest of the file. Zero
// is tested first so that success never goes through the mapping.
int Mapped(int rc)
{
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// A header failure: a line that could not be written passes as it is.
int Formatting(int rc, const char *context, const Crypt_ErrorSink *sink)
{
    // Output and memory failures keep their own codes because they say nothing about the data.
    // Every other failure is reported under the context and comes back with CRYPT_E_DATA as its
    // fallback code.
    if (rc == 0 || rc == CRYPT_E_OUTPUT_IO || rc == CRYPT_E_MEMORY) return rc;
    return Crypt_ErrorWhile(context, rc, CRYPT_E_DATA, sink);
}

// Writes the field name, then the certificate's whole DER encoding as its value. The length goes
// to the writer by pointer, next to the data it belongs to.
int PutCertificate(PemHeaderLine *line, const char *field, CryptObject *cert,
                   const Crypt_ErrorSink *sink)
{
    BerItem der;
    int rc = CertObj_GetDer(&der, cert, sink);
    if (rc == 0) rc = PemHdr_WriteValues(line, "sn", (void *)field, nullptr, nullptr);
    if (rc == 0) rc = PemHdr_WriteValues(line, " rn", (void *)der.data, &der.length, nullptr);
    return rc;
}

int PutIdentity(PemHeaderLine *line, const char *field, const BerItem *issuer,
                const BerItem *serial)
{
    // PemHdr_WriteValues takes lengths by pointer, while both items are const here, so local
    // copies are passed.
    size_t issuerLength = issuer->length, serialLength = serial->length;
    int rc = PemHdr_WriteValues(line, "sn", (void *)field, nullptr, nullptr);
    if (rc == 0)
        rc = PemHdr_WriteValues(line, " r,n", (void *)issuer->data, &issuerLength, nullptr);
    if (rc == 0) rc = PemHdr_WriteValues(line, " hn", (void *)serial->data, &serialLength, nullptr);
    return rc;
}

// The DEK encrypted with the public key of a certificate, as a Key-Info
// field.
int PutKeyInfo(PemHeaderLine *line, CryptObject *cert, const unsigned char *dek,
               size_t dekLength, CryptObject *random, const Crypt_ErrorSink *sink,
               CancelArg cancel)
{
    // The method builds a temporary RSA algorithm object and a key taken from the certificate's
    // SubjectPublicKeyInfo, encrypts the DEK into envelope, and writes the algorithm name followed
    // by the result. Each step runs only while rc is 0, so control always reaches the cleanup at
    // the end.
    const CertInner *inner = nullptr;
    AlgObj *rsa = nullptr, *generator = nullptr;
    KeyObj *key = nullptr;
    const char *name = nullptr;
    unsigned char envelope[PEM_SIGNED_MIC_MAX];
    size_t n = 0;
    int rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0 && (AlgObj_Create(&rsa) || KeyObj_Create(&key))) rc = CRYPT_E_MEMORY;
    // Without a random object the generator stays null and is passed on like that; MakeDek has
    // already refused a missing random object for messages that PemMsg_Write encrypts.
    if (rc == 0 && random) rc = RandomObj_GetAlgObj(&generator, random);
    if (rc == 0) rc = PubKey_SetFromSpki(key, nullptr, &inner->publicKeyInfo, sink);
    if (rc == 0) rc = Mapped(AlgObj_SetInfo(rsa, AlgInfo_RsaPublicEncrypt, nullptr));
    if (rc == 0) rc = Mapped(NameOf(&name, rsa, PemAlgList_RsaPublic));
    if (rc == 0)
        rc = Crypt_EncryptWithKey(rsa, key, envelope, &n, sizeof envelope, dek, dekLength,
                                  generator, sink, cancel);
    if (rc == 0) rc = PemHdr_WriteValues(line, "s s,n", (void *)"Key-Info:", (void *)name, nullptr);
    if (rc == 0) rc = PemHdr_WriteValues(line, " rn", envelope, &n, nullptr);
    // The wipe and both destroy calls run after a failure too, even when one of the objects was
    // never created.
    CryptHost_MemFill(envelope, 0, sizeof envelope);
    KeyObj_Destroy(&key);
    AlgObj_Destroy(&rsa);
    return rc;
}

int WriterSignMic(unsigned char *out, size_t *outLength, size_t maximum, PemMsg *msg,
                  const unsigned char *digest, size_t digestLength, const Crypt_ErrorSink *sink,
                  CancelArg cancel)
{
    // A key set directly on the message goes first; PemTool_WriteCertRequest relies on this, since
    // it has a fresh key and no identity set. Otherwise the key comes from the same meIndex from
    // which AddChain takes the certificates, so signature and chain belong to one identity.
    KeyObj *key = msg->signingKey;
    int rc = 0;
    if (!key && (rc = MeSet_PrivateKeyAt(&key, msg->meSet, msg->meIndex)) != 0) return rc;
    if (!key) return CRYPT_E_PRIVATE_KEY;
    AlgObj *rsa = nullptr;
    if (AlgObj_Create(&rsa)) return CRYPT_E_MEMORY;
    BerItem id = {kRsaEncryption, sizeof kRsaEncryption};
    rc = AlgObj_SetInfo(rsa, AlgInfo_RsaPrivateBer, &id);
    if (rc) rc = Crypt_ErrorWhileMapped("setting RSA algorithm", rc, CRYPT_E_DATA, sink);
    else
        rc = Crypt_ComputeMessageSignature(rsa, out, outLength, maximum, digest, digestLength,
                                           msg->digest, key, sink, cancel);
    AlgObj_Destroy(&rsa);
    return rc;
}

// Takes the place of signing for a converted message: the signature opened by ConvertOpenMic is
// copied out unchanged, so no private key of the originator is needed. The digest arguments are
// ignored.
int ConvertSignMic(unsigned char *out, size_t *outLength, size_t maximum, PemMsg *msg,
                   const unsigned char *, size_t, const Crypt_ErrorSink *, CancelArg)
{
    if (msg->keptMicLength > maximum) return CRYPT_E_OUTPUT_LEN;
    CryptHost_MemCopy(out, msg->keptMic, msg->keptMicLength);
    *outLength = msg->keptMicLength;
    return 0;
}

// Keeps the originator and the MIC, opened from the DEK, for the new
// header; the new message's reader checks them.
int ConvertOpenMic(PemMsg *msg, const BerItem *issuerName, const BerItem *serial, AlgObj *,
                   const BerItem *encryptedMic, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    size_t n = 0;
    int rc = Crypt_DecryptData(msg->dekAlg, msg->keptMic, &n, sizeof msg->keptMic,
                               encryptedMic->data, encryptedMic->length, sink, cancel);
    // A result too long for keptMic keeps its own code. Any other decryption failure becomes
    // CRYPT_E_PROTECTED, which PemTool_ConvertMessage looks for to report that the signature could
    // not be decrypted with the DEK.
    if (rc) return rc == CRYPT_E_OUTPUT_LEN ? rc : CRYPT_E_PROTECTED;
    msg->keptMicLength = n;
    // Issuer and serial number share one block, issuer first. With an issuer of 90 bytes and a
    // serial of 3, the block has 93 bytes and the serial starts at offset 90, which is how
    // PemMsg_WriteHeader finds it again.
    size_t total = issuerName->length + serial->length;
    unsigned char *id = static_cast<unsigned char *>(CryptHost_Alloc(total ? total : 1));
    if (!id) return CRYPT_E_MEMORY;
    CryptHost_MemCopy(id, issuerName->data, issuerName->length);
    CryptHost_MemCopy(id + issuerName->length, serial->data, serial->length);
    // The previous block is released with the lengths still stored in the message, so this must
    // come before the two length fields are overwritten.
    CryptHost_WipeFree(msg->keptId, msg->keptIssuerLength + msg->keptSerialLength);
    msg->keptId = id;
    msg->keptIssuerLength = issuerName->length;
    msg->keptSerialLength = serial->length;
    return 0;
}

// Compares the DER encodings byte for byte. A certificate whose encoding cannot be fetched counts
// as different, and errors are not reported from here because no sink is passed.
bool SameCertificate(CryptObject *a, CryptObject *b)
{
    BerItem x, y;
    return CertObj_GetDer(&x, a, nullptr) == 0 && CertObj_GetDer(&y, b, nullptr) == 0 &&
           Crypt_ItemEqual(&x, &y);
}

// The chain of the originator into the message's certificate list, each
// certificate once.
int AddChain(PemMsg *msg, const Crypt_ErrorSink *sink)
{
    // Certificates are added in the order of the identity's chain. That order matters:
    // PemMsg_WriteHeader takes entry 0 of the list as the originator's certificate and writes the
    // later ones as issuers.
    size_t count = 0;
    int rc = MeSet_CertCount(&count, msg->meSet, msg->meIndex);
    if (rc) return rc;
    if (count == 0) return CRYPT_E_NO_CHAIN;
    for (size_t i = 0; i < count; i++) {
        CryptObject *cert = nullptr;
        if ((rc = MeSet_CertAt(&cert, msg->meSet, msg->meIndex, i)) != 0) return rc;
        size_t have = 0;
        // The list may not exist before the first certificate is added; have then stays 0 and the
        // search for a duplicate is skipped.
        if (msg->certList) CertList_Count(&have, msg->certList);
        bool seen = false;
        for (size_t j = 0; j < have && !seen; j++) {
            CryptObject *other = nullptr;
            seen = CertList_At(&other, nullptr, msg->certList, j) == 0 &&
                   SameCertificate(cert, other);
        }
        if (seen) continue;
        BerItem der;
        if ((rc = CertObj_GetDer(&der, cert, sink)) != 0 ||
            (rc = PemMsg_AddCertificate(nullptr, msg, &der, sink)) != 0)
            return rc;
    }
    return 0;
}

// A MIC-CLEAR body must be lines ended by CR LF that the clear-text
// stream can carry; the state runs across blocks.
struct ClearCheck {
    // Counts the bytes since the last LF, including the CR. For "ab" CR LF it reaches 3 at the CR
    // and returns to 0 at the LF.
    size_t lineLength = 0;
    bool afterCr = false;
    bool ok = true;
    void Take(const unsigned char *p, size_t n)
    {
        for (size_t i = 0; i < n && ok; i++) {
            if (p[i] == '\n') {
                // An LF is accepted only straight after a CR. Since afterCr is a member, the pair
                // may be split, with the CR ending one block and the LF starting the next.
                ok = afterCr;
                // The limit is one above CRYPT_TEXT_LINE_MAX because the CR is counted too: a line
                // of exactly the maximum length plus its CR still passes.
                lineLength = 0;
            } else if (++lineLength > CRYPT_TEXT_LINE_MAX + 1) {
                ok = false;
            }
            afterCr = p[i] == '\r';
        }
    }
    // A last line without its line end leaves lineLength above 0 and fails. An empty body passes,
    // as nothing was left open.
    bool Done() const { return ok && lineLength == 0; }
};

// Reads the body to its end and feeds every block to the digest; PemMsg_Write must have created
// msg->digest before. For MIC-CLEAR the line rules are checked along the way, but a violation is
// returned only after the whole body was read, and a read or digest error takes precedence.
int FirstPass(PemMsg *msg, CryptStream *body, bool clear, const Crypt_ErrorSink *sink,
              CancelArg cancel)
{
    unsigned char block[PEM_BODY_BLOCK];
    ClearCheck check;
    int rc = 0;
    for (;;) {
        size_t n = 0;
        int got = body->readBlock(block, &n, sizeof block, body->context);
        if (got == CRYPT_E_END_OF_STREAM) break;
        if (got) {
            rc = CRYPT_E_TEXT_IO;
            break;
        }
        if (clear) check.Take(block, n);
        if ((rc = AlgObj_DigestUpdate(msg->digest, block, n, cancel)) != 0) {
            rc = Crypt_ErrorWhileMapped("digesting text", rc, CRYPT_E_DATA, sink);
            break;
        }
    }
    CryptHost_MemFill(block, 0, sizeof block);
    if (rc == 0 && clear && !check.Done()) rc = CRYPT_E_MESSAGE_TEXT;
    return rc;
}

// A new DEK and IV for the chosen algorithm; the DEK's bytes go to the
// caller for the key envelopes.
int MakeDek(PemMsg *msg, unsigned char *dek, size_t *dekLength, uint32_t code,
            CryptObject *random, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // The low four bits select the cipher. The complete code is still needed below, where
    // Rc2Cbc_BitsOfCode derives the effective RC2 key size from it.
    uint32_t base = code & 0xf;
    if (base != ALG_DES_CBC && base != ALG_RC2_CBC) return CRYPT_E_DEK_UNKNOWN;
    AlgObj *generator = nullptr;
    uint32_t needed = 0;
    int rc = random ? RandomObj_GetAlgObj(&generator, random) : CRYPT_E_RANDOM_OBJ;
    if (rc == 0) rc = RandomObj_SeedNeeded(random, &needed, sink);
    // A generator that still asks for seed is refused before any key material is drawn from it.
    if (rc == 0 && needed) rc = CRYPT_E_RANDOM_UNSEEDED;
    if (rc) return rc;
    if (AlgObj_Create(&msg->dekAlg) || KeyObj_Create(&msg->dekKey)) return CRYPT_E_MEMORY;
    unsigned char iv[8];
    size_t n = base == ALG_DES_CBC ? 8 : PEM_DEK_MAX;
    rc = AlgObj_GenerateRandom(generator, iv, sizeof iv, cancel);
    if (rc == 0) rc = AlgObj_GenerateRandom(generator, dek, n, cancel);
    if (rc == 0) {
        // Parity is set in the caller's buffer before the key object is filled, so the key
        // envelopes carry the same bytes that the message is encrypted with.
        if (base == ALG_DES_CBC) Des_SetParity(dek, n);
        MethodRawKey raw = {dek, (unsigned int)n};
        rc = KeyObj_SetInfo(msg->dekKey, KeyInfo_RawBytes, &raw);
    }
    if (rc == 0) {
        if (base == ALG_DES_CBC) {
            rc = AlgObj_SetInfo(msg->dekAlg, AlgInfo_DesCbcPad, iv);
        } else {
            Rc2CbcParams p = {Rc2Cbc_BitsOfCode(code), iv};
            rc = AlgObj_SetInfo(msg->dekAlg, AlgInfo_Rc2CbcPad, &p);
        }
    }
    // Starting the cipher here shows an unusable key or parameter before the header fields are
    // written. PemMsg_WriteBody starts it again for the text.
    if (rc == 0) rc = AlgObj_EncryptInit(msg->dekAlg, msg->dekKey, Chooser_Default, cancel);
    CryptHost_MemFill(iv, 0, sizeof iv);
    // On failure dekLength is left alone, and dek may already hold random bytes; PemMsg_Write
    // wipes the buffer on this path as well.
    if (rc) return Crypt_ErrorWhileMapped("initializing DEK algorithm", rc,
                                          CRYPT_E_DEK_UNSUPPORTED, sink);
    *dekLength = n;
    return 0;
}

// "Content-Domain:" and "RFC822", blanks allowed after each.
bool ContentDomainLine(const char *text)
{
    static const char kField[] = "Content-Domain:", kValue[] = "RFC822";
    if (CryptHost_MemCompare(text, kField, sizeof kField - 1) != 0) return false;
    text += sizeof kField - 1;
    while (*text == ' ' || *text == '\t') text++;
    if (CryptHost_MemCompare(text, kValue, sizeof kValue - 1) != 0) return false;
    text += sizeof kValue - 1;
    while (*text == ' ' || *text == '\t') text++;
    // Only blanks may follow the value. "Content-Domain: RFC822" passes, while
    // "Content-Domain:RFC8220" matches the prefix but stops at the extra 0 and is refused.
    return *text == 0;
}

// The null result for an unknown kind is also the validity test: WriteFramed calls this before it
// writes anything, so Framing::Begin gets a real line.
const char *ProcTypeLine(int kind)
{
    switch (kind) {
    case PEM_KIND_MIC_ONLY: return "Proc-Type:4,MIC-ONLY";
    case PEM_KIND_MIC_CLEAR: return "Proc-Type:4,MIC-CLEAR";
    case PEM_KIND_ENCRYPTED: return "Proc-Type:4,ENCRYPTED";
    default: return nullptr;
    }
}

int WriteLine(CryptStream *out, const char *text)
{
    return out->writeLine(text, out->context) ? CRYPT_E_OUTPUT_IO : 0;
}

// The two body streams of a message over its output, and the framing
// around what the message layer writes between them.
struct Framing {
    // Both streams are set up over the same output and both are freed by the destructor, whatever
    // the kind; Body picks the one that is really used.
    PrintableStream printable;
    CryptTextStream clear;
    int kind;
    Framing(CryptStream *out, int k) : kind(k)
    {
        PemMsg_InitPrintableStream(&printable, out);
        CryptHost_NewTextStream(&clear, out);
    }
    ~Framing()
    {
        PemMsg_FreePrintableStream(&printable);
        CryptHost_FreeTextStream(&clear);
    }
    // Only MIC-CLEAR carries its text as it is. MIC-ONLY and ENCRYPTED bodies go through the
    // printable encoding.
    CryptStream *Body() { return kind == PEM_KIND_MIC_CLEAR ? &clear.base : &printable.base; }
    int Begin(CryptStream *out)
    {
        int rc = WriteLine(out, PemMsg_BeginLine);
        if (rc == 0) rc = WriteLine(out, ProcTypeLine(kind));
        if (rc == 0) rc = WriteLine(out, "Content-Domain:RFC822");
        return rc;
    }
    // Must be called once the body is finished, and with its status, since it flushes what the
    // printable stream still holds. The end line is written only when everything before it
    // succeeded.
    int End(CryptStream *out, int rc)
    {
        if (rc == 0 && kind != PEM_KIND_MIC_CLEAR) rc = PemMsg_FlushPrintableStream(&printable);
        // These codes only say that some stream failed. If the body stream recorded a more exact
        // error, that one is returned; if it recorded none, as when reading the input failed, the
        // general code stays.
        if (rc == CRYPT_E_ENHANCED_IO || rc == CRYPT_E_IO || rc == CRYPT_E_TEXT_IO) {
            int detail = kind == PEM_KIND_MIC_CLEAR ? clear.error : printable.error;
            if (detail) rc = detail;
        }
        if (rc == 0) rc = WriteLine(out, PemMsg_EndLine);
        return rc;
    }
};

} // namespace

// PemMsg_Write signs through msg->cls, so the class set on the message decides whether a signature
// is computed with a private key or a kept one is copied.
const PemMsgClass PemMsg_WriterClass = {WriterSignMic, PemMsg_OpenMic};
const PemMsgClass PemMsg_ConvertClass = {ConvertSignMic, ConvertOpenMic};

// Writes the fields in a fixed order: DEK-Info, originator with its Key-Info, issuer certificates,
// MIC-Info, recipients, then the empty line. The digest object must exist, and for an encrypted
// message dekAlg and the DEK bytes too, because the names in the fields are read from those
// objects.
int PemMsg_WriteHeader(PemMsg *msg, PemHeaderLine *line, const BerItem *mic,
                       const PemWriteParams *params, const unsigned char *dek, size_t dekLength,
                       const Crypt_ErrorSink *sink, CancelArg cancel)
{
    const bool encrypted = (msg->processType & PEM_PROCESS_ENCRYPTED) != 0;
    int rc = 0;
    const char *text = nullptr;
    if (encrypted) {
        rc = Mapped(NameOf(&text, msg->dekAlg, PemAlgList_Dek));
        if (rc == 0) rc = PemHdr_WriteValues(line, "s sn", (void *)"DEK-Info:", (void *)text, nullptr);
        if ((rc = Formatting(rc, kHeaderContext, sink)) != 0) return rc;
    }

    // The originator: its certificate, or its issuer and serial number
    // when the certificate is known to the readers by other means (the
    // certificate list then holds only the chain above it). A converted
    // message names the originator it read.
    size_t count = 0;
    if (msg->certList) CertList_Count(&count, msg->certList);
    CryptObject *own = nullptr;
    const CertInner *inner = nullptr;
    // For a new message keptId is null and both lengths are meaningless; the two items are then
    // replaced from the originator's certificate below.
    BerItem issuer = {msg->keptId, msg->keptIssuerLength};
    BerItem serial = {msg->keptId + msg->keptIssuerLength, msg->keptSerialLength};
    size_t first = 0;
    if (!msg->keptId) {
        if (count == 0) return CRYPT_E_NO_CHAIN;
        if ((rc = CertList_At(&own, nullptr, msg->certList, 0)) != 0 ||
            (rc = CertObj_GetInnerRecord(&inner, own, sink)) != 0)
            return Formatting(rc, kHeaderContext, sink);
        issuer = inner->issuer;
        serial = inner->serial;
    } else if (count) {
        // The certificate read as the originator's comes first.
        CryptObject *cert = nullptr;
        // A converted message may carry no certificate of its originator. Only if entry 0 matches
        // both the kept issuer and the serial number is it treated as the originator's; otherwise
        // own stays null and the identity form is written.
        if (CertList_At(&cert, nullptr, msg->certList, 0) == 0 &&
            CertObj_GetInnerRecord(&inner, cert, sink) == 0 &&
            Crypt_ItemEqual(&inner->issuer, &issuer) && Crypt_ItemEqual(&inner->serial, &serial))
            own = cert;
    }
    if (own && params->originatorForm == PEM_ORIGINATOR_CERTIFICATE) {
        rc = PutCertificate(line, "Originator-Certificate:", own, sink);
        first = 1;
    } else {
        rc = PutIdentity(line, "Originator-ID-Asymmetric:", &issuer, &serial);
        // Entry 0 is skipped when it is the originator's, in either form. With three certificates,
        // entries 1 and 2 become Issuer-Certificate fields; without a match all three do.
        if (own) first = 1;
    }
    // The originator gets a key envelope like the recipients, so the sender can decrypt the
    // message as well.
    if (rc == 0 && encrypted && own)
        rc = PutKeyInfo(line, own, dek, dekLength, params->random, sink, cancel);
    for (size_t i = first; rc == 0 && i < count; i++) {
        CryptObject *cert = nullptr;
        rc = CertList_At(&cert, nullptr, msg->certList, i);
        if (rc == 0) rc = PutCertificate(line, "Issuer-Certificate:", cert, sink);
    }
    if ((rc = Formatting(rc, kHeaderContext, sink)) != 0) return rc;

    rc = Mapped(NameOf(&text, msg->digest, PemAlgList_MicDigest));
    if (rc == 0) rc = PemHdr_WriteValues(line, "s s,", (void *)"MIC-Info:", (void *)text, nullptr);
    if (rc == 0) rc = PemHdr_WriteValues(line, "s,n", (void *)"RSA", nullptr, nullptr);
    size_t micLength = mic->length;
    if (rc == 0) rc = PemHdr_WriteValues(line, " rn", (void *)mic->data, &micLength, nullptr);
    if ((rc = Formatting(rc, kHeaderContext, sink)) != 0) return rc;

    size_t recipients = 0;
    if (encrypted && params->recipients &&
        (rc = YouSet_Count(&recipients, params->recipients)) != 0)
        return rc;
    // Each recipient is named by the issuer and serial number of its first certificate, followed
    // directly by the DEK encrypted for that certificate. One recipient that cannot be written
    // ends the whole header.
    for (size_t i = 0; i < recipients; i++) {
        CryptObject *cert = nullptr;
        rc = YouSet_CertAt(&cert, params->recipients, i, 0);
        if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
        if (rc == 0) rc = PutIdentity(line, "Recipient-ID-Asymmetric:", &inner->issuer, &inner->serial);
        if (rc == 0) rc = PutKeyInfo(line, cert, dek, dekLength, params->random, sink, cancel);
        if ((rc = Formatting(rc, kRecipientContext, sink)) != 0) return rc;
    }
    return PemHdr_PutText(line, "");
}

// Copies the body in blocks, encrypting it on the way if asked. Errors of the output stream become
// CRYPT_E_ENHANCED_IO and those of the input CRYPT_E_TEXT_IO; Framing::End may later replace them
// by the stream's exact error.
int PemMsg_WriteBody(PemMsg *msg, CryptStream *bodyOut, CryptStream *body, int encrypt,
                     const Crypt_ErrorSink *sink, CancelArg cancel)
{
    unsigned char block[PEM_BODY_BLOCK], coded[PEM_DECRYPT_BUFFER];
    int rc = 0;
    // PemMsg_Write has just used the same algorithm object for the signature, so it is started
    // afresh before the text.
    if (encrypt && (rc = AlgObj_EncryptInit(msg->dekAlg, msg->dekKey, Chooser_Default, cancel)))
        return Crypt_ErrorWhileMapped("initializing DEK algorithm", rc, CRYPT_E_DEK_UNSUPPORTED,
                                      sink);
    for (;;) {
        size_t n = 0, m = 0;
        int got = body->readBlock(block, &n, sizeof block, body->context);
        if (got == CRYPT_E_END_OF_STREAM) {
            if (encrypt) {
                // The padded last block comes out only here. A text of 5 bytes, for example, is
                // filled up to one cipher block of 8.
                rc = AlgObj_EncryptFinal(msg->dekAlg, coded, &m, sizeof coded, nullptr, cancel);
                if (rc) rc = Crypt_ErrorWhileMapped("encrypting text", rc, CRYPT_E_DATA, sink);
                else if (m && bodyOut->writeBlock(coded, m, bodyOut->context))
                    rc = CRYPT_E_ENHANCED_IO;
            }
            break;
        }
        if (got) {
            rc = CRYPT_E_TEXT_IO;
            break;
        }
        const unsigned char *data = block;
        if (encrypt) {
            rc = AlgObj_EncryptUpdate(msg->dekAlg, coded, &m, sizeof coded, block, n, nullptr,
                                      cancel);
            if (rc) {
                rc = Crypt_ErrorWhileMapped("encrypting text", rc, CRYPT_E_DATA, sink);
                break;
            }
            data = coded;
            n = m;
        }
        // An update may produce no output while the cipher collects a full block, so n can be 0
        // here without the text being at its end.
        if (n && bodyOut->writeBlock(data, n, bodyOut->context)) {
            rc = CRYPT_E_ENHANCED_IO;
            break;
        }
    }
    CryptHost_MemFill(block, 0, sizeof block);
    CryptHost_MemFill(coded, 0, sizeof coded);
    return rc;
}

// Reads the body twice: first for the digest, then, after the header is out, for the text itself.
// The steps are chained through rc instead of returning early, so the wiping at the end covers
// each path.
int PemMsg_Write(PemMsg *msg, CryptStream *header, CryptStream *bodyOut, CryptStream *body,
                 const PemWriteParams *params, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    const bool encrypted = (msg->processType & PEM_PROCESS_ENCRYPTED) != 0;
    unsigned char dek[PEM_DEK_MAX];
    size_t dekLength = 0;
    int rc = 0;
    if (encrypted)
        rc = MakeDek(msg, dek, &dekLength, params->dekCode, params->random, sink, cancel);
    // A list that is already there is used as it is; PemTool_WriteCertRequest fills one beforehand
    // and has no identity set from which a chain could be taken.
    if (rc == 0 && !msg->certList) rc = AddChain(msg, sink);
    if (rc == 0 && (rc = DigestObj_Create(&msg->digest, (int)params->digestCode)) != 0)
        rc = Crypt_ErrorWhile("initializing digest algorithm", rc, CRYPT_E_MD_UNSUPPORTED, sink);

    // The MIC needs the whole body before the header can be written.
    if (rc == 0) rc = FirstPass(msg, body, params->kind == PEM_KIND_MIC_CLEAR, sink, cancel);
    unsigned char digest[PEM_MIC_MAX], mic[PEM_SIGNED_MIC_MAX], sealed[PEM_SIGNED_MIC_MAX];
    size_t digestLength = 0, micLength = 0;
    BerItem written = {mic, 0};
    if (rc == 0 && (rc = AlgObj_DigestFinal(msg->digest, digest, &digestLength, sizeof digest,
                                            cancel)) != 0)
        rc = Crypt_ErrorWhileMapped("getting message digest final", rc, CRYPT_E_DATA, sink);
    if (rc == 0)
        rc = msg->cls->signMic(mic, &micLength, sizeof mic, msg, digest, digestLength, sink,
                               cancel);
    written.length = micLength;
    if (rc == 0 && encrypted) {
        size_t n = 0;
        // In an encrypted message the signature is itself encrypted under the DEK, and written is
        // switched from mic to sealed.
        rc = Crypt_EncryptWithKey(msg->dekAlg, msg->dekKey, sealed, &n, sizeof sealed, mic,
                                  micLength, nullptr, sink, cancel);
        written = BerItem{sealed, n};
    }
    PemHeaderLine line;
    PemHdr_OpenWriter(&line, header);
    if (rc == 0) rc = PemMsg_WriteHeader(msg, &line, &written, params, dek, dekLength, sink, cancel);
    // The body stream must be able to start over. One without a reset function fails here, when
    // the header has already been written.
    if (rc == 0 && (!body->reset || body->reset(body->context))) rc = CRYPT_E_TEXT_IO;
    if (rc == 0) rc = PemMsg_WriteBody(msg, bodyOut, body, encrypted, sink, cancel);
    CryptHost_MemFill(dek, 0, sizeof dek);
    CryptHost_MemFill(digest, 0, sizeof digest);
    CryptHost_MemFill(mic, 0, sizeof mic);
    CryptHost_MemFill(sealed, 0, sizeof sealed);
    CryptHost_MemFill(line.line, 0, sizeof line.line);
    return rc;
}

// The framing around the message layer, for a state the caller set up.
static int WriteFramed(PemMsg *msg, CryptStream *out, CryptStream *body,
                       const PemWriteParams *params, const Crypt_ErrorSink *sink,
                       CancelArg cancel)
{
    // Checked before the streams are made, so a wrong kind leaves the output untouched.
    if (!ProcTypeLine(params->kind)) return CRYPT_E_PROCESS_TYPE;
    Framing frame(out, params->kind);
    msg->processType = params->kind == PEM_KIND_ENCRYPTED
                           ? PEM_PROCESS_ENCRYPTED | PEM_PROCESS_MIC
                           : PEM_PROCESS_MIC;
    int rc = frame.Begin(out);
    if (rc == 0) rc = PemMsg_Write(msg, out, frame.Body(), body, params, sink, cancel);
    return frame.End(out, rc);
}

int PemTool_WriteMessage(CryptStream *out, CryptStream *body, const PemWriteParams *params,
                         const Crypt_ErrorSink *sink, CancelArg cancel)
{
    PemMsg msg;
    PemMsg_Init(&msg);
    msg.cls = &PemMsg_WriterClass;
    msg.meSet = params->meSet;
    msg.meIndex = params->meIndex;
    int rc = WriteFramed(&msg, out, body, params, sink, cancel);
    PemMsg_Free(&msg);
    return rc;
}

int PemTool_WriteCertRequest(CryptStream *out, CryptStream *body, CertRequestResult *result,
                             const CertRequestParams *request, uint32_t digestCode,
                             CryptObject *random, const CryptHost_CertDbMethods *db,
                             const Crypt_ErrorSink *sink, CancelArg cancel)
{
    int rc = CertReq_Generate(result, request, random, sink, cancel);
    if (rc) return rc;
    // The store keeps the private key (encrypted under the password when
    // one was given) under the public key it belongs to.
    void *value = nullptr;
    // Without a way to store the private key no request is written: rc stays set, the later steps
    // are skipped, and the generated result is released at the end.
    if (!db || !db->addKey) rc = CRYPT_E_INTERFACE;
    else if ((rc = KeyObj_GetInfo(&value, result->publicKey, KeyInfo_RsaPublicDer)) != 0)
        rc = Crypt_ErrorWhileMapped("generating PEM certificate request", rc, CRYPT_E_DATA, sink);
    else {
        const BerItem *spki = static_cast<const BerItem *>(value);
        if (db->addKey(spki->data, spki->length, result->privateKey.data,
                       result->privateKey.length, db->db))
            rc = CRYPT_E_INTERFACE;
    }
    PemMsg msg;
    PemMsg_Init(&msg);
    msg.cls = &PemMsg_WriterClass;
    // The message uses the key object held by result, so msg is freed before result can be.
    msg.signingKey = result->privateKeyObj;
    PemWriteParams params = {};
    params.kind = PEM_KIND_MIC_ONLY;
    params.digestCode = digestCode;
    if (rc == 0) rc = PemMsg_AddCertificate(nullptr, &msg, &result->certificate, sink);
    if (rc == 0) rc = WriteFramed(&msg, out, body, &params, sink, cancel);
    PemMsg_Free(&msg);
    // On success result remains filled and belongs to the caller; after a failure it has been
    // released here.
    if (rc) CertRequest_Free(result);
    return rc;
}

// Reads the header of an encrypted message, writes a new one with the kept originator and
// signature, and then passes the body on while decrypting it. Two printable streams may be active:
// one decodes the input, the one inside Framing encodes the output.
int PemTool_ConvertMessage(CryptStream *out, int kind, CryptStream *in, CryptObject *youSet,
                           CryptObject *meSet, const CryptHost_CertDbMethods *db,
                           const Crypt_ErrorSink *sink, CancelArg cancel)
{
    if (kind != PEM_KIND_MIC_ONLY && kind != PEM_KIND_MIC_CLEAR) return CRYPT_E_PROCESS_TYPE;
    PemTextSource source;
    PemTool_InitTextSource(&source, in);
    PrintableStream printable;
    PemMsg_InitPrintableStream(&printable, &source.base);
    int read = 0;
    int rc = PemTool_ReadProcType(&read, &source.base);
    if (rc == 0 && read != PEM_KIND_ENCRYPTED) rc = CRYPT_E_PEM_HEADER;
    if (rc == 0) {
        char text[PEM_FIRST_LINE];
        if (source.base.readLine(text, sizeof text, &source)) rc = CRYPT_E_INPUT_IO;
        else if (!ContentDomainLine(text)) rc = CRYPT_E_PEM_HEADER;
    }
    PemMsg msg;
    PemMsg_Init(&msg);
    msg.cls = &PemMsg_ConvertClass;
    msg.meSet = meSet;
    msg.youSet = youSet;
    msg.db = db;
    msg.processType = PEM_PROCESS_ENCRYPTED | PEM_PROCESS_MIC;
    PemHeaderLine line;
    if (rc == 0) rc = PemMsg_ReadHeader(&msg, &line, &source.base, db, sink, cancel);
    if (rc == CRYPT_E_PROTECTED)
        rc = Crypt_ErrorWhile("decrypting signature with DEK", rc, CRYPT_E_PEM_HEADER, sink);

    Framing frame(out, kind);
    if (rc == 0) rc = frame.Begin(out);
    // From here on the message counts as signed only, so PemMsg_WriteHeader leaves out DEK-Info,
    // Key-Info and the recipients. The flag for encryption had to be set while the old header was
    // read.
    msg.processType = PEM_PROCESS_MIC;
    // Taken only after the header was read, because keptMicLength is set by ConvertOpenMic.
    BerItem mic = {msg.keptMic, msg.keptMicLength};
    PemWriteParams params = {};
    params.kind = kind;
    PemHeaderLine writer;
    PemHdr_OpenWriter(&writer, out);
    if (rc == 0) rc = PemMsg_WriteHeader(&msg, &writer, &mic, &params, nullptr, 0, sink, cancel);
    if (rc == 0) {
        // The body goes out as it is decrypted; its digest is not needed.
        rc = PemMsg_DecryptBody(&msg, frame.Body(), &printable.base, sink, cancel);
        // Both sides can fail with this code. An error recorded on the input side is picked up
        // first; otherwise Framing::End looks at the output stream.
        if (rc == CRYPT_E_ENHANCED_IO && printable.error) rc = printable.error;
    }
    rc = frame.End(out, rc);
    CryptHost_MemFill(line.line, 0, sizeof line.line);
    CryptHost_MemFill(writer.line, 0, sizeof writer.line);
    PemMsg_FreePrintableStream(&printable);
    PemMsg_Free(&msg);
    return rc;
}

// Writes one Issuer field for each name, in the order given. A count of 0 gives a request with
// only its framing, and after a failure the end line is missing.
int PemTool_WriteCrlRetrieval(CryptStream *out, const BerItem *issuers, size_t count)
{
    int rc = WriteLine(out, PemMsg_BeginLine);
    if (rc == 0) rc = WriteLine(out, "Proc-Type:4,CRL-RETRIEVAL-REQUEST");
    PemHeaderLine line;
    PemHdr_OpenWriter(&line, out);
    for (size_t i = 0; rc == 0 && i < count; i++) {
        size_t length = issuers[i].length;
        rc = PemHdr_WriteValues(&line, "s rn", (void *)"Issuer:", (void *)issuers[i].data,
                                &length);
    }
    if (rc == 0) rc = PemHdr_PutText(&line, "");
    if (rc == 0) rc = WriteLine(out, PemMsg_EndLine);
    return rc;
}
