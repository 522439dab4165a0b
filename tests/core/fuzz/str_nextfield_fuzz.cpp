// Str_NextField walks any text: every field lies inside the text, the
// pointer moves forward on every field and ends on the final NUL.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    char *begin = text.data();
    char *end = begin + strlen(begin);
    char *p = begin;
    for (;;) {
        char *before = p;
        char *field = Str_NextField(&p);
        if (p < before || p > end) abort();
        if (!field) break;
        if (field < begin || field > end) abort();
        if (field + strlen(field) > end) abort();
        if (p == before) abort();
    }
    if (*p != '\0') abort();
    return 0;
}
