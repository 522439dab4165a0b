// The SSL client's socket glue: reading and writing a secure connection
// from inside a task, like the socket tasks do for plain ones.
#ifndef CORVEX_SSL_SSLGLUE_H
#define CORVEX_SSL_SSLGLUE_H

#include <stdint.h>

struct WindowRecord;

// The block is a SockIoArgs (core/sock.h) whose socket field carries the
// SSL_Connection. Result: bytes, 0 at the end of the data, -1 on failure.
int32_t SSLGlue_ReadTask(WindowRecord *window, int32_t state, void **params);
int32_t SSLGlue_WriteTask(WindowRecord *window, int32_t state, void **params);

#endif
