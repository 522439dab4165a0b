// NNTP text forms: the command for a "news:" URL, the range of a group to
// show, header names and author names. Pure code, shared by the client and
// its tests.
#ifndef CORVEX_PROTOCOLS_NEWSTEXT_H
#define CORVEX_PROTOCOLS_NEWSTEXT_H

#include <stddef.h>
#include <stdint.h>

enum {
    NEWS_PORT = 119,
    NEWS_COMMAND_SIZE = 512,
    NEWS_LINE_MAX = 511,
    NEWS_GROUP_NAME_MAX = 255,
    NEWS_HEADER_MAX = 16384, // an unfolded header is cut there
    // Command kinds.
    NEWS_KIND_ARTICLE = 0,
    NEWS_KIND_GROUP = 1,
    NEWS_KIND_GROUP_LIST = 2,
    // News_ChooseRange results.
    NEWS_RANGE_OK = 0,
    NEWS_RANGE_EMPTY_GROUP = 1,
    NEWS_RANGE_INVALID = 2
};

// The command (with CR LF) for the text after "news:". -1 when it would not
// fit in size bytes or holds a line end: nothing is to be sent then.
int News_BuildCommand(const char *spec, char *command, size_t size, int *kind, int32_t *first,
                      int32_t *last);
// The shown range of a group from the URL's range (0 when none) and the
// server's.
int News_ChooseRange(int32_t urlFirst, int32_t urlLast, int32_t serverFirst, int32_t serverLast,
                     int32_t *first, int32_t *last);
// The links beside a shown range: the earlier articles (up to 20 before
// the first shown, or back to the server's first when that is no more than
// 40 before it) and the later ones (the same after the last shown). 1 with
// the link's range set, 0 when there is no link. Computed without overflow,
// so the ranges stay inside the server's.
int News_EarlierRange(int32_t first, int32_t serverFirst, int32_t *from, int32_t *to);
int News_LaterRange(int32_t last, int32_t serverLast, int32_t *from, int32_t *to);
// The server setting as host and port: "host" or "host:port" (119 by
// default). -1 for an empty name or a bad port.
int News_ParseServer(const char *setting, char *host, size_t hostSize, uint16_t *port);
// 1 when the line begins with the name (given in upper case, colon
// included), the line's letters compared in upper case.
int News_HeaderIs(const char *line, const char *name);
// The display name of a From value, changed in place.
char *News_AuthorName(char *from);

#endif
