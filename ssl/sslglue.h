// The SSL client's socket glue: its start-up, the I/O callbacks it moves
// bytes through, and reading and writing a secure connection from inside a
// task, like the socket tasks do for plain ones.
#ifndef CORVEX_SSL_SSLGLUE_H
#define CORVEX_SSL_SSLGLUE_H

#include "ssl/sslconn.h"

#include <stdint.h>

struct LoadContext;
struct NetTransport;

// The entry table the rest of the program calls the SSL client through;
// SSL_Startup fills it.
extern SSL_ApiTable g_SslApi;

// Parameter block of SSLGlue_RecvTask and SSLGlue_SendTask.
struct SSLGlue_IoRequest {
    uintptr_t socket;
    unsigned char *buffer; // the connection's area
    int32_t length;
    int *ioResult; // the connection's I/O result
    unsigned char *work;
    int32_t done;
    int32_t requested;
    int32_t step; // result of the pushed socket step
};

void SSLGlue_Recv(int *ioResult, uintptr_t socket, unsigned char *buffer, int length,
                  uintptr_t user);
void SSLGlue_Send(int *ioResult, uintptr_t socket, unsigned char *buffer, int length,
                  uintptr_t user);
// Exactly the requested bytes, or 0 for a closed peer, or -1.
int32_t SSLGlue_RecvTask(LoadContext *window, int32_t state, void **params);
int32_t SSLGlue_SendTask(LoadContext *window, int32_t state, void **params);

// The block is a SockIoArgs (core/sock.h) whose socket field carries the
// SSL_Connection. Result: bytes, 0 at the end of the data, -1 on failure.
// The write step owns the block's data (a copy of the request) and frees it.
int32_t SSLGlue_ReadTask(LoadContext *window, int32_t state, void **params);
int32_t SSLGlue_WriteTask(LoadContext *window, int32_t state, void **params);

// A secure load's transport (core/netbuf.h): the read and write steps above
// on the request's SSL session.
extern const NetTransport g_SslTransport;

#endif
