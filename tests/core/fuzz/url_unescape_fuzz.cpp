// Url_Unescape works in place and never lengthens the text; a text without
// '%' comes back unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::string before(text.data());
    if (Url_Unescape(text.data()) != text.data()) abort();
    size_t after = strlen(text.data());
    if (after > before.size()) abort();
    if (before.find('%') == std::string::npos && before != text.data()) abort();
    return 0;
}
