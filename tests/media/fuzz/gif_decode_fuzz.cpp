// The GIF decoder on any bytes, in every output mode and split at a point
// taken from the input: it must end in a valid state without reading or
// writing outside its buffers, and a split feed must give the rows of a
// whole one.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "core/mem.h"
#include "media/gif.h"

static int32_t Run(const uint8_t *data, size_t size, size_t split, int mode, GIFDecoder *d)
{
    static GIFQuad palette[256];
    memset(d, 0, sizeof *d);
    d->palette = palette;
    d->outputMode = mode == 0 ? GIF_OUTPUT_INDEX : GIF_OUTPUT_CUBE;
    d->wantDither = mode == 2;
    d->progressive = 1;
    GIFInput in = {data, (int32_t)split, 0, split >= size};
    int32_t state = GIF_Decode(&in, d);
    if (split < size && state != GIF_STATE_FAILED && state != GIF_STATE_DONE) {
        GIFInput rest = {data + split, (int32_t)(size - split), 0, 1};
        state = GIF_Decode(&rest, d);
        if (rest.consumed > rest.length) abort();
    }
    return state;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    int mode = data[0] % 3;
    size_t split = size > 1 ? data[size - 1] % size : 0;
    GIFDecoder *whole = (GIFDecoder *)calloc(1, sizeof(GIFDecoder));
    GIFDecoder *parts = (GIFDecoder *)calloc(1, sizeof(GIFDecoder));
    int32_t a = Run(data + 1, size - 1, size - 1, mode, whole);
    int32_t b = Run(data + 1, size - 1, split > size - 1 ? size - 1 : split, mode, parts);
    if (a != b) abort();
    if (whole->rows && parts->rows) {
        if (whole->width != parts->width || whole->height != parts->height) abort();
        if (memcmp(whole->rows, parts->rows, (size_t)whole->stride * whole->height) != 0) abort();
    }
    for (GIFDecoder *d : {whole, parts}) {
        GIF_FreeWork(d);
        Mem_Free(d->rows);
        free(d);
    }
    return 0;
}
