// Small string utilities shared by the URL, header and document code.
#include "core/url.h"

#include <string.h>

static bool Str_IsStripped(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char *Str_Strip(char *text)
{
    if (!text) return nullptr;
    size_t n = strlen(text);
    while (n > 0 && Str_IsStripped(text[n - 1])) text[--n] = '\0';
    while (Str_IsStripped(*text)) text++;
    return text;
}

static int Str_Fold(const char *s)
{
    unsigned char c = (unsigned char)*s;
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

int Str_CompareNoCase(const char *a, const char *b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;; a++, b++) {
        if (!*a) return *b ? -1 : 0;
        if (!*b) return 1;
        int d = Str_Fold(a) - Str_Fold(b);
        if (d) return d;
    }
}

int Str_CompareNoCaseN(const char *a, const char *b, size_t n)
{
    if (!a) a = "";
    if (!b) b = "";
    for (size_t i = 0; i < n; i++) {
        int ca = Str_Fold(a + i), cb = Str_Fold(b + i);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
    return 0;
}

char *Str_NextField(char **text)
{
    if (!text || !*text) return nullptr;
    char *p = *text;
    while (*p && (unsigned char)*p <= 0x20) p++;
    if (!*p) {
        *text = p;
        return nullptr;
    }

    char *field;
    if (*p == '"') {
        field = ++p;
        while (*p && *p != '"') {
            // Only lets the next character into the field; nothing is removed.
            if (*p == '\\' && p[1]) p++;
            p++;
        }
    } else {
        field = p;
        while ((unsigned char)*p > 0x20) p++;
    }
    if (*p) *p++ = '\0';
    *text = p;
    return field;
}
