// Gopher selector lines and menu-line links.
#include "protocols/gophertext.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/mem.h"

// Characters a selector keeps in a link. '%' and '?' are not among them, so a selector holding
// either is escaped and cannot be taken for an escape or a query when the link is loaded.
static const char kSelectorChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./-_$";

int Gopher_HexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void Gopher_Unescape(char *dest, const char *src)
{
    while (*src) {
        if (*src != '%') {
            *dest++ = *src++;
            continue;
        }
        // The tests run left to right, so src[2] is not read when the string ends right after the
        // '%'.
        if (!src[1] || !src[2]) break;
        *dest++ = (char)(Gopher_HexValue((unsigned char)src[1]) * 16 +
                         Gopher_HexValue((unsigned char)src[2]));
        src += 3;
    }
    *dest = '\0';
}

// Unescapes [from, from + n) into a new heap string; *forbidden is set when
// a NUL, CR or LF comes out, which would end or add to the line the server
// reads.
static char *Gopher_UnescapePart(const char *from, size_t n, int *forbidden)
{
    // The part may end in the middle of a longer string, at the '?', while Gopher_Unescape needs a
    // terminator. Unescaping never lengthens the text, so the same size does for the output.
    char *copy = (char *)Mem_Alloc(n + 1);
    char *out = (char *)Mem_Alloc(n + 1);
    if (!copy || !out) {
        Mem_Free(copy);
        Mem_Free(out);
        return nullptr;
    }
    memcpy(copy, from, n);
    copy[n] = '\0';
    if (strpbrk(copy, "\r\n")) *forbidden = 1;
    // A '%00' comes out as a NUL: count the bytes that should come out.
    size_t expected = 0;
    // Follows the same steps as Gopher_Unescape. For "a%00b" it counts 3, while strlen of the
    // result is 1, and the difference reveals the NUL.
    for (const char *p = copy; *p; expected++) {
        if (*p != '%') {
            p++;
        } else if (!p[1] || !p[2]) {
            break;
        } else {
            p += 3;
        }
    }
    Gopher_Unescape(out, copy);
    Mem_Free(copy);
    if (strlen(out) != expected || strpbrk(out, "\r\n")) *forbidden = 1;
    return out;
}

static void Gopher_PlusToBlank(char *s)
{
    for (; *s; s++)
        if (*s == '+') *s = ' ';
}

// Splits the path into a slash, the type character and the selector: "/0/about" gives type '0' and
// the line "/about". An empty path or "/" alone gives type '1', a menu, with an empty selector.
int Gopher_SelectorLine(const char *path, char *type, char **line)
{
    *line = nullptr;
    if (!path) path = "";
    char t = '1';
    const char *selector = *path ? path + 1 : path;
    if (path[0] == '/' && path[1]) {
        t = path[1];
        selector = path + 2;
    }
    *type = t;
    // Looked for before unescaping, so an escaped "%3f" stays part of the selector.
    const char *query = strchr(selector, '?');
    int forbidden = 0;
    char *head = nullptr, *words = nullptr;
    // Search items send their words: "/7/find?red+fox" becomes "/find", a tab and "red fox", and
    // "/2?smith" becomes "query smith". For type '2' the selector itself is not sent.
    if (t == '7' || t == '2') {
        if (!query || !query[1]) return GOPHER_SELECTOR_SEARCH_PAGE;
        // '+' stands for a blank; an escaped '+' stays one.
        size_t n = strlen(query + 1);
        char *raw = (char *)Mem_Alloc(n + 1);
        if (!raw) return GOPHER_SELECTOR_NO_MEMORY;
        memcpy(raw, query + 1, n + 1);
        Gopher_PlusToBlank(raw);
        words = Gopher_UnescapePart(raw, n, &forbidden);
        Mem_Free(raw);
        if (!words) return GOPHER_SELECTOR_NO_MEMORY;
        if (t == '7') head = Gopher_UnescapePart(selector, (size_t)(query - selector), &forbidden);
    } else {
        // For every other type a '?' is an ordinary character and goes out with the selector.
        head = Gopher_UnescapePart(selector, strlen(selector), &forbidden);
    }
    // A missing head counts as a refusal only for type '2', which never has one; for other types
    // it means memory ran out.
    if ((t != '2' && !head) || forbidden) {
        Mem_Free(head);
        Mem_Free(words);
        return head || t == '2' ? GOPHER_SELECTOR_REFUSED : GOPHER_SELECTOR_NO_MEMORY;
    }
    // The 16 spare bytes cover the longest addition, "query " with CR LF and the NUL, which takes
    // 9.
    size_t size = (head ? strlen(head) : 0) + (words ? strlen(words) : 0) + 16;
    char *out = (char *)Mem_Alloc(size);
    if (out) {
        if (t == '7')
            snprintf(out, size, "%s\t%s\r\n", head, words);
        else if (t == '2')
            snprintf(out, size, "query %s\r\n", words);
        else
            snprintf(out, size, "%s\r\n", head);
    }
    Mem_Free(head);
    Mem_Free(words);
    if (!out) return GOPHER_SELECTOR_NO_MEMORY;
    *line = out;
    return GOPHER_SELECTOR_SEND;
}

static char *Gopher_Dup(const char *from, size_t n)
{
    char *s = (char *)Mem_Alloc(n + 1);
    if (s) {
        memcpy(s, from, n);
        s[n] = '\0';
    }
    return s;
}

// Fields are parted by tabs: the type character with the text, the selector, the host and the
// port. A result of GOPHER_MENU_SKIP can still leave one string set for a 'w' line, so the caller
// frees both whatever the kind.
int Gopher_ParseMenuLine(const char *line, char **text, char **target)
{
    *text = *target = nullptr;
    char type = line[0];
    const char *rest = type ? line + 1 : line;
    if (type == '.' && !*rest) return GOPHER_MENU_END;
    if (!type || !*rest) return GOPHER_MENU_SKIP;

    const char *tab1 = strchr(rest, '\t');
    const char *tab2 = tab1 ? strchr(tab1 + 1, '\t') : nullptr;
    const char *tab3 = tab2 ? strchr(tab2 + 1, '\t') : nullptr;
    if (type == 'w' && tab1) {
        // The address runs to the second tab, or to the end of the line when there is none.
        const char *end = tab2 ? tab2 : tab1 + 1 + strlen(tab1 + 1);
        *text = Gopher_Dup(rest, (size_t)(tab1 - rest));
        *target = Gopher_Dup(tab1 + 1, (size_t)(end - tab1 - 1));
        return *text && *target ? GOPHER_MENU_WEB : GOPHER_MENU_SKIP;
    }
    // Information and error lines carry no item: their text alone.
    if (type == 'i' || type == '3') {
        *text = Gopher_Dup(rest, tab1 ? (size_t)(tab1 - rest) : strlen(rest));
        return *text ? GOPHER_MENU_TEXT : GOPHER_MENU_SKIP;
    }
    // Without a host there is nothing to link to. The line is shown from its first character,
    // since that may be a letter of plain text and not a type.
    if (!tab2) {
        *text = Gopher_Dup(line, tab1 ? (size_t)(tab1 - line) : strlen(line));
        return *text ? GOPHER_MENU_TEXT : GOPHER_MENU_SKIP;
    }
    const char *selector = tab1 + 1;
    size_t selectorLength = (size_t)(tab2 - selector);
    const char *host = tab2 + 1;
    size_t hostLength = tab3 ? (size_t)(tab3 - host) : strlen(host);
    const char *portFrom = tab3 ? tab3 + 1 : nullptr;
    const char *tab4 = portFrom ? strchr(portFrom, '\t') : nullptr;
    // Fields after the port are cut off at the fourth tab.
    size_t portLength = portFrom ? (tab4 ? (size_t)(tab4 - portFrom) : strlen(portFrom)) : 0;
    int withPort = portFrom && !(portLength == 1 && portFrom[0] == '0');

    // host:port, the port left out when it is "0" or missing.
    size_t hostTextSize = hostLength + portLength + 2;
    char *hostText = (char *)Mem_Alloc(hostTextSize);
    // Each selector byte takes at most three characters, as in "%20".
    char *escaped = (char *)Mem_Alloc(selectorLength * 3 + 1);
    *text = Gopher_Dup(rest, (size_t)(tab1 - rest));
    if (!hostText || !escaped || !*text) {
        Mem_Free(hostText);
        Mem_Free(escaped);
        Mem_Free(*text);
        *text = nullptr;
        return GOPHER_MENU_SKIP;
    }
    snprintf(hostText, hostTextSize, "%.*s%s%.*s", (int)hostLength, host, withPort ? ":" : "",
             withPort ? (int)portLength : 0, withPort ? portFrom : "");
    char *o = escaped;
    for (size_t i = 0; i < selectorLength; i++) {
        unsigned char c = (unsigned char)selector[i];
        if (c && strchr(kSelectorChars, c)) {
            *o++ = (char)c;
        } else {
            // The size 4 leaves room for three characters and a NUL; o moves on by three, so the
            // next character overwrites that NUL.
            o += snprintf(o, 4, "%%%02x", c);
        }
    }
    *o = '\0';
    size_t size = hostTextSize + selectorLength * 3 + 32;
    char *t = (char *)Mem_Alloc(size);
    if (t) {
        // For terminal sessions the selector goes unescaped before the '@' as the login name.
        // Other links start with "//" and carry the type before the selector: type '1' with "/my
        // docs" ends in "/1/my%20docs", the form Gopher_SelectorLine takes apart again.
        const char *scheme = type == '8' ? "telnet" : type == 'T' ? "tn3270" : nullptr;
        if (scheme && selectorLength)
            snprintf(t, size, "%s://%.*s@%s/", scheme, (int)selectorLength, selector, hostText);
        else if (scheme)
            snprintf(t, size, "%s://%s/", scheme, hostText);
        else
            snprintf(t, size, "//%s/%c%s", hostText, type, escaped);
    }
    Mem_Free(hostText);
    Mem_Free(escaped);
    // A link without its target is dropped whole, so the text is released here too.
    if (!t) {
        Mem_Free(*text);
        *text = nullptr;
        return GOPHER_MENU_SKIP;
    }
    *target = t;
    return GOPHER_MENU_LINK;
}

const char *Gopher_CSOField(const char *line, char *entryDigit)
{
    if (!line || line[0] != '-') return nullptr;
    const char *first = strchr(line, ':');
    const char *second = first ? strchr(first + 1, ':') : nullptr;
    if (!second) return nullptr;
    // Just the last digit of the number is kept: "-200:12:phone: 5" gives '2' and the field
    // "phone: 5". Looking at second[-1] stays inside the line because the first colon comes before
    // it.
    if (entryDigit) *entryDigit = second[-1];
    return second + 1;
}
