// Url_Parse on any name and base: the input is the name, then a NUL, then
// the base. Only running out of memory may give no result, and no result is
// longer than URL_MAX.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/mem.h"
#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    size_t cut = input.find('\0');
    std::string name = input.substr(0, cut);
    std::string base = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    base = base.substr(0, base.find('\0'));

    static const int wanted[] = {31, 30, 25, 16, 8, 5, 4, 2, 1, 0};
    for (int w : wanted) {
        char *result = Url_Parse(name.c_str(), base.c_str(), w);
        if (!result || strlen(result) > URL_MAX) abort();
        // A resolved URL resolved again against the same base must hold up too.
        if (w == 31) {
            char *again = Url_Parse(result, base.c_str(), w);
            if (!again || strlen(again) > URL_MAX) abort();
            Mem_Free(again);
        }
        Mem_Free(result);
    }
    return 0;
}
