// The stream glue shared by the GIF and JPEG streams.
#include "media/imagestream.h"

#include <windows.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/stream.h"
#include "media/dib.h"
#include "media/image.h"
#include "resources/strings.h"

// Feeds stream data to an image decoder and moves the decoded rows into the request's image
// record. ImageStream_New lets the format start its decoder; blocks then pass through
// ImageStream_PutBlock to the format's feed call and, in progressive mode, on to
// ImageStream_ShowProgress. A stream ends through either ImageStream_Free or ImageStream_Abort,
// and both release it, so the pointer is dead afterwards. The record pointer in the decoder
// settles who owns the rows: while it is null, they are freed here.
Stream *ImageStream_New(const ImageStreamFormat *format, LoadContext *window, Request *request)
{
    ImageStream *s = (ImageStream *)Mem_Calloc(1, format->size);
    if (s) {
        s->cls = format->cls;
        s->request = request;
        s->window = window;
        s->format = format;
    }
    if (!s || !format->start(s)) {
        Mem_Free(s);
        Image_SetResult(request, nullptr, 0, IMAGE_NOT_LOADED, nullptr, -1, 0);
        return nullptr;
    }
    return (Stream *)s;
}

// Frees what the stream holds; rows never handed to a record go too.
static void ImageStream_Release(ImageStream *s)
{
    // This comes before the format's release call because the fields point into the decoder which
    // that call frees.
    if (!*s->fields.record) Mem_Free(*s->fields.rows);
    s->format->release(s);
    Mem_Free(s);
}

ImageRecord *ImageStream_StoreResult(ImageStream *s)
{
    const ImageStreamFields &f = s->fields;
    *f.resultStored = 1;
    HPALETTE palette = s->format->palette ? (HPALETTE)s->format->palette(s) : nullptr;
    *f.record = Image_SetResult(s->request, *f.rows, *f.width, *f.height, (HPALETTE__ *)palette,
                                f.transparent ? *f.transparent : -1, s->format->imageFlags);
    // No record took the palette, so it is still ours to delete.
    if (!*f.record && palette) DeleteObject(palette);
    return *f.record;
}

void ImageStream_ShowProgress(ImageStream *s)
{
    const ImageStreamFields &f = s->fields;
    // The state test holds the hand-over back until the rows exist, and resultStored keeps it from
    // happening twice.
    if (!*f.resultStored && s->state >= s->format->rowsState) ImageStream_StoreResult(s);
    ImageRecord *image = *f.record;
    if (!image) return;
    if (*f.lastRow >= 1) {
        image->rowsReady = *f.lastRow;
        image->pass = *f.pass;
        image->firstPass = *f.firstPass;
        DIB_PrepareImage(s->window, image);
    }
    Image_PaintShown(image, s->format->passOverDocless);
}

int32_t ImageStream_PutBlock(Stream *stream, const char *bytes, int32_t length)
{
    ImageStream *s = (ImageStream *)stream;
    const ImageStreamFields &f = s->fields;
    s->state = s->format->feed(s, bytes, length);
    if (*f.lowMemory) Err_Report(nullptr, MSG_IMAGE_LOW_MEMORY, nullptr, nullptr);
    *f.lowMemory = 0;
    int32_t failed = s->format->failedState;
    if (s->state != failed && *f.progressive) ImageStream_ShowProgress(s);
    return s->state != failed;
}

int32_t ImageStream_PutChar(Stream *stream, int c)
{
    char byte = (char)c;
    return ImageStream_PutBlock(stream, &byte, 1);
}

int32_t ImageStream_PutString(Stream *, const char *)
{
    return 0;
}

void ImageStream_Free(Stream *stream)
{
    ImageStream *s = (ImageStream *)stream;
    const ImageStreamFormat *format = s->format;
    const ImageStreamFields &f = s->fields;
    // Finishing can still decode rows or fail, so the choice below rests on the state it returns.
    s->state = format->finish(s);
    if (s->state >= format->imageState) {
        if (!*f.progressive) {
            if (!*f.resultStored) ImageStream_StoreResult(s);
            if (*f.record) (*f.record)->rowsReady = *f.lastRow;
        } else {
            ImageStream_ShowProgress(s);
        }
        if (format->close) format->close(s);
    } else {
        if (format->close) format->close(s);
        Image_SetResult(s->request, nullptr, 0, IMAGE_FAILED, nullptr, -1, 0);
        // The record dropped the rows it held, if any.
        if (*f.record) *f.rows = nullptr;
        *f.record = nullptr;
    }
    ImageStream_Release(s);
}

void ImageStream_Abort(Stream *stream, int32_t code)
{
    ImageStream *s = (ImageStream *)stream;
    const ImageStreamFields &f = s->fields;
    s->format->stop(s);
    ImageRecord *image = *f.record;
    // A stopped progressive image with a finished pass or at least one row stays, marked partial;
    // other aborts replace it with a result without rows.
    if (*f.progressive && code == STREAM_ABORT_STOPPED && image &&
        (*f.pass >= 1 || *f.lastRow >= 1)) {
        image->flags |= IMAGE_PARTIAL;
    } else {
        Image_SetResult(s->request, nullptr, 0,
                        code == STREAM_ABORT_STOPPED ? IMAGE_NOT_LOADED : IMAGE_FAILED, nullptr, -1,
                        0);
        // The record has dropped these rows, so clearing the pointer keeps ImageStream_Release
        // from freeing them again.
        if (image) *f.rows = nullptr;
        *f.record = nullptr;
    }
    ImageStream_Release(s);
}
