/*
 * Checks the BER layer from single headers up to whole messages. Most tests run a table of hex
 * inputs through a template, an array of entries whose last number picks a slot in the fields
 * array; the handler of an entry reads or writes its value there. Decoding, encoding, conversion
 * to DER and decoding from a stream are each driven this way. Buffers that an encoding or
 * conversion returns belong to the test, which gives them back through CryptHost_WipeFree with
 * their length.
 */
#include "crypto/ber.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/cryptstream.h"

#include "core/mem.h"
#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/hex_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

static std::string Hex(const BerItem &item)
{
    return Hex(item.data, item.length);
}

enum : uint32_t { OPT = BER_OPTIONAL, OF = BER_OF };
#define END {BER_END, nullptr, nullptr, 0}

// Reads headers alone and then writes them. Lengths longer than they need to be are accepted on
// reading, while writing gives the shortest form.
TEST(Ber, HeadersAreReadStrictly)
{
    // len is the size of the whole element and is 0 for an indefinite length, where the size is
    // not yet known. That form is accepted for 30 but not for the primitive 04. further counts the
    // tag bytes after the first: 1f 81 01 00 has two of them, and with the length byte makes 4. In
    // "1f 81" the high bit promises another tag byte that is not there.
    struct { const char *hex; int rc; size_t len; unsigned tag; size_t further; } cases[] = {
        {"04 00", 0, 2, 0x04, 0},
        {"04 81 01 aa", 0, 4, 0x04, 0},
        {"04 82 00 01 aa", 0, 5, 0x04, 0},
        {"30 80 00 00", 0, 0, 0x30, 0},
        {"04 83 01 00 00", BER_HDR_LENGTH_FORM, 0, 0, 0},
        {"04 80 00 00", BER_HDR_LENGTH_FORM, 0, 0, 0},
        {"04 02 01", BER_HDR_TRUNCATED, 0, 0, 0},
        {"", BER_HDR_TRUNCATED, 0, 0, 0},
        {"1f 81", BER_HDR_TRUNCATED, 0, 0, 0},
        {"1f 81 01 00", 0, 4, 0x1f, 2},
        {"04 82 01", BER_HDR_TRUNCATED, 0, 0, 0},
    };
    for (auto &c : cases) {
        Bytes b = FromHex(c.hex);
        // Starting at 99 shows that an expected 0 was really written.
        size_t len = 99, further = 99;
        unsigned tag = 0;
        BerItem contents;
        int rc = Ber_ReadHeader(&len, &tag, &further, &contents, b.data(), b.size());
        EXPECT_EQ(rc, c.rc) << c.hex;
        if (rc == 0) {
            EXPECT_EQ(len, c.len) << c.hex;
            EXPECT_EQ(tag, c.tag) << c.hex;
            EXPECT_EQ(further, c.further) << c.hex;
        }
    }
    // The outputs may be null when just the code is wanted. The temporary vector lives until the
    // full expression ends, so its data is still valid during the call.
    EXPECT_EQ(Ber_ReadHeaderMapped(nullptr, nullptr, nullptr, nullptr, FromHex("04 83 01 00 00").data(), 5),
              266);
    // The values sit on both sides of each change of form: 127 is the last length in one byte, 128
    // needs 81, and 256 needs 82 with two bytes.
    struct { size_t length; const char *hex; } writes[] = {
        {0, "0400"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"}, {256, "04820100"},
        {32767, "04827fff"},
    };
    for (auto &w : writes) {
        unsigned char buf[8];
        size_t n;
        // With null contents the header alone is written, so 8 bytes of room suffice even for a
        // length of 32767.
        ASSERT_EQ(Ber_WriteHeader(buf, &n, sizeof buf, 0x04, nullptr, nullptr, w.length), 0);
        EXPECT_EQ(Hex(buf, n), w.hex);
    }
    size_t n;
    unsigned char tiny[2];
    // Two header bytes and one byte of contents need 3, one more than there is.
    EXPECT_EQ(Ber_WriteHeader(tiny, &n, 2, 0x04, nullptr, tiny, 1), BER_HDR_TOO_SMALL);
    // A null buffer asks for the size: 4 header bytes and 300 of contents give 304. The contents
    // pointer covers far fewer than 300 bytes, so it must not be read here.
    EXPECT_EQ(Ber_WriteHeader(nullptr, &n, 0, 0x04, nullptr, tiny, 300), 0);
    EXPECT_EQ(n, 304u);
}

// Each template is a single entry with slot 1, so a result depends on one handler and one value.
TEST(Ber, StandardHandlersCheckTheirContents)
{
    static const BerEntry kU16[] = {{0x02, BerH_DecodeU16, BerH_EncodeU16, 1}};
    static const BerEntry kUnsigned[] = {{0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 1}};
    static const BerEntry kBits[] = {{0x03, BerH_DecodeBits, BerH_EncodeBits, 1}};
    static const BerEntry kVersion[] = {{0x02, BerH_DecodeVersion, BerH_EncodeU16, 1}};
    static const BerEntry kU32[] = {{0x02, BerH_DecodeU32, BerH_EncodeU32, 1}};
    // Integers are signed in BER: 00 ff ff is 65535, while 80 alone is negative and refused.
    // BerH_DecodeUnsigned strips leading zeros, so 00 80 gives 80 and zero gives an empty value.
    // In a BIT STRING the first byte counts the unused bits; it must lie in 0 to 7 and be 0 when
    // no data follows.
    struct { const BerEntry *t; const char *hex; int rc; std::string value; } cases[] = {
        {kU16, "02 03 00 ff ff", 0, "65535"},
        {kU16, "02 03 01 00 00", ALG_E_INPUT, ""},
        {kU16, "02 00", ALG_E_INPUT, ""},
        {kU16, "02 01 80", ALG_E_INPUT, ""},
        {kU16, "02 01 00", 0, "0"},
        {kUnsigned, "02 02 00 80", 0, "80"},
        {kUnsigned, "02 03 00 00 05", 0, "05"},
        {kUnsigned, "02 01 00", 0, ""},
        {kUnsigned, "02 00", ALG_E_INPUT, ""},
        {kUnsigned, "02 01 ff", ALG_E_INPUT, ""},
        {kU32, "02 05 00 ff ff ff ff", 0, "4294967295"},
        {kU32, "02 05 01 00 00 00 00", ALG_E_INPUT, ""},
        {kBits, "03 02 03 f8", 0, "3:f8"},
        {kBits, "03 01 00", 0, "0:"},
        {kBits, "03 00", ALG_E_INPUT, ""},
        {kBits, "03 01 01", ALG_E_INPUT, ""},
        {kBits, "03 02 08 ff", ALG_E_INPUT, ""},
        {kVersion, "02 01 02", 0, "2"},
        {kVersion, "02 01 01", ALG_E_INPUT, ""},
        {kU16, "04 01 00", ALG_E_INPUT, ""},
    };
    for (auto &c : cases) {
        Bytes b = FromHex(c.hex);
        // Also an input: BerH_DecodeVersion compares the decoded number with what the field
        // already holds, so 2 passes and 1 fails.
        uint16_t u16 = 2;
        uint32_t u32 = 0;
        BerItem item = {nullptr, 0};
        BerBits bits = {nullptr, 0, 0};
        // The slot must have the type that the template's handler expects, because it is passed as
        // a plain void pointer.
        void *slot = c.t == kBits ? (void *)&bits : c.t == kUnsigned ? (void *)&item
                     : c.t == kU32 ? (void *)&u32 : (void *)&u16;
        void *fields[2] = {nullptr, slot};
        size_t len;
        int rc = Ber_Decode(&len, c.t, fields, b.data(), b.size());
        EXPECT_EQ(rc, c.rc) << c.hex;
        if (rc) continue;
        EXPECT_EQ(len, b.size()) << c.hex;
        // The unused-bit count goes in front of the bytes, as in "3:f8", so one string checks
        // both.
        std::string v = c.t == kBits ? std::to_string(bits.unusedBits) + ":" + Hex(bits.data, bits.length)
                        : c.t == kUnsigned ? Hex(item)
                        : c.t == kU32 ? std::to_string(u32) : std::to_string(u16);
        EXPECT_EQ(v, c.value) << c.hex;
    }
}

// SEQUENCE { a INTEGER, b [1] EXPLICIT OCTET STRING OPTIONAL, c OCTET STRING OPTIONAL }
static const BerEntry kSeq[] = {
    {0x30, nullptr, nullptr, 1},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 2},
    {0xa1 | OPT, nullptr, nullptr, 0},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, 3},
    {0x04 | OPT, BerH_DecodeOctets, BerH_EncodeOctets, 4},
    END,
};

TEST(Ber, TemplatesWalkSequencesOptionalsAndAbsentSlots)
{
    // "-" stands for an absent element and "" for one that is present but empty. In the third row
    // 04 01 cc belongs to c, since b's octet string counts just inside its a1 tag. An a1 tag with
    // nothing inside is refused although the tag itself is optional.
    struct { const char *hex; int rc; const char *a, *b, *c; } cases[] = {
        {"30 03 02 01 05", 0, "05", "-", "-"},
        {"30 0a 02 01 05 a1 03 04 01 bb 04 00", 0, "05", "bb", ""},
        {"30 06 02 01 05 04 01 cc", 0, "05", "-", "cc"},
        {"30 80 02 01 05 a1 80 04 01 bb 00 00 00 00", 0, "05", "bb", "-"},
        // Data the template does not describe, a missing element, a wrong tag.
        {"30 09 02 01 05 04 01 cc 04 01 dd", ALG_E_INPUT, "", "", ""},
        {"30 00", ALG_E_INPUT, "", "", ""},
        {"30 03 04 01 05", ALG_E_INPUT, "", "", ""},
        {"31 03 02 01 05", ALG_E_INPUT, "", "", ""},
        {"30 04 02 01 05", ALG_E_INPUT, "", "", ""},
        {"30 80 02 01 05 00", ALG_E_INPUT, "", "", ""},
        {"30 05 02 01 05 a1 00", ALG_E_INPUT, "", "", ""},
    };
    for (auto &c : cases) {
        Bytes b = FromHex(c.hex);
        // No row has a value of 99 bytes, so a length still at 99 means that the slot was not
        // touched.
        BerItem whole = {}, a = {}, bb = {nullptr, 99}, cc = {nullptr, 99};
        void *fields[5] = {nullptr, &whole, &a, &bb, &cc};
        size_t len;
        int rc = Ber_Decode(&len, kSeq, fields, b.data(), b.size());
        EXPECT_EQ(rc, c.rc) << c.hex;
        if (rc) continue;
        EXPECT_EQ(len, b.size()) << c.hex;
        // An entry with a slot but no handler stores the element whole, header included.
        EXPECT_EQ(whole.data, b.data());
        EXPECT_EQ(whole.length, b.size());
        EXPECT_EQ(Hex(a), c.a) << c.hex;
        EXPECT_EQ(bb.length == 99 ? "-" : Hex(bb), c.b) << c.hex;
        EXPECT_EQ(cc.length == 99 ? "-" : Hex(cc), c.c) << c.hex;
    }
    // An absent slot skips the entry without looking at the data; trailing
    // data after the element is ignored.
    Bytes b = FromHex("02 01 07 ff ff");
    BerItem a = {};
    // BER_ABSENT sits in slot 0, which the outer entry of kTwo uses. The data starts with 02 where
    // that entry wants 30, yet the result is success with 0 bytes used.
    void *fields[5] = {BER_ABSENT, nullptr, &a, nullptr, nullptr};
    static const BerEntry kTwo[] = {{0x30, nullptr, nullptr, 0}, {0x02, BerH_DecodeUnsigned, nullptr, 2}, END};
    size_t len = 9;
    EXPECT_EQ(Ber_Decode(&len, kTwo, fields, b.data(), b.size()), 0);
    EXPECT_EQ(len, 0u);
    Bytes s = FromHex("30 03 02 01 07 ff ff");
    // Null differs from BER_ABSENT: the element is now decoded and simply not stored. Five of the
    // seven bytes are used.
    fields[0] = nullptr;
    EXPECT_EQ(Ber_Decode(&len, kTwo, fields, s.data(), s.size()), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(Hex(a), "07");
    // Four bytes cut the five-byte element short.
    EXPECT_EQ(Ber_DecodeMapped(&len, kTwo, fields, s.data(), 4), 266);
}

// One list shared by all entries of a walk, so it records the order across levels.
struct Order {
    std::vector<std::string> seen;
};
// Notes the first tag byte and the contents length, so 04 02 cc dd becomes "04:2".
static int Seen(const BerElement *el, void *field)
{
    static_cast<Order *>(field)->seen.push_back(Hex(el->start, 1) + ":" + std::to_string(el->contentsLength));
    return 0;
}

TEST(Ber, HandlersRunAfterTheirMembersAndStringsMayComePrimitive)
{
    // SEQUENCE OF SEQUENCE { INTEGER, OCTET STRING in constructed form }
    static const BerEntry kList[] = {
        {0x30 | OF, Seen, nullptr, 1},
        {0x30, Seen, nullptr, 1},
        {0x02, Seen, nullptr, 1},
        {0x24 | OF, Seen, nullptr, 1},
        {0x04, Seen, nullptr, 1},
        END,
    };
    // Mixes both length forms. The second inner sequence has 3 + 11 = 14 bytes of contents and the
    // outer one 8 + 18 = 26; an element's own end marker is not part of its contents length,
    // though those of its members are.
    Bytes b = FromHex("30 80"
                "30 06 02 01 01 04 01 aa"
                "30 80 02 01 02 24 80 04 01 bb 04 02 cc dd 00 00 00 00"
                "00 00");
    Order order;
    void *fields[2] = {nullptr, &order};
    size_t len;
    ASSERT_EQ(Ber_Decode(&len, kList, fields, b.data(), b.size()), 0);
    EXPECT_EQ(len, b.size());
    // The primitive string is seen by the item entry and then by the
    // constructed entry it stands for.
    std::vector<std::string> want = {"02:1", "04:1", "04:1", "30:6",
                                     "02:1", "04:1", "04:2", "24:7", "30:14", "30:26"};
    EXPECT_EQ(order.seen, want);
    // A handler's failure ends the walk with its code.
    static const BerEntry kFail[] = {{0x02, BerH_DecodeU16, nullptr, 1}};
    // 65536, the first value that does not fit 16 bits.
    Bytes big = FromHex("02 03 01 00 00");
    uint16_t v;
    void *f2[2] = {nullptr, &v};
    EXPECT_EQ(Ber_Decode(&len, kFail, f2, big.data(), big.size()), ALG_E_INPUT);
}

// Wraps a two-byte NULL in depth sequences of indefinite length, which makes 4 * depth + 2 bytes:
// two for each header and two for each end marker.
static Bytes Nested(int depth, bool indefinite)
{
    Bytes b;
    for (int i = 0; i < depth; i++) {
        b.push_back(0x30);
        b.push_back(0x80);
    }
    b.push_back(0x05);
    b.push_back(0x00);
    for (int i = 0; i < depth; i++) {
        b.push_back(0);
        b.push_back(0);
    }
    if (!indefinite) return b;
    return b;
}

// The cap must hold on three paths: the template walk, the search for an end marker, and the
// conversion to DER. 64 levels pass and 66 fail; 16000 must be refused with the same code instead
// of using up the stack.
TEST(Ber, NestingIsCappedInTheDecoderAndTheReencoder)
{
    static const BerEntry kAny[] = {{BER_ANY, nullptr, nullptr, 1}};
    struct { int depth; int rc; } cases[] = {{1, 0}, {60, 0}, {64, 0}, {66, ALG_E_INPUT}, {16000, ALG_E_INPUT}};
    for (auto &c : cases) {
        Bytes b = Nested(c.depth, true);
        BerItem whole = {};
        void *fields[2] = {nullptr, &whole};
        size_t len, total;
        EXPECT_EQ(Ber_Decode(&len, kAny, fields, b.data(), b.size()), c.rc) << c.depth;
        EXPECT_EQ(Ber_SkipIndefinite(&total, b.data(), b.size()), c.rc) << c.depth;
        // Just checked on success, where the walk must have consumed all the end markers too.
        if (c.rc == 0) {
            EXPECT_EQ(len, b.size());
        }
        BerItem der = {};
        int rc = Ber_ToDer(&der, kAny, nullptr, b.data(), b.size());
        EXPECT_EQ(rc, c.rc) << c.depth;
        if (rc == 0) {
            size_t want = 2;
            // Works out the DER size from the inside: 2 bytes for the NULL, then a header per
            // level. After 63 levels the size is 128, so level 64 needs a 3-byte header and the
            // total is 131.
            for (int i = 0; i < c.depth; i++) want += want < 128 ? 2 : want < 256 ? 3 : 4;
            EXPECT_EQ(der.length, want);
            // At 64 levels the outer contents are 128 bytes, the first length that takes the 81
            // form.
            EXPECT_EQ(der.data[1], c.depth > 60 ? 0x81 : der.data[1]);
            CryptHost_WipeFree(const_cast<unsigned char *>(der.data), der.length);
        }
    }
}

// Two-digit years from 70 count as 19xx and those below as 20xx, so the range runs from 0 to
// 3155759999, beyond a signed 32-bit number.
TEST(Ber, UtcTimePivotsAtSeventy)
{
    // Seconds may be left out. An offset is subtracted to reach UTC: 00:30 with +0100 is 946686600
    // - 3600 = 946683000. The date must exist, so 29 February passes in year 00 and fails in 01.
    // An offset that moves the time past either end of the range is an error and does not wrap
    // around: 700101000000+0001 would be -60.
    struct { const char *text; int rc; uint32_t seconds; } cases[] = {
        {"9912312359Z", 0, 946684740},
        {"491231235959Z", 0, 2524607999u},
        {"500101000000Z", 0, 2524608000u},
        {"700101000000Z", 0, 0},
        {"000229000000Z", 0, 951782400},
        {"010229000000Z", ALG_E_INPUT, 0},
        {"991231235959", ALG_E_INPUT, 0},
        {"991231235959z", ALG_E_INPUT, 0},
        {"9912312359591Z", ALG_E_INPUT, 0},
        {"0001010030+0100", 0, 946683000},
        {"0001010030-0100", 0, 946690200},
        {"691231235959Z", 0, 3155759999u},
        {"691231235959-0001", ALG_E_INPUT, 0},
        {"700101000000+0001", ALG_E_INPUT, 0},
        {"991231236059Z", ALG_E_INPUT, 0},
        {"991231240000Z", ALG_E_INPUT, 0},
        {"991301000000Z", ALG_E_INPUT, 0},
        {"990100000000Z", ALG_E_INPUT, 0},
        {"9901010000+2400", ALG_E_INPUT, 0},
        {"9901010000+0060", ALG_E_INPUT, 0},
        {"9901010000+010", ALG_E_INPUT, 0},
        {"9901010000ZZ", ALG_E_INPUT, 0},
        {"99010100", ALG_E_INPUT, 0},
    };
    for (auto &c : cases) {
        uint32_t s = 7;
        int rc = Utc_ToSeconds(&s, reinterpret_cast<const unsigned char *>(c.text), strlen(c.text));
        EXPECT_EQ(rc, c.rc) << c.text;
        if (rc == 0) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
    // 3155760000 is the first second of a year that would be written as 70 and read back a century
    // too early, so it is refused. The seconds are written even when they are zero.
    struct { uint32_t seconds; int rc; const char *text; } back[] = {
        {0, 0, "700101000000Z"}, {3155759999u, 0, "691231235959Z"}, {3155760000u, ALG_E_DATA, ""},
        {951782400, 0, "000229000000Z"}, {946684740, 0, "991231235900Z"},
    };
    for (auto &c : back) {
        // Twelve digits and the Z, with no terminating zero, hence the string built with an
        // explicit length.
        unsigned char out[13];
        size_t n = 99;
        EXPECT_EQ(Utc_FromSeconds(out, &n, c.seconds), c.rc) << c.seconds;
        // n started at 99, so the empty text expected on failure also demands that the length be
        // reset to 0.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.text) << c.seconds;
    }
}

// Encoding.

static std::string Encode(const BerEntry *t, void **fields, int *rc)
{
    BerItem out;
    *rc = Ber_EncodeAlloc(&out, t, fields);
    // Failure gives an empty string, so callers look at rc to learn the reason.
    if (*rc) return "";
    std::string s = Hex(out);
    CryptHost_WipeFree(const_cast<unsigned char *>(out.data), out.length);
    return s;
}

// The iterator of a SET OF INTEGER over a list of values.
struct IntList {
    std::vector<Bytes> values;
    // Not reset after an encoding, so a list serves for one run.
    size_t next;
    // The member entry's slot points here, which is how a value chosen by NextInt reaches
    // BerH_EncodeUnsigned.
    BerItem current;
};
// Called before each member. It either puts the next value into current, which the member entry
// then encodes, or appends a BER_END piece to say that the list is finished.
static int NextInt(BerEncoder *enc, unsigned, int, void *field)
{
    IntList *list = static_cast<IntList *>(field);
    if (list->next == list->values.size()) return Ber_AppendPiece(enc, nullptr, 0, BER_END, nullptr);
    // Points into values without copying, so the list has to stay unchanged while the encoding
    // runs.
    list->current = {list->values[list->next].data(), list->values[list->next].size()};
    list->next++;
    return 0;
}

TEST(BerEncode, IntegersBitsAndSetsComeOutAsDer)
{
    static const BerEntry kInt[] = {{0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, 1}};
    static const BerEntry kBits[] = {{0x03, BerH_DecodeBits, BerH_EncodeBits, 1}};
    // A value with its top bit set gets a leading zero so that it does not read as negative;
    // needless zeros are dropped, and an empty magnitude is written as 0.
    struct { const char *magnitude, *der; } ints[] = {
        {"", "020100"}, {"80", "02020080"}, {"00 00 7f", "02017f"}, {"01 00", "02020100"},
    };
    int rc;
    for (auto &c : ints) {
        Bytes m = FromHex(c.magnitude);
        BerItem item = {m.data(), m.size()};
        void *fields[2] = {nullptr, &item};
        EXPECT_EQ(Encode(kInt, fields, &rc), c.der) << c.magnitude;
        EXPECT_EQ(rc, 0);
    }
    Bytes ff = FromHex("ff ff");
    // Unused bits are cleared on output: ff with 3 unused becomes f8, and with 7 unused 80. Eight
    // unused bits, or one with no data to belong to, cannot be encoded.
    struct { unsigned unused; size_t len; int rc; const char *der; } bits[] = {
        {3, 2, 0, "030303fff8"}, {0, 0, 0, "030100"}, {7, 1, 0, "03020780"}, {8, 1, ALG_E_DATA, ""},
        {1, 0, ALG_E_DATA, ""},
    };
    for (auto &c : bits) {
        BerBits b = {ff.data(), c.len, c.unused};
        void *fields[2] = {nullptr, &b};
        EXPECT_EQ(Encode(kBits, fields, &rc), c.der);
        EXPECT_EQ(rc, c.rc);
    }
    // SET OF sorted, SEQUENCE OF in the given order.
    static const BerEntry kSetOf[] = {{0x31 | OF, nullptr, NextInt, 1},
                                      {0x02, nullptr, BerH_EncodeUnsigned, 2}};
    static const BerEntry kSeqOf[] = {{0x30 | OF, nullptr, NextInt, 1},
                                      {0x02, nullptr, BerH_EncodeUnsigned, 2}};
    // The same values go through both templates, which differ in the outer tag alone. Sorting
    // compares the encodings: 02 01 01, 02 01 05, 02 02 00 ff, 02 02 01 2c.
    for (auto t : {kSetOf, kSeqOf}) {
        IntList list = {{FromHex("05"), FromHex("01 2c"), FromHex("01"), FromHex("ff")}, 0, {}};
        void *fields[3] = {nullptr, &list, &list.current};
        std::string want = t == kSetOf ? "310e020101020105020200ff0202012c"
                                       : "300e0201050202012c020101020200ff";
        EXPECT_EQ(Encode(t, fields, &rc), want);
        // An iterator that ends at once still gives the empty set or sequence.
        IntList none = {{}, 0, {}};
        void *empty[3] = {nullptr, &none, &none.current};
        EXPECT_EQ(Encode(t, empty, &rc), t == kSetOf ? "3100" : "3000");
    }
    // A sequence from its members, an optional explicit tag left out, and
    // an element given whole through its slot.
    Bytes five = FromHex("05"), raw = FromHex("04 02 ab cd");
    BerItem a = {five.data(), 1}, r = {raw.data(), raw.size()};
    // Slot 3 is null, so the optional a1 tag around it disappears as well. The four bytes of r
    // serve as contents and get a header 04 04 of their own, which makes 3 + 6 = 9 bytes in the
    // sequence.
    void *fields[5] = {nullptr, nullptr, &a, nullptr, &r};
    EXPECT_EQ(Encode(kSeq, fields, &rc), "3009020105" "04040402abcd");
    // Here the INTEGER has no value either, and since its entry is not optional the encoding
    // fails.
    void *missing[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(Encode(kSeq, missing, &rc), "");
    EXPECT_EQ(rc, ALG_E_DATA);
}

TEST(BerEncode, LimitsAndOutputBuffers)
{
    static const BerEntry kOctets[] = {{0x04, nullptr, BerH_EncodeOctets, 1}};
    static const BerEntry kWrapped[] = {{0x30, nullptr, nullptr, 0}, {0x04, nullptr, BerH_EncodeOctets, 1}, END};
    Bytes big(32768, 0x5a);
    // Contents this long need a 4-byte header, so the element comes to exactly 32767 bytes, the
    // largest that is accepted. The hex text is twice as long.
    BerItem item = {big.data(), 32767 - 4};
    void *fields[2] = {nullptr, &item};
    int rc;
    EXPECT_EQ(Encode(kOctets, fields, &rc).size(), 2 * 32767u);
    EXPECT_EQ(rc, 0);
    item.length++;
    Encode(kOctets, fields, &rc);
    EXPECT_EQ(rc, ALG_E_TOO_LONG);
    BerItem out;
    EXPECT_EQ(Ber_EncodeMapped(&out, kOctets, fields), 303);
    // Now 32760 bytes: the string with its header takes 32764 and the outer header brings 32768.
    // The limit covers the whole encoding, not each string by itself.
    item.length -= 4;
    Encode(kWrapped, fields, &rc);
    EXPECT_EQ(rc, ALG_E_TOO_LONG);
    item.length = 3;
    unsigned char buf[5];
    size_t len = 9;
    // Three bytes of contents need room for 5. On failure the length is set to 0, so the caller
    // cannot mistake the 9 for a result.
    EXPECT_EQ(Ber_EncodeInto(buf, &len, 4, kOctets, fields), ALG_E_OUTPUT_SMALL);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Ber_EncodeIntoMapped(buf, &len, 4, kOctets, fields), 301);
    EXPECT_EQ(Ber_EncodeInto(buf, &len, 5, kOctets, fields), 0);
    EXPECT_EQ(Hex(buf, len), "04035a5a5a");
    BerItem wrapped;
    // 200 bytes need the two-byte length 81 c8, so unwrapping must read the long form to get 200
    // back.
    ASSERT_EQ(Ber_Wrap(&wrapped, big.data(), 200, 0x04), 0);
    BerItem inner;
    EXPECT_EQ(Ber_Unwrap(&inner, 0x04, &wrapped), 0);
    EXPECT_EQ(inner.length, 200u);
    EXPECT_EQ(Ber_Unwrap(&inner, 0x02, &wrapped), ALG_E_INPUT);
    CryptHost_WipeFree(const_cast<unsigned char *>(wrapped.data), wrapped.length);
}

// A writer that keeps every write apart.
struct Recorder {
    // Must stay the first member: Record gets a pointer to it and casts that back to the Recorder.
    BerWriter base;
    std::vector<std::string> writes;
};
static int Record(BerWriter *w, const unsigned char *data, size_t length)
{
    reinterpret_cast<Recorder *>(w)->writes.push_back(Hex(data, length));
    return 0;
}

// A streamed element goes out before the total size of its parents is known, so the parents are
// written with indefinite length and closed with 0000. The string knows its own size and keeps a
// definite one. The writes are compared one by one, which shows the order and the moment of each.
TEST(BerEncode, StreamedElementsAreWrittenAsTheyComplete)
{
    static const BerWriterClass kRecorder = {Record};
    static const BerEntry kMsg[] = {
        {0x30, nullptr, nullptr, 0},
        {0x02, nullptr, BerH_EncodeUnsigned, 1},
        {0xa0, nullptr, nullptr, 0},
        {0x04 | BER_STREAMED, nullptr, BerH_EncodeOctets, 2},
        END,
    };
    Bytes one = FromHex("01"), body = FromHex("aa bb");
    BerItem a = {one.data(), 1}, b = {body.data(), 2};
    void *fields[3] = {nullptr, &a, &b};
    Recorder r = {{&kRecorder}, {}};
    EXPECT_EQ(Ber_EncodeToWriter(&r.base, kMsg, fields), 0);
    std::vector<std::string> want = {"3080", "020101", "a080", "0402aabb", "0000", "0000"};
    EXPECT_EQ(r.writes, want);
}

TEST(BerToDer, RebuildsWhatIsNotDerAndCopiesWhatIs)
{
    static const BerEntry kSetOf[] = {{0x31 | OF, nullptr, nullptr, 0}, {0x02, nullptr, nullptr, 0}};
    static const BerEntry kBits[] = {{0x03, nullptr, nullptr, 0}};
    static const BerEntry kOctets[] = {{0x24 | OF, nullptr, nullptr, 0}, {0x04, nullptr, nullptr, 0}};
    // Slot 1 belongs to the optional tagged version. For this conversion the slot carries the
    // default's encoding as input and does not receive anything.
    static const BerEntry kDefaulted[] = {
        {0x30, nullptr, nullptr, 0},
        {0xa0 | OPT, nullptr, nullptr, 1},
        {0x02, nullptr, nullptr, 0},
        {0x02, nullptr, nullptr, 0},
        END,
    };
    Bytes v0 = FromHex("a0 03 02 01 00");
    BerItem def = {v0.data(), v0.size()};
    void *defaults[2] = {nullptr, &def};
    // Covers what has to change on the way to DER: members are sorted, with duplicates kept;
    // lengths are shortened; unused bits are cleared, so ff with 3 unused becomes f8; string
    // segments are joined under tag 04; and a version equal to the default is dropped, while
    // version 2 stays. The byte left over after 02 01 07 inside its sequence is an error.
    struct { const BerEntry *t; const char *in, *out; int rc; } cases[] = {
        {kSetOf, "31 09 02 01 05 02 01 01 02 01 03", "3109020101020103020105", 0},
        {kSetOf, "31 80 02 01 02 02 02 01 00 00 00", "3107020102020201 00", 0},
        {kSetOf, "31 06 02 01 01 02 01 01", "310602010102 0101", 0},
        {kBits, "03 02 03 ff", "030203f8", 0},
        {kBits, "03 81 02 03 f8", "030203f8", 0},
        {kOctets, "24 80 04 01 aa 04 81 02 bb cc 00 00", "0403aabbcc", 0},
        {kOctets, "04 81 01 aa", "0401aa", 0},
        {kDefaulted, "30 08 a0 03 02 01 00 02 01 07", "3003020107", 0},
        {kDefaulted, "30 80 a0 80 02 01 02 00 00 02 01 07 00 00", "3008a003020102020107", 0},
        {kDefaulted, "30 03 02 01 07", "3003020107", 0},
        {kDefaulted, "30 04 02 01 07 00", "", ALG_E_INPUT},
        {kSetOf, "30 03 02 01 07", "", ALG_E_INPUT},
    };
    for (auto &c : cases) {
        // A new quarantine per row, so the counts at the end of the loop concern one conversion.
        CryptQuarantine q;
        Bytes in = FromHex(c.in);
        BerItem out = {};
        int rc = Ber_ToDer(&out, c.t, defaults, in.data(), in.size());
        EXPECT_EQ(rc, c.rc) << c.in;
        std::string want = c.out;
        // The expected texts contain spaces for reading, which Hex does not produce.
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_EQ(Hex(out), want) << c.in;
        if (rc == 0) {
            // Input that is already DER is copied too, so the result can be wiped and freed
            // without touching the input.
            EXPECT_NE(out.data, in.data());
            CryptHost_WipeFree(const_cast<unsigned char *>(out.data), out.length);
        }
        EXPECT_EQ(q.leaked(), 0) << c.in;
        EXPECT_EQ(q.unwiped(), 0) << c.in;
    }
    BerItem out;
    Bytes in = FromHex("31 80 02 01 02 00 00");
    // The five bytes end before the set's end marker.
    EXPECT_EQ(Ber_ToDerMapped(&out, kSetOf, nullptr, in.data(), 5), 266);
}

// A memory stream for the stream decoder: read block hands out at most
// step bytes at a time.
struct MemSource {
    // pos is the read position and step the most that one call hands out, which must be above 0
    // for the reader to get anywhere.
    const Bytes *data;
    size_t pos, step;
};
static int MemRead(unsigned char *buf, size_t *len, size_t max, void *ctx)
{
    MemSource *m = static_cast<MemSource *>(ctx);
    // The end is reported by its own code on the call after the last byte, not together with data.
    if (m->pos == m->data->size()) return CRYPT_E_END_OF_STREAM;
    size_t n = std::min(std::min(max, m->step), m->data->size() - m->pos);
    memcpy(buf, m->data->data() + m->pos, n);
    m->pos += n;
    *len = n;
    return 0;
}

// pieces shows how the contents were cut and joined shows that nothing was lost or moved.
struct Chunks {
    std::vector<size_t> pieces;
    Bytes joined;
    bool lastClear = false;
};
static int TakeChunk(const BerElement *el, void *field)
{
    Chunks *c = static_cast<Chunks *>(field);
    c->pieces.push_back(el->contentsLength);
    c->joined.insert(c->joined.end(), el->contents, el->contents + el->contentsLength);
    // The decoder leaves BER_CHUNKED set in the tag while more pieces follow. Each call overwrites
    // the field, so after the walk it tells about the final piece.
    c->lastClear = !(el->tag & BER_CHUNKED);
    return 0;
}

TEST(BerStream, LargeElementsAreWalkedMemberByMemberOrHandedOverInPieces)
{
    // SEQUENCE { INTEGER, big ANY (chunked), SET OF OCTET STRING } in an
    // indefinite-length outer element, larger than the reader's window.
    Bytes big(6000);
    // The pattern repeats after 256 bytes, so most misplaced or doubled pieces would show in the
    // comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7);
    // The length 17 70 is 6000, the size of big.
    Bytes data = FromHex("30 80 02 01 09 04 82 17 70");
    data.insert(data.end(), big.begin(), big.end());
    Bytes tail = FromHex("31 80 04 02 aa bb 04 01 cc 00 00 00 00");
    data.insert(data.end(), tail.begin(), tail.end());
    static const BerEntry kMsg[] = {
        {0x30, nullptr, nullptr, 0},
        {0x02, BerH_DecodeU16, nullptr, 1},
        {BER_ANY | BER_CHUNKED, TakeChunk, nullptr, 2},
        {0x31 | OF, nullptr, nullptr, 0},
        {0x04, TakeChunk, nullptr, 3},
        END,
    };
    // From single bytes to everything at once: the values must not depend on how the source cuts
    // its data.
    for (size_t step : {1u, 100u, 5000u, 100000u}) {
        CryptQuarantine q;
        MemSource src = {&data, 0, step};
        CryptStream s = {nullptr, nullptr, MemRead, nullptr, nullptr, &src, nullptr};
        CryptStreamBridge bridge = {&CryptStream_BridgeOps, &s};
        uint16_t n = 0;
        Chunks body, items;
        void *fields[4] = {nullptr, &n, &body, &items};
        size_t len = 0;
        ASSERT_EQ(Ber_DecodeStream(&len, kMsg, fields, &bridge), 0) << step;
        EXPECT_EQ(len, data.size());
        EXPECT_EQ(n, 9);
        Bytes whole = FromHex("04 82 17 70");
        whole.insert(whole.end(), big.begin(), big.end());
        // More than one piece shows that the string really was too large to be handed over at
        // once.
        EXPECT_GT(body.pieces.size(), 1u);
        EXPECT_TRUE(body.lastClear);
        // ANY pieces carry the whole element; the first starts after its header.
        EXPECT_EQ(body.joined, big);
        EXPECT_EQ(Hex(items.joined.data(), items.joined.size()), "aabbcc");
        EXPECT_EQ(q.leaked(), 0);
        EXPECT_EQ(q.unwiped(), 0);
    }
    // An element that must lie whole in the window cannot be streamed.
    static const BerEntry kWhole[] = {{0x30, nullptr, nullptr, 0}, {0x02, BerH_DecodeU16, nullptr, 1},
                                      {0x04, BerH_DecodeOctets, nullptr, 2}, {0x31 | OF, nullptr, nullptr, 0},
                                      {0x04, nullptr, nullptr, 0}, END};
    // The same message, but the string's entry lacks BER_CHUNKED and BerH_DecodeOctets needs all
    // 6000 bytes together.
    MemSource src = {&data, 0, 100000};
    CryptStream s = {nullptr, nullptr, MemRead, nullptr, nullptr, &src, nullptr};
    CryptStreamBridge bridge = {&CryptStream_BridgeOps, &s};
    uint16_t n;
    BerItem octets;
    void *fields[3] = {nullptr, &n, &octets};
    EXPECT_EQ(Ber_DecodeStream(nullptr, kWhole, fields, &bridge), ALG_E_DATA);
    // Small input decodes from the window as a whole.
    Bytes small = FromHex("30 0a 02 01 03 04 01 ee 31 80 00 00");
    MemSource src2 = {&small, 0, 3};
    // The stream and bridge are used again with another source behind them. Its 12 bytes arrive 3
    // at a time and end in a set without members.
    s.context = &src2;
    size_t len;
    EXPECT_EQ(Ber_DecodeStream(&len, kWhole, fields, &bridge), 0);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(n, 3);
}

// Every allocation of an encoding, a re-encoding and a stream decoding
// failing in turn: the memory code, nothing left over, everything wiped.
TEST(BerMemory, EveryFailedAllocationEndsWithTheMemoryCode)
{
    static const BerEntry kSetOf[] = {{0x31 | OF, nullptr, NextInt, 1},
                                      {0x02, nullptr, BerH_EncodeUnsigned, 2}};
    static const BerEntry kAnySet[] = {{0x31 | OF, nullptr, nullptr, 0}, {BER_ANY, nullptr, nullptr, 0}};
    // Nested indefinite lengths, a string in segments, members out of order and a BIT STRING with
    // unused bits to clear, so that the conversion has much to rebuild.
    Bytes ber = FromHex("31 80 30 80 02 01 09 24 80 04 01 aa 04 01 bb 00 00 00 00 02 01 01 03 02 04 ff 00 00");
    std::vector<std::string> ops = {"encode", "toder", "stream"};
    for (auto &op : ops) {
        int n = 0;
        // Fails allocation n, one further each round, until the operation makes fewer allocations
        // than that and succeeds.
        for (;; n++) {
            CryptQuarantine q;
            int rc;
            Mem_FailOnce(n);
            if (op == "encode") {
                // Built again for every round, because NextInt uses the list up.
                IntList list = {
                    {FromHex("05"), FromHex("01 2c"), FromHex("01"), FromHex("ff")}, 0, {}};
                void *fields[3] = {nullptr, &list, &list.current};
                std::string s = Encode(kSetOf, fields, &rc);
            } else if (op == "toder") {
                BerItem out;
                rc = Ber_ToDer(&out, kAnySet, nullptr, ber.data(), ber.size());
                // The buffer is the test's to free on success alone; after a failure the leak
                // count must be 0 without any help.
                if (rc == 0) CryptHost_WipeFree(const_cast<unsigned char *>(out.data), out.length);
            } else {
                MemSource src = {&ber, 0, 4};
                CryptStream s = {nullptr, nullptr, MemRead, nullptr, nullptr, &src, nullptr};
                CryptStreamBridge bridge = {&CryptStream_BridgeOps, &s};
                rc = Ber_DecodeStream(nullptr, kAnySet, nullptr, &bridge);
            }
            // Disarms the failure. The last round does not reach allocation n, so it would
            // otherwise strike some later code.
            Mem_FailOnce(-1);
            EXPECT_EQ(q.leaked(), 0) << op << n;
            EXPECT_EQ(q.unwiped(), 0) << op << n;
            // Comes after the leak and wipe checks so that the successful round is held to them as
            // well.
            if (rc == 0) break;
            EXPECT_EQ(rc, ALG_E_MEMORY) << op << n;
            EXPECT_EQ(Crypt_MapAlgError(rc), 256);
        }
        // If no allocation had failed, the loop would have ended at once without testing anything.
        EXPECT_GT(n, 0) << op;
    }
}
