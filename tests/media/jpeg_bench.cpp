// Times the program's JPEG decoder on one file fed in 4096-byte blocks, as
// the stream feeds it: best of REPEATS, in milliseconds.
//   jpeg_bench FILE MODE REPEATS  ->  "ms width height"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "core/mem.h"
#include "media/jpeg.h"

// Runs the decoder REPEATS times, each with a fresh zeroed JPEGDecoder, and keeps the shortest
// run. A run calls JPEG_Decode once without data, then with blocks until the state is DONE or
// FAILED. The file is read into memory before the clock starts, so disk time stays out of the
// result.
static const uint8_t kColors16[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

int main(int argc, char **argv)
{
    if (argc < 4) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    int mode = atoi(argv[2]), repeats = atoi(argv[3]);
    double best = 1e30;
    int32_t w = 0, h = 0;
    for (int r = 0; r < repeats; r++) {
        JPEGDecoder d = {};
        d.mode = mode;
        d.colors16 = kColors16;
        auto start = std::chrono::steady_clock::now();
        int32_t state = JPEG_Decode(nullptr, 0, &d);
        for (size_t at = 0; at < data.size() && state != JPEG_STATE_DONE && state != JPEG_STATE_FAILED;
             at += 4096) {
            // The last block is cut to what is left: 10000 bytes go in as 4096, 4096 and 1808.
            size_t size = at + 4096 > data.size() ? data.size() - at : 4096;
            state = JPEG_Decode(data.data() + at, (int32_t)size, &d);
        }
        if (state != JPEG_STATE_DONE && state != JPEG_STATE_FAILED) {
            // The blocks ran out before a final state, so one call without data lets the decoder
            // finish.
            d.endOfData = 1;
            state = JPEG_Decode(nullptr, 0, &d);
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (state != JPEG_STATE_DONE) return 1;
        if (ms < best) best = ms;
        w = d.width;
        h = d.height;
        // Freed after the clock was read, so this costs no measured time.
        Mem_Free(d.rows);
    }
    printf("%.1f %d %d\n", best, (int)w, (int)h);
    return 0;
}
