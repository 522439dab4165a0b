/*
 * Compares, copies, edits and shortens byte strings with its own A-Z folding, so letter case does
 * not depend on the C locale. Copies are new blocks that the caller owns, the editing helpers work
 * in the caller's buffer, and Str_ShortenURL builds its text in one static buffer from the bounded
 * copy and append helpers.
 */
#include "core/str.h"

#include <string.h>

#include "core/mem.h"
#include "core/url.h"

// A-Z folded to a-z; everything else as a signed 8-bit value.
static int Str_FoldByte(char c)
{
    // The byte 0xE9 becomes -23 here and so sorts before every ASCII character.
    int v = (signed char)c;
    if (v >= 'A' && v <= 'Z') v += 'a' - 'A';
    return v;
}

int Str_NCaseCmp(const char *a, const char *b, size_t n)
{
    // A null string counts as empty, so two nulls are equal and null sorts before any text.
    if (!a) a = "";
    if (!b) b = "";
    for (size_t i = 0; i < n; i++) {
        if (a[i] == '\0' && b[i] == '\0') return 0;
        // Checked before the bytes: a negative byte must not sort below the end.
        if (a[i] == '\0') return -1;
        if (b[i] == '\0') return 1;
        int ca = Str_FoldByte(a[i]);
        int cb = Str_FoldByte(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

int Str_CaseCmp(const char *a, const char *b)
{
    // The largest size_t serves as no limit; the loop ends at a NUL or at the first difference.
    return Str_NCaseCmp(a, b, (size_t)-1);
}

char *Str_Dup(const char *s)
{
    if (!s) return nullptr;
    size_t n = strlen(s);
    char *copy = (char *)Mem_Alloc(n + 1);
    if (copy) memcpy(copy, s, n + 1);
    return copy;
}

char *Str_NDup(const char *s, size_t n)
{
    if (!s) return nullptr;
    char *copy = (char *)Mem_Alloc(n + 1);
    if (!copy) return nullptr;
    size_t i = 0;
    for (; i < n && s[i]; i++) copy[i] = s[i];
    for (; i <= n; i++) copy[i] = '\0';
    return copy;
}

void *Mem_Dup(const void *block, size_t length)
{
    void *copy = Mem_Alloc(length + 1);
    // The length test allows a null block when there is nothing to copy.
    if (copy && length) memcpy(copy, block, length);
    return copy;
}

void *Mem_DupExact(const void *block, size_t length)
{
    void *copy = Mem_Alloc(length);
    if (copy && length) memcpy(copy, block, length);
    return copy;
}

char *Str_TrimRight(char *s)
{
    if (!s) return nullptr;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
    return s;
}

int Str_IsTrue(const char *text)
{
    if (!text) return 0;
    return Str_CaseCmp(text, "yes") == 0 || Str_CaseCmp(text, "true") == 0;
}

char *Str_End(const char *s)
{
    return (char *)s + strlen(s);
}

char *Str_Copy(char *dest, const char *src, size_t n)
{
    if (!dest) return nullptr;
    size_t i = 0;
    if (src) {
        for (; i < n && src[i]; i++) dest[i] = src[i];
    }
    dest[i] = '\0';
    return dest;
}

char *Str_Append(char *dest, const char *src, size_t n)
{
    if (!dest) return nullptr;
    // dest needs room for its present text plus n characters and the NUL, since n limits only what
    // is added.
    Str_Copy(Str_End(dest), src, n);
    return dest;
}

char *Str_AppendLimit(char *dest, const char *src, size_t totalSize)
{
    if (!dest || totalSize == 0) return dest;
    size_t used = strlen(dest);
    // Room for the NUL comes out of totalSize too.
    if (used + 1 >= totalSize) return dest;
    // With totalSize 49 and 45 characters in use, 3 more fit.
    Str_Copy(dest + used, src, totalSize - used - 1);
    return dest;
}

char *Str_ToLower(char *s)
{
    if (!s) return nullptr;
    for (char *p = s; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p + ('a' - 'A'));
    }
    return s;
}

static char g_shortUrl[STR_SHORT_URL_MAX + 1];

const char *Str_ShortenURL(const char *url)
{
    const size_t max = STR_SHORT_URL_MAX;
    if (!url) url = "";
    size_t len = strlen(url);
    if (len <= max) {
        Str_Copy(g_shortUrl, url, max);
        return g_shortUrl;
    }

    // Keep scheme and host, and the longest tail of the path that still fits.
    char *prefix = Url_Parse(url, "", URL_PART_ACCESS | URL_PART_HOST | URL_PART_PUNCT);
    char *path = Url_Parse(url, "", URL_PART_PATH);
    int done = 0;
    if (prefix && path && *prefix && *path) {
        size_t prefixLen = strlen(prefix);
        if (prefixLen < max) {
            // Slashes are tried from the left, so the first tail that fits is the longest. The 4
            // is the length of "/...": a prefix of 22 characters leaves 22 for the tail.
            for (const char *slash = strchr(path, '/'); slash; slash = strchr(slash + 1, '/')) {
                if (prefixLen + 4 + strlen(slash) <= max) {
                    Str_Copy(g_shortUrl, prefix, max);
                    Str_AppendLimit(g_shortUrl, "/...", sizeof g_shortUrl);
                    Str_AppendLimit(g_shortUrl, slash, sizeof g_shortUrl);
                    done = 1;
                    break;
                }
            }
        }
    }
    Mem_Free(prefix);
    Mem_Free(path);

    if (!done) {
        Str_Copy(g_shortUrl, "...", 3);
        // Three dots and the last 45 characters make 48. The URL is longer than 48 here, so the
        // pointer stays inside it.
        Str_AppendLimit(g_shortUrl, url + len - (max - 3), sizeof g_shortUrl);
    }
    return g_shortUrl;
}
