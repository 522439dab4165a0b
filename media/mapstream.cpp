// The "HTMLToMap" structured stream: the MAP, AREA and BASE elements of a
// file fetched for its image maps.
#include <string.h>

#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "document/sgml.h"
#include "media/map.h"

// Turns the elements of a parsed HTML file into cached image maps. The SGML parser made by
// Map_NewStream calls it through its class table: a MAP start opens a builder, each AREA inside
// adds to it, and the MAP end completes it. Between maps builder is null, which is how stray areas
// are recognised. BASE changes the address against which the links of later maps are resolved.
struct MapStream {
    const StructuredClass *cls;
    MapBuilder *builder;
    char url[MAP_URL_MAX + 1];
    char base[MAP_URL_MAX + 1];
};

static const StructuredClass s_MapClass = {
    "HTMLToMap",
    Map_StreamFree,
    Map_StreamAbort,
    Map_StreamPutChar,
    Map_StreamPutString,
    Map_StreamPutBlock,
    Map_StreamStartElement,
    Map_StreamEndElement,
    Map_StreamPutEntity,
    nullptr,
    nullptr,
    nullptr,
};

StructuredStream *Map_NewStructured(const char *fileURL)
{
    MapStream *s = (MapStream *)Mem_Calloc(1, sizeof *s);
    if (!s) return nullptr;
    s->cls = &s_MapClass;
    const char *file = fileURL ? fileURL : "";
    size_t length = strcspn(file, "#");
    // The anchor is dropped and the rest cut to the buffer. Until a BASE element arrives, base is
    // the same text.
    Str_Copy(s->url, file, length < (size_t)MAP_URL_MAX ? length : (size_t)MAP_URL_MAX);
    Str_Copy(s->base, s->url, MAP_URL_MAX);
    return (StructuredStream *)s;
}

Stream *Map_NewStream(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    const char *asked = request && request->url ? request->url->askedURL : nullptr;
    StructuredStream *target = Map_NewStructured(asked);
    if (!target) return nullptr;
    SGMLParser *parser = SGML_New(window, &HTML_Dtd, target, request);
    if (!parser) {
        // Without a parser nothing else holds the target, so it must be freed here.
        Map_StreamAbort(target, STREAM_ABORT_FAILED);
        return nullptr;
    }
    return (Stream *)parser;
}

// Map_EndMap frees the builder, so the pointer is cleared at once; that makes a second call
// harmless.
static void Map_StreamEndOpen(MapStream *s)
{
    if (s->builder) Map_EndMap(s->builder);
    s->builder = nullptr;
}

// The value is read only when the parser flagged the attribute as present; otherwise the result is
// null.
static const char *Map_Attr(const uint8_t *present, const char *const *values, int index)
{
    return present && present[index] && values ? values[index] : nullptr;
}

void Map_StreamStartElement(StructuredStream *stream, int32_t element, const uint8_t *present,
                            const char *const *values, const char *const *, const char *const *,
                            int32_t)
{
    MapStream *s = (MapStream *)stream;
    switch (element) {
    case HTML_AREA:
        if (s->builder)
            Map_AddArea(s->builder, Map_Attr(present, values, HTML_AREA_COORDS),
                        Map_Attr(present, values, HTML_AREA_HREF),
                        present && present[HTML_AREA_NOHREF],
                        Map_Attr(present, values, HTML_AREA_SHAPE));
        break;
    case HTML_BASE: {
        const char *href = Map_Attr(present, values, HTML_BASE_HREF);
        if (!href) break;
        char copy[MAP_URL_MAX + 1];
        Str_Copy(copy, href, MAP_URL_MAX);
        // An open builder keeps the base it copied at its start, so this affects only maps begun
        // afterwards.
        Str_Copy(s->base, Str_Strip(copy), MAP_URL_MAX);
        break;
    }
    case HTML_MAP: {
        // A MAP that was never closed ends here, with the areas it has, before the next one
        // begins.
        Map_StreamEndOpen(s);
        const char *name = Map_Attr(present, values, HTML_MAP_NAME);
        // Without a name, or when Map_BeginMap refuses, builder stays null and the areas that
        // follow are ignored.
        if (name) s->builder = Map_BeginMap(name, s->url, s->base);
        break;
    }
    default:
        break;
    }
}

void Map_StreamEndElement(StructuredStream *stream, int32_t element)
{
    if (element == HTML_MAP) Map_StreamEndOpen((MapStream *)stream);
}

void Map_StreamFree(StructuredStream *stream)
{
    MapStream *s = (MapStream *)stream;
    // A map still open at the end of the file is kept as loaded, whereas an abort clears it.
    Map_StreamEndOpen(s);
    Mem_Free(s);
}

void Map_StreamAbort(StructuredStream *stream, int32_t)
{
    MapStream *s = (MapStream *)stream;
    if (s->builder) Map_AbortMap(s->builder);
    Mem_Free(s);
}

// Text has no part in a map, so this and the other text methods drop their input.
int32_t Map_StreamPutChar(StructuredStream *, int)
{
    return 1;
}

int32_t Map_StreamPutString(StructuredStream *, const char *)
{
    return 1;
}

int32_t Map_StreamPutBlock(StructuredStream *, const char *, int32_t)
{
    return 1;
}

void Map_StreamPutEntity(StructuredStream *, int32_t) {}
