/*
 * Gives each algorithm info type its behaviour through a static record that points to a class of
 * set, new-handler and get functions; the address of the record identifies the type. Plain types
 * copy the caller's parameters into the object's info holder and register them under that address.
 * BER forms are a layer above: setting one decodes an AlgorithmIdentifier, checks its OID and lets
 * a parameter coder set the underlying plain type. Getting one looks up the info held for that
 * plain type and encodes it again, so nothing can be got until the underlying type is set.
 * Handlers for BER forms also come from the underlying type.
 */
#include "crypto/alginfo.h"

#include "crypto/cipherh.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/dh.h"
#include "crypto/random.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"
#include "crypto/signature.h"

const void *InfoType_Of(InfoTypeGetter getter)
{
    // The getter's return value is dropped, since only the record address matters here. Starting
    // from null gives a defined result even if a getter stores nothing.
    const void *record = nullptr;
    getter(&record);
    return record;
}

uint32_t Crypt_BitLength(const BerItem *integer)
{
    return (uint32_t)BigNum_OctetBitLength(integer->data, integer->length);
}

// Strips leading zeros before copying, so 00 00 01 0F is stored as 01 0F with length 2. The
// input's pointer and length are read before out is cleared.
int InfoHolder_CopyInteger(InfoHolder *h, BerItem *out, const BerItem *in)
{
    const unsigned char *p = in->data;
    // A null pointer counts as an empty integer whatever its length says.
    size_t n = p ? in->length : 0;
    while (n && *p == 0) {
        p++;
        n--;
    }
    // Cleared before the allocation, so that an all-zero integer and a failed copy both leave
    // {null, 0}.
    out->data = nullptr;
    out->length = 0;
    if (n == 0) return 0;
    void *copy;
    int rc = InfoHolder_AllocCopy(h, &copy, p, n);
    if (rc) return rc;
    out->data = static_cast<unsigned char *>(copy);
    out->length = n;
    return 0;
}

// Set functions of the parameter forms.

static int SetNone(const void *type, AlgObj *obj, const void *)
{
    // The entry has no data, but its presence still matters: NullEncode looks for it to learn
    // whether the algorithm was set.
    return InfoHolder_AddInfo(&obj->info, type, nullptr);
}

// Copies the bytes as they are, so pointers inside a record still lead to the caller's memory
// afterwards. The copy is handed back through *copy to let callers such as SetRc2 replace those
// pointers.
static int AddCopy(const void *type, AlgObj *obj, void **copy, const void *src, size_t size)
{
    int rc = InfoHolder_AllocCopy(&obj->info, copy, src, size);
    if (rc) return rc;
    return InfoHolder_AddInfo(&obj->info, type, *copy);
}

// The info is the IV itself, not a record holding a pointer to it, and exactly CBC_BLOCK bytes are
// read from it.
static int SetIv(const void *type, AlgObj *obj, const void *info)
{
    void *copy;
    return AddCopy(type, obj, &copy, info, CBC_BLOCK);
}

static int SetRc2(const void *type, AlgObj *obj, const void *info)
{
    const Rc2CbcParams *p = static_cast<const Rc2CbcParams *>(info);
    void *iv, *rec;
    // The IV is copied before the record is registered, so a failure here leaves no half-built RC2
    // entry in the object.
    int rc = InfoHolder_AllocCopy(&obj->info, &iv, p->iv, CBC_BLOCK);
    if (rc) return rc;
    if ((rc = AddCopy(type, obj, &rec, p, sizeof *p)) != 0) return rc;
    // Replaces the caller's pointer that came along with the flat copy. Otherwise the stored
    // record would depend on memory the caller may release or reuse after the call.
    static_cast<Rc2CbcParams *>(rec)->iv = static_cast<unsigned char *>(iv);
    return 0;
}

static int SetRsaKeyGen(const void *type, AlgObj *obj, const void *info)
{
    const RsaKeyGenParams *p = static_cast<const RsaKeyGenParams *>(info);
    void *rec;
    // The record is filled in field by field and registered last, so a failed exponent copy does
    // not leave an incomplete entry behind.
    int rc = InfoHolder_Alloc(&obj->info, &rec, sizeof *p);
    if (rc) return rc;
    RsaKeyGenParams *r = static_cast<RsaKeyGenParams *>(rec);
    r->modulusBits = p->modulusBits;
    if ((rc = InfoHolder_CopyInteger(&obj->info, &r->exponent, &p->exponent)) != 0) return rc;
    return InfoHolder_AddInfo(&obj->info, type, rec);
}

static int SetDhParamGen(const void *type, AlgObj *obj, const void *info)
{
    void *rec;
    // The record holds just two numbers and no pointers, so a flat copy is complete.
    return AddCopy(type, obj, &rec, info, sizeof(DhParamGenParams));
}

static int SetDhKeyAgree(const void *type, AlgObj *obj, const void *info)
{
    const DhKeyAgreeParams *p = static_cast<const DhKeyAgreeParams *>(info);
    // The prime must have strictly more bits than the exponent: with a 512-bit prime, 511 exponent
    // bits pass and 512 are refused. The test comes before the first allocation, so bad input
    // changes nothing in the object.
    if (Crypt_BitLength(&p->prime) <= p->exponentBits) return ALG_E_INPUT;
    void *rec;
    int rc = InfoHolder_Alloc(&obj->info, &rec, sizeof *p);
    if (rc) return rc;
    DhKeyAgreeParams *r = static_cast<DhKeyAgreeParams *>(rec);
    r->exponentBits = p->exponentBits;
    if ((rc = InfoHolder_CopyInteger(&obj->info, &r->prime, &p->prime)) != 0) return rc;
    if ((rc = InfoHolder_CopyInteger(&obj->info, &r->base, &p->base)) != 0) return rc;
    return InfoHolder_AddInfo(&obj->info, type, rec);
}

static int SetMac(const void *type, AlgObj *obj, const void *info)
{
    // Only a lower bound applies here; SetRc4Mac also enforces an upper one.
    if (static_cast<const MacChecksumParams *>(info)->length < MAC_MIN_LENGTH) return ALG_E_PARAMS;
    void *rec;
    return AddCopy(type, obj, &rec, info, sizeof(MacChecksumParams));
}

static int SetRc4Mac(const void *type, AlgObj *obj, const void *info)
{
    const Rc4MacParams *p = static_cast<const Rc4MacParams *>(info);
    if (p->macLength < MAC_MIN_LENGTH || p->macLength > MAC_MAX_LENGTH) return ALG_E_PARAMS;
    // Stays null when saltLength is 0, so the stored record then has a null salt even if the
    // caller supplied a pointer.
    void *salt = nullptr, *rec;
    int rc = 0;
    if (p->saltLength) rc = InfoHolder_AllocCopy(&obj->info, &salt, p->salt, p->saltLength);
    if (rc || (rc = AddCopy(type, obj, &rec, p, sizeof *p)) != 0) return rc;
    static_cast<Rc4MacParams *>(rec)->salt = static_cast<unsigned char *>(salt);
    return 0;
}

// The PBE parameters with their own copy of the 8-byte salt.
template <typename Params> static int SetPbe(const void *type, AlgObj *obj, const void *info)
{
    const Params *p = static_cast<const Params *>(info);
    void *salt, *rec;
    // The length is fixed at 8 and not carried in the record, so callers must supply that many
    // bytes. The decoders ensure it in PbeDecodeParts.
    int rc = InfoHolder_AllocCopy(&obj->info, &salt, p->salt, 8);
    if (rc || (rc = AddCopy(type, obj, &rec, p, sizeof *p)) != 0) return rc;
    static_cast<Params *>(rec)->salt = static_cast<unsigned char *>(salt);
    return 0;
}

// New-handler functions that take their info from the object.

static AlgHandler *NewPkcs1Public(const void *, AlgObj *)
{
    return Pkcs1Handler_NewPublic(nullptr);
}

static AlgHandler *NewPkcs1Private(const void *, AlgObj *)
{
    return Pkcs1Handler_NewPrivate(nullptr);
}

static AlgHandler *NewMacDigest(const void *type, AlgObj *obj)
{
    void *info = nullptr;
    // The digest needs the MAC parameters that SetMac stored. If they were never set there is no
    // handler, and the caller gets null.
    if (!InfoHolder_Lookup(&obj->info, type, &info)) return nullptr;
    return DigestHandler_Init(nullptr, type, info);
}

// The order set, new-handler, get must match AlgInfoClass. Types built with this macro share the
// default get; the BER forms need their own and use kBerClass instead.
#define CLASS(name, set, make) static const AlgInfoClass name = {set, make, AlgInfo_DefaultGet}
CLASS(kPrintableClass, SetNone, PrintableHandler_New);
CLASS(kCipherNone, SetNone, CipherHandler_New);
CLASS(kCipherRc4Mac, SetRc4Mac, CipherHandler_New);
CLASS(kCipherIv, SetIv, CipherHandler_New);
CLASS(kCipherRc2, SetRc2, CipherHandler_New);
// Stores the same 8-byte IV as kCipherIv; only the handler differs, adding the padding variant.
// The RC2 pair is arranged the same way.
CLASS(kPadDes, SetIv, PadHandler_NewDes);
CLASS(kPadRc2, SetRc2, PadHandler_NewRc2);
CLASS(kPkcs1Public, SetNone, NewPkcs1Public);
CLASS(kPkcs1Private, SetNone, NewPkcs1Private);
CLASS(kDigest, SetNone, DigestHandler_New);
CLASS(kMacDigest, SetMac, NewMacDigest);
CLASS(kRandom, SetNone, RandomHandler_New);
CLASS(kRsaKeyGen, SetRsaKeyGen, GenerateHandler_New);
CLASS(kDhParamGen, SetDhParamGen, GenerateHandler_New);
CLASS(kDhKeyAgree, SetDhKeyAgree, KeyAgreeHandler_New);
CLASS(kSignature, SetNone, SignatureHandler_New);
CLASS(kPbeRc2, SetPbe<PbeRc2Params>, PbeHandler_New);
CLASS(kPbeDes, SetPbe<PbeDesParams>, PbeHandler_New);

// Each record is one static object, so repeated calls yield the same address and that address can
// serve as the lookup key.
#define GETTER(name, record)                                                                      \
    int name(const void **out)                                                                    \
    {                                                                                             \
        *out = &record;                                                                           \
        return INFO_ALG;                                                                          \
    }
// Makes the record and its getter from one name: AlgInfo_Rc4Cipher gets the record
// kAlgInfo_Rc4Cipher. A separate record is needed even where types share a class, or their info
// would be filed under the same key.
#define PLAIN(name, cls)                                                                          \
    static const AlgInfoType k##name = {&cls};                                                    \
    GETTER(name, k##name)

// Types with a common class, such as the DES, triple DES and DESX ciphers, are told apart by the
// record address that is passed to the new-handler function.
PLAIN(AlgInfo_PrintableCoding, kPrintableClass)
PLAIN(AlgInfo_Rc4Cipher, kCipherNone)
PLAIN(AlgInfo_Rc4WithMac, kCipherRc4Mac)
PLAIN(AlgInfo_DesCbc, kCipherIv)
PLAIN(AlgInfo_DesEde3Cbc, kCipherIv)
PLAIN(AlgInfo_DesxCbc, kCipherIv)
PLAIN(AlgInfo_Rc2Cbc, kCipherRc2)
PLAIN(AlgInfo_DesCbcPad, kPadDes)
PLAIN(AlgInfo_Rc2CbcPad, kPadRc2)
PLAIN(AlgInfo_RsaPublic, kCipherNone)
PLAIN(AlgInfo_RsaPrivateCrt, kCipherNone)
PLAIN(AlgInfo_RsaPublicEncrypt, kPkcs1Public)
PLAIN(AlgInfo_RsaPrivateDecrypt, kPkcs1Private)
PLAIN(AlgInfo_Md5Digest, kDigest)
PLAIN(AlgInfo_Md2Digest, kDigest)
PLAIN(AlgInfo_Md2AltDigest, kDigest)
PLAIN(AlgInfo_MacChecksum, kMacDigest)
PLAIN(AlgInfo_Md5Generator, kRandom)
PLAIN(AlgInfo_Md2Generator, kRandom)
PLAIN(AlgInfo_RsaKeyGen, kRsaKeyGen)
PLAIN(AlgInfo_DhParamGen, kDhParamGen)
PLAIN(AlgInfo_DhKeyAgree, kDhKeyAgree)

static const AlgInfoSigType kAlgInfo_Md5WithRsa = {{&kSignature}, AlgInfo_Md5Digest, AlgInfo_Md5Ber};
// The AlgInfoType base comes first in the record, so code that sees only a void pointer can read
// the class through it, as SetUnderlying does.
static const AlgInfoSigType kAlgInfo_Md2WithRsa = {{&kSignature}, AlgInfo_Md2Digest, AlgInfo_Md2Ber};
GETTER(AlgInfo_Md5WithRsa, kAlgInfo_Md5WithRsa)
GETTER(AlgInfo_Md2WithRsa, kAlgInfo_Md2WithRsa)

static const AlgInfoPbeType kAlgInfo_PbeMd5Rc2 = {{&kPbeRc2}, AlgInfo_Md5Digest};
// The class follows the cipher, because that decides the parameter layout; the digest is a field
// of the record and does not affect how parameters are stored.
static const AlgInfoPbeType kAlgInfo_PbeMd2Rc2 = {{&kPbeRc2}, AlgInfo_Md2Digest};
static const AlgInfoPbeType kAlgInfo_PbeMd5Des = {{&kPbeDes}, AlgInfo_Md5Digest};
static const AlgInfoPbeType kAlgInfo_PbeMd2Des = {{&kPbeDes}, AlgInfo_Md2Digest};
GETTER(AlgInfo_PbeMd5Rc2, kAlgInfo_PbeMd5Rc2)
GETTER(AlgInfo_PbeMd2Rc2, kAlgInfo_PbeMd2Rc2)
GETTER(AlgInfo_PbeMd5Des, kAlgInfo_PbeMd5Des)
GETTER(AlgInfo_PbeMd2Des, kAlgInfo_PbeMd2Des)

// BER forms.

namespace {

// Numbering starts at 1 because 0 marks template entries that have no field. This is why slot 0 of
// each fields array is null.
enum { F_OID = 1, F_PARAMS, F_COUNT };

// A SEQUENCE of the OID and one element of any type. The parameters are kept as a whole element,
// since their layout is known only to the coder chosen by the form.
const BerEntry kAlgIdTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x06, BerH_DecodeOctets, BerH_EncodeOctets, F_OID},
    {BER_ANY, nullptr, nullptr, F_PARAMS},
    {BER_END, nullptr, nullptr, 0},
};

const AlgInfoBerType *BerForm(const void *form)
{
    return static_cast<const AlgInfoBerType *>(form);
}

const void *UnderlyingOf(const void *form)
{
    return InfoType_Of(BerForm(form)->underlying);
}

// Stores the info under the plain type, not under the BER form. An algorithm set from DER and one
// set directly with the plain type therefore end up in the same state, and either can be encoded
// later.
int SetUnderlying(const void *form, AlgObj *obj, const void *info)
{
    const void *type = UnderlyingOf(form);
    return static_cast<const AlgInfoType *>(type)->cls->set(type, obj, info);
}

// An OID mismatch returns ALG_E_INFO_FORM, apart from the ALG_E_INPUT for trailing bytes, so a
// caller trying several forms can tell another algorithm from bad data. The object is not touched
// until the coder has accepted the parameters.
int BerSet(const void *form, AlgObj *obj, const void *info)
{
    const BerItem *der = static_cast<const BerItem *>(info);
    BerItem oid = {nullptr, 0}, params = {nullptr, 0};
    void *fields[F_COUNT] = {nullptr, &oid, &params};
    size_t used = 0;
    int rc = Ber_Decode(&used, kAlgIdTemplate, fields, der->data, der->length);
    if (rc) return rc;
    // The item must hold exactly one identifier; bytes after the SEQUENCE are refused.
    if (used != der->length) return ALG_E_INPUT;
    const AlgInfoBerType *f = BerForm(form);
    // Lengths are compared first, so the byte comparison cannot run past the shorter OID.
    if (oid.length != f->oidLength || CryptHost_MemCompare(oid.data, f->oid, oid.length) != 0)
        return ALG_E_INFO_FORM;
    return f->coder->decodeSet(form, obj, &params);
}

AlgHandler *BerNewHandler(const void *form, AlgObj *obj)
{
    const void *type = UnderlyingOf(form);
    return static_cast<const AlgInfoType *>(type)->cls->newHandler(type, obj);
}

// The coder returns the parameters in temporary blocks that are freed here. The finished encoding
// and the BerItem describing it are handed to the object's holder, so the caller must not free
// them.
int BerGet(const void *form, void **value, AlgObj *obj)
{
    const AlgInfoBerType *f = BerForm(form);
    void *p = nullptr;
    int rc = f->coder->getEncode(form, &p, obj);
    if (rc) return rc;
    BerItem *params = static_cast<BerItem *>(p);
    BerItem oid = {f->oid, f->oidLength}, out = {nullptr, 0};
    void *fields[F_COUNT] = {nullptr, &oid, params};
    rc = Ber_EncodeAlloc(&out, kAlgIdTemplate, fields);
    // Freed before the encoding result is tested, so that the failure path releases them too. The
    // new encoding no longer needs them.
    CryptHost_WipeFree(const_cast<unsigned char *>(params->data), params->length);
    CryptHost_WipeFree(params, sizeof *params);
    if (rc) return rc;
    void *block = const_cast<unsigned char *>(out.data);
    if ((rc = InfoHolder_Track(&obj->info, &block, out.length)) != 0) return rc;
    void *rec;
    // The local BerItem ends with this call, so the holder needs a copy of it besides the tracked
    // bytes.
    if ((rc = InfoHolder_AllocCopy(&obj->info, &rec, &out, sizeof out)) != 0) return rc;
    *value = rec;
    return 0;
}

// One class serves all BER forms; the OID, coder and underlying type that set them apart are read
// from the form's record.
const AlgInfoClass kBerClass = {BerSet, BerNewHandler, BerGet};

// A temporary parameter encoding for BerGet, which frees it.
int NewParams(void **out, const unsigned char *data, size_t length)
{
    // Both blocks come from CryptHost and not from the object's holder, because BerGet frees them
    // itself as soon as the identifier is encoded.
    BerItem *item = static_cast<BerItem *>(CryptHost_Alloc(sizeof(BerItem)));
    unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(length));
    if (!item || !copy) {
        CryptHost_Free(item);
        CryptHost_Free(copy);
        return ALG_E_MEMORY;
    }
    CryptHost_MemCopy(copy, data, length);
    item->data = copy;
    item->length = length;
    *out = item;
    return 0;
}

// Passes the block from Ber_EncodeAlloc on without copying it, wrapped in an allocated BerItem.
// BerGet then frees both, just as it does for NewParams.
int EncodedParams(void **out, const BerEntry *tmpl, void **fields)
{
    BerItem enc;
    int rc = Ber_EncodeAlloc(&enc, tmpl, fields);
    if (rc) return rc;
    BerItem *item = static_cast<BerItem *>(CryptHost_Alloc(sizeof(BerItem)));
    if (!item) {
        // Nobody else knows of the encoding yet, so it must be released here.
        CryptHost_WipeFree(const_cast<unsigned char *>(enc.data), enc.length);
        return ALG_E_MEMORY;
    }
    *item = enc;
    *out = item;
    return 0;
}

// The info of the underlying type, which must be held.
bool Underlying(void **info, const void *form, AlgObj *obj)
{
    // The key is the exact underlying record. AlgInfo_DesCbcBer, for example, looks for info under
    // AlgInfo_DesCbcPad, not under AlgInfo_DesCbc.
    return InfoHolder_Lookup(&obj->info, UnderlyingOf(form), info);
}

const unsigned char kNull[2] = {0x05, 0x00};

int NullDecode(const void *form, AlgObj *obj, const void *params)
{
    const BerItem *p = static_cast<const BerItem *>(params);
    // Just the two bytes 05 00 are accepted. Parameters of length 0 or a NULL with other length
    // octets are refused.
    if (p->length != 2 || CryptHost_MemCompare(p->data, kNull, 2) != 0) return ALG_E_INPUT;
    return SetUnderlying(form, obj, nullptr);
}

int NullEncode(const void *form, void **out, AlgObj *obj)
{
    // Only the presence of the entry is of interest, because SetNone stores no data with it.
    if (!Underlying(nullptr, form, obj)) return ALG_E_INFO_FORM;
    return NewParams(out, kNull, 2);
}

// Shared by the DES IV and the short form of the RC2 parameters, both of which are a bare OCTET
// STRING.
const BerEntry kOctetsTemplate[] = {{0x04, BerH_DecodeOctets, BerH_EncodeOctets, 1}};

int DecodeIv(BerItem *iv, const BerItem *p)
{
    void *fields[2] = {nullptr, iv};
    size_t used;
    int rc = Ber_Decode(&used, kOctetsTemplate, fields, p->data, p->length);
    if (rc) return rc;
    // SetIv and SetRc2 copy CBC_BLOCK bytes without seeing a length, so a shorter IV has to be
    // stopped here.
    return used == p->length && iv->length == CBC_BLOCK ? 0 : ALG_E_INPUT;
}

int DesIvDecode(const void *form, AlgObj *obj, const void *params)
{
    BerItem iv;
    int rc = DecodeIv(&iv, static_cast<const BerItem *>(params));
    if (rc) return rc;
    return SetUnderlying(form, obj, iv.data);
}

int DesIvEncode(const void *form, void **out, AlgObj *obj)
{
    void *iv;
    if (!Underlying(&iv, form, obj)) return ALG_E_INFO_FORM;
    BerItem item = {static_cast<unsigned char *>(iv), CBC_BLOCK};
    void *fields[2] = {nullptr, &item};
    return EncodedParams(out, kOctetsTemplate, fields);
}

const BerEntry kRc2ParamsTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeU32, BerH_EncodeU32, 1},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, 2},
    {BER_END, nullptr, nullptr, 0},
};

// Searches Rc2_VersionTable backwards: the index of the matching entry is the number of effective
// bits. Only the low byte of the version counts, so 0x13A is looked up as 0x3A.
unsigned BitsOfVersion(uint32_t version)
{
    unsigned char low = (unsigned char)version;
    for (unsigned i = 0; i < 256; i++)
        if (Rc2_VersionTable[i] == low) return i;
    return 0; // the table is a permutation: not reached
}

int Rc2Decode(const void *form, AlgObj *obj, const void *params)
{
    const BerItem *p = static_cast<const BerItem *>(params);
    Rc2CbcParams rc2;
    BerItem iv = {nullptr, 0};
    int rc;
    // The first tag selects the form: 04 is a bare IV, which implies 32 effective bits, while
    // other input must be a SEQUENCE of version and IV.
    if (p->length && p->data[0] == 0x04) {
        if ((rc = DecodeIv(&iv, p)) != 0) return rc;
        rc2.effectiveBits = 32;
    } else {
        uint32_t version = 0;
        void *fields[3] = {nullptr, &version, &iv};
        size_t used;
        if ((rc = Ber_Decode(&used, kRc2ParamsTemplate, fields, p->data, p->length)) != 0)
            return rc;
        if (used != p->length || iv.length != CBC_BLOCK) return ALG_E_INPUT;
        rc2.effectiveBits = BitsOfVersion(version);
    }
    // This is a borrowed pointer to the decoded bytes; SetRc2 makes the object's own copy before
    // the call returns.
    rc2.iv = iv.data;
    return SetUnderlying(form, obj, &rc2);
}

int Rc2Encode(const void *form, void **out, AlgObj *obj)
{
    void *info;
    if (!Underlying(&info, form, obj)) return ALG_E_INFO_FORM;
    const Rc2CbcParams *rc2 = static_cast<const Rc2CbcParams *>(info);
    BerItem iv = {rc2->iv, CBC_BLOCK};
    // Matches the short form in Rc2Decode, so 32 bits are written as a bare IV and read back as
    // 32.
    if (rc2->effectiveBits == 32) {
        void *fields[2] = {nullptr, &iv};
        return EncodedParams(out, kOctetsTemplate, fields);
    }
    // The version table is indexed by the effective bits and covers 0 to 255, so a larger size has
    // no version to write. The test must precede the lookup.
    if (rc2->effectiveBits > 255) return ALG_E_PARAMS;
    uint32_t version = Rc2_VersionTable[rc2->effectiveBits];
    void *fields[3] = {nullptr, &version, &iv};
    return EncodedParams(out, kRc2ParamsTemplate, fields);
}

// The optional version: decoded into an OptU16, encoded from a uint16_t.
struct OptU16 {
    // Kept apart from the value, since a version of 0 in the input would otherwise look the same
    // as none.
    uint32_t present;
    uint16_t value;
};

int DecodeOptU16(const BerElement *el, void *field)
{
    OptU16 *o = static_cast<OptU16 *>(field);
    // Nothing here clears the flag for an absent version; PbeDecodeParts does that by starting
    // from {0, 0}.
    o->present = 1;
    return BerH_DecodeU16(el, &o->value);
}

// Field 1 has a different type in each direction, so the fields array of a decoder must not be
// reused for encoding. A null pointer in that slot leaves the optional version out.
const BerEntry kPbeTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02 | BER_OPTIONAL, DecodeOptU16, BerH_EncodeU16, 1},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, 2},
    {0x02, BerH_DecodeU16, BerH_EncodeU16, 3},
    {BER_END, nullptr, nullptr, 0},
};

int PbeDecodeParts(bool *hasVersion, uint16_t *version, BerItem *salt, uint16_t *count,
                   const BerItem *p)
{
    OptU16 v = {0, 0};
    void *fields[4] = {nullptr, &v, salt, count};
    size_t used;
    int rc = Ber_Decode(&used, kPbeTemplate, fields, p->data, p->length);
    if (rc) return rc;
    // SetPbe copies a fixed 8 bytes of salt, so any other length must be rejected before the
    // parameters reach it.
    if (used != p->length || salt->length != 8) return ALG_E_INPUT;
    *hasVersion = v.present != 0;
    *version = v.value;
    return 0;
}

int PbeRc2Decode(const void *form, AlgObj *obj, const void *params)
{
    bool hasVersion;
    uint16_t version, count = 0;
    BerItem salt;
    int rc = PbeDecodeParts(&hasVersion, &version, &salt, &count,
                            static_cast<const BerItem *>(params));
    if (rc) return rc;
    // Without a version the parameters are PKCS #5's, whose RC2 has 64
    // effective bits.
    PbeRc2Params p = {hasVersion ? BitsOfVersion(version) : 64u, salt.data, count};
    // p and the salt pointer in it need to last only for this call, as SetPbe copies both.
    return SetUnderlying(form, obj, &p);
}

int PbeDesDecode(const void *form, AlgObj *obj, const void *params)
{
    bool hasVersion;
    uint16_t version, count = 0;
    BerItem salt;
    int rc = PbeDecodeParts(&hasVersion, &version, &salt, &count,
                            static_cast<const BerItem *>(params));
    if (rc) return rc;
    // The template is shared with RC2 and admits a version, but DES has no effective key size to
    // choose, so its presence is an error.
    if (hasVersion) return ALG_E_INPUT;
    PbeDesParams p = {salt.data, count};
    return SetUnderlying(form, obj, &p);
}

int PbeRc2Encode(const void *form, void **out, AlgObj *obj)
{
    void *info;
    if (!Underlying(&info, form, obj)) return ALG_E_INFO_FORM;
    const PbeRc2Params *p = static_cast<const PbeRc2Params *>(info);
    if (p->effectiveBits > 255) return ALG_E_PARAMS;
    // With 64 effective bits the 0 is a mere placeholder: the field pointer below is null, so no
    // version is written, and PbeRc2Decode turns its absence back into 64. With 128 bits, entry
    // 128 of the table is written.
    uint16_t version = p->effectiveBits == 64 ? 0 : Rc2_VersionTable[p->effectiveBits];
    uint16_t count = (uint16_t)p->iterations;
    BerItem salt = {p->salt, 8};
    void *fields[4] = {nullptr, p->effectiveBits == 64 ? nullptr : &version, &salt, &count};
    return EncodedParams(out, kPbeTemplate, fields);
}

int PbeDesEncode(const void *form, void **out, AlgObj *obj)
{
    void *info;
    if (!Underlying(&info, form, obj)) return ALG_E_INFO_FORM;
    const PbeDesParams *p = static_cast<const PbeDesParams *>(info);
    uint16_t count = (uint16_t)p->iterations;
    BerItem salt = {p->salt, 8};
    // The null version slot keeps the output in the form that PbeDesDecode accepts.
    void *fields[4] = {nullptr, nullptr, &salt, &count};
    return EncodedParams(out, kPbeTemplate, fields);
}

// A coder knows the parameter layout only. The MD2 and MD5 variants of a PBE cipher can share one
// because the digest follows from the OID and the underlying type.
const AlgParamCoder kNullCoder = {NullDecode, NullEncode};
const AlgParamCoder kDesIvCoder = {DesIvDecode, DesIvEncode};
const AlgParamCoder kRc2Coder = {Rc2Decode, Rc2Encode};
const AlgParamCoder kPbeRc2Coder = {PbeRc2Decode, PbeRc2Encode};
const AlgParamCoder kPbeDesCoder = {PbeDesDecode, PbeDesEncode};

// OID contents octets.
const unsigned char kOidMd5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
const unsigned char kOidMd2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02};
const unsigned char kOidMd5Rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04};
const unsigned char kOidMd2Rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x02};
// Used by both the public and the private form, so the OID alone cannot tell which underlying type
// is meant; the caller decides by the form it picks.
const unsigned char kOidRsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const unsigned char kOidRc2Cbc[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x02};
const unsigned char kOidDesCbc[] = {0x2b, 0x0e, 0x03, 0x02, 0x07};
const unsigned char kOidPbeMd5Rc2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x06};
const unsigned char kOidPbeMd2Rc2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x04};
const unsigned char kOidPbeMd5Des[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x03};
const unsigned char kOidPbeMd2Des[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x01};

} // namespace

// The oid argument must be the name of an array, because sizeof on a pointer would give the
// pointer's size and BerSet would compare the wrong length.
#define BERFORM(name, oid, coder, underlying)                                                     \
    static const AlgInfoBerType k##name = {{&kBerClass}, oid, sizeof oid, &coder, underlying};    \
    GETTER(name, k##name)

// The RC2 and DES forms rest on the padded types, so an object set from such an identifier gets a
// padding handler.
BERFORM(AlgInfo_Md5Ber, kOidMd5, kNullCoder, AlgInfo_Md5Digest)
BERFORM(AlgInfo_Md2Ber, kOidMd2, kNullCoder, AlgInfo_Md2Digest)
BERFORM(AlgInfo_Md5WithRsaBer, kOidMd5Rsa, kNullCoder, AlgInfo_Md5WithRsa)
BERFORM(AlgInfo_Md2WithRsaBer, kOidMd2Rsa, kNullCoder, AlgInfo_Md2WithRsa)
BERFORM(AlgInfo_RsaPublicBer, kOidRsa, kNullCoder, AlgInfo_RsaPublicEncrypt)
BERFORM(AlgInfo_RsaPrivateBer, kOidRsa, kNullCoder, AlgInfo_RsaPrivateDecrypt)
BERFORM(AlgInfo_Rc2CbcBer, kOidRc2Cbc, kRc2Coder, AlgInfo_Rc2CbcPad)
BERFORM(AlgInfo_DesCbcBer, kOidDesCbc, kDesIvCoder, AlgInfo_DesCbcPad)
BERFORM(AlgInfo_PbeMd5Rc2Ber, kOidPbeMd5Rc2, kPbeRc2Coder, AlgInfo_PbeMd5Rc2)
BERFORM(AlgInfo_PbeMd2Rc2Ber, kOidPbeMd2Rc2, kPbeRc2Coder, AlgInfo_PbeMd2Rc2)
BERFORM(AlgInfo_PbeMd5DesBer, kOidPbeMd5Des, kPbeDesCoder, AlgInfo_PbeMd5Des)
BERFORM(AlgInfo_PbeMd2DesBer, kOidPbeMd2Des, kPbeDesCoder, AlgInfo_PbeMd2Des)

const InfoTypeGetter BerAlgList_Digest[] = {AlgInfo_Md2Ber, AlgInfo_Md5Ber, nullptr};
// The null entry ends the list. The two forms have different OIDs, so an identifier can match at
// most one of them and the order does not change the result.
const InfoTypeGetter BerAlgList_Encryption[] = {AlgInfo_DesCbcBer, AlgInfo_Rc2CbcBer, nullptr};
// Kept separate from the private list because both forms carry the same OID: in a joint list the
// first entry would match for either use.
const InfoTypeGetter BerAlgList_RsaPublic[] = {AlgInfo_RsaPublicBer, nullptr};
const InfoTypeGetter BerAlgList_RsaPrivate[] = {AlgInfo_RsaPrivateBer, nullptr};
