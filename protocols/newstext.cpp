// NNTP commands, group ranges, header and author names.
#include "protocols/newstext.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/url.h"

// Turns the text of a news load into protocol terms and back: a spec becomes one command line, and
// server settings, header lines and From values are taken apart. Article numbers read from a group
// spec feed the range chooser, which takes 0 as "not given"; the range it picks is then the
// starting point for the earlier and later links. Nothing is kept between calls: results go to the
// caller's variables, and the author name is cut out of the caller's own buffer.
int News_BuildCommand(const char *spec, char *command, size_t size, int *kind, int32_t *first,
                      int32_t *last)
{
    *first = *last = 0;
    // A line end inside the spec would finish the command early and send the rest as a second one.
    if (!spec || strpbrk(spec, "\r\n")) return -1;
    int n;
    if (strchr(spec, '@')) {
        *kind = NEWS_KIND_ARTICLE;
        // Each bracket is added only where it is missing, so "a@b" and "<a@b>" both give "ARTICLE
        // <a@b>".
        n = snprintf(command, size, "ARTICLE %s%s%s\r\n", strchr(spec, '<') ? "" : "<", spec,
                     strchr(spec, '>') ? "" : ">");
    } else if (strchr(spec, '*')) {
        *kind = NEWS_KIND_GROUP_LIST;
        n = snprintf(command, size, "LIST NEWSGROUPS\r\n");
    } else {
        *kind = NEWS_KIND_GROUP;
        const char *slash = strchr(spec, '/');
        size_t nameLength = slash ? (size_t)(slash - spec) : strlen(spec);
        n = snprintf(command, size, "GROUP %.*s\r\n", (int)nameLength, spec);
        if (slash) {
            char *end;
            // "comp.x/10-30" gives 10 and 30, "comp.x/10" gives 10 and 0. Text that is no number,
            // or a negative one, ends as 0.
            long a = strtol(slash + 1, &end, 10);
            const char *dash = strchr(slash + 1, '-');
            long b = dash ? strtol(dash + 1, nullptr, 10) : 0;
            *first = a > 0 && a <= INT32_MAX ? (int32_t)a : 0;
            *last = b > 0 && b <= INT32_MAX ? (int32_t)b : 0;
        }
    }
    // snprintf returns the length it needed, so a value of size or more means the command was cut.
    return n > 0 && (size_t)n < size ? 0 : -1;
}

int News_ChooseRange(int32_t urlFirst, int32_t urlLast, int32_t serverFirst, int32_t serverLast,
                     int32_t *first, int32_t *last)
{
    // Both ends must be given, otherwise the default range is used. A URL range of 5-500 on a
    // server holding 100-300 is clipped to 100-300.
    if (urlFirst && urlLast) {
        *first = urlFirst < serverFirst ? serverFirst : urlFirst;
        *last = urlLast > serverLast ? serverLast : urlLast;
    } else {
        *last = serverLast;
        // The last 20 articles of a large group, all of a small one.
        *first = (int64_t)serverLast - serverFirst + 1 > 40 ? serverLast - 19 : serverFirst;
    }
    // Tested before the range itself, so an empty group is not reported as a bad range.
    if (serverFirst > serverLast || serverLast == 0) return NEWS_RANGE_EMPTY_GROUP;
    if (*first > *last || *last == 0) return NEWS_RANGE_INVALID;
    return NEWS_RANGE_OK;
}

int News_EarlierRange(int32_t first, int32_t serverFirst, int32_t *from, int32_t *to)
{
    if (serverFirst >= first) return 0;
    // 64 bits keep the subtraction from wrapping. With a server first of 1, a first of 100 links
    // 80-99, while 30 links 1-29.
    int64_t wide = first;
    *from = serverFirst < wide - 40 ? (int32_t)(wide - 20) : serverFirst;
    *to = (int32_t)(wide - 1);
    return 1;
}

int News_LaterRange(int32_t last, int32_t serverLast, int32_t *from, int32_t *to)
{
    if (last >= serverLast) return 0;
    int64_t wide = last;
    *from = (int32_t)(wide + 1);
    *to = wide + 40 < serverLast ? (int32_t)(wide + 20) : serverLast;
    return 1;
}

int News_ParseServer(const char *setting, char *host, size_t hostSize, uint16_t *port)
{
    *port = NEWS_PORT;
    if (!setting) return -1;
    while (*setting == ' ') setting++;
    const char *colon = strrchr(setting, ':');
    size_t n = colon ? (size_t)(colon - setting) : strlen(setting);
    while (n > 0 && setting[n - 1] == ' ') n--;
    // Strictly less than hostSize, to leave room for the terminator.
    if (n == 0 || n >= hostSize) return -1;
    memcpy(host, setting, n);
    host[n] = '\0';
    if (colon) {
        char *end;
        long p = strtol(colon + 1, &end, 10);
        while (*end == ' ') end++;
        // "host:" with nothing after the colon reads as 0 and fails here too. The host is already
        // written by then, and the port keeps its default.
        if (*end || p <= 0 || p > 65535) return -1;
        *port = (uint16_t)p;
    }
    return 0;
}

int News_HeaderIs(const char *line, const char *name)
{
    // A line shorter than the name stops at its terminator, which matches no letter of the name.
    for (; *name; line++, name++)
        if (toupper((unsigned char)*line) != *name) return 0;
    return 1;
}

char *News_AuthorName(char *from)
{
    char *open = strchr(from, '(');
    char *close = open ? strchr(open + 1, ')') : nullptr;
    if (open && close) {
        *close = '\0';
        return Str_Strip(open + 1);
    }
    char *lt = strchr(from, '<');
    char *gt = lt ? strchr(lt + 1, '>') : nullptr;
    // The text after ">" moves down over the address, terminator included; the two areas can
    // overlap, hence memmove.
    if (lt && gt) memmove(lt, gt + 1, strlen(gt + 1) + 1);
    return Str_Strip(from);
}
