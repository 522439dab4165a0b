// Stand-in until the hotlist and history exist: their files cannot be read.
#include "ui/hotlist.h"

Stream *Hotlist_NewStream(WindowRecord *, Request *)
{
    return nullptr;
}

Stream *GHist_NewStream(WindowRecord *, Request *)
{
    return nullptr;
}
