// Decodes a JPEG with the program's decoder and prints
// "state width height stride passes" on one line, then the bottom-up rows
// exactly as the decoder left them.
// jpeg_decode_tool FILE MODE FEED [MAP]   (MODE 0, 1 or 2; FEED: bytes per
// block, 0 for the memory source; MAP: a file whose last 48 bytes are the
// 16 colours of mode 1)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/mem.h"
#include "media/jpeg.h"

static std::vector<uint8_t> ReadAll(const char *name)
{
    std::vector<uint8_t> data;
    FILE *f = fopen(name, "rb");
    if (!f) return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

int main(int argc, char **argv)
{
    if (argc < 4) return 2;
    std::vector<uint8_t> data = ReadAll(argv[1]);
    uint8_t colors[16][3] = {};
    if (argc > 4) {
        std::vector<uint8_t> map = ReadAll(argv[4]);
        if (map.size() < 48) return 2;
        memcpy(colors, map.data() + map.size() - 48, 48);
    }
    JPEGDecoder *d = (JPEGDecoder *)calloc(1, sizeof(JPEGDecoder));
    d->mode = atoi(argv[2]);
    d->colors16 = colors;
    long feed = atol(argv[3]);
    int32_t state;
    // Passes painted: a change of the scan shown while rows exist.
    int passes = 0, shown = -1;
    if (feed <= 0) {
        d->inMemory = 1;
        d->endOfData = 1;
        state = JPEG_Decode(data.data(), (int32_t)data.size(), d);
        if (state == JPEG_STATE_DONE) passes = 1;
    } else {
        state = JPEG_Decode(nullptr, 0, d);
        size_t at = 0;
        while (at < data.size() && state != JPEG_STATE_FAILED && state != JPEG_STATE_DONE) {
            size_t size = (size_t)feed;
            if (at + size > data.size()) size = data.size() - at;
            state = JPEG_Decode(data.data() + at, (int32_t)size, d);
            at += size;
            if (state >= JPEG_STATE_ROWS && d->scanShown != shown && d->lastRow >= 1) {
                shown = d->scanShown;
                passes++;
            }
        }
        if (state != JPEG_STATE_FAILED && state != JPEG_STATE_DONE) {
            d->endOfData = 1;
            state = JPEG_Decode(nullptr, 0, d);
            if (state >= JPEG_STATE_ROWS && d->scanShown != shown) passes++;
        }
    }
    if (state != JPEG_STATE_DONE && state != JPEG_STATE_FAILED) JPEG_Abandon(d);
    printf("%d %d %d %d %d\n", (int)state, (int)d->width, (int)d->height, (int)d->stride, passes);
    if (d->rows) fwrite(d->rows, 1, (size_t)d->stride * d->height, stdout);
    Mem_Free(d->rows);
    free(d);
    return 0;
}
