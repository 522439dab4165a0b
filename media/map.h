// Client-side image maps: MAP and AREA markup parsed into maps cached under
// the defining file's URL, "#" and the map name; the hit test of a click;
// the "HTMLToMap" stream and the fetch of maps that live in other files.
// Everything but the fetch task needs no Windows headers.
#ifndef CORVEX_MEDIA_MAP_H
#define CORVEX_MEDIA_MAP_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct StructuredStream;
struct UrlRecord;
struct LoadContext;

enum { MAP_STATE_LOADED = 0, MAP_STATE_MISSING = 2, MAP_STATE_NOT_LOADED = 4 };

// A default area holds every point that no other area holds.
enum {
    MAP_SHAPE_INVALID = 0,
    MAP_SHAPE_RECT = 1,
    MAP_SHAPE_CIRCLE = 2,
    MAP_SHAPE_POLYGON = 3,
    MAP_SHAPE_DEFAULT = 4
};

enum {
    MAP_AREA_STEP = 8,
    MAP_POOL_FIRST = 4100,
    MAP_POOL_STEP = 1025,
    MAP_URL_MAX = 1024
};

struct MapPoint {
    int32_t x, y;
};

// Coordinates are 32-bit and the squared radius 64-bit: markup may hold
// any number, and 16 bits (or their squares in 32) overflow.
struct MapArea {
    int32_t shape; // MAP_SHAPE_*
    union {
        struct {
            int32_t left, top, right, bottom;
        } rect;
        struct {
            int32_t x, y;
            int64_t radiusSquared;
        } circle;
        struct {
            int32_t left, top, right, bottom;
            MapPoint *points;
            int32_t count;
        } polygon;
    };
    int32_t link; // offset in the link pool, -1 none
};

struct ImageMap {
    int32_t refCount;
    int32_t state; // MAP_STATE_*
    int32_t areaCount;
    MapArea *areas;
    char *pool;
    int32_t poolUsed;
    int32_t parsing;
};

struct MapBuilder {
    ImageMap *map;
    int32_t areaRoom;
    int32_t poolRoom;
    char base[MAP_URL_MAX + 1];
};

// The map for an absolute map URL (file URL, '#', name), found or made not
// loaded; none when memory fails. The reference is not raised.
ImageMap *Map_Find(const char *url);
// One reference per image element that names the map (the document builder).
void Map_AddReference(ImageMap *map);
// Gives back an element's reference (a freed document).
void Map_RemoveReference(ImageMap *map);
// A builder for the MAP of that name in the file: the map is made or
// cleared and marked being parsed. None when that map is being parsed
// already or memory fails.
MapBuilder *Map_BeginMap(const char *name, const char *fileURL, const char *baseURL);
void Map_AddArea(MapBuilder *builder, const char *coords, const char *href, int nohref,
                 const char *shape);
// The map is loaded; the builder goes.
void Map_EndMap(MapBuilder *builder);
// The map is cleared (not loaded); the builder goes.
void Map_AbortMap(MapBuilder *builder);
// Frees the areas, their points and the links; the map is not loaded.
void Map_Clear(ImageMap *map);
// Clears the map unless a builder holds it, so that a reload parses it again.
void Map_Release(ImageMap *map);
// The link of the first area of the map that holds the point (pixels inside
// the image), or none. The text lives until the map is cleared.
const char *Map_HitTest(ImageMap *map, int32_t x, int32_t y);
// Even-odd rule with edges of the bounding box included.
int Map_PointInPolygon(const MapArea *area, int32_t x, int32_t y);
// Reads COORDS as polygon points into the area; 0 makes it invalid.
int Map_ParsePolygon(MapArea *area, const char *coords);
// 1 when the map is loaded and has an area.
int Map_IsUsable(const ImageMap *map);
int Map_InitCache(void);
// Adds under the key, evicting the oldest unused map when the cache is full.
int Map_CacheAdd(const char *key, ImageMap *map);
// The cache key of a map, or none.
const char *Map_KeyOf(const ImageMap *map);
int32_t Map_CacheCount(void);
// At exit: every image map and the map cache.
void Map_FreeCache(void);

// The "HTMLToMap" structured stream behind an SGML parser with the HTML
// DTD: every named MAP of the file is stored. The converter of the
// built-in conversion of "text/html" to "www/map".
Stream *Map_NewStream(LoadContext *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
// The structured stream alone, for the file URL (its anchor dropped).
StructuredStream *Map_NewStructured(const char *fileURL);
void Map_StreamFree(StructuredStream *stream);
void Map_StreamAbort(StructuredStream *stream, int32_t code);
int32_t Map_StreamPutChar(StructuredStream *stream, int c);
int32_t Map_StreamPutString(StructuredStream *stream, const char *text);
int32_t Map_StreamPutBlock(StructuredStream *stream, const char *bytes, int32_t length);
void Map_StreamStartElement(StructuredStream *stream, int32_t element, const uint8_t *present,
                            const char *const *values, const char *const *extraNames,
                            const char *const *extraValues, int32_t extraCount);
void Map_StreamEndElement(StructuredStream *stream, int32_t element);
void Map_StreamPutEntity(StructuredStream *stream, int32_t entity);

// The fetch of a map that the page did not define, pushed by the image
// fetch for an element whose map is still not loaded.
struct MapFetch {
    ImageMap *map;
    Request *request;
    int32_t loaded; // Req_LoadTask's result word
    UrlRecord *url;
    int32_t progress; // a progress frame was pushed
};
int32_t Map_FetchTask(LoadContext *window, int32_t state, void **params);

#endif
