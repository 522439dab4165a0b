// Proxy choice, the "No_Proxy" list and the URL record of a load.
#include "core/url.h"

#include <string.h>

#include "core/mem.h"

static UrlProxySettings g_proxySettings; // all none: every load goes direct

void Url_SetProxySettings(const UrlProxySettings *settings)
{
    if (settings) g_proxySettings = *settings;
    else memset(&g_proxySettings, 0, sizeof(g_proxySettings));
}

// Decimal digits from s up to end (none: up to the first non-digit). Large
// values are held at a bound so that they never overflow; no real port
// reaches it.
static long Proxy_ReadPort(const char *s, const char *end)
{
    long value = 0;
    for (; (!end || s < end) && *s >= '0' && *s <= '9'; s++) {
        if (value < 1000000) value = value * 10 + (*s - '0');
    }
    return value;
}

// The access as Url_Split finds it: the text before the first ':' that comes
// before any '/' or '#'. Gives its length, 0 with no access.
static size_t Proxy_AccessLength(const char *url)
{
    for (const char *s = url; *s && *s != '/' && *s != '#'; s++)
        if (*s == ':') return (size_t)(s - url);
    return 0;
}

static bool Proxy_IsSeparator(char c)
{
    unsigned char u = (unsigned char)c;
    return u <= 0x20 || u == 0x7F || c == ',';
}

int Proxy_IsExcludedBy(const char *url, const char *noProxy)
{
    if (!noProxy || !noProxy[0] || !url) return 0;

    char *host = Url_Parse(url, "", URL_PART_HOST);
    if (!host) return 0;
    if (!host[0]) {
        Mem_Free(host);
        return 0;
    }

    long port = 0;
    char *colon = strrchr(host, ':');
    if (colon) {
        *colon = '\0';
        port = Proxy_ReadPort(colon + 1, nullptr);
    } else {
        size_t n = Proxy_AccessLength(url);
        if (n == 4 && strncmp(url, "http", 4) == 0) port = 80;
        else if (n == 6 && strncmp(url, "gopher", 6) == 0) port = 70;
        else if (n == 3 && strncmp(url, "ftp", 3) == 0) port = 21;
        else if (n == 5 && strncmp(url, "https", 5) == 0) port = 443;
    }
    if (port == 0) port = 80;
    size_t hostLen = strlen(host);

    int excluded = 0;
    const char *p = noProxy;
    for (;;) {
        while (*p && Proxy_IsSeparator(*p)) p++;
        if (!*p) break;
        const char *entry = p;
        while (*p && !Proxy_IsSeparator(*p)) p++;

        const char *entryColon = nullptr;
        for (const char *s = entry; s < p; s++)
            if (*s == ':') entryColon = s;
        size_t suffixLen = (size_t)((entryColon ? entryColon : p) - entry);
        long entryPort = entryColon ? Proxy_ReadPort(entryColon + 1, p) : 0;

        if (entryPort != 0 && entryPort != port) continue;
        if (suffixLen == 0 ||
            (suffixLen <= hostLen && memcmp(host + hostLen - suffixLen, entry, suffixLen) == 0)) {
            excluded = 1;
            break;
        }
    }
    Mem_Free(host);
    return excluded;
}

int Proxy_IsExcluded(const char *url)
{
    return Proxy_IsExcludedBy(url, g_proxySettings.noProxy);
}

int32_t Proxy_KindForURLWith(const char *url, const UrlProxySettings *settings)
{
    if (!url || !settings) return PROXY_DIRECT;
    const char *colon = strchr(url, ':');
    if (!colon) return PROXY_DIRECT;
    size_t n = (size_t)(colon - url);
    if (n == 0 || n >= 16) return PROXY_DIRECT;

    const char *server;
    int32_t kind;
    if (n == 3 && strncmp(url, "ftp", 3) == 0) {
        server = settings->ftpProxy;
        kind = PROXY_FTP;
    } else if (n == 6 && strncmp(url, "gopher", 6) == 0) {
        server = settings->gopherProxy;
        kind = PROXY_GOPHER;
    } else if (n == 4 && strncmp(url, "http", 4) == 0) {
        server = settings->httpProxy;
        kind = PROXY_HTTP;
    } else {
        return PROXY_DIRECT;
    }
    if (!server || !server[0]) return PROXY_DIRECT;
    if (Proxy_IsExcludedBy(url, settings->noProxy)) return PROXY_DIRECT;
    return kind;
}

int32_t Proxy_KindForURL(const char *url)
{
    return Proxy_KindForURLWith(url, &g_proxySettings);
}

static char *UrlRec_Dup(const char *s, size_t n)
{
    char *copy = (char *)Mem_Alloc(n + 1);
    if (!copy) return nullptr;
    memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

UrlRecord *UrlRec_New(const char *url)
{
    if (!url) url = "";
    UrlRecord *rec = (UrlRecord *)Mem_Calloc(1, sizeof(UrlRecord));
    if (!rec) return nullptr;

    const char *hash = strrchr(url, '#');
    size_t urlLen = hash ? (size_t)(hash - url) : strlen(url);
    rec->askedURL = UrlRec_Dup(url, urlLen);
    rec->currentURL = UrlRec_Dup(url, urlLen);
    bool ok = rec->askedURL && rec->currentURL;
    if (hash) {
        size_t anchorLen = strlen(hash + 1);
        rec->askedAnchor = UrlRec_Dup(hash + 1, anchorLen);
        rec->currentAnchor = UrlRec_Dup(hash + 1, anchorLen);
        ok = ok && rec->askedAnchor && rec->currentAnchor;
    }
    if (!ok) {
        UrlRec_Free(rec);
        return nullptr;
    }
    rec->proxyKind = Proxy_KindForURL(url);
    return rec;
}

int32_t UrlRec_Set(UrlRecord *record, const char *url)
{
    if (!record) return -1;
    if (!url) url = "";
    Mem_Free(record->currentURL);
    Mem_Free(record->currentAnchor);
    record->currentURL = nullptr;
    record->currentAnchor = nullptr;

    const char *hash = strrchr(url, '#');
    record->currentURL = UrlRec_Dup(url, hash ? (size_t)(hash - url) : strlen(url));
    const char *anchor = hash ? hash + 1 : record->askedAnchor;
    if (anchor) record->currentAnchor = UrlRec_Dup(anchor, strlen(anchor));
    record->proxyKind = Proxy_KindForURL(url);

    // A half-set record would load the wrong place: leave it with no URL.
    if (!record->currentURL || (anchor && !record->currentAnchor)) {
        Mem_Free(record->currentURL);
        Mem_Free(record->currentAnchor);
        record->currentURL = nullptr;
        record->currentAnchor = nullptr;
        return -1;
    }
    return record->proxyKind;
}

void UrlRec_Free(UrlRecord *record)
{
    if (!record) return;
    Mem_Free(record->askedURL);
    Mem_Free(record->currentURL);
    Mem_Free(record->askedAnchor);
    Mem_Free(record->currentAnchor);
    Mem_Free(record);
}
