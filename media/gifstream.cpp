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
#include "media/palette.h"
#include "resources/strings.h"

struct GIFStream {
    const StreamClass *cls;
    Request *request;
    LoadContext *window;
    GIFInput *input;
    GIFDecoder *decoder;
    int32_t state;
    GIFQuad palette[256];
};

static const StreamClass s_GIFClass = {
    "GIF",
    "Receiving inline GIF image: %s",
    "Receiving inline GIF image (%s): %s",
    nullptr,
    GIF_StreamFree,
    GIF_StreamAbort,
    GIF_StreamPutChar,
    GIF_StreamPutString,
    GIF_StreamPutBlock,
};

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

static void GIF_SetUpDecoder(GIFDecoder *d, GIFQuad *palette, int progressive)
{
    d->palette = palette;
    d->outputMode = Palette_DisplayDepth() == 8 ? GIF_OUTPUT_CUBE : GIF_OUTPUT_INDEX;
    d->wantDither = g_Prefs.ditherColors != 0;
    d->progressive = progressive;
}

// Frees what the stream holds; rows never handed to a record go too.
static void GIF_Release(GIFStream *s)
{
    GIFDecoder *d = s->decoder;
    if (d) {
        GIF_FreeWork(d);
        if (!d->record) Mem_Free(d->rows);
        if (d->paletteHandle && !d->record) DeleteObject((HPALETTE)d->paletteHandle);
    }
    Mem_Free(d);
    Mem_Free(s->input);
    Mem_Free(s);
}

Stream *GIF_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    GIFStream *s = (GIFStream *)Mem_Calloc(1, sizeof *s);
    GIFInput *input = s ? (GIFInput *)Mem_Calloc(1, sizeof *input) : nullptr;
    GIFDecoder *d = input ? (GIFDecoder *)Mem_Calloc(1, sizeof *d) : nullptr;
    if (!d) {
        Mem_Free(input);
        Mem_Free(s);
        Image_SetResult(request, nullptr, 0, IMAGE_NOT_LOADED, nullptr, -1, 0);
        return nullptr;
    }
    s->cls = &s_GIFClass;
    s->request = request;
    s->input = input;
    s->decoder = d;
    GIF_SetUpDecoder(d, s->palette, g_Prefs.progressiveImages != 0);
    s->state = GIF_Decode(input, d);
    s->window = window;
    return (Stream *)s;
}

ImageRecord *GIF_StoreResult(GIFStream *s)
{
    GIFDecoder *d = s->decoder;
    d->resultStored = 1;
    HPALETTE palette = GIF_PaletteHandle(s->palette);
    d->record = Image_SetResult(s->request, d->rows, d->width, d->height, (HPALETTE__ *)palette,
                                d->transparent, 0);
    if (!d->record && palette) DeleteObject(palette);
    return d->record;
}

void GIF_ShowProgress(GIFStream *s)
{
    GIFDecoder *d = s->decoder;
    if (!d->resultStored && s->state >= GIF_STATE_ROWS) GIF_StoreResult(s);
    ImageRecord *image = d->record;
    if (!image) return;
    if (d->lastRow >= 1) {
        image->rowsReady = d->lastRow;
        image->pass = d->pass;
        image->firstPass = d->firstPass;
        DIB_PrepareImage(s->window, image);
    }
    Image_PaintShown(image, 0);
}

int32_t GIF_StreamPutBlock(Stream *stream, const char *bytes, int32_t length)
{
    GIFStream *s = (GIFStream *)stream;
    s->input->data = (const uint8_t *)bytes;
    s->input->length = length;
    s->input->consumed = 0;
    s->input->end = 0;
    s->state = GIF_Decode(s->input, s->decoder);
    if (s->decoder->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    s->decoder->lowMemory = 0;
    if (s->state != GIF_STATE_FAILED && s->decoder->progressive) GIF_ShowProgress(s);
    return s->state != GIF_STATE_FAILED;
}

int32_t GIF_StreamPutChar(Stream *stream, int c)
{
    char byte = (char)c;
    return GIF_StreamPutBlock(stream, &byte, 1);
}

int32_t GIF_StreamPutString(Stream *, const char *)
{
    return 0;
}

void GIF_StreamFree(Stream *stream)
{
    GIFStream *s = (GIFStream *)stream;
    GIFDecoder *d = s->decoder;
    s->input->data = nullptr;
    s->input->length = s->input->consumed = 0;
    s->input->end = 1;
    if (s->state != GIF_STATE_DONE) s->state = GIF_Decode(s->input, d);
    if (s->state == GIF_STATE_DATA || s->state == GIF_STATE_IMAGE || s->state == GIF_STATE_DONE) {
        if (!d->progressive) {
            if (!d->resultStored) GIF_StoreResult(s);
            if (d->record) d->record->rowsReady = d->lastRow;
        } else {
            GIF_ShowProgress(s);
        }
    } else {
        Image_SetResult(s->request, nullptr, 0, IMAGE_FAILED, nullptr, -1, 0);
        // The record dropped the rows it held, if any.
        if (d->record) d->rows = nullptr;
    }
    GIF_Release(s);
}

void GIF_StreamAbort(Stream *stream, int32_t code)
{
    GIFStream *s = (GIFStream *)stream;
    GIFDecoder *d = s->decoder;
    s->input->data = nullptr;
    s->input->length = s->input->consumed = 0;
    s->input->end = 1;
    d->state = GIF_STATE_FAILED;
    if (s->state != GIF_STATE_FAILED) GIF_Decode(s->input, d);
    ImageRecord *image = d->record;
    if (d->progressive && code == STREAM_ABORT_STOPPED && image && (d->pass >= 1 || d->lastRow >= 1)) {
        image->flags |= IMAGE_PARTIAL;
    } else {
        Image_SetResult(s->request, nullptr, 0,
                        code == STREAM_ABORT_STOPPED ? IMAGE_NOT_LOADED : IMAGE_FAILED, nullptr, -1,
                        0);
        if (image) d->rows = nullptr;
    }
    GIF_Release(s);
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
    if (state == 1) state = GIF_Decode(&input, d);
    if (d->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    GIF_FreeWork(d);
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
