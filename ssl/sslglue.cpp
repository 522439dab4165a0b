// The SSL client joined to the browser: start-up and shut-down, the two
// I/O callbacks that push socket frames onto the running task, and the
// task steps through which loads send and receive over SSL.
#include "ssl/sslglue.h"

#include "ssl/cert.h"
#include "ssl/ssl.h"
#include "ssl/sslconn.h"
#include "ssl/sslhs.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/task.h"
#include "resources/strings.h"

#include <string.h>

// Joins the SSL client to the program's task stack and sockets. Start-up fills the entry table and
// installs two I/O callbacks, each of which pushes a task that moves the bytes and later writes
// the connection's I/O result. Loads reach the client through a read and a write step, which call
// the table once per pass and run again while the connection is in progress, so the pushed I/O
// task gets its turn in between.
SSL_ApiTable g_SslApi;
static int32_t g_initialized;

enum {
    SSL_CACHE_SLOTS = 32,
    GLUE_STATE_IO = 2
};

int SSL_IsInitialized(void)
{
    return g_initialized;
}

void SSL_ForceInitialized(int initialized)
{
    g_initialized = initialized ? 1 : 0;
}

int SSL_Startup(void)
{
    // The table has to be filled first, because the calls that follow go through it.
    SSL_FillApiTable(&g_SslApi);
    g_SslApi.setIOCallbacks(SSLGlue_Recv, SSLGlue_Send);
    SSL_SetTextSource(Res_GetString);
    // Neither failure stops HTTPS: without the cache no session is
    // resumed, without the files only the built-in roots are trusted.
    g_SslApi.init(SSL_CACHE_SLOTS);
    Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr);
    g_initialized = 1;
    return 1;
}

void SSL_Shutdown(void)
{
    SSL_CleanUp();
    Cert_CleanUp();
}

// Hands the request to the task stack and returns before any byte moves. ioResult must stay valid
// until the task ends, since the answer arrives there; only a failure to allocate or push is
// reported at once, as -1.
static void SSLGlue_Push(TaskStateFn fn, int *ioResult, uintptr_t socket, unsigned char *buffer,
                         int length)
{
    SSLGlue_IoRequest *r = (SSLGlue_IoRequest *)Mem_Calloc(1, sizeof *r);
    if (!r) {
        *ioResult = -1;
        return;
    }
    r->socket = socket;
    r->buffer = buffer;
    r->length = length;
    r->ioResult = ioResult;
    r->requested = length;
    if (!Task_PushCall(fn, r)) {
        Mem_Free(r);
        *ioResult = -1;
    }
}

void SSLGlue_Recv(int *ioResult, uintptr_t socket, unsigned char *buffer, int length, uintptr_t)
{
    SSLGlue_Push(SSLGlue_RecvTask, ioResult, socket, buffer, length);
}

void SSLGlue_Send(int *ioResult, uintptr_t socket, unsigned char *buffer, int length, uintptr_t)
{
    SSLGlue_Push(SSLGlue_SendTask, ioResult, socket, buffer, length);
}

// The socket task writes its result into r->step, so r has to outlive it. On failure the argument
// block is freed here, and 0 tells the caller to end the request.
static int32_t SSLGlue_PushSocket(SSLGlue_IoRequest *r, TaskStateFn fn, unsigned char *data,
                                  int32_t length)
{
    SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof *io);
    if (!io) return 0;
    io->socket = (SOCKET)r->socket;
    io->buffer = (char *)data;
    io->length = length;
    io->result = &r->step;
    r->step = 0;
    if (!Task_PushCall(fn, io)) {
        Mem_Free(io);
        return 0;
    }
    return 1;
}

// Clearing ioResult and work makes the ending happen once: a later abort on the same block writes
// no second result.
static int32_t SSLGlue_IoEnd(SSLGlue_IoRequest *r, int result)
{
    if (r->ioResult) *r->ioResult = result;
    r->ioResult = nullptr;
    Mem_Free(r->work);
    r->work = nullptr;
    return TASK_DONE;
}

int32_t SSLGlue_RecvTask(LoadContext *, int32_t state, void **params)
{
    SSLGlue_IoRequest *r = (SSLGlue_IoRequest *)*params;
    if (!r) return TASK_DONE;
    switch (state) {
    case TASK_START:
        r->work = (unsigned char *)Mem_Alloc((size_t)r->length + 1);
        r->done = 0;
        if (!r->work || !SSLGlue_PushSocket(r, Sock_RecvTask, r->buffer, r->length))
            return SSLGlue_IoEnd(r, -1);
        return GLUE_STATE_IO;
    // A socket step may deliver less than asked. Each piece lands at the start of buffer and is
    // gathered in work: for length 5 arriving as 2 and 3, done goes 0, 2, 5, the second request
    // asks for 3 bytes, and all five are then copied back to buffer.
    case GLUE_STATE_IO: {
        int32_t n = r->step;
        if (n < 0) return SSLGlue_IoEnd(r, -1);
        // The peer closed: the end of the data at a record boundary, a
        // failed record inside one; the record layer tells them apart.
        if (n == 0) return SSLGlue_IoEnd(r, 0);
        if (n > r->length - r->done) n = r->length - r->done;
        memcpy(r->work + r->done, r->buffer, (size_t)n);
        r->done += n;
        if (r->done >= r->length) {
            memcpy(r->buffer, r->work, (size_t)r->length);
            return SSLGlue_IoEnd(r, r->length);
        }
        if (!SSLGlue_PushSocket(r, Sock_RecvTask, r->buffer, r->length - r->done))
            return SSLGlue_IoEnd(r, -1);
        return GLUE_STATE_IO;
    }
    case TASK_ABORT:
    default:
        return SSLGlue_IoEnd(r, -1);
    }
}

int32_t SSLGlue_SendTask(LoadContext *, int32_t state, void **params)
{
    SSLGlue_IoRequest *r = (SSLGlue_IoRequest *)*params;
    if (!r) return TASK_DONE;
    switch (state) {
    case TASK_START:
        r->done = 0;
        if (!SSLGlue_PushSocket(r, Sock_SendTask, r->buffer, r->length)) return SSLGlue_IoEnd(r, -1);
        return GLUE_STATE_IO;
    // A step that is not negative counts as the whole buffer sent, so the full length is reported,
    // not step.
    case GLUE_STATE_IO:
        if (r->step < 0) return SSLGlue_IoEnd(r, -1);
        return SSLGlue_IoEnd(r, r->length);
    case TASK_ABORT:
    default:
        return SSLGlue_IoEnd(r, -1);
    }
}

// The data steps keep the connection's status in the block's spare word.
static int32_t SSLGlue_DataStep(SockIoArgs *a, int reading)
{
    SSL_Connection *c = (SSL_Connection *)(uintptr_t)a->socket;
    int status = 0;
    int n;
    if (reading)
        n = g_SslApi.receiveData(&status, c, (unsigned char *)a->buffer, a->length);
    else
        n = g_SslApi.sendData(&status, c, (const unsigned char *)a->buffer, a->length);
    if (a->result) *a->result = status == SSL_FAILED ? -1 : n;
    return status;
}

// While the send is in progress the request's data must survive for the next pass, so that return
// comes before the free. Success, failure and abort all go on to release it.
int32_t SSLGlue_WriteTask(LoadContext *, int32_t state, void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    if (!a) return TASK_DONE;
    if (state == TASK_START) {
        int32_t status = SSLGlue_DataStep(a, 0);
        // In progress: the pushed send frame runs, then this step again.
        if (status == SSL_IN_PROGRESS) return TASK_START;
    } else if (state == TASK_ABORT && a->result) {
        *a->result = -1;
    }
    // The block's data is the caller's copy of the request, owned here.
    Mem_Free(a->buffer);
    a->buffer = nullptr;
    return TASK_DONE;
}

// Reads straight into the caller's buffer, so nothing is freed here. A failure is also reported to
// the window, which the write step does not do.
int32_t SSLGlue_ReadTask(LoadContext *window, int32_t state, void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    if (!a) return TASK_DONE;
    if (state == TASK_START) {
        int32_t status = SSLGlue_DataStep(a, 1);
        if (status == SSL_IN_PROGRESS) return TASK_START;
        if (status == SSL_FAILED) Err_Report(window, MSG_TEXT, g_SslApi.getErrorText(0), "");
        return TASK_DONE;
    }
    if (state == TASK_ABORT && a->result) *a->result = -1;
    return TASK_DONE;
}

// The plain socket is ignored: the session pointer takes its place, and SSLGlue_DataStep casts it
// back.
static uintptr_t SSLGlue_Handle(const Request *request, SOCKET)
{
    return (uintptr_t)request->ssl;
}

const NetTransport g_SslTransport = {SSLGlue_Handle, SSLGlue_ReadTask, SSLGlue_WriteTask};
