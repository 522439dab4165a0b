// A whole file read into memory, for the tests that compare what the
// program wrote or read fixtures; a missing file reads as empty, or as
// false where the caller asks.
#ifndef CORVEX_TESTS_CORE_FILE_UTIL_H
#define CORVEX_TESTS_CORE_FILE_UTIL_H

#include <stdio.h>

#include <string>

namespace testfile {

inline bool ReadAll(const std::string &path, std::string *data)
{
    data->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char piece[8192];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) data->append(piece, n);
    fclose(f);
    return true;
}

inline std::string ReadAll(const std::string &path)
{
    std::string data;
    ReadAll(path, &data);
    return data;
}

} // namespace testfile

#endif
