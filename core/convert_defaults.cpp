// The built-in conversions every request gets its own copy of.
#include "core/convert.h"

#include "media/gif.h"
#include "media/jpeg.h"
#include "media/map.h"
#include "media/xbm.h"
#include "protocols/filewriter.h"
#include "protocols/mime.h"
#include "ui/hotlist.h"

// The file writer and the list readers take fewer arguments than a
// converter; these adapt them.
static Stream *Conv_FileWriterUnknown(LoadContext *window, Request *request, intptr_t param,
                                      Atom inType, Atom outType, Stream *sink)
{
    (void)outType;
    (void)sink;
    return FileWriter_NewUnknown(window, request, param, inType);
}

static Stream *Conv_Hotlist(LoadContext *window, Request *request, intptr_t param, Atom inType,
                            Atom outType, Stream *sink)
{
    (void)param;
    (void)inType;
    (void)outType;
    (void)sink;
    return Hotlist_NewStream(window, request);
}

static Stream *Conv_GlobalHistory(LoadContext *window, Request *request, intptr_t param,
                                  Atom inType, Atom outType, Stream *sink)
{
    (void)param;
    (void)inType;
    (void)outType;
    (void)sink;
    return GHist_NewStream(window, request);
}

struct ConvDefault {
    const char *inType;
    const char *outType;
    ConverterFn converter;
    float quality;
};

// In registration order; each goes to the front, so lookups meet the last
// one first.
static const ConvDefault g_defaults[] = {
    {"image/gif", "www/inline_image", GIF_NewStream, 1.0f},
    {"image/jpeg", "www/inline_image", JPEG_NewStream, 1.0f},
    {"image/x-xbitmap", "www/inline_image", XBM_NewStream, 0.8f},
    {"text/html", "www/present", MIME_Present, 1.0f},
    {"text/plain", "www/present", MIME_Present, 1.0f},
    {"image/gif", "www/present", MIME_Present, 1.0f},
    {"image/jpeg", "www/present", MIME_Present, 1.0f},
    {"audio/basic", "www/present", MIME_Present, 1.0f},
    {"audio/x-aiff", "www/present", MIME_Present, 1.0f},
    {"text/html", "www/hotlist", Conv_Hotlist, 1.0f},
    {"text/html", "www/global_history", Conv_GlobalHistory, 1.0f},
    {"text/html", "www/map", Map_NewStream, 1.0f},
    {"*/*", "www/present", MIME_Present, 0.3f},
    {"*/*", "www/unknown", Conv_FileWriterUnknown, 0.3f},
};

// -1 when any of them could not be added: a request missing some of them
// would pick the wrong presenter without a word.
int Conv_RegisterDefaults(List *list)
{
    int result = 0;
    for (const ConvDefault &d : g_defaults)
        if (Conv_Add(list, d.inType, d.outType, d.converter, d.quality) < 0) result = -1;
    return result;
}
