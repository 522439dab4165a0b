// Stand-in until the GIF decoder exists: there is no converter, so every
// stream stack through one fails to build.
#include "media/gif.h"

Stream *GIF_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
