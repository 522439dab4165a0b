/*
 * Turns field values into BER along a template and hands the octets to a writer. EncodeBody and
 * the handlers queue pieces on the encoder; Ber_EncoderFlush then measures them, lays them out in
 * one buffer and writes that. A queued constructed element is a start piece, its children and an
 * end piece, so its length need not be known while the children are added. Ber_AppendPiece keeps
 * the caller's pointer, while Ber_AddPiece makes a copy that lives until the flush. Entries with a
 * streamed entry below them send their header straight to the writer with an indefinite length.
 */
#include "crypto/ber.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

// Both markers are known by address, not by content, so they must stay separate objects. A piece
// whose data is Ber_StartMarker opens a constructed element; an end piece whose data is
// Ber_SortMarker asks for its children to be sorted. The octet itself is not written out.
const unsigned char Ber_StartMarker[1] = {0};
const unsigned char Ber_SortMarker[1] = {0};

// MAX_PIECES keeps the table of piece pointers below BER_MAX_LENGTH octets.
enum { PIECE_GROWTH = 10, TEMP_GROWTH = 10, MAX_PIECES = BER_MAX_LENGTH / sizeof(void *) - 1 };

// Writers.

static int FixedWrite(BerWriter *w, const unsigned char *data, size_t length)
{
    // The cast back to the full writer relies on base being at its start.
    BerFixedWriter *f = reinterpret_cast<BerFixedWriter *>(w);
    if (length > f->capacity) return ALG_E_OUTPUT_SMALL;
    // Each write begins at the front of the buffer and replaces the one before; nothing is
    // appended.
    CryptHost_MemCopy(f->buffer, data, length);
    *f->length = length;
    return 0;
}

static int AllocWrite(BerWriter *w, const unsigned char *data, size_t length)
{
    BerAllocWriter *a = reinterpret_cast<BerAllocWriter *>(w);
    // Takes a single write, as a second block would replace the first and lose it. A streamed
    // template writes more than once, so it fails with this writer.
    if (a->out->data) return ALG_E_DATA;
    unsigned char *buf = static_cast<unsigned char *>(CryptHost_Alloc(length));
    if (!buf) return ALG_E_MEMORY;
    CryptHost_MemCopy(buf, data, length);
    a->out->data = buf;
    a->out->length = length;
    return 0;
}

static const BerWriterClass kFixedWriter = {FixedWrite};
static const BerWriterClass kAllocWriter = {AllocWrite};

// The writer borrows buffer and length. The length is zeroed at once, so it reads 0 if nothing
// gets written.
void Ber_InitFixedWriter(BerFixedWriter *writer, unsigned char *buffer, size_t *length,
                         size_t capacity)
{
    writer->base.cls = &kFixedWriter;
    writer->buffer = buffer;
    writer->length = length;
    writer->capacity = capacity;
    *length = 0;
}

// Does not clear out. AllocWrite needs out->data to be null, so the caller has to set that first.
void Ber_InitAllocWriter(BerAllocWriter *writer, BerItem *out)
{
    writer->base.cls = &kAllocWriter;
    writer->out = out;
}

// Encoder state.

void Ber_EncoderInit(BerEncoder *enc, BerWriter *writer)
{
    // All zero is the empty state: the tables have no capacity yet and are allocated on first use.
    CryptHost_MemFill(enc, 0, sizeof *enc);
    enc->writer = writer;
}

// Wipes the copies made by Ber_AddPiece and keeps the table for the next batch. Pieces pointing at
// these blocks must not be read afterwards.
static void ReleaseTemps(BerEncoder *enc)
{
    for (size_t i = 0; i < enc->tempCount; i++) {
        CryptHost_WipeFree(enc->temps[i].block, enc->temps[i].size);
        enc->temps[i].block = nullptr;
    }
    enc->tempCount = 0;
}

// Frees what the encoder owns; data queued through Ber_AppendPiece is borrowed and left alone. The
// runs are reached through the pointer table, so they have to go before it.
void Ber_EncoderFree(BerEncoder *enc)
{
    ReleaseTemps(enc);
    CryptHost_WipeFree(enc->temps, enc->tempCapacity * sizeof *enc->temps);
    // Piece records come in runs of PIECE_GROWTH, one block per run.
    for (size_t i = 0; i < enc->pieceCapacity; i += PIECE_GROWTH)
        CryptHost_WipeFree(enc->pieces[i], PIECE_GROWTH * sizeof(BerPiece));
    CryptHost_WipeFree(enc->pieces, enc->pieceCapacity * sizeof *enc->pieces);
    CryptHost_WipeFree(enc->output, enc->outputSize);
    CryptHost_MemFill(enc, 0, sizeof *enc);
}

// Five low one bits mean that the tag number continues in further octets, as with 1f or bf.
// BER_RAW and BER_END are ruled out first because they are not identifiers.
static bool NeedsFurtherIds(unsigned tag)
{
    unsigned low = tag & 0xff;
    return low != BER_RAW && low != BER_END && (low & 0x1f) == 0x1f;
}

// Queues a piece without copying, so data and furtherIds have to stay valid until the flush.
int Ber_AppendPiece(BerEncoder *enc, const unsigned char *data, size_t length, unsigned tag,
                    const unsigned char *furtherIds)
{
    if (length > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
    if (NeedsFurtherIds(tag) && !furtherIds) return ALG_E_DATA;
    // Records stay where they are; only the pointer table is replaced. The eleventh piece finds
    // count and capacity both at 10, so the table grows to 20 and slots 10 to 19 point into a new
    // run.
    if (enc->pieceCount == enc->pieceCapacity) {
        size_t cap = enc->pieceCapacity + PIECE_GROWTH;
        if (cap > MAX_PIECES) return ALG_E_TOO_LONG;
        BerPiece **grown = static_cast<BerPiece **>(CryptHost_Alloc(cap * sizeof *grown));
        BerPiece *run = static_cast<BerPiece *>(CryptHost_Alloc(PIECE_GROWTH * sizeof *run));
        // Both blocks are in hand before the encoder is changed, so a failure leaves the queue as
        // it was.
        if (!grown || !run) {
            CryptHost_WipeFree(grown, cap * sizeof *grown);
            CryptHost_WipeFree(run, PIECE_GROWTH * sizeof *run);
            return ALG_E_MEMORY;
        }
        CryptHost_MemCopy(grown, enc->pieces, enc->pieceCapacity * sizeof *grown);
        for (size_t i = 0; i < PIECE_GROWTH; i++) grown[enc->pieceCapacity + i] = &run[i];
        CryptHost_WipeFree(enc->pieces, enc->pieceCapacity * sizeof *enc->pieces);
        enc->pieces = grown;
        enc->pieceCapacity = cap;
    }
    BerPiece *p = enc->pieces[enc->pieceCount++];
    p->data = data;
    p->length = length;
    p->tag = tag;
    p->furtherIds = furtherIds;
    return 0;
}

// Queues a private copy of data, so the caller may reuse or wipe its buffer at once. furtherIds is
// not copied and must last until the flush.
int Ber_AddPiece(BerEncoder *enc, const unsigned char *data, size_t length, unsigned tag,
                 const unsigned char *furtherIds)
{
    if (length > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
    if (enc->tempCount == enc->tempCapacity) {
        size_t cap = enc->tempCapacity + TEMP_GROWTH;
        BerTempBlock *grown = static_cast<BerTempBlock *>(CryptHost_Alloc(cap * sizeof *grown));
        if (!grown) return ALG_E_MEMORY;
        CryptHost_MemCopy(grown, enc->temps, enc->tempCount * sizeof *grown);
        CryptHost_WipeFree(enc->temps, enc->tempCapacity * sizeof *enc->temps);
        enc->temps = grown;
        enc->tempCapacity = cap;
    }
    void *copy = CryptHost_Alloc(length);
    if (!copy) return ALG_E_MEMORY;
    CryptHost_MemCopy(copy, data, length);
    // Recorded before the append, so the block is released with the others even if the append
    // fails.
    enc->temps[enc->tempCount].block = copy;
    enc->temps[enc->tempCount].size = length;
    enc->tempCount++;
    return Ber_AppendPiece(enc, static_cast<unsigned char *>(copy), length, tag, furtherIds);
}

// An identifier with the value of BER_RAW or BER_END would be taken for a pseudo tag by the flush.
// Such an element is built here in full, header and contents, and queued as raw octets. The first
// Ber_WriteHeader call only finds the size.
int Ber_AddPrimitive(BerEncoder *enc, const unsigned char *data, size_t length, unsigned tag)
{
    unsigned id = tag & 0xff;
    if (id != BER_RAW && id != BER_END) return Ber_AddPiece(enc, data, length, tag, nullptr);
    if (length > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
    size_t total = 0;
    Ber_WriteHeader(nullptr, &total, 0, id, nullptr, data, length);
    unsigned char *whole = static_cast<unsigned char *>(CryptHost_Alloc(total));
    if (!whole) return ALG_E_MEMORY;
    Ber_WriteHeader(whole, &total, total, id, nullptr, data, length);
    int rc = Ber_AddPiece(enc, whole, total, BER_RAW, nullptr);
    CryptHost_WipeFree(whole, total);
    return rc;
}

// Flushing: lengths first, then the encoding written in one pass.

static size_t HeaderLength(unsigned tag, const unsigned char *furtherIds, size_t contents)
{
    size_t n = 0; // identifiers too long to write never get this far
    Ber_WriteHeader(nullptr, &n, 0, tag & 0xff, furtherIds, nullptr, contents);
    return n;
}

static bool IsStart(const BerPiece *p)
{
    return p->data == Ber_StartMarker;
}

// A start piece holds a real identifier and a continued piece may do so too, so either could equal
// BER_END by value. Both are ruled out before the tag counts as an end.
static bool IsEndPiece(const BerPiece *p)
{
    return !IsStart(p) && (p->tag & 0xff) == BER_END && !(p->tag & BER_CONTINUED);
}

// Total length of the element at piece i; a start piece's length word
// receives its contents length.
static int Measure(BerEncoder *enc, size_t i, size_t *next, size_t *total, int depth)
{
    if (depth > BER_MAX_DEPTH) return ALG_E_DATA;
    if (i >= enc->pieceCount) return ALG_E_DATA;
    BerPiece *p = enc->pieces[i];
    if (IsStart(p)) {
        size_t sum = 0, j = i + 1;
        for (;;) {
            // Running out of pieces means a start without its end. Emit makes no such test and
            // depends on this pass having succeeded.
            if (j >= enc->pieceCount) return ALG_E_DATA;
            if (IsEndPiece(enc->pieces[j])) break;
            size_t len;
            int rc = Measure(enc, j, &j, &len, depth + 1);
            if (rc) return rc;
            sum += len;
            if (sum > BER_MAX_LENGTH) return ALG_E_TOO_LONG;
        }
        // Kept for Emit, which writes the header before the children. A SEQUENCE holding just 02
        // 01 05 gets length 3 here and a total of 5.
        p->length = sum;
        *next = j + 1;
        *total = sum + HeaderLength(p->tag, p->furtherIds, sum);
    } else if (IsEndPiece(p)) {
        // An end piece with no open element around it.
        return ALG_E_DATA;
    } else {
        size_t sum = 0, j = i;
        // Pieces tagged BER_CONTINUED and the one after them form a single element. The identifier
        // comes from the first piece, while the last one decides whether there is a header at all.
        while (enc->pieces[j]->tag & BER_CONTINUED) {
            sum += enc->pieces[j]->length;
            if (++j >= enc->pieceCount) return ALG_E_DATA;
        }
        BerPiece *last = enc->pieces[j];
        sum += last->length;
        if ((last->tag & 0xff) != BER_RAW) sum += HeaderLength(p->tag, p->furtherIds, sum);
        *next = j + 1;
        *total = sum;
    }
    return *total > BER_MAX_LENGTH ? ALG_E_TOO_LONG : 0;
}

struct Span {
    size_t start, length;
};

static bool DerLess(const unsigned char *a, size_t la, const unsigned char *b, size_t lb)
{
    int c = CryptHost_MemCompare(a, b, la < lb ? la : lb);
    return c < 0 || (c == 0 && la < lb);
}

// Puts the children at spans in DER order (insertion, stable for equals).
static int SortChildren(unsigned char *out, const Span *spans, size_t n)
{
    if (n < 2) return 0;
    // The children lie back to back and only change places, so the lengths already written in
    // front of them stay right.
    size_t from = spans[0].start, to = spans[n - 1].start + spans[n - 1].length;
    Span *order = static_cast<Span *>(CryptHost_Alloc(n * sizeof *order));
    unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(to - from));
    if (!order || !copy) {
        CryptHost_WipeFree(order, n * sizeof *order);
        CryptHost_WipeFree(copy, to - from);
        return ALG_E_MEMORY;
    }
    // out is overwritten in the new order, so both comparing and moving read from this copy.
    CryptHost_MemCopy(copy, out + from, to - from);
    for (size_t i = 0; i < n; i++) {
        Span s = spans[i];
        size_t k = i;
        // With 02 01 05 followed by 02 01 03, the second is less, so the first moves up a slot and
        // the second is laid out ahead of it.
        while (k > 0 && DerLess(copy + s.start - from, s.length, copy + order[k - 1].start - from,
                                order[k - 1].length)) {
            order[k] = order[k - 1];
            k--;
        }
        order[k] = s;
    }
    size_t pos = from;
    for (size_t i = 0; i < n; i++) {
        CryptHost_MemCopy(out + pos, copy + order[i].start - from, order[i].length);
        pos += order[i].length;
    }
    CryptHost_WipeFree(copy, to - from);
    CryptHost_WipeFree(order, n * sizeof *order);
    return 0;
}

// Writes the element at piece i into enc->output and moves *pos past it. Inner sets are sorted
// before the recursion returns, so an outer sort compares final octets. Depth is not tested again,
// as Measure has bounded it.
static int Emit(BerEncoder *enc, size_t i, size_t *next, size_t *pos, int depth)
{
    BerPiece *p = enc->pieces[i];
    unsigned char *out = enc->output;
    size_t n;
    if (IsStart(p)) {
        Ber_WriteHeader(out + *pos, &n, enc->outputSize - *pos, p->tag & 0xff, p->furtherIds,
                        nullptr, p->length);
        *pos += n;
        size_t j = i + 1, count = 0;
        Span *spans = nullptr;
        size_t spanCap = 0;
        int rc = 0;
        while (!IsEndPiece(enc->pieces[j])) {
            // Capacity goes 0, 8, 24, 56. Spans are noted for each child whether or not they are
            // needed, because the request to sort is found only on the end piece.
            if (count == spanCap) {
                size_t cap = spanCap * 2 + 8;
                Span *grown = static_cast<Span *>(CryptHost_Alloc(cap * sizeof *grown));
                if (!grown) {
                    rc = ALG_E_MEMORY;
                    break;
                }
                CryptHost_MemCopy(grown, spans, count * sizeof *grown);
                CryptHost_WipeFree(spans, spanCap * sizeof *spans);
                spans = grown;
                spanCap = cap;
            }
            spans[count].start = *pos;
            if ((rc = Emit(enc, j, &j, pos, depth + 1)) != 0) break;
            spans[count].length = *pos - spans[count].start;
            count++;
        }
        if (rc == 0 && enc->pieces[j]->data == Ber_SortMarker) rc = SortChildren(out, spans, count);
        CryptHost_WipeFree(spans, spanCap * sizeof *spans);
        *next = j + 1;
        return rc;
    }
    size_t sum = 0, j = i;
    while (enc->pieces[j]->tag & BER_CONTINUED) sum += enc->pieces[j++]->length;
    sum += enc->pieces[j]->length;
    // A raw element brings its own header, so none is written for it.
    if ((enc->pieces[j]->tag & 0xff) != BER_RAW) {
        Ber_WriteHeader(out + *pos, &n, enc->outputSize - *pos, p->tag & 0xff, p->furtherIds,
                        nullptr, sum);
        *pos += n;
    }
    for (size_t k = i; k <= j; k++) {
        CryptHost_MemCopy(out + *pos, enc->pieces[k]->data, enc->pieces[k]->length);
        *pos += enc->pieces[k]->length;
    }
    *next = j + 1;
    return 0;
}

// Writes the queued elements with one call to the writer and empties the queue, also on failure,
// so the encoder can be used again. With an empty queue the writer is not called.
int Ber_EncoderFlush(BerEncoder *enc)
{
    int rc = 0;
    if (enc->pieceCount == 0) return 0;
    // An end without a start closes an element whose header BeginConstructed sent directly to the
    // writer. Two zero octets mark the end of an indefinite length.
    if (enc->pieceCount == 1 && IsEndPiece(enc->pieces[0])) {
        static const unsigned char kEoc[2] = {0, 0};
        enc->pieceCount = 0;
        ReleaseTemps(enc);
        return enc->writer->cls->write(enc->writer, kEoc, 2);
    }
    size_t total = 0;
    for (size_t i = 0; i < enc->pieceCount && rc == 0;) {
        size_t len;
        rc = Measure(enc, i, &i, &len, 0);
        total += len;
        if (rc == 0 && total > BER_MAX_LENGTH) rc = ALG_E_TOO_LONG;
    }
    // The buffer stays with the encoder for later flushes and is replaced only when too small.
    // outputSize is 0 while there is no buffer, so the two still agree if the allocation fails.
    if (rc == 0 && total > enc->outputSize) {
        CryptHost_WipeFree(enc->output, enc->outputSize);
        enc->outputSize = 0;
        enc->output = static_cast<unsigned char *>(CryptHost_Alloc(total));
        if (!enc->output) rc = ALG_E_MEMORY;
        else enc->outputSize = total;
    }
    size_t pos = 0;
    for (size_t i = 0; i < enc->pieceCount && rc == 0;) rc = Emit(enc, i, &i, &pos, 0);
    enc->pieceCount = 0;
    // Must come after Emit, which still reads these copies.
    ReleaseTemps(enc);
    if (rc == 0) rc = enc->writer->cls->write(enc->writer, enc->output, pos);
    // The buffer is kept for the next flush, but not the encoding in it.
    CryptHost_MemFill(enc->output, 0, pos);
    return rc;
}

// Encoding along a template.

static bool SubtreeStreamed(const BerEntry *e)
{
    size_t n;
    // The count takes in the entry and those nested in it, so a streamed entry makes its enclosing
    // entries streamed as well.
    Ber_EntryCount(&n, e);
    for (size_t i = 0; i < n; i++)
        if (e[i].flags & BER_STREAMED) return true;
    return false;
}

static int BeginConstructed(BerEncoder *enc, const BerEntry *e)
{
    if (SubtreeStreamed(e)) {
        // 0x80 is the indefinite length. These two octets bypass the queue and leave pieceCount as
        // it was, which EncodeBody uses to tell a header already sent from one it can still take
        // back.
        unsigned char h[2] = {(unsigned char)Ber_EntryId(e), 0x80};
        return enc->writer->cls->write(enc->writer, h, 2);
    }
    return Ber_AppendPiece(enc, Ber_StartMarker, 0, Ber_EntryId(e), nullptr);
}

// Works for both kinds of start: after a queued one the piece closes the element during the flush,
// and alone in the queue it turns into two zero octets.
static int EndConstructed(BerEncoder *enc, const BerEntry *e)
{
    return Ber_AppendPiece(enc, Ber_IsSortedSet(e) ? Ber_SortMarker : nullptr, 0, BER_END, nullptr);
}

static int EncodeAt(BerEncoder *enc, const BerEntry *e, void **fields, int depth);

// Takes the value from the entry's handler, from a slot holding a finished encoding, or from the
// entries that follow a constructed one. Returning 0 without adding a piece leaves the element
// out, which the callers detect by comparing pieceCount.
static int EncodeBody(BerEncoder *enc, const BerEntry *e, void **fields, int depth)
{
    void *slot = fields ? fields[e->field] : nullptr;
    // BER_ABSENT leaves the element out even when the entry is not optional.
    if (slot == BER_ABSENT) return 0;
    if (depth > BER_MAX_DEPTH) return ALG_E_DATA;
    unsigned id = Ber_EntryId(e);
    bool optional = (e->flags & BER_OPTIONAL) != 0;
    int rc;
    if (e->encode) {
        // The handler answers through the queue. New pieces are the value, an end piece in last
        // place asks for an empty constructed element, and no piece at all passes the work to the
        // template below.
        size_t before = enc->pieceCount;
        if ((rc = e->encode(enc, id, 0, slot)) != 0) return rc;
        if (enc->pieceCount > before) {
            if (!IsEndPiece(enc->pieces[enc->pieceCount - 1])) return 0;
            // An empty constructed element.
            enc->pieceCount--;
            // The handler's own end piece has been dropped, so that the start can go in ahead of a
            // new one.
            if ((rc = BeginConstructed(enc, e)) != 0) return rc;
            return EndConstructed(enc, e);
        }
    } else if (slot) {
        const BerItem *item = static_cast<const BerItem *>(slot);
        // An empty item drops the element without an error, also for an entry that is not
        // optional.
        if (!item->data || !item->length) return 0;
        return Ber_AppendPiece(enc, item->data, item->length, BER_RAW, nullptr);
    }
    if (!Ber_IsConstructedEntry(e)) return optional ? 0 : ALG_E_DATA;
    size_t start = enc->pieceCount;
    // Here the handler acts as a cursor. The call above made the first member ready; each later
    // call adds nothing when another member follows, or an end piece when there are no more. Two
    // members take three calls: nothing, nothing, end.
    if (e->flags & BER_OF) {
        if (!e->encode) return ALG_E_DATA;
        if ((rc = BeginConstructed(enc, e)) != 0) return rc;
        for (;;) {
            if ((rc = EncodeAt(enc, e + 1, fields, depth + 1)) != 0) return rc;
            size_t before = enc->pieceCount;
            if ((rc = e->encode(enc, id, 0, slot)) != 0) return rc;
            if (enc->pieceCount > before && IsEndPiece(enc->pieces[enc->pieceCount - 1])) {
                // The handler's end piece also closes the element. It only lacks the request to
                // sort, which is filled in here.
                if (Ber_IsSortedSet(e))
                    enc->pieces[enc->pieceCount - 1]->data = Ber_SortMarker;
                return 0;
            }
        }
    }
    if (!Ber_HasMemberList(e)) {
        // Constructed universal types other than SEQUENCE and SET come only
        // from a handler or a slot.
        if ((id & 0xc0) == 0) return optional ? 0 : ALG_E_DATA;
        // A tag around one element, which the entry at e + 1 describes.
        if ((rc = BeginConstructed(enc, e)) != 0) return rc;
        size_t inner = enc->pieceCount;
        rc = EncodeAt(enc, e + 1, fields, depth + 1);
        // An optional tag whose element has no value is left out.
        if (optional && rc == ALG_E_DATA && enc->pieceCount == inner) rc = 0;
        if (rc) return rc;
        // inner equals start + 1 only if a start piece was queued, and winding the count back
        // removes it. A streamed header has been written already, so that element is closed with
        // an end piece instead.
        if (optional && enc->pieceCount == inner && inner == start + 1) {
            enc->pieceCount = start;
            return 0;
        }
        return EndConstructed(enc, e);
    }
    if (Ber_IsEndEntry(e + 1)) return optional ? 0 : ALG_E_DATA;
    if ((rc = BeginConstructed(enc, e)) != 0) return rc;
    size_t count;
    // count covers a member with its nested entries, so m lands on the next member of this level.
    for (const BerEntry *m = e + 1; !Ber_IsEndEntry(m); m += count) {
        if ((rc = EncodeAt(enc, m, fields, depth + 1)) != 0) return rc;
        Ber_EntryCount(&count, m);
    }
    // Only the start piece was added, so no member had a value. An element that is not optional is
    // kept with empty contents, as in 30 00.
    if (optional && enc->pieceCount == start + 1) {
        enc->pieceCount = start;
        return 0;
    }
    return EndConstructed(enc, e);
}

static int EncodeAt(BerEncoder *enc, const BerEntry *e, void **fields, int depth)
{
    // The call that finds the queue empty does the flush, so members inside a queued element wait
    // for it. After a streamed header the queue is still empty, so each member is written as soon
    // as it is done, and the end piece goes out last.
    bool flushes = enc->pieceCount == 0;
    int rc = EncodeBody(enc, e, fields, depth);
    if (rc == 0 && flushes) rc = Ber_EncoderFlush(enc);
    return rc;
}

// The nesting limit counts on from enc->depth, which is 0 after Ber_EncoderInit.
int Ber_EncodeElement(BerEncoder *enc, const BerEntry *entry, void **fields)
{
    return EncodeAt(enc, entry, fields, enc->depth);
}

// An error can leave pieces and copies in the encoder, so it is freed on both outcomes.
int Ber_EncodeToWriter(BerWriter *writer, const BerEntry *tmpl, void **fields)
{
    BerEncoder enc;
    Ber_EncoderInit(&enc, writer);
    int rc = Ber_EncodeElement(&enc, tmpl, fields);
    Ber_EncoderFree(&enc);
    return rc;
}

int Ber_EncodeAlloc(BerItem *out, const BerEntry *tmpl, void **fields)
{
    out->data = nullptr;
    out->length = 0;
    BerAllocWriter w;
    Ber_InitAllocWriter(&w, out);
    int rc = Ber_EncodeToWriter(&w.base, tmpl, fields);
    // A root element that was left out adds no piece, so the writer is not called and out->data
    // stays null. That is an error here, whereas Ber_EncodeInto returns 0 with a length of 0.
    if (rc == 0 && !out->data) rc = ALG_E_DATA;
    if (rc) {
        CryptHost_WipeFree(const_cast<unsigned char *>(out->data), out->length);
        out->data = nullptr;
        out->length = 0;
    }
    return rc;
}

// Same as Ber_EncodeAlloc, but a failure code goes through Crypt_MapAlgError.
int Ber_EncodeMapped(BerItem *out, const BerEntry *tmpl, void **fields)
{
    int rc = Ber_EncodeAlloc(out, tmpl, fields);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

int Ber_EncodeInto(unsigned char *buffer, size_t *length, size_t capacity, const BerEntry *tmpl,
                   void **fields)
{
    BerFixedWriter w;
    Ber_InitFixedWriter(&w, buffer, length, capacity);
    int rc = Ber_EncodeToWriter(&w.base, tmpl, fields);
    // Clears a length set by an earlier write when a later step has failed.
    if (rc) *length = 0;
    return rc;
}

int Ber_EncodeIntoMapped(unsigned char *buffer, size_t *length, size_t capacity,
                         const BerEntry *tmpl, void **fields)
{
    int rc = Ber_EncodeInto(buffer, length, capacity, tmpl, fields);
    return rc ? Crypt_MapAlgError(rc) : 0;
}

// Standard encode handlers.

int BerH_EncodeOctets(BerEncoder *enc, unsigned tag, int, void *field)
{
    const BerItem *item = static_cast<const BerItem *>(field);
    // Adding nothing leaves the outcome to EncodeBody, which skips an optional primitive entry and
    // fails any other.
    if (!item || !item->data) return 0;
    return Ber_AddPrimitive(enc, item->data, item->length, tag);
}

// INTEGER contents are signed and as short as possible. Leading zeros are cut, so 00 7f becomes
// 7f, and a magnitude with its top bit set gets a single 00 in front: 80 under tag 02 is written
// as 02 02 00 80.
static int EncodeMagnitude(BerEncoder *enc, unsigned tag, const unsigned char *p, size_t n)
{
    while (n && *p == 0) {
        p++;
        n--;
    }
    // n is tested first, because p is past the data when every octet was zero. kZero is static, so
    // queueing a pointer to it is fine.
    if (n == 0 || *p >= 0x80) {
        static const unsigned char kZero[1] = {0};
        int rc = Ber_AppendPiece(enc, kZero, 1, tag | BER_CONTINUED, nullptr);
        if (rc) return rc;
    }
    return Ber_AddPiece(enc, p, n, tag, nullptr);
}

int BerH_EncodeUnsigned(BerEncoder *enc, unsigned tag, int, void *field)
{
    const BerItem *item = static_cast<const BerItem *>(field);
    if (!item) return 0;
    return EncodeMagnitude(enc, tag, item->data, item->length);
}

// 300 gives the octets 01 2c, and 5 gives 00 05, which is cut to 05. b may be local because
// EncodeMagnitude queues a copy of it.
int BerH_EncodeU16(BerEncoder *enc, unsigned tag, int, void *field)
{
    if (!field) return 0;
    uint16_t v = *static_cast<const uint16_t *>(field);
    unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
    return EncodeMagnitude(enc, tag, b, 2);
}

int BerH_EncodeU32(BerEncoder *enc, unsigned tag, int, void *field)
{
    if (!field) return 0;
    uint32_t v = *static_cast<const uint32_t *>(field);
    unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 8), (unsigned char)v};
    // 65537 is 00 01 00 01 at this point and is stored as 01 00 01.
    return EncodeMagnitude(enc, tag, b, 4);
}

// Queues up to three pieces under one header: the count octet, the data octets before the last,
// and the last one. The middle piece is borrowed, so bits->data has to stay valid until the flush.
// Data ff ff with 3 unused bits gives the contents 03 ff f8.
int BerH_EncodeBits(BerEncoder *enc, unsigned tag, int, void *field)
{
    const BerBits *bits = static_cast<const BerBits *>(field);
    if (!bits) return 0;
    if (bits->unusedBits > 7 || (bits->unusedBits && bits->length == 0)) return ALG_E_DATA;
    unsigned char unused = (unsigned char)bits->unusedBits;
    if (bits->length == 0) return Ber_AddPiece(enc, &unused, 1, tag, nullptr);
    int rc = Ber_AddPiece(enc, &unused, 1, tag | BER_CONTINUED, nullptr);
    if (rc == 0 && bits->length > 1)
        rc = Ber_AppendPiece(enc, bits->data, bits->length - 1, tag | BER_CONTINUED, nullptr);
    if (rc) return rc;
    // Masked in a local, so the caller's data is left unchanged.
    unsigned char last = (unsigned char)(bits->data[bits->length - 1] & (0xff << bits->unusedBits));
    return Ber_AddPiece(enc, &last, 1, tag, nullptr);
}

int BerH_EncodeUtcTime(BerEncoder *enc, unsigned tag, int, void *field)
{
    if (!field) return 0;
    // Room for YYMMDDHHMMSSZ without a terminator.
    unsigned char text[13];
    size_t n;
    int rc = Utc_FromSeconds(text, &n, *static_cast<const uint32_t *>(field));
    if (rc) return rc;
    return Ber_AddPrimitive(enc, text, n, tag);
}

// The item brings its own header, so the entry's tag is not used. Unlike a slot without a handler,
// whose octets are borrowed, the item is copied.
int BerH_EncodeRaw(BerEncoder *enc, unsigned, int, void *field)
{
    const BerItem *item = static_cast<const BerItem *>(field);
    if (!item || !item->data) return 0;
    return Ber_AddPiece(enc, item->data, item->length, BER_RAW, nullptr);
}
