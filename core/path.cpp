/*
 * Works directly on the caller's path strings, without allocating.
 */
#include "core/file.h"

#include <string.h>

#include "core/str.h"

void Path_AddBackslash(char *path)
{
    if (!path) return;
    size_t n = strlen(path);
    if (n == 0 || path[n - 1] != '\\') {
        // The caller's array needs room for one more character.
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

int File_HasSuffix(const char *name, const char *suffix)
{
    if (!name || !suffix) return 0;
    // Only the last dot counts: "a.tar.gz" matches ".gz" but not ".tar.gz".
    const char *dot = strrchr(name, '.');
    if (!dot) return 0;
    return Str_CaseCmp(dot, suffix) == 0;
}
