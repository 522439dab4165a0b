// Margins in printer pixels and where the pages of a printing copy end.
#include "ui/print_layout.h"

#include <math.h>

#include "core/prefs.h"
#include "document/doc.h"

namespace {

// inches x dots per inch, truncated; a margin that no page could hold is
// kept within what the arithmetic can carry.
int32_t MarginPixels(float inches, int32_t resolution)
{
    double pixels = (double)inches * (double)resolution;
    if (isnan(pixels)) return 0;
    if (pixels > 1e9) return 1000000000;
    if (pixels < -1e9) return -1000000000;
    return (int32_t)pixels;
}

// One direction: the margins, or the whole extent when they leave no room.
// A page with no room at all would never end, so an empty span counts as
// no room too.
void Span(float before, float after, int32_t extent, int32_t resolution, int32_t *start,
          int32_t *end)
{
    int64_t first = MarginPixels(before, resolution);
    int64_t last = (int64_t)extent - MarginPixels(after, resolution);
    if (last - first < 1) {
        first = 0;
        last = extent;
    }
    *start = (int32_t)first;
    *end = (int32_t)last;
}

} // namespace

void Print_ComputeArea(const PageSetup *setup, int32_t width, int32_t height, int32_t resX,
                       int32_t resY, PrintArea *area)
{
    if (!area) return;
    if (!setup) {
        *area = {0, 0, width, height};
        return;
    }
    Span(setup->marginLeft, setup->marginRight, width, resX, &area->left, &area->right);
    Span(setup->marginTop, setup->marginBottom, height, resY, &area->top, &area->bottom);
}

void Print_PageEnd(const FormattedDoc *doc, const PrintArea *area, int32_t offset,
                   int32_t *pageBottom, int32_t *pageHeight)
{
    int32_t printable = area->bottom - area->top;
    int64_t bottom = area->bottom, height = printable;
    if (doc && doc->elements.count > 0) {
        // The chain is followed by index; a broken one must not loop for ever.
        int32_t steps = doc->elements.count;
        for (int32_t i = 0; i >= 0 && steps-- > 0;) {
            const DocElement *e = DocElements_At(&doc->elements, i);
            if (!e) break;
            int64_t top = (int64_t)e->rect.top + offset, end = (int64_t)e->rect.bottom + offset;
            if (top < bottom && end > bottom) {
                height -= bottom - top;
                bottom = top;
                if (height < 1) { // nothing would be left above it: cut it
                    height = printable;
                    bottom = area->bottom;
                }
            }
            i = e->next;
        }
    }
    *pageBottom = (int32_t)bottom;
    *pageHeight = (int32_t)height;
}

int32_t Print_CountPages(const FormattedDoc *doc, const PrintArea *area)
{
    int32_t extent = doc ? doc->height : 0;
    int64_t offset = area->top, y = 0;
    int32_t pages = 0;
    do {
        int32_t bottom, height;
        Print_PageEnd(doc, area, (int32_t)offset, &bottom, &height);
        pages++;
        if (height < 1) break; // a device without height
        offset -= height;
        y += height;
    } while (y < extent && pages < INT32_MAX);
    return pages;
}
