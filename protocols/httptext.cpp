/*
 * Turns the text parts of an HTTP reply into numbers: a code from the status line, an outcome and
 * message for that code, and seconds since 1970 from a date. Nothing here keeps state or
 * allocates; results come back by value or through the caller's pointers. The 32-bit date call
 * wraps the wide one, which picks a layout, walks the text with small cursor helpers and hands the
 * fields to plain day arithmetic.
 */
#include "protocols/httptext.h"

#include <stdio.h>
#include <string.h>

#include "resources/strings.h"

int32_t HTTP_ParseStatusCode(const char *line)
{
    if (!line) return 0;
    char word[21];
    long code = 0;
    // The width 20 leaves room in word for the terminator. "HTTP/1.0 200 OK" gives 200; a line
    // with no number after the word gives 0.
    if (sscanf(line, "%20s%ld", word, &code) != 2) return 0;
    if (code < 0 || code > 99999) return 0;
    return (int32_t)code;
}

int32_t HTTP_StatusOutcome(int32_t status, int showServerErrors, int *message, int *redirect)
{
    int id = 0;
    int32_t outcome = HTTP_OUTCOME_LOADED;
    if (redirect) *redirect = 0;
    if (status >= 200 && status <= 299 && status != 204) {
        outcome = HTTP_OUTCOME_BODY;
    } else if (status >= 300 && status <= 399) {
        outcome = HTTP_OUTCOME_REDIRECT;
        if (redirect) *redirect = 1;
    } else if (status == 401) {
        outcome = HTTP_OUTCOME_AUTH;
    } else if (status == 402) {
        outcome = HTTP_OUTCOME_PAYMENT;
    } else {
        switch (status) {
        case 204: id = MSG_HTTP_NO_CONTENT; break;
        case 400: id = MSG_HTTP_BAD_REQUEST; break;
        case 403: id = MSG_HTTP_FORBIDDEN; break;
        case 404: id = MSG_HTTP_NOT_FOUND; break;
        default: id = status >= 500 && status <= 599 ? MSG_SERVER_PROBLEM : MSG_HTTP_UNEXPECTED;
        }
        // Reached only by statuses that would show a message: 404 becomes BODY with message 0,
        // while 401 and 3xx keep their outcomes.
        if (showServerErrors) {
            id = 0;
            outcome = HTTP_OUTCOME_BODY;
        }
    }
    if (message) *message = id;
    return outcome;
}

static int Date_Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : (unsigned char)c;
}

int HTTP_MonthIndex(const char *text)
{
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (!text) return 0;
    char m[3];
    for (int i = 0; i < 3; i++) {
        if (!text[i]) return 0;
        m[i] = (char)Date_Lower(text[i]);
    }
    // Steps of three keep a match from straddling two months: "Nov" matches at offset 30, so i is
    // 10.
    for (int i = 0; i < 12; i++)
        if (memcmp(kMonths + 3 * i, m, 3) == 0) return i;
    return 0;
}

static int Date_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int Date_IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads up to 9 digits at *p; -1 when there are none.
static long Date_Number(const char **p)
{
    if (!Date_IsDigit(**p)) return -1;
    long n = 0;
    int digits = 0;
    while (Date_IsDigit(**p)) {
        // Further digits are consumed but not added, so n stays within a 32-bit long; the return
        // then rejects the number.
        if (digits++ < 9) n = n * 10 + (**p - '0');
        (*p)++;
    }
    return digits > 9 ? -1 : n;
}

static void Date_SkipBlanks(const char **p)
{
    while (**p == ' ' || **p == '\t') (*p)++;
}

// "hh:mm:ss" at *p; 0 when it is not there.
static int Date_Time(const char **p, long *h, long *m, long *s)
{
    *h = Date_Number(p);
    if (*h < 0 || **p != ':') return 0;
    (*p)++;
    *m = Date_Number(p);
    if (*m < 0 || **p != ':') return 0;
    (*p)++;
    *s = Date_Number(p);
    return *s >= 0;
}

// Days from 1970-01-01 to the date (proleptic Gregorian), without any
// knowledge of the machine's time zone.
static int64_t Date_DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, so a leap day falls at its end. For 1970-01-01: y 1969, era
    // 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t HTTP_CivilToSeconds(int64_t year, int month, int day, int hour, int minute, int second)
{
    return Date_DaysFromCivil(year, month, day) * 86400 + (int64_t)hour * 3600 + minute * 60 +
           second;
}

int HTTP_ParseDateWide(const char *text, int64_t *out)
{
    if (!text) return 0;
    const char *p = text;
    while (*p && !Date_IsDigit(*p)) p++;
    if (!*p) return 0;

    long day, month, year, hour, minute, second;
    const char *after = p;
    day = Date_Number(&after);
    const char *look = after;
    while (*look == ' ' || *look == '-') look++;
    // A letter after the first number means day before month; otherwise the asctime layout is
    // assumed and parsing starts again from the beginning of the text.
    if (Date_IsLetter(*look)) {
        // "Sun, 06 Nov 1994 08:49:37 GMT" and "Sunday, 06-Nov-94 08:49:37 GMT".
        month = HTTP_MonthIndex(look);
        while (Date_IsLetter(*look)) look++;
        while (*look == ' ' || *look == '-') look++;
        year = Date_Number(&look);
        if (year < 0 || (*look != ' ' && *look != '\t')) return 0;
        Date_SkipBlanks(&look);
        if (!Date_Time(&look, &hour, &minute, &second)) return 0;
    } else {
        // "Sun Nov  6 08:49:37 1994".
        p = text;
        while (*p && *p != ' ') p++;
        Date_SkipBlanks(&p);
        if (!Date_IsLetter(*p)) return 0;
        month = HTTP_MonthIndex(p);
        while (Date_IsLetter(*p)) p++;
        Date_SkipBlanks(&p);
        day = Date_Number(&p);
        if (day < 0) return 0;
        Date_SkipBlanks(&p);
        if (!Date_Time(&p, &hour, &minute, &second)) return 0;
        Date_SkipBlanks(&p);
        year = Date_Number(&p);
        if (year < 0) return 0;
    }

    // Two-digit years of the 850 form: 70-99 are 19xx, the rest 20xx.
    if (year > 99)
        year -= 1900;
    else if (year < 70)
        year += 100;
    // Negative hours, minutes and seconds were already refused by Date_Time. Second 60 admits a
    // leap second, which rolls into the next minute.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;

    *out = HTTP_CivilToSeconds(1900 + (int64_t)year, (int)month + 1, (int)day, (int)hour,
                               (int)minute, (int)second);
    return 1;
}

int32_t HTTP_ParseDate(const char *text)
{
    int64_t seconds = 0;
    // 0 stands for no date, so 1970-01-01 00:00:00 and earlier, or times past January 2038, also
    // give 0.
    if (!HTTP_ParseDateWide(text, &seconds) || seconds <= 0 || seconds > INT32_MAX) return 0;
    return (int32_t)seconds;
}
