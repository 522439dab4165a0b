// The SSL client's certificate manager: the certificate record, the
// trust store and the check of a server's certificate, the certificate
// texts and the certificate configuration.
#ifndef CORVEX_SSL_CERT_H
#define CORVEX_SSL_CERT_H

#include <stdint.h>

enum {
    CERT_ITEM_X509 = 1
};

struct CertItem {
    uint8_t type;       // CERT_ITEM_X509
    uint16_t length;    // DER length
    unsigned char *data;
    int32_t certStatus; // written by Cert_StatusToError
    int32_t chainStatus;
};

// Check results of Cert_StatusToError and Cert_Validate.
enum {
    CERT_OK = 0,
    CERT_NO_ITEM = 1,
    CERT_NO_MEMORY = 5,
    CERT_NO_ROOTS = 16,
    CERT_BAD_DER = 23,
    CERT_BAD_SIGNATURE = 24,
    CERT_NOT_CHECKED = 25,
    CERT_PENDING = 29,
    CERT_EXPIRED = 30,
    CERT_CRL_EXPIRED = 31,
    CERT_REVOCATION_UNKNOWN = 32,
    CERT_REVOKED = 33,
    CERT_CHAIN_PENDING = 34,
    CERT_CHAIN_EXPIRED = 35,
    CERT_CHAIN_CRL_EXPIRED = 36,
    CERT_CHAIN_REVOCATION_UNKNOWN = 37,
    CERT_CHAIN_REVOKED = 38,
    CERT_INTERNAL = 39, // a status the check does not know
    CERT_HOST_MISMATCH = 40
};

// The check of a server certificate: 0 when it and its chain are valid,
// else a result above; writes the item's two status words. 31 and 32 are
// soft failures (stale or missing revocation list) the handshake accepts.
int Cert_StatusToError(CertItem *item);
// 1 when the result lets the handshake go on.
int Cert_Acceptable(int result);
// 0 when the certificate's subject holds a common name equal to the host
// (without a ":port", any case), else CERT_HOST_MISMATCH, or 23 when the
// DER does not decode. An empty or missing host never matches.
int Cert_CheckHost(const CertItem *item, const char *host);
// A new heap copy of the certificate's SubjectPublicKeyInfo: 0, 1, 5 or 23.
int Cert_ExtractPublicKey(const unsigned char *der, uint16_t length, unsigned char **key,
                          uint16_t *keyLength);
// A new heap text describing the certificate, or null.
char *Cert_InfoText(const CertItem *item);

// Field texts of a certificate, in this order; each a heap string.
enum {
    CERT_TEXT_VERSION,
    CERT_TEXT_SERIAL,
    CERT_TEXT_ISSUER,
    CERT_TEXT_SUBJECT,
    CERT_TEXT_START,
    CERT_TEXT_END,
    CERT_FIELD_TEXTS
};
struct CertCalendarTime {
    int month, day, year, hour, minute, second;
};
// 0, 1 (no DER), 5 (memory or a name without text) or 23 (not a
// certificate); on failure no texts remain.
int Cert_FieldText(const unsigned char *der, uint16_t length, char *texts[CERT_FIELD_TEXTS]);
int Cert_FreeFieldTexts(char *texts[CERT_FIELD_TEXTS]);
void Cert_DateFromSeconds(CertCalendarTime *out, uint32_t seconds);

// Where the certificate manager's error texts go: level 3 error, 1
// warning. Nothing is shown while none is installed.
typedef void (*Cert_ErrorDisplayFn)(int level, const char *text);
void Cert_SetErrorDisplay(Cert_ErrorDisplayFn display);
// The toolkit error sink's callback.
void Cert_ErrorText(const char *context, int warning, int code, void *arg);
// The text after "Error In Certificate Handling: " for a configuration
// result code, and its report to the display.
const char *Cert_ResultText(int code);
void Cert_ReportError(int code);

uint8_t Cert_ItemType(const CertItem *item);
uint16_t Cert_ItemLength(const CertItem *item);
unsigned char *Cert_ItemData(const CertItem *item);
uint8_t Cert_DefaultItemType(void);

// Start-up configuration from the environment (all arguments may be
// null): 0, 6, 7 or 8; and the release of it at exit (a second call does
// nothing).
int Cert_Configure(const char *nameFile, const char *certFile, const char *keyFile,
                   const char *caPaths, const char *crlPaths);
int Cert_CleanUp(void);

#endif
