// Decodes a GIF with the program's decoder, fed in blocks of a given size,
// and prints "state width height transparent rows-with-content" on one line
// followed by width x height index bytes, top row first.
// gif_decode_tool FILE FEED [index|cube|dither]   (FEED: bytes, or r<seed>
// for random block sizes from 1 to 4096)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "core/mem.h"
#include "media/gif.h"

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);

    int random = argv[2][0] == 'r';
    long feed = random ? 0 : atol(argv[2]);
    std::mt19937 rng(random ? (unsigned)atol(argv[2] + 1) : 0);
    const char *mode = argc > 3 ? argv[3] : "index";

    GIFDecoder *d = (GIFDecoder *)calloc(1, sizeof(GIFDecoder));
    GIFQuad palette[256];
    d->palette = palette;
    d->outputMode = strcmp(mode, "index") == 0 ? GIF_OUTPUT_INDEX : GIF_OUTPUT_CUBE;
    d->wantDither = strcmp(mode, "dither") == 0;
    d->progressive = 1;
    GIFInput in = {};
    size_t at = 0;
    int32_t state = 0;
    do {
        size_t size = random ? 1 + rng() % 4096 : (size_t)feed;
        if (size == 0 || at + size > data.size()) size = data.size() - at;
        in.data = data.data() + at;
        in.length = (int32_t)size;
        in.consumed = 0;
        in.end = at + size >= data.size();
        state = GIF_Decode(&in, d);
        at += size;
    } while (at < data.size() && state != GIF_STATE_FAILED && state != GIF_STATE_DONE);
    if (state != GIF_STATE_FAILED && state != GIF_STATE_DONE) {
        in.data = nullptr;
        in.length = in.consumed = 0;
        in.end = 1;
        state = GIF_Decode(&in, d);
    }
    int usable = d->rows && (state == GIF_STATE_DATA || state == GIF_STATE_IMAGE ||
                             state == GIF_STATE_DONE);
    printf("%d %d %d %d %d\n", state, usable ? d->width : 0, usable ? d->height : 0,
           d->transparent, usable ? d->lastRow : 0);
    if (usable)
        for (int32_t y = 0; y < d->height; y++)
            fwrite(d->rows + (size_t)(d->height - 1 - y) * d->stride, 1, (size_t)d->width, stdout);
    GIF_FreeWork(d);
    Mem_Free(d->rows);
    free(d);
    return 0;
}
