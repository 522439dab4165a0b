// Stand-in until the image-map cache exists: no map can be made, as when
// memory fails, so USEMAP images have no map, MAP elements build none and
// no area is ever hit.
#include "media/map.h"

ImageMap *Map_Find(const char *)
{
    return nullptr;
}

void Map_AddReference(ImageMap *) {}

MapBuilder *Map_BeginMap(const char *, const char *, const char *)
{
    return nullptr;
}

void Map_AddArea(MapBuilder *, const char *, const char *, int, const char *) {}
void Map_EndMap(MapBuilder *) {}
void Map_AbortMap(MapBuilder *) {}
void Map_Release(ImageMap *) {}

const char *Map_HitTest(ImageMap *, int32_t, int32_t)
{
    return nullptr;
}

void Map_FreeCache(void) {}

Stream *Map_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}
