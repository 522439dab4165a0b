// The XBM image stream.
#ifndef CORVEX_MEDIA_XBM_H
#define CORVEX_MEDIA_XBM_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct WindowRecord;

// Converter of the built-in conversion of "image/x-xbitmap" to "www/inline_image":
// (window, request, parameter, input type, output format, sink) -> stream,
// or none.
Stream *XBM_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

#endif
