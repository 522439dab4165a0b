// Network input buffers, the line reader, the read task and the copy task.
//
// Every protocol receives into NetBuf records. A chain of them holds the data
// not yet consumed: the unread part of the first buffer followed by the
// unread part of each following one. The line reader takes protocol lines
// out of a chain without ever reading from the socket; when a line is not
// complete yet it consumes nothing, and the caller reads more into
// NetBuf_ReadTarget and asks again, so a line split across reads comes out
// once and whole.
#ifndef CORVEX_CORE_NETBUF_H
#define CORVEX_CORE_NETBUF_H

#include <stdint.h>
#include <winsock2.h>

#include "core/atom.h"
#include "core/task.h"

struct Request;
struct Stream;
struct LoadContext;

enum {
    NETBUF_SIZE = 4096,

    // NetBuf_ReadLine flags.
    NETBUF_JOIN = 1,   // a line that starts with a blank or tab continues the one before (headers)
    NETBUF_AT_END = 2, // no more data will come: what is left is the last line

    // NetBuf_ReadLine status.
    NETLINE_OK = 1,          // a whole line (possibly empty)
    NETLINE_PARTIAL = 0,     // no whole line yet; nothing consumed
    NETLINE_BAD = -1,        // a NUL byte in the data; nothing consumed
    NETLINE_NO_MEMORY = -12, // nothing consumed

    // Copy task results besides byte counts, 0 and -1.
    NET_NO_CONVERSION = -501,
    NET_NO_MEMORY = -12,

    // Copy task states.
    NET_COPY_REPORT = 1,
    NET_COPY_STEP = 2,
    NET_READ_DONE = 3,
};

struct NetBuf {
    char data[NETBUF_SIZE];
    char *read;   // next byte not consumed
    char *end;    // just past the last valid byte
    SOCKET socket;
    NetBuf *next;
};

// How a load's bytes cross its connection. A request names its transport
// (Request.transport); none means the plain socket (g_NetSocketTransport),
// and ssl/ gives a secure load its own.
struct NetTransport {
    // What the steps get in the socket field of their SockIoArgs block
    // (core/sock.h): the buffer's socket, or the request's own connection.
    uintptr_t (*handle)(const Request *request, SOCKET socket);
    // Reads into the block's buffer. Result: bytes, 0 at the end of the
    // data, -1 on failure.
    TaskStateFn read;
    // Sends the block's bytes; result -1 on failure. The plain step leaves
    // the data to the caller, the secure one takes over a heap copy.
    TaskStateFn write;
};

// The plain socket's transport: the socket tasks on the buffer's socket.
extern const NetTransport g_NetSocketTransport;

// Parameter block of Net_ReadTask. The buffer, result and request belong to
// the caller.
struct NetReadArgs {
    NetBuf *buf;
    int32_t *result;
    Request *request; // its transport; may be none
};

// Parameter block of Net_CopyToStreamTask (zeroed heap block); the caller's
// part comes first.
struct NetCopyArgs {
    Atom inType;
    SOCKET socket;
    Request *request;
    int32_t *result;

    Stream *stream;    // top of the stack, owned from state 0 until the end
    NetBuf *buf;
    int32_t written;   // bytes so far
    int32_t reading;   // a read was pushed: a result of 0 is the end of the data
};

NetBuf *NetBuf_New(SOCKET socket);
void NetBuf_Free(NetBuf *buf);
void NetBuf_FreeChain(NetBuf *buf);
// Copies the data, the positions (same offsets), the socket and the link.
void NetBuf_CopyFrom(NetBuf *destination, const NetBuf *source);
// -1 without a successor; otherwise the successor's content and link move
// into this buffer, the successor is freed, and the result is the number of
// bytes it now holds.
int32_t NetBuf_PullNext(NetBuf *buf);
// The buffer to read the next block into: the first one when the whole
// chain is consumed, else a new empty buffer at the end of the chain (none
// when memory runs out).
NetBuf *NetBuf_ReadTarget(NetBuf *chain);
// Bytes not yet consumed in the whole chain.
int32_t NetBuf_Pending(const NetBuf *chain);

// Appends the bytes [from, to) to a heap string, creating it (possibly
// empty) when *line is none. 0, or -1 when memory runs out (*line is kept).
int NetBuf_AppendToLine(char **line, const char *from, const char *to);

// The next line of the chain as a heap string without its line end (LF, or
// CR LF; any other CR stays), or none. *status (may be none) tells which:
// NETLINE_OK (also for an empty line), NETLINE_PARTIAL (the line has not
// fully arrived, or with NETBUF_JOIN the byte after it is not known yet; at
// NETBUF_AT_END it means nothing is left), NETLINE_BAD, NETLINE_NO_MEMORY.
char *NetBuf_ReadLine(NetBuf *buf, int flags, int32_t *status);

// Pushes Net_ReadTask for the buffer: 1, or 0 when it could not be pushed
// (nothing is pushed; a memory failure is reported by Task_PushCall).
int Net_PushRead(NetBuf *buf, int32_t *result, Request *request);

// Task steps.
// Receives one block into the buffer (from its start): result = bytes, 0 at
// the end of the data, -1 on error (the buffer is then empty).
int32_t Net_ReadTask(LoadContext *window, int32_t state, void **params);
// Presents the rest of the connection's data through the stream stack for
// the input type: result 0 at the normal end, -1 read error, -501 no
// conversion, -12 out of memory.
int32_t Net_CopyToStreamTask(LoadContext *window, int32_t state, void **params);
int32_t Net_CopyStart(LoadContext *window, NetCopyArgs *args);
int32_t Net_CopyStep(LoadContext *window, NetCopyArgs *args);
int32_t Net_CopyAbort(LoadContext *window, NetCopyArgs *args);

// The status text and progress range for a body about to arrive.
void Net_ShowTransferStatus(LoadContext *window, Stream *stream, Request *request);
// Tells the user that the body of the request's current URL ended before
// its announced length (MSG_TRANSFER_CUT).
void Net_ReportCutShort(LoadContext *window, const Request *request);
// The size text of the status line ("" for 0 or less); gives buffer.
char *Net_FormatSize(int32_t length, char *buffer, int size);

#endif
