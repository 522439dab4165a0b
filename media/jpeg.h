// The JPEG image stream.
#ifndef CORVEX_MEDIA_JPEG_H
#define CORVEX_MEDIA_JPEG_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct WindowRecord;

// Converter of the built-in conversion of "image/jpeg" to "www/inline_image":
// (window, request, parameter, input type, output format, sink) -> stream,
// or none.
Stream *JPEG_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                       Atom outType, Stream *sink);

#endif
