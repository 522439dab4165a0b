/*
 * Holds an X.500 name in up to three forms, DER, a list of attribute values (AVAs) and display
 * text, and makes each from another when it is first asked for. The object stores the DER itself;
 * the other forms are views, each known by its builder function, which can also turn the view back
 * into DER. Name_Template drives both directions: its handlers fill an AVA list while decoding and
 * walk it while encoding. A change made through NameObj_AddAva clears the name and keeps only the
 * list, so DER and text are made afresh on the next request.
 */
#include "crypto/nameobj.h"

#include "crypto/crypthost.h"

#include <stdint.h>

namespace {

const CryptFamily kNameFamily = {"name object", nullptr};
const CryptFamily kAvaListFamily = {"name object AVA list", nullptr};

// Decoding and encoding state of the Name template's handlers.
struct NameWalk {
    // Decoding: the next AVA opens a new RDN. Encoding: the RDN just opened still needs its first
    // AVA.
    int flag;
    // Type of the AVA being decoded, held until its value arrives.
    BerItem oid;
    CryptObject *list;
    // Next AVA to encode; only EncodeValue moves it on.
    size_t index;
};

// The next AVA belongs to a new SET. Together with AvaEnded this gives the newRdn marks: SETs
// holding {A, B} and {C} yield 1, 0, 1.
int RdnEnded(const BerElement *, void *field)
{
    static_cast<NameWalk *>(field)->flag = 1;
    return 0;
}

int AvaEnded(const BerElement *, void *field)
{
    static_cast<NameWalk *>(field)->flag = 0;
    return 0;
}

// Runs at the value, when the type is already in w->oid. A known type is stored with the table's
// own OID bytes; an unknown one is allowed and keeps pointing into the decoded input. A known type
// with a wrong tag or length fails the whole name.
int AppendAva(const BerElement *el, void *field)
{
    NameWalk *w = static_cast<NameWalk *>(field);
    unsigned tag = el->tag & 0xff;
    const unsigned char *oid = w->oid.data;
    int rc = NameAttr_Check(&oid, w->oid.data, w->oid.length, tag, el->contentsLength);
    if (rc == CRYPT_E_NOT_FOUND) oid = w->oid.data;
    else if (rc) return rc;
    return AvaList_Append(nullptr, w->list, oid, w->oid.length, tag, el->contents,
                          el->contentsLength, w->flag);
}

AvaListData *ListData(CryptObject *list)
{
    return static_cast<AvaListData *>(list->data);
}

// Encoding side of the outer SEQUENCE OF: a plain return of 0 asks for one more SET, and appending
// the BER_END piece closes the sequence once all AVAs are used.
int RdnIterator(BerEncoder *enc, unsigned, int, void *field)
{
    NameWalk *w = static_cast<NameWalk *>(field);
    if (w->index < ListData(w->list)->count) {
        w->flag = 1;
        return 0;
    }
    return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
}

int AvaIterator(BerEncoder *enc, unsigned, int, void *field)
{
    NameWalk *w = static_cast<NameWalk *>(field);
    AvaListData *l = ListData(w->list);
    if (w->index < l->count) {
        // The first AVA of a SET is taken whatever its newRdn says; without the flag, its mark of
        // 1 would close the SET while still empty.
        if (w->flag) {
            w->flag = 0;
            return 0;
        }
        // Later AVAs stay in this SET until one is marked as opening a new RDN. With marks 1, 0, 1
        // the first SET gets two AVAs and the second gets one.
        if (l->avas[w->index].newRdn == 0) return 0;
    }
    w->flag = 0;
    return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
}

int EncodeType(BerEncoder *enc, unsigned, int, void *field)
{
    NameWalk *w = static_cast<NameWalk *>(field);
    const Ava &a = ListData(w->list)->avas[w->index];
    return Ber_AddPrimitive(enc, a.oid, a.oidLength, 0x06);
}

// Moves the index on, so it has to run after EncodeType, which reads the same AVA. The template's
// order ensures that.
int EncodeValue(BerEncoder *enc, unsigned, int, void *field)
{
    NameWalk *w = static_cast<NameWalk *>(field);
    const Ava &a = ListData(w->list)->avas[w->index++];
    return Ber_AddPrimitive(enc, a.value, a.valueLength, a.tag);
}

int Check(NameObjData **data, CryptObject *name, const Crypt_ErrorSink *sink)
{
    void *d;
    int rc = Crypt_CheckObject(&d, name, &kNameFamily);
    *data = static_cast<NameObjData *>(d);
    return rc ? Crypt_ErrorWhile("reading name object", rc, CRYPT_E_NAME_OBJ, sink) : 0;
}

int RecordDer(CryptObject *name, void *block, size_t length)
{
    NameObjData *d = static_cast<NameObjData *>(name->data);
    d->der = static_cast<unsigned char *>(block);
    d->derLength = length;
    return 0;
}

#define OID_ATTR(x) 0x55, 0x04, x
// Rows are 9 bytes wide and the shorter OIDs are filled up with zeros, so the length has to come
// from the table that points here.
const unsigned char kOids[18][9] = {
    {OID_ATTR(6)},  {OID_ATTR(8)},  {OID_ATTR(7)},  {OID_ATTR(10)}, {OID_ATTR(11)},
    {OID_ATTR(3)},  {OID_ATTR(12)}, {OID_ATTR(9)},  {OID_ATTR(17)},
    // 1.2.840.113635.1.4.n
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 6},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 8},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 7},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 10},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 11},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 3},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 12},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 9},
    {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04, 17},
};

// A space at either end or one of the separator characters would make the text ambiguous. An empty
// value needs no quotes.
bool NeedsQuotes(const unsigned char *v, size_t n)
{
    if (n && (v[0] == ' ' || v[n - 1] == ' ')) return true;
    for (size_t i = 0; i < n; i++)
        for (const char *p = ",=\"+<>#;"; *p; p++)
            if (v[i] == (unsigned char)*p) return true;
    return false;
}

// One subidentifier, the base-128 groups g[0..n) with bit 7 marking
// continuation, less `minus`, in decimal at out (room for 3n+1 characters:
// n groups are 7n bits, at most 2.11n digits); limbs has room for n/4+1
// words. Arcs have no size limit, so the value is cut into 32-bit words
// and divided by 10^9 for nine digits a pass. Gives the digit count.
size_t ArcDecimal(char *out, uint32_t *limbs, const unsigned char *g, size_t n, unsigned minus)
{
    size_t count = 0;
    uint64_t acc = 0;
    unsigned bits = 0;
    // Goes from the last group, the lowest 7 bits, upwards. acc holds fewer than 32 bits before
    // each addition, so the 64-bit word can't overflow.
    for (size_t i = n; i-- > 0;) {
        acc |= (uint64_t)(g[i] & 0x7f) << bits;
        if ((bits += 7) >= 32) {
            limbs[count++] = (uint32_t)acc;
            acc >>= 32;
            bits -= 32;
        }
    }
    if (bits) limbs[count++] = (uint32_t)acc;
    // Subtracts with a borrow across words. The octets 88 37 hold 8 x 128 + 55 = 1079; less 80
    // this is 999, the second arc of 2.999.
    for (size_t i = 0; i < count && minus; i++) {
        uint32_t was = limbs[i];
        limbs[i] = was - minus;
        minus = was < minus ? 1 : 0;
    }
    while (count && limbs[count - 1] == 0) count--;
    size_t digits = 0;
    do {
        uint64_t rem = 0;
        for (size_t i = count; i-- > 0;) {
            // rem is below 10^9, so the quotient fits in 32 bits again.
            uint64_t cur = rem << 32 | limbs[i];
            limbs[i] = (uint32_t)(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        while (count && limbs[count - 1] == 0) count--;
        // Digits go out lowest first; a chunk below the top is nine wide.
        for (int k = 0; k < 9 && (count || rem || k == 0); k++) {
            out[digits++] = (char)('0' + rem % 10);
            rem /= 10;
        }
    } while (count);
    // The digits were produced lowest first; turn them round.
    for (size_t i = 0, j = digits - 1; i < j; i++, j--) {
        char c = out[i];
        out[i] = out[j];
        out[j] = c;
    }
    return digits;
}

// The dotted form after "OID.". Contents that are no OBJECT IDENTIFIER
// (none at all, a last octet that promises more, a subidentifier padded
// with a leading 0x80) are refused with 266 rather than printed as some
// other OID.
int AppendOid(char **t, size_t *size, const unsigned char *oid, size_t n, CryptObject *owner)
{
    if (n == 0 || (oid[n - 1] & 0x80)) return CRYPT_E_BER;
    // 0x80 is an error only at the start of a subidentifier, where the octet before it has bit 7
    // clear or doesn't exist; inside one it is a valid group of zeros.
    for (size_t i = 0; i < n; i++)
        if (oid[i] == 0x80 && (i == 0 || !(oid[i - 1] & 0x80))) return CRYPT_E_BER;
    size_t words = n / 4 + 1, room = 3 * n + 1;
    // One block serves both scratch areas, with the words first so that they are aligned.
    size_t scratch = words * sizeof(uint32_t) + room;
    void *block = CryptHost_Alloc(scratch);
    if (!block) return CRYPT_E_MEMORY;
    uint32_t *limbs = static_cast<uint32_t *>(block);
    char *digits = static_cast<char *>(block) + words * sizeof(uint32_t);
    int rc = Text_Append(t, size, "OID.", 4, owner);
    for (size_t at = 0; at < n && rc == 0;) {
        // Finds the end of this subidentifier. The scan stops inside the input because the last
        // octet is known to have bit 7 clear.
        size_t end = at;
        while (oid[end] & 0x80) end++;
        end++;
        unsigned minus = 0;
        if (at == 0) {
            // The first subidentifier holds two arcs: 40 x first + second,
            // the first at most 2.
            unsigned first = end == 1 && oid[0] < 80 ? oid[0] / 40 : 2;
            minus = 40 * first;
            rc = Text_Decimal(t, size, first, owner);
        }
        if (rc == 0) rc = Text_Append(t, size, ".", 1, owner);
        if (rc == 0)
            rc = Text_Append(t, size, digits, ArcDecimal(digits, limbs, oid + at, end - at, minus),
                             owner);
        at = end;
    }
    CryptHost_WipeFree(block, scratch);
    return rc;
}

// Writes one AVA as type, tag mark and value. The type is its short name from the table, or the
// dotted OID when the table has none.
int AppendAvaText(char **t, size_t *size, const Ava &a, CryptObject *owner)
{
    int rc = 0;
    const char *shortName = nullptr;
    for (const NameAttrRow &row : NameShortNameTable)
        if (row.oidLength == a.oidLength && CryptHost_MemCompare(row.oid, a.oid, a.oidLength) == 0)
            shortName = row.shortName;
    if (shortName) rc = Text_Append(t, size, shortName, CryptHost_StrLen(shortName), owner);
    else rc = AppendOid(t, size, a.oid, a.oidLength, owner);
    if (rc) return rc;
    // The tag shows in the text: a printable string has a bare equals sign, T61 adds <>, and
    // others put the tag in hex between the brackets, so 0x0C reads =<0C>.
    if (a.tag == NAME_TAG_PRINTABLE) rc = Text_Append(t, size, " = ", 3, owner);
    else if (a.tag == NAME_TAG_T61) rc = Text_Append(t, size, " =<> ", 5, owner);
    else {
        rc = Text_Append(t, size, " =<", 3, owner);
        if (rc == 0) rc = Text_Hex2(t, size, (unsigned char)a.tag, owner);
        if (rc == 0) rc = Text_Append(t, size, "> ", 2, owner);
    }
    if (rc) return rc;
    bool plain = true;
    for (size_t i = 0; i < a.valueLength; i++)
        if (a.value[i] < 32 || a.value[i] > 127) plain = false;
    // One octet outside 32 to 127 turns the whole value into hex after a #. A literal # is among
    // the characters that force quotes, so the two forms stay apart.
    if (!plain) {
        rc = Text_Append(t, size, "#", 1, owner);
        for (size_t i = 0; i < a.valueLength && rc == 0; i++) rc = Text_Hex2(t, size, a.value[i], owner);
        return rc;
    }
    if (!NeedsQuotes(a.value, a.valueLength))
        return Text_Append(t, size, reinterpret_cast<const char *>(a.value), a.valueLength, owner);
    rc = Text_Append(t, size, "\"", 1, owner);
    for (size_t i = 0; i < a.valueLength && rc == 0; i++) {
        // Inside the quotes, a quote character gets a backslash before it.
        if (a.value[i] == '"') rc = Text_Append(t, size, "\\", 1, owner);
        if (rc == 0) rc = Text_Append(t, size, reinterpret_cast<const char *>(a.value + i), 1, owner);
    }
    if (rc == 0) rc = Text_Append(t, size, "\"", 1, owner);
    return rc;
}

} // namespace

// Short name, OID, OID length and greatest value length. The order matters: NameAttr_Check looks
// only at the first NAME_ATTR_CHECKED rows and treats row 0, the country, in its own way.
const NameAttrRow NameShortNameTable[18] = {
    {"C", kOids[0], 3, 2},       {"ST", kOids[1], 3, 128},   {"L", kOids[2], 3, 128},
    {"O", kOids[3], 3, 64},      {"OU", kOids[4], 3, 64},    {"CN", kOids[5], 3, 64},
    {"T", kOids[6], 3, 64},      {"SA", kOids[7], 3, 128},   {"PC", kOids[8], 3, 40},
    {"AC", kOids[9], 9, 0},      {"AST", kOids[10], 9, 0},   {"AL", kOids[11], 9, 0},
    {"AO", kOids[12], 9, 0},     {"AOU", kOids[13], 9, 0},   {"ACN", kOids[14], 9, 0},
    {"AT", kOids[15], 9, 0},     {"ASA", kOids[16], 9, 0},   {"APC", kOids[17], 9, 0},
};

// A name is a SEQUENCE OF SET OF SEQUENCE { type, value }. Each row has a tag, a decoding handler,
// an encoding handler and an index into the caller's fields array, so the arrays in
// NameObj_GetAvaList and AvaList_Encode must match these numbers.
const BerEntry Name_Template[] = {
    {0x30 | BER_OF, nullptr, RdnIterator, 1},
    {0x31 | BER_OF, RdnEnded, AvaIterator, 2},
    {0x30, AvaEnded, nullptr, 3},
    {0x06, BerH_DecodeOctets, EncodeType, 4},
    {BER_ANY, AppendAva, EncodeValue, 5},
    {BER_END, nullptr, nullptr, 0},
};

// Checks tag and value length against the table and points *staticOid at the table's OID bytes on
// a match. CRYPT_E_NOT_FOUND means an unlisted type, which callers accept; *staticOid is then left
// alone.
int NameAttr_Check(const unsigned char **staticOid, const unsigned char *oid, size_t oidLength,
                   unsigned tag, size_t valueLength)
{
    // Tag 31 announces a tag number in further octets and 0x20 marks a constructed value; only
    // simple one-octet tags are taken, for unknown types too.
    if (tag == 31 || (tag & 0x20)) return CRYPT_E_ATTR_VALUE_TAG;
    for (size_t i = 0; i < NAME_ATTR_CHECKED; i++) {
        const NameAttrRow &row = NameShortNameTable[i];
        if (row.oidLength != oidLength || CryptHost_MemCompare(row.oid, oid, oidLength) != 0)
            continue;
        *staticOid = row.oid;
        // A country must be a printable string of exactly two characters. The other checked rows
        // also allow T61 and 1 to maxLength octets.
        if (i == 0) {
            if (tag != NAME_TAG_PRINTABLE) return CRYPT_E_ATTR_VALUE_TAG;
            return valueLength == 2 ? 0 : CRYPT_E_ATTR_VALUE_LEN;
        }
        if (tag != NAME_TAG_PRINTABLE && tag != NAME_TAG_T61) return CRYPT_E_ATTR_VALUE_TAG;
        return valueLength >= 1 && valueLength <= row.maxLength ? 0 : CRYPT_E_ATTR_VALUE_LEN;
    }
    return CRYPT_E_NOT_FOUND;
}

int NameObj_Create(CryptObject **out)
{
    return Crypt_NewObject(out, nullptr, sizeof(NameObjData), &kNameFamily) ? CRYPT_E_MEMORY : 0;
}

void NameObj_Destroy(CryptObject **name)
{
    Crypt_FreeObject(name);
}

// Converts the input to DER through the template, so input that doesn't fit is refused. The name
// is cleared only after conversion and adoption have worked, and a failure before that leaves the
// old contents in place.
int NameObj_SetDer(CryptObject *name, const unsigned char *der, size_t length,
                   const Crypt_ErrorSink *sink)
{
    NameObjData *d;
    int rc = Check(&d, name, sink);
    if (rc) return rc;
    BerItem out;
    if ((rc = Ber_ToDerMapped(&out, Name_Template, nullptr, der, length)) != 0) return rc;
    void *block = const_cast<unsigned char *>(out.data);
    if ((rc = Crypt_ObjectAdopt(&block, out.length, name)) != 0) return rc;
    Crypt_ClearObjectKeepBlock(name, block);
    return RecordDer(name, block, out.length);
}

// Takes the bytes as they are, without decoding them. A malformed name shows up only when its AVA
// list is first built.
int NameObj_SetDerCopy(CryptObject *name, const BerItem *der, const Crypt_ErrorSink *sink)
{
    NameObjData *d;
    int rc = Check(&d, name, sink);
    if (rc) return rc;
    void *block;
    if ((rc = Crypt_ObjectAllocCopy(&block, der->data, der->length, name)) != 0) return rc;
    Crypt_ClearObjectKeepBlock(name, block);
    return RecordDer(name, block, der->length);
}

// On failure the new object is destroyed, so the caller has nothing to free.
int NameObj_NewFromDer(CryptObject **out, const BerItem *der, const Crypt_ErrorSink *sink)
{
    int rc = NameObj_Create(out);
    if (rc == 0 && (rc = NameObj_SetDerCopy(*out, der, sink)) != 0) NameObj_Destroy(out);
    return rc;
}

// Returns the stored DER, or has the views build it and stores the result for later calls. The
// bytes belong to the name.
int NameObj_GetDer(const unsigned char **der, size_t *length, CryptObject *name,
                   const Crypt_ErrorSink *sink)
{
    NameObjData *d;
    int rc = Check(&d, name, sink);
    if (rc) return rc;
    for (size_t i = 0; !d->der && i < d->viewCount; i++) {
        BerItem out;
        rc = d->views[i].builder(&out, d->views[i].handle, name, sink);
        // A view that can't produce DER, such as the text, is skipped; a real failure ends the
        // search.
        if (rc == CRYPT_E_UNSUPPORTED) continue;
        if (rc) return rc;
        RecordDer(name, const_cast<unsigned char *>(out.data), out.length);
    }
    // Neither DER nor a usable view: the name is empty. NameObj_GetAvaList relies on this code to
    // recognise that case.
    if (!d->der) return CRYPT_E_NAME_OBJ;
    *der = d->der;
    *length = d->derLength;
    return 0;
}

// The builder's address serves as the view's identity, so each builder can be registered once. The
// handle is stored as given and should belong to the name.
int NameObj_AddView(CryptObject *name, NameViewBuilder builder, void *handle)
{
    NameObjData *d;
    int rc = Check(&d, name, nullptr);
    if (rc) return rc;
    for (size_t i = 0; i < d->viewCount; i++)
        if (d->views[i].builder == builder) return CRYPT_E_NAME_OBJ;
    if (d->viewCount == NAME_MAX_VIEWS) return CRYPT_E_NAME_OBJ;
    d->views[d->viewCount].builder = builder;
    d->views[d->viewCount].handle = handle;
    d->viewCount++;
    return 0;
}

int NameObj_FindView(void **handle, CryptObject *name, NameViewBuilder builder,
                     const Crypt_ErrorSink *sink)
{
    NameObjData *d;
    int rc = Check(&d, name, sink);
    if (rc) return rc;
    for (size_t i = 0; i < d->viewCount; i++) {
        if (d->views[i].builder == builder) {
            *handle = d->views[i].handle;
            return 0;
        }
    }
    return CRYPT_E_NOT_FOUND;
}

// Text can't be turned back into DER. The function mainly serves as the key under which the text
// view is found.
int NameTextView_Builder(BerItem *, void *, CryptObject *, const Crypt_ErrorSink *)
{
    return CRYPT_E_UNSUPPORTED;
}

static int NewList(CryptObject **list, CryptObject *name)
{
    void *data;
    return Crypt_NewChildObject(list, &data, sizeof(AvaListData), &kAvaListFamily, name);
}

// Returns the list view, decoding the DER into a new one if there is none. With create set, an
// empty name gets an empty list; without it, the result is CRYPT_E_NAME_OBJ.
int NameObj_GetAvaList(CryptObject **list, CryptObject *name, int create,
                       const Crypt_ErrorSink *sink)
{
    void *handle;
    int rc = NameObj_FindView(&handle, name, AvaList_Encode, sink);
    if (rc == 0) {
        *list = static_cast<CryptObject *>(handle);
        return 0;
    }
    if (rc != CRYPT_E_NOT_FOUND) return rc;
    const unsigned char *der;
    size_t length;
    rc = NameObj_GetDer(&der, &length, name, sink);
    if (rc == CRYPT_E_NAME_OBJ && create) {
        Crypt_ClearObject(name);
        if ((rc = NewList(list, name)) != 0) return rc;
        return NameObj_AddView(name, AvaList_Encode, *list);
    }
    if (rc) return rc;
    if ((rc = NewList(list, name)) != 0) return rc;
    void *copy;
    // The AVAs point into the bytes they are decoded from, so the list gets its own copy. That
    // lets it outlive the name's DER, which NameObj_AddAva throws away.
    if ((rc = Crypt_ObjectAllocCopy(&copy, der, length, *list)) != 0) return rc;
    // The flag starts at 1 because the first AVA opens an RDN.
    NameWalk w = {1, {nullptr, 0}, *list, 0};
    void *fields[6] = {nullptr, nullptr, &w, &w, &w.oid, &w};
    size_t used = 0;
    rc = Ber_DecodeMapped(&used, Name_Template, fields, static_cast<unsigned char *>(copy), length);
    // After a failed decode the partly filled list is not registered, so later calls won't find
    // it.
    if (rc) return rc;
    return NameObj_AddView(name, AvaList_Encode, *list);
}

// An empty name gives CRYPT_E_NAME_OBJ and not a count of 0, because no list is created here.
int NameObj_GetAvaCount(size_t *count, CryptObject *name, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = NameObj_GetAvaList(&list, name, 0, sink);
    if (rc == 0) *count = ListData(list)->count;
    return rc;
}

int NameObj_GetAva(const unsigned char **oid, size_t *oidLength, unsigned *tag,
                   const unsigned char **value, size_t *valueLength, int *newRdn,
                   CryptObject *name, size_t index, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = NameObj_GetAvaList(&list, name, 0, sink);
    if (rc) return rc;
    AvaListData *l = ListData(list);
    if (index >= l->count) return CRYPT_E_INDEX;
    const Ava &a = l->avas[index];
    *oid = a.oid;
    *oidLength = a.oidLength;
    *tag = a.tag;
    *value = a.value;
    *valueLength = a.valueLength;
    *newRdn = a.newRdn;
    return 0;
}

// Stores the oid and value pointers without copying, so both must live as long as the list. A
// printable string is checked for its character set before anything changes, and count grows only
// once the new slot is filled.
int AvaList_Append(size_t *index, CryptObject *list, const unsigned char *oid, size_t oidLength,
                   unsigned tag, const unsigned char *value, size_t valueLength, int newRdn)
{
    void *d;
    int rc = Crypt_CheckObject(&d, list, &kAvaListFamily);
    if (rc) return CRYPT_E_NAME_OBJ;
    AvaListData *l = static_cast<AvaListData *>(d);
    if (tag == NAME_TAG_PRINTABLE && !Ber_IsPrintableString(value, valueLength))
        return CRYPT_E_ATTR_VALUE;
    void *avas = l->avas;
    if ((rc = Crypt_ObjectResizeCopy(&avas, (l->count + 1) * sizeof(Ava), list)) != 0) return rc;
    l->avas = static_cast<Ava *>(avas);
    Ava &a = l->avas[l->count];
    a.oid = oid;
    a.oidLength = oidLength;
    a.tag = tag;
    a.value = value;
    a.valueLength = valueLength;
    // The first AVA always opens an RDN, whatever the caller passed.
    a.newRdn = l->count == 0 ? 1 : newRdn;
    if (index) *index = l->count;
    l->count++;
    return 0;
}

// The view builder for AVA lists: encodes the list through the template and makes the name the
// owner of the resulting block.
int AvaList_Encode(BerItem *der, void *handle, CryptObject *name, const Crypt_ErrorSink *)
{
    CryptObject *list = static_cast<CryptObject *>(handle);
    NameWalk w = {0, {nullptr, 0}, list, 0};
    void *fields[6] = {nullptr, &w, &w, nullptr, &w, &w};
    int rc = Ber_EncodeMapped(der, Name_Template, fields);
    if (rc) return rc;
    void *block = const_cast<unsigned char *>(der->data);
    return Crypt_ObjectAdopt(&block, der->length, name);
}

int NameObj_AddAva(size_t *index, CryptObject *name, const unsigned char *oid, size_t oidLength,
                   unsigned tag, const unsigned char *value, size_t valueLength, int newRdn,
                   const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = NameObj_GetAvaList(&list, name, 1, sink);
    if (rc) return rc;
    // Known types use the static OID from the table; for others the OID is copied into the list,
    // as the caller's bytes may not last.
    const unsigned char *useOid = oid;
    rc = NameAttr_Check(&useOid, oid, oidLength, tag, valueLength);
    void *copy;
    if (rc == CRYPT_E_NOT_FOUND) {
        if ((rc = Crypt_ObjectAllocCopy(&copy, oid, oidLength, list)) != 0) return rc;
        useOid = static_cast<unsigned char *>(copy);
    } else if (rc) {
        return rc;
    }
    if ((rc = Crypt_ObjectAllocCopy(&copy, value, valueLength, list)) != 0) return rc;
    if ((rc = AvaList_Append(index, list, useOid, oidLength, tag, static_cast<unsigned char *>(copy),
                             valueLength, newRdn)) != 0)
        return rc;
    // The DER and text no longer match the longer list, so all but the list is dropped. That
    // removes the registered views too, hence the list is added again.
    Crypt_ClearObjectKeepChild(name, list);
    return NameObj_AddView(name, AvaList_Encode, list);
}

int NameObj_FormatText(char **text, CryptObject *name, const Crypt_ErrorSink *sink)
{
    CryptObject *list;
    int rc = NameObj_GetAvaList(&list, name, 0, sink);
    if (rc) return rc;
    AvaListData *l = ListData(list);
    char *t = nullptr;
    size_t size = 0;
    // Appending nothing still allocates a terminated string, so a name without AVAs gives "" and
    // not a null pointer.
    rc = Text_Append(&t, &size, "", 0, name);
    // Runs from the last AVA to the first. The separator depends on the AVA just written, whose
    // mark says whether it shares an RDN with the one before it: C, O, CN and T with marks 1, 1,
    // 1, 0 come out as T + CN, O, C.
    for (size_t k = l->count; k-- > 0 && rc == 0;) {
        rc = AppendAvaText(&t, &size, l->avas[k], name);
        if (rc == 0 && k > 0)
            rc = l->avas[k].newRdn ? Text_Append(&t, &size, ", ", 2, name)
                                   : Text_Append(&t, &size, " + ", 3, name);
    }
    if (rc == 0) *text = t;
    return rc;
}

int NameObj_GetText(const char **text, CryptObject *name, const Crypt_ErrorSink *sink)
{
    void *handle;
    int rc = NameObj_FindView(&handle, name, NameTextView_Builder, sink);
    if (rc == 0) {
        *text = static_cast<char *>(handle);
        return 0;
    }
    if (rc != CRYPT_E_NOT_FOUND) return rc;
    // The text is kept as a view, so later calls return the same pointer until the name is
    // changed.
    char *t;
    if ((rc = NameObj_FormatText(&t, name, sink)) != 0) return rc;
    if ((rc = NameObj_AddView(name, NameTextView_Builder, t)) != 0) return rc;
    *text = t;
    return 0;
}

// Appends to a terminated string that belongs to owner. *text and *size start as null and 0 and
// must be passed on together. The end is found by string length, so the data must hold no zero
// octet.
int Text_Append(char **text, size_t *size, const char *data, size_t length, CryptObject *owner)
{
    size_t used = *text ? CryptHost_StrLen(*text) : 0;
    if (used + length + 1 > *size) {
        // Twice the need is allocated to save later growth: 4 characters added to an empty string
        // ask for 10 bytes.
        size_t want = (used + length + 1) * 2;
        void *block = *text;
        int rc = block ? Crypt_ObjectRealloc(&block, want, owner)
                       : Crypt_ObjectAlloc(&block, want, owner);
        if (rc) return rc;
        *text = static_cast<char *>(block);
        // A fresh block has no terminator yet.
        if (!used) (*text)[0] = 0;
        *size = want;
    }
    CryptHost_MemCopy(*text + used, data, length);
    (*text)[used + length] = 0;
    return 0;
}

int Text_Decimal(char **text, size_t *size, unsigned long value, CryptObject *owner)
{
    char digits[24];
    size_t n = 0;
    do {
        // Fills from the end of the array, so no reversal is needed: 40 puts 0 in the last place
        // and 4 before it. The loop runs once even for 0, and 24 places exceed the 20 digits of a
        // 64-bit value.
        digits[sizeof digits - 1 - n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return Text_Append(text, size, digits + sizeof digits - n, n, owner);
}

int Text_Hex2(char **text, size_t *size, unsigned char octet, CryptObject *owner)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Two digits in every case, so 0x0A gives 0A and octets can be written one after another
    // without separators.
    char two[2] = {kDigits[octet >> 4], kDigits[octet & 15]};
    return Text_Append(text, size, two, 2, owner);
}
