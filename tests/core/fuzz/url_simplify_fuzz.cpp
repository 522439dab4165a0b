// Url_Simplify works in place: it only ever shortens the text, and never
// leaves an empty text from a non-empty one.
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
    size_t before = strlen(text.data());
    Url_Simplify(text.data());
    size_t after = strlen(text.data());
    if (after > before) abort();
    if (before > 0 && after == 0) abort();
    return 0;
}
