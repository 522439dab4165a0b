// The "GIF" stream: inline GIF images decoded as they arrive, handed to
// their image record with the first rows and painted in every window that
// shows them.
#include <string.h>

#include <windows.h>

#include "core/err.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/stream.h"
#include "document/doc.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/image.h"
#include "media/imagestream.h"
#include "media/palette.h"
#include "resources/strings.h"

// Feeds arriving GIF bytes to a decoder, through a table of callbacks that the shared image stream
// code works with, and also decodes whole GIFs held in memory. Start allocates the input block and
// decoder, feed lends the decoder one block at a time, finish or stop marks the end of input, and
// release frees both. The palette lies inside the stream and the decoder writes through a pointer
// to it, so the stream must outlive the decoder. The shared part comes first, which is what makes
// the casts from ImageStream valid.
struct GIFStream {
    ImageStream base;
    GIFInput *input;
    GIFDecoder *decoder;
    GIFQuad palette[256];
};

static const StreamClass s_GIFClass = {
    "GIF",
    "Receiving inline GIF image: %s",
    "Receiving inline GIF image (%s): %s",
    nullptr,
    ImageStream_Free,
    ImageStream_Abort,
    ImageStream_PutChar,
    ImageStream_PutString,
    ImageStream_PutBlock,
};

// Gives a new GDI palette on success, which the receiver must delete, or null when memory fails.
// CreatePalette copies the entries, so the log is freed at once.
static HPALETTE GIF_PaletteHandle(const GIFQuad *quads)
{
    LOGPALETTE *log = Palette_AllocLog(256);
    if (!log) return nullptr;
    for (int i = 0; i < 256; i++) {
        log->palPalEntry[i].peRed = quads[i].red;
        log->palPalEntry[i].peGreen = quads[i].green;
        log->palPalEntry[i].peBlue = quads[i].blue;
        log->palPalEntry[i].peFlags = 0;
    }
    HPALETTE palette = CreatePalette(log);
    Mem_Free(log);
    return palette;
}

// The decoder borrows the palette array, which must stay in place until decoding ends. Cube output
// is picked for 8-bit displays, index output for other depths.
static void GIF_SetUpDecoder(GIFDecoder *d, GIFQuad *palette, int progressive)
{
    d->palette = palette;
    d->outputMode = Palette_DisplayDepth() == 8 ? GIF_OUTPUT_CUBE : GIF_OUTPUT_INDEX;
    d->wantDither = g_Prefs.ditherColors != 0;
    d->progressive = progressive;
}

static int GIF_StreamStart(ImageStream *stream)
{
    GIFStream *s = (GIFStream *)stream;
    GIFInput *input = (GIFInput *)Mem_Calloc(1, sizeof *input);
    GIFDecoder *d = input ? (GIFDecoder *)Mem_Calloc(1, sizeof *d) : nullptr;
    if (!d) {
        Mem_Free(input);
        return 0;
    }
    s->input = input;
    s->decoder = d;
    ImageStreamFields *f = &stream->fields;
    // From here the shared fields point into the decoder itself, so it must not move or be freed
    // while the stream still reads them.
    ImageStream_PointAt(f, d);
    f->transparent = &d->transparent;
    f->pass = &d->pass;
    // Fixed at the start: the decoder lays interlaced rows out for it.
    f->progressive = &d->progressive;
    GIF_SetUpDecoder(d, s->palette, g_Prefs.progressiveImages != 0);
    // This first call has no bytes and no end mark; it gives the stream its opening state.
    stream->state = GIF_Decode(input, d);
    return 1;
}

static int32_t GIF_StreamFeed(ImageStream *stream, const char *bytes, int32_t length)
{
    GIFStream *s = (GIFStream *)stream;
    // The bytes are borrowed for this one call, and consumed restarts at 0 because it counts
    // within the block.
    s->input->data = (const uint8_t *)bytes;
    s->input->length = length;
    s->input->consumed = 0;
    s->input->end = 0;
    return GIF_Decode(s->input, s->decoder);
}

static void GIF_StreamEndInput(GIFStream *s)
{
    s->input->data = nullptr;
    s->input->length = s->input->consumed = 0;
    s->input->end = 1;
}

static int32_t GIF_StreamFinish(ImageStream *stream)
{
    GIFStream *s = (GIFStream *)stream;
    GIF_StreamEndInput(s);
    // A finished image needs no further call; otherwise the decoder runs once more with the end
    // mark set, to settle what it has.
    if (stream->state == GIF_STATE_DONE) return stream->state;
    return GIF_Decode(s->input, s->decoder);
}

static void GIF_StreamStop(ImageStream *stream)
{
    GIFStream *s = (GIFStream *)stream;
    GIF_StreamEndInput(s);
    // The failed state is set before the last call, so that the decoder sees it there instead of
    // carrying on with the image.
    s->decoder->state = GIF_STATE_FAILED;
    if (stream->state != GIF_STATE_FAILED) GIF_Decode(s->input, s->decoder);
}

static HPALETTE__ *GIF_StreamPalette(ImageStream *stream)
{
    return (HPALETTE__ *)GIF_PaletteHandle(((GIFStream *)stream)->palette);
}

static void GIF_StreamRelease(ImageStream *stream)
{
    GIFStream *s = (GIFStream *)stream;
    GIFDecoder *d = s->decoder;
    GIF_FreeWork(d);
    // Once a record is set the palette handle belongs to it, and deleting it here would break
    // later painting.
    if (d->paletteHandle && !d->record) DeleteObject((HPALETTE)d->paletteHandle);
    Mem_Free(d);
    Mem_Free(s->input);
}

static const ImageStreamFormat s_GIFFormat = {
    &s_GIFClass,
    sizeof(GIFStream),
    GIF_STATE_FAILED,
    GIF_STATE_ROWS,
    GIF_STATE_DATA, // a partial image is kept
    0,              // image flags
    0,              // passOverDocless
    GIF_StreamStart,
    GIF_StreamFeed,
    GIF_StreamFinish,
    GIF_StreamStop,
    nullptr, // close: the decoder holds nothing after its end
    GIF_StreamPalette,
    GIF_StreamRelease,
};

Stream *GIF_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    return ImageStream_New(&s_GIFFormat, window, request);
}

uint8_t *GIF_DecodeMemory(const uint8_t *data, int32_t length, int32_t *width, int32_t *height,
                          GIFQuad palette[256], int32_t *transparent)
{
    GIFDecoder *d = (GIFDecoder *)Mem_Calloc(1, sizeof *d);
    if (!d) {
        Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    GIF_SetUpDecoder(d, palette, 0);
    GIFInput input = {data, length, 0, 1};
    int32_t state = GIF_Decode(&input, d);
    // The same input block is passed again, so decoding resumes after the bytes already consumed.
    if (state == 1) state = GIF_Decode(&input, d);
    if (d->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    GIF_FreeWork(d);
    // The rows outlive the decoder: on success the caller owns them and frees them with Mem_Free.
    // On failure they are freed here and the size and transparent outputs stay untouched.
    uint8_t *rows = d->rows;
    if (state != GIF_STATE_DATA && state != GIF_STATE_IMAGE && state != GIF_STATE_DONE) {
        Mem_Free(rows);
        rows = nullptr;
    } else {
        if (width) *width = d->width;
        if (height) *height = d->height;
        if (transparent) *transparent = d->transparent;
    }
    Mem_Free(d);
    return rows;
}
