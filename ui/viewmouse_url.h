// The URLs a click in the document window makes, in bounded buffers.
#ifndef CORVEX_UI_VIEWMOUSE_URL_H
#define CORVEX_UI_VIEWMOUSE_URL_H

#include <stddef.h>
#include <stdint.h>

enum { VIEW_LINK_MAX = 1024 }; // characters of a link URL

// Appends "?x,y" (the point in a server-side map image) to the URL held in
// a buffer of size bytes -> 0, or -1 when it does not fit (the URL is then
// left as it was).
int ViewMouse_AppendMapPoint(char *url, size_t size, int32_t x, int32_t y);
// For a link that names an anchor ("#..."): the document URL, cut to 1024
// characters, followed by the link, into out (size bytes) -> 0, or -1 when
// the result is cut to fit. Any other link is copied as it stands.
int ViewMouse_AnchorURL(const char *documentURL, const char *link, char *out, size_t size);

#endif
