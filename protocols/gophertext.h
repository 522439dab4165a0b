// Gopher text forms: the item type and selector line from a URL, and the
// link of one menu line. Pure code, shared by the client and its tests.
#ifndef CORVEX_PROTOCOLS_GOPHERTEXT_H
#define CORVEX_PROTOCOLS_GOPHERTEXT_H

#include <stddef.h>

enum {
    GOPHER_LINE_MAX = 1023, // menu and CSO lines keep this many characters
    // Gopher_SelectorLine results.
    GOPHER_SELECTOR_SEND = 0,
    GOPHER_SELECTOR_SEARCH_PAGE = 1, // a search item without words: no connection
    GOPHER_SELECTOR_REFUSED = -1,    // a line end or NUL would reach the server
    GOPHER_SELECTOR_NO_MEMORY = -2,
    // Gopher_ParseMenuLine kinds.
    GOPHER_MENU_SKIP = 0,  // nothing is written
    GOPHER_MENU_END = 1,   // "." alone: the rest of the block is ignored
    GOPHER_MENU_TEXT = 2,  // text only
    GOPHER_MENU_LINK = 3,  // eight blanks and a link
    GOPHER_MENU_WEB = 4    // type 'w': a link to the selector as it stands
};

// Copies src turning '%' and two hex digits into the byte (a digit of any
// other character counts as 0); a '%' without two characters after it ends
// the copy. dest holds at least strlen(src) + 1 bytes.
void Gopher_Unescape(char *dest, const char *src);
int Gopher_HexValue(int c);

// The item type and the selector line (with its CR LF) for a URL's path
// part with punctuation and its query (none when there is no '?').
// *line is a heap string when GOPHER_SELECTOR_SEND is returned.
int Gopher_SelectorLine(const char *path, char *type, char **line);

// One menu line (without its line end). For GOPHER_MENU_TEXT and the link
// kinds, *text (the text to show) and *target (for links) are heap strings.
int Gopher_ParseMenuLine(const char *line, char **text, char **target);

// The field text of a CSO reply line "-200:1:name: value" and the digit
// before its second ':', or none for a line of another form.
const char *Gopher_CSOField(const char *line, char *entryDigit);

#endif
