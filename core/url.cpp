// URL grammar, resolution against a base, and path simplification.
#include "core/url.h"

#include <string.h>

#include "core/mem.h"

// Heap copy of at most max characters of text (none counts as empty).
static char *Url_CopyCut(const char *text, size_t max)
{
    if (!text) text = "";
    size_t len = 0;
    while (len < max && text[len]) len++;
    char *copy = (char *)Mem_Alloc(len + 1);
    if (!copy) return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

void Url_Split(char *text, UrlParts *parts)
{
    if (!parts) return;
    memset(parts, 0, sizeof(*parts));
    if (!text) return;

    // Taken before any NUL is written: the anchor scan covers the whole text.
    size_t len = strlen(text);

    char *rest = text;
    for (char *s = text; *s && *s != '/' && *s != '#'; s++) {
        if (*s == ':') {
            *s = '\0';
            parts->access = text;
            rest = s + 1;
        }
    }

    for (size_t i = len; i-- > 0;) {
        if (text[i] == '#') {
            text[i] = '\0';
            parts->anchor = text + i + 1;
        }
    }

    if (rest[0] == '/' && rest[1] == '/') {
        parts->host = rest + 2;
        char *slash = strchr(parts->host, '/');
        if (slash) {
            *slash = '\0';
            parts->absolute = slash + 1;
        }
    } else if (rest[0] == '/') {
        parts->absolute = rest + 1;
    } else if (rest[0]) {
        parts->relative = rest;
    }
}

// Output buffer for Url_Parse. Appends never write past cap.
struct UrlOut {
    char *text;
    size_t len;
    size_t cap; // bytes, the NUL included
};

static void UrlOut_Put(UrlOut *out, const char *s)
{
    size_t n = strlen(s);
    size_t room = out->cap - 1 - out->len;
    if (n > room) n = room;
    memcpy(out->text + out->len, s, n);
    out->len += n;
    out->text[out->len] = '\0';
}

static void UrlOut_Cut(UrlOut *out, size_t len)
{
    if (len < out->len) {
        out->len = len;
        out->text[len] = '\0';
    }
}

// Drops a default port and a trailing '.' from the host part that starts at
// hostStart in the output.
static void Url_TidyHost(UrlOut *out, size_t hostStart, const char *access)
{
    char *host = out->text + hostStart;
    char *colon = strchr(host, ':');
    if (access && colon) {
        if ((strcmp(colon, ":80") == 0 && strcmp(access, "http") == 0) ||
            (strcmp(colon, ":70") == 0 && strcmp(access, "gopher") == 0)) {
            UrlOut_Cut(out, (size_t)(colon - out->text));
            colon = nullptr;
        }
    }
    char *end = colon ? colon : out->text + out->len;
    if (end > host && end[-1] == '.') {
        memmove(end - 1, end, strlen(end) + 1);
        out->len--;
    }
}

// Url_Parse with texts and result cut to max characters.
static char *Url_ParseLimited(const char *name, const char *base, int wanted, size_t max)
{
    char *givenText = Url_CopyCut(name, max);
    char *relatedText = Url_CopyCut(base, max);
    // Every part of the result comes from one of the two texts, once, plus a
    // few punctuation characters.
    size_t cap = (givenText ? strlen(givenText) : 0) + (relatedText ? strlen(relatedText) : 0) + 8;
    char *result = (givenText && relatedText) ? (char *)Mem_Alloc(cap) : nullptr;
    if (!result) {
        Mem_Free(givenText);
        Mem_Free(relatedText);
        return nullptr;
    }
    UrlOut out = {result, 0, cap};
    result[0] = '\0';

    UrlParts given, related;
    Url_Split(givenText, &given);
    Url_Split(relatedText, &related);

    const bool punct = (wanted & URL_PART_PUNCT) != 0;

    // "http://host" means "http://host/".
    if (given.access && given.host && !given.absolute)
        given.absolute = given.host + strlen(given.host);

    const char *access = given.access ? given.access : related.access;
    if ((wanted & URL_PART_ACCESS) && access) {
        UrlOut_Put(&out, access);
        if (punct) UrlOut_Put(&out, ":");
    }

    // Nothing is inherited across schemes.
    if (given.access && related.access && strcmp(given.access, related.access) != 0) {
        related.host = nullptr;
        related.absolute = nullptr;
        related.relative = nullptr;
        related.anchor = nullptr;
    }

    if ((wanted & URL_PART_HOST) && (given.host || related.host)) {
        if (punct) UrlOut_Put(&out, "//");
        size_t hostStart = out.len;
        UrlOut_Put(&out, given.host ? given.host : related.host);
        Url_TidyHost(&out, hostStart, access);
    }

    // Nor across hosts.
    if (given.host && related.host && strcmp(given.host, related.host) != 0) {
        related.absolute = nullptr;
        related.relative = nullptr;
        related.anchor = nullptr;
    }

    // The base's anchor names a place in the base document only; a name that
    // leads anywhere else does not take it along.
    if (given.host || given.absolute || given.relative) related.anchor = nullptr;

    if (wanted & URL_PART_PATH) {
        if (given.absolute) {
            if (punct) UrlOut_Put(&out, "/");
            UrlOut_Put(&out, given.absolute);
        } else if (related.absolute) {
            UrlOut_Put(&out, "/");
            UrlOut_Put(&out, related.absolute);
            if (given.relative) {
                // Replace the last segment of the base path (its query aside).
                char *query = strchr(out.text, '?');
                char *limit = query ? query : out.text + out.len;
                char *slash = nullptr;
                for (char *s = out.text; s < limit; s++)
                    if (*s == '/') slash = s;
                if (slash) UrlOut_Cut(&out, (size_t)(slash + 1 - out.text));
                UrlOut_Put(&out, given.relative);
                Url_Simplify(out.text);
                out.len = strlen(out.text);
            }
        } else if (given.relative) {
            if ((wanted & URL_PART_HOST) && (given.host || related.host) && punct &&
                (out.len == 0 || out.text[out.len - 1] != '/'))
                UrlOut_Put(&out, "/");
            UrlOut_Put(&out, given.relative);
        } else if (related.relative) {
            UrlOut_Put(&out, related.relative);
        } else {
            UrlOut_Put(&out, "/");
        }
    }

    if ((wanted & URL_PART_ANCHOR) && (given.anchor || related.anchor)) {
        if (punct) UrlOut_Put(&out, "#");
        UrlOut_Put(&out, given.anchor ? given.anchor : related.anchor);
    }

    UrlOut_Cut(&out, max);
    Mem_Free(givenText);
    Mem_Free(relatedText);
    return result;
}

char *Url_Parse(const char *name, const char *base, int wanted)
{
    return Url_ParseLimited(name, base, wanted, URL_MAX);
}

char *Url_ParseWhole(const char *name, const char *base, int wanted)
{
    return Url_ParseLimited(name, base, wanted, (size_t)-1);
}

void Url_CopyOverlapping(char *destination, const char *source)
{
    if (!destination || !source) return;
    memmove(destination, source, strlen(source) + 1);
}

void Url_Simplify(char *path)
{
    if (!path) return;

    char *p = path;
    while (*p == '/' || *p == '.') p++;

    while (*p) {
        if (*p != '/') {
            p++;
            continue;
        }
        if (p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0')) {
            char *prev = nullptr;
            for (char *s = p; s > path;) {
                if (*--s == '/') {
                    prev = s;
                    break;
                }
            }
            if (!prev) {
                p++;
            } else if (prev - path >= 2 && prev[-1] == '/') {
                // prev ends the "//" before a host: never climb above it.
                Url_CopyOverlapping(p, p + 3);
            } else if (strncmp(prev, "/../", 4) != 0) {
                Url_CopyOverlapping(prev, p + 3);
                if (!path[0]) {
                    path[0] = '/';
                    path[1] = '\0';
                }
                p = prev;
            } else {
                p++;
            }
        } else if (p[1] == '.' && (p[2] == '/' || p[2] == '\0')) {
            Url_CopyOverlapping(p, p + 2);
            // "/a/../." comes back to the leading slash: keep it.
            if (!path[0]) {
                path[0] = '/';
                path[1] = '\0';
            }
            if (*p) p++;
        } else {
            p++;
        }
    }
}

char *Url_WithoutPassword(const char *url)
{
    if (!url) url = "";
    size_t n = strlen(url);
    char *copy = (char *)Mem_Alloc(n + 1);
    if (!copy) return nullptr;
    memcpy(copy, url, n + 1);
    const char *slashes = strstr(url, "://");
    // The scheme ends at the first ':' of the text.
    if (!slashes || strchr(url, ':') != slashes) return copy;
    const char *host = slashes + 3;
    size_t hostLength = strcspn(host, "/?#");
    const char *at = nullptr;
    for (size_t i = 0; i < hostLength; i++)
        if (host[i] == '@') at = host + i;
    if (!at) return copy;
    const char *colon = (const char *)memchr(host, ':', (size_t)(at - host));
    if (!colon) return copy;
    // Without a user name the '@' goes too.
    size_t keep = (size_t)(colon - url);
    size_t from = (size_t)(at - url) + (colon == host ? 1 : 0);
    memmove(copy + keep, copy + from, n - from + 1);
    return copy;
}
