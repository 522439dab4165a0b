// Url_FromLocalPath in a buffer of exactly the size given: the first input
// byte picks the size, the rest is the path. The result fits the buffer, has
// no ':' or backslash, and unescapes to the start of the path with ':' made
// '|' and backslashes made '/' (all of it when the call says it fit).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::string path((const char *)data + 1, size - 1);
    path = path.substr(0, path.find('\0'));
    size_t bufSize = 1 + data[0] % (3 * path.size() + 2);

    // A path that does not fit is handed over unterminated, as the caller's
    // buffer would hold it.
    char *buf = (char *)malloc(bufSize);
    memset(buf, 0, bufSize);
    memcpy(buf, path.data(), path.size() < bufSize ? path.size() : bufSize);
    int fit = Url_FromLocalPath(buf, bufSize);

    size_t len = strnlen(buf, bufSize);
    if (len >= bufSize) abort();
    std::string result(buf, len);
    free(buf);
    if (result.find(':') != std::string::npos || result.find('\\') != std::string::npos) abort();

    std::string mapped = path;
    for (char &c : mapped) {
        if (c == ':') c = '|';
        else if (c == '\\') c = '/';
    }
    std::vector<char> plain(result.begin(), result.end());
    plain.push_back('\0');
    Url_Unescape(plain.data());
    std::string decoded(plain.data());
    if (mapped.compare(0, decoded.size(), decoded) != 0) abort();
    if (fit && decoded != mapped) abort();
    if (fit && path.size() >= bufSize) abort();
    return 0;
}
