// Reading the parts of an HTTP reply that are plain text: the status code,
// what a status means for the load, and dates.
#ifndef CORVEX_PROTOCOLS_HTTPTEXT_H
#define CORVEX_PROTOCOLS_HTTPTEXT_H

#include <stdint.h>

// Status outcomes of a reply.
enum {
    HTTP_OUTCOME_BODY = 0,          // go on with the body
    HTTP_OUTCOME_LOADED = 29999,    // a message was shown instead
    HTTP_OUTCOME_REDIRECT = 29998,
    HTTP_OUTCOME_AUTH = -401,
    HTTP_OUTCOME_PAYMENT = -402
};

// The number after the first word of a status line; 0 when there is none.
int32_t HTTP_ParseStatusCode(const char *line);
// The outcome of a status. *message gets the message to show with the URL,
// or 0; *redirect is set to 1 for a redirection (both may be none). With
// showServerErrors the server's own page is shown instead of any message.
int32_t HTTP_StatusOutcome(int32_t status, int showServerErrors, int *message, int *redirect);

// 0 to 11 for "jan" to "dec" (first three letters, any case); 0 otherwise.
int HTTP_MonthIndex(const char *text);
// Seconds since 1970 (UTC) of an RFC 1123, RFC 850 or asctime date; 0 when
// the text is not such a date.
int32_t HTTP_ParseDate(const char *text);
// The same date without the 32-bit limit: 1 with *seconds set, 0 when the
// text is not such a date.
int HTTP_ParseDateWide(const char *text, int64_t *seconds);
// Seconds since 1970 of a Greenwich date and time (month 1 to 12), by day
// arithmetic: no time zone takes part.
int64_t HTTP_CivilToSeconds(int64_t year, int month, int day, int hour, int minute, int second);

#endif
