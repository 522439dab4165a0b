// Recipient items and the wire form of mail data.
#include "protocols/mailtext.h"

#include <ctype.h>
#include <string.h>

#include "core/mem.h"

static int Mail_IsBlank(char c)
{
    return isspace((unsigned char)c) != 0;
}

int Mail_NextRecipient(const char *text, const char **rest, const char **start, size_t *length)
{
    const char *p = text;
    while (*p && (Mail_IsBlank(*p) || *p == ',')) p++;
    if (!*p) return 0;
    const char *end = strchr(p, ',');
    *rest = end ? end + 1 : p + strlen(p);
    if (!end) end = p + strlen(p);
    while (end > p && (Mail_IsBlank(end[-1]) || end[-1] == ',')) end--;
    *start = p;
    const char *open = nullptr, *close = nullptr;
    // "Name <address>": the address in the brackets; "address (comment)":
    // the comment dropped.
    for (const char *q = p; q < end; q++) {
        if (*q == '<' && !open) open = q;
        if (*q == '>' && open && !close) close = q;
    }
    if (open && close) {
        if (close == open + 1) return -1;
        *start = open + 1;
        *length = (size_t)(close - open - 1);
        return 1;
    }
    if (end > p && end[-1] == ')') {
        const char *q = end - 1;
        while (q > p && *q != '(') q--;
        if (*q != '(' || q == p) return -1;
        end = q;
        while (end > p && Mail_IsBlank(end[-1])) end--;
    } else if (end > p && end[-1] == '>') {
        return -1; // a '>' without its '<'
    }
    if (end == p) return -1;
    *length = (size_t)(end - p);
    return 1;
}

static void Mail_PutLine(char *out, int32_t *n, const char *line, int32_t length, int end)
{
    if (length > 0 && line[0] == '.') out[(*n)++] = '.';
    memcpy(out + *n, line, (size_t)length);
    *n += length;
    if (end) {
        out[(*n)++] = '\r';
        out[(*n)++] = '\n';
    }
}

// The open line is full: it goes out up to its last blank near the limit,
// which begins the next line, or whole when there is none.
static void Mail_BreakLine(MailWire *w, char *out, int32_t *n)
{
    int32_t at = w->length;
    for (int32_t i = w->length - 1; i > 0 && i >= w->length - MAIL_WRAP_WINDOW; i--) {
        if (w->line[i] == ' ' || w->line[i] == '\t') {
            at = i;
            break;
        }
    }
    Mail_PutLine(out, n, w->line, at, 1);
    memmove(w->line, w->line + at, (size_t)(w->length - at));
    w->length -= at;
}

char *Mail_WireData(MailWire *w, const char *bytes, int32_t length, int final, int32_t *outLength)
{
    // Each byte gives at most two (a line end, a doubled dot), each break two
    // more.
    size_t size = ((size_t)w->length + (size_t)(length > 0 ? length : 0)) * 3 + 4;
    char *out = (char *)Mem_Alloc(size);
    if (!out) return nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < length; i++) {
        char c = bytes[i];
        int afterCR = w->afterCR;
        w->afterCR = c == '\r';
        if (c == '\n' && afterCR) continue; // the CR ended the line
        if (c == '\r' || c == '\n') {
            Mail_PutLine(out, &n, w->line, w->length, 1);
            w->length = 0;
            continue;
        }
        // A doubled dot counts on the wire.
        int32_t limit = w->length > 0 && w->line[0] == '.' ? MAIL_LINE_MAX - 1 : MAIL_LINE_MAX;
        if (w->length >= limit) Mail_BreakLine(w, out, &n);
        w->line[w->length++] = c;
    }
    if (final) {
        Mail_PutLine(out, &n, w->line, w->length, 0);
        w->length = 0;
    }
    *outLength = n;
    return out;
}
