// The SSL 2 client handshake: one function per message, chosen by the
// handshake code of the state word, and the cipher-spec vocabulary. Only
// RC4 128 with 40-bit export (02 00 80) is offered or accepted.
#ifndef CORVEX_SSL_SSLHS_H
#define CORVEX_SSL_SSLHS_H

#include "ssl/sslconn.h"

#include <stddef.h>

// SSL 2 message types and error codes.
enum {
    SSL2_MT_ERROR = 0,
    SSL2_MT_CLIENT_HELLO = 1,
    SSL2_MT_CLIENT_MASTER_KEY = 2,
    SSL2_MT_CLIENT_FINISHED = 3,
    SSL2_MT_SERVER_HELLO = 4,
    SSL2_MT_SERVER_VERIFY = 5,
    SSL2_MT_SERVER_FINISHED = 6,
    SSL2_MT_REQUEST_CERTIFICATE = 7,
    SSL2_MT_CLIENT_CERTIFICATE = 8,
};
enum {
    SSL2_PE_NO_CIPHER = 0x0001,
    SSL2_PE_NO_CERTIFICATE = 0x0002,
    SSL2_PE_BAD_CERTIFICATE = 0x0004,
    SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE = 0x0006,
};

// The state word after one step.
int SSL_RunHandshake(SSL_Connection *c);

// Where the handshake finds the texts of the string table (MSG_SSL_*) that
// some refusals name their reason with; the program sets it at start-up.
// Without one those reasons are left out.
void SSL_SetTextSource(const char *(*text)(int id));

int SSL_SendClientHello(SSL_Connection *c);
int SSL_GetServerHello(SSL_Connection *c);
int SSL_SendRSAClientMasterKey(SSL_Connection *c);
int SSL_GetServerVerify(SSL_Connection *c);
int SSL_SendClientFinishedV2(SSL_Connection *c);
int SSL_GetServerFinishedV2(SSL_Connection *c);
int SSL_SendClientCertificate(SSL_Connection *c);
int SSL_GetRequestCertificate(SSL_Connection *c, const unsigned char *message, int length);

// Starts the ERROR message as a handshake state of its own: the handshake
// fails with code once it has gone out (or could not).
int SSL_SendError(SSL_Connection *c, int errorCode, int failCode);
int SSL_SendErrorStep(SSL_Connection *c);
const char *SSL_ErrorName(const unsigned char *code);

// Message parsers over a whole received message; they set the texts and
// the failed bit of c. Each returns 0 or an internal code.
int SSL_ParseServerHello(SSL_Connection *c, const unsigned char *m, int length);
int SSL_ParseServerVerify(SSL_Connection *c, const unsigned char *m, int length);
int SSL_ParseServerFinished(SSL_Connection *c, const unsigned char *m, int length);

int SSL_MatchCipherSpec(const unsigned char *spec);
void SSL_ChooseCipher(SSL_Connection *c);
const unsigned char *SSL_OfferedCipherSpecs(int *length);
const unsigned char *SSL_CachedCipherSpec(int kind);
int SSL_KeyLengths(int kind, int *keyLength, int *keyArgLength);
int SSL_IsX509CertType(int type);

int SSL_MakeMasterKey(int kind, const unsigned char *spki, int spkiLength,
                      unsigned char *master, uint16_t *masterLength, unsigned char **encrypted,
                      uint16_t *encryptedLength, unsigned char *clearKey, uint16_t *clearLength,
                      unsigned char *keyArg, uint16_t *keyArgLength);
const unsigned char *SSL_EncryptMasterKey(const unsigned char *bytes, int count,
                                          const unsigned char *spki, int spkiLength,
                                          int *outLength);
int SSL_DeriveKeys(SSL_Connection *c);
int SSL_DecryptWithOwnKey(SSL_Connection *c);

#endif
