// The stream glue of the inline-image decoders that work as the data
// arrives (GIF, JPEG): one stream record and one set of stream operations;
// each format passes in its decoder's calls and where its decoder keeps the
// rows.
//
// The rows belong to the decoder until they are handed to the image record
// (ImageStream_StoreResult); from then on the record owns them. With the
// "Display_Images_Progressively" setting the rows are handed on as soon as
// they exist and painted after every block; otherwise once, at the end.
#ifndef CORVEX_MEDIA_IMAGESTREAM_H
#define CORVEX_MEDIA_IMAGESTREAM_H

#include <stddef.h>
#include <stdint.h>

struct HPALETTE__;
struct ImageRecord;
struct Request;
struct Stream;
struct StreamClass;
struct LoadContext;
struct ImageStream;

// The decoder's fields the glue reads and writes, pointed into the decoder
// by the format's start call.
struct ImageStreamFields {
    ImageRecord **record;        // the record holding the rows, or none yet
    int32_t *resultStored;       // the rows were handed to the record
    uint8_t **rows;
    const int32_t *width, *height;
    const int32_t *transparent;  // the transparent index; none: no such index
    const int32_t *lastRow;      // rows from the top that have content
    const int32_t *pass;         // passes shown so far
    const int32_t *firstPass;
    int32_t *lowMemory;          // the last call failed for lack of memory
    const int32_t *progressive;  // rows are shown as they arrive
};

// Points the fields at the decoder's members of the same names; pass,
// transparent and progressive are left to the format.
template <typename Decoder> void ImageStream_PointAt(ImageStreamFields *f, Decoder *d)
{
    f->record = &d->record;
    f->resultStored = &d->resultStored;
    f->rows = &d->rows;
    f->width = &d->width;
    f->height = &d->height;
    f->lastRow = &d->lastRow;
    f->firstPass = &d->firstPass;
    f->lowMemory = &d->lowMemory;
}

struct ImageStreamFormat {
    const StreamClass *cls;
    size_t size;             // of the format's stream record, an ImageStream first
    int32_t failedState;     // the decoder's failed state
    int32_t rowsState;       // from this state on the rows exist
    int32_t imageState;      // from this state on there is an image worth keeping
    uint32_t imageFlags;     // ImageRecord flags handed on with the rows
    int passOverDocless;     // Image_PaintShown's second argument

    // Makes the decoder, fills the fields and the first state; 0 when
    // memory fails (nothing is left allocated then).
    int (*start)(ImageStream *stream);
    // Decodes the next block -> the state.
    int32_t (*feed)(ImageStream *stream, const char *bytes, int32_t length);
    // Decodes the end of the data -> the state.
    int32_t (*finish)(ImageStream *stream);
    // Ends the decoder in the failed state when the stream is aborted.
    void (*stop)(ImageStream *stream);
    // After the end of the data, lets go of what the decoder still holds;
    // may be none.
    void (*close)(ImageStream *stream);
    // The palette handed on with the rows; may be none.
    HPALETTE__ *(*palette)(ImageStream *stream);
    // Frees the decoder (not the rows, nor the stream record).
    void (*release)(ImageStream *stream);
};

struct ImageStream {
    const StreamClass *cls;
    Request *request;
    LoadContext *window;
    const ImageStreamFormat *format;
    ImageStreamFields fields;
    int32_t state;
};

// A new stream of the format -> it, or none (the request's image is then
// marked not loaded).
Stream *ImageStream_New(const ImageStreamFormat *format, LoadContext *window, Request *request);
// Hands the rows to the request's image record -> the record, or none.
ImageRecord *ImageStream_StoreResult(ImageStream *stream);
// Hands the rows on once they exist and paints what has arrived.
void ImageStream_ShowProgress(ImageStream *stream);

// The stream operations, for the formats' class tables.
void ImageStream_Free(Stream *stream);
void ImageStream_Abort(Stream *stream, int32_t code);
int32_t ImageStream_PutChar(Stream *stream, int c);
int32_t ImageStream_PutString(Stream *stream, const char *text);
int32_t ImageStream_PutBlock(Stream *stream, const char *bytes, int32_t length);

#endif
