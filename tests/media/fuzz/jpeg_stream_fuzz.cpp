// The JPEG decoder on any bytes as the stream drives it: blocks of a size
// taken from the input, then the end of data; and the same bytes from
// memory. Both must end failed or done, within their buffers, with every
// library object released.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/mem.h"
#include "media/jpeg.h"

static const uint8_t s_Colors16[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// Frames that claim a huge picture only make each output pass slow; the
// decoder's own size cap is tested elsewhere.
static int TooLarge(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; i++) {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF) continue;
        if (data[i + 1] == 0xC4 || data[i + 1] == 0xC8 || data[i + 1] == 0xCC) continue;
        uint32_t h = (uint32_t)data[i + 5] << 8 | data[i + 6];
        uint32_t w = (uint32_t)data[i + 7] << 8 | data[i + 8];
        if ((uint64_t)w * h > 1u << 20) return 1;
    }
    return 0;
}

static void Check(JPEGDecoder *d, int32_t state)
{
    if (state != JPEG_STATE_FAILED && state != JPEG_STATE_DONE) abort();
    if (d->lib) abort();
    if (state == JPEG_STATE_DONE && (!d->rows || d->lastRow != d->height)) abort();
    if (state == JPEG_STATE_FAILED && d->rows) abort();
    Mem_Free(d->rows);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || TooLarge(data, size)) return 0;
    int mode = data[0] % 3;
    size_t feed = 1 + data[0] / 3 % 97;
    data++;
    size--;

    JPEGDecoder fed = {};
    fed.mode = mode;
    fed.colors16 = s_Colors16;
    int32_t state = JPEG_Decode(nullptr, 0, &fed);
    for (size_t at = 0; at < size && state != JPEG_STATE_FAILED && state != JPEG_STATE_DONE;
         at += feed) {
        size_t n = at + feed > size ? size - at : feed;
        state = JPEG_Decode(data + at, (int32_t)n, &fed);
    }
    if (state != JPEG_STATE_FAILED && state != JPEG_STATE_DONE) {
        fed.endOfData = 1;
        state = JPEG_Decode(nullptr, 0, &fed);
    }
    Check(&fed, state);

    JPEGDecoder whole = {};
    whole.mode = mode;
    whole.colors16 = s_Colors16;
    whole.inMemory = whole.endOfData = 1;
    Check(&whole, JPEG_Decode(data, (int32_t)size, &whole));
    return 0;
}
