// The "JPEG" stream: inline JPEG images decoded as they arrive and painted
// pass by pass; and whole files in memory for the image viewer.
#include <windows.h>

#include "core/err.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/stream.h"
#include "document/doc.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/jpeg.h"
#include "media/palette.h"
#include "resources/strings.h"

struct JPEGStream {
    const StreamClass *cls;
    Request *request;
    LoadContext *window;
    JPEGDecoder *decoder;
    int32_t state;
};

static const StreamClass s_JPEGClass = {
    "JPEG",
    "Receiving inline JPEG image: %s",
    "Receiving inline JPEG image (%s): %s",
    nullptr,
    JPEG_StreamFree,
    JPEG_StreamAbort,
    JPEG_StreamPutChar,
    JPEG_StreamPutString,
    JPEG_StreamPutBlock,
};

static int32_t JPEG_ModeForDisplay(void)
{
    return Palette_DisplayDepth() == 8 ? JPEG_MODE_CUBE
         : Palette_DisplayDepth() == 4 ? JPEG_MODE_FIXED16
                                   : JPEG_MODE_RGB;
}

static void JPEG_Release(JPEGStream *s)
{
    JPEGDecoder *d = s->decoder;
    if (d && !d->record) Mem_Free(d->rows);
    Mem_Free(d);
    Mem_Free(s);
}

Stream *JPEG_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    JPEGStream *s = (JPEGStream *)Mem_Calloc(1, sizeof *s);
    JPEGDecoder *d = s ? (JPEGDecoder *)Mem_Calloc(1, sizeof *d) : nullptr;
    if (d) {
        d->mode = JPEG_ModeForDisplay();
        d->colors16 = DIB_VGA16;
    }
    if (!d || JPEG_Decode(nullptr, 0, d) != JPEG_STATE_CREATE) {
        Mem_Free(d);
        Mem_Free(s);
        Image_SetResult(request, nullptr, 0, IMAGE_NOT_LOADED, nullptr, -1, 0);
        return nullptr;
    }
    s->cls = &s_JPEGClass;
    s->request = request;
    s->window = window;
    s->decoder = d;
    s->state = d->state;
    return (Stream *)s;
}

ImageRecord *JPEG_StoreResult(JPEGStream *s)
{
    JPEGDecoder *d = s->decoder;
    d->resultStored = 1;
    d->record = Image_SetResult(s->request, d->rows, d->width, d->height, nullptr, -1,
                                IMAGE_JPEG_ROWS);
    return d->record;
}

void JPEG_ShowProgress(JPEGStream *s)
{
    JPEGDecoder *d = s->decoder;
    if (!d->resultStored && s->state > JPEG_STATE_ALLOC) JPEG_StoreResult(s);
    ImageRecord *image = d->record;
    if (!image) return;
    if (d->lastRow >= 1) {
        image->rowsReady = d->lastRow;
        image->pass = d->scanShown;
        image->firstPass = d->firstPass;
        DIB_PrepareImage(s->window, image);
    }
    Image_PaintShown(image, 1);
}

int32_t JPEG_StreamPutBlock(Stream *stream, const char *bytes, int32_t length)
{
    JPEGStream *s = (JPEGStream *)stream;
    JPEGDecoder *d = s->decoder;
    d->endOfData = 0;
    s->state = JPEG_Decode((const uint8_t *)bytes, length, d);
    if (d->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    d->lowMemory = 0;
    if (s->state != JPEG_STATE_FAILED && g_Prefs.progressiveImages) JPEG_ShowProgress(s);
    return s->state != JPEG_STATE_FAILED;
}

int32_t JPEG_StreamPutChar(Stream *stream, int c)
{
    char byte = (char)c;
    return JPEG_StreamPutBlock(stream, &byte, 1);
}

int32_t JPEG_StreamPutString(Stream *, const char *)
{
    return 0;
}

void JPEG_StreamFree(Stream *stream)
{
    JPEGStream *s = (JPEGStream *)stream;
    JPEGDecoder *d = s->decoder;
    d->endOfData = 1;
    if (s->state != JPEG_STATE_DONE && s->state != JPEG_STATE_FAILED)
        s->state = JPEG_Decode(nullptr, 0, d);
    if (s->state == JPEG_STATE_ROWS || s->state == JPEG_STATE_FINISH || s->state == JPEG_STATE_DONE) {
        if (!g_Prefs.progressiveImages) {
            if (!d->resultStored) JPEG_StoreResult(s);
            if (d->record) d->record->rowsReady = d->lastRow;
        } else {
            JPEG_ShowProgress(s);
        }
        // A file that ended before its last pass still holds the library.
        if (s->state != JPEG_STATE_DONE) JPEG_Abandon(d);
    } else {
        if (s->state != JPEG_STATE_FAILED) JPEG_Abandon(d);
        Image_SetResult(s->request, nullptr, 0, IMAGE_FAILED, nullptr, -1, 0);
        // The record dropped the rows it held, if any.
        if (d->record) d->rows = nullptr;
        d->record = nullptr;
    }
    JPEG_Release(s);
}

void JPEG_StreamAbort(Stream *stream, int32_t code)
{
    JPEGStream *s = (JPEGStream *)stream;
    JPEGDecoder *d = s->decoder;
    d->endOfData = 1;
    if (s->state != JPEG_STATE_FAILED) JPEG_Abandon(d);
    ImageRecord *image = d->record;
    if (g_Prefs.progressiveImages && code == STREAM_ABORT_STOPPED && image &&
        (d->scanShown >= 1 || d->lastRow >= 1)) {
        image->flags |= IMAGE_PARTIAL;
    } else {
        Image_SetResult(s->request, nullptr, 0,
                        code == STREAM_ABORT_STOPPED ? IMAGE_NOT_LOADED : IMAGE_FAILED, nullptr, -1,
                        0);
        if (image) d->rows = nullptr;
        d->record = nullptr;
    }
    JPEG_Release(s);
}

uint8_t *JPEG_DecodeMemory(const uint8_t *data, int32_t length, int32_t *width, int32_t *height,
                           int32_t mode)
{
    JPEGDecoder *d = (JPEGDecoder *)Mem_Calloc(1, sizeof *d);
    if (!d) {
        Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    d->inMemory = 1;
    d->endOfData = 1;
    d->mode = mode;
    d->colors16 = DIB_VGA16;
    int32_t state = JPEG_Decode(data, length, d);
    if (d->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    uint8_t *rows = nullptr;
    if (state == JPEG_STATE_DONE) {
        rows = d->rows;
        if (width) *width = d->width;
        if (height) *height = d->height;
    }
    Mem_Free(d);
    return rows;
}

uint8_t *JPEG_DecodeMemoryCube(const uint8_t *data, int32_t length, int32_t *width, int32_t *height)
{
    return JPEG_DecodeMemory(data, length, width, height, JPEG_MODE_CUBE);
}

uint8_t *JPEG_DecodeMemory16(const uint8_t *data, int32_t length, int32_t *width, int32_t *height)
{
    return JPEG_DecodeMemory(data, length, width, height, JPEG_MODE_FIXED16);
}

uint8_t *JPEG_DecodeMemoryRGB(const uint8_t *data, int32_t length, int32_t *width, int32_t *height)
{
    return JPEG_DecodeMemory(data, length, width, height, JPEG_MODE_RGB);
}
