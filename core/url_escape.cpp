// %XX escaping and unescaping, and local paths made URL-like.
#include "core/url.h"

#include <string.h>

#include "core/mem.h"

static const char kHexDigits[] = "0123456789ABCDEF";

// Class flags of a printable character: letters, digits and * - . @ _ are in
// every class, '+' in the name and path classes, '/' in the path class only.
static int Url_CharClass(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return URL_ESCAPE_STRICT | URL_ESCAPE_NAME | URL_ESCAPE_PATH;
    switch (c) {
    case '*': case '-': case '.': case '@': case '_':
        return URL_ESCAPE_STRICT | URL_ESCAPE_NAME | URL_ESCAPE_PATH;
    case '+':
        return URL_ESCAPE_NAME | URL_ESCAPE_PATH;
    case '/':
        return URL_ESCAPE_PATH;
    default:
        return 0;
    }
}

static bool Url_NeedsEscape(unsigned char c, int mask, char kept)
{
    if (kept && c == (unsigned char)kept) return false;
    if (c < 0x20 || c >= 0x80) return true;
    return (Url_CharClass(c) & mask) == 0;
}

char *Url_Escape(const char *text, int mask, char kept)
{
    if (!text) text = "";
    size_t len = 0;
    for (const unsigned char *s = (const unsigned char *)text; *s; s++)
        len += Url_NeedsEscape(*s, mask, kept) ? 3 : 1;

    char *result = (char *)Mem_Alloc(len + 1);
    if (!result) return nullptr;
    char *w = result;
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        if (Url_NeedsEscape(*s, mask, kept)) {
            *w++ = '%';
            *w++ = kHexDigits[*s >> 4];
            *w++ = kHexDigits[*s & 15];
        } else {
            *w++ = (char)*s;
        }
    }
    *w = '\0';
    return result;
}

int Url_HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

static bool Url_IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char *Url_Unescape(char *text)
{
    if (!text) return nullptr;
    const char *r = text;
    char *w = text;
    while (*r) {
        // The second test is reached only when r[1] is not the NUL.
        if (r[0] == '%' && Url_IsHexDigit(r[1]) && Url_IsHexDigit(r[2])) {
            *w++ = (char)((Url_HexDigitValue(r[1]) * 16 + Url_HexDigitValue(r[2])) & 0xFF);
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return text;
}

int Url_FromLocalPath(char *path, size_t size)
{
    if (!path || size == 0) return 0;

    size_t len = 0;
    while (len < size - 1 && path[len]) len++;
    bool cut = path[len] != '\0'; // not terminated within the buffer
    path[len] = '\0';

    for (size_t i = 0; i < len; i++) {
        if (path[i] == ':') path[i] = '|';
        else if (path[i] == '\\') path[i] = '/';
    }

    // How many characters fit once escaped.
    size_t fit = 0, outLen = 0;
    while (fit < len) {
        size_t w = Url_NeedsEscape((unsigned char)path[fit], URL_ESCAPE_PATH, '|') ? 3 : 1;
        if (outLen + w > size - 1) break;
        outLen += w;
        fit++;
    }

    // Expand from the back: a character's output never starts before the
    // character itself, so nothing is overwritten before it has been read.
    path[outLen] = '\0';
    size_t w = outLen;
    for (size_t i = fit; i-- > 0;) {
        unsigned char c = (unsigned char)path[i];
        if (Url_NeedsEscape(c, URL_ESCAPE_PATH, '|')) {
            path[--w] = kHexDigits[c & 15];
            path[--w] = kHexDigits[c >> 4];
            path[--w] = '%';
        } else {
            path[--w] = (char)c;
        }
    }
    return (fit == len && !cut) ? 1 : 0;
}
