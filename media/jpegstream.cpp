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
#include "media/imagestream.h"
#include "media/jpeg.h"
#include "media/palette.h"
#include "resources/strings.h"

// Joins the JPEG decoder to the shared image stream and also decodes whole files held in memory.
// For inline images ImageStream_New gets a table of hooks: start creates a decoder, feed passes on
// the bytes, finish marks the end of the data, and stop or close abandons a decode that is not
// over. The hooks cast the ImageStream back to JPEGStream, so base must stay the first member. The
// memory functions make a decoder of their own, run it once and hand the rows to the caller.
struct JPEGStream {
    ImageStream base;
    JPEGDecoder *decoder;
};

static const StreamClass s_JPEGClass = {
    "JPEG",
    "Receiving inline JPEG image: %s",
    "Receiving inline JPEG image (%s): %s",
    nullptr,
    ImageStream_Free,
    ImageStream_Abort,
    ImageStream_PutChar,
    ImageStream_PutString,
    ImageStream_PutBlock,
};

// Depths other than 8 and 4 get RGB rows, so a 24-bit display takes the last branch.
static int32_t JPEG_ModeForDisplay(void)
{
    return Palette_DisplayDepth() == 8 ? JPEG_MODE_CUBE
         : Palette_DisplayDepth() == 4 ? JPEG_MODE_FIXED16
                                   : JPEG_MODE_RGB;
}

static int JPEG_StreamStart(ImageStream *stream)
{
    JPEGDecoder *d = (JPEGDecoder *)Mem_Calloc(1, sizeof *d);
    if (d) {
        d->mode = JPEG_ModeForDisplay();
        d->colors16 = DIB_VGA16;
    }
    // A call with no bytes only creates the decompression; a state other than CREATE means that it
    // could not start. The decoder is freed here because the stream does not hold it yet.
    if (!d || JPEG_Decode(nullptr, 0, d) != JPEG_STATE_CREATE) {
        Mem_Free(d);
        return 0;
    }
    ((JPEGStream *)stream)->decoder = d;
    ImageStreamFields *f = &stream->fields;
    ImageStream_PointAt(f, d);
    f->transparent = nullptr;
    // This points into the decoder itself, so the decoder must live as long as the stream's fields
    // are used.
    f->pass = &d->scanShown;
    // The decoder does not depend on it: the setting counts as it stands.
    f->progressive = &g_Prefs.progressiveImages;
    stream->state = d->state;
    return 1;
}

static int32_t JPEG_StreamFeed(ImageStream *stream, const char *bytes, int32_t length)
{
    JPEGDecoder *d = ((JPEGStream *)stream)->decoder;
    d->endOfData = 0;
    return JPEG_Decode((const uint8_t *)bytes, length, d);
}

static int32_t JPEG_StreamFinish(ImageStream *stream)
{
    JPEGDecoder *d = ((JPEGStream *)stream)->decoder;
    d->endOfData = 1;
    // A decoder that is done or has failed is not run again; otherwise one last call without bytes
    // lets it work with the end mark set.
    if (stream->state == JPEG_STATE_DONE || stream->state == JPEG_STATE_FAILED)
        return stream->state;
    return JPEG_Decode(nullptr, 0, d);
}

static void JPEG_StreamStop(ImageStream *stream)
{
    JPEGDecoder *d = ((JPEGStream *)stream)->decoder;
    d->endOfData = 1;
    if (stream->state != JPEG_STATE_FAILED) JPEG_Abandon(d);
}

// A file that ended before its last pass still holds the library.
static void JPEG_StreamClose(ImageStream *stream)
{
    if (stream->state != JPEG_STATE_DONE && stream->state != JPEG_STATE_FAILED)
        JPEG_Abandon(((JPEGStream *)stream)->decoder);
}

static void JPEG_StreamRelease(ImageStream *stream)
{
    Mem_Free(((JPEGStream *)stream)->decoder);
}

// The entries go by position. The size is that of JPEGStream, not ImageStream, because the hooks
// use the decoder field behind the base.
static const ImageStreamFormat s_JPEGFormat = {
    &s_JPEGClass,
    sizeof(JPEGStream),
    JPEG_STATE_FAILED,
    JPEG_STATE_ROWS,
    JPEG_STATE_ROWS,
    IMAGE_JPEG_ROWS,
    1, // passOverDocless
    JPEG_StreamStart,
    JPEG_StreamFeed,
    JPEG_StreamFinish,
    JPEG_StreamStop,
    JPEG_StreamClose,
    nullptr, // palette: none
    JPEG_StreamRelease,
};

Stream *JPEG_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    return ImageStream_New(&s_JPEGFormat, window, request);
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
    // The whole file is at hand, so the end is marked before the single call.
    d->endOfData = 1;
    d->mode = mode;
    d->colors16 = DIB_VGA16;
    int32_t state = JPEG_Decode(data, length, d);
    if (d->lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    uint8_t *rows = nullptr;
    // Width and height are written only on success; otherwise the caller's values stay as they
    // were and the result is null.
    if (state == JPEG_STATE_DONE) {
        rows = d->rows;
        if (width) *width = d->width;
        if (height) *height = d->height;
    }
    // Only the decoder struct is freed here: on success the rows live on and belong to the caller.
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
