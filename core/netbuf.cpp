/*
 * Receives blocks from a connection into chained buffers, cuts lines out of the chain, and feeds
 * bodies to a stream stack. The copy task builds the stack, runs its init step if it has one, then
 * alternates between a pushed read and a write until the data ends, the stream stops it or
 * something fails. The steps talk through the caller's result variable: a pushed step leaves its
 * answer there and the next state reads it. The copy block owns its stream and buffer, and each
 * ending hands both back.
 */
#include "core/netbuf.h"

#include "core/loadprof.h"

#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/convert.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "resources/strings.h"

// ------------------------------------------------------------------ buffers

NetBuf *NetBuf_New(SOCKET socket)
{
    NetBuf *buf = (NetBuf *)Mem_Calloc(1, sizeof(NetBuf));
    if (!buf) return nullptr;
    // An empty buffer has read equal to end; both point into the record's own data array.
    buf->read = buf->data;
    buf->end = buf->data;
    buf->socket = socket;
    return buf;
}

void NetBuf_Free(NetBuf *buf)
{
    Mem_Free(buf);
}

void NetBuf_FreeChain(NetBuf *buf)
{
    while (buf) {
        // The link must be read before the record holding it is freed.
        NetBuf *next = buf->next;
        Mem_Free(buf);
        buf = next;
    }
}

void NetBuf_CopyFrom(NetBuf *destination, const NetBuf *source)
{
    if (!destination || !source || destination == source) return;
    memcpy(destination->data, source->data, NETBUF_SIZE);
    // The positions are rebased by offset, since the source's pointers lead into its own array. A
    // source with read at 10 and end at 50 gives the copy the same 10 and 50 within its own data.
    destination->read = destination->data + (source->read - source->data);
    destination->end = destination->data + (source->end - source->data);
    destination->socket = source->socket;
    destination->next = source->next;
}

int32_t NetBuf_PullNext(NetBuf *buf)
{
    if (!buf || !buf->next) return -1;
    NetBuf *next = buf->next;
    // The copy also takes over the successor's link, which unhooks the successor before it is
    // freed. The first buffer keeps its address, so a caller's pointer to the chain stays good.
    // Whatever was unread in this buffer is overwritten, so it should be used up first.
    NetBuf_CopyFrom(buf, next);
    Mem_Free(next);
    return (int32_t)(buf->end - buf->data);
}

int32_t NetBuf_Pending(const NetBuf *chain)
{
    int32_t pending = 0;
    for (const NetBuf *b = chain; b; b = b->next) pending += (int32_t)(b->end - b->read);
    return pending;
}

NetBuf *NetBuf_ReadTarget(NetBuf *chain)
{
    if (!chain) return nullptr;
    if (NetBuf_Pending(chain) == 0) {
        // Nothing is kept: the chain shrinks back to its first buffer.
        NetBuf_FreeChain(chain->next);
        chain->next = nullptr;
        chain->read = chain->end = chain->data;
        return chain;
    }
    // Unread bytes remain, and Net_ReadTask fills a buffer from its start, so the next block needs
    // a buffer of its own at the tail to keep them and their order.
    NetBuf *tail = chain;
    while (tail->next) tail = tail->next;
    NetBuf *fresh = NetBuf_New(chain->socket);
    if (!fresh) return nullptr;
    tail->next = fresh;
    return fresh;
}

int NetBuf_AppendToLine(char **line, const char *from, const char *to)
{
    // An empty or reversed range adds nothing but still yields a terminated string. Appending 3
    // bytes to "ab" asks for 6 bytes: 2 kept, 3 new and the terminator.
    size_t add = to > from ? (size_t)(to - from) : 0;
    size_t have = *line ? strlen(*line) : 0;
    char *grown = (char *)Mem_Realloc(*line, have + add + 1);
    // The pointer in *line is replaced only after success, so on failure the caller still holds
    // the old string.
    if (!grown) return -1;
    if (add) memcpy(grown + have, from, add);
    grown[have + add] = '\0';
    *line = grown;
    return 0;
}

// ------------------------------------------------------------- line reader

// A position in the chain.
struct NetPos {
    const NetBuf *buf;
    const char *at;
};

// Moves to the next unread byte of the chain, over empty buffers; 0 at the
// end of the chain.
static int NetPos_Settle(NetPos *p)
{
    // A loop rather than a single step, because several buffers in a row may have nothing unread.
    while (p->buf && p->at >= p->buf->end) {
        p->buf = p->buf->next;
        if (p->buf) p->at = p->buf->read;
    }
    return p->buf != nullptr;
}

// Finds the end of the next line without consuming anything. *length gets
// the line's length without its line ends, *consumed the bytes it covers.
static int32_t NetBuf_ScanLine(const NetBuf *buf, int flags, int32_t *length, int32_t *consumed)
{
    NetPos p = {buf, buf->read};
    int32_t len = 0, used = 0;
    int lastWasCR = 0;
    for (;;) {
        if (!NetPos_Settle(&p)) {
            // At the end of the data an unterminated rest such as "abc" counts as a line of length
            // 3; with no bytes left at all the answer is partial, which stops a caller's loop.
            if (!(flags & NETBUF_AT_END) || used == 0) return NETLINE_PARTIAL;
            *length = len;
            *consumed = used;
            return NETLINE_OK;
        }
        char c = *p.at++;
        used++;
        // The line is handed out as a C string, which a NUL inside would cut short.
        if (c == '\0') return NETLINE_BAD;
        if (c != '\n') {
            len++;
            lastWasCR = c == '\r';
            continue;
        }
        // The CR was counted as an ordinary character until the LF showed it to be part of the
        // line end. For "ab" CR LF the length goes 1, 2, 3 and back to 2, with 4 bytes used.
        if (lastWasCR) len--; // the CR of CR LF
        lastWasCR = 0;
        // An empty line is never joined with what follows, so the blank line after headers comes
        // out by itself even when the next byte is a space.
        if (!(flags & NETBUF_JOIN) || len == 0) break;
        if (!NetPos_Settle(&p)) {
            if (flags & NETBUF_AT_END) break;
            return NETLINE_PARTIAL; // a continuation may still come
        }
        // The blank is only looked at here and then counted as text of the joined line. "A: 1" CR
        // LF " b" CR LF gives "A: 1 b": length 6, 10 bytes consumed.
        if (*p.at != ' ' && *p.at != '\t') break;
    }
    *length = len;
    *consumed = used;
    return NETLINE_OK;
}

char *NetBuf_ReadLine(NetBuf *buf, int flags, int32_t *status)
{
    int32_t dummy;
    if (!status) status = &dummy;
    if (!buf) {
        *status = NETLINE_PARTIAL;
        return nullptr;
    }
    int32_t length = 0, consumed = 0;
    *status = NetBuf_ScanLine(buf, flags, &length, &consumed);
    if (*status != NETLINE_OK) return nullptr;

    // Memory is obtained before any byte is consumed, so a failure leaves the chain as it was and
    // the same line can be asked for again.
    char *line = (char *)Mem_Alloc((size_t)length + 1);
    if (!line) {
        *status = NETLINE_NO_MEMORY;
        return nullptr;
    }

    // Copy and consume together; buffers used up on the way are pulled in.
    int32_t out = 0;
    int lastWasCR = 0;
    // This pass must treat CR and LF exactly as NetBuf_ScanLine does, or the text would not fit
    // the length it measured.
    while (consumed > 0) {
        if (buf->read >= buf->end) {
            // A successor is sure to exist here: the scan counted the consumed bytes in this same
            // chain, so bytes still owed must lie in a later buffer.
            NetBuf_PullNext(buf);
            continue;
        }
        char c = *buf->read++;
        consumed--;
        if (c == '\n') {
            // The CR has already been stored; stepping back lets the next character or the
            // terminator overwrite it.
            if (lastWasCR) out--;
            lastWasCR = 0;
            continue;
        }
        line[out++] = c;
        lastWasCR = c == '\r';
    }
    line[out] = '\0';
    return line;
}

// --------------------------------------------------------------- read task

static void NetBuf_Empty(NetBuf *buf)
{
    if (buf) buf->read = buf->end = buf->data;
}

static int32_t NetRead_Fail(NetReadArgs *a)
{
    // Emptying the buffer keeps a caller from taking bytes of an earlier block for new data.
    NetBuf_Empty(a->buf);
    if (a->result) *a->result = -1;
    return TASK_DONE;
}

static uintptr_t Net_SocketHandle(const Request *, SOCKET socket)
{
    return (uintptr_t)socket;
}

const NetTransport g_NetSocketTransport = {Net_SocketHandle, Sock_RecvTask, Sock_SendTask};

int32_t Net_ReadTask(LoadContext *, int32_t state, void **params)
{
    NetReadArgs *a = (NetReadArgs *)*params;
    switch (state) {
    case TASK_START: {
        if (!a->buf) return NetRead_Fail(a);
        // Reading starts at the beginning of the array, so anything unread in this buffer is lost.
        // Callers with unread data pass the buffer from NetBuf_ReadTarget instead.
        a->buf->read = a->buf->data;
        SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof *io);
        if (!io) {
            Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
            return NetRead_Fail(a);
        }
        const NetTransport *transport = a->request && a->request->transport
                                            ? a->request->transport
                                            : &g_NetSocketTransport;
        io->socket = (SOCKET)transport->handle(a->request, a->buf->socket);
        io->buffer = a->buf->data;
        io->length = NETBUF_SIZE;
        // The transport's step writes its answer straight into the caller's result, where
        // NET_READ_DONE picks it up.
        io->result = a->result;
        if (!Task_PushCall(transport->read, io)) {
            // A frame that was not pushed did not take the block over, so it is freed here.
            Mem_Free(io);
            return NetRead_Fail(a);
        }
        return NET_READ_DONE;
    }
    case NET_READ_DONE: {
        int32_t n = a->result ? *a->result : -1;
        a->buf->read = a->buf->data;
        // An answer of 512 sets end 512 bytes past the start; 0, a failure or an absent result
        // leaves the buffer empty.
        a->buf->end = a->buf->data + (n > 0 ? n : 0);
        return TASK_DONE;
    }
    case TASK_ABORT:
        return NetRead_Fail(a);
    default:
        return TASK_DONE;
    }
}

// --------------------------------------------------------------- copy task

static void NetCopy_Abort(NetCopyArgs *a, int32_t code)
{
    // Ends the stack through its abort method, where NetCopy_End uses free for a normal finish.
    // Clearing both pointers keeps a later call on the same block from ending the stream twice.
    if (a->stream) a->stream->cls->abort(a->stream, code);
    a->stream = nullptr;
    NetBuf_Free(a->buf);
    a->buf = nullptr;
}

static void NetCopy_End(NetCopyArgs *a)
{
    if (a->stream) a->stream->cls->free(a->stream);
    a->stream = nullptr;
    NetBuf_Free(a->buf);
    a->buf = nullptr;
}

static void NetCopy_SetResult(NetCopyArgs *a, int32_t result)
{
    if (a->result) *a->result = result;
}

// Pushes the next read. 1, 0 when the block could not be made (reported
int Net_PushRead(NetBuf *buf, int32_t *result, Request *request)
{
    NetReadArgs *read = (NetReadArgs *)Mem_Calloc(1, sizeof *read);
    if (!read) return 0;
    read->buf = buf;
    read->result = result;
    read->request = request;
    if (!Task_PushCall(Net_ReadTask, read)) {
        Mem_Free(read);
        return 0;
    }
    return 1;
}

// by the caller), -1 when the frame could not be pushed (already reported).
static int NetCopy_PushRead(NetCopyArgs *a)
{
    NetReadArgs *read = (NetReadArgs *)Mem_Calloc(1, sizeof *read);
    if (!read) return 0;
    read->buf = a->buf;
    read->result = a->result;
    read->request = a->request;
    if (!Task_PushCall(Net_ReadTask, read)) {
        Mem_Free(read);
        return -1;
    }
    // Set only once a read is on its way, so that Net_CopyStep can tell a 0 from the stream's init
    // step from a 0 that means the connection ended.
    a->reading = 1;
    return 1;
}

static int32_t NetCopy_OutOfMemory(NetCopyArgs *a, int reported)
{
    NetCopy_Abort(a, STREAM_ABORT_FAILED);
    NetCopy_SetResult(a, NET_NO_MEMORY);
    // When nothing was reported yet, the task goes through one more state, NET_COPY_REPORT, which
    // shows the message. After a failed push the message is already out and the task simply ends.
    return reported ? (int32_t)TASK_DONE : (int32_t)NET_COPY_REPORT;
}

static int NetCopy_IsTextEncoding(Atom encoding)
{
    if (!encoding) return 0;
    const char *name = Atom_Name(encoding);
    return name && (strcmp(name, "7bit") == 0 || strcmp(name, "8bit") == 0);
}

int32_t Net_CopyStart(LoadContext *window, NetCopyArgs *a)
{
    a->stream = Conv_StreamStack(window, a->inType, a->request);
    if (!a->stream) {
        // No stack was made, so there is nothing to abort.
        NetCopy_SetResult(a, NET_NO_CONVERSION);
        return TASK_DONE;
    }
    // From here on the stack is ours: every failure ends it.
    if (a->request && !(a->request->flags & REQ_FLAG_RAW) &&
        NetCopy_IsTextEncoding(a->request->encoding)) {
        Stream *text = NetToText_New(a->stream);
        // On failure a->stream still names the stack below, which is what gets aborted. On success
        // the converter becomes the top and ends the streams under it along with itself.
        if (!text) return NetCopy_OutOfMemory(a, 0);
        a->stream = text;
    }
    Net_ShowTransferStatus(window, a->stream, a->request);
    a->written = 0;
    a->buf = NetBuf_New(a->socket);
    if (!a->buf) return NetCopy_OutOfMemory(a, 0);

    // The init step answers through a->result, and Net_CopyStep reads it like a byte count: above
    // 0 goes on, 0 finishes, below 0 aborts. Without an init step the first read is pushed
    // directly.
    if (a->stream->cls->init) {
        StreamInitArgs *init = (StreamInitArgs *)Mem_Alloc(sizeof *init);
        if (!init) return NetCopy_OutOfMemory(a, 0);
        init->stream = a->stream;
        init->request = a->request;
        init->result = a->result;
        if (!Task_PushCall(a->stream->cls->init, init)) {
            Mem_Free(init);
            return NetCopy_OutOfMemory(a, 1);
        }
    } else {
        int pushed = NetCopy_PushRead(a);
        if (pushed <= 0) return NetCopy_OutOfMemory(a, pushed < 0);
    }
    return NET_COPY_STEP;
}

int32_t Net_CopyStep(LoadContext *window, NetCopyArgs *a)
{
    int32_t result = a->result ? *a->result : -1;
    if (result < 0) {
        NetCopy_Abort(a, STREAM_ABORT_FAILED);
        return TASK_DONE;
    }
    if (result == 0) {
        // A connection that ends before the announced length was cut off:
        // the data is incomplete, not finished.
        if (a->reading && a->request && a->request->contentLength > 0 &&
            a->written < a->request->contentLength) {
            // With 1000 bytes announced and 600 written, a result of 0 lands here; with no length
            // announced, the same 0 is a normal end. The result still holds that 0, so it is set
            // to -1 after the abort.
            Net_ReportCutShort(window, a->request);
            NetCopy_Abort(a, STREAM_ABORT_FAILED);
            NetCopy_SetResult(a, -1);
            return TASK_DONE;
        }
        NetCopy_End(a);
        return TASK_DONE;
    }
    // Right after an init step the buffer is still empty, so the first pass writes 0 bytes and
    // then pushes the first read.
    int32_t count = (int32_t)(a->buf->end - a->buf->read);
    a->written += count;
    LoadProf_Block(count);
    if (a->request && a->request->contentLength) Progress_SetPosition(window, a->written);
    LoadProf_Enter(LOADPROF_WRITE);
    int go = a->stream->cls->write(a->stream, a->buf->read, count);
    LoadProf_Leave();
    if (go == 0) {
        // The stream asked to stop: a normal end.
        NetCopy_End(a);
        // The result still holds the size of the last block and must become 0 to report a normal
        // end.
        NetCopy_SetResult(a, 0);
        return TASK_DONE;
    }
    int pushed = NetCopy_PushRead(a);
    if (pushed <= 0) return NetCopy_OutOfMemory(a, pushed < 0);
    return NET_COPY_STEP;
}

int32_t Net_CopyAbort(LoadContext *, NetCopyArgs *a)
{
    NetCopy_Abort(a, STREAM_ABORT_STOPPED);
    return TASK_DONE;
}

int32_t Net_CopyToStreamTask(LoadContext *window, int32_t state, void **params)
{
    NetCopyArgs *a = (NetCopyArgs *)*params;
    switch (state) {
    case TASK_START:
        return Net_CopyStart(window, a);
    case NET_COPY_REPORT:
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return TASK_DONE;
    case NET_COPY_STEP:
        return Net_CopyStep(window, a);
    case TASK_ABORT:
        return Net_CopyAbort(window, a);
    default:
        return TASK_DONE;
    }
}

// ----------------------------------------------------------- status text

static void Net_Format(char *out, size_t size, const char *format, const char *first,
                       const char *second)
{
    if (!format) format = "";
    snprintf(out, size, format, first, second);
    // Ends the text even where snprintf cut it off without a terminator; size must be at least 1.
    out[size - 1] = '\0';
}

static void Net_FormatNumbers(char *out, int size, int id, long first, long second)
{
    char format[RES_STRING_SIZE];
    Res_LoadString(id, format, (int)sizeof format);
    snprintf(out, (size_t)size, format, first, second);
    out[size - 1] = '\0';
}

char *Net_FormatSize(int32_t n, char *buffer, int size)
{
    if (!buffer || size <= 0) return buffer;
    buffer[0] = '\0';
    if (n <= 0) return buffer;
    if (n < 1000) {
        Net_FormatNumbers(buffer, size, MSG_SIZE_BYTES, (long)n, 0);
    } else if (n < 9999) {
        // From 1000 to 9998 the number is split into thousands and rest: 1234 gives 1 and 234.
        Net_FormatNumbers(buffer, size, MSG_SIZE_THOUSANDS, (long)(n / 1000), (long)(n % 1000));
    } else if (n < 1022976) {
        snprintf(buffer, (size_t)size, "%ld KB", (long)(n / 1024));
        buffer[size - 1] = '\0';
    } else {
        // The second number is the tenths digit, taken by whole-number division: 2621440 bytes
        // give 2 and 25 % 10 = 5. The branch starts at 999 * 1024, so its lowest sizes give 0 and
        // 9.
        Net_FormatNumbers(buffer, size, MSG_SIZE_MEGABYTES, (long)(n / 1048576),
                          (long)((n / 104857) % 10));
    }
    return buffer;
}

void Net_ReportCutShort(LoadContext *window, const Request *request)
{
    const char *url = "";
    if (request && request->url && request->url->currentURL) url = request->url->currentURL;
    Err_Report(window, MSG_TRANSFER_CUT, url, nullptr);
}

void Net_ShowTransferStatus(LoadContext *window, Stream *stream, Request *request)
{
    if (!stream || !stream->cls) return;
    const char *url = "";
    if (request && request->url && request->url->currentURL) url = request->url->currentURL;
    int32_t n = request ? request->contentLength : 0;

    char text[2048 + RES_STRING_SIZE];
    // The two class formats take their arguments in different order: the URL first without a
    // length, the size first with one. The progress range is set only for a known length.
    if (n <= 0) {
        Net_Format(text, sizeof text, stream->cls->statusFormat, url, "");
    } else {
        char size[64];
        Net_FormatSize(n, size, (int)sizeof size);
        Net_Format(text, sizeof text, stream->cls->statusFormatLength, size, url);
        Progress_SetRange(window, 0, 100, n);
    }
    Progress_SetText(window, -1, text);
}
