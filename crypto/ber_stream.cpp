/*
 * Decodes one BER element from a byte source through a bounded window, so the whole encoding need
 * not be in memory. An element that fits goes to the in-memory decoder; a larger one is passed on
 * in chunks or, if constructed, entered and decoded member by member through recursion. The steps
 * share the reader and a position pointer into its window. A fill may slide the held bytes to the
 * window start, so after it only the position it hands back may be used, not older pointers.
 */
#include "crypto/ber.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/cryptstream.h"

// Drops the bytes before *data, tops the window up and points *data at its start; a null *data
// drops nothing. With capacity 100, 80 bytes held and *data at offset 60, 20 bytes move down and
// 80 more are requested.
static int ReaderFill(BerReader *r, const unsigned char **data, size_t *available)
{
    if (*data) {
        size_t offset = (size_t)(*data - r->window);
        if (offset > r->count) offset = r->count;
        CryptHost_MemMove(r->window, r->window + offset, r->count - offset);
        r->count -= offset;
    }
    if (!r->atEnd && r->count < r->capacity) {
        size_t want = r->capacity - r->count, got = 0;
        int rc = r->source->ops->read(r->source, r->window + r->count, &got, want);
        if (rc) return rc;
        // A read shorter than asked for is taken as the end of the source, which is then not read
        // again. A source must therefore fill the request unless its data has run out.
        if (got < want) r->atEnd = 1;
        r->count += got;
    }
    *data = r->window;
    *available = r->count;
    return 0;
}

static const BerReaderClass kReaderClass = {ReaderFill};

int Ber_InitReader(BerReader *reader, CryptStreamBridge *source, size_t capacity)
{
    reader->cls = &kReaderClass;
    reader->atEnd = 0;
    reader->count = 0;
    reader->source = source;
    reader->window = static_cast<unsigned char *>(CryptHost_Alloc(capacity));
    // After a failed allocation the capacity is 0 to match the null window that Ber_FreeReader is
    // then given.
    reader->capacity = reader->window ? capacity : 0;
    return reader->window ? 0 : ALG_E_MEMORY;
}

void Ber_FreeReader(BerReader *reader)
{
    CryptHost_WipeFree(reader->window, reader->capacity);
    reader->window = nullptr;
    reader->capacity = reader->count = 0;
}

// The engine's reader grows once when a header does not fit its window.
static int Enlarge(BerReader *r)
{
    // A second call finds the capacity at the maximum and fails, which ends the retry loop in
    // StreamAt for a header that never completes.
    if (r->cls != &kReaderClass || r->capacity >= BER_READER_WINDOW_MAX) return ALG_E_INPUT;
    unsigned char *grown = static_cast<unsigned char *>(CryptHost_Realloc(r->window,
                                                                          BER_READER_WINDOW_MAX));
    if (!grown) return ALG_E_MEMORY;
    r->window = grown;
    r->capacity = BER_READER_WINDOW_MAX;
    return 0;
}

// tag keeps just the first identifier octet, even of a longer tag. header counts identifier and
// length octets; contents is 0 while indefinite is set.
struct StreamHeader {
    unsigned tag;
    size_t header, contents;
    bool indefinite;
};

// Reads only the header: 6 when the header itself is cut off.
static int PeekHeader(StreamHeader *h, const unsigned char *p, size_t available)
{
    if (available == 0) return BER_HDR_TRUNCATED;
    size_t i = 1;
    // Five low bits all set announce a longer tag number, whose octets go on while their top bit
    // is set. They are stepped over, not kept.
    if ((p[0] & 0x1f) == 0x1f) {
        for (;;) {
            if (i >= available) return BER_HDR_TRUNCATED;
            if (!(p[i++] & 0x80)) break;
        }
    }
    if (i >= available) return BER_HDR_TRUNCATED;
    unsigned first = p[i++];
    h->indefinite = false;
    if (first < 0x80) {
        h->contents = first;
    } else if (first == 0x81 || first == 0x82) {
        // One or two length octets follow: 30 82 01 F4 gives contents 500 and header 4. Longer
        // length forms are refused below.
        size_t n = first - 0x80;
        if (available - i < n) return BER_HDR_TRUNCATED;
        h->contents = n == 1 ? p[i] : ((size_t)p[i] << 8 | p[i + 1]);
        i += n;
    } else if (first == 0x80 && (p[0] & BER_CONSTRUCTED)) {
        h->indefinite = true;
        h->contents = 0;
    } else {
        return BER_HDR_LENGTH_FORM;
    }
    h->tag = p[0];
    h->header = i;
    return 0;
}

static int StreamAt(size_t *elementLength, const BerEntry *e, void **fields, BerReader *r,
                    const unsigned char **pos, int depth);

// Moves past bytes of an element that do not fit, delivering the contents
// to a chunked handler when there is one.
static int PassThrough(size_t total, size_t header, const BerEntry *e, void *slot, unsigned tag,
                       BerReader *r, const unsigned char **pos)
{
    size_t left = total, done = 0;
    const unsigned char *cur = *pos;
    while (left) {
        size_t available;
        int rc = r->cls->fill(r, &cur, &available);
        if (rc) return rc;
        size_t take = left < available ? left : available;
        // The source ran out inside the element; without this exit the loop would never finish.
        if (take == 0) return ALG_E_INPUT;
        if (slot) {
            // Header bytes are cut from the front even when they straddle two fills. With total
            // 3000, header 4 and 1024 bytes per fill, the handler gets 1020, 1024 and 952 bytes,
            // the first two marked BER_CHUNKED.
            size_t skip = done < header ? header - done : 0;
            if (skip > take) skip = take;
            BerElement el;
            el.tag = tag | (take < left ? BER_CHUNKED : 0);
            el.afterTag = cur + 1;
            el.start = cur;
            el.contents = cur + skip;
            el.contentsLength = take - skip;
            el.totalLength = total;
            // A piece made up of header bytes alone is held back unless it is the last, so the
            // handler still gets a closing call when the contents are empty.
            if (el.contentsLength || !(el.tag & BER_CHUNKED)) {
                if ((rc = e->decode(&el, slot)) != 0) return rc;
            }
        }
        left -= take;
        done += take;
        cur += take;
    }
    *pos = cur;
    return 0;
}

// Decodes the element at *pos against e and moves *pos past it. Status 0 with length 0 means
// nothing was consumed, as for an optional element that does not match.
static int StreamAt(size_t *elementLength, const BerEntry *e, void **fields, BerReader *r,
                    const unsigned char **pos, int depth)
{
    *elementLength = 0;
    void *slot = fields ? fields[e->field] : nullptr;
    if (slot == BER_ABSENT) return 0;
    if (depth > BER_MAX_DEPTH) return ALG_E_INPUT;
    const unsigned char *p = *pos;
    size_t available;
    int rc = r->cls->fill(r, &p, &available);
    if (rc) return rc;
    StreamHeader h;
    for (;;) {
        rc = PeekHeader(&h, p, available);
        if (rc != BER_HDR_TRUNCATED || r->atEnd) break;
        if ((rc = Enlarge(r)) != 0) return rc;
        if ((rc = r->cls->fill(r, &p, &available)) != 0) return rc;
    }
    if (rc) return ALG_E_INPUT;
    size_t total = h.header + h.contents;
    bool fits = !h.indefinite ? total <= available : Ber_SkipIndefinite(&total, p, available) == 0;
    // Once the source has ended the window holds all there is, so the in-memory decoder also gets
    // an element that runs past it and settles the result.
    if (fits || r->atEnd) {
        size_t n;
        rc = Ber_DecodeElement(&n, e, fields, p, available, nullptr);
        if (rc) return rc;
        *elementLength = n;
        *pos = p + n;
        return 0;
    }
    unsigned id = Ber_EntryId(e);
    if (id != BER_ANY && h.tag != id && Ber_TakesPrimitiveForm(e, h.tag)) {
        *pos = p;
        return StreamAt(elementLength, e + 1, fields, r, pos, depth + 1);
    }
    if (id != BER_ANY && h.tag != id) {
        if (e->flags & BER_OPTIONAL) {
            *pos = p;
            return 0;
        }
        return ALG_E_INPUT;
    }
    if (id == BER_ANY || !(h.tag & BER_CONSTRUCTED)) {
        if (h.indefinite) return ALG_E_DATA;
        // The element cannot be handed over whole, so a slot is accepted only for a chunked
        // BER_ANY entry with a decode function. Without a slot the bytes are skipped.
        if (slot && ((e->flags & 0x4ff) != (BER_ANY | BER_CHUNKED) || !e->decode))
            return ALG_E_DATA;
        *pos = p;
        if ((rc = PassThrough(total, h.header, e, slot, h.tag, r, pos)) != 0) return rc;
        *elementLength = total;
        return 0;
    }
    if (slot) return ALG_E_DATA;
    // A constructed element larger than the window: member by member.
    const unsigned char *cur = p + h.header;
    size_t used = 0, n = 0;
    // A definite length is judged by the bytes used, an indefinite one by peeking at two zero
    // octets, which stay unread until the closing step.
    auto atEnd = [&](bool *end) -> int {
        if (!h.indefinite) {
            *end = used >= h.contents;
            return 0;
        }
        size_t avail;
        int frc = r->cls->fill(r, &cur, &avail);
        if (frc) return frc;
        if (avail < 2) return ALG_E_INPUT;
        *end = cur[0] == 0 && cur[1] == 0;
        return 0;
    };
    bool end = false;
    if (e->flags & BER_OF) {
        for (;;) {
            if ((rc = atEnd(&end)) != 0) return rc;
            if (end) break;
            if ((rc = StreamAt(&n, e + 1, fields, r, &cur, depth + 1)) != 0) return rc;
            // An item that takes no bytes would be read again at the same place forever.
            if (n == 0) return ALG_E_INPUT;
            used += n;
        }
    } else if (!Ber_HasMemberList(e)) {
        if ((rc = StreamAt(&n, e + 1, fields, r, &cur, depth + 1)) != 0) return rc;
        used += n;
    } else {
        const BerEntry *m = e + 1;
        size_t count;
        for (; !Ber_IsEndEntry(m); m += count) {
            Ber_EntryCount(&count, m);
            if ((rc = atEnd(&end)) != 0) return rc;
            if (end) break;
            if ((rc = StreamAt(&n, m, fields, r, &cur, depth + 1)) != 0) return rc;
            used += n;
        }
        // The contents ended early, so each member left over must be optional or have its slot set
        // to BER_ABSENT.
        for (; !Ber_IsEndEntry(m); m += count) {
            Ber_EntryCount(&count, m);
            if (!(m->flags & BER_OPTIONAL) && (!fields || fields[m->field] != BER_ABSENT))
                return ALG_E_INPUT;
        }
    }
    if (h.indefinite) {
        if ((rc = atEnd(&end)) != 0) return rc;
        if (!end) return ALG_E_INPUT;
        cur += 2;
        used += 2;
    } else if (used != h.contents) {
        // Members are not told their parent's limit, so an overrun shows only here: contents 10
        // with members of 6 and 6 bytes gives 12. Handlers have already run by then.
        return ALG_E_INPUT;
    }
    *elementLength = h.header + used;
    *pos = cur;
    return 0;
}

int Ber_DecodeElementStream(size_t *elementLength, const BerEntry *entry, void **fields,
                            BerReader *reader)
{
    size_t n = 0;
    const unsigned char *pos = nullptr;
    int rc = StreamAt(&n, entry, fields, reader, &pos, 0);
    if (elementLength) *elementLength = rc ? 0 : n;
    return rc;
}

int Ber_DecodeStream(size_t *elementLength, const BerEntry *tmpl, void **fields,
                     CryptStreamBridge *source)
{
    BerReader reader;
    int rc = Ber_InitReader(&reader, source, BER_READER_WINDOW);
    if (rc == 0) rc = Ber_DecodeElementStream(elementLength, tmpl, fields, &reader);
    Ber_FreeReader(&reader);
    return rc;
}
