// The SSL client's certificate manager: the certificate record, the
// trust store and the check of a server's certificate, the certificate
// texts and the certificate configuration.
#ifndef CORVEX_SSL_CERT_H
#define CORVEX_SSL_CERT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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
    CERT_HOST_MISMATCH = 40,
    // No chain from the issuer up to a trusted root: told apart from a
    // signature that does not verify under a known issuer's key (24).
    CERT_UNTRUSTED_ISSUER = 41
};

struct CryptObject;
struct SSL_Connection;
struct CryptHost_CertDbMethods;
struct Crypt_ErrorSink;

// One built-in trusted root: DER name and DER SubjectPublicKeyInfo. The
// table ends with a row whose name is null.
struct Cert_TrustedRootRow {
    const unsigned char *name;
    uint16_t nameLength;
    const unsigned char *key;
    uint16_t keyLength;
    uintptr_t reserved[3];
};
extern const Cert_TrustedRootRow Cert_TrustedRootTable[];

// The process-wide configuration (heap copies, freed by Cert_CleanUp).
struct CertConfig {
    unsigned char *ownCert;
    uint16_t ownCertLength;
    unsigned char *ownKey; // the own certificate's SubjectPublicKeyInfo
    uint16_t ownKeyLength;
    unsigned char *privateKey;
    uint16_t privateKeyLength;
    unsigned char *identity; // DER name of the client's own identity
    size_t identityLength;
    uint8_t verifyMode; // 1 none, 2 VERIFY, 3 VERIFY_STRICT
    int32_t verifyDepth;
};
CertConfig *Cert_State(void);

// The trust store: builds the root list once and opens the database:
// 0, 5 or 12.
int Cert_InitTrustedRoots(void);
int Cert_OpenDatabase(void);
// A new you set holding every trusted root: 0 or a toolkit code.
int Cert_MakeRootYouSet(CryptObject **set);
// The database methods and the error sink every toolkit call here gets.
const CryptHost_CertDbMethods *Cert_DbMethods(void);
const Crypt_ErrorSink *Cert_Sink(void);
// 0, 5, 16, 23, 24 or 25; the two statuses as the toolkit gives them.
int Cert_Validate(const unsigned char *der, uint16_t length, int32_t *certStatus,
                  int32_t *chainStatus);
// 0, 1, 16 or 23.
int Cert_VerifySignature(const unsigned char *der, uint16_t length);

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

// Configuration steps (codes of Cert_ResultText).
int Cert_LoadTrustStores(const char *nameFile, const char *caPaths, const char *crlPaths);
int Cert_ReadServerNameFile(const char *name);
// On 0 *out is a new heap path: the variable's value when set and not
// empty, else the default; relative ones are taken from the current
// directory.
int Cert_ResolvePath(char **out, const char *variable, const char *defaultValue);
int Cert_HasSuffix(const char *name, const char *suffix);
int Cert_LoadPathList(const char *list, int directory, int crl);
int Cert_LoadCrlPathList(const char *list, int directory);
int Cert_LoadDirectory(const char *dir, int crl);
// A certificate (crl 0: *cert receives a certificate object the caller
// destroys) or a CRL (crl 1: cert may be null) into the database.
int Cert_LoadFile(const char *name, CryptObject **cert, int crl);
enum { CERT_FILE_DER = 1, CERT_FILE_PEM, CERT_FILE_PKC };
// A "pem" or "pkc" message whose certificates and CRLs go to the
// database: 0, or 23 (27 for a CRL load) when it cannot be read.
int Cert_ReadMessageFile(int kind, FILE *file, int crl);
int Cert_ReadArmoredFile(const char *name, CryptObject **cert, int crl);
// Both take the path and free it.
int Cert_LoadOwnCertificate(char *path, unsigned char **der, uint16_t *length);
int Cert_LoadPrivateKey(char *path, unsigned char **der, uint16_t *length);
int Cert_ReadKeyFile(unsigned char **der, uint16_t *length, FILE *file);
// Verification settings from their environment values.
uint8_t Cert_ParseVerifyMode(const char *value, uint8_t current);
int32_t Cert_ParseVerifyDepth(const char *value, int32_t current);
// Writes the RSA private key held printable-encoded in a "pem" file to
// the file named: 0, 1, 10 or 11. Only ever with a path the caller chose.
int Cert_ExportKeyFile(const char *pemFile, const char *outFile);

// Client authentication, which the handshake does not use (it always
// answers NO-CERTIFICATE). Items and key copies on a connection come from
// CryptHost_Alloc, as SSL_Destroy frees them.
// Copy the configuration's mode byte / depth (16 bits) into the
// connection: 0, or 1 for a null connection.
int Cert_GetVerifyMode(SSL_Connection *c);
int Cert_GetVerifyDepth(SSL_Connection *c);
// The connection's settings: 255 / 0 for a null connection.
uint8_t Cert_ConnVerifyMode(const SSL_Connection *c);
int16_t Cert_ConnVerifyDepth(const SSL_Connection *c);
// Replaces the connection's own certificate item, public-key and
// private-key copies with the configuration's, then its verification
// settings: 0, 1 (null), 5 (memory; the connection is left as it was), 6
// (no own certificate or private key) or 26.
int Cert_AttachCredentials(SSL_Connection *c);
// A new item of type 1 holding the certificate loaded from the path, or
// null.
CertItem *Cert_NewOwnCertItem(const char *path);
// Frees the connection's own item (its data first) and installs item:
// 0, or 1 for a null connection.
int Cert_SetConnItem(SSL_Connection *c, CertItem *item);
// Frees an item made by Cert_NewOwnCertItem; null is ignored.
void Cert_FreeItem(CertItem *item);
// Cert_StatusToError of the connection's own item; 1 for null.
int Cert_ConnItemStatus(SSL_Connection *c);
// Cert_VerifySignature of the item's DER; 1 for null.
int Cert_VerifyItemSignature(const CertItem *item);
// The connection's copies made by Cert_AttachCredentials (not copied
// again): 0, or 1 when an argument is null.
int Cert_ConnPublicKey(const SSL_Connection *c, const unsigned char **der, uint16_t *length);
int Cert_ConnPrivateKey(const SSL_Connection *c, const unsigned char **der, uint16_t *length);
int Cert_LoadCrlFile(const char *file);
// The 16-byte answer to a server's certificate request for cipher kinds 1
// to 7: out, or null when a digest fails or the kind is none of those.
unsigned char *Cert_ClientAuthResponse(unsigned char out[16], int cipherKind,
                                       const unsigned char *master, uint16_t masterLength,
                                       const unsigned char *challenge, uint16_t challengeLength,
                                       const unsigned char *connectionId, uint16_t connectionIdLength,
                                       const unsigned char *requestChallenge,
                                       uint16_t requestChallengeLength,
                                       const unsigned char *serverCert, uint16_t serverCertLength);
// A me set holding every trusted root (0 or a toolkit code; nothing is
// made while no root list exists), and a methods table whose
// add-certificate method stores nothing (0, or 1 for null).
int Cert_MakeRootMeSet(CryptObject **set);
int Cert_InitDbMethods2(CryptHost_CertDbMethods *table);

// Start-up configuration from the environment (all arguments may be
// null): 0, 6, 7 or 8; and the release of it at exit (a second call does
// nothing).
int Cert_Configure(const char *nameFile, const char *certFile, const char *keyFile,
                   const char *caPaths, const char *crlPaths);
int Cert_CleanUp(void);

#endif
