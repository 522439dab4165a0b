// Stand-in until the image-map cache exists: no map can be made, as when
// memory fails, so USEMAP images have no map and MAP elements build none.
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
