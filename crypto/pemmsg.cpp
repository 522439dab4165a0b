// Reading privacy-enhanced messages: the framing lines, the message
// layer, the MIC and CRL headers, the body and the check of the MIC.
#include "crypto/pemmsg.h"

#include "crypto/algid.h"
#include "crypto/algmethod.h"
#include "crypto/certdb.h"
#include "crypto/certlist.h"
#include "crypto/certobj.h"
#include "crypto/cipherh.h"
#include "crypto/coset.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/method.h"
#include "crypto/printable.h"
#include "crypto/signature.h"
#include "crypto/youset.h"

// Reads one privacy-enhanced message line by line, recovers the digest its originator signed, and
// compares that with a digest computed over the body. PemTool_ReadMessage wraps the input in a
// line source that stops at the end line, settles the kind, then hands the same source to
// PemMsg_Read as header lines and, through a decoding stream, as body. The PemMsg state links the
// steps: the header fills in the algorithms, keys and expected MIC, and the body steps feed the
// digest. The order is fixed, since the MIC can be opened only after the DEK is known and the
// carried certificates are in the store.
const char PemMsg_BeginLine[] = "-----BEGIN PRIVACY-ENHANCED MESSAGE-----";
const char PemMsg_EndLine[] = "-----END PRIVACY-ENHANCED MESSAGE-----";

namespace {

const char kCertBlock[] = "-----BEGIN CERTIFICATE-----";
const char kCrlBlock[] = "-----BEGIN CRL-----";

// A text shorter than the prefix is handled by the comparison itself: its terminating null differs
// from the prefix character there, so the loop ends before reading past it. This holds as long as
// length does not go beyond the prefix's own characters.
bool StartsWith(const char *text, const char *prefix, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (text[i] != prefix[i]) return false;
    return true;
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The token at the cursor, compared for its own length, then blanks.
bool Token(const char **cursor, const char *token)
{
    // The match is by prefix, so a token that begins another one matches both; callers with such
    // words must try the longer one first. On a mismatch the cursor stays where it was, which lets
    // PemTool_ReadProcType try word after word at one position.
    size_t n = CryptHost_StrLen(token);
    if (!StartsWith(*cursor, token, n)) return false;
    *cursor += n;
    while (Blank(**cursor)) (*cursor)++;
    return true;
}

bool Same(const char *a, const char *b)
{
    return CryptHost_StrCompare(a, b) == 0;
}

// Passes on lines of the lower stream until the end line or the lower stream's own end. Both set
// ended, so later calls report the end again without touching the lower stream, and lines after
// the end line stay unread for the caller.
int SourceReadLine(char *buffer, size_t size, void *context)
{
    PemTextSource *s = static_cast<PemTextSource *>(context);
    if (s->ended) return CRYPT_E_END_OF_STREAM;
    int rc = s->lower->readLine(buffer, size, s->lower->context);
    if (rc == CRYPT_E_END_OF_STREAM) {
        s->ended = 1;
        return rc;
    }
    // Codes of the lower stream other than its end are folded into one, so users of this source
    // see just 0, the end or CRYPT_E_IO.
    if (rc) return CRYPT_E_IO;
    // The 38 characters compared are the whole end line, so text that follows them on the same
    // line does not stop the match.
    if (StartsWith(buffer, PemMsg_EndLine, PEM_END_LINE_LENGTH)) {
        s->ended = 1;
        return CRYPT_E_END_OF_STREAM;
    }
    return 0;
}

// The source can only be read by lines. This and the following functions fill the remaining slots
// of the stream with a failure, so a wrong use gives CRYPT_E_IO instead of a call through a null
// pointer.
int SourceWriteLine(const char *, void *)
{
    return CRYPT_E_IO;
}

int SourceReadBlock(unsigned char *, size_t *length, size_t, void *)
{
    *length = 0;
    return CRYPT_E_IO;
}

int SourceReset(void *)
{
    return CRYPT_E_IO;
}

int SourceWriteBlock(const unsigned char *, size_t, void *)
{
    return CRYPT_E_IO;
}

// Sets the first info of the list that takes the text.
int SetFromList(AlgObj *obj, const InfoTypeGetter *list, const char *text)
{
    // ALG_E_INFO_FORM means that an entry does not take this text and the next one is tried.
    // Success and every other error end the search at once; a list without a match, or an empty
    // one, gives ALG_E_INFO_FORM.
    int rc = ALG_E_INFO_FORM;
    for (size_t i = 0; list[i]; i++) {
        rc = AlgObj_SetInfo(obj, list[i], text);
        if (rc != ALG_E_INFO_FORM) return rc;
    }
    return rc;
}

// A memory object whose blocks hold the values of a field.
struct Pool {
    CryptObject *obj = nullptr;
    // Must succeed before obj is passed to PemHdr_ReadValues. The destructor releases the object,
    // which is why the header readers can return from the middle of a field without cleaning up.
    int Make()
    {
        void *data;
        return Crypt_NewObject(&obj, &data, 8, nullptr) ? CRYPT_E_MEMORY : 0;
    }
    ~Pool() { Crypt_FreeObject(&obj); }
};

// Hands a failure to Crypt_ReportWarning and returns what that gives, so its result decides
// whether reading goes on: the callers stop on a value other than 0.
int WarnOr(int rc, const char *context, const Crypt_ErrorSink *sink)
{
    return rc ? Crypt_ReportWarning(context, rc, sink) : 0;
}

// The DEK or the signature algorithm for the MIC, by the text of a field.
struct AlgHolder {
    AlgObj *alg = nullptr;
    ~AlgHolder() { AlgObj_Destroy(&alg); }
};

} // namespace

void PemTool_InitTextSource(PemTextSource *source, CryptStream *lower)
{
    source->base.readLine = SourceReadLine;
    source->base.writeLine = SourceWriteLine;
    source->base.readBlock = SourceReadBlock;
    source->base.reset = SourceReset;
    source->base.writeBlock = SourceWriteBlock;
    // The context points back to the structure itself, so a source must not be copied or moved
    // after this call; a copy would go on using the original's lower stream and ended flag.
    source->base.context = source;
    source->base.spare = nullptr;
    source->lower = lower;
    source->ended = 0;
}

static int OpenMicByClass(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                          AlgObj *signatureAlg, const BerItem *encryptedMic,
                          const Crypt_ErrorSink *sink, CancelArg cancel)
{
    return PemMsg_OpenMic(msg, issuerName, serial, signatureAlg, encryptedMic, sink, cancel);
}

// The signing slot is null, so a message with this class can be read but must not reach code that
// calls signMic.
const PemMsgClass PemMsg_DefaultClass = {nullptr, OpenMicByClass};

void PemMsg_Init(PemMsg *msg)
{
    // The zero fill makes every pointer null and both match and length fields 0. The reader relies
    // on this: lists and algorithm objects are created when their pointer is still null, and
    // PemMsg_Read frees the state after a header that stopped at any field.
    CryptHost_MemFill(msg, 0, sizeof *msg);
    msg->cls = &PemMsg_DefaultClass;
    msg->processType = PEM_PROCESS_CRL;
    msg->version = PEM_MESSAGE_VERSION;
}

// Releases what the message itself created. The me, you and co sets, the database methods and
// signingKey are left alone, as they belong to the caller.
void PemMsg_Free(PemMsg *msg)
{
    AlgObj_Destroy(&msg->digest);
    KeyObj_Destroy(&msg->dekKey);
    AlgObj_Destroy(&msg->dekAlg);
    CertList_Destroy(&msg->certList);
    CrlList_Destroy(&msg->crlList);
    CryptHost_MemFill(msg->expectedMic, 0, sizeof msg->expectedMic);
    msg->expectedMicLength = 0;
    // Issuer name and serial number share one allocation, so its size is the sum of the two
    // lengths; they must be reset after this call, not before.
    CryptHost_WipeFree(msg->keptId, msg->keptIssuerLength + msg->keptSerialLength);
    msg->keptId = nullptr;
    msg->keptIssuerLength = msg->keptSerialLength = 0;
    CryptHost_MemFill(msg->keptMic, 0, sizeof msg->keptMic);
    msg->keptMicLength = 0;
}

int PemTool_ReadProcType(int *kind, CryptStream *in)
{
    char line[PEM_FIRST_LINE];
    *kind = 0;
    int rc = in->readLine(line, sizeof line, in->context);
    // An input that is empty from the start is reported as a missing begin line, while a stream
    // failure stays an input error.
    if (rc) return rc == CRYPT_E_END_OF_STREAM ? CRYPT_E_PEM_BEGIN : CRYPT_E_INPUT_IO;
    if (!StartsWith(line, PemMsg_BeginLine, sizeof PemMsg_BeginLine - 1)) {
        if (StartsWith(line, kCertBlock, sizeof kCertBlock - 1)) {
            *kind = PEM_KIND_CERTIFICATE_BLOCK;
            // For a plain certificate or CRL block just the first line has been consumed, and no
            // Proc-Type line is expected.
            return 0;
        }
        if (StartsWith(line, kCrlBlock, sizeof kCrlBlock - 1)) {
            *kind = PEM_KIND_CRL_BLOCK;
            return 0;
        }
    }
    if (in->readLine(line, sizeof line, in->context)) return CRYPT_E_INPUT_IO;
    const char *p = line;
    // Each token also swallows the blanks after it, so "Proc-Type: 4,MIC-ONLY" and "Proc-Type: 4 ,
    // MIC-ONLY" both leave the cursor at the word.
    if (!Token(&p, "Proc-Type:") || !Token(&p, "4") || !Token(&p, ",")) return CRYPT_E_PEM_HEADER;
    static const struct {
        const char *word;
        // CRL-RETRIEVAL-REQUEST has to stand before CRL. With the order reversed, CRL would match
        // its first three letters, "-RETRIEVAL-REQUEST" would remain, and the check for leftover
        // text would reject a valid line.
        int kind;
    } kWords[] = {{"MIC-ONLY", PEM_KIND_MIC_ONLY},
                  {"MIC-CLEAR", PEM_KIND_MIC_CLEAR},
                  {"ENCRYPTED", PEM_KIND_ENCRYPTED},
                  {"CRL-RETRIEVAL-REQUEST", PEM_KIND_CRL_RETRIEVAL},
                  {"CRL", PEM_KIND_CRL}};
    for (const auto &w : kWords) {
        if (!Token(&p, w.word)) continue;
        if (*p) return CRYPT_E_PEM_HEADER;
        *kind = w.kind;
        return 0;
    }
    return CRYPT_E_PEM_HEADER;
}

int PemTool_ReadMessage(CryptStream *out, uintptr_t *meIndex, CryptObject *youSet,
                        CryptObject *coSet, int *kind, uint32_t *dekCode, uint32_t *digestCode,
                        CryptStream *in, CryptObject *meSet, const CryptHost_CertDbMethods *db,
                        const Crypt_ErrorSink *sink, CancelArg cancel)
{
    PemTextSource source;
    PemTool_InitTextSource(&source, in);
    // Both body streams are set up over the same source before anything can fail, so the two
    // release calls at the end are right on every path. Sharing the source also means that the
    // body starts at the line where the header reader stopped.
    PrintableStream printable;
    PemMsg_InitPrintableStream(&printable, &source.base);
    CryptTextStream clear;
    CryptHost_NewTextStream(&clear, &source.base);
    int k = 0;
    int rc = PemTool_ReadProcType(&k, &source.base);
    // Relies on the numbering of PemMsgKind: kinds 5 to 7 (retrieval request, certificate block,
    // CRL block) carry nothing this function reads, and the comparison covers all three.
    if (rc == 0 && k >= PEM_KIND_CRL_RETRIEVAL) rc = CRYPT_E_PROCESS_TYPE;
    if (rc == 0 && kind) *kind = k;
    // Every kind except CRL must have a Content-Domain line directly after Proc-Type, with RFC822
    // and nothing but blanks behind it.
    if (rc == 0 && k != PEM_KIND_CRL) {
        char line[PEM_FIRST_LINE];
        if (source.base.readLine(line, sizeof line, &source)) {
            rc = CRYPT_E_INPUT_IO;
        } else {
            const char *p = line;
            if (!Token(&p, "Content-Domain:") || !Token(&p, "RFC822") || *p)
                rc = CRYPT_E_PEM_HEADER;
        }
    }
    // A MIC-CLEAR body is read as text lines; the other kinds go through the printable decoding.
    // For a CRL message the choice has no effect, because PemMsg_Read returns before the body.
    CryptStream *body = k == PEM_KIND_MIC_CLEAR ? &clear.base : &printable.base;
    if (rc == 0) {
        uint32_t process = k == PEM_KIND_ENCRYPTED ? PEM_PROCESS_ENCRYPTED | PEM_PROCESS_MIC
                           : k == PEM_KIND_CRL     ? PEM_PROCESS_CRL
                                                   : PEM_PROCESS_MIC;
        rc = PemMsg_Read(out, meIndex, youSet, coSet, dekCode, digestCode, PEM_MESSAGE_VERSION,
                         process, &source.base, body, meSet, db, sink, cancel);
        if (rc == CRYPT_E_PROTECTED)
            rc = Crypt_ErrorWhile("decrypting signature with DEK", rc, CRYPT_E_PEM_HEADER, sink);
        // CRYPT_E_ENHANCED_IO says no more than that reading the body failed. The stream keeps the
        // precise reason in its error field, which replaces the general code when it is set.
        if (rc == CRYPT_E_ENHANCED_IO) {
            int detail = body == &clear.base ? clear.error : printable.error;
            if (detail) rc = detail;
        }
    }
    PemMsg_FreePrintableStream(&printable);
    CryptHost_FreeTextStream(&clear);
    return rc;
}

// Runs header, body and MIC check in turn on a PemMsg of its own. Body text is written to out as
// it is read, before the MIC has been compared, so the caller may rely on that output only after a
// return of 0. The sets and db are borrowed from the caller.
int PemMsg_Read(CryptStream *out, uintptr_t *meIndex, CryptObject *youSet, CryptObject *coSet,
                uint32_t *dekCode, uint32_t *digestCode, uint32_t version, uint32_t processType,
                CryptStream *header, CryptStream *body, CryptObject *meSet,
                const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    PemMsg msg;
    PemMsg_Init(&msg);
    msg.meSet = meSet;
    msg.youSet = youSet;
    msg.coSet = coSet;
    msg.version = version;
    msg.processType = processType;
    msg.db = db;
    PemHeaderLine line;
    int rc = PemMsg_ReadHeader(&msg, &line, header, db, sink, cancel);
    // A CRL message is complete with its header: its certificates and CRLs have been handed to the
    // store, and there is neither a body nor a MIC to compare.
    if (rc || msg.processType == PEM_PROCESS_CRL) {
        PemMsg_Free(&msg);
        return rc;
    }
    if (digestCode && (rc = DigestAlg_CodeOfObject(digestCode, msg.digest, sink)) != 0)
        rc = CRYPT_E_MD_UNKNOWN;
    if (rc == 0 && (msg.processType & PEM_PROCESS_ENCRYPTED)) {
        if (meIndex) *meIndex = msg.meIndex;
        if (dekCode) rc = DataAlg_CodeOfObject(dekCode, msg.dekAlg, sink);
        if (rc == 0) rc = PemMsg_DecryptBody(&msg, out, body, sink, cancel);
    } else if (rc == 0) {
        rc = PemMsg_DigestBody(&msg, out, body, sink, cancel);
        // PemMsg_DigestBody reports a failed body read as CRYPT_E_TEXT_IO and a failed write as
        // CRYPT_E_ENHANCED_IO, the reverse of PemMsg_DecryptBody. Swapping them gives both paths
        // one meaning: ENHANCED_IO for the message side, TEXT_IO for the plain text side.
        if (rc == CRYPT_E_TEXT_IO) rc = CRYPT_E_ENHANCED_IO;
        else if (rc == CRYPT_E_ENHANCED_IO) rc = CRYPT_E_TEXT_IO;
    }
    unsigned char digest[PEM_MIC_MAX];
    size_t n = 0;
    // The digest is finished even when an earlier step failed, but its outcome counts only while
    // rc is still 0, so the first error is the one returned. The lengths are compared before the
    // bytes, which keeps the memory comparison within the expected MIC.
    int final = AlgObj_DigestFinal(msg.digest, digest, &n, sizeof digest, cancel);
    if (final && rc == 0)
        rc = Crypt_ErrorWhileMapped("getting message digest final", final, CRYPT_E_DATA, sink);
    else if (rc == 0 && (n != msg.expectedMicLength ||
                         CryptHost_MemCompare(digest, msg.expectedMic, n) != 0))
        rc = CRYPT_E_MESSAGE_SIGNATURE;
    CryptHost_MemFill(digest, 0, sizeof digest);
    PemMsg_Free(&msg);
    return rc;
}

int PemMsg_ReadHeader(PemMsg *msg, PemHeaderLine *line, CryptStream *header,
                      const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink,
                      CancelArg cancel)
{
    if (msg->version != PEM_MESSAGE_VERSION) return CRYPT_E_MESSAGE_VERSION;
    if (PemHdr_Open(line, header)) return CRYPT_E_INPUT_IO;
    // The process type must match exactly: 16 for CRL, 2 for a MIC alone or 3 for MIC with
    // encryption. ENCRYPTED without the MIC bit, a value of 1, is refused.
    if (msg->processType == PEM_PROCESS_CRL) return PemMsg_ReadCrlHeader(msg, line, db, sink, cancel);
    if (msg->processType == PEM_PROCESS_MIC ||
        msg->processType == (PEM_PROCESS_MIC | PEM_PROCESS_ENCRYPTED))
        return PemMsg_ReadMicHeader(msg, line, db, sink, cancel);
    return CRYPT_E_PROCESS_TYPE;
}

int PemMsg_AddCertificate(size_t *index, PemMsg *msg, const BerItem *der,
                          const Crypt_ErrorSink *sink)
{
    // The list is made with the first certificate, so a null certList means that none was added.
    // PemMsg_AddCrl treats crlList the same way.
    if (!msg->certList && CertList_Create(&msg->certList)) return CRYPT_E_MEMORY;
    return CertList_AddDer(index, msg->certList, der, 0, sink);
}

int PemMsg_AddCrl(PemMsg *msg, const BerItem *der, const Crypt_ErrorSink *sink)
{
    if (!msg->crlList && CrlList_Create(&msg->crlList)) return CRYPT_E_MEMORY;
    return CrlList_AddDer(nullptr, msg->crlList, der, 0, sink);
}

int PemMsg_SetDekFromList(PemMsg *msg, const char *text, const Crypt_ErrorSink *sink)
{
    if (!msg->dekAlg && AlgObj_Create(&msg->dekAlg)) return CRYPT_E_MEMORY;
    int rc = SetFromList(msg->dekAlg, PemAlgList_Dek, text);
    return rc ? Crypt_ErrorWhileMapped("setting DEK algorithm from list", rc, CRYPT_E_DEK_UNKNOWN,
                                       sink)
              : 0;
}

int PemMsg_CheckRecipient(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                          const Crypt_ErrorSink *sink)
{
    size_t index = 0;
    // Starting from "not found" makes a message that already has its match skip the lookup, so
    // meIndex keeps naming the first own identity and later ones are treated like strangers. The
    // me set is therefore required only until that match.
    int rc = CRYPT_E_NOT_FOUND;
    if (!msg->recipientMatched) {
        if (!msg->meSet) return CRYPT_E_ME_SET;
        rc = MeSet_SelectByIssuerSerial(&index, msg->meSet, issuerName, serial, sink);
        if (rc && rc != CRYPT_E_NOT_FOUND) return rc;
    }
    if (rc == 0) {
        msg->meIndex = index;
        return 0;
    }
    CoSetLogFn log = nullptr;
    void *arg = nullptr;
    // Identities that were not taken as the own one are recorded in the co set, but only if the
    // set has a log function; that function is used here just as the switch.
    if (msg->coSet && CoSet_GetLog(&log, &arg, msg->coSet) == 0 && log) {
        int logged = CoSet_Add(msg->coSet, issuerName, serial, sink);
        if (logged) return logged;
    }
    return CRYPT_E_NOT_FOUND;
}

// Decrypts the DEK with the private key of the identity at meIndex, so PemMsg_CheckRecipient must
// have returned 0 just before. The result replaces dekKey.
int PemMsg_OpenDekEnvelope(PemMsg *msg, const char *algorithm, const BerItem *encryptedKey,
                           const Crypt_ErrorSink *sink, CancelArg cancel)
{
    AlgHolder rsa;
    if (AlgObj_Create(&rsa.alg)) return CRYPT_E_MEMORY;
    int rc = SetFromList(rsa.alg, PemAlgList_RsaPrivate, algorithm);
    if (rc) return Crypt_ErrorWhileMapped("setting DEK algorithm from list", rc,
                                          CRYPT_E_DEK_UNKNOWN, sink);
    KeyObj *own = nullptr;
    if ((rc = MeSet_PrivateKeyAt(&own, msg->meSet, msg->meIndex)) != 0) return rc;
    // With PEM_MIC_MAX at 16 this gives 64 bytes, and the size is passed on as the limit for the
    // decrypted key.
    unsigned char dek[PEM_MIC_MAX * 4];
    size_t n = 0;
    rc = Crypt_DecryptWithKey(rsa.alg, own, dek, &n, sizeof dek, encryptedKey->data,
                              encryptedKey->length, sink, cancel);
    if (rc == 0) {
        KeyObj_Destroy(&msg->dekKey);
        MethodRawKey raw = {dek, (unsigned int)n};
        if (KeyObj_Create(&msg->dekKey)) rc = CRYPT_E_MEMORY;
        else if ((rc = KeyObj_SetInfo(msg->dekKey, KeyInfo_RawBytes, &raw)) != 0)
            rc = Crypt_ErrorWhileMapped("setting dek from envelope", rc, CRYPT_E_DATA, sink);
    }
    CryptHost_MemFill(dek, 0, sizeof dek);
    // Set only once the DEK is in place, so recipientMatched also tells PemMsg_ReadMicHeader that
    // dekKey can be used.
    if (rc == 0) msg->recipientMatched = 1;
    return rc;
}

// A Key-Info field for the identity just named: the DEK when the message
// is addressed to an own identity not matched before.
static int KeyInfoFor(PemMsg *msg, const BerItem *issuer, const BerItem *serial,
                      const char *algorithm, const BerItem *key, const Crypt_ErrorSink *sink,
                      CancelArg cancel)
{
    int rc = PemMsg_CheckRecipient(msg, issuer, serial, sink);
    // A field for someone else is normal in a message with several recipients, so it is passed
    // over without an error and without decrypting its key.
    if (rc == CRYPT_E_NOT_FOUND) return 0;
    if (rc == CRYPT_E_BER) return CRYPT_E_PEM_HEADER;
    if (rc) return rc;
    rc = PemMsg_OpenDekEnvelope(msg, algorithm, key, sink, cancel);
    return rc == CRYPT_E_PROTECTED ? CRYPT_E_PEM_HEADER : rc;
}

// Accepts the fields in a fixed order: DEK-Info for ENCRYPTED, the originator, an optional
// Key-Info for ENCRYPTED, any number of issuer certificates, MIC-Info, then pairs of recipient and
// Key-Info up to the empty name. A field out of place gives CRYPT_E_PEM_HEADER. After the last
// field come the store, the DEK and finally the MIC.
int PemMsg_ReadMicHeader(PemMsg *msg, PemHeaderLine *line, const CryptHost_CertDbMethods *db,
                         const Crypt_ErrorSink *sink, CancelArg cancel)
{
    const bool encrypted = (msg->processType & PEM_PROCESS_ENCRYPTED) != 0;
    // Two lifetimes: pool holds the values of the current field and is cleared between fields,
    // while kept holds what openMic needs at the end, so it is not cleared before the function
    // returns.
    Pool pool, kept;
    int rc = pool.Make();
    if (rc == 0) rc = kept.Make();
    if (rc) return rc;
    char name[PEMHDR_NAME_SIZE];
    if (encrypted) {
        char *dek = nullptr;
        // Each value letter takes two pairs, the memory object for its bytes and the address of
        // the result; "n" and the comma take none. One value thus fills two of the six pairs.
        PemHdrArg args[6] = {{pool.obj, nullptr}, {&dek, nullptr}};
        if ((rc = PemHdr_ExpectField(line, "DEK-Info:")) != 0 ||
            (rc = PemHdr_ReadValues(line, "sn", args, sink)) != 0)
            return rc;
        if ((rc = PemMsg_SetDekFromList(msg, dek, sink)) != 0) return rc;
        Crypt_ClearObject(pool.obj);
    }

    // The originator: its issuer name and serial number.
    BerItem issuer = {nullptr, 0}, serial = {nullptr, 0};
    if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
    if (Same(name, "Originator-Certificate:")) {
        BerItem der = {nullptr, 0};
        PemHdrArg args[6] = {{pool.obj, nullptr}, {&der, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "an", args, sink)) != 0) return rc;
        size_t index = 0;
        CryptObject *cert = nullptr;
        const CertInner *inner = nullptr;
        rc = PemMsg_AddCertificate(&index, msg, &der, sink);
        if (rc == 0) rc = CertList_At(&cert, nullptr, msg->certList, index);
        if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
        if (rc) return Crypt_ErrorWhile("parsing originator certificate", rc, CRYPT_E_PEM_HEADER,
                                        sink);
        // These are borrowed from the inner record of the certificate in msg->certList, so that
        // list must stay in place until openMic has used them.
        issuer = inner->issuer;
        serial = inner->serial;
    } else if (Same(name, "Originator-ID-Asymmetric:")) {
        PemHdrArg args[6] = {{kept.obj, nullptr}, {&issuer, nullptr}, {kept.obj, nullptr},
                             {&serial, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "a,bn", args, sink)) != 0) return rc;
    } else {
        return CRYPT_E_PEM_HEADER;
    }
    Crypt_ClearObject(pool.obj);

    if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
    if (Same(name, "Key-Info:")) {
        // A Key-Info at this place holds the DEK for the originator, which lets the sender open
        // the message too; it is therefore looked up under the originator's issuer and serial
        // number.
        if (!encrypted) return CRYPT_E_PEM_HEADER;
        char *alg = nullptr;
        BerItem key = {nullptr, 0};
        PemHdrArg args[6] = {{pool.obj, nullptr}, {&alg, nullptr}, {pool.obj, nullptr},
                             {&key, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "s,an", args, sink)) != 0) return rc;
        if ((rc = KeyInfoFor(msg, &issuer, &serial, alg, &key, sink, cancel)) != 0) return rc;
        Crypt_ClearObject(pool.obj);
        if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
    }
    while (Same(name, "Issuer-Certificate:")) {
        BerItem der = {nullptr, 0};
        PemHdrArg args[6] = {{pool.obj, nullptr}, {&der, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "an", args, sink)) != 0) return rc;
        // An issuer certificate that cannot be parsed goes out as a warning, unlike the
        // originator's certificate above, whose failure ends the header because its names are
        // needed.
        rc = WarnOr(PemMsg_AddCertificate(nullptr, msg, &der, sink), "parsing issuer certificate",
                    sink);
        if (rc) return rc;
        Crypt_ClearObject(pool.obj);
        if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
    }

    if (!Same(name, "MIC-Info:")) return CRYPT_E_PEM_HEADER;
    char *digestName = nullptr, *signatureName = nullptr;
    BerItem mic = {nullptr, 0};
    // Three values fill all six pairs. The two algorithm names are used up before the pool is
    // cleared, but the MIC goes into kept, because it is opened only after the recipient fields
    // have reused the pool.
    PemHdrArg micArgs[6] = {{pool.obj, nullptr}, {&digestName, nullptr}, {pool.obj, nullptr},
                            {&signatureName, nullptr}, {kept.obj, nullptr}, {&mic, nullptr}};
    if ((rc = PemHdr_ReadValues(line, "s,s,an", micArgs, sink)) != 0) return rc;
    AlgHolder signature;
    if (AlgObj_Create(&signature.alg)) return CRYPT_E_MEMORY;
    if ((rc = SetFromList(signature.alg, PemAlgList_RsaPublic, signatureName)) != 0)
        return Crypt_ErrorWhile("reading digest encryption algorithm", Crypt_MapAlgError(rc),
                                CRYPT_E_PEM_HEADER, sink);
    if (!msg->digest && AlgObj_Create(&msg->digest)) return CRYPT_E_MEMORY;
    if ((rc = SetFromList(msg->digest, PemAlgList_MicDigest, digestName)) != 0)
        return Crypt_ErrorWhileMapped("decoding digest algorithm", rc, CRYPT_E_MD_UNKNOWN, sink);
    // The digest has to be started here, since the body functions only update it and PemMsg_Read
    // only finishes it.
    if ((rc = AlgObj_DigestInit(msg->digest, nullptr, Chooser_Default, cancel)) != 0)
        return Crypt_ErrorWhileMapped("initializing digest algorithm", rc, CRYPT_E_MD_UNSUPPORTED,
                                      sink);
    Crypt_ClearObject(pool.obj);

    for (;;) {
        if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
        if (!name[0]) break;
        // Without encryption no field may follow MIC-Info, so the next name must be the empty one.
        if (!encrypted || !Same(name, "Recipient-ID-Asymmetric:")) return CRYPT_E_PEM_HEADER;
        BerItem rIssuer = {nullptr, 0}, rSerial = {nullptr, 0}, key = {nullptr, 0};
        char *alg = nullptr;
        // Both fields of a recipient share the pool, which is cleared only after KeyInfoFor has
        // used the identity and the key together.
        PemHdrArg idArgs[6] = {{pool.obj, nullptr}, {&rIssuer, nullptr}, {pool.obj, nullptr},
                               {&rSerial, nullptr}};
        PemHdrArg keyArgs[6] = {{pool.obj, nullptr}, {&alg, nullptr}, {pool.obj, nullptr},
                                {&key, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "a,bn", idArgs, sink)) != 0 ||
            (rc = PemHdr_ExpectField(line, "Key-Info:")) != 0 ||
            (rc = PemHdr_ReadValues(line, "s,an", keyArgs, sink)) != 0)
            return rc;
        if ((rc = KeyInfoFor(msg, &rIssuer, &rSerial, alg, &key, sink, cancel)) != 0) return rc;
        Crypt_ClearObject(pool.obj);
    }

    // The store comes before the MIC because PemMsg_OpenMic looks for the originator's certificate
    // through the database, not in certList; one that arrives with the message must be inserted
    // first to be found.
    if ((rc = PemMsg_InsertIntoStore(msg, db, sink, cancel)) != 0) return rc;
    if (encrypted) {
        if (!msg->recipientMatched) return CRYPT_E_NOT_RECIPIENT;
        // The MIC of an ENCRYPTED message is itself encrypted with the DEK, so the algorithm must
        // be ready before openMic.
        if ((rc = AlgObj_DecryptInit(msg->dekAlg, msg->dekKey, Chooser_Default, cancel)) != 0)
            return Crypt_ErrorWhileMapped("initializing DEK algorithm", rc,
                                          CRYPT_E_DEK_UNSUPPORTED, sink);
    }
    return msg->cls->openMic(msg, &issuer, &serial, signature.alg, &mic, sink, cancel);
}

int PemMsg_ReadCrlHeader(PemMsg *msg, PemHeaderLine *line, const CryptHost_CertDbMethods *db,
                         const Crypt_ErrorSink *sink, CancelArg cancel)
{
    Pool pool;
    int rc = pool.Make();
    if (rc) return rc;
    char name[PEMHDR_NAME_SIZE];
    // The three field types may come in any order and number up to the empty name. An item that
    // fails to parse becomes a warning, so the rest can still reach the store.
    for (;;) {
        if ((rc = PemHdr_ReadFieldName(line, name, sizeof name)) != 0) return rc;
        if (!name[0]) break;
        bool crl = Same(name, "CRL:");
        if (!crl && !Same(name, "Originator-Certificate:") && !Same(name, "Issuer-Certificate:"))
            return CRYPT_E_PEM_HEADER;
        BerItem der = {nullptr, 0};
        PemHdrArg args[6] = {{pool.obj, nullptr}, {&der, nullptr}};
        if ((rc = PemHdr_ReadValues(line, "an", args, sink)) != 0) return rc;
        rc = crl ? WarnOr(PemMsg_AddCrl(msg, &der, sink), "parsing CRL in CRL header", sink)
                 : WarnOr(PemMsg_AddCertificate(nullptr, msg, &der, sink),
                          "parsing certificate in CRL header", sink);
        if (rc) return rc;
        Crypt_ClearObject(pool.obj);
    }
    return PemMsg_InsertIntoStore(msg, db, sink, cancel);
}

int PemMsg_OpenMic(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                   AlgObj *signatureAlg, const BerItem *encryptedMic, const Crypt_ErrorSink *sink,
                   CancelArg cancel)
{
    // The size of the you set before the chain is added marks where to cut if a later step fails.
    size_t before = 0, index = 0;
    int rc = YouSet_Count(&before, msg->youSet);
    if (rc) return rc;
    // The originator's certificate is found through the store only.
    if (!msg->db) return CRYPT_E_NOT_FOUND;
    if ((rc = YouSet_AddChainForIssuerSerial(&index, msg->youSet, issuerName, serial, msg->db,
                                             sink, cancel)) != 0)
        return rc;
    unsigned char plain[MESSAGE_DIGEST_INFO_MAX * 4];
    // The signature is taken as it stands in the header unless the message is ENCRYPTED, where it
    // is first decrypted into plain and signed_ is pointed there.
    BerItem signed_ = *encryptedMic;
    if (msg->processType & PEM_PROCESS_ENCRYPTED) {
        size_t n = 0;
        rc = Crypt_DecryptData(msg->dekAlg, plain, &n, sizeof plain, encryptedMic->data,
                               encryptedMic->length, sink, cancel);
        signed_ = {plain, n};
    }
    CryptObject *cert = nullptr;
    const CertInner *inner = nullptr;
    KeyObj *key = nullptr;
    if (rc == 0) rc = YouSet_CertAt(&cert, msg->youSet, index, 0);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0 && KeyObj_Create(&key)) rc = CRYPT_E_MEMORY;
    if (rc == 0 && (rc = PubKey_SetFromSpki(key, nullptr, &inner->publicKeyInfo, sink)) != 0)
        rc = Crypt_ErrorWhile("verifying message signature", rc, CRYPT_E_DATA, sink);
    if (rc == 0) {
        size_t n = 0;
        rc = Crypt_VerifyMessageSignature(msg->expectedMic, &n, sizeof msg->expectedMic,
                                          signatureAlg, key, &signed_, msg->digest, sink,
                                          cancel);
        // A digest algorithm named inside the signature that is unknown or unsupported counts as a
        // bad signature, so the caller does not take it for a problem with the MIC-Info field.
        if (rc == CRYPT_E_MD_UNKNOWN || rc == CRYPT_E_MD_UNSUPPORTED)
            rc = CRYPT_E_MESSAGE_SIGNATURE;
        msg->expectedMicLength = rc ? 0 : n;
    }
    KeyObj_Destroy(&key);
    CryptHost_MemFill(plain, 0, sizeof plain);
    // Takes back the whole chain added above, leaving the you set with the entries it had on
    // entry. After success the chain stays there for the caller.
    if (rc) YouSet_RemoveFrom(msg->youSet, before);
    return rc;
}

int PemMsg_DigestBody(PemMsg *msg, CryptStream *out, CryptStream *body,
                      const Crypt_ErrorSink *sink, CancelArg cancel)
{
    unsigned char block[PEM_BODY_BLOCK];
    int rc;
    for (;;) {
        size_t n = 0;
        rc = body->readBlock(block, &n, sizeof block, body->context);
        if (rc == CRYPT_E_END_OF_STREAM) {
            rc = 0;
            break;
        }
        if (rc) {
            rc = CRYPT_E_TEXT_IO;
            break;
        }
        if ((rc = AlgObj_DigestUpdate(msg->digest, block, n, cancel)) != 0) {
            rc = Crypt_ErrorWhileMapped("digesting text", rc, CRYPT_E_DATA, sink);
            break;
        }
        // A null out means that the text is only checked. An empty block is not written and the
        // loop goes on, as only the stream's end code finishes the body.
        if (out && n && out->writeBlock(block, n, out->context)) {
            rc = CRYPT_E_ENHANCED_IO;
            break;
        }
    }
    CryptHost_MemFill(block, 0, sizeof block);
    return rc;
}

// Digests the plain text and hands it on.
static int TakePlain(PemMsg *msg, CryptStream *out, const unsigned char *plain, size_t n,
                     const char *context, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    int rc = AlgObj_DigestUpdate(msg->digest, plain, n, cancel);
    if (rc) return Crypt_ErrorWhileMapped(context, rc, CRYPT_E_DATA, sink);
    // The digest covers the plain text, so it is updated before the text is handed on; a failed
    // write gives CRYPT_E_TEXT_IO here.
    if (out && n && out->writeBlock(plain, n, out->context)) return CRYPT_E_TEXT_IO;
    return 0;
}

int PemMsg_DecryptBody(PemMsg *msg, CryptStream *out, CryptStream *body,
                       const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // The plain buffer is larger than the input block because a block cipher can release bytes
    // held back from the call before: 1000 bytes read plus one held block of 8 gives 1008, which
    // fits in 1024.
    unsigned char block[PEM_BODY_BLOCK], plain[PEM_DECRYPT_BUFFER];
    // The MIC was opened with the same algorithm object: start it again.
    int rc = AlgObj_DecryptInit(msg->dekAlg, msg->dekKey, Chooser_Default, cancel);
    if (rc) rc = Crypt_ErrorWhileMapped("initializing DEK algorithm", rc, CRYPT_E_DEK_UNSUPPORTED,
                                        sink);
    while (rc == 0) {
        size_t n = 0, m = 0;
        rc = body->readBlock(block, &n, sizeof block, body->context);
        if (rc == CRYPT_E_END_OF_STREAM) {
            // The end of the body is where the cipher releases its last bytes, and a bad ending
            // shows up here as CRYPT_E_PROTECTED. These bytes belong to the message text, so they
            // are digested and written like the others.
            rc = AlgObj_DecryptFinal(msg->dekAlg, plain, &m, sizeof plain, nullptr, cancel);
            if (rc) rc = Crypt_ErrorWhileMapped("decrypting text final", rc, CRYPT_E_PROTECTED,
                                                sink);
            else rc = TakePlain(msg, out, plain, m, "digesting decrypted text", sink, cancel);
            break;
        }
        if (rc) {
            rc = CRYPT_E_ENHANCED_IO;
            break;
        }
        rc = AlgObj_DecryptUpdate(msg->dekAlg, plain, &m, sizeof plain, block, n, nullptr, cancel);
        if (rc) rc = Crypt_ErrorWhileMapped("decrypting text", rc, CRYPT_E_PROTECTED, sink);
        else rc = TakePlain(msg, out, plain, m, "digesting decrypted text", sink, cancel);
    }
    CryptHost_MemFill(block, 0, sizeof block);
    CryptHost_MemFill(plain, 0, sizeof plain);
    return rc;
}
