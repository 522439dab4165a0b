// URL parsing and resolution, escaping, the URL record of a load and the
// choice of proxy. Plain functions on 8-bit strings; heap results come from
// Mem_Alloc and are released with Mem_Free.
#ifndef CORVEX_CORE_URL_H
#define CORVEX_CORE_URL_H

#include <stddef.h>
#include <stdint.h>

enum {
    URL_MAX = 1024 // longest name, base or result that Url_Parse handles
};

// Parts wanted from Url_Parse (a bit set).
enum {
    URL_PART_PUNCT = 1,   // ":" after the access, "//", "/" before a path, "#"
    URL_PART_ANCHOR = 2,
    URL_PART_PATH = 4,
    URL_PART_HOST = 8,    // with any port
    URL_PART_ACCESS = 16, // the scheme
    URL_PART_ALL = 31
};

// Escape class masks for Url_Escape. Letters, digits and * - . @ _ are in
// every class; URL_ESCAPE_NAME also keeps '+', URL_ESCAPE_PATH '+' and '/'.
enum {
    URL_ESCAPE_STRICT = 1,
    URL_ESCAPE_NAME = 2,
    URL_ESCAPE_PATH = 4
};

// How a load reaches its server.
enum {
    PROXY_DIRECT = 0,
    PROXY_HTTP = 1,
    PROXY_GOPHER = 2,
    PROXY_FTP = 3
};

// The parts of a URL text split in place; each points into the text, or is
// none when the part is not written.
struct UrlParts {
    char *access;   // scheme
    char *host;     // with a port when one is written
    char *absolute; // path after the leading '/', without that '/'
    char *relative;
    char *anchor;
};

// The URL of one load. Owns its four strings.
struct UrlRecord {
    int32_t proxyKind;   // PROXY_*
    char *askedURL;      // as asked, without anchor
    char *currentURL;    // as asked, replaced on a redirection; no anchor
    char *askedAnchor;   // text after the last '#', or none
    char *currentAnchor;
};

// The proxy settings that the proxy choice reads. Each text may be none or
// empty; a non-empty proxy text means "use that proxy".
struct UrlProxySettings {
    const char *httpProxy;   // "HTTP_Proxy_Server"
    const char *gopherProxy; // "Gopher_Proxy_Server"
    const char *ftpProxy;    // "FTP_Proxy_Server"
    const char *noProxy;     // "No_Proxy": host suffixes with optional ports
};

// Splits text in place. No text clears every part.
void Url_Split(char *text, UrlParts *parts);

// The wanted parts (URL_PART_*) of name resolved against base, as a new heap
// string; none when memory runs out. None counts as empty. Name and base are
// cut to URL_MAX characters first, and so is the result.
char *Url_Parse(const char *name, const char *base, int wanted);
// The same without cutting anything: the whole result however long.
char *Url_ParseWhole(const char *name, const char *base, int wanted);

// A heap copy of the URL without the password of its user part
// ("ftp://user:secret@host/" gives "ftp://user@host/"), for URLs that are
// written to files; none when memory runs out. None counts as empty.
char *Url_WithoutPassword(const char *url);

// Removes "." and ".." segments in place.
void Url_Simplify(char *path);

// Copies source over destination; the two may overlap. Nothing happens when
// either is none.
void Url_CopyOverlapping(char *destination, const char *source);

// New heap string with every byte below 0x20, every byte from 0x80 and every
// character outside the class mask written as "%XX"; kept is never escaped
// (0 for none). None counts as empty; none when memory runs out.
char *Url_Escape(const char *text, int mask, char kept);

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f'; any other character gives
// its code less that of 'a' plus 10.
int Url_HexDigitValue(char c);

// Decodes "%XX" in place where XX are two hexadecimal digits; a '%' not
// followed by two of them is kept as it is. Gives text (none stays none).
char *Url_Unescape(char *text);

// Makes a local path URL-like in place: ':' to '|', '\' to '/', then escaped
// as a path keeping '|'. size is the size of the buffer at path, the NUL
// included. Gives 1 when the whole escaped text fit, 0 when it was cut (at a
// character boundary, never inside an escape) or there is no buffer.
int Url_FromLocalPath(char *path, size_t size);

// Installs the settings that Proxy_KindForURL, Proxy_IsExcluded and the URL
// records read. The four pointers are copied, not the texts, so they must
// stay valid and may change in place. None means every load goes direct.
void Url_SetProxySettings(const UrlProxySettings *settings);

// Proxy kind (PROXY_*) for the URL under the installed settings.
int32_t Proxy_KindForURL(const char *url);
// The same under the given settings (none: direct).
int32_t Proxy_KindForURLWith(const char *url, const UrlProxySettings *settings);
// 1 when the installed "No_Proxy" list names the URL's host, else 0.
int Proxy_IsExcluded(const char *url);
// The same for the given list.
int Proxy_IsExcludedBy(const char *url, const char *noProxy);

// New record for the URL (none counts as empty); the anchor is split off at
// the last '#'. None when memory runs out.
UrlRecord *UrlRec_New(const char *url);
// Points the record at a new URL (redirections). Gives the new proxy kind,
// or -1 when memory ran out, in which case the record has no current URL.
int32_t UrlRec_Set(UrlRecord *record, const char *url);
// Frees the record and its strings. None is ignored.
void UrlRec_Free(UrlRecord *record);

// String utilities shared by the URL, header and document code.

// Overwrites trailing blanks, tabs, CR and LF with NULs and gives the text
// past the leading ones. None gives none.
char *Str_Strip(char *text);
// Compares with A-Z folded to a-z: the difference of the first differing
// characters; when one string ends first the longer gives 1, the shorter -1.
// None counts as empty.
int Str_CompareNoCase(const char *a, const char *b);
// The same over at most n characters: 0 once n are equal, otherwise the
// difference of the characters where they differ or one ended.
int Str_CompareNoCaseN(const char *a, const char *b, size_t n);
// The next blank-separated field of *text, cut in place, or none when only
// blanks remain. A field starting with '"' runs to the next '"' (a backslash
// keeps the character after it in the field); the quotes are not included.
// *text moves past the character that ended the field.
char *Str_NextField(char **text);

#endif
