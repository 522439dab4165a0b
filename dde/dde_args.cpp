// Argument parsing and quoting of the DDE verbs.
#include "dde/dde_args.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "core/mem.h"
#include "core/str.h"

// Parses the comma-separated argument strings of DDE verbs, quotes outgoing text and checks file
// names and schemes. DDE_ParseArg with a text replaces the single shared parser; calls with NULL
// then read on from it, so argument calls must follow their start in order. DDE_ReadRaw copies one
// argument, quotes included, into a common buffer, and DDE_ParseArg then judges its type by those
// quotes. The name table is indexed by DDEVerb, so both must keep the same order.
static const char *const g_verbNames[DDE_VERB_COUNT] = {
    "WWW_OpenURL",
    "WWW_GetHTTPHead",
    "WWW_OpenURLResult",
    "WWW_ShowFile",
    "WWW_Activate",
    "WWW_CloseWindow",
    "WWW_Print",
    "WWW_SetWindowPosition",
    "WWW_ListWindows",
    "WWW_GetWindowInfo",
    "WWW_ParseAnchor",
    "WWW_Exit",
    "WWW_RegisterURLEcho",
    "WWW_UnRegisterURLEcho",
    "WWW_RegisterWindowClose",
    "WWW_UnRegisterWindowClose",
    "WWW_RegisterProtocol",
    "WWW_UnRegisterProtocol",
    "WWW_RegisterViewer",
    "WWW_UnRegisterViewer",
    "WWW_RegisterAppClose",
    "WWW_UnRegisterAppClose",
    "WWW_QueryVersion",
    "WWW_CancelTransaction",
    "WWW_BeginProgress",
    "WWW_SetProgressRange",
    "WWW_MakingProgress",
    "WWW_EndProgress",
    "WWW_RegisterDone",
    "WWW_ShowMenuBar",
    "WWW_ShowTitleBar",
    "WWW_SetWindowTitle",
    "WWW_ShowToolBar",
    "WWW_ShowURLBar",
    "WWW_ShowStatusBar",
};

const char *DDE_VerbName(int verb)
{
    if (verb < 0 || verb >= DDE_VERB_COUNT) return nullptr;
    return g_verbNames[verb];
}

int DDE_VerbIndex(const char *topic)
{
    if (!topic) return -1;
    for (int i = 0; i < DDE_VERB_COUNT; i++)
        if (Str_CaseCmp(topic, g_verbNames[i]) == 0) return i;
    return -1;
}

struct DDEArgParser {
    char *copy;    // the string being parsed
    char *out;     // the arguments, each NUL-terminated, one after the other
    size_t length; // of the copy
    size_t read;   // past length: no further argument
    size_t write;
};

// NULL when no string is being parsed; continuation calls then fail.
static DDEArgParser *g_parser;

void DDE_ParserFree(void)
{
    if (!g_parser) return;
    Mem_Free(g_parser->copy);
    Mem_Free(g_parser->out);
    Mem_Free(g_parser);
    g_parser = nullptr;
}

// Detaches the parser without freeing it, so a nested DDE_ParserStart cannot free buffers whose
// arguments the outer caller still holds. Each save needs its restore, or the block leaks.
DDEArgParser *DDE_ParserSave(void)
{
    DDEArgParser *saved = g_parser;
    g_parser = nullptr;
    return saved;
}

void DDE_ParserRestore(DDEArgParser *saved)
{
    DDE_ParserFree();
    g_parser = saved;
}

static int DDE_ParserStart(const char *text)
{
    DDE_ParserFree();
    size_t length = strlen(text);
    DDEArgParser *p = (DDEArgParser *)Mem_Calloc(1, sizeof *p);
    if (!p) return 0;
    p->copy = Str_Dup(text);
    // Length + 1 is enough for all arguments together: each one's NUL takes the place of its
    // comma, and the last one's takes the extra byte.
    p->out = (char *)Mem_Calloc(length + 1, 1);
    if (!p->copy || !p->out) {
        Mem_Free(p->copy);
        Mem_Free(p->out);
        Mem_Free(p);
        return 0;
    }
    p->length = length;
    // Published only when complete; after a failed start there is no parser at all.
    g_parser = p;
    return 1;
}

// Reads one argument's characters into the output; its text and length.
static char *DDE_ReadRaw(DDEArgParser *p, size_t *length)
{
    char *start = p->out + p->write;
    size_t w = p->write;
    size_t i = p->read;
    int quoted = 0, atStart = 1;
    while (i < p->length) {
        char c = p->copy[i];
        if (c == ',' && !quoted) break;
        i++;
        if (c == ' ' && atStart) continue;
        if (c == '"') {
            quoted = !quoted;
            p->out[w++] = c;
            // Skips blanks again after a closing quote, so the quote stays the last character, as
            // DDE_ParseArg requires.
            if (!quoted) atStart = 1;
            continue;
        }
        if (c == '\\' && quoted && i < p->length && p->copy[i] == '"') {
            i++;
            p->out[w++] = '"';
            continue;
        }
        p->out[w++] = c;
        if (c != ',') atStart = 0;
    }
    // A trailing comma leaves read equal to length, which still yields one empty argument: "5,"
    // gives "5", then an empty one, and then read is 3 and parsing ends.
    p->read = i + 1; // past the comma, or past the end
    p->out[w] = '\0';
    *length = (size_t)(w - p->write);
    p->write = w + 1;
    return start;
}

// strtol's syntax, but the same 32 bits on every target: values from 2^31
// to 2^32-1 are the unsigned spelling of negative ones ("4294967295" is -1),
// anything further out saturates as a 32-bit strtol would.
static int32_t DDE_ToNumber(const char *text)
{
    errno = 0;
    // Base 0 takes prefixes: "0x10" is 16 and "010" is 8. Text that does not start with a number
    // gives 0.
    long long v = strtoll(text, nullptr, 0);
    if (v > 0xFFFFFFFFLL) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)(uint32_t)(unsigned long long)v;
}

const char *DDE_ParseArg(const char *text, int32_t *number, int isString)
{
    if (text && !DDE_ParserStart(text)) return nullptr;
    DDEArgParser *p = g_parser;
    if (!p || p->read > p->length) return nullptr;
    size_t length = 0;
    char *arg = DDE_ReadRaw(p, &length);
    if (isString) {
        if (length == 0) return arg;
        // The length test keeps a lone quote from serving as both ends. An unquoted string is
        // refused, but its characters are already consumed, so the next call reads the following
        // argument.
        if (length >= 2 && arg[0] == '"' && arg[length - 1] == '"') {
            arg[length - 1] = '\0';
            return arg + 1;
        }
        return nullptr;
    }
    // An empty number argument counts as 0 and succeeds.
    int32_t value = 0;
    if (length) {
        if (arg[0] == '"' || arg[length - 1] == '"') return nullptr;
        value = DDE_ToNumber(arg);
    }
    if (number) *number = value;
    return arg;
}

char *DDE_QuoteString(const char *text)
{
    if (!text) text = "";
    size_t length = strlen(text);
    // Worst case is all quotes: two bytes each, plus the outer pair and the NUL.
    char *out = (char *)Mem_Alloc(length * 2 + 4);
    if (!out) return nullptr;
    size_t w = 0;
    out[w++] = '"';
    for (const char *s = text; *s; s++) {
        if (*s == '"') out[w++] = '\\';
        out[w++] = *s;
    }
    out[w++] = '"';
    out[w] = '\0';
    return out;
}

static int DDE_IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static int DDE_IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int DDE_IsArgFilePath(const char *path, const char *tempDir)
{
    if (!path || !tempDir || !tempDir[0]) return 0;
    size_t dirLength = strlen(tempDir);
    while (dirLength && (tempDir[dirLength - 1] == '\\' || tempDir[dirLength - 1] == '/'))
        dirLength--;
    if (!dirLength || Str_NCaseCmp(path, tempDir, dirLength) != 0 || path[dirLength] != '\\')
        return 0;
    const char *name = path + dirLength + 1;
    // Takes the first dot, so a name with a second one fails the comparison with ".tmp".
    const char *dot = strchr(name, '.');
    if (!dot || Str_CaseCmp(dot, ".tmp") != 0) return 0;
    size_t stem = (size_t)(dot - name);
    // A prefix of up to three characters and one to four hexadecimal digits.
    if (stem < 1 || stem > 7) return 0;
    for (size_t i = 0; i < stem; i++)
        if (!DDE_IsAlnum(name[i])) return 0;
    // Counts hexadecimal digits back from the end, at most four. "abc1A2F" has four and leaves a
    // prefix of three; "wxyz1" has one and leaves four, so it is refused.
    size_t hex = 0;
    while (hex < stem && hex < 4 && DDE_IsHex(name[stem - 1 - hex])) hex++;
    return hex >= 1 && stem - hex <= 3;
}

size_t DDE_StripLineEnds(char *text, size_t length)
{
    size_t w = 0;
    for (size_t i = 0; i < length; i++)
        if (text[i] != '\r' && text[i] != '\n') text[w++] = text[i];
    // With nothing dropped, text[length] is left alone, as it may lie outside the buffer.
    if (w < length) text[w] = '\0';
    return w;
}

int DDE_IsUsableScheme(const char *scheme)
{
    if (!scheme || !scheme[0]) return 0;
    size_t length = strlen(scheme);
    return length <= DDE_SCHEME_MAX && !memchr(scheme, ':', length);
}
