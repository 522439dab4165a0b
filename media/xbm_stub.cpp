// Stand-in until the XBM decoder exists: there is no converter, so every
// stream stack through one fails to build.
#include "media/xbm.h"

Stream *XBM_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
