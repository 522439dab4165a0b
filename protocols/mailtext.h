// Mail text forms: recipient items and SMTP's dot doubling. Pure code,
// shared by the mail client and its tests.
#ifndef CORVEX_PROTOCOLS_MAILTEXT_H
#define CORVEX_PROTOCOLS_MAILTEXT_H

#include <stddef.h>
#include <stdint.h>

// The next address of a recipient text: 1 with *start and *length set and
// *rest after its ',', 0 at the end, -1 for an invalid item (*start is then
// the item's first character).
int Mail_NextRecipient(const char *text, const char **rest, const char **start, size_t *length);
// Copies a data part doubling every '.' that begins a line; *lineStart says
// whether the part begins a line and is updated for the next part. Returns
// a heap block and its length in *outLength, or none.
char *Mail_DoubleDots(const char *bytes, int32_t length, int *lineStart, int32_t *outLength);

#endif
