// The SSL 2 record layer of one connection: reading in two exact receives
// (header, then body), writing a block as records, MAC and RC4 once the
// session keys exist. Each call is one step over the read or write state.
#ifndef CORVEX_SSL_SSLREC_H
#define CORVEX_SSL_SSLREC_H

#include "ssl/sslconn.h"

enum {
    SSL_CLEAR_RECORD_DATA = 32765,
    SSL_SECURE_RECORD_DATA = 16356,
    SSL_HANDSHAKE_BUFFER = 32768,
};

int SSL_InternalReadRecord(SSL_Connection *c);
int SSL_StartRecordRead(SSL_Connection *c);
int SSL_ReadRecordHeader(SSL_Connection *c);
int SSL_ReadRecordBody(SSL_Connection *c);
int SSL_ReadHandshakeRecord(SSL_Connection *c, unsigned char *buffer);
int _SSL_Recv_Async(SSL_Connection *c, unsigned char *buffer, int length);

int SSL_WriteStep(SSL_Connection *c, const unsigned char *data, int length);
int SSL_WriteRecord(SSL_Connection *c, const unsigned char *data, int length);
int SSL_WriteComplete(SSL_Connection *c);
int SSL_WriteHandshakeRecord(SSL_Connection *c, const unsigned char *message, int length);
void SSL_NextSequence(unsigned char *counter);

int SSL_InstallReadCipher(SSL_Connection *c);
int SSL_InstallWriteCipher(SSL_Connection *c);
int SSL_CipherBlockSize(int kind);

// The failure code of a read (or write) fault, by the client-role flag.
int SSL_ReadFailCode(const SSL_Connection *c);
int SSL_WriteFailCode(const SSL_Connection *c);

#endif
