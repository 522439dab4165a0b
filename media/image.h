// Images: the decoder streams behind inline images and the image-map reader.
#ifndef CORVEX_MEDIA_IMAGE_H
#define CORVEX_MEDIA_IMAGE_H

#include <stdint.h>

#include "core/atom.h"

struct FormattedDoc;
struct ImageRecord;
struct Request;
struct Stream;
struct WindowRecord;

// The cached record of an image URL (cut to 1024 characters), made when new
// (not loaded, wanted, with the size hints); a record without a size takes
// the hints when both are non-zero. With an element index of 0 or more the
// (document, element) pair becomes one of its users. The reference count is
// raised by one. None when memory fails.
ImageRecord *Image_FindOrCreate(const char *url, int32_t widthHint, int32_t heightHint,
                                FormattedDoc *doc, int32_t element);

// Converters of the built-in conversions to "www/inline_image" and
// "www/map": (window, request, parameter, input type, output format, sink)
// -> stream, or none.
Stream *GIF_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
Stream *JPEG_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                       Atom outType, Stream *sink);
Stream *XBM_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
Stream *Map_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

#endif
