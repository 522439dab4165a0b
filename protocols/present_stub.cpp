// Stand-in until presentation exists: no type can be shown, so the stream
// stack to "www/present" fails to build and the load ends.
#include "protocols/mime.h"

Stream *MIME_Present(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
