/*
 * Builds, edits, formats and parses HTTP messages held as linked lists: a message owns its
 * headers, a header owns its parameters, and a parameter may own sub-parameters. Text enters these
 * structures through HTTPMsg_SetString, which duplicates it, so the free functions can release
 * each node and its strings without regard to the caller's buffers. Formatting runs the same Fmt_
 * code twice, once to count and once to write into a buffer of that size. Parsing cuts up a
 * scratch copy of a header value and builds a separate header that the caller must free. A single
 * process-wide callback is told of several kinds of allocation failure.
 */
#include "protocols/httpmsg.h"

#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "core/url.h"

static void (*s_noMemoryReport)(void);

// Replaces the one callback shared by all messages; passing null turns reporting off.
void HTTPMsg_SetNoMemoryReport(void (*report)(void))
{
    s_noMemoryReport = report;
}

void HTTPMsg_ReportNoMemory(void)
{
    if (s_noMemoryReport) s_noMemoryReport();
}

// ------------------------------------------------------------------ block

int HTTPMsg_SetString(char **field, const char *text)
{
    if (!field) return 0;
    Mem_Free(*field);
    *field = nullptr;
    if (!text || !*text) return 1;
    *field = Str_Dup(text);
    if (*field) return 1;
    HTTPMsg_ReportNoMemory();
    return 0;
}

// Returns the position of the terminator so that calls can be chained to append. The destination
// needs room for the text plus one byte, even when text is null.
char *HTTPMsg_CopyEnd(char *destination, const char *text)
{
    size_t n = text ? strlen(text) : 0;
    if (n) memcpy(destination, text, n);
    destination[n] = '\0';
    return destination + n;
}

void HTTPMsg_Free(HTTPMsg *message)
{
    if (!message) return;
    HTTPMsg_FreeHeaders(message->firstHeader);
    Mem_Free(message->method);
    Mem_Free(message->uri);
    Mem_Free(message->version);
    Mem_Free(message->host);
    Mem_Free(message->body);
    Mem_Free(message);
}

// Stops at the first string that cannot be stored, so after a 0 the earlier fields may already
// hold new values while the later ones keep their old ones.
int HTTPMsg_SetRequestLine(HTTPMsg *message, const char *method, const char *uri,
                           const char *version)
{
    if (!message) return 0;
    return HTTPMsg_SetString(&message->method, method) &&
           HTTPMsg_SetString(&message->uri, uri) &&
           HTTPMsg_SetString(&message->version, version);
}

int HTTPMsg_SetHost(HTTPMsg *message, const char *host)
{
    return message ? HTTPMsg_SetString(&message->host, host) : 0;
}

// --------------------------------------------------------------- headers

HTTPHeader *HTTPMsg_AddHeader(HTTPMsg *message, HTTPHeader *header)
{
    if (!message || !header) return header;
    header->next = nullptr;
    if (message->lastHeader)
        message->lastHeader->next = header;
    else
        message->firstHeader = header;
    message->lastHeader = header;
    return header;
}

int HTTPMsg_SetHeader(HTTPHeader *header, const char *name, const char *value)
{
    if (!header) return 0;
    return HTTPMsg_SetString(&header->name, name) && HTTPMsg_SetString(&header->value, value);
}

int HTTPMsg_AppendHeader(HTTPMsg *message, const char *name, const char *value)
{
    HTTPHeader *header = (HTTPHeader *)Mem_Calloc(1, sizeof *header);
    if (!header) {
        HTTPMsg_ReportNoMemory();
        return 0;
    }
    if (!HTTPMsg_SetHeader(header, name, value)) {
        // The header is not linked yet, so its null next pointer makes this free just the one node
        // along with a name that was already stored.
        HTTPMsg_FreeHeaders(header);
        return 0;
    }
    HTTPMsg_AddHeader(message, header);
    return 1;
}

// Gives the first match, ignoring case; later headers of the same name are reached only by
// following next. The result still belongs to the message.
HTTPHeader *HTTPMsg_FindHeader(const HTTPMsg *message, const char *name)
{
    if (!message || !name) return nullptr;
    for (HTTPHeader *h = message->firstHeader; h; h = h->next)
        if (h->name && Str_CompareNoCase(h->name, name) == 0) return h;
    return nullptr;
}

// Unlinks without freeing, so the caller takes over the header. A header that is not in the list
// leaves everything unchanged.
void HTTPMsg_RemoveHeader(HTTPMsg *message, HTTPHeader *header)
{
    if (!message || !header) return;
    HTTPHeader *previous = nullptr;
    for (HTTPHeader *h = message->firstHeader; h; previous = h, h = h->next) {
        if (h != header) continue;
        if (previous)
            previous->next = h->next;
        else
            message->firstHeader = h->next;
        // Keeps the tail valid for HTTPMsg_AddHeader. When the sole header is removed, previous is
        // null and both ends become null, as in an empty list.
        if (message->lastHeader == h) message->lastHeader = previous;
        h->next = nullptr;
        return;
    }
}

void HTTPMsg_FreeHeaders(HTTPHeader *first)
{
    while (first) {
        // The link is read first because the node is gone after Mem_Free.
        HTTPHeader *next = first->next;
        HTTPMsg_FreeParams(first->firstParam);
        Mem_Free(first->name);
        Mem_Free(first->value);
        Mem_Free(first);
        first = next;
    }
}

// ------------------------------------------------------------ parameters

HTTPParam *HTTPMsg_NewParam(void)
{
    return (HTTPParam *)Mem_Calloc(1, sizeof(HTTPParam));
}

int HTTPMsg_SetParam(HTTPParam *param, const char *name, const char *value,
                     const char *separator)
{
    if (!param || !name) return 0;
    return HTTPMsg_SetString(&param->name, name) && HTTPMsg_SetString(&param->value, value) &&
           HTTPMsg_SetString(&param->separator, separator);
}

void HTTPMsg_AddParam(HTTPHeader *header, HTTPParam *param)
{
    if (!header || !param) return;
    param->next = nullptr;
    if (header->lastParam)
        header->lastParam->next = param;
    else
        header->firstParam = param;
    header->lastParam = param;
}

void HTTPMsg_AddSubParam(HTTPParam *param, HTTPParam *sub)
{
    if (!param || !sub) return;
    sub->next = nullptr;
    if (param->lastSub)
        param->lastSub->next = sub;
    else
        param->firstSub = sub;
    param->lastSub = sub;
}

void HTTPMsg_FreeParams(HTTPParam *first)
{
    while (first) {
        HTTPParam *next = first->next;
        // Siblings are handled by the loop and only nested lists by recursion, so stack depth
        // follows nesting, not list length.
        HTTPMsg_FreeParams(first->firstSub);
        Mem_Free(first->separator);
        Mem_Free(first->name);
        Mem_Free(first->value);
        Mem_Free(first);
        first = next;
    }
}

// Searches the header's direct parameters only; sub-parameters are not visited.
const HTTPParam *HTTPMsg_FindParam(const HTTPHeader *header, const char *name)
{
    if (!header || !name) return nullptr;
    for (const HTTPParam *p = header->firstParam; p; p = p->next)
        if (p->name && Str_CompareNoCase(p->name, name) == 0) return p;
    return nullptr;
}

// ---------------------------------------------------------- serialisation

// Writes (or, without out, only counts) text; gives the new end.
static char *Fmt_Put(char *out, size_t *count, const char *text)
{
    size_t n = text ? strlen(text) : 0;
    *count += n;
    // A null out marks the counting pass. Returning null again keeps every later call in the chain
    // counting too, while count grows equally in both passes. No terminator is written here.
    if (!out) return nullptr;
    if (n) memcpy(out, text, n);
    return out + n;
}

// One parameter with its sub-parameters. Measuring and writing share this
// code so that the buffer is always exactly as long as the text.
static char *Fmt_Param(char *out, size_t *count, const HTTPParam *param, int withSeparator)
{
    if (withSeparator) {
        if (param->separator) out = Fmt_Put(out, count, param->separator);
        // The space is written even without a stored separator: with ";" the output is "; q=1",
        // without one it is " q=1".
        out = Fmt_Put(out, count, " ");
    }
    out = Fmt_Put(out, count, param->name);
    if (param->name && param->value) out = Fmt_Put(out, count, "=");
    out = Fmt_Put(out, count, param->value);
    // A parameter with neither name nor value is a bare container, so its first sub-parameter gets
    // no leading separator. The flag stays the same for all of its sub-parameters.
    int subSeparator = param->name || param->value;
    for (const HTTPParam *sub = param->firstSub; sub; sub = sub->next)
        out = Fmt_Param(out, count, sub, subSeparator);
    return out;
}

// Writes one parameter and its sub-parameters, not its siblings. The buffer needs
// HTTPMsg_ParamsLength plus one byte, measured with the same withSeparator. A null param returns
// out untouched, with no terminator written.
char *HTTPMsg_FormatParams(char *out, const HTTPParam *param, int withSeparator)
{
    size_t count = 0;
    if (!param) return out;
    char *end = Fmt_Param(out, &count, param, withSeparator);
    if (end) *end = '\0';
    return end;
}

size_t HTTPMsg_ParamsLength(const HTTPParam *param, int withSeparator)
{
    size_t count = 0;
    if (param) Fmt_Param(nullptr, &count, param, withSeparator);
    return count;
}

static char *Fmt_Message(char *out, size_t *count, const HTTPMsg *m)
{
    out = Fmt_Put(out, count, m->method);
    out = Fmt_Put(out, count, " ");
    out = Fmt_Put(out, count, m->uri);
    out = Fmt_Put(out, count, " ");
    out = Fmt_Put(out, count, m->version);
    out = Fmt_Put(out, count, "\r\n");
    for (const HTTPHeader *h = m->firstHeader; h; h = h->next) {
        out = Fmt_Put(out, count, h->name);
        out = Fmt_Put(out, count, ": ");
        out = Fmt_Put(out, count, h->value);
        int first = 1;
        for (const HTTPParam *p = h->firstParam; p; p = p->next) {
            // The first parameter needs a gap only when a value precedes it: value "Digest" gives
            // "Digest a=1", while a header without a value gives ": a=1" with no second space.
            out = Fmt_Param(out, count, p, h->value || !first);
            first = 0;
        }
        out = Fmt_Put(out, count, "\r\n");
    }
    return Fmt_Put(out, count, "\r\n");
}

// Returns a buffer the caller must free, or null with length set to 0. The length covers head and
// body but not the final NUL.
char *HTTPMsg_Format(const HTTPMsg *message, int32_t *length)
{
    if (length) *length = 0;
    if (!message) return nullptr;
    size_t head = 0;
    Fmt_Message(nullptr, &head, message);
    // The body is sized by bodyLength, not by a terminator, so it may contain zero bytes. A null
    // body or a length of zero or less counts as no body.
    size_t body = message->body && message->bodyLength > 0 ? (size_t)message->bodyLength : 0;
    if (head > (size_t)INT32_MAX - body - 1) return nullptr;

    // One spare byte ends the text for callers that print the head.
    char *text = (char *)Mem_Alloc(head + body + 1);
    if (!text) return nullptr;
    size_t written = 0;
    char *end = Fmt_Message(text, &written, message);
    if (body) memcpy(end, message->body, body);
    text[head + body] = '\0';
    if (length) *length = (int32_t)(head + body);
    return text;
}

// ---------------------------------------------------------------- parsing

char *HTTPMsg_ParseHeaderLine(char **line, char separator)
{
    if (!line || !*line) return nullptr;
    char *at = strchr(*line, separator);
    if (!at) return Str_NextField(line);
    *at = '\0';
    char *name = Str_Strip(*line);
    *line = Str_Strip(at + 1);
    return name;
}

static int Parse_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static char *Parse_SkipBlanks(char *p)
{
    while (Parse_IsBlank(*p)) p++;
    return p;
}

// Cuts trailing blanks and tabs of [start, end) by writing NULs.
static void Parse_TrimEnd(char *start, char *end)
{
    while (end > start && Parse_IsBlank(end[-1])) *--end = '\0';
}

static int Parse_IsSeparator(char c)
{
    return c == ',' || c == ';';
}

// Appends one parsed parameter; 0 when memory ran out. Parameters without a
// name (as in "a;;b") carry nothing and are dropped.
static int Parse_Append(HTTPHeader *out, const char *name, const char *value, char separator)
{
    if (!name || !*name) return 1;
    HTTPParam *param = HTTPMsg_NewParam();
    if (!param) {
        HTTPMsg_ReportNoMemory();
        return 0;
    }
    char sep[2] = {separator, '\0'};
    if (!HTTPMsg_SetParam(param, name, value, separator ? sep : nullptr)) {
        HTTPMsg_FreeParams(param);
        return 0;
    }
    HTTPMsg_AddParam(out, param);
    return 1;
}

// Parses "name[=value]" items separated by ',' or ';' from p, in place.
static int Parse_Params(HTTPHeader *out, char *p, char separator)
{
    for (;;) {
        p = Parse_SkipBlanks(p);
        if (!*p) return 1;
        char *name = p;
        while (*p && *p != '=' && !Parse_IsSeparator(*p)) p++;
        // The stopping character is kept because the next lines overwrite it with NUL. At the end
        // of the text p does not advance, so the next round sees the NUL and finishes.
        char stop = *p;
        char *nameEnd = p;
        if (*p) *p++ = '\0';
        Parse_TrimEnd(name, nameEnd);

        char *value = nullptr;
        char next = 0;
        if (stop == '=') {
            p = Parse_SkipBlanks(p);
            // Inside quotes ',' and ';' are ordinary text and blanks are kept. A missing closing
            // quote makes the value run to the end.
            if (*p == '"') {
                value = ++p;
                while (*p && *p != '"') p++;
                if (*p) *p++ = '\0';
                p = Parse_SkipBlanks(p);
                // If no separator follows the closing quote, next stays 0 and the remaining text
                // is parsed as another item without one.
                if (Parse_IsSeparator(*p)) next = *p++;
            } else {
                value = p;
                while (*p && !Parse_IsSeparator(*p)) p++;
                char *valueEnd = p;
                if (*p) {
                    next = *p;
                    *p++ = '\0';
                }
                Parse_TrimEnd(value, valueEnd);
            }
        } else if (stop) {
            next = stop;
        }
        if (!Parse_Append(out, name, value, separator)) return 0;
        separator = next;
    }
}

// Splits a value into a first token, stored as the new header's value, and parameters. "text/html;
// charset=utf-8" gives value text/html and one parameter charset with separator ';'. The input
// header is not changed; null is returned on failure.
HTTPHeader *HTTPMsg_ParseHeaderValue(const HTTPHeader *header)
{
    if (!header) return nullptr;
    HTTPHeader *out = (HTTPHeader *)Mem_Calloc(1, sizeof *out);
    char *copy = header->value ? Str_Dup(header->value) : nullptr;
    if (!out || (header->value && !copy) || !HTTPMsg_SetString(&out->name, header->name)) {
        // HTTPMsg_SetString has already reported its own failure, so only the two allocations made
        // here are reported.
        if (!out || (header->value && !copy)) HTTPMsg_ReportNoMemory();
        Mem_Free(copy);
        HTTPMsg_FreeHeaders(out);
        return nullptr;
    }
    if (!copy) return out;

    char *start = Parse_SkipBlanks(copy);
    int ok = 1;
    // A value made only of blanks has no token to split, so it is kept as it stands.
    if (!*start) {
        ok = HTTPMsg_SetString(&out->value, header->value);
    } else {
        char *p = start;
        while (*p && !Parse_IsSeparator(*p) && !Parse_IsBlank(*p) && *p != '=') p++;
        char stop = *p;
        if (stop == '=') {
            // "a=1, b=2": parameters only, no first token.
            ok = Parse_Params(out, start, 0);
        } else {
            if (stop) *p++ = '\0';
            ok = HTTPMsg_SetString(&out->value, start);
            // After "Digest a=1" the stop is a blank, so a is stored without a separator and
            // formats back with just a space.
            if (ok && stop) ok = Parse_Params(out, p, Parse_IsSeparator(stop) ? stop : 0);
        }
    }
    // The copy can go because the new header holds duplicates, not pointers into it.
    Mem_Free(copy);
    if (!ok) {
        HTTPMsg_FreeHeaders(out);
        return nullptr;
    }
    return out;
}
