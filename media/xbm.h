// The XBM image stream and its parser.
#ifndef CORVEX_MEDIA_XBM_H
#define CORVEX_MEDIA_XBM_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct LoadContext;

// Bitmaps larger than this (row bytes times height) are refused.
#define XBM_MAX_ROW_BYTES ((int64_t)16 * 1024 * 1024)
// The collected text never grows past this.
#define XBM_MAX_TEXT ((int64_t)32 * 1024 * 1024)

// Converter of the built-in conversion of "image/x-xbitmap" to "www/inline_image":
// (window, request, parameter, input type, output format, sink) -> stream,
// or none.
Stream *XBM_NewStream(LoadContext *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
void XBM_StreamFree(Stream *stream);
void XBM_StreamAbort(Stream *stream, int32_t code);
int32_t XBM_StreamPutChar(Stream *stream, int c);
int32_t XBM_StreamPutString(Stream *stream, const char *text);
int32_t XBM_StreamPutBlock(Stream *stream, const char *bytes, int32_t length);

// Parses XBM text (X11 char or X10 short arrays) into one-bit bottom-up
// rows padded to 4 bytes, the leftmost pixel in the high bit. The rows
// (Mem_Alloc), or none when the text is no bitmap or memory fails.
uint8_t *XBM_Parse(const char *text, int32_t length, int32_t *width, int32_t *height);

#endif
