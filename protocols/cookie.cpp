// The cookie store: parsing "Set-Cookie" values and jar lines, domain and
// path defaulting, the store itself, the "Cookie" header and the jar's lines.
// The jar file's place and its safe rewriting are in cookiejar.cpp.
#include "protocols/cookie.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/httpmsg.h"
#include "protocols/httptext.h"

// Keeps the cookies that servers set and builds the "Cookie" header that sends them back. Response
// headers and jar lines go through the same parser; response cookies then get a checked domain and
// a default path, while jar lines are stored as written. The store is a list of domains, each with
// a sorted list of paths, each with its cookies. Building a header picks the domains that fit the
// host, walks their paths from the greatest down and deletes expired cookies it meets. Nothing
// here takes a lock, so callers must not use the store from several threads at once.
static CookieDomain *g_store;

CookieDomain *Cookie_StoreHead(void)
{
    return g_store;
}

// ------------------------------------------------------------- parsing

static int Cookie_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static const char *Cookie_SkipBlanks(const char *p)
{
    while (Cookie_IsBlank(*p)) p++;
    return p;
}

// A heap copy of [begin, end) without trailing blanks; none when memory ran
// out.
static char *Cookie_CopyTrimmed(const char *begin, const char *end)
{
    while (end > begin && Cookie_IsBlank(end[-1])) end--;
    return Str_NDup(begin, (size_t)(end - begin));
}

// Frees one cookie and returns its successor, so a loop can free a list and an assignment can
// unlink a cookie. The caller must update the link that pointed to it.
Cookie *Cookie_Free(Cookie *c)
{
    if (!c) return nullptr;
    Cookie *next = c->next;
    Mem_Free(c->name);
    Mem_Free(c->value);
    Mem_Free(c->expiresText);
    Mem_Free(c->domain);
    Mem_Free(c->path);
    Mem_Free(c);
    return next;
}

int Cookie_MonthIndex(const char *text)
{
    return HTTP_MonthIndex(text);
}

int32_t Cookie_GMTToTime(int year, int month, int day, int hour, int minute, int second)
{
    // Times outside 32 bits are pinned to the nearest limit, as a plain cast would turn them into
    // unrelated dates.
    int64_t t = HTTP_CivilToSeconds(year, month, day, hour, minute, second);
    if (t < INT32_MIN) return INT32_MIN;
    if (t > INT32_MAX) return INT32_MAX;
    return (int32_t)t;
}

int32_t Cookie_ParseDate(const char *text)
{
    int64_t t = 0;
    // A date that cannot be read makes a session cookie, not an expired one.
    if (!text || !HTTP_ParseDateWide(text, &t)) return COOKIE_SESSION;
    // Past 2038 the time no longer fits: the cookie lasts as long as it can.
    if (t > INT32_MAX) return INT32_MAX;
    // Dates before 1970 are past, whatever their exact value; -1 itself
    // means a session cookie.
    if (t < 0) return 0;
    return (int32_t)t;
}

// 1 when the item's name is the attribute, compared at its exact length.
static int Cookie_IsAttribute(const char *name, const char *attribute)
{
    return Str_CompareNoCase(name, attribute) == 0;
}

// Replaces *field by a copy of text: 1, or 0 when memory ran out.
static int Cookie_SetField(char **field, const char *text)
{
    // The copy is made first, so the old text survives when memory runs out.
    char *copy = Str_Dup(text);
    if (!copy) return 0;
    Mem_Free(*field);
    *field = copy;
    return 1;
}

// One "name=value" item into the cookie: 1, or 0 when memory ran out.
static int Cookie_TakeItem(Cookie *c, const char *name, const char *value, int hasValue)
{
    // Attributes are recognised before names, so an item called "path" or "expires" never becomes
    // the cookie's own name.
    if (Cookie_IsAttribute(name, "expires")) {
        if (!hasValue || !*value) {
            c->expiry = COOKIE_SESSION;
            return 1;
        }
        c->expiry = Cookie_ParseDate(value);
        return Cookie_SetField(&c->expiresText, value);
    }
    // An empty path or domain counts as not given and leaves the field for the defaults. Of
    // several values that are not empty, the last one wins.
    if (Cookie_IsAttribute(name, "path")) return !*value || Cookie_SetField(&c->path, value);
    if (Cookie_IsAttribute(name, "domain")) return !*value || Cookie_SetField(&c->domain, value);
    if (Cookie_IsAttribute(name, "secure")) {
        c->secure = 1;
        return 1;
    }
    // The first item that is no attribute names the cookie, and later ones are skipped without an
    // error: "id=7; path=/; x=1" stores id and ignores x.
    if (!*name || c->name) return 1;
    if (!Cookie_SetField(&c->name, name)) return 0;
    return !*value || Cookie_SetField(&c->value, value);
}

Cookie *Cookie_ParseSetCookie(const char *text)
{
    if (!text) return nullptr;
    Cookie *c = (Cookie *)Mem_Calloc(1, sizeof *c);
    if (!c) return nullptr;
    c->expiry = COOKIE_SESSION;
    const char *p = text;
    for (;;) {
        p = Cookie_SkipBlanks(p);
        if (!*p) break;
        // Only a semicolon ends an item, so the comma inside an expiry date is kept.
        const char *end = strchr(p, ';');
        if (!end) end = p + strlen(p);
        // The first '=' divides the item, so "k=a=b" has the name k and the value "a=b".
        const char *equals = (const char *)memchr(p, '=', (size_t)(end - p));
        char *name = Cookie_CopyTrimmed(p, equals ? equals : end);
        char *value = nullptr;
        if (equals) {
            const char *v = Cookie_SkipBlanks(equals + 1);
            value = Cookie_CopyTrimmed(v < end ? v : end, end);
        } else {
            value = Str_Dup("");
        }
        int ok = name && value && Cookie_TakeItem(c, name, value, equals != nullptr);
        Mem_Free(name);
        Mem_Free(value);
        // Only a lack of memory leads here. The whole cookie is given up, as one without its path
        // or domain would get the defaults and reach other pages than the server asked for.
        if (!ok) {
            Cookie_Free(c);
            return nullptr;
        }
        if (!*end) break;
        p = end + 1;
    }
    // An item list without a name sets nothing a server could ask back for.
    if (!c->name) {
        Cookie_Free(c);
        return nullptr;
    }
    return c;
}

// ------------------------------------------------------------ dates out

// Greenwich date of a day number since 1970 (proleptic Gregorian).
static void Cookie_CivilFromDays(int64_t z, int *year, int *month, int *day)
{
    // Counts days from 1 March of year 0, which puts a leap day at the end of its counted year.
    // Day 0, 1 January 1970, becomes 719468: era 4, day 135080 in it, year 369 of the era and so
    // 1969, day 306 of that year.
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives mp 10 and d 1, which is 1 January; January and
    // February belong to the next calendar year, so 1969 becomes 1970 below.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = (int)(y + (m <= 2));
    *month = (int)m;
    *day = (int)d;
}

// The buffer must hold COOKIE_DATE_SIZE bytes. Time 0 gives "Thu,  1-Jan-70 00:00:00 GMT", with
// the day padded by a blank and the year cut to two digits.
void Cookie_FormatDate(char *out, int32_t time)
{
    static const char kDays[] = "ThuFriSatSunMonTueWed"; // 1 January 1970 was a Thursday
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int64_t t = time;
    // Rounds down for negative times too, so secs stays within 0 to 86399: time -1 is second 86399
    // of day -1.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    int year, month, day;
    Cookie_CivilFromDays(days, &year, &month, &day);
    int weekday = (int)(((days % 7) + 7) % 7);
    snprintf(out, COOKIE_DATE_SIZE, "%.3s, %2d-%.3s-%02d %02d:%02d:%02d GMT", kDays + 3 * weekday,
             day, kMonths + 3 * (month - 1), ((year % 100) + 100) % 100, (int)(secs / 3600),
             (int)(secs / 60 % 60), (int)(secs % 60));
}

// ------------------------------------------------------------ domains

int Cookie_HasTooFewDots(const char *domain)
{
    static const char *const kTopLevel[] = {".com", ".edu", ".net", ".org", ".gov", ".mil", ".int"};
    if (!domain) return 1;
    int dots = 0;
    for (const char *p = domain; *p; p++)
        if (*p == '.') dots++;
    size_t n = strlen(domain);
    // Names under the listed endings need 2 dots, others 3. ".com" fails and ".mybank.com" passes;
    // ".co.uk" has only 2 and fails, while ".shop.co.uk" passes.
    int needed = 3;
    for (const char *top : kTopLevel) {
        size_t t = strlen(top);
        if (n >= t && Str_CompareNoCase(domain + n - t, top) == 0) needed = 2;
    }
    return dots < needed;
}

int Cookie_DomainMatches(const char *host, const char *domain)
{
    if (!host || !domain || !*domain) return 0;
    size_t h = strlen(host), d = strlen(domain);
    if (d > h || Str_CompareNoCase(host + h - d, domain) != 0) return 0;
    // "mybank.com" must not reach "evilmybank.com": the tail starts a label.
    return d == h || domain[0] == '.' || host[h - d - 1] == '.';
}

int Cookie_IsSecureURL(const Request *request)
{
    const char *url = request && request->url ? request->url->currentURL : nullptr;
    return url && Str_CompareNoCaseN(url, "https:", 6) == 0;
}

char *Cookie_HostOfURL(const char *url)
{
    char *host = Url_Parse(url ? url : "", "", URL_PART_HOST);
    if (!host) return nullptr;
    char *at = strrchr(host, '@');
    if (at) memmove(host, at + 1, strlen(at + 1) + 1);
    char *colon = strchr(host, ':');
    if (colon) *colon = '\0';
    return host;
}

// The URL's path with its '/' and without any query (heap).
static char *Cookie_PathOfURL(const char *url)
{
    char *path = Url_Parse(url ? url : "", "", URL_PART_PATH | URL_PART_PUNCT);
    if (!path) return nullptr;
    char *query = strchr(path, '?');
    if (query) *query = '\0';
    return path;
}

char *Cookie_DirectoryOfURL(const char *url)
{
    char *path = Cookie_PathOfURL(url);
    if (!path) return nullptr;
    // Keeps everything up to the last slash: "/shop/cart.html" gives "/shop/". At worst slash[1]
    // is the terminator already there.
    char *slash = strrchr(path, '/');
    if (slash)
        slash[1] = '\0';
    else if (!Cookie_SetField(&path, "/"))
        return nullptr;
    return path;
}

int Cookie_SetDomain(Cookie *c, const char *host)
{
    // A declared domain is kept only if it covers the host and has enough dots. Otherwise the
    // cookie is not refused but tied to the host that sent it.
    if (c->domain && Cookie_DomainMatches(host, c->domain) && !Cookie_HasTooFewDots(c->domain))
        return 1;
    return Cookie_SetField(&c->domain, host ? host : "");
}

int Cookie_SetDefaultPath(Cookie *c, const char *directory)
{
    if (c->path) return 1;
    return Cookie_SetField(&c->path, directory ? directory : "/");
}

// -------------------------------------------------------------- the store

CookieDomain *Cookie_FindDomain(const char *host, int exact, CookieDomain *after)
{
    // Passing the last result as after continues the search behind it, which lets a caller visit
    // each fitting domain in turn. That node must still be in the store.
    for (CookieDomain *d = after ? after->next : g_store; d; d = d->next) {
        if (exact ? Str_CompareNoCase(d->domain, host) == 0 : Cookie_DomainMatches(host, d->domain))
            return d;
    }
    return nullptr;
}

static void Cookie_FreePaths(CookiePath *p)
{
    while (p) {
        CookiePath *next = p->next;
        for (Cookie *c = p->first; c;) c = Cookie_Free(c);
        Mem_Free(p->path);
        Mem_Free(p);
        p = next;
    }
}

void Cookie_FreeAll(void)
{
    while (g_store) {
        CookieDomain *next = g_store->next;
        Cookie_FreePaths(g_store->firstPath);
        Mem_Free(g_store->domain);
        Mem_Free(g_store);
        g_store = next;
    }
}

// The path node of the domain equal to path, made in ascending place when
// missing; none when memory ran out.
static CookiePath *Cookie_PathNode(CookieDomain *d, const char *path)
{
    CookiePath *prev = nullptr, *p = d->firstPath;
    // Stops at the equal node or at the first greater one, before which a new node belongs.
    while (p && Str_CompareNoCase(p->path, path) < 0) {
        prev = p;
        p = p->next;
    }
    if (p && Str_CompareNoCase(p->path, path) == 0) return p;
    CookiePath *fresh = (CookiePath *)Mem_Calloc(1, sizeof *fresh);
    if (!fresh || !(fresh->path = Str_Dup(path))) {
        Mem_Free(fresh);
        return nullptr;
    }
    // Both directions must stay linked, because the header is built by walking the paths
    // backwards.
    fresh->prev = prev;
    fresh->next = p;
    if (p) p->prev = fresh;
    if (prev)
        prev->next = fresh;
    else
        d->firstPath = fresh;
    return fresh;
}

// Takes over c in each case: on 1 it is in the store, on 0 it has been freed, so the caller must
// not touch it after a failure.
int Cookie_Store(Cookie *c)
{
    if (!c || !c->name || !c->domain || !c->path) {
        Cookie_Free(c);
        return 0;
    }
    CookieDomain *d = Cookie_FindDomain(c->domain, 1, nullptr);
    if (!d) {
        d = (CookieDomain *)Mem_Calloc(1, sizeof *d);
        if (!d || !(d->domain = Str_Dup(c->domain))) {
            Mem_Free(d);
            Cookie_Free(c);
            return 0;
        }
        d->next = g_store;
        g_store = d;
    }
    CookiePath *p = Cookie_PathNode(d, c->path);
    if (!p) {
        Cookie_Free(c);
        return 0;
    }
    // A cookie with the same name is replaced where it stands. This is also how a server deletes
    // one: it sends the name again with a past date, and the next header built for that path drops
    // it.
    for (Cookie **link = &p->first; *link; link = &(*link)->next) {
        if (Str_CompareNoCase((*link)->name, c->name) == 0) {
            c->next = (*link)->next;
            (*link)->next = nullptr;
            Cookie_Free(*link);
            *link = c;
            return 1;
        }
    }
    c->next = p->first;
    p->first = c;
    return 1;
}

void Cookie_ProcessResponse(HTTPHeader *first, Request *request)
{
    const char *url = request && request->url ? request->url->currentURL : nullptr;
    if (!url) return;
    char *host = nullptr, *directory = nullptr;
    for (HTTPHeader *h = first; h; h = h->next) {
        if (!h->name || Str_CompareNoCase(h->name, "Set-Cookie") != 0 || !h->value) continue;
        Cookie *c = Cookie_ParseSetCookie(h->value);
        if (!c) continue;
        // Host and directory are worked out at the first usable cookie and shared by the rest of
        // the response.
        if (!host) host = Cookie_HostOfURL(url);
        if (!directory) directory = Cookie_DirectoryOfURL(url);
        // A failure costs only this cookie; the loop goes on with the next header.
        if (!host || !directory || !Cookie_SetDomain(c, host) || !Cookie_SetDefaultPath(c, directory)) {
            Cookie_Free(c);
            continue;
        }
        Cookie_Store(c);
    }
    Mem_Free(host);
    Mem_Free(directory);
}

// --------------------------------------------------------- the header

// Appends the cookies of one domain whose paths lead the request path,
// greatest path first; expired cookies are deleted on the way. 0 when memory
// ran out.
static int Cookie_EmitDomain(Buf *out, CookieDomain *d, const char *path, int secure, int32_t now)
{
    // A path sorts before the longer paths that begin with it, such as "/" before "/shop/". Going
    // from the last node backwards therefore puts the most specific cookies first.
    CookiePath *last = d->firstPath;
    while (last && last->next) last = last->next;
    for (CookiePath *p = last; p; p = p->prev) {
        if (Str_CompareNoCaseN(path, p->path, strlen(p->path)) != 0) continue;
        for (Cookie **link = &p->first; *link;) {
            Cookie *c = *link;
            // The session value has to be ruled out first: it is -1 and would pass for a time long
            // gone.
            if (c->expiry != COOKIE_SESSION && c->expiry < now) {
                *link = Cookie_Free(c);
                continue;
            }
            // Moves on only past a cookie that stays. After a deletion the link already leads to
            // the next one.
            link = &c->next;
            if (c->secure && !secure) continue;
            // Text already in the buffer calls for a separator, even when it came from another
            // domain.
            if (Buf_Length(out) > 0 && Buf_Append(out, "; ", 2) < 0) return 0;
            if (Buf_Append(out, c->name, (uint32_t)strlen(c->name)) < 0 || Buf_Append(out, "=", 1) < 0)
                return 0;
            if (c->value && Buf_Append(out, c->value, (uint32_t)strlen(c->value)) < 0) return 0;
        }
    }
    return 1;
}

// An empty string means that no cookie applies, null that memory ran out. The caller frees the
// text.
char *Cookie_HeaderText(const char *url, int secure)
{
    char *host = Cookie_HostOfURL(url);
    char *path = Cookie_PathOfURL(url);
    Buf *out = host && path ? Buf_New() : nullptr;
    int ok = out != nullptr;
    int32_t now = (int32_t)time(nullptr);
    CookieDomain *exact = ok ? Cookie_FindDomain(host, 1, nullptr) : nullptr;
    if (exact) ok = Cookie_EmitDomain(out, exact, path, secure, now);
    // The host's own domain went first. This search finds it again, since a host matches itself,
    // so it is skipped to keep its cookies from being sent twice.
    for (CookieDomain *d = nullptr; ok && (d = Cookie_FindDomain(host, 0, d));)
        if (d != exact) ok = Cookie_EmitDomain(out, d, path, secure, now);
    char *text = nullptr;
    if (ok) text = Str_NDup(Buf_Data(out) ? Buf_Data(out) : "", Buf_Length(out));
    Buf_Free(out);
    Mem_Free(host);
    Mem_Free(path);
    return text;
}

int Cookie_AddRequestHeader(HTTPMsg *message, Request *request)
{
    if (!message) return 1;
    const char *url = request && request->url ? request->url->currentURL : nullptr;
    // Built before the old headers are removed, so a failure here leaves the message unchanged.
    // Without a URL the text is empty, and old "Cookie" headers are removed with none added.
    char *text = url ? Cookie_HeaderText(url, Cookie_IsSecureURL(request)) : Str_Dup("");
    if (!text) return 0;
    while (HTTPHeader *old = HTTPMsg_FindHeader(message, "Cookie")) {
        HTTPMsg_RemoveHeader(message, old);
        // Cut off from its neighbours, so that freeing this header cannot run on into those still
        // in the message.
        old->next = nullptr;
        HTTPMsg_FreeHeaders(old);
    }
    int ok = !*text || HTTPMsg_AppendHeader(message, "Cookie", text);
    Mem_Free(text);
    return ok;
}

// --------------------------------------------------------------- the jar

void Cookie_ReadJar(FILE *file)
{
    Buf *all = Buf_New();
    if (!all) return;
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0)
        if (Buf_Append(all, piece, (uint32_t)n) < 0) break;
    // The extra zero ends a last line that has no line break and gives the loop below a byte it
    // may overwrite there.
    if (Buf_AppendChar(all, '\0') < 0) {
        Buf_Free(all);
        return;
    }
    char *p = Buf_Data(all);
    // Points at the added zero. A CR LF pair leaves an empty line between its two characters,
    // which the loop skips.
    char *end = p + Buf_Length(all) - 1;
    while (p < end) {
        char *line = p;
        while (p < end && *p != '\r' && *p != '\n' && *p != '\0') p++;
        *p++ = '\0';
        if (!*line) continue;
        // The jar's lines are stored as written: no defaulting, no checks.
        Cookie *c = Cookie_ParseSetCookie(line);
        if (c) Cookie_Store(c);
    }
    Buf_Free(all);
}

int Cookie_WriteJar(FILE *file)
{
    int32_t now = (int32_t)time(nullptr);
    int ok = 1;
    for (CookieDomain *d = g_store; d; d = d->next)
        for (CookiePath *p = d->firstPath; p; p = p->next)
            for (Cookie *c = p->first; c; c = c->next) {
                // Session cookies last only as long as the store. Expired ones are left out of the
                // file but not removed from memory here.
                if (c->expiry == COOKIE_SESSION || c->expiry < now) continue;
                char date[COOKIE_DATE_SIZE];
                Cookie_FormatDate(date, c->expiry);
                // Uses the form that Cookie_ParseSetCookie reads back, one cookie a line. A failed
                // write does not stop the loop; it is remembered and returned as 0.
                if (fprintf(file, "%s=%s; expires=%s; path=%s; domain=%s%s", c->name,
                            c->value ? c->value : "", date, c->path, c->domain,
                            c->secure ? "; secure\n" : "\n") < 0)
                    ok = 0;
            }
    return ok;
}
