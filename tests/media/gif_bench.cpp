// Times the GIF decoder on a file fed in 4096-byte blocks, in-process, for
// scripts/bench-gif: prints "ms-per-decode row-bytes peak-working-bytes".
//   gif_bench FILE REPEATS [index|cube|dither]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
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
    int repeats = atoi(argv[2]);
    const char *mode = argc > 3 ? argv[3] : "index";
    double best = 1e30;
    long long rowBytes = 0, work = 0;
    for (int r = 0; r < repeats; r++) {
        GIFDecoder *d = (GIFDecoder *)calloc(1, sizeof(GIFDecoder));
        GIFQuad palette[256];
        d->palette = palette;
        d->outputMode = strcmp(mode, "index") == 0 ? GIF_OUTPUT_INDEX : GIF_OUTPUT_CUBE;
        d->wantDither = strcmp(mode, "dither") == 0;
        d->progressive = 1;
        auto start = std::chrono::steady_clock::now();
        int32_t state = 0;
        for (size_t at = 0; at < data.size(); at += 4096) {
            size_t size = data.size() - at < 4096 ? data.size() - at : 4096;
            GIFInput in = {data.data() + at, (int32_t)size, 0, at + size >= data.size()};
            state = GIF_Decode(&in, d);
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (state != GIF_STATE_DONE) {
            fprintf(stderr, "gif_bench: state %d\n", state);
            return 1;
        }
        if (ms < best) best = ms;
        rowBytes = (long long)d->stride * d->height;
        // Working memory besides the rows while decoding: LZW tables and
        // stack, error rows and raw rows (dithered interlaced images only).
        work = (long long)sizeof(GIFDecoder) + GIF_STACK_SIZE + GIF_TABLE_SIZE * 3;
        if (d->outputMode == GIF_OUTPUT_CUBE && d->wantDither)
            work += 3LL * (d->width + 2) * 4 + (d->interlaced ? rowBytes : 0);
        Mem_Free(d->rows);
        free(d);
    }
    printf("%.3f %lld %lld\n", best, rowBytes, work);
    return 0;
}
