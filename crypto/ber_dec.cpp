/*
 * Fills field slots from BER held in memory, steered by a template array. DecodeAt reads one
 * header, matches its tag to an entry, is called again through Ber_WalkMembers for the members of
 * constructed elements, and hands the finished element to Store, which fills the slot or runs the
 * entry's handler. The header and skip helpers work beneath it, with an element length of 0
 * meaning the indefinite form. Decoded items keep pointing into the input, so that buffer must
 * outlive them, and slots filled before a later element fails stay filled.
 */
#include "crypto/ber.h"
#include "crypto/ber_walk.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

// Only the address matters: a slot is compared with it by pointer, and the contents are never read
// here.
BerItem Ber_AbsentMarker = {nullptr, 0};

// Succeeds only if the whole definite element fits in the available octets. Lengths of more than
// two octets are refused, so contents stop at 65535. The outputs may each be null and are written
// only on success.
int Ber_ReadHeader(size_t *elementLength, unsigned *tag, size_t *furtherIds, BerItem *contents,
                   const unsigned char *data, size_t available)
{
    if (available == 0) return BER_HDR_TRUNCATED;
    size_t i = 1, further = 0;
    // Low five bits all set mean the identifier goes on; each further octet with its top bit set
    // announces another one.
    if ((data[0] & 0x1f) == 0x1f) {
        for (;;) {
            if (i >= available) return BER_HDR_TRUNCATED;
            further++;
            if (!(data[i++] & 0x80)) break;
        }
    }
    if (i >= available) return BER_HDR_TRUNCATED;
    unsigned first = data[i++];
    size_t clen;
    bool indefinite = false;
    if (first < 0x80) {
        clen = first;
    } else if (first == 0x81) {
        if (i + 1 > available) return BER_HDR_TRUNCATED;
        clen = data[i++];
    } else if (first == 0x82) {
        if (i + 2 > available) return BER_HDR_TRUNCATED;
        clen = (size_t)data[i] << 8 | data[i + 1];
        i += 2;
    } else if (first == 0x80) {
        if (!(data[0] & BER_CONSTRUCTED)) return BER_HDR_LENGTH_FORM;
        indefinite = true;
        // The real end is still unknown, so the contents provisionally take in everything left,
        // end octets included.
        clen = available - i;
    } else {
        return BER_HDR_LENGTH_FORM;
    }
    if (!indefinite && clen > available - i) return BER_HDR_TRUNCATED;
    // A definite element has at least two octets, so 0 is free to signal the indefinite form.
    if (elementLength) *elementLength = indefinite ? 0 : i + clen;
    if (tag) *tag = data[0];
    if (furtherIds) *furtherIds = further;
    if (contents) {
        contents->data = data + i;
        contents->length = clen;
    }
    return 0;
}

int Ber_ReadHeaderMapped(size_t *elementLength, unsigned *tag, size_t *furtherIds,
                         BerItem *contents, const unsigned char *data, size_t available)
{
    return Ber_ReadHeader(elementLength, tag, furtherIds, contents, data, available)
               ? Crypt_MapAlgError(ALG_E_INPUT)
               : 0;
}

// With a null buffer this only measures, so callers can size an allocation first. With null
// contents the total covers the header alone: 300 octets of contents give 4 for a one-octet tag,
// against 304 when the contents are passed.
int Ber_WriteHeader(unsigned char *buffer, size_t *length, size_t capacity, unsigned tag,
                    const unsigned char *furtherIds, const unsigned char *contents,
                    size_t contentsLength)
{
    unsigned char h[BER_HEADER_MAX];
    size_t n = 0;
    h[n++] = (unsigned char)tag;
    if ((tag & 0x1f) == 0x1f && furtherIds) {
        size_t i = 0;
        do {
            // Keeps three octets free for the longest length form, 0x82 and two more.
            if (n >= sizeof h - 3) return BER_HDR_TOO_SMALL;
            h[n++] = furtherIds[i];
        } while (furtherIds[i++] & 0x80);
    }
    if (contentsLength < 128) {
        h[n++] = (unsigned char)contentsLength;
    } else if (contentsLength < 256) {
        h[n++] = 0x81;
        h[n++] = (unsigned char)contentsLength;
    } else {
        if (contentsLength > 0xffff) return BER_HDR_TOO_SMALL;
        h[n++] = 0x82;
        h[n++] = (unsigned char)(contentsLength >> 8);
        h[n++] = (unsigned char)contentsLength;
    }
    size_t total = n + (contents ? contentsLength : 0);
    *length = total;
    if (!buffer) return 0;
    if (total > capacity) return BER_HDR_TOO_SMALL;
    CryptHost_MemCopy(buffer, h, n);
    if (contents) CryptHost_MemMove(buffer + n, contents, contentsLength);
    return 0;
}

// Finds where an element ends by stepping over its children, as an indefinite length can only be
// resolved that way. For 30 80 05 00 00 00 the offset starts at 2, the child 05 00 moves it to 4,
// and the end octets there give a total of 6.
static int SkipIndefinite(size_t *total, const unsigned char *data, size_t available, int depth)
{
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    size_t len;
    BerItem c;
    if (Ber_ReadHeader(&len, nullptr, nullptr, &c, data, available)) return ALG_E_INPUT;
    if (len) {
        *total = len;
        return 0;
    }
    size_t off = (size_t)(c.data - data);
    for (;;) {
        if (available - off < 2) return ALG_E_INPUT;
        // Must come before the child is read, since 00 00 would also parse as an empty element
        // with tag 0.
        if (data[off] == 0 && data[off + 1] == 0) {
            *total = off + 2;
            return 0;
        }
        size_t child;
        if (SkipIndefinite(&child, data + off, available - off, depth + 1)) return ALG_E_INPUT;
        off += child;
    }
}

int Ber_SkipIndefinite(size_t *total, const unsigned char *data, size_t available)
{
    return SkipIndefinite(total, data, available, 0);
}

// The element has to fill the encoding exactly. Trailing octets fail, and so does the indefinite
// form, because its reported length of 0 never matches.
int Ber_Unwrap(BerItem *contents, unsigned tag, const BerItem *encoding)
{
    size_t len;
    unsigned t;
    if (Ber_ReadHeader(&len, &t, nullptr, contents, encoding->data, encoding->length) ||
        len != encoding->length || t != (tag & 0xff)) {
        // The header reader may already have filled this before the length or tag check failed.
        contents->data = nullptr;
        contents->length = 0;
        return ALG_E_INPUT;
    }
    return 0;
}

int Ber_UnwrapMapped(BerItem *contents, unsigned tag, const BerItem *encoding)
{
    int rc = Ber_Unwrap(contents, tag, encoding);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

int Ber_Wrap(BerItem *out, const unsigned char *contents, size_t length, unsigned tag)
{
    out->data = nullptr;
    out->length = 0;
    size_t total = 0;
    if (length > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
    // The result can be ignored: the length check above leaves nothing that can fail without
    // further identifier octets.
    Ber_WriteHeader(nullptr, &total, 0, tag, nullptr, contents, length);
    unsigned char *buf = static_cast<unsigned char *>(CryptHost_Alloc(total));
    if (!buf) return ALG_E_MEMORY;
    Ber_WriteHeader(buf, &total, total, tag, nullptr, contents, length);
    out->data = buf;
    out->length = total;
    return 0;
}

int Ber_WrapMapped(BerItem *out, const unsigned char *contents, size_t length, unsigned tag)
{
    int rc = Ber_Wrap(out, contents, length, tag);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// Counts the entries a subtree takes up in the flat array, which is also the step to its next
// sibling. An OF or an explicit tag has one item and no end mark. A SEQUENCE holding an INTEGER
// and an OF of ANY counts 1 + 1 + 2 + 1 = 5, the last being the end mark.
static size_t EntryCount(const BerEntry *e)
{
    if (!Ber_IsConstructedEntry(e)) return 1;
    if (!Ber_HasMemberList(e)) return 1 + EntryCount(e + 1);
    size_t n = 1;
    const BerEntry *m = e + 1;
    while (!Ber_IsEndEntry(m)) {
        size_t c = EntryCount(m);
        n += c;
        m += c;
    }
    return n + 1;
}

void Ber_EntryCount(size_t *count, const BerEntry *entry)
{
    *count = EntryCount(entry);
}

// Gives the first match in template order, or null if no entry uses the field.
void Ber_FindEntry(const BerEntry **out, const BerEntry *tmpl, uint32_t field)
{
    size_t n = EntryCount(tmpl);
    *out = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (!Ber_IsEndEntry(&tmpl[i]) && tmpl[i].field == field) {
            *out = &tmpl[i];
            return;
        }
    }
}

int Ber_IsPrintableString(const unsigned char *text, size_t length)
{
    static const char kExtra[] = " '()+,-./:=?";
    for (size_t i = 0; i < length; i++) {
        unsigned c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        for (const char *p = kExtra; !ok && *p; p++) ok = c == (unsigned char)*p;
        if (!ok) return 0;
    }
    return 1;
}

static void *SlotOf(const BerEntry *e, void **fields)
{
    return fields ? fields[e->field] : nullptr;
}

// Starts past the entry itself, since its own slot can be filled without looking inside the
// element.
static bool SubtreeWanted(const BerEntry *e, void **fields)
{
    size_t n = EntryCount(e);
    for (size_t i = 1; i < n; i++)
        if (!Ber_IsEndEntry(&e[i]) && SlotOf(&e[i], fields)) return true;
    return false;
}

static int Store(const BerEntry *e, void *slot, unsigned tag, const unsigned char *data,
                 size_t header, size_t total, bool indefinite)
{
    if (!slot) return 0;
    // With no handler the slot is a BerItem and receives the whole encoding, header included.
    if (!e->decode) {
        BerItem *item = static_cast<BerItem *>(slot);
        item->data = data;
        item->length = total;
        return 0;
    }
    BerElement el;
    el.tag = tag;
    el.afterTag = data + 1;
    el.contents = data + header;
    // For an indefinite element the total includes the two end octets, which are not contents. A
    // total of 6 with a 2-octet header leaves 2.
    el.contentsLength = total - header - (indefinite ? 2 : 0);
    el.start = data;
    el.totalLength = indefinite ? 0 : total;
    return e->decode(&el, slot);
}

static int DecodeAt(size_t *elementLength, const BerEntry *e, void **fields,
                    const unsigned char *data, size_t available, int depth);

// Walks the members of a constructed element along a constructed entry.
static int WalkMembers(size_t *used, const BerEntry *e, void **fields, const unsigned char *cs,
                       size_t limit, bool indefinite, int depth)
{
    return Ber_WalkMembers(
        used, e, cs, limit, indefinite,
        [&](const BerEntry *m, const unsigned char *p, size_t available, size_t *n) {
            return DecodeAt(n, m, fields, p, available, depth + 1);
        },
        [&](const BerEntry *m) {
            // Tells the walker which entries may go unmatched.
            return (m->flags & BER_OPTIONAL) || SlotOf(m, fields) == BER_ABSENT;
        });
}

// Success with a length of 0 means nothing was consumed: the slot is marked absent or an optional
// entry did not match, so the same octets can be tried against the next entry.
static int DecodeAt(size_t *elementLength, const BerEntry *e, void **fields,
                    const unsigned char *data, size_t available, int depth)
{
    *elementLength = 0;
    void *slot = SlotOf(e, fields);
    if (slot == BER_ABSENT) return 0;
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    size_t total;
    unsigned tag;
    BerItem c;
    if (Ber_ReadHeader(&total, &tag, nullptr, &c, data, available)) return ALG_E_INPUT;
    bool indefinite = total == 0;
    size_t header = (size_t)(c.data - data);
    unsigned id = Ber_EntryId(e);
    int rc;
    if (id == BER_ANY) {
        if (indefinite && SkipIndefinite(&total, data, available, depth)) return ALG_E_INPUT;
    } else if (tag != id) {
        if (Ber_TakesPrimitiveForm(e, tag)) {
            size_t n;
            // The same octets are decoded again as the item one entry down; this entry's own slot
            // is still filled below.
            if ((rc = DecodeAt(&n, e + 1, fields, data, available, depth + 1)) != 0) return rc;
        } else if (e->flags & BER_OPTIONAL) {
            return 0;
        } else {
            return ALG_E_INPUT;
        }
    } else if (tag & BER_CONSTRUCTED) {
        if (!Ber_IsConstructedEntry(e)) return ALG_E_INPUT;
        // With no slot set below this entry the members are not decoded, so errors inside a
        // definite element go unnoticed.
        if (!SubtreeWanted(e, fields)) {
            if (indefinite && SkipIndefinite(&total, data, available, depth)) return ALG_E_INPUT;
        } else {
            size_t used;
            rc = WalkMembers(&used, e, fields, c.data, indefinite ? available - header : c.length,
                             indefinite, depth);
            if (rc) return rc;
            // The walk reports only the members' octets, so the header and the two end octets are
            // added.
            if (indefinite) total = header + used + 2;
        }
    }
    rc = Store(e, slot, tag, data, header, total, indefinite);
    if (rc) return rc;
    *elementLength = total;
    return 0;
}

// When a reader is given, data and length are ignored. Octets after the element are not an error;
// callers who care must compare the returned length with their own.
int Ber_DecodeElement(size_t *elementLength, const BerEntry *entry, void **fields,
                      const unsigned char *data, size_t length, BerReader *reader)
{
    size_t n = 0;
    if (reader) return Ber_DecodeElementStream(elementLength, entry, fields, reader);
    int rc = DecodeAt(&n, entry, fields, data, length, 0);
    if (elementLength) *elementLength = rc ? 0 : n;
    return rc;
}

int Ber_Decode(size_t *elementLength, const BerEntry *tmpl, void **fields,
               const unsigned char *data, size_t length)
{
    return Ber_DecodeElement(elementLength, tmpl, fields, data, length, nullptr);
}

int Ber_DecodeMapped(size_t *elementLength, const BerEntry *tmpl, void **fields,
                     const unsigned char *data, size_t length)
{
    int rc = Ber_Decode(elementLength, tmpl, fields, data, length);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// Standard decode handlers.

int BerH_DecodeOctets(const BerElement *el, void *field)
{
    BerItem *item = static_cast<BerItem *>(field);
    item->data = el->contents;
    item->length = el->contentsLength;
    return 0;
}

// Refuses empty and negative integers, then drops leading zeros: 00 80 becomes the single octet
// 80, and zero becomes an item of length 0.
static int Magnitude(BerItem *out, const BerElement *el)
{
    if (el->contentsLength == 0 || el->contents[0] >= 0x80) return ALG_E_INPUT;
    const unsigned char *p = el->contents;
    size_t n = el->contentsLength;
    while (n && *p == 0) {
        p++;
        n--;
    }
    out->data = p;
    out->length = n;
    return 0;
}

int BerH_DecodeUnsigned(const BerElement *el, void *field)
{
    return Magnitude(static_cast<BerItem *>(field), el);
}

static int SmallUnsigned(uint32_t *value, const BerElement *el, size_t maxOctets)
{
    BerItem m;
    int rc = Magnitude(&m, el);
    if (rc) return rc;
    // Counted after the zeros are dropped, so 00 FF FF still fits in two octets.
    if (m.length > maxOctets) return ALG_E_INPUT;
    uint32_t v = 0;
    for (size_t i = 0; i < m.length; i++) v = v << 8 | m.data[i];
    *value = v;
    return 0;
}

int BerH_DecodeU16(const BerElement *el, void *field)
{
    uint32_t v;
    int rc = SmallUnsigned(&v, el, 2);
    if (rc == 0) *static_cast<uint16_t *>(field) = (uint16_t)v;
    return rc;
}

int BerH_DecodeU32(const BerElement *el, void *field)
{
    uint32_t v;
    int rc = SmallUnsigned(&v, el, 4);
    if (rc == 0) *static_cast<uint32_t *>(field) = v;
    return rc;
}

// The field is an input here: it must hold the expected version beforehand and is compared, not
// written.
int BerH_DecodeVersion(const BerElement *el, void *field)
{
    uint32_t v;
    int rc = SmallUnsigned(&v, el, 2);
    if (rc) return rc;
    return v == *static_cast<uint16_t *>(field) ? 0 : ALG_E_INPUT;
}

int BerH_DecodeBits(const BerElement *el, void *field)
{
    if (el->contentsLength == 0) return ALG_E_INPUT;
    unsigned unused = el->contents[0];
    // The first octet counts unused bits in the last data octet, so a nonzero count needs at least
    // one data octet. Contents 04 F0 give length 1 with 4 unused bits.
    if (unused > 7 || (unused && el->contentsLength < 2)) return ALG_E_INPUT;
    BerBits *bits = static_cast<BerBits *>(field);
    bits->data = el->contents + 1;
    bits->length = el->contentsLength - 1;
    bits->unusedBits = unused;
    return 0;
}

int BerH_DecodeUtcTime(const BerElement *el, void *field)
{
    return Utc_ToSeconds(static_cast<uint32_t *>(field), el->contents, el->contentsLength);
}
