// The resumable GIF decoder. Every routine keeps its place in the decoder
// record, so a call that runs out of input returns and the next call with
// more input carries on at the same byte (inside LZW data: at the same bit).
#include "media/gif.h"

#include <string.h>

#include "core/mem.h"

// Turns GIF bytes that arrive in pieces into bottom-up 8-bit rows. GIF_Decode is a state machine
// over the parts of the file; in its data state GIF_ReadImage fills rows with pixels from
// GIF_LZWReadByte, which expands the codes that GIF_LZWGetCode cuts out of the sub-blocks.
// GIF_NextRow moves on by row or by interlace pass, and DitherPending sends new rows through this
// pointer when dithering is on. GIF_FreeWork drops the working buffers when the decoder finishes
// or fails, but leaves the rows alone.
GIFDitherFn GIF_DitherOutput = GIF_DitherRows;

namespace {

// Interlace order by pass. With 10 rows, pass 0 brings rows 0 and 8, pass 1 row 4, pass 2 rows 2
// and 6, and pass 3 the odd rows.
const int32_t kPassStart[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};
// How many rows below a new one still wait for a later pass and may hold a copy of it: row 0
// covers 1 to 7, row 4 covers 5 to 7, row 2 covers 3.
const int32_t kPassDepth[4] = {7, 3, 1, 0};

inline int32_t Avail(const GIFInput *in)
{
    return in->length - in->consumed;
}

// Image row y (from the top) of a bottom-up block.
inline uint8_t *RowAt(uint8_t *rows, const GIFDecoder *d, int32_t y)
{
    return rows + (size_t)(d->height - 1 - y) * (size_t)d->stride;
}

// Nearest of the six levels, which lie 51 apart: 100 gives 125 / 51 = 2, standing for 102.
// Dithering can push a value outside 0 to 255, hence the clamp: 290 gives 6 and is cut to 5.
int32_t CubeLevel(int32_t value)
{
    int32_t level = (value + 25) / 51;
    return level < 0 ? 0 : level > 5 ? 5 : level;
}

// Back to the state after a clear code. For a starting size of 8 the clear code is 256 and the end
// code 257, so codes are 9 bits wide, the first free entry is 258 and the width grows at 512.
void ResetTables(GIFDecoder *d)
{
    d->codeSize = d->minCodeSize + 1;
    d->maxCode = d->clearCode + 2;
    d->maxCodeSize = 2 * d->clearCode;
    d->fresh = 1;
    // Only the codes below the clear code are ever read before being set.
    for (int32_t i = 0; i < d->clearCode && i < GIF_TABLE_SIZE; i++) {
        d->prefix[i] = 0;
        d->suffix[i] = (uint8_t)i;
    }
    for (int32_t i = d->clearCode; i < GIF_TABLE_SIZE; i++) {
        d->prefix[i] = 0;
        d->suffix[i] = 0;
    }
}

// Ends the data: the remaining sub-blocks up to the terminator are skipped.
// 1 when skipped, 0 when input is missing.
int SkipRest(GIFInput *in, GIFDecoder *d)
{
    while (!d->done) {
        // The skipped bytes still land in the block buffer, which no longer matters: once the data
        // has ended no further code is cut from it.
        int32_t n = GIF_ReadDataBlock(in, &d->reader);
        if (n < 0) return 0;
        if (n == 0) d->done = 1;
    }
    return 1;
}

// Errors left by the bottom row of one sweep must not tint the top row of the next.
void ClearErrors(GIFDecoder *d)
{
    for (int c = 0; c < 3; c++)
        if (d->errors[c]) memset(d->errors[c], 0, sizeof(int32_t) * (size_t)(d->width + 2));
}

// Brings the dithered pixel rows down to the last row with content.
void DitherPending(GIFDecoder *d)
{
    if (d->outputMode != GIF_OUTPUT_CUBE || !d->dither || !d->rows) return;
    int32_t last = d->lastRow;
    if (d->interlaced) {
        // The GIF's indices stay in rawRows, so every pass can dither again from the top, copied
        // rows included.
        if (d->dithered < last) GIF_DitherOutput(d->rawRows, d->rows, d, d->dithered, last);
    } else {
        // Source and target are the same rows here. A row dithered twice would have its cube
        // indices read as GIF indices, so the range starts where the last call stopped.
        if (d->dithered < d->rowsDone) GIF_DitherOutput(d->rows, d->rows, d, d->dithered, d->rowsDone);
    }
}

} // namespace

int GIF_ReadByte(GIFInput *in, uint8_t *byte)
{
    if (Avail(in) <= 0) return 0;
    *byte = in->data[in->consumed++];
    return 1;
}

// Returns 1 once all bytes are in the target. Target and count are taken only when a read starts,
// so the caller must repeat the same read until it succeeds. With 4 of 6 bytes at hand, done stays
// at 4 and the next call copies the last 2.
int GIF_ReadBytes(GIFInput *in, GIFDecoder *d, uint8_t *target, int32_t count)
{
    GIFReadTarget *t = &d->readTarget;
    if (t->phase == 0) {
        t->target = target;
        t->done = 0;
        t->wanted = count;
        t->phase = 1;
    }
    int32_t n = t->wanted - t->done;
    if (n > Avail(in)) n = Avail(in);
    if (n > 0) {
        memcpy(t->target + t->done, in->data + in->consumed, (size_t)n);
        t->done += n;
        in->consumed += n;
    }
    if (t->done < t->wanted) return 0;
    t->phase = 0;
    return 1;
}

// Returns the size of a finished sub-block, 0 for the terminator, or -1 when input is missing.
// Phase 1 keeps a resumed call from taking a data byte for a length byte.
int32_t GIF_ReadDataBlock(GIFInput *in, GIFBlockReader *r)
{
    if (r->phase == 0) {
        uint8_t length;
        if (!GIF_ReadByte(in, &length)) return -1;
        if (length == 0) return 0;
        r->length = length;
        r->done = 0;
        r->phase = 1;
    }
    int32_t n = r->length - r->done;
    if (n > Avail(in)) n = Avail(in);
    if (n > 0) {
        if (r->target) memcpy(r->target + r->done, in->data + in->consumed, (size_t)n);
        r->done += n;
        in->consumed += n;
    }
    if (r->done < r->length) {
        if (!in->end) return -1;
        // The data ends inside the sub-block: what came is all there is.
        r->phase = 0;
        // This is 0 when only the length byte came, and callers then treat it as the terminator.
        return r->done;
    }
    r->phase = 0;
    return r->length;
}

int GIF_DoExtension(GIFInput *in, GIFDecoder *d)
{
    GIFBlockReader *r = &d->extReader;
    // The buffer holds the longest possible sub-block, 255 bytes. Later sub-blocks overwrite
    // earlier ones, as only the first of a graphic control extension is used.
    r->target = d->readBuffer;
    if (d->extLabel == 0xF9 && !d->extFirstTaken) {
        int32_t n = GIF_ReadDataBlock(in, r);
        if (n < 0) return 0;
        // Set as soon as the sub-block is complete, so a call resumed in the loop below does not
        // read a later one as control fields.
        d->extFirstTaken = 1;
        if (n == 0) return 1;
        // Bit 0 of the first byte tells whether the index in the fourth byte counts; if it is
        // clear, the earlier value stays.
        if (n >= 4 && (d->readBuffer[0] & 1)) d->transparent = d->readBuffer[3];
    }
    for (;;) {
        int32_t n = GIF_ReadDataBlock(in, r);
        if (n < 0) return 0;
        if (n == 0) return 1;
    }
}

// Returns 0 when memory fails; buffers already made stay in the decoder for GIF_FreeWork to
// release.
int GIF_LZWInit(GIFDecoder *d, int32_t minCodeSize)
{
    if (!d->stack) d->stack = (uint8_t *)Mem_Alloc(GIF_STACK_SIZE);
    if (!d->prefix) d->prefix = (uint16_t *)Mem_Alloc(sizeof(uint16_t) * GIF_TABLE_SIZE);
    if (!d->suffix) d->suffix = (uint8_t *)Mem_Alloc(GIF_TABLE_SIZE);
    if (!d->stack || !d->prefix || !d->suffix) return 0;
    d->stackSize = GIF_STACK_SIZE;
    d->sp = 0;
    d->minCodeSize = minCodeSize;
    d->ended = 0;
    if (minCodeSize >= 12) {
        // A clear code past the table ends the image at once.
        d->minCodeSize = 11;
        d->ended = 1;
    }
    d->clearCode = 1 << d->minCodeSize;
    d->endCode = d->clearCode + 1;
    ResetTables(d);
    d->curBit = d->lastBit = 0;
    // As if an empty sub-block had just been used up: the first refill carries over two zero bytes
    // and starts reading at bit 16, right behind them.
    d->lastByte = 2;
    d->done = 0;
    d->pendingRead = 0;
    d->skipping = 0;
    memset(d->block, 0, sizeof d->block);
    d->reader.phase = 0;
    return 1;
}

// Returns the next code, or -1 when input is missing or the sub-blocks have ended. The bit
// position moves only when a whole code is there, so a failed call can be repeated.
int32_t GIF_LZWGetCode(GIFInput *in, GIFDecoder *d)
{
    while (d->curBit + d->codeSize > d->lastBit) {
        // A terminator met before the end code: nothing more is taken.
        if (d->done) return -1;
        // The last two bytes move to the front once per refill. Doing it again on a resumed call
        // would copy from a buffer the new sub-block has partly overwritten.
        if (!d->pendingRead) {
            d->block[0] = d->block[d->lastByte - 2];
            d->block[1] = d->block[d->lastByte - 1];
            d->reader.target = d->block + 2;
            d->reader.phase = 0;
            d->pendingRead = 1;
        }
        int32_t n = GIF_ReadDataBlock(in, &d->reader);
        if (n < 0) return -1;
        d->pendingRead = 0;
        if (n == 0) d->done = 1;
        d->lastByte = 2 + n;
        // Keeps the unread bits in place before the new data. With curBit 2052 and lastBit 2056,
        // four bits are left and reading goes on at bit 12, the upper half of the second carried
        // byte.
        d->curBit = (d->curBit - d->lastBit) + 16;
        d->lastBit = (2 + n) * 8;
    }
    int32_t at = d->curBit >> 3;
    // A code of up to 12 bits starting anywhere in a byte spans at most three bytes. The third may
    // lie past the sub-block, but still inside the buffer, and the mask drops its bits.
    uint32_t bits = (uint32_t)d->block[at] | ((uint32_t)d->block[at + 1] << 8) |
                    ((uint32_t)d->block[at + 2] << 16);
    int32_t code = (int32_t)((bits >> (d->curBit & 7)) & ((1u << d->codeSize) - 1));
    d->curBit += d->codeSize;
    return code;
}

// Returns one pixel index, -1 when no code can be had for now, or -2 once the image data has
// ended. A code expands to a whole string; the first byte is returned and the others wait on the
// stack for later calls.
int32_t GIF_LZWReadByte(GIFInput *in, GIFDecoder *d)
{
    if (d->sp > 0) return d->stack[--d->sp];
    if (d->ended) {
        // The end code was met earlier, but input ran out while skipping the rest; that is taken
        // up again first.
        if (!d->skipping) return -2;
        if (!SkipRest(in, d)) return -1;
        d->skipping = 0;
        return -2;
    }
    for (;;) {
        int32_t code = GIF_LZWGetCode(in, d);
        if (code < 0) return -1;
        if (code == d->clearCode) {
            ResetTables(d);
            continue;
        }
        if (code == d->endCode) {
            d->ended = 1;
            d->skipping = 1;
            if (!SkipRest(in, d)) return -1;
            d->skipping = 0;
            return -2;
        }
        // The first code after a clear has no predecessor, so it gives its byte without adding a
        // table entry.
        if (d->fresh) {
            d->fresh = 0;
            if (code >= d->clearCode) code = 0; // corrupt: nothing to refer to
            // A starting code size past 8 has literals past a byte: like
            // every other output they give their table byte.
            d->oldCode = code;
            d->firstCode = d->suffix[code];
            return d->firstCode;
        }
        int32_t incode = code;
        uint8_t *stack = d->stack;
        int32_t sp = 0;
        // The code may name the entry about to be made: the previous string plus its own first
        // byte. After 65, code 258 with maxCode 258 pushes 65, expands the old code 65 and gives
        // 65, 65.
        if (code >= d->maxCode) {
            stack[sp++] = (uint8_t)d->firstCode;
            code = d->oldCode;
        }
        // Walks the prefixes from the last byte of the string to the first, so the stack holds it
        // in reverse. The limit leaves one place for the push after the loop.
        while (code >= d->clearCode && sp < GIF_STACK_SIZE - 1) {
            stack[sp++] = d->suffix[code];
            int32_t next = d->prefix[code];
            if (next == code) break; // corrupt: refers to itself
            code = next;
        }
        d->firstCode = d->suffix[code];
        stack[sp++] = (uint8_t)d->firstCode;
        // A full table takes no more entries, but codes are still expanded until a clear code
        // comes.
        if (d->maxCode < GIF_TABLE_SIZE) {
            d->prefix[d->maxCode] = (uint16_t)d->oldCode;
            d->suffix[d->maxCode] = (uint8_t)d->firstCode;
            d->maxCode++;
            // Storing entry 511 brings maxCode to 512, so the next code is read with 10 bits. At
            // 4096 the width stays at 12.
            if (d->maxCode >= d->maxCodeSize && d->maxCodeSize < GIF_TABLE_SIZE) {
                d->maxCodeSize *= 2;
                d->codeSize++;
            }
        }
        d->oldCode = incode;
        d->sp = sp - 1;
        return stack[sp - 1];
    }
}

// Needs the final transparent index, because cubeOf is worked out from it here. Indices past the
// map's count are black.
void GIF_SetColorMap(GIFDecoder *d, int32_t count, const uint8_t (*map)[3])
{
    memset(d->workMap, 0, sizeof d->workMap);
    if (count > 256) count = 256;
    if (count < 0) count = 0;
    memcpy(d->workMap, map, (size_t)count * 3);
    d->workCount = count;
    for (int32_t i = 0; i < 256; i++) d->cubeOf[i] = (uint8_t)GIF_CubeIndex(d, i, d->workMap[i]);
}

void GIF_MakePalette(GIFDecoder *d)
{
    // The Windows palette handle is made from these by the caller.
    if (!d->palette) return;
    for (int32_t i = 0; i < 256; i++) {
        d->palette[i].red = d->workMap[i][0];
        d->palette[i].green = d->workMap[i][1];
        d->palette[i].blue = d->workMap[i][2];
        d->palette[i].reserved = 0;
    }
}

// On success the block is filled and stride is set; on failure rows is none and stride is left as
// it was. Each row is padded to four bytes: width 5 gives a stride of 8.
int GIF_AllocRows(uint8_t **rows, int32_t width, int32_t height, int32_t *stride, int32_t fill)
{
    *rows = nullptr;
    if (width <= 0 || height <= 0) return 0;
    // In 64 bits, since the largest GIF size, 65535 by 65535, would overflow 32 bits before the
    // limit is tested.
    int64_t rowBytes = ((int64_t)width + 3) & ~(int64_t)3;
    int64_t total = rowBytes * (int64_t)height;
    if (total <= 0 || total > GIF_MAX_ROW_BYTES) return 0;
    *rows = (uint8_t *)Mem_Alloc((size_t)total);
    if (!*rows) return 0;
    memset(*rows, fill, (size_t)total);
    *stride = (int32_t)rowBytes;
    return 1;
}

// Red counts 36, green 6 and blue 1: (255, 128, 0) has levels 5, 3, 0 and gives 198. Opaque
// colours end at 215, which leaves 216 free for transparent.
int32_t GIF_CubeIndex(const GIFDecoder *d, int32_t index, const uint8_t *rgb)
{
    if (index == d->transparent) return GIF_CUBE_TRANSPARENT;
    return CubeLevel(rgb[0]) * 36 + CubeLevel(rgb[1]) * 6 + CubeLevel(rgb[2]);
}

// Spreads each pixel's colour error over its neighbours, from left to right. The error buffers
// live in the decoder, so a later call goes on smoothly if it starts at the row where the last one
// stopped.
void GIF_DitherRows(const uint8_t *source, uint8_t *target, GIFDecoder *d, int32_t afterRow,
                    int32_t lastRow)
{
    if (!d->errors[0] || !d->errors[1] || !d->errors[2]) return;
    // Shifted by one so that the first pixel can pass error to entry -1.
    int32_t *err[3] = {d->errors[0] + 1, d->errors[1] + 1, d->errors[2] + 1};
    const int32_t width = d->width, transparent = d->transparent;
    size_t stride = (size_t)d->stride;
    for (int32_t y = afterRow; y < lastRow && y < d->height; y++) {
        size_t offset = (size_t)(d->height - 1 - y) * stride;
        const uint8_t *in = source + offset;
        uint8_t *out = target + offset;
        int32_t right[3] = {0, 0, 0}, down[3] = {0, 0, 0};
        for (int32_t x = 0; x < width; x++) {
            int32_t index = in[x];
            if (index == transparent) {
                out[x] = GIF_CUBE_TRANSPARENT;
                for (int c = 0; c < 3; c++) {
                    right[c] = 0;
                    err[c][x] = 0;
                }
                continue;
            }
            const uint8_t *rgb = d->workMap[index];
            int32_t level[3];
            for (int c = 0; c < 3; c++) {
                int32_t value = rgb[c] + err[c][x] + right[c];
                level[c] = CubeLevel(value);
                int32_t e = value - 51 * level[c];
                // One buffer serves two rows: entry x is read for this row and then reused for the
                // next. The error goes below left, below, below right through down, and the rest
                // to the right. A value of 120 takes level 2, leaving 18, which splits into 3, 5,
                // 1 and 8.
                err[c][x - 1] += (3 * e) / 16;
                err[c][x] = down[c] + (5 * e) / 16;
                down[c] = e / 16;
                right[c] = e - (9 * e) / 16;
            }
            out[x] = (uint8_t)(level[0] * 36 + level[1] * 6 + level[2]);
        }
        for (int c = 0; c < 3; c++) {
            d->carryRight[c] = right[c];
            d->carryDown[c] = down[c];
        }
    }
    if (lastRow > d->dithered) d->dithered = lastRow > d->height ? d->height : lastRow;
}

// Moves to the next row once one is complete; 1 when every row is done.
static int GIF_NextRow(GIFDecoder *d)
{
    d->x = 0;
    d->rowsDone++;
    if (!d->interlaced) {
        d->lastRow = d->y + 1;
        d->y++;
        return d->y >= d->height;
    }
    // With rawRows in use the copies must be made there, as the dithering reads from it.
    uint8_t *rows = d->rawRows ? d->rawRows : d->rows;
    int32_t y = d->y, reach = y;
    if (d->progressive) {
        int32_t depth = d->fillDepth;
        const uint8_t *row = RowAt(rows, d, y);
        // Covers only rows that a later pass will still bring, so no decoded row is lost.
        for (int32_t k = 1; k <= depth && y + k < d->height; k++) {
            memcpy(RowAt(rows, d, y + k), row, (size_t)d->width);
            reach = y + k;
        }
    }
    d->lastRow = reach + 1;
    d->y += d->rowStep;
    // A loop, because a low image can have empty passes: with 3 rows, pass 1 would start at row 4
    // and is skipped.
    while (d->y >= d->height) {
        if (d->ilPass >= 3) return 1;
        // The pass is over: finish its sweep, then start the next one afresh.
        DitherPending(d);
        d->lastRow = 0;
        d->ilPass++;
        d->pass++;
        d->firstPass = 0;
        d->y = kPassStart[d->ilPass];
        d->rowStep = kPassStep[d->ilPass];
        d->fillDepth = kPassDepth[d->ilPass];
        d->dithered = 0;
        ClearErrors(d);
    }
    return 0;
}

// Returns 1 when every row is full, and 0 when the data stops before that. Column and row stay in
// the decoder, so the next call goes on at the same pixel.
int GIF_ReadImage(GIFInput *in, GIFDecoder *d)
{
    const int32_t width = d->width;
    uint8_t *rows = d->rawRows ? d->rawRows : d->rows;
    // Dithering needs the GIF's own indices and maps them later; only undithered cube output is
    // mapped here.
    const int direct = d->outputMode != GIF_OUTPUT_CUBE || d->dither;
    const uint8_t *cube = d->cubeOf;
    while (d->y < d->height) {
        uint8_t *row = RowAt(rows, d, d->y);
        int32_t x = d->x;
        while (x < width) {
            // Whatever the stack holds first, in bulk.
            int32_t sp = d->sp;
            if (sp > 0) {
                // A string may run over the end of the row; what does not fit stays on the stack
                // for the next row.
                int32_t n = width - x < sp ? width - x : sp;
                const uint8_t *stack = d->stack;
                if (direct)
                    for (int32_t k = 0; k < n; k++) row[x + k] = stack[sp - 1 - k];
                else
                    for (int32_t k = 0; k < n; k++) row[x + k] = cube[stack[sp - 1 - k]];
                x += n;
                d->sp = sp - n;
                continue;
            }
            int32_t v = GIF_LZWReadByte(in, d);
            if (v == -1) {
                d->x = x;
                return 0;
            }
            if (v == -2) {
                // The data ended early: the rest keeps its fill.
                d->x = x;
                return 0;
            }
            row[x++] = direct ? (uint8_t)v : cube[v];
        }
        d->x = x;
        if (GIF_NextRow(d)) {
            // The last pass need not end on the bottom row: with 9 rows it ends on row 7, and row
            // 8 must be dithered too.
            d->lastRow = d->height;
            return 1;
        }
    }
    d->lastRow = d->height;
    return 1;
}

void GIF_FreeWork(GIFDecoder *d)
{
    Mem_Free(d->stack);
    Mem_Free(d->prefix);
    Mem_Free(d->suffix);
    d->stack = nullptr;
    d->prefix = nullptr;
    d->suffix = nullptr;
    for (int c = 0; c < 3; c++) {
        Mem_Free(d->errors[c]);
        d->errors[c] = nullptr;
    }
    Mem_Free(d->rawRows);
    d->rawRows = nullptr;
}

// Sets up colours, rows and the dithering buffers (state 9); 0 on failure.
static int GIF_SetUpImage(GIFDecoder *d)
{
    if (d->useGlobal) GIF_SetColorMap(d, d->globalCount, d->globalMap);
    else GIF_SetColorMap(d, d->localCount, d->localMap);
    GIF_MakePalette(d);
    // Rows no data reaches show the background, or colour 0.
    int32_t fill = d->transparent >= 0 ? d->transparent : 0;
    // Cube rows need a cube index as fill, even with dithering, since rows without data are never
    // converted.
    if (d->outputMode == GIF_OUTPUT_CUBE)
        fill = d->transparent >= 0 ? (int32_t)GIF_CUBE_TRANSPARENT : (int32_t)d->cubeOf[0];
    if (d->width <= 0 || d->height <= 0) return 0;
    // Tested ahead of GIF_AllocRows, which also refuses such sizes, so that an oversized image is
    // not reported as lack of memory.
    int64_t rowBytes = (((int64_t)d->width + 3) & ~(int64_t)3) * (int64_t)d->height;
    if (rowBytes > GIF_MAX_ROW_BYTES) return 0;
    if (!GIF_AllocRows(&d->rows, d->width, d->height, &d->stride, fill)) {
        d->lowMemory = 1;
        return 0;
    }
    if (d->outputMode == GIF_OUTPUT_CUBE && d->dither) {
        for (int c = 0; c < 3; c++) {
            d->errors[c] = (int32_t *)Mem_Calloc((size_t)d->width + 2, sizeof(int32_t));
            if (!d->errors[c]) {
                d->lowMemory = 1;
                return 0;
            }
        }
        if (d->interlaced) {
            int32_t stride;
            // These rows hold GIF indices, so their fill is an index and not a cube colour.
            if (!GIF_AllocRows(&d->rawRows, d->width, d->height, &stride,
                               d->transparent >= 0 ? d->transparent : 0)) {
                d->lowMemory = 1;
                return 0;
            }
        }
    }
    d->x = d->y = d->rowsDone = 0;
    d->ilPass = 0;
    d->rowStep = d->interlaced ? kPassStep[0] : 1;
    d->fillDepth = kPassDepth[0];
    d->pass = 0;
    d->lastRow = 0;
    d->firstPass = 1;
    d->dithered = 0;
    return 1;
}

static int32_t GIF_Fail(GIFDecoder *d)
{
    GIF_FreeWork(d);
    d->state = GIF_STATE_FAILED;
    return d->state;
}

// Each state either finishes its part and loops, or returns with the state unchanged so that the
// next call repeats it. The helpers remember how far a part had come.
int32_t GIF_Decode(GIFInput *in, GIFDecoder *d)
{
    uint8_t *buf = d->readBuffer;
    for (;;) {
        switch (d->state) {
        case 0:
            d->rows = nullptr;
            d->imageCount = 0;
            d->transparent = -1;
            d->dither = d->wantDither;
            d->state = 1;
            if (Avail(in) <= 0) return d->state;
            break;
        case 1:
            if (!GIF_ReadBytes(in, d, buf, 6)) return d->state;
            if (memcmp(buf, "GIF", 3) != 0 ||
                (memcmp(buf + 3, "87a", 3) != 0 && memcmp(buf + 3, "89a", 3) != 0))
                return GIF_Fail(d);
            d->state = 2;
            break;
        case 2:
            if (!GIF_ReadBytes(in, d, buf, 7)) return d->state;
            // The low three bits give the size: 7 means 2 << 7 = 256 colours, 768 bytes, which
            // just fills the map.
            d->globalCount = 2 << (buf[4] & 7);
            d->state = (buf[4] & 0x80) ? 3 : 4;
            break;
        case 3:
            if (!GIF_ReadBytes(in, d, &d->globalMap[0][0], d->globalCount * 3)) return d->state;
            d->state = 4;
            break;
        case 4: {
            uint8_t c;
            if (!GIF_ReadByte(in, &c)) return d->state;
            if (c == ';') {
                // A file that ends without an image counts as failed.
                if (d->imageCount == 0) return GIF_Fail(d);
                d->state = GIF_STATE_DONE;
                GIF_FreeWork(d);
                return d->state;
            }
            if (c == '!') d->state = 5;
            else if (c == ',') {
                d->imageCount++;
                d->state = 7;
            }
            // Other bytes between blocks are passed over one at a time.
            break;
        }
        case 5: {
            uint8_t label;
            if (!GIF_ReadByte(in, &label)) return d->state;
            d->extLabel = label;
            d->extFirstTaken = 0;
            d->extReader.phase = 0;
            d->state = 6;
            break;
        }
        case 6:
            if (!GIF_DoExtension(in, d)) return d->state;
            d->state = 4;
            break;
        case 7:
            if (!GIF_ReadBytes(in, d, buf, 9)) return d->state;
            // Sizes are stored low byte first: 0x40, 0x01 gives 320.
            d->width = buf[4] | (buf[5] << 8);
            d->height = buf[6] | (buf[7] << 8);
            d->interlaced = (buf[8] & 0x40) != 0;
            d->useGlobal = !(buf[8] & 0x80);
            d->localCount = 2 << (buf[8] & 7);
            d->state = d->useGlobal ? 9 : 8;
            break;
        case 8:
            if (!GIF_ReadBytes(in, d, &d->localMap[0][0], d->localCount * 3)) return d->state;
            d->state = 9;
            break;
        case 9:
            if (!GIF_SetUpImage(d)) {
                // The rows, when made, are still the caller's to free.
                return GIF_Fail(d);
            }
            d->state = GIF_STATE_ROWS;
            break;
        case GIF_STATE_ROWS: {
            uint8_t size;
            if (!GIF_ReadByte(in, &size)) return d->state;
            if (!GIF_LZWInit(d, size)) {
                d->lowMemory = 1;
                return GIF_Fail(d);
            }
            d->state = GIF_STATE_DATA;
            break;
        }
        case GIF_STATE_DATA: {
            int complete = GIF_ReadImage(in, d);
            // Also done when the data stopped short, so a partial image is dithered as far as it
            // goes.
            DitherPending(d);
            if (!complete) return d->state;
            d->state = GIF_STATE_IMAGE;
            break;
        }
        case GIF_STATE_IMAGE:
            d->state = GIF_STATE_DONE;
            GIF_FreeWork(d);
            break;
        case GIF_STATE_DONE:
            // Only the first image is decoded; the rest of the input is taken unread.
            in->consumed = in->length;
            return d->state;
        default:
            GIF_FreeWork(d);
            return d->state;
        }
    }
}
