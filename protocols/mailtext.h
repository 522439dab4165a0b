// Mail text forms: recipient items and the wire form of the data. Pure code,
// shared by the mail client and its tests.
#ifndef CORVEX_PROTOCOLS_MAILTEXT_H
#define CORVEX_PROTOCOLS_MAILTEXT_H

#include <stddef.h>
#include <stdint.h>

// The next address of a recipient text: 1 with *start and *length set and
// *rest after its ',', 0 at the end, -1 for an invalid item (*start is then
// the item's first character).
int Mail_NextRecipient(const char *text, const char **rest, const char **start, size_t *length);
enum {
    MAIL_LINE_MAX = 998,   // characters of a line on the wire, its CR LF not counted
    MAIL_WRAP_WINDOW = 78  // a long line breaks at a blank this near its limit
};

// The mail data on its way to the wire: the line not yet sent.
struct MailWire {
    char line[MAIL_LINE_MAX + 1];
    int32_t length;
    int32_t afterCR; // the last byte taken was a CR
};

// The wire form of the next part of the data: every line ended by CR LF (a
// bare CR or LF ends a line too), a line longer than the limit broken before
// its last blank near the limit (so a header is folded) or else at the
// limit, and every '.' that begins a line doubled. The line still open is
// kept in the state for the next part; final sends it as well (without a
// line end). A heap block and its length in *outLength, or none.
char *Mail_WireData(MailWire *wire, const char *bytes, int32_t length, int final,
                    int32_t *outLength);

#endif
