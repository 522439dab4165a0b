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

enum {
    MSG_HTTP_UNEXPECTED = 20064,  // "The server sent an unexpected response ... '%s' was not loaded."
    MSG_HTTP_BAD_REQUEST = 20065, // "The server considered the request for '%s' an invalid request."
    MSG_HTTP_FORBIDDEN = 20066,   // "You are not allowed to access '%s'."
    MSG_HTTP_NOT_FOUND = 20067,   // "The server could not find '%s'."
    MSG_HTTP_NO_CONTENT = 20068,  // "The link '%s' does not go anywhere."
    MSG_HTTP_SERVER_ERROR = 20069, // "There was an internal server problem. ..."
    MSG_HTTP_REDIRECT_REFUSED = 20210 // "The server sent '%s' on to '%s', ... may not send you to."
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

#endif
