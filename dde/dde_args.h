// The argument syntax of the DDE verbs, their quoting, the verb names and
// the shape of long-argument file names. No Windows headers: the native
// tree tests and fuzzes it.
#ifndef CORVEX_DDE_DDE_ARGS_H
#define CORVEX_DDE_DDE_ARGS_H

#include <stddef.h>
#include <stdint.h>

// The verbs the server answers, in the order of its table.
enum DDEVerb {
    DDE_VERB_OPEN_URL,
    DDE_VERB_GET_HTTP_HEAD,
    DDE_VERB_OPEN_URL_RESULT,
    DDE_VERB_SHOW_FILE,
    DDE_VERB_ACTIVATE,
    DDE_VERB_CLOSE_WINDOW,
    DDE_VERB_PRINT,
    DDE_VERB_SET_WINDOW_POSITION,
    DDE_VERB_LIST_WINDOWS,
    DDE_VERB_GET_WINDOW_INFO,
    DDE_VERB_PARSE_ANCHOR,
    DDE_VERB_EXIT,
    DDE_VERB_REGISTER_URL_ECHO,
    DDE_VERB_UNREGISTER_URL_ECHO,
    DDE_VERB_REGISTER_WINDOW_CLOSE,
    DDE_VERB_UNREGISTER_WINDOW_CLOSE,
    DDE_VERB_REGISTER_PROTOCOL,
    DDE_VERB_UNREGISTER_PROTOCOL,
    DDE_VERB_REGISTER_VIEWER,
    DDE_VERB_UNREGISTER_VIEWER,
    DDE_VERB_REGISTER_APP_CLOSE,
    DDE_VERB_UNREGISTER_APP_CLOSE,
    DDE_VERB_QUERY_VERSION,
    DDE_VERB_CANCEL_TRANSACTION,
    DDE_VERB_BEGIN_PROGRESS,
    DDE_VERB_SET_PROGRESS_RANGE,
    DDE_VERB_MAKING_PROGRESS,
    DDE_VERB_END_PROGRESS,
    DDE_VERB_REGISTER_DONE,
    DDE_VERB_SHOW_MENU_BAR,
    DDE_VERB_SHOW_TITLE_BAR,
    DDE_VERB_SET_WINDOW_TITLE,
    DDE_VERB_SHOW_TOOL_BAR,
    DDE_VERB_SHOW_URL_BAR,
    DDE_VERB_SHOW_STATUS_BAR,
    DDE_VERB_COUNT
};

enum {
    DDE_TOPIC_MAX = 63,           // characters of a topic read
    DDE_ITEM_MAX = 2047,          // characters of an item read
    DDE_EXECUTE_MAX = 1023,       // bytes of execute data read, NUL included
    DDE_NAME_SIZE = 50,           // partner service names, 49 characters kept
    DDE_SCHEME_MAX = 63,          // characters of a scheme a URL is looked up by
    DDE_ARG_FILE_MAX = 1024 * 1024 // bytes of a "^" file accepted
};

// The verb's name; NULL outside the table.
const char *DDE_VerbName(int verb);
// The verb a topic names, without regard to case (DDE atoms ignore it); -1
// for none.
int DDE_VerbIndex(const char *topic);

// The next argument of the string: pass the text to start, NULL for each
// further one. A string argument (isString) comes back as its text; a
// number is stored through number and the result is only a non-NULL mark.
// NULL: missing or malformed. Every argument of one string stays valid
// until the next string is started.
const char *DDE_ParseArg(const char *text, int32_t *number, int isString);
// Nested callbacks parse strings of their own: the outer state is taken
// aside and put back afterwards.
struct DDEArgParser;
DDEArgParser *DDE_ParserSave(void);
void DDE_ParserRestore(DDEArgParser *saved);
// Frees the current parser's buffers.
void DDE_ParserFree(void);

// The text in double quotes with every inner quote as \" (backslashes stay
// single, so a text ending in one does not read back the same); NULL text
// gives "". A heap string, NULL when memory runs out.
char *DDE_QuoteString(const char *text);

// 1 when the path names a file directly in the temporary directory (given
// with or without its trailing backslash) in the shape GetTempFileName
// gives: up to three characters of prefix, hexadecimal digits, ".tmp".
int DDE_IsArgFilePath(const char *path, const char *tempDir);
// Drops every carriage return and line feed in place; the new length.
size_t DDE_StripLineEnds(char *text, size_t length);

// 1 when a URL can name the scheme: not empty, at most DDE_SCHEME_MAX
// characters, no colon (a URL's scheme is its text before the first one).
int DDE_IsUsableScheme(const char *scheme);

#endif
