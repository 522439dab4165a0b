// The GIF decoder on small files built here: transparency, cube output,
// interlace placement and replication, truncation, refusals and dithering,
// each fed whole and in small pieces.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "media/gif.h"

namespace {

// Builds tiny GIF files byte by byte, runs them through GIF_Decode and compares the rows with the
// pixels they were built from. A Spec goes to Build, which writes the headers and packs the pixels
// through Encode. Decode feeds the bytes in pieces, copies what it needs out of the decoder before
// freeing it, and returns a Result with the rows turned top row first. For dithered output the
// expected rows come from Reference, a second and simpler computation of the same error diffusion.
// Each Decode call makes its own decoder, so no decoding state passes from one run to the next.
typedef std::vector<uint8_t> Bytes;

// The defaults describe a valid 4 x 4 picture, so a test sets only what it is about. Build reads
// pixels by row when interlaced is set, so they must then hold width x height entries. Values must
// stay below 1 << minCodeSize, since that number is the clear code and the next one ends the data.
struct Spec {
    int width = 4, height = 4;
    std::vector<uint8_t> pixels; // in image order, top row first
    std::vector<uint8_t> colors; // RGB triples, 16 entries
    int transparent = -1;
    bool interlaced = false;
    const char *version = "89a";
    int frames = 1;
    int minCodeSize = 4;
    // Literals wider than a byte can be given here, which pixels cannot hold. When set they go out
    // as they are in every frame, without interlace order or the change of value between frames.
    std::vector<uint16_t> codes; // written in place of the pixels when set
};

// Codes as clear + pixel pairs: the width never grows, so no table is needed.
Bytes Encode(const std::vector<uint16_t> &pixels, int mcs)
{
    // Codes are packed from the low bit up, as GIF requires. For the single pixel 9 with mcs 4 the
    // 5-bit codes are 16, 9 and 17: the first two give byte 0x30 and leave 2 bits, and the end
    // code fills those up to 7, flushed as 0x45.
    Bytes out;
    uint32_t acc = 0;
    int bits = 0, width = mcs + 1;
    auto emit = [&](uint32_t code) {
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back((uint8_t)acc);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (uint16_t p : pixels) {
        // A clear before every pixel empties the decoder's table, so each pixel is the first code
        // after a clear and must be a literal. Without it the table would fill and the decoder
        // would start to read wider codes than are written here.
        emit(1u << mcs);
        emit(p);
    }
    emit((1u << mcs) + 1);
    // The last code seldom ends on a byte boundary; without this flush the end code would be cut
    // short.
    if (bits) out.push_back((uint8_t)acc);
    return out;
}

// Puts together signature, screen descriptor, 16-entry colour table, frames and trailer. Without a
// transparent colour the image descriptor starts at byte 13 + 48 = 61, and with one it moves 8
// bytes on. The tests that cut or patch a file count on these offsets.
Bytes Build(const Spec &s)
{
    Bytes out = {'G', 'I', 'F'};
    out.insert(out.end(), s.version, s.version + 3);
    // Sizes are written low byte first. In 0x83 the top bit announces a global colour table and
    // the low three bits, 3, give its length as 2 << 3 = 16 entries, which is why the colours are
    // brought to 48 bytes below.
    Bytes lsd = {(uint8_t)s.width, (uint8_t)(s.width >> 8), (uint8_t)s.height,
                 (uint8_t)(s.height >> 8), 0x83, 0, 0};
    out.insert(out.end(), lsd.begin(), lsd.end());
    std::vector<uint8_t> colors = s.colors;
    // A test may give fewer than 16 colours; the rest become black.
    colors.resize(48);
    out.insert(out.end(), colors.begin(), colors.end());
    for (int f = 0; f < s.frames; f++) {
        if (s.transparent >= 0) {
            Bytes gce = {0x21, 0xF9, 4, 1, 0, 0, (uint8_t)s.transparent, 0};
            out.insert(out.end(), gce.begin(), gce.end());
        }
        Bytes desc = {',', 0, 0, 0, 0, (uint8_t)s.width, (uint8_t)(s.width >> 8),
                      (uint8_t)s.height, (uint8_t)(s.height >> 8),
                      (uint8_t)(s.interlaced ? 0x40 : 0)};
        out.insert(out.end(), desc.begin(), desc.end());
        std::vector<uint8_t> order;
        if (s.interlaced) {
            // The four interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2,
            // then the odd rows. With 19 rows the file order is 0 8 16, 4 12, 2 6 10 14 18, 1 3 5
            // and so on. With 3 rows the second pass is empty and the order is 0, 2, 1.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; p++)
                for (int y = start[p]; y < s.height; y += step[p])
                    order.insert(order.end(), s.pixels.begin() + y * s.width,
                                 s.pixels.begin() + (y + 1) * s.width);
        } else {
            order = s.pixels;
        }
        // Later frames have every index moved up by one, with 15 going to 0, so a decoder that
        // went on to draw them would give rows that differ from the first frame.
        if (f > 0)
            for (uint8_t &p : order) p = (uint8_t)((p + 1) & 15);
        std::vector<uint16_t> codes(order.begin(), order.end());
        if (!s.codes.empty()) codes = s.codes;
        Bytes data = Encode(codes, s.minCodeSize);
        out.push_back((uint8_t)s.minCodeSize);
        // A sub-block's length is a single byte, so the data is cut into pieces of at most 255
        // bytes; the zero length after the loop ends the image data.
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = data.size() - i < 255 ? data.size() - i : 255;
            out.push_back((uint8_t)n);
            out.insert(out.end(), data.begin() + i, data.begin() + i + n);
        }
        out.push_back(0);
    }
    out.push_back(';');
    return out;
}

// Plain copies of the decoder's fields, taken because the decoder is freed before the test looks
// at them. When no rows were allocated, hadRows is false and rows stays empty.
struct Result {
    int32_t state = 0;
    int32_t width = 0, height = 0, transparent = -1, lastRow = 0, pass = 0;
    int lowMemory = 0;
    bool hadRows = false;
    std::vector<uint8_t> rows; // top row first, width bytes each
};

// A feed of 0 gives the whole file in one call. Each piece counts as used up whatever GIF_Decode
// reports in consumed, and the end flag goes with the piece that reaches the last byte. A cut file
// therefore comes back in the state it had reached, with no further call made.
Result Decode(const Bytes &file, size_t feed, int mode = GIF_OUTPUT_INDEX, int dither = 0,
              int progressive = 0)
{
    GIFDecoder *d = (GIFDecoder *)calloc(1, sizeof(GIFDecoder));
    GIFQuad palette[256];
    d->palette = palette;
    d->outputMode = mode;
    d->wantDither = dither;
    d->progressive = progressive;
    Result r;
    size_t at = 0;
    do {
        size_t n = feed == 0 || at + feed > file.size() ? file.size() - at : feed;
        GIFInput in = {file.data() + at, (int32_t)n, 0, at + n >= file.size()};
        r.state = GIF_Decode(&in, d);
        at += n;
    } while (at < file.size() && r.state != GIF_STATE_FAILED && r.state != GIF_STATE_DONE);
    r.width = d->width;
    r.height = d->height;
    r.transparent = d->transparent;
    r.lastRow = d->lastRow;
    r.pass = d->pass;
    r.lowMemory = d->lowMemory;
    r.hadRows = d->rows != nullptr;
    if (d->rows)
        for (int32_t y = 0; y < d->height; y++) {
            // The decoder stores the bottom row first, stride bytes apart. Copying width bytes
            // from row height - 1 - y turns the picture upright and drops the padding.
            const uint8_t *row = d->rows + (size_t)(d->height - 1 - y) * d->stride;
            r.rows.insert(r.rows.end(), row, row + d->width);
        }
    GIF_FreeWork(d);
    Mem_Free(d->rows);
    free(d);
    return r;
}

// Values stay in 0 to 15, so each is a literal at code size 4. Adding the row number shifts the
// pattern between rows: at width 4 row 0 is 0 7 14 5 and row 1 starts with 13, so a row put in the
// wrong place is likely to show.
std::vector<uint8_t> Ramp(int w, int h)
{
    std::vector<uint8_t> p((size_t)w * h);
    for (int i = 0; i < w * h; i++) p[i] = (uint8_t)((i * 7 + i / w) & 15);
    return p;
}

std::vector<uint8_t> Colors(uint8_t seed)
{
    std::vector<uint8_t> c(48);
    // The cast wraps the value at 256, which spreads the channels over the whole byte range; seed
    // 1 starts with 31, 84, 137.
    for (int i = 0; i < 48; i++) c[i] = (uint8_t)(seed * 31 + i * 53);
    return c;
}

TEST(GifDecode, EveryFeedSizeGivesTheRowsOfTheWholeFile)
{
    struct Case {
        const char *name;
        Spec spec;
    } cases[] = {
        {"plain", [] { Spec s; s.width = 13; s.height = 7; s.pixels = Ramp(13, 7); s.colors = Colors(1); return s; }()},
        {"transparent", [] { Spec s; s.width = 9; s.height = 5; s.pixels = Ramp(9, 5); s.colors = Colors(2); s.transparent = 5; return s; }()},
        {"interlaced", [] { Spec s; s.width = 6; s.height = 19; s.pixels = Ramp(6, 19); s.colors = Colors(3); s.interlaced = true; return s; }()},
        {"87a", [] { Spec s; s.pixels = Ramp(4, 4); s.colors = Colors(4); s.version = "87a"; return s; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Build(c.spec);
        // Dithering is also switched on for index output, where it must change nothing: the rows
        // still equal the pixels. The interlaced case has to match them too, so every row copied
        // down in an early pass must have been replaced by its own data at the end.
        for (int mode : {GIF_OUTPUT_INDEX, GIF_OUTPUT_CUBE})
            for (int dither : {0, 1}) {
                Result whole = Decode(file, 0, mode, dither, 1);
                ASSERT_EQ(whole.state, GIF_STATE_DONE);
                if (mode == GIF_OUTPUT_INDEX) {
                    EXPECT_EQ(whole.rows, c.spec.pixels);
                }
                // A feed of 1 puts a boundary inside every multi-byte field and every code that
                // spans two bytes. A feed of 100 cuts the 190-byte plain file once, within its
                // image data, while the 96-byte 87a file still arrives whole.
                for (size_t feed : {1, 2, 7, 100}) {
                    Result part = Decode(file, feed, mode, dither, 1);
                    EXPECT_EQ(part.state, GIF_STATE_DONE) << feed;
                    EXPECT_EQ(part.rows, whole.rows) << "feed " << feed;
                    EXPECT_EQ(part.transparent, c.spec.transparent);
                }
            }
    }
}

TEST(GifDecode, TransparentIndexBecomesTheCubeEntry216)
{
    Spec s;
    s.width = 8;
    s.height = 2;
    // Index 5 stands at the start and end of rows, alone and in runs. The comparison below works
    // both ways: each 5 must become the entry after the cube's 0 to 215, and no other pixel may.
    s.pixels = {5, 1, 5, 2, 3, 5, 5, 0, 5, 5, 5, 5, 1, 1, 1, 5};
    s.colors = Colors(5);
    s.transparent = 5;
    for (int dither : {0, 1}) {
        Result r = Decode(Build(s), 1, GIF_OUTPUT_CUBE, dither);
        ASSERT_EQ(r.state, GIF_STATE_DONE);
        EXPECT_EQ(r.transparent, 5);
        for (size_t i = 0; i < s.pixels.size(); i++)
            EXPECT_EQ(r.rows[i] == GIF_CUBE_TRANSPARENT, s.pixels[i] == 5) << i;
    }
}

TEST(GifDecode, NearestCubeColourWithoutDithering)
{
    Spec s;
    s.width = 2;
    s.height = 1;
    s.pixels = {0, 1};
    s.colors = {100, 200, 30, 0, 0, 0};
    Result r = Decode(Build(s), 0, GIF_OUTPUT_CUBE, 0);
    ASSERT_EQ(r.state, GIF_STATE_DONE);
    // Cube levels are 51 apart: 100, 200 and 30 are nearest to levels 2, 4 and 1, so the entry is
    // 72 + 24 + 1 = 97. The black pixel gives entry 0.
    EXPECT_EQ(r.rows[0], 2 * 36 + 4 * 6 + 1);
    EXPECT_EQ(r.rows[1], 0);
}

TEST(GifDecode, InterlacedRowsLandInPlaceAndCopyDownWhileProgressive)
{
    Spec s;
    s.width = 2;
    s.height = 3;
    // The file carries these rows in the order 0, 2, 1, so the equality below fails if rows are
    // stored as they arrive.
    s.pixels = {1, 1, 2, 2, 3, 3};
    s.colors = Colors(6);
    s.interlaced = true;
    Result r = Decode(Build(s), 0);
    ASSERT_EQ(r.state, GIF_STATE_DONE);
    EXPECT_EQ(r.rows, s.pixels);

    // Only the first pass's row 0 has arrived: it stands for rows 1 to 7.
    Spec tall = s;
    tall.height = 12;
    tall.width = 1;
    tall.pixels = {9, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3};
    Bytes file = Build(tall);
    // The header, the colour map, the descriptor, the code size and the first
    // sub-block's first bytes: clear + 9 + clear + ... codes of 5 bits.
    size_t dataStart = 13 + 48 + 10 + 1 + 1;
    // Two data bytes hold 16 bits, which is three 5-bit codes: clear, 9, clear. Exactly one pixel
    // is known, and the sub-block's length byte promises more than follows.
    Bytes head(file.begin(), file.begin() + (long)dataStart + 2);
    Result partial = Decode(head, 0, GIF_OUTPUT_INDEX, 0, 1);
    EXPECT_EQ(partial.state, GIF_STATE_DATA);
    EXPECT_EQ(partial.lastRow, 8);
    for (int y = 0; y < 8; y++) EXPECT_EQ(partial.rows[y], 9) << y;
    EXPECT_EQ(partial.rows[8], 0);
    // Without progressive display the same bytes count as one row, and the rows below it keep
    // their fill of 0.
    Result flat = Decode(head, 0, GIF_OUTPUT_INDEX, 0, 0);
    EXPECT_EQ(flat.lastRow, 1);
    EXPECT_EQ(flat.rows[1], 0);
}

TEST(GifDecode, OnlyTheFirstFrameOfAnAnimation)
{
    Spec s;
    s.pixels = Ramp(4, 4);
    s.colors = Colors(7);
    // Build gives frames two and three other indices than the first, so equal rows show that
    // neither was drawn.
    s.frames = 3;
    Result r = Decode(Build(s), 3);
    EXPECT_EQ(r.state, GIF_STATE_DONE);
    EXPECT_EQ(r.rows, s.pixels);
}

TEST(GifDecode, TruncatedFileKeepsTheUpperRowsAndTheFill)
{
    for (int transparent : {-1, 7}) {
        Spec s;
        s.width = 10;
        s.height = 10;
        s.pixels = Ramp(10, 10);
        // Index 7 is taken out of the picture because it is the fill in the transparent run; a 7
        // among the upper rows could then only be fill.
        for (uint8_t &p : s.pixels)
            if (p == 7) p = 6;
        s.colors = Colors(8);
        s.transparent = transparent;
        Bytes file = Build(s);
        size_t header = 13 + 48 + (transparent >= 0 ? 8 : 0) + 10 + 1;
        // The 100 pixels take 126 data bytes, so 129 bytes follow the header and 64 of them are
        // kept. Less the length byte that is 63 bytes, or 100 whole codes, or 50 pixels: about
        // five rows. The checks allow 4 to 6 rows and look for fill only from row 7 on.
        file.resize(header + (file.size() - header) / 2);
        Result r = Decode(file, 5);
        ASSERT_EQ(r.state, GIF_STATE_DATA);
        ASSERT_GE(r.lastRow, 4);
        ASSERT_LT(r.lastRow, 7);
        for (int i = 0; i < r.lastRow * 10; i++) EXPECT_EQ(r.rows[i], s.pixels[i]) << i;
        uint8_t fill = transparent >= 0 ? (uint8_t)transparent : 0;
        for (int i = 70; i < 100; i++) EXPECT_EQ(r.rows[i], fill) << i;
    }
}

TEST(GifDecode, RefusesBadSignaturesAndImpossibleSizes)
{
    Spec s;
    s.pixels = Ramp(4, 4);
    s.colors = Colors(9);
    Bytes bad = Build(s);
    memcpy(&bad[3], "88a", 3);
    Result r = Decode(bad, 0);
    EXPECT_EQ(r.state, GIF_STATE_FAILED);
    EXPECT_FALSE(r.hadRows);

    // A 1 x 1 screen without a colour table, followed at once by the trailer: well formed as far
    // as it goes, but with no image to show.
    Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_EQ(Decode(noImage, 0).state, GIF_STATE_FAILED);

    // 65535 x 65535 would need 4 GB of rows; refused before any allocation.
    for (int w : {65535, 0}) {
        Bytes huge = Build(s);
        size_t desc = 13 + 48;
        // Bytes 5 to 8 of the descriptor are its width and height. The loop tries a width of 65535
        // and one of 0, both with height 65535.
        huge[desc + 5] = (uint8_t)w;
        huge[desc + 6] = (uint8_t)(w >> 8);
        huge[desc + 7] = 0xFF;
        huge[desc + 8] = 0xFF;
        // With allocations set to fail, a decoder that asked for memory before checking the size
        // would report lowMemory. The setting is put back to -1 straight after the call, so that
        // it does not outlast this case.
        Mem_FailAfter(0);
        Result h = Decode(huge, 0, GIF_OUTPUT_CUBE, 1);
        Mem_FailAfter(-1);
        EXPECT_EQ(h.state, GIF_STATE_FAILED);
        EXPECT_EQ(h.lowMemory, 0) << "refused by size, not by a failed allocation";
        EXPECT_FALSE(h.hadRows);
    }
}

// A starting code size past 8 is out of the format, but the decoder takes
// it: a literal past a byte, read first after a clear, gives its low byte in
// every output, as the same file written with 8-bit literals does.
TEST(GifDecode, LiteralsPastAByteGiveTheirLowByte)
{
    Spec wide;
    wide.colors = Colors(5);
    wide.minCodeSize = 9;
    // At code size 9 the clear code is 512 and the end code 513, so 256 and 258 are ordinary
    // literals here. Masked for the narrow file, 300 becomes 44, 511 becomes 255 and 256 becomes
    // 0, all below that file's clear code of 256.
    wide.codes = {300, 511, 256, 44, 7, 383, 15, 270, 0, 255, 499, 1, 16, 258, 400, 128};
    Spec narrow = wide;
    narrow.minCodeSize = 8;
    for (uint16_t &c : narrow.codes) c &= 255;
    const struct {
        int mode, dither;
    } modes[] = {{GIF_OUTPUT_INDEX, 0}, {GIF_OUTPUT_CUBE, 0}, {GIF_OUTPUT_CUBE, 1}};
    for (const auto &m : modes)
        for (size_t feed : {(size_t)0, (size_t)1}) {
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << " dither " << m.dither
                                            << " feed " << feed);
            Result w = Decode(Build(wide), feed, m.mode, m.dither);
            Result n = Decode(Build(narrow), feed, m.mode, m.dither);
            EXPECT_EQ(w.state, GIF_STATE_DONE);
            EXPECT_EQ(w.rows, n.rows);
            if (m.mode == GIF_OUTPUT_INDEX)
                EXPECT_EQ(w.rows, std::vector<uint8_t>(narrow.codes.begin(), narrow.codes.end()));
        }
}

// Floyd-Steinberg over the finished raw indices, top to bottom in one sweep.
std::vector<uint8_t> Reference(const Spec &s)
{
    int w = s.width;
    std::vector<int> err[3];
    // Column x keeps its error in slot x + 1, so the share that pixel 0 sends down and to the left
    // lands in slot 0 instead of before the array.
    for (auto &e : err) e.assign((size_t)w + 2, 0);
    std::vector<uint8_t> out(s.pixels.size());
    // Rounds to the nearest multiple of 51: 25 gives level 0 and 26 gives level 1. Added error can
    // push v outside 0 to 255, hence the clamp; 300 would otherwise give level 6.
    auto level = [](int v) { int l = (v + 25) / 51; return l < 0 ? 0 : l > 5 ? 5 : l; };
    for (int y = 0; y < s.height; y++) {
        int right[3] = {0, 0, 0}, down[3] = {0, 0, 0};
        for (int x = 0; x < w; x++) {
            int index = s.pixels[(size_t)y * w + x];
            if (index == s.transparent) {
                out[(size_t)y * w + x] = 216;
                // A transparent pixel takes no error and passes none on, neither to the right nor
                // to the row below. Only down keeps its value, until the next drawn pixel uses it.
                for (int c = 0; c < 3; c++) right[c] = err[c][x + 1] = 0;
                continue;
            }
            int l[3];
            for (int c = 0; c < 3; c++) {
                int v = s.colors[index * 3 + c] + err[c][x + 1] + right[c];
                l[c] = level(v);
                int e = v - 51 * l[c];
                // One array serves both rows: slot x + 1 was read for v before it is overwritten
                // for the next row, and down still holds the left neighbour's share when it is
                // added. For v = 70 the level is 1 and e is 19, which sends 3 below left, 5 below,
                // 1 below right and 9 to the right. The divisions drop fractions, so the decoder
                // must split e in the same way to match.
                err[c][x] += 3 * e / 16;
                err[c][x + 1] = down[c] + 5 * e / 16;
                down[c] = e / 16;
                right[c] = e - 9 * e / 16;
            }
            out[(size_t)y * w + x] = (uint8_t)(l[0] * 36 + l[1] * 6 + l[2]);
        }
    }
    return out;
}

TEST(GifDecode, DitheringEndsAsOneSweepWhateverTheBlocks)
{
    for (bool interlaced : {false, true})
        for (int transparent : {-1, 3}) {
            Spec s;
            s.width = 23;
            s.height = 21;
            s.pixels = Ramp(23, 21);
            s.colors = Colors(10);
            s.interlaced = interlaced;
            s.transparent = transparent;
            // Reference works in row order on the upright picture, even for the interlaced files
            // whose rows arrive in another order. The finished output must therefore not depend on
            // arrival order or on the block size.
            std::vector<uint8_t> want = Reference(s);
            for (size_t feed : {0, 1, 9, 64}) {
                Result r = Decode(Build(s), feed, GIF_OUTPUT_CUBE, 1, 1);
                ASSERT_EQ(r.state, GIF_STATE_DONE);
                EXPECT_EQ(r.rows, want) << "interlaced " << interlaced << " feed " << feed;
            }
        }
}

} // namespace
