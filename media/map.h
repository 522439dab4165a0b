// Client-side image maps as the document code builds and names them.
#ifndef CORVEX_MEDIA_MAP_H
#define CORVEX_MEDIA_MAP_H

#include <stdint.h>

#include "core/atom.h"

struct ImageMap;
struct MapBuilder;
struct Request;
struct Stream;
struct WindowRecord;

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
// Lowers the map's reference count.
void Map_Release(ImageMap *map);
// The link of the first area of the map that holds the point (relative to
// the image inside its border), or none.
const char *Map_HitTest(ImageMap *map, int32_t x, int32_t y);
// At exit: every image map and the map cache.
void Map_FreeCache(void);

// Converter of the built-in conversion of "text/html" to "www/map":
// (window, request, parameter, input type, output format, sink) -> stream,
// or none.
Stream *Map_NewStream(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

#endif
