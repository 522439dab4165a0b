// The "XBM" stream: the whole text of an inline X bitmap, parsed at its end.
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/stream.h"
#include "media/image.h"
#include "media/mediahost.h"
#include "media/xbm.h"

// Collects the text of one inline X bitmap in a growing buffer and gives the finished image to its
// request when the stream is freed. Nothing is parsed while data arrives; the put functions make
// room, copy and report progress. A null buffer marks a stream that ran out of memory or over the
// text limit: later blocks and characters are refused but still counted, and the end reports the
// image as not loaded. Free and abort both set the request's result and release the stream, so
// just one of them may be called, as the last call.
struct XBMStream {
    const StreamClass *cls;
    Request *request;
    int32_t received;
    // 0 when no length was announced or it is not below XBM_MAX_TEXT; progress is then not
    // reported.
    int32_t contentLength;
    int32_t size;
    char *buffer;
    LoadContext *window;
};

static const StreamClass s_XBMClass = {
    "XBM",
    "Receiving inline XBM image: %s",
    "Receiving inline XBM image (%s): %s",
    nullptr,
    XBM_StreamFree,
    XBM_StreamAbort,
    XBM_StreamPutChar,
    XBM_StreamPutString,
    XBM_StreamPutBlock,
};

// Numbers the grabbed copies across all streams. It starts at 0 in each run, so files left by an
// earlier run are overwritten.
static int32_t s_GrabCount;

Stream *XBM_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    XBMStream *s = (XBMStream *)Mem_Calloc(1, sizeof *s);
    if (!s) return nullptr;
    s->cls = &s_XBMClass;
    s->request = request;
    s->window = window;
    // The announced length is only a hint for the first size.
    int32_t length = request ? request->contentLength : 0;
    s->contentLength = length > 0 && length < XBM_MAX_TEXT ? length : 0;
    // The announced length plus the spare byte lets a text of that length arrive without growing.
    s->size = s->contentLength ? s->contentLength + 1 : 32768;
    s->buffer = (char *)Mem_Alloc((size_t)s->size);
    if (!s->buffer) {
        Mem_Free(s);
        return nullptr;
    }
    if (s->contentLength && window) Progress_SetRange(window, 0, 100, s->contentLength);
    return (Stream *)s;
}

// Room for n more bytes and one to spare; 0 once the buffer is gone.
static int XBM_Room(XBMStream *s, int32_t n, int32_t step)
{
    if (!s->buffer) return 0;
    if ((int64_t)s->received + n + 1 <= s->size) return 1;
    // Grows by the larger of step and n + 1. Single characters pass 32768, so that they do not
    // reallocate each time.
    int64_t want = (int64_t)s->size + (step > n + 1 ? step : n + 1);
    char *grown = want <= XBM_MAX_TEXT ? (char *)Mem_Realloc(s->buffer, (size_t)want) : nullptr;
    if (!grown) {
        // The old block is still held when growing failed or was over the limit. Clearing the
        // pointer makes later calls refuse their data.
        Mem_Free(s->buffer);
        s->buffer = nullptr;
        return 0;
    }
    s->buffer = grown;
    s->size = (int32_t)want;
    return 1;
}

int32_t XBM_StreamPutBlock(Stream *stream, const char *bytes, int32_t length)
{
    XBMStream *s = (XBMStream *)stream;
    if (length < 0) length = 0;
    if (!XBM_Room(s, length, 0)) {
        s->received += length;
        return 0;
    }
    memcpy(s->buffer + s->received, bytes, (size_t)length);
    s->received += length;
    if (s->contentLength && s->window) Progress_SetPosition(s->window, s->received);
    return 1;
}

int32_t XBM_StreamPutChar(Stream *stream, int c)
{
    XBMStream *s = (XBMStream *)stream;
    if (!XBM_Room(s, 1, 32768)) {
        s->received++;
        return 0;
    }
    s->buffer[s->received++] = (char)c;
    if (s->contentLength && s->window) Progress_SetPosition(s->window, s->received);
    return 1;
}

int32_t XBM_StreamPutString(Stream *, const char *)
{
    return 0;
}

// "-grab": a numbered copy of the text and the list file naming it.
static void XBM_Grab(const XBMStream *s)
{
    char name[64];
    snprintf(name, sizeof name, "c:\\temp\\img%d.xbm", (int)s_GrabCount);
    FILE *f = fopen(name, "wb");
    if (f) {
        fwrite(s->buffer, 1, (size_t)s->received, f);
        fclose(f);
    }
    FILE *list = fopen("c:\\temp\\images.txt", "w+");
    if (list) {
        fprintf(list, "img%d.xbm\n", (int)s_GrabCount);
        fclose(list);
    }
    s_GrabCount++;
}

void XBM_StreamFree(Stream *stream)
{
    XBMStream *s = (XBMStream *)stream;
    if (!s->buffer) {
        // Without rows, the height argument carries a status code.
        Image_SetResult(s->request, nullptr, 0, IMAGE_NOT_LOADED, nullptr, -1, 0);
    } else {
        if (g_MediaHost.grabImages && g_MediaHost.grabImages()) XBM_Grab(s);
        int32_t w = 0, h = 0;
        uint8_t *rows = XBM_Parse(s->buffer, s->received, &w, &h);
        if (!rows) w = h = 0;
        // A nonzero return means the request has taken over the rows; otherwise they are still
        // ours to free.
        if (!Image_SetResult(s->request, rows, w, h, nullptr, -1, IMAGE_ONE_BIT)) Mem_Free(rows);
    }
    Mem_Free(s->buffer);
    Mem_Free(s);
}

void XBM_StreamAbort(Stream *stream, int32_t code)
{
    XBMStream *s = (XBMStream *)stream;
    // A stop is reported as not loaded, any other code as failed. The text collected so far is
    // dropped unparsed.
    Image_SetResult(s->request, nullptr, 0,
                    code == STREAM_ABORT_STOPPED ? IMAGE_NOT_LOADED : IMAGE_FAILED, nullptr, -1, 0);
    Mem_Free(s->buffer);
    Mem_Free(s);
}
