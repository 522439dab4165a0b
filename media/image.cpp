// Storing decoded images in their records, having the windows that use
// them show them, and resetting them for a reload.
#include "media/image.h"

#include <string.h>

#include "core/frontend.h"
#include "core/mem.h"
#include "core/request.h"
#include "document/doc.h"
#include "document/element.h"
#include "media/dib.h"
#include "media/map.h"

void Image_PaintShown(ImageRecord *image, int passOverDocless)
{
    if (g_Frontend.imageChanged)
        g_Frontend.imageChanged(image, FrontendTable::IMAGE_ROWS |
                                           (passOverDocless ? FrontendTable::IMAGE_PASS_DOCLESS : 0));
    image->rowsPainted = image->rowsReady;
    image->passPainted = image->pass;
}

ImageRecord *Image_SetResult(Request *request, uint8_t *rows, int32_t width, int32_t height,
                             HPALETTE__ *palette, int32_t transparent, uint32_t flags)
{
    ImageRecord *image = Image_ForRequest(request);
    if (!image) return nullptr;
    uint32_t fetching = image->flags & IMAGE_FETCHING;
    // The same rows handed again (a progressive store) are kept.
    if (image->rows != rows || !rows) DIB_FreeImage(image);
    if (width != 0) {
        image->rows = rows;
        image->width = width;
        image->height = height;
        if (palette != image->palette && image->palette) DeleteObject((HPALETTE)image->palette);
        image->palette = palette;
        image->transparent = transparent;
        image->flags = flags | fetching;
        image->rowsReady = image->rowsPainted = 0;
        image->pass = image->passPainted = image->firstPass = 0;
    } else {
        image->flags = (height ? (uint32_t)height : IMAGE_FAILED) | fetching;
        image->width = image->height = 0;
        DIB_FreeImage(image);
        if (rows) Mem_Free(rows);
        if (palette) DeleteObject((HPALETTE)palette);
        image->transparent = -1;
    }
    return image;
}

int Image_ResetDocImages(FormattedDoc *doc, int release)
{
    if (!doc) return 0;
    int reset = 0;
    for (int32_t i = 0; i < doc->elements.count; i++) {
        DocElement *e = &doc->elements.data[i];
        if (e->type != DOC_EL_IMAGE && e->type != DOC_EL_IMAGE_INPUT) continue;
        ImageRecord *image = e->detail2.image;
        if (!image || (image->flags & (IMAGE_NOT_LOADED | IMAGE_PERMANENT))) continue;
        // Another window may be decoding into these rows right now.
        if (image->flags & IMAGE_FETCHING) continue;
        DIB_FreeImage(image);
        image->width = image->height = 0;
        image->flags = IMAGE_NOT_LOADED;
        reset = 1;
        // The element keeps its map and its reference: the map is only
        // cleared, to be parsed again.
        if (release && (e->flags & DOC_FLAG_USEMAP) && e->detail3.map) Map_Release(e->detail3.map);
    }
    return reset;
}

