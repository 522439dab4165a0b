// The cookie store: the cookies servers set with "Set-Cookie", sent back in
// a "Cookie" header with every HTTP request. Persistent cookies survive the
// session in "cookie.jar" in the Windows directory.
//
// The store is a list of domains, newest first; each domain holds its paths
// in ascending order (without regard to case), each path its cookies, newest
// first, names unique without regard to case.
#ifndef CORVEX_PROTOCOLS_COOKIE_H
#define CORVEX_PROTOCOLS_COOKIE_H

#include <stdint.h>
#include <stdio.h>

struct HTTPHeader;
struct HTTPMsg;
struct Request;

enum {
    COOKIE_SESSION = -1, // expiry of a cookie that ends with the session
    COOKIE_DATE_SIZE = 32
};

// One cookie (allocated zeroed); every string owned.
struct Cookie {
    Cookie *next;
    char *name;
    char *value;       // or none
    char *expiresText; // as received, or none
    char *domain;
    char *path;
    int32_t secure;    // 1 when "secure" was given
    int32_t expiry;    // seconds since 1970 UTC; COOKIE_SESSION for none
};

struct CookiePath {
    CookiePath *next;
    CookiePath *prev;
    char *path;        // copy of the first cookie's path
    Cookie *first;
};

struct CookieDomain {
    CookieDomain *next;
    CookiePath *firstPath;
    char *domain;
};

// The head of the store (newest domain first), or none when empty.
CookieDomain *Cookie_StoreHead(void);

// Stores the cookies of every "Set-Cookie" header of the list for the
// request's current URL.
void Cookie_ProcessResponse(HTTPHeader *first, Request *request);
// Sets the "Cookie" header of a request message: 1, or 0 when memory ran
// out (no header is set then).
int Cookie_AddRequestHeader(HTTPMsg *message, Request *request);
// The "Cookie" header's text for a request of the URL (heap; "" when no
// cookie matches), or none when memory ran out. Expired cookies met on the
// way are deleted.
char *Cookie_HeaderText(const char *url, int secure);

// The cookie file, read at start-up (the store is emptied first) and written
// at exit (then the store is freed): 1 on success, 0 when the file could not
// be opened.
int Cookie_LoadJar(void);
int Cookie_SaveJar(void);
// The jar's path (Windows directory + "cookie.jar") into buffer.
int Cookie_JarPath(char *buffer, size_t size);
// Reads every line of an open jar into the store; writes every persistent
// unexpired cookie, one line each: 1, or 0 when writing failed.
void Cookie_ReadJar(FILE *file);
int Cookie_WriteJar(FILE *file);
// Frees every cookie of the store.
void Cookie_FreeAll(void);

// One "Set-Cookie" value or one jar line; none when it names no cookie or
// memory ran out.
Cookie *Cookie_ParseSetCookie(const char *text);
// An "expires" value: seconds since 1970 UTC, clamped to the 32-bit range,
// or COOKIE_SESSION when it is no date.
int32_t Cookie_ParseDate(const char *text);
// 0 to 11 for "jan" to "dec" (first three letters, any case), 0 otherwise.
int Cookie_MonthIndex(const char *text);
// Greenwich date and time to seconds since 1970, clamped to the 32-bit range.
int32_t Cookie_GMTToTime(int year, int month, int day, int hour, int minute, int second);
// "Wdy, DD-Mon-YY HH:MM:SS GMT" (a blank for a leading zero of the day) into
// out (COOKIE_DATE_SIZE bytes).
void Cookie_FormatDate(char *out, int32_t time);

// 1 when the domain has fewer dots than it needs: 2 when it ends with one of
// the seven top-level names, 3 otherwise.
int Cookie_HasTooFewDots(const char *domain);
// 1 when host is the domain or lies inside it: the host ends with the
// domain (any case) at a label boundary.
int Cookie_DomainMatches(const char *host, const char *domain);
int Cookie_IsSecureURL(const Request *request);
// The host of a URL without user, colon and port; the directory of its path
// up to and including the last '/' (both heap, none when memory ran out).
char *Cookie_HostOfURL(const char *url);
char *Cookie_DirectoryOfURL(const char *url);

// Defaulting of a received cookie: the domain attribute is kept only when
// the host lies in it and it has enough dots, else it becomes the host; a
// cookie without a path gets the directory. 1, or 0 when memory ran out.
int Cookie_SetDomain(Cookie *cookie, const char *host);
int Cookie_SetDefaultPath(Cookie *cookie, const char *directory);
// Puts the cookie into the store (replacing one of the same domain, path and
// name): 1, or 0 when memory ran out (the cookie is then freed).
int Cookie_Store(Cookie *cookie);
// The domain node after `after` (from the head when none) that equals the
// host (exact) or that the host lies in.
CookieDomain *Cookie_FindDomain(const char *host, int exact, CookieDomain *after);
// Frees one cookie and gives the next.
Cookie *Cookie_Free(Cookie *cookie);

#endif
