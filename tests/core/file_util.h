// A whole file read into memory, for the tests that compare what the
// program wrote; a missing file reads as empty.
#ifndef CORVEX_TESTS_CORE_FILE_UTIL_H
#define CORVEX_TESTS_CORE_FILE_UTIL_H

#include <stdio.h>

#include <string>

namespace testfile {

inline std::string ReadAll(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    char piece[8192];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) data.append(piece, n);
    fclose(f);
    return data;
}

} // namespace testfile

#endif
