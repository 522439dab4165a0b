// Building click URLs without overrunning their buffers.
#include "ui/viewmouse_url.h"

#include <stdio.h>
#include <string.h>

// Builds click URLs in the caller's buffer: a map point is appended whole or not at all, while an
// anchor link that doesn't fit is cut and reported.
int ViewMouse_AppendMapPoint(char *url, size_t size, int32_t x, int32_t y)
{
    if (!url || size == 0) return -1;
    size_t used = strnlen(url, size);
    // Without a terminator within size there is no place to append.
    if (used >= size) return -1;
    char point[32];
    int n = snprintf(point, sizeof point, "?%ld,%ld", (long)x, (long)y);
    // Equality fails too, for the terminator: 1020 used plus "?8,14" is 1025, too much for 1025
    // bytes.
    if (n < 0 || used + (size_t)n >= size) return -1;
    memcpy(url + used, point, (size_t)n + 1);
    return 0;
}

int ViewMouse_AnchorURL(const char *documentURL, const char *link, char *out, size_t size)
{
    if (!out || size == 0) return -1;
    out[0] = 0;
    if (!link) return 0;
    size_t at = 0;
    if (link[0] == '#' && documentURL) {
        size_t base = strlen(documentURL);
        if (base > VIEW_LINK_MAX) base = VIEW_LINK_MAX;
        if (base > size - 1) base = size - 1;
        memcpy(out, documentURL, base);
        at = base;
    }
    size_t rest = strlen(link);
    int cut = 0;
    if (at + rest > size - 1) {
        // If the base filled the buffer, this is 0.
        rest = size - 1 - at;
        cut = 1;
    }
    memcpy(out + at, link, rest);
    out[at + rest] = 0;
    return cut ? -1 : 0;
}
