// The resumable GIF decoder and the "GIF" inline-image stream.
//
// The decoder is fed a GIF file in blocks of any size and stops wherever the
// next byte it needs is missing, down to the bit inside an LZW code; the
// next call resumes there. It decodes the first image of the file into
// bottom-up 8-bit rows (each padded to 4 bytes): the GIF's own indices, or
// indices of the display's 6x6x6 colour cube (216 for transparent), dithered
// or nearest. The decoder itself needs no Windows headers.
#ifndef CORVEX_MEDIA_GIF_H
#define CORVEX_MEDIA_GIF_H

#include <stdint.h>

#include "core/atom.h"

struct ImageRecord;
struct Request;
struct Stream;
struct LoadContext;

// Decoder states the stream looks at; the others are internal.
enum {
    GIF_STATE_FAILED = -1,
    GIF_STATE_ROWS = 10,  // from here on the rows exist
    GIF_STATE_DATA = 11,  // image data under way (a partial image)
    GIF_STATE_IMAGE = 12, // every row done
    GIF_STATE_DONE = 32767
};

enum {
    GIF_OUTPUT_CUBE = 0,  // 8-bit display: colour-cube indices
    GIF_OUTPUT_INDEX = 2, // the GIF's own indices
    GIF_CUBE_TRANSPARENT = 216,
    GIF_STACK_SIZE = 8192,
    GIF_TABLE_SIZE = 4096
};

// Row blocks larger than this are refused as a failed image.
#define GIF_MAX_ROW_BYTES ((int64_t)64 * 1024 * 1024)

struct GIFInput {
    const uint8_t *data;
    int32_t length;
    int32_t consumed;
    int32_t end; // no more data follows this block
};

struct GIFQuad {
    uint8_t blue, green, red, reserved;
};

// A resumable read of one data sub-block (length byte, then its bytes).
struct GIFBlockReader {
    uint8_t *target;
    int32_t done;
    int32_t length;
    int32_t phase; // 0 the length byte is next
};

// A resumable read of a fixed number of bytes.
struct GIFReadTarget {
    uint8_t *target;
    int32_t done;
    int32_t wanted;
    int32_t phase; // 0 idle, 1 under way
};

struct GIFDecoder {
    uint8_t globalMap[256][3];
    int32_t globalCount;
    uint8_t localMap[256][3];
    int32_t useGlobal;
    int32_t localCount;
    int32_t imageCount;
    int32_t transparent; // -1 none
    int32_t interlaced;
    int32_t width, height, stride;
    int32_t resultStored; // the stream's: rows handed to the record
    ImageRecord *record;
    int32_t outputMode; // GIF_OUTPUT_*; set before the first call
    uint8_t *rows;      // bottom-up; the caller's once the rows exist
    uint8_t *rawRows;   // interlaced cube mode with dithering only
    int32_t pass;       // changes of pass so far
    int32_t lastRow;    // rows from the top that have content
    int32_t firstPass;
    int32_t dither;
    int32_t state;

    // LZW
    uint8_t block[280]; // two bytes of the previous sub-block, then the new one
    GIFBlockReader reader;
    int32_t curBit, lastBit, done, lastByte, fresh;
    uint8_t *stack;
    int32_t stackSize, sp;
    int32_t codeSize, minCodeSize, maxCode, maxCodeSize, clearCode, endCode;
    uint16_t *prefix;
    uint8_t *suffix;
    int32_t firstCode, oldCode, pendingRead;
    int32_t ended;    // the end code or a clear code past 4095 was met
    int32_t skipping; // sub-blocks after the end code are being skipped

    int32_t extLabel;
    uint8_t readBuffer[256];
    GIFReadTarget readTarget;
    GIFBlockReader extReader;
    int32_t extFirstTaken;

    int32_t x, y, rowsDone, ilPass, rowStep, fillDepth;
    uint8_t workMap[256][3];
    int32_t workCount;
    uint8_t cubeOf[256]; // nearest cube index of every working colour

    int32_t *errors[3]; // width + 2 entries each, used from -1 to width
    int32_t carryRight[3], carryDown[3];
    int32_t dithered; // rows from the top dithered in the current sweep

    GIFQuad *palette; // the caller's 256 entries, filled at state 9
    void *paletteHandle;
    int32_t wantDither;  // set before the first call
    int32_t progressive; // copy interlaced rows down; set before the first call
    int32_t lowMemory;   // the failure was lack of memory
};

// Runs the decoder over the input until a byte is missing or it reaches
// GIF_STATE_DONE or GIF_STATE_FAILED; returns the state. On either final
// state the working buffers are freed; the rows stay with the caller.
int32_t GIF_Decode(GIFInput *input, GIFDecoder *decoder);
// Frees the working buffers (not the rows).
void GIF_FreeWork(GIFDecoder *decoder);

// Internal steps, each resumable.
int GIF_ReadBytes(GIFInput *input, GIFDecoder *decoder, uint8_t *target, int32_t count);
int GIF_ReadByte(GIFInput *input, uint8_t *byte);
int32_t GIF_ReadDataBlock(GIFInput *input, GIFBlockReader *reader);
int GIF_DoExtension(GIFInput *input, GIFDecoder *decoder);
int GIF_LZWInit(GIFDecoder *decoder, int32_t minCodeSize);
int32_t GIF_LZWGetCode(GIFInput *input, GIFDecoder *decoder);
int32_t GIF_LZWReadByte(GIFInput *input, GIFDecoder *decoder);
int GIF_ReadImage(GIFInput *input, GIFDecoder *decoder);
void GIF_SetColorMap(GIFDecoder *decoder, int32_t count, const uint8_t (*map)[3]);
void GIF_MakePalette(GIFDecoder *decoder);
int GIF_AllocRows(uint8_t **rows, int32_t width, int32_t height, int32_t *stride, int32_t fill);
int32_t GIF_CubeIndex(const GIFDecoder *decoder, int32_t index, const uint8_t *rgb);
void GIF_DitherRows(const uint8_t *source, uint8_t *target, GIFDecoder *decoder, int32_t afterRow,
                    int32_t lastRow);
typedef void (*GIFDitherFn)(const uint8_t *source, uint8_t *target, GIFDecoder *decoder,
                            int32_t afterRow, int32_t lastRow);
extern GIFDitherFn GIF_DitherOutput;

// Decodes a whole file held in memory; fills palette, size and transparent
// index (may be none). The rows (partial for a truncated file), or none for
// data that is not a GIF or when memory fails (reported).
uint8_t *GIF_DecodeMemory(const uint8_t *data, int32_t length, int32_t *width, int32_t *height,
                          GIFQuad palette[256], int32_t *transparent);

// The "GIF" stream: the converter of the built-in conversion of "image/gif"
// to "www/inline_image": (window, request, parameter, input type, output
// format, sink) -> stream, or none.
Stream *GIF_NewStream(LoadContext *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

#endif
