// Line-end normalisation for text bodies: CR LF, a lone CR and a lone LF
// each become one CR before the data reaches a builder.
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/task.h"
#include "resources/strings.h"

// Converted bytes go out in blocks of this size: the caller's bytes are
// never rewritten (they may be a literal, or still needed by the caller).
enum { NETTOTEXT_BLOCK = 4096 };

struct NetToText {
    Stream base;       // base.cls points at own
    StreamClass own;   // the static class with the next stream's status formats
    int32_t pendingCR; // the last character passed on was a CR
    Stream *next;
};

static const StreamClass g_netToTextClass = {
    "NetToText",       "", "", NetToText_InitTask,  NetToText_Free,
    NetToText_Abort,   NetToText_PutChar,  NetToText_PutString, NetToText_Write,
};

Stream *NetToText_New(Stream *next)
{
    if (!next || !next->cls) return nullptr;
    NetToText *self = (NetToText *)Mem_Calloc(1, sizeof(NetToText));
    if (!self) return nullptr;
    self->own = g_netToTextClass;
    self->own.statusFormat = next->cls->statusFormat;
    self->own.statusFormatLength = next->cls->statusFormatLength;
    self->base.cls = &self->own;
    self->next = next;
    return &self->base;
}

// Converts length bytes from in to out (which may be the same block) and
// gives the count written; out never gets more bytes than in has.
static int32_t NetToText_Convert(char *out, const char *in, int32_t length, int32_t *pending)
{
    int32_t written = 0;
    int32_t afterCR = *pending;
    for (int32_t i = 0; i < length; i++) {
        char c = in[i];
        if (c == '\n') {
            if (!afterCR) out[written++] = '\r';
            afterCR = 0; // a second LF is a line end of its own
        } else {
            out[written++] = c;
            afterCR = c == '\r';
        }
    }
    *pending = afterCR;
    return written;
}

int32_t NetToText_ConvertBlock(char *bytes, int32_t length, int32_t *pending)
{
    int32_t flag = pending ? *pending : 0;
    if (!bytes || length <= 0) return 0;
    int32_t written = NetToText_Convert(bytes, bytes, length, &flag);
    if (pending) *pending = flag;
    return written;
}

int32_t NetToText_InitTask(LoadContext *window, int32_t state, void **params)
{
    StreamInitArgs *args = params ? (StreamInitArgs *)*params : nullptr;
    if (state != TASK_START || !args) return TASK_DONE;
    NetToText *self = (NetToText *)args->stream;
    Stream *next = self ? self->next : nullptr;
    if (!next || !next->cls->init) {
        if (args->result) *args->result = 1;
        return TASK_DONE;
    }
    // The next stream's init step takes this frame's place, so its answer
    // reaches our caller directly.
    StreamInitArgs *inner = (StreamInitArgs *)Mem_Calloc(1, sizeof(StreamInitArgs));
    if (!inner) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (args->result) *args->result = -1;
        return TASK_DONE;
    }
    inner->stream = next;
    inner->request = args->request;
    inner->result = args->result;
    if (!Task_PushCall(next->cls->init, inner)) { // reported by Task_PushCall
        Mem_Free(inner);
        if (args->result) *args->result = -1;
    }
    return TASK_DONE;
}

void NetToText_Free(Stream *stream)
{
    NetToText *self = (NetToText *)stream;
    if (!self) return;
    if (self->next) self->next->cls->free(self->next);
    Mem_Free(self);
}

void NetToText_Abort(Stream *stream, int32_t code)
{
    NetToText *self = (NetToText *)stream;
    if (!self) return;
    if (self->next) self->next->cls->abort(self->next, code);
    Mem_Free(self);
}

int32_t NetToText_PutChar(Stream *stream, int c)
{
    NetToText *self = (NetToText *)stream;
    if (c == '\n') {
        int32_t afterCR = self->pendingCR;
        self->pendingCR = 0;
        if (afterCR) return 1;
        return self->next->cls->putChar(self->next, '\r');
    }
    self->pendingCR = c == '\r';
    return self->next->cls->putChar(self->next, c);
}

int32_t NetToText_Write(Stream *stream, const char *bytes, int32_t length)
{
    NetToText *self = (NetToText *)stream;
    if (!bytes || length <= 0) return self->next->cls->write(self->next, "", 0);
    char block[NETTOTEXT_BLOCK];
    int32_t answer = 1;
    while (length > 0) {
        int32_t take = length < NETTOTEXT_BLOCK ? length : NETTOTEXT_BLOCK;
        int32_t count = NetToText_Convert(block, bytes, take, &self->pendingCR);
        bytes += take;
        length -= take;
        if (count > 0) {
            answer = self->next->cls->write(self->next, block, count);
            if (!answer) return 0;
        }
    }
    return answer;
}

int32_t NetToText_PutString(Stream *stream, const char *text)
{
    return NetToText_Write(stream, text, text ? (int32_t)strlen(text) : 0);
}
