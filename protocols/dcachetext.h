// The text side of the disk cache: index lines and the rest of a URL that a
// read-only cache maps to a file. No file system here.
#ifndef CORVEX_PROTOCOLS_DCACHETEXT_H
#define CORVEX_PROTOCOLS_DCACHETEXT_H

#include <stdint.h>

enum {
    CACHE_LINE_MAX = 4095, // characters of an index line
    CACHE_FIELDS_MAX = 10
};

// One "F" line of an index.
struct CacheIndexLine {
    const char *url;
    uint32_t size;
    uint32_t lastModified;
    uint32_t expires;
    uint32_t lastUse;
    const char *type;
    const char *file;
    uint32_t hits;
    uint32_t reserved;
};

// Cuts the line in place at runs of tabs (a final line feed dropped) into at
// most max fields; gives their count.
int CacheText_SplitFields(char *line, char **fields, int max);
// An "F" line's fields (fields 2 to 8 present) into *out, pointing into the
// fields: 1, or 0 when the line is no complete "F" line.
int CacheText_ParseFileLine(char **fields, int count, CacheIndexLine *out);
// 1 when the rest of a URL after a mapped prefix stays inside the mapped
// directory: no ".." component (escaped or not), no escaped separator, no
// drive or stream colon, no leading separator pair.
int CacheText_IsSafeRest(const char *rest);

#endif
