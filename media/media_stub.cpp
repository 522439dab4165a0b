// Stand-in until the image decoders exist: there is no image converter, so
// every stream stack through one fails to build.
#include "media/image.h"

Stream *GIF_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *JPEG_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *XBM_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *Map_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
