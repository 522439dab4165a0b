// The SSL client library: one SSL_Connection per secure connection, driven
// one step per call through the entry table. The library never touches a
// socket; it moves bytes through two callbacks that may finish later.
#ifndef CORVEX_SSL_SSLCONN_H
#define CORVEX_SSL_SSLCONN_H

#include "ssl/cert.h"

#include <stdint.h>

struct SSLCrypt_Context;

// Moves exactly length bytes and stores the count, 0 for a closed peer,
// or -1 into *ioResult, before it returns or later.
typedef void (*SSL_IoFn)(int *ioResult, uintptr_t socket, unsigned char *buffer, int length,
                         uintptr_t user);

// Entry results.
enum { SSL_FAILED = -127, SSL_IN_PROGRESS = 0, SSL_DONE = 127 };

// Internal step codes.
enum {
    SSL_E_MEMORY = -1,
    SSL_E_WRITE = -2,
    SSL_E_READ = -3,
    SSL_E_CIPHER = -4,
    SSL_E_CERT = -5,
    SSL_E_STATE = -6,
};

// The state word.
enum : uint32_t {
    SSL_READ_MASK = 0x0000000Fu,
    SSL_READ_IDLE = 0,
    SSL_READ_RESTART = 1,
    SSL_READ_HEADER = 2,
    SSL_READ_BODY = 4,
    SSL_READ_AVAILABLE = 8,
    SSL_WRITE_MASK = 0x000000F0u,
    SSL_WRITE_IDLE = 0,
    SSL_WRITE_MORE = 16,
    SSL_WRITE_LAST = 32,
    SSL_WRITE_COMPLETE = 64,
    SSL_HS_MASK = 0x00FFFF00u,
    SSL_HS_CLIENT_HELLO = 0x0100,
    SSL_HS_SERVER_HELLO = 0x0200,
    SSL_HS_CLIENT_MASTER_KEY = 0x0400,
    SSL_HS_CLIENT_FINISHED = 0x0800,
    SSL_HS_SERVER_VERIFY = 0x1000,
    SSL_HS_SERVER_FINISHED_ALT = 0x2000,
    SSL_HS_CLIENT_CERTIFICATE = 0x4000,
    SSL_HS_SERVER_FINISHED = 0x8000,
    // An ERROR message on its way to the server before the handshake fails.
    SSL_HS_SEND_ERROR = 0x00010000u,
    SSL_HANDSHAKE_DONE = 0x01000000u,
    SSL_STATE_FAILED = 0x80000000u,
};

enum {
    SSL_READ_AREA = 32767,
    SSL_WRITE_AREA = 32769,
    SSL_ERROR_TEXT_SIZE = 1024,
};

struct SSL_Connection {
    uint32_t state;
    uintptr_t socket;
    unsigned char readSequence[4];   // big-endian
    unsigned char writeSequence[4];
    uint16_t serverVersion;
    int32_t clientRole;
    unsigned char *serverCipherSpecs;
    uint16_t serverCipherSpecsLength;
    unsigned char cipherSpec[3];
    int32_t cipherKind;
    unsigned char sessionId[16];
    uint16_t sessionIdLength;
    unsigned char challenge[32];
    uint16_t challengeLength;
    int32_t clientAuthMode;
    unsigned char certRequestChallenge[32];
    uint16_t certRequestChallengeLength;
    uint8_t certRequested;
    // The own public key (SubjectPublicKeyInfo) and private key: filled
    // only by Cert_AttachCredentials, never by the client handshake.
    uint16_t ownKeyLength[2];
    unsigned char *ownKey[2];
    unsigned char *serverPublicKey;  // SubjectPublicKeyInfo DER
    uint16_t serverPublicKeyLength;
    CertItem *ownCertificate;
    CertItem serverCertificate;
    uint16_t connectionIdLength;
    unsigned char connectionId[32];
    uint16_t clearKeyLength;
    unsigned char clearKey[32];
    uint16_t encryptedKeyLength;
    unsigned char *encryptedKey;
    uint16_t masterKeyLength;
    unsigned char masterKey[32];
    uint8_t encryptionOn;
    uint16_t keyArgLength;
    unsigned char keyArg[128];
    unsigned char *writeKey;
    unsigned char *readKey;
    uint32_t writeKeyLength;
    uint32_t readKeyLength;
    SSLCrypt_Context *writeCipher;
    SSLCrypt_Context *readCipher;
    unsigned char header[2];
    unsigned char *pendingMessage;
    uint32_t pendingLength;
    int ioResult;  // written only by the I/O callbacks
    uint32_t buffered;
    uint32_t readOffset;
    uint8_t endOfData;  // the peer closed: nothing more will come
    unsigned char readArea[SSL_READ_AREA];
    unsigned char writeArea[SSL_WRITE_AREA];
    uint32_t recordBytes;
    const unsigned char *nextData;
    uint32_t dataLeft;
    uint32_t recordDataBytes;
    uint32_t totalSent;
    // Whole host text as given (host or host:port), heap, or null: the
    // session-cache key and, without the port, the name the certificate
    // must carry.
    char *serverName;
    uintptr_t user;
    int32_t errorCode;  // the failure an ERROR in flight ends with
    // Client-verification settings copied from the configuration.
    uint8_t verifyMode;
    int16_t verifyDepth;
};

enum { SSL_OWN_PUBLIC_KEY = 0, SSL_OWN_PRIVATE_KEY = 1 };

// The entry table, in its fixed slot order.
struct SSL_ApiTable {
    void (*setIOCallbacks)(SSL_IoFn receive, SSL_IoFn send);
    int (*init)(int cacheSlots);
    int (*handshake)(SSL_Connection *c);
    void (*destroy)(SSL_Connection *c);
    const char *(*getErrorText)(int unused);
    SSL_Connection *(*create)(void);
    int (*receiveData)(int *status, SSL_Connection *c, unsigned char *buffer, int length);
    int (*sendData)(int *status, SSL_Connection *c, const unsigned char *data, int length);
    void (*setSocket)(SSL_Connection *c, uintptr_t socket);
    void *empty10;
    void *empty11;
    void (*setServerName)(SSL_Connection *c, const char *host);
};

// The table with every slot filled (slots 10 and 11 stay empty).
void SSL_FillApiTable(SSL_ApiTable *table);

void SSL_SetIOCallbacks(SSL_IoFn receive, SSL_IoFn send);
int SSL_Init(int cacheSlots);
int SSL_Handshake(SSL_Connection *c);
void SSL_Destroy(SSL_Connection *c);
const char *SSL_GetErrorText(int unused);
SSL_Connection *SSL_New(void);
int SSL_ReceiveData(int *status, SSL_Connection *c, unsigned char *buffer, int length);
int SSL_SendData(int *status, SSL_Connection *c, const unsigned char *data, int length);
void SSL_SetSocket(SSL_Connection *c, uintptr_t socket);
void SSL_SetServerName(SSL_Connection *c, const char *host);

int SSL_HandshakeWait(SSL_Connection *c);
int SSL_ReceiveWait(SSL_Connection *c, unsigned char *buffer, int length);
int SSL_SendWait(SSL_Connection *c, const unsigned char *data, int length);
uintptr_t SSL_GetSocket(SSL_Connection *c);
uintptr_t SSL_GetUserWord(SSL_Connection *c);
void SSL_SetUserWord(SSL_Connection *c, uintptr_t user);
uint32_t SSL_GetState(SSL_Connection *c);
int SSL_DefaultClientAuthMode(void);
void SSL_SetDefaultClientAuthMode(int mode);
void SSL_SetClientAuthMode(SSL_Connection *c, int mode);
int SSL_ClientAuthEnabled(SSL_Connection *c);
void SSL_SetOwnCertificate(SSL_Connection *c, CertItem *item);
unsigned char *SSL_OwnCertificateData(SSL_Connection *c);
int SSL_ItemLength(const CertItem *item);
void SSL_SetErrorHook(void (*hook)(int a, int b));
void SSL_CallErrorHook(int a, int b);

// At exit: the certificate configuration, the session cache, the random
// generator.
void SSL_CleanUp(void);

// The last-error text and the trace hook.
void SSL_SetError(const char *format, ...);
void SSL_ClearError(void);
void SSL_Trace(const char *format, ...);
// Sets the sticky failed bit; gives back code.
int SSL_Fail(SSL_Connection *c, int code);
// The same, with text as the last-error text.
int SSL_FailWith(SSL_Connection *c, int code, const char *text);

// The callbacks as the record layer calls them.
void SSL_CallReceive(SSL_Connection *c, unsigned char *buffer, int length);
void SSL_CallSend(SSL_Connection *c, unsigned char *buffer, int length);

#endif
