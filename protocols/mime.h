// The presenting side of the MIME types: the "www/present" converter,
// which shows a received type as its registry entry (core/mime.h) says.
#ifndef CORVEX_PROTOCOLS_MIME_H
#define CORVEX_PROTOCOLS_MIME_H

#include <stdint.h>

#include "core/atom.h"
#include "core/mime.h"

struct LoadContext;
struct Request;
struct Stream;

// The "www/present" converter: the stream that shows the received type.
Stream *MIME_Present(LoadContext *window, Request *request, intptr_t param, Atom inType,
                     Atom outType, Stream *sink);

#endif
