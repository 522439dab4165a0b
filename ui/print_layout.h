// The parts of printing that need no device: margins in printer pixels,
// where each page ends, and the codes of the header and footer texts.
#ifndef CORVEX_UI_PRINT_LAYOUT_H
#define CORVEX_UI_PRINT_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

struct FormattedDoc;
struct PageSetup;
struct tm;

// The printable area of a page in printer pixels: left and top margins,
// and the lines where the right and bottom margins begin.
struct PrintArea {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

enum {
    PRINT_TEXT_SIZE = 513 // an expanded header or footer text with its NUL
};

// Margins of the page setup on a page of width by height pixels at the
// resolutions (dots per inch), each product truncated; margins that leave
// no room in one direction are dropped in that direction.
void Print_ComputeArea(const PageSetup *setup, int32_t width, int32_t height, int32_t resX,
                       int32_t resY, PrintArea *area);
// Where the page ends whose top prints document y = area->top - offset: a
// line or image that crosses the bottom margin line moves the page bottom
// up to its top, unless that leaves less than a pixel, and then it is cut.
void Print_PageEnd(const FormattedDoc *doc, const PrintArea *area, int32_t offset,
                   int32_t *pageBottom, int32_t *pageHeight);
// Pages of a laid-out printing copy (at least 1).
int32_t Print_CountPages(const FormattedDoc *doc, const PrintArea *area);

// What the codes stand for.
struct PrintCodeValues {
    const struct tm *now; // local time; none gives empty dates and times
    int32_t page;
    int32_t pageCount;
    const char *url;      // none: "&u" gives nothing
    const char *caption;  // none: "&w" gives nothing
};
// text with its codes ("&p", "&P", "&d", "&D", "&t", "&T", "&u", "&w",
// "&&") replaced, cut to fit out (size bytes with the NUL) -> out.
const char *Print_ExpandText(const char *text, const PrintCodeValues *values, char *out,
                             size_t size);

#endif
