// The codes of header and footer texts.
#include "ui/print_layout.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

// Dates name their month in English whatever the locale.
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Bounded writer over the caller's buffer. Since room leaves out the NUL, there is still a place
// for it at the end when room reaches 0.
struct Out {
    char *at;
    size_t room; // characters that still fit before the NUL

    // Text that is too long is cut, not refused.
    void Put(const char *text, size_t n)
    {
        if (n > room) n = room;
        memcpy(at, text, n);
        at += n;
        room -= n;
    }
    void Put(const char *text) { if (text) Put(text, strlen(text)); }
};

const char *Month(const struct tm *t)
{
    return t->tm_mon >= 0 && t->tm_mon < 12 ? kMonths[t->tm_mon] : "???";
}

} // namespace

// With size 8 and page 12, "Page &p" has room for 7 characters: five are copied one by one, then
// "12" fills the rest.
const char *Print_ExpandText(const char *text, const PrintCodeValues *values, char *out,
                             size_t size)
{
    if (!out || size == 0) return out;
    Out o = {out, size - 1};
    const struct tm *now = values ? values->now : nullptr;
    char piece[64];
    for (const char *p = text ? text : ""; *p && o.room > 0; p++) {
        // An "&" that ends the text has no code letter after it and is copied as it stands.
        if (*p != '&' || !p[1]) {
            o.Put(p, 1);
            continue;
        }
        // Emptied for each code, so a date or time without a clock value adds nothing.
        piece[0] = 0;
        switch (p[1]) {
        case '&': snprintf(piece, sizeof piece, "&"); break;
        case 'd':
            if (now)
                snprintf(piece, sizeof piece, "%s %02d %d", Month(now), now->tm_mday,
                         now->tm_year + 1900);
            break;
        case 'D':
            if (now)
                snprintf(piece, sizeof piece, "%02d %s %d", now->tm_mday, Month(now),
                         now->tm_year + 1900);
            break;
        case 't':
            if (now) strftime(piece, sizeof piece, "%I:%M %p", now);
            break;
        case 'T':
            if (now) strftime(piece, sizeof piece, "%H:%M", now);
            break;
        case 'p': snprintf(piece, sizeof piece, "%d", values ? values->page : 0); break;
        case 'P': snprintf(piece, sizeof piece, "%d", values ? values->pageCount : 0); break;
        case 'u': case 'U':
            // Put directly, because a URL or caption may be longer than piece.
            o.Put(values ? values->url : nullptr);
            p++;
            continue;
        case 'w': case 'W':
            o.Put(values ? values->caption : nullptr);
            p++;
            continue;
        default: // not a code: both characters as they stand
            o.Put(p, 2);
            p++;
            continue;
        }
        o.Put(piece);
        // Skips the code letter; the loop's own step skips the "&".
        p++;
    }
    *o.at = 0;
    return out;
}
