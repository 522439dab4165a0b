#include "protocols/dcachetext.h"

#include <stdlib.h>
#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "core/url.h"

int CacheText_SplitFields(char *line, char **fields, int max)
{
    if (!line) return 0;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    int count = 0;
    char *p = line;
    while (*p && count < max) {
        while (*p == '\t') p++;
        if (!*p) break;
        fields[count++] = p;
        while (*p && *p != '\t') p++;
        if (*p) *p++ = '\0';
    }
    return count;
}

// A decimal field; 0 for none or for one that is not a number.
static uint32_t CacheText_Number(const char *field)
{
    if (!field) return 0;
    char *end = nullptr;
    unsigned long long n = strtoull(field, &end, 10);
    if (end == field || n > 0xFFFFFFFFull) return 0;
    return (uint32_t)n;
}

int CacheText_ParseFileLine(char **f, int count, CacheIndexLine *out)
{
    if (count < 8 || strcmp(f[0], "F") != 0) return 0;
    out->url = f[1];
    out->size = CacheText_Number(f[2]);
    out->lastModified = CacheText_Number(f[3]);
    out->expires = CacheText_Number(f[4]);
    out->lastUse = CacheText_Number(f[5]);
    out->type = f[6];
    out->file = f[7];
    out->hits = count > 8 ? CacheText_Number(f[8]) : 0;
    out->reserved = count > 9 ? CacheText_Number(f[9]) : 0;
    return 1;
}

int CacheText_IsSafeRest(const char *rest)
{
    if (!rest) return 0;
    // The file loader unescapes the path, so "%2e%2e" is ".." and "%2f" a
    // separator there: escaped separators are refused outright and the
    // components are judged unescaped.
    for (const char *p = strchr(rest, '%'); p; p = strchr(p + 1, '%'))
        if (Str_CompareNoCaseN(p, "%2f", 3) == 0 || Str_CompareNoCaseN(p, "%5c", 3) == 0) return 0;
    char *plain = Str_Dup(rest);
    if (!plain) return 0;
    Url_Unescape(plain);
    int safe = !strchr(plain, ':');
    if ((plain[0] == '/' || plain[0] == '\\') && (plain[1] == '/' || plain[1] == '\\')) safe = 0;
    for (char *p = plain; safe && *p;) {
        while (*p == '/' || *p == '\\') p++;
        size_t n = strcspn(p, "/\\");
        // Windows drops trailing dots and blanks: ". ." and "..." lead up too.
        size_t dots = 0;
        for (size_t i = 0; i < n; i++)
            if (p[i] == '.') dots++;
        if (dots >= 2 && strspn(p, ". ") >= n) safe = 0;
        p += n;
    }
    Mem_Free(plain);
    return safe;
}
