/*
 * Converts between UTC text with a two-digit year and a 32-bit count of seconds since 1970-01-01.
 * Both directions cover 1970 to 2069, where two digits name one year and the simple leap rule
 * holds. Reading takes optional seconds and a zone offset; writing has one fixed form that ends in
 * Z.
 */
#include "crypto/ber.h"

#include "crypto/crypterr.h"

// Every year divisible by 4 is a leap year: true throughout 1970 to 2069.
static bool IsLeap(int year)
{
    return year % 4 == 0;
}

static int MonthDays(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month indexes the table and must be 1 to 12; Utc_ToSeconds tests that earlier in the same
    // condition.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

static bool TwoDigits(const unsigned char *p, int *value)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Days from 1970-01-01 to the given date; year may lie from 1969 on.
static long DaysFrom1970(int year, int month, int day)
{
    long days = 0;
    for (int y = 1970; y < year; y++) days += IsLeap(y) ? 366 : 365;
    for (int y = year; y < 1970; y++) days -= IsLeap(y) ? 366 : 365;
    for (int m = 1; m < month; m++) days += MonthDays(year, m);
    return days + day - 1;
}

int Utc_ToSeconds(uint32_t *seconds, const unsigned char *text, size_t length)
{
    int yy, mo, dd, hh, mi, ss = 0;
    if (length < 11) return ALG_E_INPUT;
    if (!TwoDigits(text, &yy) || !TwoDigits(text + 2, &mo) || !TwoDigits(text + 4, &dd) ||
        !TwoDigits(text + 6, &hh) || !TwoDigits(text + 8, &mi))
        return ALG_E_INPUT;
    size_t i = 10;
    if (text[i] >= '0' && text[i] <= '9') {
        // A digit after the minutes means two digits of seconds, and at least one octet must
        // remain for the zone.
        if (length < 13 || !TwoDigits(text + 10, &ss)) return ALG_E_INPUT;
        i = 12;
    }
    // 70 to 99 become 1970 to 1999, and 00 to 69 become 2000 to 2069.
    int year = yy < 70 ? 2000 + yy : 1900 + yy;
    if (mo < 1 || mo > 12 || dd < 1 || dd > MonthDays(year, mo) || hh > 23 || mi > 59 || ss > 59)
        return ALG_E_INPUT;
    long offset = 0; // minutes to add to reach UTC
    if (i >= length) return ALG_E_INPUT;
    if (text[i] == 'Z') {
        i++;
    } else if (text[i] == '+' || text[i] == '-') {
        int oh, om;
        if (length - i < 5 || !TwoDigits(text + i + 1, &oh) || !TwoDigits(text + i + 3, &om) ||
            oh > 23 || om > 59)
            return ALG_E_INPUT;
        offset = (long)oh * 60 + om;
        // A zone ahead of UTC is subtracted: +0200 gives -120 minutes.
        if (text[i] == '+') offset = -offset;
        i += 5;
    } else {
        return ALG_E_INPUT;
    }
    if (i != length) return ALG_E_INPUT;
    long long t = ((long long)DaysFrom1970(year, mo, dd) * 24 + hh) * 3600 + (long long)mi * 60 +
                  ss + offset * 60;
    // Times a zone moves before 1970 are not representable; after 2069 not allowed.
    if (t < 0 || t >= (long long)DaysFrom1970(2070, 1, 1) * 86400) return ALG_E_INPUT;
    *seconds = (uint32_t)t;
    return 0;
}

int Utc_FromSeconds(unsigned char *out, size_t *length, uint32_t seconds)
{
    *length = 0;
    unsigned long days = seconds / 86400, rest = seconds % 86400;
    int year = 1970;
    for (;;) {
        unsigned long n = IsLeap(year) ? 366 : 365;
        if (days < n) break;
        days -= n;
        year++;
    }
    // A 32-bit count reaches past 2069. From 3155760000 on, which is 2070-01-01, the call fails
    // and length stays 0.
    if (year > 2069) return ALG_E_DATA;
    // days ends as a zero-based day of the month: day 31 of 1970 becomes month 2, days 0, and is
    // written as 0201.
    int month = 1;
    while (days >= (unsigned long)MonthDays(year, month)) days -= MonthDays(year, month++);
    int parts[6] = {year % 100, month, (int)days + 1, (int)(rest / 3600), (int)(rest / 60 % 60),
                    (int)(rest % 60)};
    for (int k = 0; k < 6; k++) {
        out[2 * k] = (unsigned char)('0' + parts[k] / 10);
        out[2 * k + 1] = (unsigned char)('0' + parts[k] % 10);
    }
    out[12] = 'Z';
    *length = 13;
    return 0;
}
