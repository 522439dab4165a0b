// Recipient items and dot doubling.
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

char *Mail_DoubleDots(const char *bytes, int32_t length, int *lineStart, int32_t *outLength)
{
    int32_t dots = 0;
    int at = *lineStart;
    for (int32_t i = 0; i < length; i++) {
        if (at && bytes[i] == '.') dots++;
        at = bytes[i] == '\n';
    }
    char *out = (char *)Mem_Alloc((size_t)length + (size_t)dots + 1);
    if (!out) return nullptr;
    int32_t n = 0;
    at = *lineStart;
    for (int32_t i = 0; i < length; i++) {
        if (at && bytes[i] == '.') out[n++] = '.';
        out[n++] = bytes[i];
        at = bytes[i] == '\n';
    }
    *lineStart = at;
    *outLength = n;
    return out;
}
