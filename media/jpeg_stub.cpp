// Stand-in until the JPEG decoder exists: there is no converter, so every
// stream stack through one fails to build.
#include "media/jpeg.h"

Stream *JPEG_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
