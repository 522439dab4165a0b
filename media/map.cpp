// Image maps: the cache, the builder of MAP and AREA, and the hit test.
#include "media/map.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/url.h"
#include "media/image.h"

// Keeps image maps in one string table, builds them from markup and finds the link under a point.
// A lookup makes an empty, not loaded map when the key is new, so an image can refer to a map
// before its markup is read. Filling one takes Map_BeginMap, then Map_AddArea for each area, then
// either Map_EndMap or Map_AbortMap, which free the builder. While that runs, the parsing flag
// keeps the map from being evicted, released or given a second builder.
static StrTab *s_Maps;

// Coordinates past this are cut to it, so squares and sums fit 64 bits.
static const int32_t kCoordLimit = 1 << 30;

// Does nothing when the table exists. Map_CacheAdd and Map_FindOrMake call it themselves, so the
// table appears on first use, even after Map_FreeCache.
int Map_InitCache(void)
{
    if (!s_Maps) s_Maps = StrTab_New();
    return s_Maps != nullptr;
}

int32_t Map_CacheCount(void)
{
    return s_Maps ? StrTab_Count(s_Maps) : 0;
}

static ImageMap *Map_At(int32_t index)
{
    StrTabData data = 0;
    if (!s_Maps || StrTab_GetAt(s_Maps, index, nullptr, nullptr, &data) != 0) return nullptr;
    return (ImageMap *)data;
}

// Only polygons own memory of their own, and the points pointer shares a union with the other
// shapes, so the shape must be checked first. The struct, its references and its parsing flag
// stay, so pointers to the map remain good and it can be filled again.
void Map_Clear(ImageMap *map)
{
    if (!map) return;
    for (int32_t i = 0; i < map->areaCount; i++)
        if (map->areas[i].shape == MAP_SHAPE_POLYGON) Mem_Free(map->areas[i].polygon.points);
    Mem_Free(map->areas);
    Mem_Free(map->pool);
    map->areas = nullptr;
    map->pool = nullptr;
    map->areaCount = map->poolUsed = 0;
    map->state = MAP_STATE_NOT_LOADED;
}

int Map_CacheAdd(const char *key, ImageMap *map)
{
    if (!Map_InitCache()) return -1;
    // Evicts at most one map, the first in table order that has no references and is not being
    // parsed. When all are in use the table grows past the limit. A map fresh from Map_Find has no
    // reference yet, so a caller that keeps it must add one before another map is made.
    if (StrTab_Count(s_Maps) >= Image_CacheLimit()) {
        for (int32_t i = 0; i < StrTab_Count(s_Maps); i++) {
            ImageMap *old = Map_At(i);
            if (old && old->refCount == 0 && !old->parsing) {
                // The entry leaves the table before the map is freed, so the table never holds a
                // dead pointer.
                StrTab_DeleteAt(s_Maps, i);
                Map_Clear(old);
                Mem_Free(old);
                break;
            }
        }
    }
    return StrTab_Add(s_Maps, key, nullptr, (StrTabData)map);
}

const char *Map_KeyOf(const ImageMap *map)
{
    const char *key = nullptr;
    if (!s_Maps || !map || StrTab_FindByData(s_Maps, &key, nullptr, (StrTabData)map) < 0)
        return nullptr;
    return key;
}

static ImageMap *Map_FindOrMake(const char *key)
{
    if (!Map_InitCache() || !key) return nullptr;
    StrTabData data = 0;
    if (StrTab_Find(s_Maps, key, nullptr, &data) >= 0) return (ImageMap *)data;
    ImageMap *map = (ImageMap *)Mem_Calloc(1, sizeof *map);
    if (!map) return nullptr;
    // Needed although the memory is zeroed: zero is MAP_STATE_LOADED.
    map->state = MAP_STATE_NOT_LOADED;
    if (Map_CacheAdd(key, map) < 0) {
        Mem_Free(map);
        return nullptr;
    }
    return map;
}

ImageMap *Map_Find(const char *url)
{
    return Map_FindOrMake(url);
}

void Map_AddReference(ImageMap *map)
{
    if (map) map->refCount++;
}

void Map_RemoveReference(ImageMap *map)
{
    // Reaching zero frees nothing; the map stays cached and merely becomes open to eviction.
    if (map && map->refCount > 0) map->refCount--;
}

void Map_Release(ImageMap *map)
{
    // Clearing under a builder would free the arrays while its areaRoom and poolRoom still claimed
    // the space, and the next area would be written through a null pointer.
    if (map && !map->parsing) Map_Clear(map);
}

int Map_IsUsable(const ImageMap *map)
{
    return map && map->state == MAP_STATE_LOADED && map->areaCount > 0;
}

// Frees maps whatever their references or parsing flag, so no map pointer or builder may be used
// afterwards.
void Map_FreeCache(void)
{
    if (!s_Maps) return;
    for (int32_t i = 0; i < StrTab_Count(s_Maps); i++) {
        ImageMap *map = Map_At(i);
        Map_Clear(map);
        Mem_Free(map);
    }
    StrTab_Destroy(s_Maps);
    s_Maps = nullptr;
}

MapBuilder *Map_BeginMap(const char *name, const char *fileURL, const char *baseURL)
{
    if (!name) return nullptr;
    // The file's own anchor is no part of the key.
    const char *file = fileURL ? fileURL : "";
    // For file "a.htm#top" and name "nav" the length is 5 and the size 5 + 3 + 2 = 10, which holds
    // "a.htm#nav" and its terminator.
    size_t fileLength = strcspn(file, "#");
    size_t size = fileLength + strlen(name) + 2;
    char *key = (char *)Mem_Alloc(size);
    if (!key) return nullptr;
    snprintf(key, size, "%.*s#%s", (int)fileLength, file, name);
    ImageMap *map = Map_FindOrMake(key);
    Mem_Free(key);
    if (!map || map->parsing) return nullptr;
    // The builder is allocated before the map is cleared, so a failure here leaves the old areas
    // in place.
    MapBuilder *b = (MapBuilder *)Mem_Calloc(1, sizeof *b);
    if (!b) return nullptr;
    Map_Clear(map);
    map->parsing = 1;
    b->map = map;
    Str_Copy(b->base, baseURL ? baseURL : file, MAP_URL_MAX);
    return b;
}

void Map_EndMap(MapBuilder *b)
{
    if (!b) return;
    ImageMap *map = b->map;
    // Spare room is given back. An empty array is freed rather than resized to zero, and if
    // shrinking fails the larger block simply stays.
    if (map->areaCount == 0) {
        Mem_Free(map->areas);
        map->areas = nullptr;
    } else if (map->areaCount < b->areaRoom) {
        MapArea *areas = (MapArea *)Mem_Realloc(map->areas, sizeof(MapArea) * map->areaCount);
        if (areas) map->areas = areas;
    }
    if (map->poolUsed == 0) {
        Mem_Free(map->pool);
        map->pool = nullptr;
    } else if (map->poolUsed < b->poolRoom) {
        char *pool = (char *)Mem_Realloc(map->pool, (size_t)map->poolUsed);
        if (pool) map->pool = pool;
    }
    // Set even when no area was added; Map_IsUsable tells such an empty map apart.
    map->state = MAP_STATE_LOADED;
    map->parsing = 0;
    Mem_Free(b);
}

void Map_AbortMap(MapBuilder *b)
{
    if (!b) return;
    Map_Clear(b->map);
    b->map->parsing = 0;
    Mem_Free(b);
}

// The next number at p (leading blanks, a sign, digits), cut to the limit.
static int32_t Map_Number(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    long long v = 0;
    int negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    while (*p >= '0' && *p <= '9') {
        // Digits past the limit are read but not added, so v stays far below the 64-bit range.
        // "99999999999" stops at 9999999999 and is then cut to 1073741824.
        if (v < kCoordLimit) v = v * 10 + (*p - '0');
        p++;
    }
    if (v > kCoordLimit) v = kCoordLimit;
    return (int32_t)(negative ? -v : v);
}

// Reads up to n numbers, each after the next comma; the rest stay 0.
static void Map_Numbers(const char *coords, int32_t *out, int n)
{
    const char *p = coords;
    for (int i = 0; i < n && p; i++) {
        out[i] = Map_Number(p);
        // The search for the comma skips whatever follows the digits, so "12.7,5" gives 12 and 5.
        p = strchr(p, ',');
        if (p) p++;
    }
}

int Map_ParsePolygon(MapArea *area, const char *coords)
{
    int64_t numbers = 1;
    for (const char *p = coords; *p; p++)
        if (*p == ',') numbers++;
    // A polygon needs at least three whole pairs. "0,0,9,0,9,9" has five commas and so six
    // numbers; a trailing comma makes seven and the list is refused.
    if (numbers < 6 || numbers % 2) return 0;
    int64_t count = numbers / 2;
    MapPoint *points = (MapPoint *)Mem_Alloc(sizeof(MapPoint) * (size_t)count);
    if (!points) return 0;
    int32_t left = 32767, top = 32767, right = -32768, bottom = -32768;
    const char *p = coords;
    for (int64_t i = 0; i < count; i++) {
        if (i > 0) {
            p = strchr(p, ',');
            if (!p) break;
            p++;
        }
        points[i].x = Map_Number(p);
        p = strchr(p, ',');
        if (!p) {
            Mem_Free(points);
            return 0;
        }
        p++;
        points[i].y = Map_Number(p);
        if (points[i].x < left) left = points[i].x;
        if (points[i].x > right) right = points[i].x;
        if (points[i].y < top) top = points[i].y;
        if (points[i].y > bottom) bottom = points[i].y;
    }
    // A repeated first point is dropped because the hit test joins the last point to the first
    // itself. "0,0,9,0,9,9,0,0" keeps three points, while "0,0,9,0,0,0" falls to two and is
    // refused.
    if (count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y)
        count--;
    if (count < 3) {
        Mem_Free(points);
        return 0;
    }
    area->polygon.left = left;
    area->polygon.top = top;
    area->polygon.right = right;
    area->polygon.bottom = bottom;
    // The area now owns the points, but Map_Clear frees them only if the caller also sets the
    // polygon shape.
    area->polygon.points = points;
    area->polygon.count = (int32_t)count;
    return 1;
}

static int Map_IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends the absolute link to the pool -> its offset, or -1.
static int32_t Map_AddLink(MapBuilder *b, const char *href)
{
    while (Map_IsBlank(*href)) href++;
    size_t length = strlen(href);
    while (length > 0 && Map_IsBlank(href[length - 1])) length--;
    if (length == 0) return -1;
    char *trimmed = (char *)Mem_Alloc(length + 1);
    if (!trimmed) return -1;
    memcpy(trimmed, href, length);
    trimmed[length] = 0;
    char *url = Url_Parse(trimmed, b->base, URL_PART_ALL);
    Mem_Free(trimmed);
    if (!url) return -1;
    ImageMap *map = b->map;
    int32_t need = (int32_t)strlen(url) + 1;
    // With 4090 bytes used and 21 needed, 4111 exceeds the first 4100, so the room becomes 5125.
    // The builder records it only once the pool has really grown.
    int32_t room = b->poolRoom ? b->poolRoom : MAP_POOL_FIRST;
    while (map->poolUsed + need > room) room += MAP_POOL_STEP;
    if (room != b->poolRoom) {
        char *pool = (char *)Mem_Realloc(map->pool, (size_t)room);
        if (!pool) {
            Mem_Free(url);
            return -1;
        }
        map->pool = pool;
        b->poolRoom = room;
    }
    // An offset is kept instead of a pointer because growing or trimming may move the pool.
    int32_t offset = map->poolUsed;
    memcpy(map->pool + offset, url, (size_t)need);
    map->poolUsed += need;
    Mem_Free(url);
    return offset;
}

void Map_AddArea(MapBuilder *b, const char *coords, const char *href, int, const char *shape)
{
    // A default area needs no COORDS: it is the whole image.
    int whole = shape && Str_CaseCmp(shape, "default") == 0;
    if (!b || (!whole && (!coords || !*coords))) return;
    ImageMap *map = b->map;
    if (map->areaCount >= b->areaRoom) {
        MapArea *areas =
            (MapArea *)Mem_Realloc(map->areas, sizeof(MapArea) * (size_t)(b->areaRoom + MAP_AREA_STEP));
        if (!areas) return;
        map->areas = areas;
        b->areaRoom += MAP_AREA_STEP;
    }
    MapArea *area = &map->areas[map->areaCount];
    memset(area, 0, sizeof *area);
    // Zero would be a valid offset, that of the first link in the pool.
    area->link = -1;
    int32_t n[4] = {0, 0, 0, 0};
    if (!shape || !*shape || Str_CaseCmp(shape, "rect") == 0) {
        Map_Numbers(coords, n, 4);
        area->rect.left = n[0];
        area->rect.top = n[1];
        area->rect.right = n[2];
        area->rect.bottom = n[3];
        // Numbers left out stay 0, so this also rejects a short list such as "10,20".
        area->shape = n[2] == 0 || n[3] == 0 ? MAP_SHAPE_INVALID : MAP_SHAPE_RECT;
    } else if (Str_CaseCmp(shape, "circle") == 0) {
        Map_Numbers(coords, n, 3);
        area->circle.x = n[0];
        area->circle.y = n[1];
        // The square is taken in 64 bits: the largest radius, 2^30, gives 2^60. Squaring also
        // makes a negative radius count as a positive one.
        area->circle.radiusSquared = (int64_t)n[2] * n[2];
        area->shape = n[2] == 0 ? MAP_SHAPE_INVALID : MAP_SHAPE_CIRCLE;
    } else if (Str_CaseCmp(shape, "polygon") == 0 || Str_CaseCmp(shape, "poly") == 0) {
        area->shape = Map_ParsePolygon(area, coords) ? MAP_SHAPE_POLYGON : MAP_SHAPE_INVALID;
    } else if (whole) {
        area->shape = MAP_SHAPE_DEFAULT;
    }
    // The union's members share one address, so clearing by the size of the largest, polygon,
    // wipes them all.
    if (area->shape == MAP_SHAPE_INVALID) memset(&area->rect, 0, sizeof area->polygon);
    if (href && *href) area->link = Map_AddLink(b, href);
    // Invalid areas count too; they never match.
    map->areaCount++;
}

int Map_PointInPolygon(const MapArea *area, int32_t x, int32_t y)
{
    if (x < area->polygon.left || x > area->polygon.right || y < area->polygon.top ||
        y > area->polygon.bottom)
        return 0;
    const MapPoint *pt = area->polygon.points;
    int32_t n = area->polygon.count;
    int inside = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        int32_t xi = pt[i].x, yi = pt[i].y, xj = pt[j].x, yj = pt[j].y;
        // An edge counts only if one end is at or past y and the other before it. A corner exactly
        // on the line is thus not counted twice, and level edges are skipped, which keeps yi - yj
        // from being zero below.
        if ((yi >= y) == (yj >= y)) continue;
        int right_i = xi >= x, right_j = xj >= x;
        if (right_i && right_j) {
            inside ^= 1;
        } else if (right_i || right_j) {
            // Where the edge meets the line through y. With i at (10,0), j at (0,10) and the point
            // (4,5), this is 0 - 10 * 5 / -10 = 5; as 4 <= 5, the edge lies to the right and flips
            // the result.
            double cross = xj - (double)(xi - xj) * (double)(yj - y) / (double)(yi - yj);
            if (x <= cross) inside ^= 1;
        }
    }
    return inside;
}

const char *Map_HitTest(ImageMap *map, int32_t x, int32_t y)
{
    if (!map) return nullptr;
    const MapArea *fallback = nullptr; // the first default area
    for (int32_t i = 0; i < map->areaCount; i++) {
        const MapArea *a = &map->areas[i];
        int hit = 0;
        switch (a->shape) {
        case MAP_SHAPE_RECT:
            hit = a->rect.left <= x && x <= a->rect.right && a->rect.top <= y && y <= a->rect.bottom;
            break;
        case MAP_SHAPE_CIRCLE: {
            int64_t dx = (int64_t)x - a->circle.x, dy = (int64_t)y - a->circle.y;
            // The rim belongs to the circle: with centre (50,50) and radius 10, the point (56,58)
            // gives 36 + 64 = 100 and hits.
            hit = dx * dx + dy * dy <= a->circle.radiusSquared;
            break;
        }
        case MAP_SHAPE_POLYGON:
            hit = Map_PointInPolygon(a, x, y);
            break;
        case MAP_SHAPE_DEFAULT:
            if (!fallback) fallback = a;
            break;
        default:
            break;
        }
        // The first hit ends the search even when that area has no link, so it hides later areas
        // and the default one.
        if (hit) return a->link >= 0 && map->pool ? map->pool + a->link : nullptr;
    }
    if (fallback && fallback->link >= 0 && map->pool) return map->pool + fallback->link;
    return nullptr;
}
