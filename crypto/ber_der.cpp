/*
 * Converts a BER encoding that matches a template into DER. Ber_ToDer first runs Check, which
 * walks template and data together and reports how many input octets the element takes and whether
 * they are DER as they stand. Input that passes is copied. Otherwise Rebuild walks it again and
 * queues pieces on a BerEncoder: parts that are already DER go in whole, the others are opened and
 * given new headers. Queued pieces may point into the input, so it has to stay unchanged until
 * Ber_EncoderFlush has run.
 */
#include "crypto/ber.h"
#include "crypto/ber_walk.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

// DER forbids the constructed form of the string types.
static bool IsConstructedString(unsigned tag)
{
    // Tests class and constructed bit together: 0x24, a constructed OCTET STRING, goes on to the
    // switch, while the context tag 0xa4 stops here.
    if ((tag & 0xe0) != BER_CONSTRUCTED) return false;
    switch (tag & 0x1f) {
    case 3: case 4: case 12: case 18: case 19: case 20: case 21: case 22: case 25: case 26:
    case 27: case 28: case 30:
        return true;
    default:
        return false;
    }
}

// What ReadHeader learns about one element. header and contents are octet counts, and the contents
// begin at data + header.
struct Header {
    unsigned tag;
    size_t total; // 0 while an indefinite length is unresolved
    size_t header;
    size_t contents; // definite contents length, or what is available
    bool indefinite;
    // False for an indefinite length and for a header longer than the one we would write.
    bool minimal;
};

// Reads one header, then asks Ber_WriteHeader, with no buffer, how long our own header for the
// same tag and length would be. A length of 5 sent as 81 05 makes a 3-octet header against the 2
// we would write, so minimal is false.
static int ReadHeader(Header *h, const unsigned char *data, size_t available)
{
    BerItem c;
    size_t further;
    if (Ber_ReadHeader(&h->total, &h->tag, &further, &c, data, available)) return ALG_E_INPUT;
    h->header = (size_t)(c.data - data);
    h->contents = c.length;
    h->indefinite = h->total == 0;
    // A header that cannot be written back (an identifier longer than any
    // header we write) has no DER form.
    size_t want = 0;
    // Further identifier octets, if the tag has them, start at data + 1. An indefinite length has
    // no count to size, so 0 is passed and only the identifier is put to the test.
    if (Ber_WriteHeader(nullptr, &want, 0, h->tag, data + 1, nullptr,
                        h->indefinite ? 0 : c.length))
        return ALG_E_INPUT;
    h->minimal = !h->indefinite && want == h->header;
    return 0;
}

// c is the whole contents, count octet included. The unused low bits of the last octet must be
// zero: 03 a8 passes, since a8 & 07 is 0, and 03 a9 does not.
static bool BitsAreDer(const unsigned char *c, size_t n)
{
    if (n == 0) return false;
    unsigned unused = c[0];
    // Unused bits need a data octet to sit in, hence the second test.
    if (unused > 7 || (unused && n < 2)) return false;
    return unused == 0 || (c[n - 1] & ((1u << unused) - 1)) == 0;
}

// The first differing octet decides; if one encoding is the start of the other, the shorter comes
// first. Equal encodings are not less, so duplicates count as sorted.
static bool DerLess(const unsigned char *a, size_t la, const unsigned char *b, size_t lb)
{
    int c = CryptHost_MemCompare(a, b, la < lb ? la : lb);
    return c < 0 || (c == 0 && la < lb);
}

// Visits each member of the constructed element whose contents start at
// cs, as the decoder walks it; visit(entry, data, available, &used).
template <typename Visit>
static int WalkMembers(size_t *used, const BerEntry *e, const unsigned char *cs, size_t limit,
                       bool indefinite, Visit visit)
{
    // Tells the walker which entries may be missing. The visitors below report a missing one by
    // returning 0 with a used count of 0.
    return Ber_WalkMembers(used, e, cs, limit, indefinite, visit,
                           [](const BerEntry *m) { return (m->flags & BER_OPTIONAL) != 0; });
}

// Elements without a template (BER_ANY).
static int CheckAny(const unsigned char *data, size_t available, int depth, size_t *len,
                    bool *der)
{
    // depth bounds the recursion on nested input. Without a template, defaults and the order of a
    // set cannot be judged, so only headers, string forms and unused bits are looked at.
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    Header h;
    if (ReadHeader(&h, data, available)) return ALG_E_INPUT;
    *der = h.minimal;
    if (!(h.tag & BER_CONSTRUCTED)) {
        if (h.tag == 0x03 && !BitsAreDer(data + h.header, h.contents)) *der = false;
        *len = h.total;
        return 0;
    }
    // A finding against DER does not end the walk: the length of an indefinite element is known
    // only once its children have been passed, and malformed children still have to be reported.
    if (IsConstructedString(h.tag)) *der = false;
    const unsigned char *cs = data + h.header;
    size_t off = 0;
    for (;;) {
        bool end;
        if (Ber_AtContentsEnd(&end, cs, h.contents, off, h.indefinite)) return ALG_E_INPUT;
        if (end) break;
        size_t n;
        bool childDer;
        int rc = CheckAny(cs + off, h.contents - off, depth + 1, &n, &childDer);
        if (rc) return rc;
        if (!childDer) *der = false;
        // For 30 80 02 01 05 00 00 the header is 2, off ends at 3, and the two closing zero octets
        // bring *len to 7.
        off += n;
    }
    *len = h.indefinite ? h.header + off + 2 : h.total;
    return 0;
}

// defaults is indexed by the entry's field number. A null table, a null slot or an entry that is
// not optional means there is no default.
static const BerItem *DefaultOf(const BerEntry *m, void **defaults)
{
    if (!defaults || !(m->flags & BER_OPTIONAL)) return nullptr;
    return static_cast<const BerItem *>(defaults[m->field]);
}

// def holds the full encoding of the default, header included, because der is compared from its
// identifier octet on.
static bool EqualsDefault(const BerItem *def, const unsigned char *der, size_t length)
{
    return def && def->length == length && CryptHost_MemCompare(def->data, der, length) == 0;
}

// Matches the element at data against entry e. A return of 0 with *len 0 means an optional element
// that is not there. *der set to false is no error; it tells the caller that a rebuild is needed.
static int Check(const BerEntry *e, void **defaults, const unsigned char *data, size_t available,
                 int depth, size_t *len, bool *der)
{
    *len = 0;
    *der = true;
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    unsigned id = Ber_EntryId(e);
    if (id == BER_ANY) return CheckAny(data, available, depth, len, der);
    Header h;
    if (ReadHeader(&h, data, available)) return ALG_E_INPUT;
    if (h.tag != id) {
        // A constructed entry also takes its own tag in primitive form, such as 80 where a0 is
        // expected, provided the entry after it is a primitive one. The element is then handled as
        // a plain primitive.
        bool fallback = Ber_IsConstructedEntry(e) && !(h.tag & BER_CONSTRUCTED) &&
                        h.tag == (id & ~BER_CONSTRUCTED) && Ber_EntryId(e + 1) != BER_ANY &&
                        !Ber_IsEndEntry(e + 1) && !(Ber_EntryId(e + 1) & BER_CONSTRUCTED);
        if (!fallback) return (e->flags & BER_OPTIONAL) ? 0 : ALG_E_INPUT;
    }
    *der = h.minimal;
    if (!(h.tag & BER_CONSTRUCTED)) {
        if (h.tag == 0x03 && !BitsAreDer(data + h.header, h.contents)) *der = false;
        *len = h.total;
        return 0;
    }
    if (IsConstructedString(h.tag)) *der = false;
    // The last member that was present, as a pointer into the input.
    const unsigned char *prev = nullptr;
    size_t prevLen = 0;
    bool sorted = Ber_IsSortedSet(e);
    size_t used;
    int rc = WalkMembers(&used, e, data + h.header, h.contents, h.indefinite,
                         [&](const BerEntry *m, const unsigned char *p, size_t avail, size_t *n) {
                             bool memberDer;
                             int r = Check(m, defaults, p, avail, depth + 1, n, &memberDer);
                             if (r) return r;
                             if (!memberDer) *der = false;
                             // DER leaves out a member equal to its default. The octets are
                             // compared as received; a default sent in a longer BER form does not
                             // match here, but memberDer has flagged it already.
                             if (*n && EqualsDefault(DefaultOf(m, defaults), p, *n)) *der = false;
                             if (*n && sorted) {
                                 if (prev && DerLess(p, *n, prev, prevLen)) *der = false;
                                 prev = p;
                                 prevLen = *n;
                             }
                             return 0;
                         });
    if (rc) return rc;
    *len = h.indefinite ? h.header + used + 2 : h.total;
    return 0;
}

// Gathers the contents of a string's segments into one buffer.
struct Gather {
    // Grown by GatherSegments and released by RebuildString, after a failure too.
    unsigned char *buf;
    size_t length, capacity;
    // Taken from the latest BIT STRING segment. Once it is not 0, no further segment is accepted.
    unsigned unusedBits;
};

// Appends one segment to g, descending into segments that are themselves constructed. number is
// the tag without its constructed bit. *len is the input consumed, not the octets gathered.
static int GatherSegments(Gather *g, unsigned number, const unsigned char *data,
                          size_t available, int depth, size_t *len)
{
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    Header h;
    if (ReadHeader(&h, data, available)) return ALG_E_INPUT;
    // Every segment is of the string's own type.
    if ((h.tag & ~BER_CONSTRUCTED) != number) return ALG_E_INPUT;
    const unsigned char *cs = data + h.header;
    if (!(h.tag & BER_CONSTRUCTED)) {
        const unsigned char *p = cs;
        size_t n = h.contents;
        if (number == 3) {
            // Each BIT STRING segment starts with its own count octet, which is taken off here.
            // Only the last may have unused bits, as the bits of a following one would no longer
            // fall on octet boundaries.
            if (n == 0 || g->unusedBits) return ALG_E_INPUT;
            g->unusedBits = *p++;
            n--;
            if (g->unusedBits > 7) return ALG_E_INPUT;
        }
        if (g->length + n > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
        if (g->length + n > g->capacity) {
            // The spare 64 octets save a reallocation for every short segment. g->buf changes only
            // after success, so the old block can still be freed.
            size_t cap = g->length + n + 64;
            unsigned char *grown = static_cast<unsigned char *>(CryptHost_Realloc(g->buf, cap));
            if (!grown) return ALG_E_MEMORY;
            g->buf = grown;
            g->capacity = cap;
        }
        CryptHost_MemCopy(g->buf + g->length, p, n);
        g->length += n;
        *len = h.total;
        return 0;
    }
    size_t off = 0;
    for (;;) {
        bool end;
        if (Ber_AtContentsEnd(&end, cs, h.contents, off, h.indefinite)) return ALG_E_INPUT;
        if (end) break;
        size_t n;
        int rc = GatherSegments(g, number, cs + off, h.contents - off, depth + 1, &n);
        if (rc) return rc;
        off += n;
    }
    *len = h.indefinite ? h.header + off + 2 : h.total;
    return 0;
}

// Joins the segments and queues them as one primitive element. Both branches queue a copy, which
// is why the gathered buffer can be wiped before the flush.
static int RebuildString(BerEncoder *enc, unsigned tag, const unsigned char *data,
                         size_t available, int depth, size_t *len)
{
    Gather g = {nullptr, 0, 0, 0};
    int rc = GatherSegments(&g, tag & ~BER_CONSTRUCTED, data, available, depth, len);
    if (rc == 0) {
        unsigned primitive = tag & ~BER_CONSTRUCTED;
        if ((primitive & 0x1f) == 3) {
            // One unused-bits octet in front, the unused bits cleared.
            unsigned char *c = static_cast<unsigned char *>(CryptHost_Alloc(g.length + 1));
            if (!c) {
                rc = ALG_E_MEMORY;
            } else {
                c[0] = (unsigned char)g.unusedBits;
                CryptHost_MemCopy(c + 1, g.buf, g.length);
                // c[0] is the count, so c[g.length] is the last data octet. Segments 00 ab and 04
                // cd gather to ab cd with 4 unused bits and come out as 04 ab c0.
                if (g.length) c[g.length] &= (unsigned char)(0xff << g.unusedBits);
                if (g.unusedBits && !g.length) rc = ALG_E_INPUT;
                else rc = Ber_AddPiece(enc, c, g.length + 1, primitive, nullptr);
                CryptHost_WipeFree(c, g.length + 1);
            }
        } else {
            rc = Ber_AddPrimitive(enc, g.buf, g.length, primitive);
        }
    }
    CryptHost_WipeFree(g.buf, g.capacity);
    return rc;
}

// Gives a primitive element a new header. Contents pass through as they are, except for a BIT
// STRING.
static int RebuildPrimitive(BerEncoder *enc, unsigned tag, const unsigned char *c, size_t n)
{
    if (tag == 0x03) {
        if (!n) return ALG_E_INPUT;
        // BerH_EncodeBits clears the stray bits and refuses a count above 7. It queues a pointer
        // to all but the last data octet, so c must outlive the flush.
        BerBits bits = {c + 1, n - 1, c[0]};
        return BerH_EncodeBits(enc, tag, 0, &bits);
    }
    return Ber_AddPrimitive(enc, c, n, tag);
}

// Counterpart of Rebuild for elements without a template. *len is the input taken, which the
// caller steps by; the rebuilt element may have another size.
static int RebuildAny(BerEncoder *enc, const unsigned char *data, size_t available, int depth,
                      size_t *len)
{
    bool der;
    int rc = CheckAny(data, available, depth, len, &der);
    if (rc) return rc;
    if (der) return Ber_AppendPiece(enc, data, *len, BER_RAW, nullptr);
    Header h;
    // CheckAny has read this header with success, so the result needs no test.
    ReadHeader(&h, data, available);
    const unsigned char *cs = data + h.header;
    if (!(h.tag & BER_CONSTRUCTED)) return RebuildPrimitive(enc, h.tag, cs, h.contents);
    if (IsConstructedString(h.tag)) return RebuildString(enc, h.tag, data, available, depth, len);
    if ((rc = Ber_AppendPiece(enc, Ber_StartMarker, 0, h.tag, nullptr)) != 0) return rc;
    size_t off = 0;
    for (;;) {
        if (h.indefinite ? (cs[off] == 0 && cs[off + 1] == 0) : off >= h.contents) break;
        size_t n;
        if ((rc = RebuildAny(enc, cs + off, h.contents - off, depth + 1, &n)) != 0) return rc;
        off += n;
    }
    return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
}

static int Rebuild(BerEncoder *enc, const BerEntry *e, void **defaults, const unsigned char *data,
                   size_t available, int depth, size_t *len);

// A component with a default: its DER is made on its own so it can be
// compared with the default and left out when equal.
static int RebuildDefaulted(BerEncoder *enc, const BerEntry *m, void **defaults,
                            const unsigned char *data, size_t available, int depth, size_t *len)
{
    // A separate encoder yields the finished octets before anything reaches enc. A default of 01
    // 01 00 received as 01 81 01 00 is rebuilt to 01 01 00, found equal and dropped.
    BerItem out = {nullptr, 0};
    BerAllocWriter w;
    Ber_InitAllocWriter(&w, &out);
    BerEncoder sub;
    Ber_EncoderInit(&sub, &w.base);
    int rc = Rebuild(&sub, m, defaults, data, available, depth, len);
    if (rc == 0) rc = Ber_EncoderFlush(&sub);
    Ber_EncoderFree(&sub);
    if (rc == 0 && out.data && !EqualsDefault(DefaultOf(m, defaults), out.data, out.length))
        rc = Ber_AddPiece(enc, out.data, out.length, BER_RAW, nullptr);
    // Ber_AddPiece has queued its own copy, so these octets can go.
    CryptHost_WipeFree(const_cast<unsigned char *>(out.data), out.length);
    return rc;
}

// Runs Check again at each level, so that a part which is already DER is queued as a single raw
// piece.
static int Rebuild(BerEncoder *enc, const BerEntry *e, void **defaults, const unsigned char *data,
                   size_t available, int depth, size_t *len)
{
    bool der;
    int rc = Check(e, defaults, data, available, depth, len, &der);
    if (rc) return rc;
    if (*len == 0) return 0;
    if (der) return Ber_AppendPiece(enc, data, *len, BER_RAW, nullptr);
    if (Ber_EntryId(e) == BER_ANY) return RebuildAny(enc, data, available, depth, len);
    Header h;
    ReadHeader(&h, data, available);
    const unsigned char *cs = data + h.header;
    if (!(h.tag & BER_CONSTRUCTED)) return RebuildPrimitive(enc, h.tag, cs, h.contents);
    if (IsConstructedString(h.tag)) return RebuildString(enc, h.tag, data, available, depth, len);
    if ((rc = Ber_AppendPiece(enc, Ber_StartMarker, 0, h.tag, nullptr)) != 0) return rc;
    size_t used;
    rc = WalkMembers(&used, e, cs, h.contents, h.indefinite,
                     [&](const BerEntry *m, const unsigned char *p, size_t avail, size_t *n) {
                         if (DefaultOf(m, defaults))
                             return RebuildDefaulted(enc, m, defaults, p, avail, depth + 1, n);
                         return Rebuild(enc, m, defaults, p, avail, depth + 1, n);
                     });
    if (rc) return rc;
    // The sort has to wait for the members' final octets, so the end piece only carries the
    // request and the flush acts on it.
    return Ber_AppendPiece(enc, Ber_IsSortedSet(e) ? Ber_SortMarker : nullptr, 0, BER_END, nullptr);
}

// On success out owns a newly allocated block; on failure it is left empty. An optional root entry
// that does not match is an input error, since there would be nothing to return.
int Ber_ToDer(BerItem *out, const BerEntry *tmpl, void **defaults, const unsigned char *data,
              size_t length)
{
    out->data = nullptr;
    out->length = 0;
    size_t len;
    bool der;
    int rc = Check(tmpl, defaults, data, length, 0, &len, &der);
    if (rc) return rc;
    if (len == 0) return ALG_E_INPUT;
    if (der) {
        if (len > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
        unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(len));
        if (!copy) return ALG_E_MEMORY;
        CryptHost_MemCopy(copy, data, len);
        out->data = copy;
        out->length = len;
        return 0;
    }
    BerAllocWriter w;
    Ber_InitAllocWriter(&w, out);
    BerEncoder enc;
    Ber_EncoderInit(&enc, &w.base);
    rc = Rebuild(&enc, tmpl, defaults, data, length, 0, &len);
    if (rc == 0) rc = Ber_EncoderFlush(&enc);
    Ber_EncoderFree(&enc);
    if (rc) {
        CryptHost_WipeFree(const_cast<unsigned char *>(out->data), out->length);
        out->data = nullptr;
        out->length = 0;
    }
    return rc;
}

// Same as Ber_ToDer, but a failure code goes through Crypt_MapAlgError.
int Ber_ToDerMapped(BerItem *out, const BerEntry *tmpl, void **defaults,
                    const unsigned char *data, size_t length)
{
    int rc = Ber_ToDer(out, tmpl, defaults, data, length);
    return rc ? Crypt_MapAlgError(rc) : 0;
}
