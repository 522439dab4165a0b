// The mailto handler, recipient lists and the SMTP mail task.
#include "protocols/mail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/err.h"
#include "core/frontend.h"
#include "core/keepalive.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "protocols/filewriter.h"
#include "protocols/mailtext.h"
#include "protocols/netclient.h"
#include "protocols/news.h"
#include "resources/strings.h"

// The CHECK steps judge job->replyCode as the step before left it. SEND_STATE_SENT belongs to
// SMTP_SendTask, so sharing the value 1 with SMTP_STATE_CONNECT does no harm. WinExec reports
// success with a value above 31.
enum {
    SMTP_STATE_CONNECT = 1,
    SMTP_STATE_GREETING = 2,
    SMTP_STATE_CHECK_GREETING = 3,
    SMTP_STATE_HELO = 4,
    SMTP_STATE_CHECK_HELO = 5,
    SMTP_STATE_MAIL_FROM = 6,
    SMTP_STATE_CHECK_MAIL_FROM = 7,
    SMTP_STATE_RCPT = 8,
    SMTP_STATE_CHECK_RCPT = 9,
    SMTP_STATE_DATA = 10,
    SMTP_STATE_CHECK_DATA = 11,
    SMTP_STATE_MESSAGE = 12,
    SMTP_STATE_NEXT_CHUNK = 13,
    SMTP_STATE_SEND_END = 14,
    // After the end of the data: its reply, then QUIT.
    SMTP_STATE_CHECK_END = 16,
    SEND_STATE_SENT = 1,
    MAILTO_PREFIX = 7, // "mailto:"
    WINEXEC_STARTED = 31
};

// Shared by all mail jobs, so its contents count only from the fread in SMTP_SendMessage to the
// Mail_WireData call after it.
static char g_chunk[SMTP_CHUNK_SIZE];

// ------------------------------------------------------------ recipients

void Mail_FreeRecipients(MailRecipient *list)
{
    while (list) {
        MailRecipient *next = list->next;
        Mem_Free(list->address);
        Mem_Free(list);
        list = next;
    }
}

// Walks the text item by item; Mail_NextRecipient gives each item as a span and the point to go on
// from. Each address is copied and put at the head, so "A, B" yields B, then A. An invalid item
// drops the whole list. The caller frees the result with Mail_FreeRecipients.
MailRecipient *Mail_ParseRecipients(const char *text, int32_t *status)
{
    MailRecipient *list = nullptr;
    const char *p = text ? text : "";
    *status = 0;
    for (;;) {
        const char *rest = nullptr, *start = nullptr;
        size_t length = 0;
        int got = Mail_NextRecipient(p, &rest, &start, &length);
        if (got == 0) break;
        if (got < 0) {
            Err_Report(nullptr, MSG_MAIL_RECIPIENT_INVALID, start, nullptr);
            Mail_FreeRecipients(list);
            *status = -1;
            return nullptr;
        }
        MailRecipient *r = (MailRecipient *)Mem_Calloc(1, sizeof *r);
        char *address = (char *)Mem_Alloc(length + 1);
        if (!r || !address) {
            Mem_Free(r);
            Mem_Free(address);
            Mail_FreeRecipients(list);
            Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
            return nullptr;
        }
        memcpy(address, start, length);
        address[length] = '\0';
        r->address = address;
        r->next = list;
        list = r;
        p = rest;
    }
    return list;
}

// ------------------------------------------------------------ mailto

int32_t Mail_HandleMailto(Request *request, LoadContext *window)
{
    const char *url = request && request->url ? request->url->currentURL : nullptr;
    if (!url || strncmp(url, "mailto:", MAILTO_PREFIX) != 0) return LOAD_OK;
    const char *address = url + MAILTO_PREFIX;
    // A leading '-' could be taken for an option, and a blank, quote or control character could
    // split or end the argument. Such an address goes only to the mail window.
    int fit = address[0] != '-';
    for (const char *p = address; *p && fit; p++)
        if (*p == ' ' || *p == '"' || (unsigned char)*p < 32) fit = 0;
    // The configured mail program comes first. The Send Mail window takes over when none is set,
    // the address does not fit, the command cannot be built or the program does not start.
    if (g_Prefs.mailtoHelper[0] && fit) {
        // Only "%s" is replaced: the setting is never read as a format.
        char command[MAIL_COMMAND_MAX + 1];
        const char *values[1] = {address};
        if (FileWriter_BuildCommand(command, sizeof command, g_Prefs.mailtoHelper, values, 1, 0) > 0 &&
            WinExec(command, SW_SHOWNORMAL) > WINEXEC_STARTED)
            return LOAD_OK;
    }
    if (g_Frontend.openMailWindow) g_Frontend.openMailWindow(window, address);
    return LOAD_OK;
}

// ------------------------------------------------------------ sending

char *SMTP_CopyChunk(const char *bytes, int32_t length)
{
    // At least one byte is asked for, so a null result means no memory even for an empty chunk.
    char *copy = (char *)Mem_Alloc(length > 0 ? (size_t)length : 1);
    if (copy && length > 0) memcpy(copy, bytes, (size_t)length);
    return copy;
}

// Pushes the send, then frees the bytes and looks at ioStatus once it has finished. The bytes must
// outlive TASK_START because the pushed send still reads them. On success replyCode is left alone,
// which SMTP_SendMessage relies on.
int32_t SMTP_SendTask(LoadContext *, int32_t state, void **params)
{
    SMTPSendArgs *a = (SMTPSendArgs *)*params;
    switch (state) {
    case TASK_START:
        if (!Sock_PushSend(a->buf->socket, a->bytes, a->length, &a->ioStatus)) {
            Mem_Free(a->bytes);
            a->bytes = nullptr;
            *a->replyCode = -1;
            return TASK_DONE;
        }
        return SEND_STATE_SENT;
    case SEND_STATE_SENT:
        Mem_Free(a->bytes);
        a->bytes = nullptr;
        if (a->ioStatus < 0) *a->replyCode = -1;
        return TASK_DONE;
    case TASK_ABORT:
        Mem_Free(a->bytes);
        a->bytes = nullptr;
        *a->replyCode = -1;
        return TASK_DONE;
    default: return TASK_DONE;
    }
}

int32_t SMTP_ReadReplyTask(LoadContext *window, int32_t state, void **params)
{
    return News_ReadReplyTask(window, state, params);
}

// Queues the reading of one reply line into job->replyCode and job->replyLine; a null command only
// reads, as for a greeting or the next line of a long reply. The command is copied, since
// SMTP_Step builds it in a local array that is gone when the task runs.
int SMTP_PushReadReply(LoadContext *window, MailJob *job, const char *command)
{
    ReplyLineArgs *a = (ReplyLineArgs *)Mem_Calloc(1, sizeof *a);
    char *copy = command ? Str_Dup(command) : nullptr;
    if (!a || (command && !copy)) {
        Mem_Free(a);
        Mem_Free(copy);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    a->buf = job->buf;
    a->command = copy;
    a->code = &job->replyCode;
    a->lineOut = &job->replyLine;
    // Set before the push: a read that brings no code leaves -1, which no check accepts.
    job->replyCode = -1;
    if (!Task_PushCall(SMTP_ReadReplyTask, a)) {
        Mem_Free(copy);
        Mem_Free(a);
        return 0;
    }
    return 1;
}

// Takes over bytes whatever happens: the queued task frees them, or a failure frees them here. The
// caller must not touch them after the call.
int SMTP_PushSend(LoadContext *window, MailJob *job, char *bytes, int32_t length)
{
    SMTPSendArgs *a = (SMTPSendArgs *)Mem_Calloc(1, sizeof *a);
    if (!a) {
        Mem_Free(bytes);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    a->buf = job->buf;
    a->bytes = bytes;
    a->length = length;
    a->replyCode = &job->replyCode;
    if (!Task_PushCall(SMTP_SendTask, a)) {
        Mem_Free(bytes);
        Mem_Free(a);
        return 0;
    }
    return 1;
}

// Frees what the job points to, but neither the job block nor the socket, which must be closed
// separately. It also hands the errors' return focus back to the dialog, after SMTP_Start set it
// to null.
void SMTP_FreeJobFields(LoadContext *, MailJob *job)
{
    if (g_Frontend.setErrorsReturnFocus) g_Frontend.setErrorsReturnFocus(job->dialog);
    if (job->file) fclose(job->file);
    job->file = nullptr;
    NetBuf_Free(job->buf);
    job->buf = nullptr;
    Mem_Free(job->result);
    job->result = nullptr;
    Mem_Free(job->spare1);
    Mem_Free(job->spare2);
    job->spare1 = job->spare2 = nullptr;
    Mem_Free(job->sender);
    Mem_Free(job->server);
    Mem_Free(job->text);
    Mem_Free(job->fileName);
    Mem_Free(job->replyLine);
    job->sender = job->server = job->text = job->fileName = job->replyLine = nullptr;
    Mail_FreeRecipients(job->recipients);
    job->recipients = nullptr;
}

// Ends the connection and frees the job's fields, after success as after failure. From HELO on,
// the window's slot and the job can hold the same socket; without a window, or before HELO, the
// job closes it itself.
void SMTP_Cleanup(LoadContext *window, MailJob *job)
{
    if (window && window->keepAlive.kind == KEEP_MAIL) {
        // The kept socket is the slot's to close, once.
        if (job->socket == window->keepAlive.socket) job->socket = INVALID_SOCKET;
        KeepAlive_Close(&window->keepAlive);
    }
    if (KeepAlive_HasSocket(job->socket)) Sock_Close(job->socket);
    job->socket = INVALID_SOCKET;
    SMTP_FreeJobFields(window, job);
}

static void SMTP_Status(MailJob *job, int id)
{
    char text[RES_STRING_SIZE];
    if (g_Frontend.setMailStatus)
        g_Frontend.setMailStatus(job->dialog, id ? Res_LoadString(id, text, (int)sizeof text) : "");
}

// A failed state: the message, the result -1, and the abort call to follow.
static int32_t SMTP_Fail(LoadContext *window, MailJob *job, int id, const char *value)
{
    if (id) Err_Report(window, id, value, nullptr);
    if (job->result) *job->result = -1;
    return TASK_ABORT;
}

static int32_t SMTP_Command(LoadContext *window, MailJob *job, const char *command,
                            int32_t next)
{
    return SMTP_PushReadReply(window, job, command) ? next : SMTP_Fail(window, job, 0, nullptr);
}

// Replaces the handed-over block by a zeroed job: the pointers move across, the old block alone is
// freed, and *params must name the new one before a later step runs.
static int32_t SMTP_Start(LoadContext *window, void **params)
{
    MailJob *given = (MailJob *)*params;
    MailJob *job = (MailJob *)Mem_Calloc(1, sizeof *job);
    if (!job) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return TASK_DONE; // the frame frees what was handed over
    }
    if (g_Frontend.setErrorsReturnFocus) g_Frontend.setErrorsReturnFocus(nullptr);
    job->result = given->result;
    job->sender = given->sender;
    job->server = given->server;
    job->text = given->text;
    job->recipients = given->recipients;
    job->fileName = given->fileName;
    job->dialog = given->dialog;
    job->socket = INVALID_SOCKET;
    Mem_Free(given);
    *params = job;
    // "host:port" names a port; the lookup takes it from the text.
    if (!job->server || !job->server[0]) return SMTP_Fail(window, job, MSG_MAIL_NO_SERVER, nullptr);
    KeepAliveWant want = {KEEP_MAIL, nullptr, 0, nullptr, window ? &window->keepAlive : nullptr};
    // A kept mail connection skips lookup, connect and greeting. job->socket stays INVALID_SOCKET
    // on this path: the slot alone holds the socket.
    if (window && KeepAlive_Find(&window->keepAlive, &want) == &window->keepAlive) {
        job->buf = NetBuf_New(window->keepAlive.socket);
        if (!job->buf) return SMTP_Fail(window, job, MSG_NO_MEMORY, nullptr);
        return SMTP_STATE_HELO;
    }
    job->port = WSock_htons(SMTP_PORT);
    if (!NetClient_PushLookup(window, &job->host, &job->port, job->server, &job->lookupStatus, 0))
        return SMTP_Fail(window, job, 0, nullptr);
    return SMTP_STATE_CONNECT;
}

static int32_t SMTP_Connect(LoadContext *window, MailJob *job)
{
    // The lookup failed before this job had a socket or buffer, so only its fields are freed and
    // the window's slot is left alone.
    if (job->lookupStatus < 0) {
        if (job->result) *job->result = -1;
        SMTP_FreeJobFields(window, job);
        return TASK_DONE;
    }
    SMTP_Status(job, MSG_MAIL_CONNECTING);
    // lookupStatus is used again, now for the result of the connect, and read in
    // SMTP_STATE_GREETING.
    if (!NetClient_PushConnect(window, &job->socket, &job->host, job->port, &job->lookupStatus,
                               &job->connectedAddress, nullptr, nullptr))
        return SMTP_Fail(window, job, 0, nullptr);
    return SMTP_STATE_GREETING;
}

// 1 when the last reply line is the final one of its reply ("220 ", not
// "220-").
static int SMTP_LastLine(const MailJob *job)
{
    const char *line = job->replyLine ? job->replyLine : "";
    // A line under four characters, such as "250", has no mark after the code and counts as final.
    return strlen(line) < 4 || line[3] != '-';
}

// Handles one piece per call and is entered again until none is left: first the text, then the
// file in chunks of up to 30000 bytes, then the open line held in job->wire.
static int32_t SMTP_SendMessage(LoadContext *window, MailJob *job)
{
    const char *part = nullptr;
    int32_t length = 0;
    char *owned = nullptr;
    if (job->text) {
        owned = job->text;
        // Moved out of the job, so the next call goes on to the file and cleanup cannot free the
        // text twice.
        job->text = nullptr;
        part = owned;
        length = (int32_t)strlen(owned);
    } else if (job->fileName && job->fileName[0]) {
        if (!job->file) job->file = fopen(job->fileName, "rb");
        size_t n = job->file ? fread(g_chunk, 1, sizeof g_chunk, job->file) : 0;
        if (n == 0) {
            if (job->file) fclose(job->file);
            job->file = nullptr;
            // The empty name marks the file as finished; otherwise the next call would open it
            // again from the start.
            job->fileName[0] = '\0';
        } else {
            part = g_chunk;
            length = (int32_t)n;
        }
    }
    // With no part left, the line still open goes out before the end.
    if (!part && job->wire.length == 0) return SMTP_STATE_SEND_END;
    int32_t wireLength = 0;
    char *wire = Mail_WireData(&job->wire, part, length, !part, &wireLength);
    Mem_Free(owned);
    if (!wire) return SMTP_Fail(window, job, MSG_NO_MEMORY, nullptr);
    if (wireLength == 0) {
        // All of it waits in the open line.
        Mem_Free(wire);
        return SMTP_STATE_MESSAGE;
    }
    // The server does not answer single pieces of data, so 354 is put in beforehand and
    // SMTP_SendTask overwrites it only with -1, on failure. SMTP_STATE_NEXT_CHUNK tests for it.
    job->replyCode = 354;
    if (!SMTP_PushSend(window, job, wire, wireLength)) return SMTP_Fail(window, job, 0, nullptr);
    return SMTP_STATE_NEXT_CHUNK;
}

// Runs one step and returns the state to resume in once the task it queued has finished. Order on
// the wire: greeting, HELO, MAIL FROM, one RCPT TO for each recipient, DATA, the message, the
// closing dot, QUIT.
static int32_t SMTP_Step(LoadContext *window, MailJob *job, int32_t state)
{
    char command[MAIL_COMMAND_MAX + 16];
    switch (state) {
    case SMTP_STATE_CONNECT: return SMTP_Connect(window, job);
    case SMTP_STATE_GREETING:
        if (job->lookupStatus < 0 || !KeepAlive_HasSocket(job->socket)) {
            if (job->result) *job->result = -1;
            return TASK_ABORT;
        }
        job->buf = NetBuf_New(job->socket);
        if (!job->buf) return SMTP_Fail(window, job, MSG_NO_MEMORY, nullptr);
        return SMTP_Command(window, job, nullptr, SMTP_STATE_CHECK_GREETING);
    case SMTP_STATE_CHECK_GREETING:
        if (job->replyCode != 220) return SMTP_Fail(window, job, MSG_MAIL_SERVER_INVALID, job->server);
        // A greeting of several lines is read to its last before HELO.
        if (!SMTP_LastLine(job)) return SMTP_Command(window, job, nullptr, SMTP_STATE_CHECK_GREETING);
        return SMTP_STATE_HELO;
    case SMTP_STATE_HELO:
        // Only a fresh connection is put in the slot; with a reused one job->socket is invalid and
        // the slot stays as it is. The old occupant is closed first, as closing afterwards would
        // hit the new socket.
        if (window && KeepAlive_HasSocket(job->socket)) {
            KeepAlive_Close(&window->keepAlive);
            window->keepAlive.kind = KEEP_MAIL;
            window->keepAlive.address = job->connectedAddress;
            window->keepAlive.socket = job->socket;
        }
        SMTP_Status(job, MSG_MAIL_GREETING);
        snprintf(command, sizeof command, "HELO %s\r\n", Net_LocalHostName());
        return SMTP_Command(window, job, command, SMTP_STATE_CHECK_HELO);
    case SMTP_STATE_CHECK_HELO:
        // 220 belongs to a greeting, not to HELO, so another line is read without sending
        // anything.
        if (job->replyCode == 220) return SMTP_Command(window, job, nullptr, SMTP_STATE_CHECK_HELO);
        if (job->replyCode == 250 && !SMTP_LastLine(job))
            return SMTP_Command(window, job, nullptr, SMTP_STATE_CHECK_HELO);
        if (job->replyCode != 250) {
            Err_Report(window, MSG_MAIL_NO_CONNECTION, job->server, nullptr);
            if (job->result) *job->result = -1;
            SMTP_Cleanup(window, job);
            return TASK_DONE;
        }
        return SMTP_STATE_MAIL_FROM;
    case SMTP_STATE_MAIL_FROM:
        SMTP_Status(job, MSG_MAIL_USER);
        // A line break would end the command early and turn the rest into a command of its own.
        // snprintf returns the length it needed, so 1039 or more means the text was cut: a sender
        // of 1024 characters plus the 14 around it still fits.
        if (strpbrk(job->sender ? job->sender : "", "\r\n") ||
            snprintf(command, sizeof command, "MAIL FROM:<%s>\r\n", job->sender ? job->sender : "") >=
                (int)sizeof command)
            return SMTP_Fail(window, job, MSG_MAIL_SENDER_INVALID, job->sender);
        return SMTP_Command(window, job, command, SMTP_STATE_CHECK_MAIL_FROM);
    case SMTP_STATE_CHECK_MAIL_FROM:
        if (job->replyCode != 250) return SMTP_Fail(window, job, MSG_MAIL_SENDER_INVALID, job->sender);
        return SMTP_STATE_RCPT;
    case SMTP_STATE_RCPT:
        if (!job->recipients) return SMTP_STATE_DATA;
        SMTP_Status(job, MSG_MAIL_RECIPIENT);
        if (strpbrk(job->recipients->address, "\r\n") ||
            snprintf(command, sizeof command, "RCPT TO:<%s>\r\n", job->recipients->address) >=
                (int)sizeof command)
            return SMTP_Fail(window, job, MSG_MAIL_RECIPIENT_UNKNOWN, job->recipients->address);
        return SMTP_Command(window, job, command, SMTP_STATE_CHECK_RCPT);
    case SMTP_STATE_CHECK_RCPT: {
        // 251 also accepts the recipient: the server will forward the mail.
        if (job->replyCode != 250 && job->replyCode != 251)
            return SMTP_Fail(window, job, MSG_MAIL_RECIPIENT_UNKNOWN, job->recipients->address);
        MailRecipient *done = job->recipients;
        job->recipients = done->next;
        // Cut off first, because Mail_FreeRecipients would free the remaining recipients as well.
        done->next = nullptr;
        Mail_FreeRecipients(done);
        return SMTP_STATE_RCPT;
    }
    case SMTP_STATE_DATA:
        SMTP_Status(job, MSG_MAIL_DATA);
        return SMTP_Command(window, job, "DATA\r\n", SMTP_STATE_CHECK_DATA);
    case SMTP_STATE_CHECK_DATA:
        if (job->replyCode != 354) return SMTP_Fail(window, job, MSG_MAIL_NO_CONNECTION, job->server);
        return SMTP_STATE_MESSAGE;
    case SMTP_STATE_MESSAGE: return SMTP_SendMessage(window, job);
    case SMTP_STATE_NEXT_CHUNK:
        if (job->replyCode != 354) return SMTP_Fail(window, job, MSG_MAIL_NO_CONNECTION, job->server);
        return SMTP_STATE_MESSAGE;
    case SMTP_STATE_SEND_END:
        SMTP_Status(job, 0);
        // The end of the data on a line of its own; the server's word on the
        // mail is awaited before QUIT, so that a refused mail is reported.
        return SMTP_Command(window, job, "\r\n.\r\n", SMTP_STATE_CHECK_END);
    case SMTP_STATE_CHECK_END:
        // A negative code means that no usable reply came, which is reported as a lost connection;
        // other codes but 250 are the server's refusal.
        if (job->replyCode < 0) return SMTP_Fail(window, job, MSG_MAIL_NO_CONNECTION, job->server);
        if (job->replyCode != 250) {
            // The server took the data and refused the message: its own words say why.
            Err_Report(window, MSG_MAIL_REFUSED, job->server, job->replyLine ? job->replyLine : "");
            return SMTP_Fail(window, job, 0, nullptr);
        }
        return SMTP_Command(window, job, "QUIT\r\n", SMTP_STATE_END);
    case SMTP_STATE_END:
        // The reply to QUIT is not looked at: the 250 for the message has settled the result. It
        // is written before SMTP_Cleanup, which frees the word.
        if (job->result) *job->result = LOAD_OK;
        if (g_Frontend.closeMailWindow) g_Frontend.closeMailWindow(job->dialog);
        SMTP_Cleanup(window, job);
        return TASK_DONE;
    default: return TASK_DONE;
    }
}

int32_t SMTP_Task(LoadContext *window, int32_t state, void **params)
{
    if (state == TASK_START) return SMTP_Start(window, params);
    MailJob *job = (MailJob *)*params;
    if (!job) return TASK_DONE;
    if (state == TASK_ABORT) {
        SMTP_Cleanup(window, job);
        // Works after the cleanup because the job block and its dialog pointer remain.
        SMTP_Status(job, 0);
        return TASK_DONE;
    }
    return SMTP_Step(window, job, state);
}
