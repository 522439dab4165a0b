// The key info types and the conversions between the forms a key holds.
#include "crypto/alginfo.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

namespace {

const void *Rec(InfoTypeGetter g)
{
    return InfoType_Of(g);
}

// Stores the pointer itself under the type, so value must already be memory the key holds.
int AddKeyInfo(KeyObj *key, InfoTypeGetter g, void *value)
{
    return InfoHolder_AddInfo(&key->info, Rec(g), value);
}

// A tracked raw-bytes record over bytes the key already owns.
int AddRawForm(KeyObj *key, const unsigned char *bytes, unsigned int length)
{
    // The record holds just a pointer and a length. The bytes are not copied again, so they must
    // last as long as the key.
    void *rec;
    MethodRawKey raw = {bytes, length};
    int rc = InfoHolder_AllocCopy(&key->info, &rec, &raw, sizeof raw);
    if (rc) return rc;
    return AddKeyInfo(key, KeyInfo_RawBytes, rec);
}

// Two allocations: the caller's bytes first, then the record that points at that copy. The
// caller's buffer is not needed afterwards.
int SetRawBytes(KeyObj *key, const void *info)
{
    const MethodRawKey *raw = static_cast<const MethodRawKey *>(info);
    void *copy;
    int rc = InfoHolder_AllocCopy(&key->info, &copy, raw->data, raw->length);
    if (rc) return rc;
    return AddRawForm(key, static_cast<unsigned char *>(copy), raw->length);
}

// For types that cannot be worked out from another form: they exist on a key only if a setter
// stored them.
int NoGet(void **, KeyObj *)
{
    return ALG_E_KEY_FORM;
}

// One copy serves two types, the fixed form itself and the raw bytes. Parity is set before either
// is added, so a key given as KeyInfo_DesKey8 shows the adjusted bytes in its raw form too.
int SetFixed(KeyObj *key, InfoTypeGetter self, const void *info, unsigned int n, bool parity)
{
    void *copy;
    int rc = InfoHolder_AllocCopy(&key->info, &copy, info, n);
    if (rc) return rc;
    if (parity) Des_SetParity(static_cast<unsigned char *>(copy), n);
    if ((rc = AddKeyInfo(key, self, copy)) != 0) return rc;
    return AddRawForm(key, static_cast<unsigned char *>(copy), n);
}

// The length must match exactly: a 16-byte raw key yields neither the 8-byte nor the 24-byte form.
// The result points at the key's own bytes, so writing through it would change the raw form as
// well.
int FixedFromRaw(void **value, KeyObj *key, unsigned int n)
{
    void *raw;
    if (!InfoHolder_Lookup(&key->info, Rec(KeyInfo_RawBytes), &raw)) return ALG_E_KEY_FORM;
    const MethodRawKey *r = static_cast<const MethodRawKey *>(raw);
    if (r->length != n) return ALG_E_KEY_FORM;
    *value = const_cast<unsigned char *>(r->data);
    return 0;
}

int SetDesPlain(KeyObj *key, const void *info)
{
    return SetFixed(key, KeyInfo_DesKeyPlain, info, 8, false);
}
int GetDesPlain(void **value, KeyObj *key)
{
    return FixedFromRaw(value, key, 8);
}
int SetDes8(KeyObj *key, const void *info)
{
    return SetFixed(key, KeyInfo_DesKey8, info, 8, true);
}
// Hands out the plain key only if its parity is already odd, and never corrects it. A scratch copy
// is adjusted and compared: a byte 0x00 would become 0x01, so a key holding it is refused. The
// scratch copy is cleared before either return.
int GetDes8(void **value, KeyObj *key)
{
    void *plain;
    int rc = KeyObj_FetchInfo(&plain, key, Rec(KeyInfo_DesKeyPlain));
    if (rc) return rc;
    unsigned char check[8];
    CryptHost_MemCopy(check, plain, 8);
    Des_SetParity(check, 8);
    bool odd = CryptHost_MemCompare(check, plain, 8) == 0;
    CryptHost_MemFill(check, 0, sizeof check);
    if (!odd) return ALG_E_KEY_FORM;
    *value = plain;
    return 0;
}
// Unlike the KeyInfo_DesKey8 setter, this one keeps the caller's parity bits unchanged.
int SetDes24(KeyObj *key, const void *info)
{
    return SetFixed(key, KeyInfo_DesKey24, info, 24, false);
}
int GetDes24(void **value, KeyObj *key)
{
    return FixedFromRaw(value, key, 24);
}

// The RSA forms: copies of the integers, and the component record that
// the private forms leave.

int CopyIntegers(KeyObj *key, void **out, const BerItem *in, size_t count)
{
    // Reads the source as count consecutive BerItem values, so the parts structures passed in must
    // consist of nothing else, in the order their users expect. On failure out is not set.
    void *rec;
    int rc = InfoHolder_Alloc(&key->info, &rec, count * sizeof(BerItem));
    if (rc) return rc;
    BerItem *items = static_cast<BerItem *>(rec);
    // Every entry is cleared before the first copy, so a failure midway leaves the rest null and
    // not undefined.
    for (size_t i = 0; i < count; i++) {
        items[i].data = nullptr;
        items[i].length = 0;
    }
    for (size_t i = 0; i < count; i++)
        if ((rc = InfoHolder_CopyInteger(&key->info, &items[i], &in[i])) != 0) return rc;
    *out = rec;
    return 0;
}

// The lookup result is dropped; c starts as null so that a key without the record can be told
// apart by the callers.
const RsaPrivateFull *Components(KeyObj *key)
{
    void *c = nullptr;
    InfoHolder_Lookup(&key->info, Rec(KeyInfo_RsaComponents), &c);
    return static_cast<const RsaPrivateFull *>(c);
}

// Null data marks an integer the key was not given, such as the two exponents that SetCrtParts
// leaves out.
bool Present(const BerItem &i)
{
    return i.data != nullptr;
}

// Builds a derived form by gathering the items named in parts, whose order fixes the layout of the
// result. All must be present, and this is checked before anything is allocated. Only pointers and
// lengths are copied, so the new record shares its integer bytes with the component record. The
// local array limits count to 8.
int FromComponents(void **value, KeyObj *key, const BerItem *const *parts, size_t count)
{
    BerItem items[8];
    for (size_t i = 0; i < count; i++) {
        if (!parts[i] || !Present(*parts[i])) return ALG_E_KEY_FORM;
        items[i] = *parts[i];
    }
    void *rec;
    int rc = InfoHolder_AllocCopy(&key->info, &rec, items, count * sizeof(BerItem));
    if (rc == 0) *value = rec;
    return rc;
}

// Stores just the pair and leaves no component record, so a key set this way alone cannot supply
// the other RSA parts forms.
int SetPair(KeyObj *key, InfoTypeGetter self, const void *info)
{
    void *rec;
    int rc = CopyIntegers(key, &rec, static_cast<const BerItem *>(info), 2);
    if (rc) return rc;
    return AddKeyInfo(key, self, rec);
}

int SetPublicParts(KeyObj *key, const void *info)
{
    return SetPair(key, KeyInfo_RsaPublicParts, info);
}
// Needs the public exponent in the component record; a key set from CRT parts lacks it and gets
// ALG_E_KEY_FORM.
int GetPublicParts(void **value, KeyObj *key)
{
    const RsaPrivateFull *c = Components(key);
    if (!c) return ALG_E_KEY_FORM;
    const BerItem *parts[2] = {&c->modulus, &c->publicExponent};
    return FromComponents(value, key, parts, 2);
}
int SetPrivateParts(KeyObj *key, const void *info)
{
    return SetPair(key, KeyInfo_RsaPrivateParts, info);
}
int GetPrivateParts(void **value, KeyObj *key)
{
    const RsaPrivateFull *c = Components(key);
    if (!c) return ALG_E_KEY_FORM;
    const BerItem *parts[2] = {&c->modulus, &c->privateExponent};
    return FromComponents(value, key, parts, 2);
}

// Leaves a second record in the eight-integer layout so that the getters can work from one shape.
// The public and private exponents stay null there, and the six known items point at the same
// bytes as the first record.
int SetCrtParts(KeyObj *key, const void *info)
{
    void *rec, *comp;
    int rc = CopyIntegers(key, &rec, static_cast<const BerItem *>(info), 6);
    if (rc || (rc = AddKeyInfo(key, KeyInfo_RsaCrtParts, rec)) != 0) return rc;
    const RsaCrtParts *p = static_cast<const RsaCrtParts *>(rec);
    RsaPrivateFull full = {p->modulus,   {nullptr, 0}, {nullptr, 0}, p->prime1,
                           p->prime2,    p->exponent1, p->exponent2, p->coefficient};
    if ((rc = InfoHolder_AllocCopy(&key->info, &comp, &full, sizeof full)) != 0) return rc;
    return AddKeyInfo(key, KeyInfo_RsaComponents, comp);
}
int GetCrtParts(void **value, KeyObj *key)
{
    const RsaPrivateFull *c = Components(key);
    if (!c) return ALG_E_KEY_FORM;
    const BerItem *parts[6] = {&c->modulus,   &c->prime1,    &c->prime2,
                               &c->exponent1, &c->exponent2, &c->coefficient};
    return FromComponents(value, key, parts, 6);
}

// The input already has the component layout, so one record is stored under both types and all the
// getters built on Components can succeed.
int SetPrivateFull(KeyObj *key, const void *info)
{
    void *rec;
    int rc = CopyIntegers(key, &rec, static_cast<const BerItem *>(info), 8);
    if (rc || (rc = AddKeyInfo(key, KeyInfo_RsaPrivateFull, rec)) != 0) return rc;
    return AddKeyInfo(key, KeyInfo_RsaComponents, rec);
}
int GetPrivateFull(void **value, KeyObj *key)
{
    const RsaPrivateFull *c = Components(key);
    if (!c) return ALG_E_KEY_FORM;
    const BerItem *parts[8] = {&c->modulus,   &c->publicExponent, &c->privateExponent,
                               &c->prime1,    &c->prime2,         &c->exponent1,
                               &c->exponent2, &c->coefficient};
    return FromComponents(value, key, parts, 8);
}

// The component record is made only as a by-product of SetCrtParts and SetPrivateFull; setting it
// directly is refused.
int SetComponents(KeyObj *, const void *)
{
    return ALG_E_WRONG_KIND;
}

// The DER forms.

const unsigned char kOidRsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
// Accepted when a public key is read, but not for a private key and never written: both encoders
// use kOidRsa.
const unsigned char kOidX500Rsa[] = {0x55, 0x08, 0x01, 0x01};
// The DER NULL, written as the algorithm parameters by both encoders.
const unsigned char kNull[2] = {0x05, 0x00};

// The length is compared first, so the byte comparison never runs past a shorter identifier.
bool OidIs(const BerItem &oid, const unsigned char *want, size_t n)
{
    return oid.length == n && CryptHost_MemCompare(oid.data, want, n) == 0;
}

// Slot numbers in the fields array passed along with the template. They start at 1 because 0 is
// what the entries without a handler carry, and slot 0 of each array is null.
enum { S_OID = 1, S_PARAMS, S_KEY, S_COUNT };
// The SubjectPublicKeyInfo layout: an algorithm sequence, then the key as a bit string whose
// content is a second encoding, described by kRsaPublicTemplate. The parameters may be absent on
// input.
const BerEntry kSpkiTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 0},
    {0x06, BerH_DecodeOctets, BerH_EncodeOctets, S_OID},
    {BER_ANY | BER_OPTIONAL, nullptr, nullptr, S_PARAMS},
    {BER_END, nullptr, nullptr, 0},
    {0x03, BerH_DecodeBits, BerH_EncodeBits, S_KEY},
    {BER_END, nullptr, nullptr, 0},
};

const BerEntry kRsaPublicTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 1},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 2},
    {BER_END, nullptr, nullptr, 0},
};

enum { P_VERSION = 1, P_OID, P_PARAMS, P_KEY, P_COUNT };
// The PKCS #8 wrapper: the octet string in P_KEY holds a complete encoding of its own, described
// by kRsaPrivateTemplate.
const BerEntry kPkcs8Template[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeU32, BerH_EncodeU32, P_VERSION},
    {0x30, nullptr, nullptr, 0},
    {0x06, BerH_DecodeOctets, BerH_EncodeOctets, P_OID},
    {BER_ANY | BER_OPTIONAL, nullptr, nullptr, P_PARAMS},
    {BER_END, nullptr, nullptr, 0},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, P_KEY},
    {BER_END, nullptr, nullptr, 0},
};

// Slot 1 is the version; slots 2 to 9 are the eight integers in the order of RsaPrivateFull.
// SetPrivateDer and GetPrivateDer rely on this when they map item i to slot 2 + i.
const BerEntry kRsaPrivateTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, BerH_DecodeU32, BerH_EncodeU32, 1},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 2},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 3},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 4},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 5},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 6},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 7},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 8},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 9},
    {BER_END, nullptr, nullptr, 0},
};

// A decode that stops early counts as a failure: if the template is satisfied after 98 of 100
// bytes, the result is ALG_E_INPUT.
int DecodeWhole(const BerEntry *tmpl, void **fields, const unsigned char *data, size_t length)
{
    size_t used = 0;
    int rc = Ber_Decode(&used, tmpl, fields, data, length);
    if (rc) return rc;
    return used == length ? 0 : ALG_E_INPUT;
}

// The encoded block is put under the key's tracking first, then a small BerItem record pointing at
// it is allocated; that record is the value returned.
int TrackDer(void **value, KeyObj *key, BerItem *der)
{
    void *block = const_cast<unsigned char *>(der->data);
    int rc = InfoHolder_Track(&key->info, &block, der->length);
    if (rc) return rc;
    void *rec;
    if ((rc = InfoHolder_AllocCopy(&key->info, &rec, der, sizeof *der)) != 0) return rc;
    *value = rec;
    return 0;
}

// Unwraps two layers and stores the integers as public parts, not the DER itself. SetPublicParts
// copies them, so the key keeps no pointer into the caller's encoding.
int SetPublicDer(KeyObj *key, const void *info)
{
    const BerItem *der = static_cast<const BerItem *>(info);
    BerItem oid = {nullptr, 0}, params = {nullptr, 0};
    BerBits bits = {nullptr, 0, 0};
    void *fields[S_COUNT] = {nullptr, &oid, &params, &bits};
    int rc = DecodeWhole(kSpkiTemplate, fields, der->data, der->length);
    if (rc) return rc;
    // The content must be whole bytes, since it is decoded as an encoding in its own right.
    if (bits.unusedBits) return ALG_E_INPUT;
    if (!OidIs(oid, kOidRsa, sizeof kOidRsa) && !OidIs(oid, kOidX500Rsa, sizeof kOidX500Rsa))
        return ALG_E_KEY_FORM;
    BerItem parts[2] = {{nullptr, 0}, {nullptr, 0}};
    void *inner[3] = {nullptr, &parts[0], &parts[1]};
    if ((rc = DecodeWhole(kRsaPublicTemplate, inner, bits.data, bits.length)) != 0) return rc;
    return SetPublicParts(key, parts);
}

// Encodes from the inside out: the two integers first, then that result as the bit string of the
// outer structure.
int GetPublicDer(void **value, KeyObj *key)
{
    void *p;
    int rc = KeyObj_FetchInfo(&p, key, Rec(KeyInfo_RsaPublicParts));
    if (rc) return rc;
    RsaPublicParts *parts = static_cast<RsaPublicParts *>(p);
    BerItem inner = {nullptr, 0};
    void *f1[3] = {nullptr, &parts->modulus, &parts->exponent};
    if ((rc = Ber_EncodeAlloc(&inner, kRsaPublicTemplate, f1)) != 0) return rc;
    BerItem oid = {kOidRsa, sizeof kOidRsa}, params = {kNull, 2}, out = {nullptr, 0};
    BerBits bits = {inner.data, inner.length, 0};
    void *f2[S_COUNT] = {nullptr, &oid, &params, &bits};
    rc = Ber_EncodeAlloc(&out, kSpkiTemplate, f2);
    // Released before rc is tested, so the inner encoding goes on both the success and the failure
    // path.
    CryptHost_WipeFree(const_cast<unsigned char *>(inner.data), inner.length);
    if (rc) return rc;
    return TrackDer(value, key, &out);
}

int SetPrivateDer(KeyObj *key, const void *info)
{
    const BerItem *der = static_cast<const BerItem *>(info);
    // Starts at 1 so that only a version actually decoded as 0 passes the check below;
    // innerVersion is handled the same way.
    uint32_t version = 1;
    BerItem oid = {nullptr, 0}, params = {nullptr, 0}, octets = {nullptr, 0};
    void *fields[P_COUNT] = {nullptr, &version, &oid, &params, &octets};
    int rc = DecodeWhole(kPkcs8Template, fields, der->data, der->length);
    if (rc) return rc;
    if (version != 0) return ALG_E_INPUT;
    if (!OidIs(oid, kOidRsa, sizeof kOidRsa)) return ALG_E_KEY_FORM;
    uint32_t innerVersion = 1;
    BerItem parts[8];
    void *inner[10] = {nullptr, &innerVersion};
    for (int i = 0; i < 8; i++) {
        parts[i].data = nullptr;
        parts[i].length = 0;
        inner[2 + i] = &parts[i];
    }
    if ((rc = DecodeWhole(kRsaPrivateTemplate, inner, octets.data, octets.length)) != 0)
        return rc;
    if (innerVersion != 0) return ALG_E_INPUT;
    // Besides copying the integers, this leaves the component record from which the public and CRT
    // forms can be derived.
    return SetPrivateFull(key, parts);
}

// Needs all eight integers, so a key set from CRT parts alone cannot be written this way. The one
// version variable, 0, serves both layers.
int GetPrivateDer(void **value, KeyObj *key)
{
    void *p;
    int rc = KeyObj_FetchInfo(&p, key, Rec(KeyInfo_RsaPrivateFull));
    if (rc) return rc;
    BerItem *parts = static_cast<BerItem *>(p);
    uint32_t version = 0;
    void *f1[10] = {nullptr, &version};
    for (int i = 0; i < 8; i++) f1[2 + i] = &parts[i];
    BerItem inner = {nullptr, 0};
    if ((rc = Ber_EncodeAlloc(&inner, kRsaPrivateTemplate, f1)) != 0) return rc;
    BerItem oid = {kOidRsa, sizeof kOidRsa}, params = {kNull, 2}, out = {nullptr, 0};
    void *f2[P_COUNT] = {nullptr, &version, &oid, &params, &inner};
    rc = Ber_EncodeAlloc(&out, kPkcs8Template, f2);
    CryptHost_WipeFree(const_cast<unsigned char *>(inner.data), inner.length);
    if (rc) return rc;
    return TrackDer(value, key, &out);
}

} // namespace

// Makes the count of one bits in each byte odd by choosing the lowest bit; the upper seven are
// kept. For 0x03, v is 1 with a single one bit, so the low bit is cleared and the byte becomes
// 0x02.
void Des_SetParity(unsigned char *key, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned v = key[i] >> 1, ones = 0;
        for (; v; v >>= 1) ones += v & 1;
        key[i] = (unsigned char)((key[i] & 0xfe) | ((ones & 1) ? 0 : 1));
    }
}

// Defines a static setter and getter pair and a public function that yields its address. That
// address is what tells one key type from another, so each type needs its own record even where
// functions are shared.
#define KEYTYPE(name, set, get)                                                                   \
    static const KeyInfoType k##name = {set, get};                                                \
    int name(const void **out)                                                                    \
    {                                                                                             \
        *out = &k##name;                                                                          \
        return INFO_KEY;                                                                          \
    }

KEYTYPE(KeyInfo_RawBytes, SetRawBytes, NoGet)
KEYTYPE(KeyInfo_DesKeyPlain, SetDesPlain, GetDesPlain)
KEYTYPE(KeyInfo_DesKey8, SetDes8, GetDes8)
KEYTYPE(KeyInfo_DesKey24, SetDes24, GetDes24)
KEYTYPE(KeyInfo_RsaPublicParts, SetPublicParts, GetPublicParts)
KEYTYPE(KeyInfo_RsaPrivateParts, SetPrivateParts, GetPrivateParts)
KEYTYPE(KeyInfo_RsaCrtParts, SetCrtParts, GetCrtParts)
KEYTYPE(KeyInfo_RsaPrivateFull, SetPrivateFull, GetPrivateFull)
KEYTYPE(KeyInfo_RsaPublicDer, SetPublicDer, GetPublicDer)
KEYTYPE(KeyInfo_RsaPrivateDer, SetPrivateDer, GetPrivateDer)
KEYTYPE(KeyInfo_RsaComponents, SetComponents, NoGet)
