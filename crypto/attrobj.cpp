/*
 * Holds a set of attributes, each an object identifier with its values, as DER bytes, as a parsed
 * list, or as both. Each form is made from the other when asked for: AttrObj_GetDer encodes the
 * list and AttrObj_GetList decodes the DER. Changes are made in the list, after which DropDer
 * discards the DER, while setting new DER discards the list. One template serves both directions,
 * with an AttrWalk carrying the position between its handlers. The calls for signing time,
 * challenge password and postal address build on the general ones and keep their decoded result in
 * the value's cache.
 */
#include "crypto/attrobj.h"

#include "crypto/crypthost.h"

namespace {

// The address of this record is given both at creation and in Check, so the two must go on using
// the same one.
const CryptFamily kAttrFamily = {"attributes object", nullptr};
const CryptFamily kAttrListFamily = {"attribute list", nullptr};

// Only the contents octets, without tag and length, because that is the form DecodeType stores and
// FindRecord compares.
const unsigned char kOidSigningTime[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05};
const unsigned char kOidChallenge[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x07};
const unsigned char kOidPostal[] = {0x55, 0x04, 0x10};

// State of the template's handlers, both ways.
struct AttrWalk {
    CryptObject *list;
    // The attribute being decoded; encoding uses the two indexes below instead. It points into the
    // attrs array, which AppendRecord may move, but that call also sets this pointer anew.
    AttrRecord *current;
    size_t attr;
    size_t value;
    // Set when decoding stops at an attribute without values, so that AttrObj_GetList can tell
    // this case from other decoding errors.
    int emptyAttribute;
};

AttrListData *ListData(CryptObject *list)
{
    return static_cast<AttrListData *>(list->data);
}

// Stores the oid pointer without copying, so the octets must live as long as the list. The array
// may move as it grows, which makes AttrRecord pointers taken earlier invalid.
int AppendRecord(AttrRecord **out, CryptObject *list, const unsigned char *oid, size_t oidLength)
{
    AttrListData *l = ListData(list);
    void *attrs = l->attrs;
    int rc = Crypt_ObjectResizeCopy(&attrs, (l->count + 1) * sizeof(AttrRecord), list);
    if (rc) return rc;
    l->attrs = static_cast<AttrRecord *>(attrs);
    AttrRecord *r = &l->attrs[l->count++];
    r->oid = oid;
    r->oidLength = oidLength;
    r->valueCount = 0;
    r->values = nullptr;
    *out = r;
    return 0;
}

// Keeps the encoding pointer as it is, so the memory must belong to the list. Growing may move the
// values array, and with it an AttrValue that AttrObj_ValueAt gave out before.
int AppendValue(AttrRecord *r, CryptObject *list, const unsigned char *encoding, size_t length)
{
    void *values = r->values;
    int rc = Crypt_ObjectResizeCopy(&values, (r->valueCount + 1) * sizeof(AttrValue), list);
    if (rc) return rc;
    r->values = static_cast<AttrValue *>(values);
    AttrValue *v = &r->values[r->valueCount++];
    v->encoding = encoding;
    v->length = length;
    // Filled by the typed getters on first use. It needs no reset, since the encoding of a stored
    // value is not changed afterwards.
    v->cache = nullptr;
    return 0;
}

// Relies on running after the type and values of the attribute, when a value count of 0 means that
// its set was empty.
int DecodeAttributeEnd(const BerElement *, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    if (!w->current || w->current->valueCount == 0) {
        w->emptyAttribute = 1;
        return CRYPT_E_BER;
    }
    return 0;
}

int DecodeType(const BerElement *el, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    return AppendRecord(&w->current, w->list, el->contents, el->contentsLength);
}

// Stores the element with its header, pointing into the buffer being decoded. That buffer must
// therefore belong to the list, which AttrObj_GetList sees to by copying the DER.
int DecodeValue(const BerElement *el, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    if (!w->current) return CRYPT_E_BER;
    // A total of 0 is worked out from the parts: a header of 2 octets with 5 octets of contents
    // gives 2 + 5 + 2 = 9, the last 2 being the end-of-contents octets.
    size_t length = el->totalLength;
    // An indefinite length: the element runs on to its end-of-contents.
    if (length == 0) length = (size_t)(el->contents - el->start) + el->contentsLength + 2;
    return AppendValue(w->current, w->list, el->start, length);
}

// Decides before each attribute whether another follows. Returning 0 with nothing appended lets
// the encoder go on to the attribute's entries, while a BER_END piece closes the outer set. The
// value index starts again at 0 for each attribute.
int AttributeIterator(BerEncoder *enc, unsigned, int, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    if (w->attr < ListData(w->list)->count) {
        w->value = 0;
        return 0;
    }
    return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
}

int EncodeType(BerEncoder *enc, unsigned, int, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    const AttrRecord &r = ListData(w->list)->attrs[w->attr];
    return Ber_AddPrimitive(enc, r.oid, r.oidLength, 0x06);
}

// Does the same for the values, and on the last one also steps to the next attribute. With two
// attributes of one value each, attr goes 0, 1, 2 and AttributeIterator then ends the set.
int ValueIterator(BerEncoder *enc, unsigned, int, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    if (w->value < ListData(w->list)->attrs[w->attr].valueCount) return 0;
    w->attr++;
    return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
}

int EncodeValue(BerEncoder *enc, unsigned, int, void *field)
{
    AttrWalk *w = static_cast<AttrWalk *>(field);
    // Moves value on for the next call of ValueIterator; without this step the same value would be
    // encoded without end.
    const AttrValue &v = ListData(w->list)->attrs[w->attr].values[w->value++];
    // Raw, because the stored value already has its own tag and length.
    return Ber_AddPiece(enc, v.encoding, v.length, BER_RAW, nullptr);
}

// The data pointer may be used only when this returns 0. Each public call that works on the data
// directly starts here.
int Check(AttrObjData **data, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    void *d;
    int rc = Crypt_CheckObject(&d, obj, &kAttrFamily);
    *data = static_cast<AttrObjData *>(d);
    return rc ? Crypt_ErrorWhile("reading attributes object", rc, CRYPT_E_ATTRIBUTES_OBJ, sink)
              : 0;
}

// Returns the first record with this identifier. The lengths are compared first, so the memory
// comparison does not run past the shorter of the two. Decoding appends a record for each
// attribute it meets, so repeated types in the DER stay separate records.
AttrRecord *FindRecord(CryptObject *list, const unsigned char *oid, size_t oidLength,
                       size_t *index = nullptr)
{
    AttrListData *l = ListData(list);
    for (size_t i = 0; i < l->count; i++) {
        AttrRecord *r = &l->attrs[i];
        if (r->oidLength == oidLength && CryptHost_MemCompare(r->oid, oid, oidLength) == 0) {
            if (index) *index = i;
            return r;
        }
    }
    return nullptr;
}

// After a change the DER no longer matches the list: drop it.
void DropDer(CryptObject *obj, CryptObject *list)
{
    // The list is a child object and survives, but the stored DER is gone. A pointer got from
    // AttrObj_GetDer must not be used after a change.
    Crypt_ClearObjectKeepChild(obj, list);
    // Set again after the clear, since the list is now the only form left to encode from.
    static_cast<AttrObjData *>(obj->data)->list = list;
}

// One whole element with a definite length.
bool IsOneElement(const unsigned char *encoding, size_t length)
{
    size_t total, further;
    if (Ber_ReadHeader(&total, nullptr, &further, nullptr, encoding, length)) return false;
    // Two octets 05 00 give a total of 2 and pass with length 2; with one more octet behind them
    // the length is 3 and they are refused. An indefinite length gives 0, which cannot match
    // because the caller has already refused an empty encoding.
    return total == length;
}

bool IsLineTag(unsigned tag)
{
    return tag == ATTR_TAG_PRINTABLE || tag == ATTR_TAG_T61;
}

// Shared by reading and writing, so that what can be added can also be read back. A line has 1 to
// 30 octets, and only printable strings have their characters checked.
int CheckLine(unsigned tag, const unsigned char *text, size_t length)
{
    if (!IsLineTag(tag)) return CRYPT_E_ATTR_VALUE_TAG;
    if (length == 0 || length > POSTAL_LINE_MAX) return CRYPT_E_ATTR_VALUE_LEN;
    if (tag == ATTR_TAG_PRINTABLE && !Ber_IsPrintableString(text, length))
        return CRYPT_E_ATTR_VALUE;
    return 0;
}

// Splits the sequence into lines without copying: each text pointer leads into the value's
// encoding and is good only as long as that is.
int DecodePostal(PostalAddress *out, const AttrValue *v)
{
    size_t total, further;
    unsigned tag;
    BerItem contents;
    // A total of 0 stands for an indefinite length, which is refused here and for each line, as
    // the loop needs a real total to step by.
    if (Ber_ReadHeader(&total, &tag, &further, &contents, v->encoding, v->length) || total == 0)
        return CRYPT_E_BER;
    if (tag != 0x30 || further) return CRYPT_E_ATTR_VALUE_TAG;
    out->lineCount = 0;
    const unsigned char *p = contents.data;
    size_t left = contents.length;
    while (left) {
        BerItem text;
        if (Ber_ReadHeader(&total, &tag, &further, &text, p, left) || total == 0)
            return CRYPT_E_BER;
        // Tested before the line is stored, so that an address with too many lines cannot write
        // past the end of the array.
        if (out->lineCount == POSTAL_ADDRESS_LINES) return CRYPT_E_BER;
        if (further) return CRYPT_E_ATTR_VALUE_TAG;
        int rc = CheckLine(tag, text.data, text.length);
        if (rc) return rc;
        PostalAddressLine &line = out->lines[out->lineCount++];
        line.tag = tag;
        line.text = text.data;
        line.length = text.length;
        // The total includes the header: a line of 5 characters takes 7 octets, so both p and left
        // move by 7.
        p += total;
        left -= total;
    }
    // An address without lines is an error, just as AttrObj_AddPostalAddress refuses to write one.
    return out->lineCount ? 0 : CRYPT_E_BER;
}

// The text is not copied but points into the value's encoding. The list owns both, so they live
// equally long.
struct PasswordCache {
    unsigned tag;
    const unsigned char *text;
    size_t length;
};

} // namespace

const BerItem AttrOid_SigningTime = {kOidSigningTime, sizeof kOidSigningTime};
const BerItem AttrOid_ChallengePassword = {kOidChallenge, sizeof kOidChallenge};
const BerItem AttrOid_PostalAddress = {kOidPostal, sizeof kOidPostal};

// A set of sequences, each holding an identifier and a set of values of whatever type. The last
// number in a row is the index in the fields array of the argument its handlers get: EncodeType
// and DecodeType receive fields[3]. A new row therefore means changing the arrays in
// AttrList_Encode and AttrObj_GetList too.
const BerEntry Attr_Template[] = {
    {0x31 | BER_OF, nullptr, AttributeIterator, 1},
    {0x30, DecodeAttributeEnd, nullptr, 2},
    {0x06, DecodeType, EncodeType, 3},
    {0x31 | BER_OF, nullptr, ValueIterator, 4},
    {BER_ANY, DecodeValue, EncodeValue, 5},
    {BER_END, nullptr, nullptr, 0},
};

int AttrObj_Create(CryptObject **out)
{
    return Crypt_NewObject(out, nullptr, sizeof(AttrObjData), &kAttrFamily) ? CRYPT_E_MEMORY : 0;
}

void AttrObj_Clear(CryptObject *obj)
{
    Crypt_ClearObject(obj);
}

void AttrObj_Destroy(CryptObject **obj)
{
    Crypt_FreeObject(obj);
}

static int Adopt(CryptObject *obj, void *block, size_t length)
{
    // Handing over the block comes before clearing, so a failure here leaves the old contents in
    // place.
    int rc = Crypt_ObjectAdopt(&block, length, obj);
    if (rc) return rc;
    Crypt_ClearObjectKeepBlock(obj, block);
    // Everything but the new block has been cleared, so the list made from the earlier DER is gone
    // and will be decoded again on demand.
    AttrObjData *d = static_cast<AttrObjData *>(obj->data);
    d->der = static_cast<unsigned char *>(block);
    d->derLength = length;
    return 0;
}

int AttrObj_SetDer(CryptObject *obj, const unsigned char *der, size_t length,
                   const Crypt_ErrorSink *sink)
{
    AttrObjData *d;
    int rc = Check(&d, obj, sink);
    if (rc) return rc;
    BerItem out;
    // Accepts BER and converts it into a new DER buffer, which the object then takes over; the
    // caller keeps its own input.
    if ((rc = Ber_ToDerMapped(&out, Attr_Template, nullptr, der, length)) != 0) return rc;
    return Adopt(obj, const_cast<unsigned char *>(out.data), out.length);
}

// For bytes that are already DER: they are copied without being parsed, so an error in them shows
// only when AttrObj_GetList decodes them.
int AttrObj_SetDerCopy(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    AttrObjData *d;
    int rc = Check(&d, obj, sink);
    if (rc) return rc;
    void *block = CryptHost_Alloc(der->length);
    if (!block) return CRYPT_E_MEMORY;
    CryptHost_MemCopy(block, der->data, der->length);
    return Adopt(obj, block, der->length);
}

// Takes the contents of a set whose own tag was replaced by an implicit one. They are given the
// set tag 0x31 again so that the usual template fits.
int AttrObj_SetImplicit(CryptObject *obj, const BerItem *contents, const Crypt_ErrorSink *sink)
{
    AttrObjData *d;
    int rc = Check(&d, obj, sink);
    if (rc) return rc;
    BerItem set;
    if ((rc = Ber_WrapMapped(&set, contents->data, contents->length, 0x31)) != 0) return rc;
    rc = AttrObj_SetDer(obj, set.data, set.length, sink);
    // The wrapped set is only a temporary: AttrObj_SetDer made its own converted copy, so this one
    // is freed on success and failure alike.
    CryptHost_WipeFree(const_cast<unsigned char *>(set.data), set.length);
    return rc;
}

// The walk starts at the first attribute with all else at zero. The caller owns the resulting
// buffer.
int AttrList_Encode(BerItem *der, CryptObject *list)
{
    AttrWalk w = {list, nullptr, 0, 0, 0};
    void *fields[6] = {nullptr, &w, nullptr, &w, &w, &w};
    return Ber_EncodeMapped(der, Attr_Template, fields);
}

int AttrObj_GetDer(const unsigned char **der, size_t *length, CryptObject *obj,
                   const Crypt_ErrorSink *sink)
{
    AttrObjData *d;
    int rc = Check(&d, obj, sink);
    if (rc) return rc;
    // Encodes only when no DER is stored, so repeated calls return the same pointer. The memory
    // belongs to the object, and the caller must not free it.
    if (!d->der) {
        if (!d->list) return CRYPT_E_ATTRIBUTES_OBJ;
        BerItem out;
        if ((rc = AttrList_Encode(&out, d->list)) != 0) return rc;
        void *block = const_cast<unsigned char *>(out.data);
        // The object takes over the encoded buffer and frees it along with its other blocks.
        if ((rc = Crypt_ObjectAdopt(&block, out.length, obj)) != 0) return rc;
        d->der = static_cast<unsigned char *>(block);
        d->derLength = out.length;
    }
    *der = d->der;
    *length = d->derLength;
    return 0;
}

int AttrObj_GetContents(BerItem *contents, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    BerItem der;
    int rc = AttrObj_GetDer(&der.data, &der.length, obj, sink);
    if (rc) return rc;
    // The counterpart of AttrObj_SetImplicit: gives the contents without the set's tag and length.
    return Ber_UnwrapMapped(contents, 0x31, &der);
}

// The create flag matters only when the object holds neither form: with 0 that is an error,
// otherwise a new empty list is made. Calls that only read pass 0, calls that change the list pass
// 1.
int AttrObj_GetList(CryptObject **list, CryptObject *obj, int create, const Crypt_ErrorSink *sink)
{
    AttrObjData *d;
    int rc = Check(&d, obj, sink);
    if (rc) return rc;
    if (d->list) {
        *list = d->list;
        return 0;
    }
    void *data;
    if (!d->der) {
        if (!create) return CRYPT_E_ATTRIBUTES_OBJ;
        Crypt_ClearObject(obj);
        if ((rc = Crypt_NewChildObject(&d->list, &data, sizeof(AttrListData), &kAttrListFamily,
                                       obj)) != 0)
            return rc;
        *list = d->list;
        return 0;
    }
    CryptObject *l;
    if ((rc = Crypt_NewChildObject(&l, &data, sizeof(AttrListData), &kAttrListFamily, obj)) != 0)
        return rc;
    void *copy;
    // The records point into the decoded bytes, and DropDer discards the object's DER while the
    // list lives on. The list therefore needs a copy of its own.
    if ((rc = Crypt_ObjectAllocCopy(&copy, d->der, d->derLength, l)) == 0) {
        AttrWalk w = {l, nullptr, 0, 0, 0};
        void *fields[6] = {nullptr, nullptr, &w, &w, nullptr, &w};
        size_t used = 0;
        rc = Ber_DecodeMapped(&used, Attr_Template, fields, static_cast<unsigned char *>(copy),
                              d->derLength);
        // An attribute without values is reported as a plain BER error; other decoding errors go
        // through the sink with some context.
        if (rc && w.emptyAttribute) rc = CRYPT_E_BER;
        else if (rc) rc = Crypt_ErrorWhile("decoding attribute DER", rc, CRYPT_E_ATTRIBUTES_OBJ,
                                           sink);
    }
    if (rc) {
        // Frees the half-filled list. The object's list pointer is set only after success, so its
        // DER remains usable.
        Crypt_FreeChildObject(&l, obj);
        return rc;
    }
    d->list = l;
    *list = l;
    return 0;
}

int AttrObj_TypeCount(size_t *count, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 0, sink);
    if (rc == 0) *count = ListData(list)->count;
    return rc;
}

int AttrObj_TypeAt(const unsigned char **oid, size_t *oidLength, CryptObject *obj, size_t index,
                   const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 0, sink);
    if (rc) return rc;
    // The index follows the order of the list, which is that of the DER with later additions at
    // the end.
    if (index >= ListData(list)->count) return CRYPT_E_INDEX;
    *oid = ListData(list)->attrs[index].oid;
    *oidLength = ListData(list)->attrs[index].oidLength;
    return 0;
}

int AttrObj_ValueCount(size_t *count, CryptObject *obj, const unsigned char *oid,
                       size_t oidLength, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 0, sink);
    if (rc) return rc;
    AttrRecord *r = FindRecord(list, oid, oidLength);
    // An absent type is an error and not a count of 0.
    if (!r) return CRYPT_E_ATTR_NOT_FOUND;
    *count = r->valueCount;
    return 0;
}

// Points into the list's own array, so the pointer is good only until a value is added to this
// type.
int AttrObj_ValueAt(AttrValue **value, CryptObject *obj, const unsigned char *oid,
                    size_t oidLength, size_t index, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 0, sink);
    if (rc) return rc;
    AttrRecord *r = FindRecord(list, oid, oidLength);
    if (!r) return CRYPT_E_ATTR_NOT_FOUND;
    if (index >= r->valueCount) return CRYPT_E_INDEX;
    *value = &r->values[index];
    return 0;
}

int AttrObj_GetValue(const unsigned char **encoding, size_t *length, CryptObject *obj,
                     const unsigned char *oid, size_t oidLength, size_t index,
                     const Crypt_ErrorSink *sink)
{
    AttrValue *v;
    int rc = AttrObj_ValueAt(&v, obj, oid, oidLength, index, sink);
    if (rc) return rc;
    *encoding = v->encoding;
    *length = v->length;
    return 0;
}

// Splits a stored value into tag and contents without copying. An indefinite length is refused,
// because a total of 0 gives no definite end.
static int ValueParts(unsigned *tag, BerItem *contents, const AttrValue *v)
{
    size_t total, further;
    if (Ber_ReadHeader(&total, tag, &further, contents, v->encoding, v->length))
        return CRYPT_E_BER;
    if (further) return CRYPT_E_ATTR_VALUE_TAG;
    if (total == 0) return CRYPT_E_ATTR_VALUE;
    return 0;
}

int AttrObj_GetValueParts(unsigned *tag, const unsigned char **contents, size_t *length,
                          CryptObject *obj, const unsigned char *oid, size_t oidLength,
                          size_t index, const Crypt_ErrorSink *sink)
{
    AttrValue *v;
    int rc = AttrObj_ValueAt(&v, obj, oid, oidLength, index, sink);
    if (rc) return rc;
    BerItem c;
    if ((rc = ValueParts(tag, &c, v)) != 0) return rc;
    *contents = c.data;
    *length = c.length;
    return 0;
}

// For attributes that may have only one value: a missing type and a wrong number of values give
// different errors.
int AttrObj_SingleValue(AttrValue **value, CryptObject *obj, const unsigned char *oid,
                        size_t oidLength, const Crypt_ErrorSink *sink)
{
    size_t count;
    int rc = AttrObj_ValueCount(&count, obj, oid, oidLength, sink);
    if (rc) return rc;
    if (count != 1) return CRYPT_E_ATTR_VALUE_COUNT;
    return AttrObj_ValueAt(value, obj, oid, oidLength, 0, sink);
}

int AttrObj_AddValueEncoded(CryptObject *obj, const unsigned char *oid, size_t oidLength,
                            const unsigned char *encoding, size_t length,
                            const Crypt_ErrorSink *sink)
{
    if (length == 0) return CRYPT_E_ATTR_VALUE_LEN;
    // A value goes out as it is: it must be one element, or the set's
    // encoding would be broken.
    if (!IsOneElement(encoding, length)) return CRYPT_E_ATTR_VALUE;
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 1, sink);
    if (rc) return rc;
    // A type already present gets one more value, otherwise a new record is made. Equal values are
    // not looked for, so adding the same one twice stores it twice.
    AttrRecord *r = FindRecord(list, oid, oidLength);
    void *copy;
    if (!r) {
        if ((rc = Crypt_ObjectAllocCopy(&copy, oid, oidLength, list)) != 0) return rc;
        if ((rc = AppendRecord(&r, list, static_cast<unsigned char *>(copy), oidLength)) != 0)
            return rc;
    }
    if ((rc = Crypt_ObjectAllocCopy(&copy, encoding, length, list)) != 0) return rc;
    if ((rc = AppendValue(r, list, static_cast<unsigned char *>(copy), length)) != 0) return rc;
    // Comes last, once the list holds the new value, so that the next AttrObj_GetDer encodes it.
    DropDer(obj, list);
    return 0;
}

int AttrObj_AddValue(CryptObject *obj, const unsigned char *oid, size_t oidLength, unsigned tag,
                     const unsigned char *contents, size_t length, const Crypt_ErrorSink *sink)
{
    // In BER, five low bits all set announce a tag of several octets, so 0x3f is refused while
    // 0x13 passes. Above 0xff the tag would not fit its single octet.
    if ((tag & 0x1f) == 0x1f || tag > 0xff) return CRYPT_E_ATTR_VALUE_TAG;
    BerItem enc;
    int rc = Ber_WrapMapped(&enc, contents, length, tag);
    if (rc) return rc;
    rc = AttrObj_AddValueEncoded(obj, oid, oidLength, enc.data, enc.length, sink);
    // AttrObj_AddValueEncoded stores a copy, so the wrapped value is wiped and freed whatever the
    // result.
    CryptHost_WipeFree(const_cast<unsigned char *>(enc.data), enc.length);
    return rc;
}

int AttrObj_Remove(CryptObject *obj, const unsigned char *oid, size_t oidLength,
                   const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = AttrObj_GetList(&list, obj, 1, sink);
    if (rc) return rc;
    size_t i;
    // A type that is not there counts as removed, which lets the setters call this without looking
    // first.
    if (!FindRecord(list, oid, oidLength, &i)) return 0;
    AttrListData *l = ListData(list);
    // Closes the gap: with 4 records and i = 1, the 4 - 1 - 1 = 2 records behind it move down by
    // one. For the last record nothing is moved.
    CryptHost_MemMove(&l->attrs[i], &l->attrs[i + 1], (l->count - i - 1) * sizeof(AttrRecord));
    l->count--;
    DropDer(obj, list);
    return 0;
}

int AttrObj_GetSigningTime(uint32_t *seconds, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    AttrValue *v;
    int rc = AttrObj_SingleValue(&v, obj, AttrOid_SigningTime.data, AttrOid_SigningTime.length,
                                 sink);
    if (rc) return rc;
    if (!v->cache) {
        unsigned tag;
        BerItem c;
        if ((rc = ValueParts(&tag, &c, v)) != 0) return rc;
        if (tag != ATTR_TAG_UTC_TIME) return CRYPT_E_ATTR_VALUE_TAG;
        uint32_t t;
        if (Utc_ToSeconds(&t, c.data, c.length)) return CRYPT_E_ATTR_VALUE;
        void *block;
        // The cache is allocated from the list and not from the object: DropDer clears the
        // object's other blocks but keeps the list, and the cached pointer has to survive that.
        // The list is set by now, since AttrObj_SingleValue went through AttrObj_GetList.
        if ((rc = Crypt_ObjectAllocCopy(&block, &t, sizeof t, static_cast<AttrObjData *>(
                                                                    obj->data)->list)) != 0)
            return rc;
        v->cache = block;
    }
    *seconds = *static_cast<uint32_t *>(v->cache);
    return 0;
}

int AttrObj_SetSigningTime(CryptObject *obj, uint32_t seconds, const Crypt_ErrorSink *sink)
{
    // A UTC time in the form YYMMDDHHMMSSZ has 13 characters, which leaves room to spare.
    unsigned char text[16];
    size_t n;
    int rc = Utc_FromSeconds(text, &n, seconds);
    // The conversion comes before the removal, so a time that cannot be written leaves the old
    // value in place. Its error is an algorithm-layer code and is mapped to one of this layer.
    if (rc) return Crypt_MapAlgError(rc);
    if ((rc = AttrObj_Remove(obj, AttrOid_SigningTime.data, AttrOid_SigningTime.length, sink)) !=
        0)
        return rc;
    return AttrObj_AddValue(obj, AttrOid_SigningTime.data, AttrOid_SigningTime.length,
                            ATTR_TAG_UTC_TIME, text, n, sink);
}

int AttrObj_GetChallengePassword(unsigned *tag, const unsigned char **text, size_t *length,
                                 CryptObject *obj, const Crypt_ErrorSink *sink)
{
    AttrValue *v;
    int rc = AttrObj_SingleValue(&v, obj, AttrOid_ChallengePassword.data,
                                 AttrOid_ChallengePassword.length, sink);
    if (rc) return rc;
    if (!v->cache) {
        PasswordCache p;
        BerItem c;
        if ((rc = ValueParts(&p.tag, &c, v)) != 0) return rc;
        // Only a printable string has its characters checked; T61 text is taken as it stands.
        if (p.tag == ATTR_TAG_PRINTABLE) {
            if (!Ber_IsPrintableString(c.data, c.length)) return CRYPT_E_ATTR_VALUE;
        } else if (p.tag != ATTR_TAG_T61) {
            return CRYPT_E_ATTR_VALUE_TAG;
        }
        // Points into the value's encoding, so the text has no terminating zero and must be read
        // by its length.
        p.text = c.data;
        p.length = c.length;
        void *block;
        if ((rc = Crypt_ObjectAllocCopy(&block, &p, sizeof p,
                                        static_cast<AttrObjData *>(obj->data)->list)) != 0)
            return rc;
        v->cache = block;
    }
    const PasswordCache *p = static_cast<PasswordCache *>(v->cache);
    *tag = p->tag;
    *text = p->text;
    *length = p->length;
    return 0;
}

int AttrObj_SetChallengePassword(CryptObject *obj, unsigned tag, const unsigned char *text,
                                 size_t length, const Crypt_ErrorSink *sink)
{
    // Tag and text are checked before the old password is removed, so a refused one changes
    // nothing. CheckLine is not used here, as its limit of 30 octets is for postal lines.
    if (!IsLineTag(tag)) return CRYPT_E_ATTR_VALUE_TAG;
    if (tag == ATTR_TAG_PRINTABLE && !Ber_IsPrintableString(text, length))
        return CRYPT_E_ATTR_VALUE;
    int rc = AttrObj_Remove(obj, AttrOid_ChallengePassword.data, AttrOid_ChallengePassword.length,
                            sink);
    if (rc) return rc;
    return AttrObj_AddValue(obj, AttrOid_ChallengePassword.data, AttrOid_ChallengePassword.length,
                            tag, text, length, sink);
}

int AttrObj_PostalAddressCount(size_t *count, CryptObject *obj, const Crypt_ErrorSink *sink)
{
    // An object without postal addresses gives CRYPT_E_ATTR_NOT_FOUND and leaves the count unset.
    return AttrObj_ValueCount(count, obj, AttrOid_PostalAddress.data, AttrOid_PostalAddress.length,
                              sink);
}

int AttrObj_GetPostalAddress(const PostalAddress **address, CryptObject *obj, size_t index,
                             const Crypt_ErrorSink *sink)
{
    AttrValue *v;
    int rc = AttrObj_ValueAt(&v, obj, AttrOid_PostalAddress.data, AttrOid_PostalAddress.length,
                             index, sink);
    if (rc) return rc;
    // Decoded once for each value; later calls return the same structure, which belongs to the
    // list.
    if (!v->cache) {
        PostalAddress a;
        if ((rc = DecodePostal(&a, v)) != 0) return rc;
        void *block;
        if ((rc = Crypt_ObjectAllocCopy(&block, &a, sizeof a,
                                        static_cast<AttrObjData *>(obj->data)->list)) != 0)
            return rc;
        v->cache = block;
    }
    *address = static_cast<PostalAddress *>(v->cache);
    return 0;
}

// Adds a further address instead of replacing, unlike the setters above, so one object can hold
// several, read by index.
int AttrObj_AddPostalAddress(CryptObject *obj, const PostalAddress *address,
                             const Crypt_ErrorSink *sink)
{
    if (address->lineCount < 1 || address->lineCount > POSTAL_ADDRESS_LINES)
        return CRYPT_E_ATTR_VALUE;
    // Each line is at most 2 + 30 octets, so the lines fit one buffer.
    unsigned char lines[POSTAL_ADDRESS_LINES * (2 + POSTAL_LINE_MAX)];
    size_t used = 0;
    for (size_t i = 0; i < address->lineCount; i++) {
        const PostalAddressLine &line = address->lines[i];
        int rc = CheckLine(line.tag, line.text, line.length);
        if (rc) return rc;
        lines[used++] = (unsigned char)line.tag;
        // One length octet is enough because CheckLine has limited the line to 30. A printable
        // line of 7 characters becomes 13 07 and the text, 9 octets in all.
        lines[used++] = (unsigned char)line.length;
        CryptHost_MemCopy(lines + used, line.text, line.length);
        used += line.length;
    }
    BerItem enc;
    int rc = Ber_WrapMapped(&enc, lines, used, 0x30);
    // Wiped before the result is looked at, so the lines do not stay on the stack when the
    // wrapping fails.
    CryptHost_MemFill(lines, 0, sizeof lines);
    if (rc) return rc;
    rc = AttrObj_AddValueEncoded(obj, AttrOid_PostalAddress.data, AttrOid_PostalAddress.length,
                                 enc.data, enc.length, sink);
    CryptHost_WipeFree(const_cast<unsigned char *>(enc.data), enc.length);
    return rc;
}

int AttrObj_RemovePostalAddress(CryptObject *obj, const Crypt_ErrorSink *sink)
{
    // Removes the type's record with all its values, not a single address.
    return AttrObj_Remove(obj, AttrOid_PostalAddress.data, AttrOid_PostalAddress.length, sink);
}
