// The BER engine: static templates that describe ASN.1 structures, the
// decoder that walks BER along them and hands the pieces to per-field
// handlers, the DER encoder and the DER re-encoder. Results are
// {pointer, length} pairs into the caller's input.
#ifndef CORVEX_CRYPTO_BER_H
#define CORVEX_CRYPTO_BER_H

#include <stddef.h>
#include <stdint.h>

struct CryptStreamBridge;

// Template flags; the low byte is the identifier octet the element carries.
enum {
    BER_RAW = 27, // piece tag only: data already encoded
    BER_ANY = 29,
    BER_END = 30,
    BER_CONSTRUCTED = 0x20,
    BER_OPTIONAL = 0x100,
    BER_OF = 0x200,
    BER_CHUNKED = 0x400,
    BER_GROUP = 0x800,
    BER_SORTED = 0x1000,
    BER_STREAMED = 0x2000,
};

// Piece tag bit: the primitive contents continue in the next piece.
enum { BER_CONTINUED = 0x400 };

enum {
    BER_MAX_LENGTH = 32767,
    // Deepest nesting of constructed elements the engine follows.
    BER_MAX_DEPTH = 64,
    BER_HEADER_MAX = 16,
};

// Codes of Ber_ReadHeader, which its callers turn into ALG_E_INPUT.
enum { BER_HDR_LENGTH_FORM = 5, BER_HDR_TRUNCATED = 6, BER_HDR_TOO_SMALL = 10 };

struct BerItem {
    const unsigned char *data;
    size_t length;
};

struct BerBits {
    const unsigned char *data;
    size_t length;
    unsigned unusedBits;
};

// What a decode handler receives.
struct BerElement {
    unsigned tag; // BER_CHUNKED is set while more pieces follow
    const unsigned char *afterTag;
    const unsigned char *contents;
    size_t contentsLength;
    const unsigned char *start;
    size_t totalLength; // 0 for an indefinite length
};

struct BerEncoder;

typedef int (*BerDecodeFn)(const BerElement *element, void *field);
typedef int (*BerEncodeFn)(BerEncoder *encoder, unsigned tag, int zero, void *field);

struct BerEntry {
    uint32_t flags;
    BerDecodeFn decode;
    BerEncodeFn encode;
    uint32_t field;
};

// A slot holding this marker: the element is treated as not present.
extern BerItem Ber_AbsentMarker;
#define BER_ABSENT (static_cast<void *>(&Ber_AbsentMarker))

// Header utilities.
int Ber_ReadHeader(size_t *elementLength, unsigned *tag, size_t *furtherIds, BerItem *contents,
                   const unsigned char *data, size_t available);
int Ber_ReadHeaderMapped(size_t *elementLength, unsigned *tag, size_t *furtherIds,
                         BerItem *contents, const unsigned char *data, size_t available);
int Ber_WriteHeader(unsigned char *buffer, size_t *length, size_t capacity, unsigned tag,
                    const unsigned char *furtherIds, const unsigned char *contents,
                    size_t contentsLength);
int Ber_SkipIndefinite(size_t *total, const unsigned char *data, size_t available);
int Ber_Unwrap(BerItem *contents, unsigned tag, const BerItem *encoding);
int Ber_UnwrapMapped(BerItem *contents, unsigned tag, const BerItem *encoding);
// The new buffer comes from CryptHost_Alloc; the caller owns it.
int Ber_Wrap(BerItem *out, const unsigned char *contents, size_t length, unsigned tag);
int Ber_WrapMapped(BerItem *out, const unsigned char *contents, size_t length, unsigned tag);
void Ber_EntryCount(size_t *count, const BerEntry *entry);
// Template entries: the identifier, the end mark, constructed entries,
// entries with members of their own (not an OF, not an explicit tag around
// one element), and sets whose members are written sorted.
inline unsigned Ber_EntryId(const BerEntry *e)
{
    return e->flags & 0xff;
}
inline bool Ber_IsEndEntry(const BerEntry *e)
{
    return Ber_EntryId(e) == BER_END;
}
inline bool Ber_IsConstructedEntry(const BerEntry *e)
{
    unsigned id = Ber_EntryId(e);
    return id != BER_ANY && id != BER_END && (id & BER_CONSTRUCTED);
}
inline bool Ber_HasMemberList(const BerEntry *e)
{
    unsigned id = Ber_EntryId(e);
    if (e->flags & BER_OF) return false;
    return id == 0x30 || id == 0x31 || (e->flags & BER_GROUP);
}
inline bool Ber_IsSortedSet(const BerEntry *e)
{
    unsigned id = Ber_EntryId(e);
    if (id == 0x31) return true;
    return (e->flags & (BER_GROUP | BER_SORTED)) == (BER_GROUP | BER_SORTED) &&
           (id & BER_CONSTRUCTED);
}
// A constructed string entry also takes its string in primitive form (as
// DER writes it): the element then goes to the entry's item, a primitive
// entry or a chunked ANY under an OF.
inline bool Ber_TakesPrimitiveForm(const BerEntry *e, unsigned tag)
{
    unsigned id = Ber_EntryId(e);
    if (!Ber_IsConstructedEntry(e) || tag != (id & ~BER_CONSTRUCTED)) return false;
    const BerEntry *next = e + 1;
    unsigned nid = Ber_EntryId(next);
    if (Ber_IsEndEntry(next)) return false;
    if (nid == BER_ANY)
        return (e->flags & BER_OF) && (next->flags & BER_CHUNKED);
    return !(nid & BER_CONSTRUCTED);
}
void Ber_FindEntry(const BerEntry **out, const BerEntry *tmpl, uint32_t field);
int Ber_IsPrintableString(const unsigned char *text, size_t length);

// Decoding.
struct BerReader;
int Ber_Decode(size_t *elementLength, const BerEntry *tmpl, void **fields,
               const unsigned char *data, size_t length);
int Ber_DecodeMapped(size_t *elementLength, const BerEntry *tmpl, void **fields,
                     const unsigned char *data, size_t length);
int Ber_DecodeElement(size_t *elementLength, const BerEntry *entry, void **fields,
                      const unsigned char *data, size_t length, BerReader *reader);

// Stream decoding: the reader keeps a window over the source and moves
// each element's start to the front of it before the element is read.
struct BerReaderClass {
    int (*fill)(BerReader *reader, const unsigned char **data, size_t *available);
};
struct BerReader {
    const BerReaderClass *cls;
    unsigned char *window;
    int atEnd;
    size_t capacity;
    size_t count;
    CryptStreamBridge *source;
};
enum { BER_READER_WINDOW = 2048, BER_READER_WINDOW_MAX = 32000 };
// Sets up the engine's reader over a bridge; Ber_FreeReader releases it.
int Ber_InitReader(BerReader *reader, CryptStreamBridge *source, size_t capacity);
void Ber_FreeReader(BerReader *reader);
int Ber_DecodeElementStream(size_t *elementLength, const BerEntry *entry, void **fields,
                            BerReader *reader);
int Ber_DecodeStream(size_t *elementLength, const BerEntry *tmpl, void **fields,
                     CryptStreamBridge *source);

// UTCTime: seconds since 1970, years 1970 to 2069.
int Utc_ToSeconds(uint32_t *seconds, const unsigned char *text, size_t length);
int Utc_FromSeconds(unsigned char *out, size_t *length, uint32_t seconds);

// Standard handlers.
int BerH_DecodeOctets(const BerElement *element, void *field);
int BerH_DecodeUnsigned(const BerElement *element, void *field);
int BerH_DecodeU16(const BerElement *element, void *field);
int BerH_DecodeU32(const BerElement *element, void *field);
int BerH_DecodeVersion(const BerElement *element, void *field);
int BerH_DecodeBits(const BerElement *element, void *field);
int BerH_DecodeUtcTime(const BerElement *element, void *field);
int BerH_EncodeOctets(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeUnsigned(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeU16(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeU32(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeBits(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeUtcTime(BerEncoder *encoder, unsigned tag, int zero, void *field);
int BerH_EncodeRaw(BerEncoder *encoder, unsigned tag, int zero, void *field);

// Encoding.
struct BerWriter;
struct BerWriterClass {
    int (*write)(BerWriter *writer, const unsigned char *data, size_t length);
};
struct BerWriter {
    const BerWriterClass *cls;
};
struct BerFixedWriter {
    BerWriter base;
    unsigned char *buffer;
    size_t *length;
    size_t capacity;
};
struct BerAllocWriter {
    BerWriter base;
    BerItem *out;
};
void Ber_InitFixedWriter(BerFixedWriter *writer, unsigned char *buffer, size_t *length,
                         size_t capacity);
void Ber_InitAllocWriter(BerAllocWriter *writer, BerItem *out);

struct BerPiece {
    const unsigned char *data;
    size_t length;
    unsigned tag;
    const unsigned char *furtherIds;
};

struct BerTempBlock {
    void *block;
    size_t size;
};

struct BerEncoder {
    size_t tempCount;
    size_t tempCapacity;
    BerTempBlock *temps;
    size_t pieceCount;
    size_t pieceCapacity;
    BerPiece **pieces;
    unsigned char *output;
    size_t outputSize;
    BerWriter *writer;
    int depth;
};

// Piece data markers.
extern const unsigned char Ber_StartMarker[1];
extern const unsigned char Ber_SortMarker[1];

int Ber_EncodeAlloc(BerItem *out, const BerEntry *tmpl, void **fields);
int Ber_EncodeMapped(BerItem *out, const BerEntry *tmpl, void **fields);
int Ber_EncodeInto(unsigned char *buffer, size_t *length, size_t capacity, const BerEntry *tmpl,
                   void **fields);
int Ber_EncodeIntoMapped(unsigned char *buffer, size_t *length, size_t capacity,
                         const BerEntry *tmpl, void **fields);
int Ber_EncodeToWriter(BerWriter *writer, const BerEntry *tmpl, void **fields);
void Ber_EncoderInit(BerEncoder *encoder, BerWriter *writer);
int Ber_EncodeElement(BerEncoder *encoder, const BerEntry *entry, void **fields);
void Ber_EncoderFree(BerEncoder *encoder);
// Writes the pieces collected so far to the writer and empties the list.
int Ber_EncoderFlush(BerEncoder *encoder);
int Ber_AddPiece(BerEncoder *encoder, const unsigned char *data, size_t length, unsigned tag,
                 const unsigned char *furtherIds);
int Ber_AppendPiece(BerEncoder *encoder, const unsigned char *data, size_t length, unsigned tag,
                    const unsigned char *furtherIds);
// A whole primitive element from its contents (copied). Identifiers 27
// and 30 would read as the raw and end piece tags, so those elements go in
// already encoded.
int Ber_AddPrimitive(BerEncoder *encoder, const unsigned char *data, size_t length, unsigned tag);

// Re-encoding: the DER form of the element at the start of data, in a new
// buffer the caller owns. defaults (or null) is indexed like fields.
int Ber_ToDer(BerItem *out, const BerEntry *tmpl, void **defaults, const unsigned char *data,
              size_t length);
int Ber_ToDerMapped(BerItem *out, const BerEntry *tmpl, void **defaults,
                    const unsigned char *data, size_t length);

#endif
