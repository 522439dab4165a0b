/*
 * Holds a certificate or a CRL as its DER together with results that are decoded once and kept:
 * the inner part that the signature covers, a record of its members and a fields object with
 * parsed names. A SignedObjClass gives the shared SignedObj functions the family, decoder and
 * error codes of each kind, and the CertObj and CrlObj functions build on them. Setting DER drops
 * the old contents, takes the new bytes and decodes them at once. Getters hand out pointers into
 * the object's memory, so results must not be used after new DER is set or the object is
 * destroyed.
 */
#include "crypto/certobj.h"

#include "crypto/algid.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"

namespace {

// The checks compare an object with one of these, so that a CRL is not read as a certificate or a
// fields object as its parent.
const CryptFamily kCertFamily = {"certificate object", nullptr};
const CryptFamily kCrlFamily = {"CRL object", nullptr};
const CryptFamily kCertFieldsFamily = {"certificate fields object", nullptr};
const CryptFamily kCrlFieldsFamily = {"CRL fields object", nullptr};
const CryptFamily kCrlEntriesFamily = {"CRL entries", nullptr};

// An algorithm identifier: a sequence of an OID and optional parameters. The field number sits on
// the sequence, so the identifier is delivered as one item.
#define ALGID(field)                                                                               \
    {0x30, nullptr, nullptr, field}, {0x06, nullptr, nullptr, 0},                                 \
        {BER_ANY | BER_OPTIONAL, nullptr, nullptr, 0}, {BER_END, nullptr, nullptr, 0}
// An X.501 name. The two BER_OF levels repeat what follows them and have no BER_END of their own;
// the single one here closes the innermost sequence.
#define NAME(field)                                                                                \
    {0x30 | BER_OF, nullptr, nullptr, field}, {0x31 | BER_OF, nullptr, nullptr, 0},               \
        {0x30, nullptr, nullptr, 0}, {0x06, nullptr, nullptr, 0}, {BER_ANY, nullptr, nullptr, 0},   \
        {BER_END, nullptr, nullptr, 0}
#define END {BER_END, nullptr, nullptr, 0}

// Makes no family check, so it is for use after a getter has accepted obj.
SignedObjData *DataOf(CryptObject *obj)
{
    return static_cast<SignedObjData *>(obj->data);
}

// *data may be used only when the result is 0. A wrong object is reported with the class's object
// code, whereas Fail reports bad encoding.
int Check(SignedObjData **data, CryptObject *obj, const SignedObjClass *cls,
          const Crypt_ErrorSink *sink)
{
    void *d;
    int rc = Crypt_CheckObject(&d, obj, cls->family);
    *data = static_cast<SignedObjData *>(d);
    return rc ? Crypt_ErrorWhile(cls->readContext, rc, cls->objectCode, sink) : 0;
}

int Fail(const SignedObjClass *cls, int rc, const Crypt_ErrorSink *sink)
{
    return Crypt_ErrorWhile(cls->decodeContext, rc, cls->encodingCode, sink);
}

bool SameItem(const BerItem &a, const BerItem &b)
{
    // The lengths are compared first, so the byte compare cannot run past the shorter item.
    return a.length == b.length && CryptHost_MemCompare(a.data, b.data, a.length) == 0;
}

// Certificates.

enum { C_TBS = 1, C_VERSION_TAG, C_VERSION, C_SERIAL, C_ALG, C_ISSUER, C_NOT_BEFORE, C_NOT_AFTER,
       C_SUBJECT, C_SPKI, C_COUNT };

// SignedObj_GetInner calls this, and SignedObj_GetRecord may call SignedObj_GetInner in turn. The
// recursion ends because each of the two stores its result in the object before it calls on.
int CertInnerSigAlg(BerItem *algId, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    void *record;
    int rc = SignedObj_GetRecord(&record, obj, &CertClass, sink);
    if (rc == 0) *algId = static_cast<CertInner *>(record)->signatureAlg;
    return rc;
}

int CertDecodeInner(void **record, const BerItem *inner, CryptObject *obj,
                    const Crypt_ErrorSink *sink)
{
    void *block;
    int rc = Crypt_ObjectAlloc(&block, sizeof(CertInner), obj);
    if (rc) return rc;
    CertInner *c = static_cast<CertInner *>(block);
    CryptHost_MemFill(c, 0, sizeof *c);
    // Slots left null, such as C_TBS and C_VERSION_TAG, are members this record does not keep.
    // Number 0 belongs to template entries without a field, which is why the enum starts at 1.
    void *fields[C_COUNT] = {nullptr};
    fields[C_VERSION] = &c->version;
    fields[C_SERIAL] = &c->serial;
    fields[C_ALG] = &c->signatureAlg;
    fields[C_ISSUER] = &c->issuer;
    fields[C_NOT_BEFORE] = &c->notBefore;
    fields[C_NOT_AFTER] = &c->notAfter;
    fields[C_SUBJECT] = &c->subject;
    fields[C_SPKI] = &c->publicKeyInfo;
    const BerEntry *tbs;
    // Decoding starts at the inner entry of the full template, so recoding a whole certificate and
    // decoding its inner part share one description.
    Ber_FindEntry(&tbs, Cert_Template, C_TBS);
    size_t used = 0;
    rc = Ber_DecodeMapped(&used, tbs, fields, inner->data, inner->length);
    // The inner part must be used up exactly; bytes left over count as an encoding error.
    if (rc == 0 && used != inner->length) rc = CRYPT_E_BER;
    if (rc) return Crypt_ErrorWhile("decoding inner certificate", rc, CRYPT_E_CERT_ENCODING, sink);
    // Versions 0 and 1 pass, which X.509 calls v1 and v2. The value 2, for v3, is refused, and the
    // template has no entry for extensions either. Equal start and end times pass.
    if (c->version > 1 || c->notBefore > c->notAfter) return CRYPT_E_CERT_ENCODING;
    *record = c;
    return 0;
}

// Revocation lists.

enum { L_TBS = 1, L_ALG, L_ISSUER, L_LAST, L_NEXT, L_REVOKED, L_COUNT };

// The CRL counterpart of CertInnerSigAlg, with the same recursion through the cached record.
int CrlInnerSigAlg(BerItem *algId, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    void *record;
    int rc = SignedObj_GetRecord(&record, obj, &CrlClass, sink);
    if (rc == 0) *algId = static_cast<CrlInner *>(record)->signatureAlg;
    return rc;
}

int CrlDecodeInner(void **record, const BerItem *inner, CryptObject *obj,
                   const Crypt_ErrorSink *sink)
{
    void *block;
    int rc = Crypt_ObjectAlloc(&block, sizeof(CrlInner), obj);
    if (rc) return rc;
    CrlInner *c = static_cast<CrlInner *>(block);
    CryptHost_MemFill(c, 0, sizeof *c);
    // The order follows the enum: slots 0 and L_TBS are empty, then comes L_ALG, which is 2. A new
    // enum member needs its place here as well.
    void *fields[L_COUNT] = {nullptr, nullptr, &c->signatureAlg, &c->issuer, &c->lastUpdate,
                             &c->nextUpdate, &c->revoked};
    const BerEntry *tbs;
    Ber_FindEntry(&tbs, Crl_Template, L_TBS);
    size_t used = 0;
    rc = Ber_DecodeMapped(&used, tbs, fields, inner->data, inner->length);
    if (rc == 0 && used != inner->length) rc = CRYPT_E_BER;
    if (rc) return Crypt_ErrorWhile("decoding inner CRL", rc, CRYPT_E_CRL_ENCODING, sink);
    // Equal times pass. The record is handed out after this test, so one with reversed times is
    // not cached.
    if (c->lastUpdate > c->nextUpdate) return CRYPT_E_CRL_ENCODING;
    *record = c;
    return 0;
}

// The revoked-certificates list: filled into CrlEntries, or searched.

struct EntryWalk {
    // Receives the entries when collecting; null in a search.
    CryptObject *entries;
    // The serial number of the current entry, carried from EntrySerial to EntryTime.
    BerItem serial;
    // Chooses the mode: null collects the entries, anything else searches for this serial number.
    const unsigned char *want;
    size_t wantLength;
    int found;
    uint32_t time;
};

// DER puts a zero byte before a number whose top bit is set, so 00 8F and 8F are the same serial
// number and both become 8F here. The number zero becomes an empty item. Nothing is copied: the
// result points into p.
BerItem Stripped(const unsigned char *p, size_t n)
{
    while (n && *p == 0) {
        p++;
        n--;
    }
    BerItem i = {p, n};
    return i;
}

// The template has the serial number before the time, so it is in place when EntryTime runs and
// deals with the entry.
int EntrySerial(const BerElement *el, void *field)
{
    EntryWalk *w = static_cast<EntryWalk *>(field);
    w->serial = Stripped(el->contents, el->contentsLength);
    return 0;
}

int EntryTime(const BerElement *el, void *field)
{
    EntryWalk *w = static_cast<EntryWalk *>(field);
    uint32_t t;
    // The time is decoded before the serial number is looked at, so a malformed time in an earlier
    // entry ends a search with an error.
    int rc = BerH_DecodeUtcTime(el, &t);
    if (rc) return rc;
    if (w->want) {
        if (w->serial.length == w->wantLength &&
            CryptHost_MemCompare(w->serial.data, w->want, w->wantLength) == 0) {
            w->found = 1;
            w->time = t;
            return ALG_E_DATA; // stops the walk at the first match
        }
        return 0;
    }
    void *d;
    if (Crypt_CheckObject(&d, w->entries, &kCrlEntriesFamily)) return CRYPT_E_CRL_OBJ;
    CrlEntriesData *e = static_cast<CrlEntriesData *>(d);
    void *array = e->entries;
    // The array grows by one record for each entry. e->entries is replaced after the resize has
    // succeeded, and count goes up last, so it covers filled records only.
    if ((rc = Crypt_ObjectResizeCopy(&array, (e->count + 1) * sizeof(CrlEntry), w->entries)) != 0)
        return rc;
    e->entries = static_cast<CrlEntry *>(array);
    // Keeps a pointer and not a copy, so the bytes being walked must live as long as the entries
    // object.
    e->entries[e->count].serial = w->serial.data;
    e->entries[e->count].serialLength = w->serial.length;
    e->entries[e->count].time = t;
    e->count++;
    return 0;
}

// Both callbacks have field number 1, so they get the same EntryWalk and can pass the serial
// number from one to the other.
const BerEntry kEntriesTemplate[] = {
    {0x30 | BER_OF | BER_OPTIONAL, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 0},
    {0x02, EntrySerial, nullptr, 1},
    {0x17, EntryTime, nullptr, 1},
    END,
};

int WalkEntries(EntryWalk *w, const BerItem &list)
{
    void *fields[2] = {nullptr, w};
    size_t used = 0;
    return Ber_Decode(&used, kEntriesTemplate, fields, list.data, list.length);
}

int NewFields(CryptObject **fields, void **data, size_t size, const CryptFamily *family,
              CryptObject *parent)
{
    return Crypt_NewChildObject(fields, data, size, family, parent);
}

// The default elements that CertObj_SetDer and CrlObj_SetDer give for C_VERSION_TAG and L_REVOKED.
const unsigned char kDefaultVersion[5] = {0xa0, 0x03, 0x02, 0x01, 0x00};
const unsigned char kEmptyList[2] = {0x30, 0x00};

// The conversion produces a separate item that goes to SignedObj_SetDer, so der stays with the
// caller. defaults is indexed by the field numbers of tmpl. The object is checked first, so a
// wrong one is refused before any conversion.
int SetRecoded(CryptObject *obj, const BerItem *der, const SignedObjClass *cls,
               const BerEntry *tmpl, void **defaults, const char *context,
               const Crypt_ErrorSink *sink)
{
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) return rc;
    BerItem out;
    if ((rc = Ber_ToDerMapped(&out, tmpl, defaults, der->data, der->length)) != 0)
        return Crypt_ErrorWhile(context, rc, cls->encodingCode, sink);
    return SignedObj_SetDer(obj, &out, cls, sink);
}

// Stores the bytes exactly as given, where SetRecoded may change them. The copy is needed because
// SignedObj_SetDer takes over the block it gets.
int SetCopy(CryptObject *obj, const BerItem *der, const SignedObjClass *cls,
            const Crypt_ErrorSink *sink)
{
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) return rc;
    unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(der->length));
    if (!copy) return CRYPT_E_MEMORY;
    CryptHost_MemCopy(copy, der->data, der->length);
    BerItem item = {copy, der->length};
    return SignedObj_SetDer(obj, &item, cls, sink);
}

} // namespace

// Fits certificates and CRLs alike: the inner part arrives whole in slot 1, the outer algorithm in
// slot 2 and the signature bits in slot 3. What is inside the inner part is left to the template
// of the class.
const BerEntry SignedObj_Template[] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 1}, END,
    ALGID(2),
    {0x03, BerH_DecodeBits, BerH_EncodeBits, 3},
    END,
};

// C_VERSION_TAG is the optional wrapper, for which CertObj_SetDer gives a default, and C_VERSION
// is the integer inside it, which CertDecodeInner reads. The outer algorithm and signature have
// number 0 because SignedObj_Template delivers them.
const BerEntry Cert_Template[] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, C_TBS},
    {0xa0 | BER_OPTIONAL, nullptr, nullptr, C_VERSION_TAG},
    {0x02, BerH_DecodeU16, BerH_EncodeU16, C_VERSION},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, C_SERIAL},
    ALGID(C_ALG),
    NAME(C_ISSUER),
    {0x30, nullptr, nullptr, 0},
    {0x17, BerH_DecodeUtcTime, BerH_EncodeUtcTime, C_NOT_BEFORE},
    {0x17, BerH_DecodeUtcTime, BerH_EncodeUtcTime, C_NOT_AFTER},
    END,
    NAME(C_SUBJECT),
    {0x30, nullptr, nullptr, C_SPKI}, ALGID(0), {0x03, nullptr, nullptr, 0}, END,
    {0x81 | BER_OPTIONAL, nullptr, nullptr, 0},
    {0x82 | BER_OPTIONAL, nullptr, nullptr, 0},
    END,
    ALGID(0),
    {0x03, nullptr, nullptr, 0},
    END,
};

// Neither time is marked BER_OPTIONAL, so the next update is required here, although X.509 lets a
// CRL leave it out. L_REVOKED is delivered as one item, which kEntriesTemplate takes apart later.
const BerEntry Crl_Template[] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, L_TBS},
    ALGID(L_ALG),
    NAME(L_ISSUER),
    {0x17, BerH_DecodeUtcTime, BerH_EncodeUtcTime, L_LAST},
    {0x17, BerH_DecodeUtcTime, BerH_EncodeUtcTime, L_NEXT},
    {0x30 | BER_OF | BER_OPTIONAL, nullptr, nullptr, L_REVOKED},
    {0x30, nullptr, nullptr, 0}, {0x02, nullptr, nullptr, 0}, {0x17, nullptr, nullptr, 0}, END,
    END,
    ALGID(0),
    {0x03, nullptr, nullptr, 0},
    END,
};

// The functions come after the family; then follow a context text and code for a wrong object, and
// another pair for bad encoding.
const SignedObjClass CertClass = {&kCertFamily,          CertInnerSigAlg,     CertDecodeInner,
                                  "reading certificate object", CRYPT_E_CERT_OBJ,
                                  "decoding certificate", CRYPT_E_CERT_ENCODING};
const SignedObjClass CrlClass = {&kCrlFamily,  CrlInnerSigAlg,    CrlDecodeInner, "reading CRL object",
                                 CRYPT_E_CRL_OBJ, "decoding CRL", CRYPT_E_CRL_ENCODING};

int SignedObj_New(CryptObject **out, const SignedObjClass *cls)
{
    return Crypt_NewObject(out, nullptr, sizeof(SignedObjData), cls->family) ? CRYPT_E_MEMORY : 0;
}

// der->data must be an allocated block of der->length bytes that the caller gives up. It is wiped
// and freed here when the object check fails, and otherwise passed to Crypt_ObjectAdopt.
int SignedObj_SetDer(CryptObject *obj, BerItem *der, const SignedObjClass *cls,
                     const Crypt_ErrorSink *sink)
{
    void *block = const_cast<unsigned char *>(der->data);
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) {
        CryptHost_WipeFree(block, der->length);
        return rc;
    }
    if ((rc = Crypt_ObjectAdopt(&block, der->length, obj)) != 0) return rc;
    // Adoption comes first, so a failure there leaves the old contents in place. Then everything
    // except the new block goes, because the cached record, inner part and fields were made from
    // the old DER.
    Crypt_ClearObjectKeepBlock(obj, block);
    d->der = static_cast<unsigned char *>(block);
    d->derLength = der->length;
    void *record;
    // Decoding at once reports bad input to whoever sets it, and leaves the record and inner part
    // ready for the getters.
    return SignedObj_GetRecord(&record, obj, cls, sink);
}

int SignedObj_GetInner(BerItem *inner, CryptObject *obj, const SignedObjClass *cls,
                       const Crypt_ErrorSink *sink)
{
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) return rc;
    if (!d->inner) {
        if (!d->der) return Crypt_ErrorWhile(cls->readContext, CRYPT_E_MEMORY_OBJ, cls->objectCode, sink);
        BerItem tbs = {nullptr, 0}, alg = {nullptr, 0};
        BerBits sig = {nullptr, 0, 0};
        void *fields[4] = {nullptr, &tbs, &alg, &sig};
        size_t used = 0;
        rc = Ber_DecodeMapped(&used, SignedObj_Template, fields, d->der, d->derLength);
        if (rc == 0 && used != d->derLength) rc = CRYPT_E_BER;
        if (rc) return Fail(cls, rc, sink);
        // Stored before the class callback runs, because that goes through SignedObj_GetRecord,
        // which may come back to this function and must then find the inner part set.
        d->inner = tbs.data;
        d->innerLength = tbs.length;
        d->signature = sig;
        d->hasSignature = 1;
        BerItem innerAlg;
        if ((rc = cls->innerSigAlg(&innerAlg, obj, sink)) != 0) {
            // Cleared again so that the next call does not take the rejected inner part for a
            // cached result.
            d->inner = nullptr;
            return rc;
        }
        // X.509 repeats the algorithm inside the signed part. The outer copy is not covered by the
        // signature, so it has to match the inner one byte for byte.
        if (!SameItem(innerAlg, alg)) {
            d->inner = nullptr;
            return Fail(cls, CRYPT_E_BER, sink);
        }
    }
    inner->data = d->inner;
    inner->length = d->innerLength;
    return 0;
}

int SignedObj_GetRecord(void **record, CryptObject *obj, const SignedObjClass *cls,
                        const Crypt_ErrorSink *sink)
{
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) return rc;
    if (!d->record) {
        // The record comes first: the inner algorithm is read from it.
        BerItem tbs = {nullptr, 0}, alg = {nullptr, 0};
        BerBits sig = {nullptr, 0, 0};
        void *fields[4] = {nullptr, &tbs, &alg, &sig};
        size_t used = 0;
        if (!d->der) return Crypt_ErrorWhile(cls->readContext, CRYPT_E_MEMORY_OBJ, cls->objectCode, sink);
        rc = Ber_DecodeMapped(&used, SignedObj_Template, fields, d->der, d->derLength);
        if (rc == 0 && used != d->derLength) rc = CRYPT_E_BER;
        if (rc) return Fail(cls, rc, sink);
        void *r = nullptr;
        if ((rc = cls->innerDecoder(&r, &tbs, obj, sink)) != 0) return Fail(cls, rc, sink);
        // Stored before the call below, since SignedObj_GetInner reads the inner algorithm back
        // through this record. With the pointer still null, the same bytes would be decoded a
        // second time.
        d->record = r;
        BerItem inner;
        if ((rc = SignedObj_GetInner(&inner, obj, cls, sink)) != 0) {
            // A record whose algorithms disagree must not stay cached, or the next call would
            // return it as good.
            d->record = nullptr;
            return rc;
        }
    }
    *record = d->record;
    return 0;
}

int SignedObj_GetDer(BerItem *der, CryptObject *obj, const SignedObjClass *cls,
                     const Crypt_ErrorSink *sink)
{
    SignedObjData *d;
    int rc = Check(&d, obj, cls, sink);
    if (rc) return rc;
    // An object that has not been given DER yet is reported like an object of the wrong kind.
    if (!d->der) return Crypt_ErrorWhile(cls->readContext, CRYPT_E_MEMORY_OBJ, cls->objectCode, sink);
    der->data = d->der;
    der->length = d->derLength;
    return 0;
}

// Needs SignedObj_GetInner to have split the DER, which sets hasSignature. Failures come back
// without a report, and the two wrappers add context and code. The result points into the object.
int SignedObj_GetSignature(const BerBits **signature, CryptObject *obj, const SignedObjClass *cls)
{
    SignedObjData *d;
    if (Check(&d, obj, cls, nullptr) || !d->hasSignature) return CRYPT_E_MEMORY_OBJ;
    *signature = &d->signature;
    return 0;
}

// Gives the address of the cache pointer, so the caller can store a fields object there as well as
// read one.
int SignedObj_FieldsSlot(CryptObject ***slot, CryptObject *obj, const SignedObjClass *cls)
{
    SignedObjData *d;
    if (Check(&d, obj, cls, nullptr)) return CRYPT_E_MEMORY_OBJ;
    *slot = &d->fields;
    return 0;
}

void SignedObj_Destroy(CryptObject **obj)
{
    Crypt_FreeObject(obj);
}

int Fields_NewName(CryptObject **name, const BerItem *der, CryptObject *parent,
                   const Crypt_ErrorSink *sink)
{
    int rc = NameObj_NewFromDer(name, der, sink);
    if (rc) return rc;
    // Once the name is a child, the parent frees it. It is destroyed here when the attachment
    // fails, as it then has no owner.
    if ((rc = Crypt_ObjectAddChild(name, parent)) != 0) NameObj_Destroy(name);
    return rc;
}

// Goes through a temporary algorithm object, which is destroyed whether or not the identifier is
// recognised.
int SigAlg_CodeFromDer(uint32_t *code, const BerItem *algId, const Crypt_ErrorSink *sink)
{
    AlgObj *tmp = nullptr;
    if (AlgObj_Create(&tmp)) return CRYPT_E_MEMORY;
    int rc = SigAlg_SetFromBer(tmp, algId, sink);
    if (rc == 0) rc = SigAlg_CodeOfObject(code, tmp, sink);
    AlgObj_Destroy(&tmp);
    return rc;
}

int CertObj_Create(CryptObject **out)
{
    return SignedObj_New(out, &CertClass);
}

void CertObj_Destroy(CryptObject **obj)
{
    SignedObj_Destroy(obj);
}

// DER has one encoding for each value, so differently encoded BER input of the same certificate
// ends up as the same stored bytes.
int CertObj_SetDer(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    BerItem version = {kDefaultVersion, sizeof kDefaultVersion};
    void *defaults[C_COUNT] = {nullptr};
    defaults[C_VERSION_TAG] = &version;
    return SetRecoded(obj, der, &CertClass, Cert_Template, defaults, "recoding certificate", sink);
}

// For input whose bytes must stay as they are. The decoding and its checks are the same as in
// CertObj_SetDer.
int CertObj_SetDerNoRecode(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    return SetCopy(obj, der, &CertClass, sink);
}

int CertObj_GetDer(BerItem *der, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    return SignedObj_GetDer(der, obj, &CertClass, sink);
}

// Gives the bytes that an X.509 signature is computed over, without the outer algorithm and
// signature.
int CertObj_GetInnerDer(BerItem *inner, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    return SignedObj_GetInner(inner, obj, &CertClass, sink);
}

int CertObj_GetInnerRecord(const CertInner **record, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    void *r;
    int rc = SignedObj_GetRecord(&r, obj, &CertClass, sink);
    if (rc == 0) *record = static_cast<CertInner *>(r);
    return rc;
}

int CertObj_GetSignature(const BerBits **signature, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    int rc = SignedObj_GetSignature(signature, obj, &CertClass);
    return rc ? Crypt_ErrorWhile("reading certificate object", rc, CRYPT_E_CERT_OBJ, sink) : 0;
}

// The first call builds the fields object as a child of obj and later calls reuse it. *out is a
// shallow copy: its names and buffers still belong to the object, so the caller must not free
// them.
int CertObj_GetFields(CertFields *out, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    const CertInner *c;
    int rc = CertObj_GetInnerRecord(&c, obj, sink);
    if (rc) return rc;
    SignedObjData *d = DataOf(obj);
    if (!d->fields) {
        CryptObject *fobj;
        void *data;
        if ((rc = NewFields(&fobj, &data, sizeof(CertFields), &kCertFieldsFamily, obj)) != 0)
            return rc;
        CertFields *f = static_cast<CertFields *>(data);
        f->version = c->version;
        void *copy = nullptr;
        // An empty serial number is not allocated; its data stays null with length 0.
        if (c->serial.length && (rc = Crypt_ObjectAllocCopy(&copy, c->serial.data, c->serial.length, fobj)))
            return rc;
        f->serial.data = static_cast<unsigned char *>(copy);
        f->serial.length = c->serial.length;
        if ((rc = SigAlg_CodeFromDer(&f->signatureAlg, &c->signatureAlg, sink)) != 0) {
            Crypt_FreeChildObject(&fobj, obj);
            return rc;
        }
        // The names and the key copy are made under fobj, so freeing fobj also releases those
        // already built.
        if ((rc = Fields_NewName(&f->issuer, &c->issuer, fobj, sink)) != 0 ||
            (rc = Fields_NewName(&f->subject, &c->subject, fobj, sink)) != 0 ||
            (rc = Crypt_ObjectAllocCopy(&copy, c->publicKeyInfo.data, c->publicKeyInfo.length, fobj)) != 0) {
            Crypt_FreeChildObject(&fobj, obj);
            return Fail(&CertClass, rc, sink);
        }
        f->publicKeyInfo.data = static_cast<unsigned char *>(copy);
        f->publicKeyInfo.length = c->publicKeyInfo.length;
        f->notBefore = c->notBefore;
        f->notAfter = c->notAfter;
        // Cached when complete, so a build that failed half way is not found by the next call.
        d->fields = fobj;
    }
    void *data;
    if (Crypt_CheckObject(&data, d->fields, &kCertFieldsFamily))
        return Crypt_ErrorWhile("reading certificate fields object", CRYPT_E_MEMORY_OBJ,
                                CRYPT_E_CERT_OBJ, sink);
    *out = *static_cast<CertFields *>(data);
    return 0;
}

int CrlObj_Create(CryptObject **out)
{
    return SignedObj_New(out, &CrlClass);
}

void CrlObj_Destroy(CryptObject **obj)
{
    SignedObj_Destroy(obj);
}

int CrlObj_SetDer(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    BerItem empty = {kEmptyList, sizeof kEmptyList};
    void *defaults[L_COUNT] = {nullptr};
    defaults[L_REVOKED] = &empty;
    return SetRecoded(obj, der, &CrlClass, Crl_Template, defaults, "recoding CRL", sink);
}

int CrlObj_SetDerNoRecode(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    return SetCopy(obj, der, &CrlClass, sink);
}

int CrlObj_GetDer(BerItem *der, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    return SignedObj_GetDer(der, obj, &CrlClass, sink);
}

int CrlObj_GetInnerDer(BerItem *inner, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    return SignedObj_GetInner(inner, obj, &CrlClass, sink);
}

int CrlObj_GetInnerRecord(const CrlInner **record, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    void *r;
    int rc = SignedObj_GetRecord(&r, obj, &CrlClass, sink);
    if (rc == 0) *record = static_cast<CrlInner *>(r);
    return rc;
}

int CrlObj_GetSignature(const BerBits **signature, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    int rc = SignedObj_GetSignature(signature, obj, &CrlClass);
    return rc ? Crypt_ErrorWhile("reading CRL object", rc, CRYPT_E_CRL_OBJ, sink) : 0;
}

// Works like CertObj_GetFields, with one more child for the revoked entries. That child exists
// even when the CRL has no list, so callers can ask it for its count.
int CrlObj_GetFields(CrlFields *out, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    const CrlInner *c;
    int rc = CrlObj_GetInnerRecord(&c, obj, sink);
    if (rc) return rc;
    SignedObjData *d = DataOf(obj);
    if (!d->fields) {
        CryptObject *fobj, *entries;
        void *data, *edata;
        if ((rc = NewFields(&fobj, &data, sizeof(CrlFields), &kCrlFieldsFamily, obj)) != 0) return rc;
        CrlFields *f = static_cast<CrlFields *>(data);
        if ((rc = SigAlg_CodeFromDer(&f->signatureAlg, &c->signatureAlg, sink)) != 0) {
            Crypt_FreeChildObject(&fobj, obj);
            return rc;
        }
        if ((rc = Fields_NewName(&f->issuer, &c->issuer, fobj, sink)) != 0 ||
            (rc = Crypt_NewChildObject(&entries, &edata, sizeof(CrlEntriesData),
                                       &kCrlEntriesFamily, fobj)) != 0) {
            Crypt_FreeChildObject(&fobj, obj);
            return Fail(&CrlClass, rc, sink);
        }
        f->entries = entries;
        f->lastUpdate = c->lastUpdate;
        f->nextUpdate = c->nextUpdate;
        if (c->revoked.data) {
            void *copy;
            // The copy belongs to the entries object because each entry keeps a pointer into it,
            // as EntryTime stores them.
            if ((rc = Crypt_ObjectAllocCopy(&copy, c->revoked.data, c->revoked.length, entries)) != 0) {
                Crypt_FreeChildObject(&fobj, obj);
                return rc;
            }
            // The null want makes this walk collect.
            EntryWalk w = {entries, {nullptr, 0}, nullptr, 0, 0, 0};
            BerItem list = {static_cast<unsigned char *>(copy), c->revoked.length};
            if ((rc = WalkEntries(&w, list)) != 0) {
                Crypt_FreeChildObject(&fobj, obj);
                return Crypt_ErrorWhileMapped("decoding CRL entries", rc, CRYPT_E_CRL_ENCODING, sink);
            }
        }
        d->fields = fobj;
    }
    void *data;
    if (Crypt_CheckObject(&data, d->fields, &kCrlFieldsFamily))
        return Crypt_ErrorWhile("reading CRL fields object", CRYPT_E_MEMORY_OBJ, CRYPT_E_CRL_OBJ,
                                sink);
    *out = *static_cast<CrlFields *>(data);
    return 0;
}

// Searches the list held by the record directly, without building the fields object. *time is set
// on a match alone; a serial number that is not listed gives CRYPT_E_NOT_FOUND.
int CrlObj_FindRevoked(uint32_t *time, CryptObject *obj, const unsigned char *serial,
                       size_t serialLength, const Crypt_ErrorSink *sink)
{
    const CrlInner *c;
    int rc = CrlObj_GetInnerRecord(&c, obj, sink);
    if (rc) return rc;
    if (!c->revoked.data) return CRYPT_E_NOT_FOUND;
    // Loses its leading zeros just as the entries do in EntrySerial. serial must not be null even
    // with length 0, since a null want would switch the walk to collecting.
    BerItem want = Stripped(serial, serialLength);
    EntryWalk w = {nullptr, {nullptr, 0}, want.data ? want.data : serial, want.length, 0, 0};
    rc = WalkEntries(&w, c->revoked);
    // found is tested before rc, because a match stops the walk with ALG_E_DATA, which is no
    // failure here.
    if (w.found) {
        *time = w.time;
        return 0;
    }
    if (rc) return Crypt_ErrorWhileMapped("decoding CRL entries", rc, CRYPT_E_CRL_ENCODING, sink);
    return CRYPT_E_NOT_FOUND;
}

int CrlEntries_Count(size_t *count, CryptObject *entries)
{
    void *d;
    if (Crypt_CheckObject(&d, entries, &kCrlEntriesFamily)) return CRYPT_E_CRL_OBJ;
    *count = static_cast<CrlEntriesData *>(d)->count;
    return 0;
}

// The serial number comes without leading zero bytes, so one of zero has length 0. It points into
// memory of the entries object and must not be used after that object is gone.
int CrlEntries_Get(const unsigned char **serial, size_t *serialLength, uint32_t *time,
                   CryptObject *entries, size_t index)
{
    void *d;
    if (Crypt_CheckObject(&d, entries, &kCrlEntriesFamily)) return CRYPT_E_CRL_OBJ;
    CrlEntriesData *e = static_cast<CrlEntriesData *>(d);
    if (index >= e->count) return CRYPT_E_INDEX;
    *serial = e->entries[index].serial;
    *serialLength = e->entries[index].serialLength;
    *time = e->entries[index].time;
    return 0;
}
