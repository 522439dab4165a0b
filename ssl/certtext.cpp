// Certificate texts: the description appended to a refused certificate's
// message, its field texts and calendar dates, the certificate manager's
// error texts and its toolkit error sink.
#include "ssl/cert.h"

#include "crypto/certobj.h"
#include "crypto/crypterr.h"
#include "crypto/nameobj.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns certificates, dates and error codes into text for people. Cert_InfoText lays out the six
// field texts that Cert_FieldText extracts, while Cert_ErrorText and Cert_ReportError pass
// messages to the display function held here. Until Cert_SetErrorDisplay has set one, both drop
// their messages silently. Texts returned as char * are malloc blocks the caller frees; those from
// Cert_ResultText are constants and must not be freed.
static Cert_ErrorDisplayFn g_display;

void Cert_SetErrorDisplay(Cert_ErrorDisplayFn display)
{
    g_display = display;
}

// Takes seconds since the start of 1970 in GMT. For 951782400 there are 11016 whole days; the
// years 1970 to 1999 use up 10957, leaving 59; January takes 31, and the remaining 28 is less than
// the 29 days of a leap February, so the date is 29 February 2000.
void Cert_DateFromSeconds(CertCalendarTime *out, uint32_t seconds)
{
    if (!out) return;
    uint32_t days = seconds / 86400;
    uint32_t rest = seconds % 86400;
    out->hour = (int)(rest / 3600);
    // Works on seconds directly because a day is a whole number of hours.
    out->minute = (int)((seconds % 3600) / 60);
    out->second = (int)(seconds % 60);
    int year = 1970;
    for (;;) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        uint32_t length = leap ? 366 : 365;
        if (days < length) break;
        days -= length;
        ++year;
    }
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int month = 0;
    // Stops at 11 so that December takes whatever days are left and the table is not read past its
    // end.
    for (; month < 11; ++month) {
        uint32_t length = (uint32_t)kMonthDays[month] + (month == 1 && leap ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    // Month and days are counted from 0 up to here, the calendar fields from 1.
    out->month = month + 1;
    out->day = (int)days + 1;
    out->year = year;
}

static char *CopyText(const char *text, size_t length)
{
    char *copy = (char *)malloc(length + 1);
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static char *DateText(uint32_t seconds)
{
    CertCalendarTime t;
    Cert_DateFromSeconds(&t, seconds);
    char buffer[50];
    // Month comes first, as in "2/29/2000 at 00:00:00 GMT". Even the longest date a 32-bit count
    // can reach fits the buffer easily.
    snprintf(buffer, sizeof buffer, "%d/%d/%d at %02d:%02d:%02d GMT", t.month, t.day, t.year,
             t.hour, t.minute, t.second);
    return CopyText(buffer, strlen(buffer));
}

// The copy is needed because Cert_FieldText destroys the certificate before its caller uses the
// texts.
static char *NameText(CryptObject *name)
{
    const char *text = nullptr;
    if (NameObj_GetText(&text, name, nullptr) != 0 || !text) return nullptr;
    return CopyText(text, strlen(text));
}

// Null entries are fine, and each entry is null afterwards, so a second call does no harm.
int Cert_FreeFieldTexts(char *texts[CERT_FIELD_TEXTS])
{
    if (!texts) return 0;
    for (int i = 0; i < CERT_FIELD_TEXTS; ++i) {
        free(texts[i]);
        texts[i] = nullptr;
    }
    return 0;
}

// All or nothing: on success every entry is a text for Cert_FreeFieldTexts to release, and once
// the arguments are accepted, every failure leaves them all null.
int Cert_FieldText(const unsigned char *der, uint16_t length, char *texts[CERT_FIELD_TEXTS])
{
    if (!der || !length || !texts) return 1;
    // Must come before the first possible failure, since cleaning up frees every entry.
    for (int i = 0; i < CERT_FIELD_TEXTS; ++i) texts[i] = nullptr;
    CryptObject *cert = nullptr;
    if (CertObj_Create(&cert) != 0) return 5;
    BerItem item = {der, length};
    CertFields f;
    int rc = 0;
    if (CertObj_SetDer(cert, &item, nullptr) != 0 || CertObj_GetFields(&f, cert, nullptr) != 0) {
        rc = 23;
    } else {
        // The field counts from 0 (v1 is 0); people count from 1.
        char version[25];
        // The width of 2 pads with a space: a field value of 2 becomes " 3".
        snprintf(version, sizeof version, "%2d", (int)f.version + 1);
        // The serial number's bytes are shown as hexadecimal digits.
        char *serial = (char *)malloc(f.serial.length * 2 + 1);
        if (serial) {
            static const char kHex[] = "0123456789ABCDEF";
            // Two digits per byte, high half first: the bytes 0A F3 become "0AF3", keeping the
            // leading zero.
            for (size_t i = 0; i < f.serial.length; ++i) {
                serial[2 * i] = kHex[f.serial.data[i] >> 4];
                serial[2 * i + 1] = kHex[f.serial.data[i] & 15];
            }
            serial[f.serial.length * 2] = '\0';
        }
        texts[CERT_TEXT_VERSION] = CopyText(version, strlen(version));
        texts[CERT_TEXT_SERIAL] = serial;
        texts[CERT_TEXT_SUBJECT] = NameText(f.subject);
        texts[CERT_TEXT_ISSUER] = NameText(f.issuer);
        texts[CERT_TEXT_START] = DateText(f.notBefore);
        texts[CERT_TEXT_END] = DateText(f.notAfter);
        // Failed copies and names without text are gathered here, and one missing text gives up
        // the whole set.
        for (int i = 0; i < CERT_FIELD_TEXTS; ++i)
            if (!texts[i]) rc = 5;
    }
    if (rc) Cert_FreeFieldTexts(texts);
    CertObj_Destroy(&cert);
    return rc;
}

char *Cert_InfoText(const CertItem *item)
{
    if (!item) return nullptr;
    char *texts[CERT_FIELD_TEXTS];
    if (Cert_FieldText(item->data, item->length, texts) != 0) return nullptr;
    static const char *const kLabels[CERT_FIELD_TEXTS] = {
        "Certificate version:    ", "Serial Number:          ", "Issuer Name:            ",
        "Subject Name:           ", "Start Date:             ", "End Date:               "};
    // Labels stand in printing order and this table gives the text for each position, so the two
    // must be changed together.
    static const int kOrder[CERT_FIELD_TEXTS] = {CERT_TEXT_VERSION, CERT_TEXT_SERIAL,
                                                 CERT_TEXT_ISSUER,  CERT_TEXT_SUBJECT,
                                                 CERT_TEXT_START,   CERT_TEXT_END};
    // The fixed part needs 193 bytes: 36 for the heading, 6 labels of 24, 6 line ends of 2 and the
    // terminator. Longer labels or more fields have to stay within the 300.
    size_t size = 300;
    for (int i = 0; i < CERT_FIELD_TEXTS; ++i) size += texts[i] ? strlen(texts[i]) : 0;
    char *out = (char *)malloc(size);
    if (out) {
        strcpy(out, "\n\nCertificate Information Follows:\r\n");
        for (int i = 0; i < CERT_FIELD_TEXTS; ++i) {
            const char *text = texts[kOrder[i]];
            if (!text) continue;
            strcat(out, kLabels[i]);
            strcat(out, text);
            strcat(out, "\r\n");
        }
    }
    Cert_FreeFieldTexts(texts);
    return out;
}

// Cert_OpenDatabase installs this as the sink's callback, so toolkit errors arrive here.
void Cert_ErrorText(const char *context, int warning, int code, void *)
{
    if (!g_display) return;
    char text[512];
    const char *known = Crypt_ErrorText(code);
    int n;
    if (known)
        n = snprintf(text, sizeof text, "%s", known);
    else
        n = snprintf(text, sizeof text, "Code 0x%04x", (unsigned)code);
    if (n < 0) return;
    // When the error text alone fills the buffer, n is the length it wanted, so adding at text + n
    // would write outside; the context is then left out.
    if ((size_t)n < sizeof text)
        snprintf(text + n, sizeof text - (size_t)n, " while %s\n", context ? context : "");
    // Warnings are shown at level 1, errors at 3, the level Cert_ReportError uses as well.
    g_display(warning ? 1 : 3, text);
}

const char *Cert_ResultText(int code)
{
    switch (code) {
    case 2: return "Couldn't Get Trusted Root Info";
    case 3: return "Couldn't Get CA Info";
    case 4: return "Couldn't Get CRL Info";
    case 5: return "Out of Memory";
    case 6: return "No Certificate Info Found";
    case 7: return "No Public Key Info Found";
    case 8: return "No Private Key Info Found";
    case 10: return "Invalid Key File Format";
    case 11: return "Invalid Data In Key File";
    case 13: return "Data Format Not Supported";
    case 15: return "No Certificate File Found";
    case 17: return "Could Not Load Certificate Info";
    case 18:
    case 19: return "No Name Info Found";
    case 26: return "No Info About Peer Validation Mode";
    default: return "Internal Error";
    }
}

void Cert_ReportError(int code)
{
    // Code 1 is not shown, just as success is not; other codes without a text of their own appear
    // as "Internal Error".
    if (code == 0 || code == 1 || !g_display) return;
    char text[128];
    snprintf(text, sizeof text, "Error In Certificate Handling: %s", Cert_ResultText(code));
    g_display(3, text);
}
