// JPEG decoding through the JPEG library and the "JPEG" inline-image stream.
//
// The decoder is fed a file in blocks of any size (or given it whole in
// memory) and suspends where the library runs out of bytes; progressive
// files are shown pass by pass through the library's buffered-image mode.
// Rows are bottom-up and padded to 4 bytes: colour-cube indices (mode 0),
// indices of the fixed 16 colours (mode 1) or blue-green-red (mode 2). The
// decoder itself needs no Windows headers; the library's own types stay in
// media/jpeg_lib.h.
#ifndef CORVEX_MEDIA_JPEG_H
#define CORVEX_MEDIA_JPEG_H

#include <stdint.h>

#include "core/atom.h"

struct ImageRecord;
struct Request;
struct Stream;
struct LoadContext;

enum {
    JPEG_STATE_FAILED = -1,
    JPEG_STATE_START = 0,
    JPEG_STATE_CREATE = 1,
    JPEG_STATE_HEADER = 2,
    JPEG_STATE_START_DECOMPRESS = 3,
    JPEG_STATE_ALLOC = 4,
    JPEG_STATE_ROWS = 5, // from here on the rows exist
    JPEG_STATE_FINISH = 6,
    JPEG_STATE_DONE = 32767
};

enum {
    JPEG_MODE_CUBE = 0,   // 8-bit display: the 216-colour cube
    JPEG_MODE_FIXED16 = 1, // 4-bit display: the fixed 16 colours
    JPEG_MODE_RGB = 2     // blue-green-red
};

enum {
    JPEG_NET_REQUEST = 4096, // the block size the network source is made for
    // The network source holds what the library must see at once (a marker
    // segment, an MCU); past this a file is refused rather than cut.
    JPEG_NET_BUFFER_MAX = 1024 * 1024
};

// Row blocks larger than this are refused as a failed image.
#define JPEG_MAX_ROW_BYTES ((int64_t)128 * 1024 * 1024)

// The library's decompression object, error manager and jump buffer.
struct JPEGLibState;

struct JPEGDecoder {
    JPEGLibState *lib;
    uint8_t **scanlines; // 8 rows of output samples, from the library's image pool
    int32_t inMemory;    // the whole file comes with the first call
    int32_t endOfData;   // the caller has no more data
    ImageRecord *record; // the stream's: rows handed to the record
    int32_t resultStored;
    int32_t mode; // JPEG_MODE_*; set before the first call
    int32_t width, height, stride;
    uint8_t *rows;
    int32_t scanShown;
    int32_t lastRow; // rows from the top that have content, less one
    int32_t firstPass;
    int32_t state;
    int32_t outputStep; // buffered image: 0 start a pass, 1 copying rows, 2 finish it
    int32_t finalPass;
    int32_t column, row, outputScan;
    int32_t starting; // a pass start suspended and is retried
    const uint8_t (*colors16)[3]; // the fixed 16 colours, for mode 1
    int32_t lowMemory; // the failure was lack of memory outside the library
};

// Runs the decoder over the block (appended to the network source unless
// the decoder is in memory) as far as the data allows -> the state. On a
// final state the library's objects are gone; rows stay with the caller
// unless the failure came before they were handed on (then they are freed
// unless a record holds them).
int32_t JPEG_Decode(const uint8_t *data, int32_t length, JPEGDecoder *decoder);
// Ends the decoder in the failed state: the library's objects go, and the
// rows unless a record holds them -> JPEG_STATE_FAILED.
int32_t JPEG_Abandon(JPEGDecoder *decoder);
// Bottom-up zero-filled rows for the mode; 1, or 0 for a zero, negative or
// too large size or no memory.
int JPEG_AllocRows(uint8_t **rows, int32_t width, int32_t height, int32_t *stride, int32_t mode);

// Decodes a whole JPEG held in memory in the mode -> rows (Mem_Alloc) or
// none; a truncated file gives the rows the library completed. A decoder
// that cannot be made is reported (20071).
uint8_t *JPEG_DecodeMemory(const uint8_t *data, int32_t length, int32_t *width, int32_t *height,
                           int32_t mode);
uint8_t *JPEG_DecodeMemoryCube(const uint8_t *data, int32_t length, int32_t *width,
                               int32_t *height);
uint8_t *JPEG_DecodeMemory16(const uint8_t *data, int32_t length, int32_t *width,
                             int32_t *height);
uint8_t *JPEG_DecodeMemoryRGB(const uint8_t *data, int32_t length, int32_t *width,
                              int32_t *height);

// The "JPEG" stream: the converter of the built-in conversion of
// "image/jpeg" to "www/inline_image": (window, request, parameter, input
// type, output format, sink) -> stream, or none.
Stream *JPEG_NewStream(LoadContext *window, Request *request, intptr_t param, Atom inType,
                       Atom outType, Stream *sink);

#endif
