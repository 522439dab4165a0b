// Client-side image maps as the document code builds and names them.
#ifndef CORVEX_MEDIA_MAP_H
#define CORVEX_MEDIA_MAP_H

struct ImageMap;
struct MapBuilder;

// The map for an absolute map URL (document URL, '#', name), found or made
// not loaded; none when memory fails. The reference is not raised.
ImageMap *Map_Find(const char *url);
// Raises the map's reference count: one per image element that names it.
void Map_AddReference(ImageMap *map);
// A builder for the MAP of that name in the document, or none when that
// map is being parsed already or memory fails.
MapBuilder *Map_BeginMap(const char *name, const char *documentURL, const char *baseURL);
void Map_AddArea(MapBuilder *builder, const char *coords, const char *href, int nohref,
                 const char *shape);
void Map_EndMap(MapBuilder *builder);
void Map_AbortMap(MapBuilder *builder);

#endif
