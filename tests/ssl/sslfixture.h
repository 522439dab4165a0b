// Reading the certificates that make_fixtures.sh wrote for the SSL tests.
#ifndef CORVEX_TESTS_SSL_SSLFIXTURE_H
#define CORVEX_TESTS_SSL_SSLFIXTURE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace sslfixture {

inline std::string Path(const std::string &name)
{
    return std::string(CORVEX_SSL_FIXTURES) + "/" + name;
}

inline std::vector<unsigned char> Read(const std::string &name)
{
    std::vector<unsigned char> bytes;
    FILE *f = fopen(Path(name).c_str(), "rb");
    if (!f) return bytes;
    unsigned char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

// Sets a variable of this process's environment; null removes it.
inline void SetEnv(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

} // namespace sslfixture

#endif
