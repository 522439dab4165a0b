// The FTP load task and its reply reader.
#include "protocols/ftp.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/err.h"
#include "core/keepalive.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "protocols/netclient.h"
#include "resources/strings.h"

// Loads a URL over FTP as a task that is called again with a new state after each wait. A step
// checks what the step before brought, pushes a child task (lookup, connect, command with reply,
// copy or listing) and returns the state that will look at the outcome, which the child leaves in
// the shared context as status or as replyClass and replyText. A file takes PASV, TYPE and RETR;
// if RETR is refused, CWD is tried and a second PASV leads to NLST. The window's slot can keep the
// logged-in control connection for a later load.
enum {
    FTP_STATE_CONNECT = 1,
    FTP_STATE_GREETING = 2,
    FTP_STATE_USER = 3,
    FTP_STATE_PASS = 4,
    FTP_STATE_ACCT = 5,
    FTP_STATE_CHECK_ACCT = 6,
    FTP_STATE_PASV = 7,
    FTP_STATE_DATA = 8,
    FTP_STATE_TYPE = 9,
    FTP_STATE_RETR = 10,
    FTP_STATE_TRANSFER = 11,
    FTP_STATE_NLST = 12,
    FTP_STATE_LISTING = 13,
    FTP_STATE_FINISH = 14,
    FTP_STATE_FINAL_REPLY = 15,

    // States of the reply reader, a task of its own, so the numbers may overlap those of the load.
    REPLY_STATE_SENT = 1,
    REPLY_STATE_READ = 2,

    // A server may send 421 in answer to any command when it is about to close the control
    // connection.
    FTP_REPLY_CLOSING = 421
};

// Used only in the made-up password; the login name sent for an anonymous session is "anonymous".
static const char kAnonymousUser[] = "webanon";

// ------------------------------------------------------------ pure helpers

int32_t FTP_ReplyCode(const char *line)
{
    int32_t code = 0;
    // Nine digits at most, so the sum stays within 999999999 and cannot overflow. A null line, or
    // one that starts with no digit, gives 0.
    for (int i = 0; line && i < 9 && isdigit((unsigned char)line[i]); i++)
        code = code * 10 + (line[i] - '0');
    return code;
}

int FTP_ParsePassive(const char *text, uint16_t *port)
{
    if (!text) return -1;
    // Every character that is no digit separates numbers: the code, then
    // the four address numbers and the two port numbers.
    long n[7];
    // A reply that starts with 227 and ends in "4,1)" fills n[0] with the code, n[1] to n[4] with
    // the address, and gives port 4 * 256 + 1 = 1025.
    int count = 0;
    const char *p = text;
    while (*p && count < 7) {
        if (!isdigit((unsigned char)*p)) {
            p++;
            continue;
        }
        char *end;
        n[count++] = strtol(p, &end, 10);
        p = end;
    }
    // A minus sign is only a separator here, so no number is negative and the upper bound is
    // enough. The address numbers are not checked, since no caller gets them.
    if (count < 7 || n[5] > 255 || n[6] > 255) return -1;
    if (port) *port = (uint16_t)(n[5] * 256 + n[6]);
    return 0;
}

int32_t FTP_ReplyLength(const char *text)
{
    // The last '(' is taken because the file name in the reply may hold one too: "150 Opening
    // a(1).txt (5120 bytes)" gives 5120. Without a positive number there the length is 0.
    const char *open = text ? strrchr(text, '(') : nullptr;
    if (!open) return 0;
    long n = strtol(open + 1, nullptr, 10);
    return n > 0 && n <= INT32_MAX ? (int32_t)n : 0;
}

static int FTP_HasLineEnd(const char *text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}

// The slot remembers whose session its connection is: "user\npassword", or
// none for an anonymous login.
static char *FTP_LoginKey(const FTPContext *c)
{
    if (!c->user) return nullptr;
    const char *password = c->password ? c->password : "";
    // The 2 stands for the line feed between the parts and the NUL.
    size_t n = strlen(c->user) + strlen(password) + 2;
    char *key = (char *)Mem_Alloc(n);
    if (key) snprintf(key, n, "%s\n%s", c->user, password);
    return key;
}

// ------------------------------------------------------------ reply reader

static int32_t FTPReply_Fail(FTPReplyArgs *a)
{
    // The command is still here when the send could not be pushed, failed or was aborted. Class -1
    // tells the load that no usable reply came, as opposed to a reply with an error code.
    Mem_Free(a->command);
    a->command = nullptr;
    if (a->replyClass) *a->replyClass = -1;
    return TASK_DONE;
}

static int32_t FTPReply_PushRead(FTPReplyArgs *a)
{
    // Emptying the buffer loses nothing: the scan comes here only after it has taken the last
    // byte.
    a->buf->read = a->buf->end = a->buf->data;
    return Net_PushRead(a->buf, &a->ioStatus, nullptr) ? REPLY_STATE_READ : FTPReply_Fail(a);
}

// Takes bytes out of the buffer until a whole reply is in; reads more when
// the buffer runs out first.
static int32_t FTPReply_Scan(FTPReplyArgs *a)
{
    NetBuf *b = a->buf;
    // The line so far, its length and the pending code live in the arguments, so a reply split
    // over several reads goes on where it stopped. Bytes behind the end of the reply stay in the
    // buffer for the next one.
    while (b->read < b->end) {
        char ch = *b->read++;
        if (ch == '\r') continue;
        if (ch != '\n') {
            // The rest of an overlong line is dropped, but the line still ends at its line feed,
            // so the code at its front is kept.
            if (a->lineLength < FTP_REPLY_LINE_MAX) a->line[a->lineLength++] = ch;
            continue;
        }
        a->line[a->lineLength] = '\0';
        a->lineLength = 0;
        int32_t code = FTP_ReplyCode(a->line);
        // A reply of several lines opens with "220-" and runs until a line that starts with "220
        // ". Lines between, even with another code or "220-" again, are skipped. A first line
        // without the '-' is a whole reply by itself.
        if (a->pending < 0) {
            if (a->line[3] == '-' && code > 0) {
                a->pending = code;
                continue;
            }
        } else if (code == a->pending && a->line[3] == ' ') {
            a->pending = -1; // its last line: the reply is complete
        } else {
            continue;
        }
        if (a->replyText) {
            Mem_Free(*a->replyText);
            *a->replyText = Str_Dup(a->line);
        }
        // The class is the first digit of a three-digit code: 226 / 100 = 2. A line without a code
        // gives class 0, which no step accepts as success. 421 counts like a lost connection.
        if (a->replyClass) *a->replyClass = code == FTP_REPLY_CLOSING ? -1 : code / 100;
        return TASK_DONE;
    }
    return FTPReply_PushRead(a);
}

int32_t FTP_ReadReplyTask(LoadContext *, int32_t state, void **params)
{
    FTPReplyArgs *a = (FTPReplyArgs *)*params;
    switch (state) {
    case TASK_START: {
        a->lineLength = 0;
        a->pending = -1;
        // Without a command the reply is already due, as with the greeting or the end of a
        // transfer. The buffer is scanned before reading, because the reply may have arrived
        // together with the one before.
        if (!a->command) {
            a->ioStatus = 0;
            return FTPReply_Scan(a);
        }
        if (!Sock_PushSend(a->buf->socket, a->command, (int32_t)strlen(a->command), &a->ioStatus))
            return FTPReply_Fail(a);
        return REPLY_STATE_SENT;
    }
    case REPLY_STATE_SENT:
        // The send was given this pointer, so the command is freed only now that the send has
        // ended.
        Mem_Free(a->command);
        a->command = nullptr;
        if (a->ioStatus < 0) return FTPReply_Fail(a);
        a->ioStatus = 0;
        return FTPReply_Scan(a);
    case REPLY_STATE_READ:
        // A closed connection before the reply is complete is a failure.
        if (a->ioStatus <= 0) return FTPReply_Fail(a);
        return FTPReply_Scan(a);
    case TASK_ABORT:
        FTPReply_Fail(a);
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

// ------------------------------------------------------------ load states

static void FTP_Progress(LoadContext *window, FTPContext *c, int id)
{
    char text[RES_STRING_SIZE];
    Res_LoadString(id, text, (int)sizeof text);
    // Only the first text pushes a status entry; later ones replace it, so that cleanup has a
    // single entry to take off.
    if (c->progressPushed) {
        Progress_SetText(window, -1, text);
    } else {
        Progress_Push(window, -1, text);
        c->progressPushed = 1;
    }
}

void FTP_Cleanup(LoadContext *window, FTPContext *c)
{
    // Fields are emptied as they are released, so a second call finds nothing left to free or
    // close.
    if (!c) return;
    NetClient_PopStatus(window, &c->progressPushed);
    Mem_Free(c->hostText);
    c->hostText = nullptr;
    Mem_Free(c->user);
    c->user = nullptr;
    // The password is overwritten before its memory goes back to the heap.
    if (c->password) memset(c->password, 0, strlen(c->password));
    Mem_Free(c->password);
    c->password = nullptr;
    Mem_Free(c->replyText);
    c->replyText = nullptr;
    Mem_Free(c->path);
    c->path = nullptr;
    if (KeepAlive_HasSocket(c->dataSocket)) Sock_Close(c->dataSocket);
    c->dataSocket = INVALID_SOCKET;
    NetBuf_Free(c->control);
    c->control = nullptr;
    // A connection opened by this load that never reached the slot (a
    // failed login) is this load's to close.
    if (KeepAlive_HasSocket(c->controlSocket) && (!c->slot || c->slot->socket != c->controlSocket))
        Sock_Close(c->controlSocket);
    c->controlSocket = INVALID_SOCKET;
    // The mark goes last, after the socket comparison above; from here another load of the window
    // may take the slot.
    if (c->slot) c->slot->inUse = 0;
}

static int32_t FTP_End(LoadContext *window, FTPContext *c, int32_t result, int closeSlot)
{
    if (c->result) *c->result = result;
    FTP_Cleanup(window, c);
    // This comes after the cleanup, which leaves a socket held by the slot open. The kind is
    // tested because the slot may have been emptied by FTP_Connect and not filled again.
    if (closeSlot && c->slot && c->slot->kind == KEEP_FTP) KeepAlive_Close(c->slot);
    c->slot = nullptr;
    return TASK_DONE;
}

static int32_t FTP_Fail(LoadContext *window, FTPContext *c)
{
    // Leaves the slot's connection as it is, unlike FTP_FailClosing.
    return FTP_End(window, c, LOAD_FAILED, 0);
}

static int32_t FTP_FailClosing(LoadContext *window, FTPContext *c)
{
    // Used where a command may be half done or a reply still on its way: the next load on this
    // connection would read that reply as its own.
    return FTP_End(window, c, LOAD_FAILED, 1);
}

// Sends the command (a heap string, owned from here on; none reads a reply
// without sending) and reads the reply; the next state finds its class.
static int32_t FTP_Command(LoadContext *window, FTPContext *c, char *command, int wantText,
                           int32_t next)
{
    FTPReplyArgs *a = (FTPReplyArgs *)Mem_Calloc(1, sizeof *a);
    if (!a) {
        Mem_Free(command);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    a->buf = c->control;
    a->command = command;
    a->replyClass = &c->replyClass;
    a->replyText = wantText ? &c->replyText : nullptr;
    // Cleared so that the class of the command before cannot pass for the answer to this one.
    c->replyClass = 0;
    if (!Task_PushCall(FTP_ReadReplyTask, a)) {
        // The reader never ran, so both the command and its arguments are still to be freed here.
        Mem_Free(command);
        Mem_Free(a);
        return FTP_FailClosing(window, c);
    }
    return next;
}

// A command built from a format and one value. A value with a line end
// would let a URL add commands of its own: it is never sent.
static int32_t FTP_Send(LoadContext *window, FTPContext *c, const char *format,
                        const char *value, int wantText, int32_t next)
{
    if (FTP_HasLineEnd(value)) return FTP_FailClosing(window, c);
    // The two characters of "%s" are counted although the value replaces them: "USER %s\r\n" with
    // "bob" reserves 9 + 3 + 1 = 13 bytes, and 11 are used. Formats without "%s" come with no
    // value.
    size_t n = strlen(format) + (value ? strlen(value) : 0) + 1;
    char *command = (char *)Mem_Alloc(n);
    if (!command) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    snprintf(command, n, format, value ? value : "");
    return FTP_Command(window, c, command, wantText, next);
}

static int32_t FTP_Start(LoadContext *window, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    Request *req = args ? args->request : nullptr;
    int32_t *result = args ? args->result : nullptr;
    const char *url = req && req->url ? req->url->currentURL : nullptr;
    if (!url || !*url) {
        if (result) *result = LOAD_NO_URL;
        return TASK_DONE;
    }

    char *path = Url_Parse(url, "", URL_PART_PATH | URL_PART_PUNCT);
    size_t pathLength = path ? strlen(path) : 0;
    // A path such as "/pub/" is not loaded: the request's URL is set to the form without the last
    // slash and the result is LOAD_REDIRECT. The path "/" alone has length 1 and goes on.
    if (pathLength > 1 && path[pathLength - 1] == '/') {
        Mem_Free(path);
        char shorter[URL_MAX];
        Str_Copy(shorter, url, sizeof shorter - 1);
        char *slash = strrchr(shorter, '/');
        if (slash) *slash = '\0';
        if (result) *result = UrlRec_Set(req->url, shorter) < 0 ? LOAD_FAILED : LOAD_REDIRECT;
        return TASK_DONE;
    }
    Mem_Free(path);

    FTPContext *c = (FTPContext *)Mem_Calloc(1, sizeof *c);
    char *hostPart = Url_Parse(url, "", URL_PART_HOST);
    if (!c || !hostPart) {
        Mem_Free(c);
        Mem_Free(hostPart);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (result) *result = LOAD_FAILED;
        return TASK_DONE;
    }
    // Request and result pointer have been copied out, so the arguments can go; the context takes
    // their place in params, where later states expect it.
    Mem_Free(args);
    *params = c;
    c->request = req;
    c->result = result;
    // Borrowed from the request, not copied: the request's URL must stay unchanged until
    // FTP_SendType has parsed it again.
    c->url = url;
    // INVALID_SOCKET is not zero, so the zeroed memory does not yet mean "no socket".
    c->controlSocket = c->dataSocket = INVALID_SOCKET;
    // The window's slot, unless another load of the window uses it now
    // (images load side by side): this load then has a connection of its
    // own, closed at its end, and never touches the other's.
    c->slot = window && !window->keepAlive.inUse ? &window->keepAlive : nullptr;
    if (c->slot) c->slot->inUse = 1;
    req->contentLength = 0;

    // The last '@' ends the login and the first ':' in it ends the user: "bob:p@ss@host" gives
    // user "bob", password "p@ss" and "host". The parts are taken as written, without unescaping.
    char *at = strrchr(hostPart, '@');
    if (at) {
        *at = '\0';
        char *colon = strchr(hostPart, ':');
        if (colon) {
            *colon = '\0';
            c->password = Str_Dup(colon + 1);
        }
        c->user = Str_Dup(hostPart);
        c->hostText = Str_Dup(at + 1);
        Mem_Free(hostPart);
    } else {
        // The context takes over the string and frees it in the cleanup.
        c->hostText = hostPart;
    }
    c->controlPort = WSock_htons(FTP_PORT);

    if (!c->hostText || (at && !c->user)) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_Fail(window, c);
    }
    if (!NetClient_PushLookup(window, &c->host, &c->controlPort, c->hostText, &c->status, 0))
        return FTP_Fail(window, c);
    return FTP_STATE_CONNECT;
}

static int32_t FTP_Connect(LoadContext *window, FTPContext *c)
{
    if (c->status < 0) return FTP_Fail(window, c); // the lookup reported it
    KeepAliveSlot *slot = c->slot;
    char *login = FTP_LoginKey(c);
    // No key means an anonymous login, so for a named user a failed allocation must end here;
    // otherwise it could match an anonymous session.
    if (c->user && !login) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_Fail(window, c);
    }
    // The kept session serves only the same server, port and login: another
    // user's session must never run this load.
    KeepAliveWant want = {KEEP_FTP, &c->host, c->controlPort, login, slot};
    int reuse = slot && KeepAlive_Find(slot, &want) == slot;
    KeepAlive_FreeLogin(&login);
    if (reuse) {
        // Greeting and login are skipped. The socket equals the slot's, which is how the cleanup
        // knows that it must leave it open.
        c->controlSocket = slot->socket;
        c->connectedAddress = slot->address;
        c->control = NetBuf_New(c->controlSocket);
        if (!c->control) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return FTP_FailClosing(window, c);
        }
        return FTP_STATE_PASV;
    }
    if (slot) {
        // A kept connection that does not fit is closed before the new one is made, since the slot
        // holds only one.
        KeepAlive_Close(slot);
        slot->inUse = 1; // a reset empties the mark too
    }
    FTP_Progress(window, c, MSG_FTP_CONNECTING);
    if (!NetClient_PushConnect(window, &c->controlSocket, &c->host, c->controlPort, &c->status,
                               &c->connectedAddress, c->hostText, nullptr))
        return FTP_Fail(window, c);
    return FTP_STATE_GREETING;
}

static int32_t FTP_ReadGreeting(LoadContext *window, FTPContext *c)
{
    if (c->status < 0 || !KeepAlive_HasSocket(c->controlSocket)) return FTP_Fail(window, c);
    FTP_Progress(window, c, MSG_FTP_LOGGING_IN);
    c->control = NetBuf_New(c->controlSocket);
    if (!c->control) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_Fail(window, c);
    }
    // In FTP the server speaks first: this only reads its greeting.
    return FTP_Command(window, c, nullptr, 0, FTP_STATE_USER);
}

static int32_t FTP_SendUser(LoadContext *window, FTPContext *c)
{
    if (c->replyClass != 2) return FTP_Fail(window, c);
    if (c->user) return FTP_Send(window, c, "USER %s\r\n", c->user, 0, FTP_STATE_PASS);
    return FTP_Send(window, c, "USER anonymous\r\n", nullptr, 0, FTP_STATE_PASS);
}

static int32_t FTP_SendPass(LoadContext *window, FTPContext *c)
{
    // Class 2 means the name alone was enough; class 3 asks for a password.
    if (c->replyClass == 2) return FTP_STATE_PASV;
    if (c->replyClass != 3) return FTP_Fail(window, c);
    // A named user whose URL holds no password also gets the made-up one below.
    if (c->password) return FTP_Send(window, c, "PASS %s\r\n", c->password, 0, FTP_STATE_ACCT);
    // The anonymous password: the user word and '@', then the local host
    // name when it is a full one.
    const char *local = Net_LocalHostName();
    // The size of the user word already counts the NUL, so the 1 is for the '@'. Without a full
    // local name the word is just "webanon@".
    char word[HOST_TEXT_SIZE + sizeof kAnonymousUser + 1];
    snprintf(word, sizeof word, "%s@%s", kAnonymousUser,
             local && strchr(local, '.') ? local : "");
    return FTP_Send(window, c, "PASS %s\r\n", word, 0, FTP_STATE_ACCT);
}

static int32_t FTP_SendAcct(LoadContext *window, FTPContext *c)
{
    if (c->replyClass == 2) return FTP_STATE_PASV;
    if (c->replyClass != 3) return FTP_Fail(window, c);
    // Class 3 after PASS asks for an account; a fixed word is offered once, and FTP_Load gives up
    // unless the answer is class 2.
    return FTP_Send(window, c, "ACCT noaccount\r\n", nullptr, 0, FTP_STATE_CHECK_ACCT);
}

static int32_t FTP_SendPasv(LoadContext *window, FTPContext *c)
{
    FTP_Progress(window, c, MSG_FTP_DATA_CONNECTION);
    KeepAliveSlot *slot = c->slot;
    // A reused session already has this kind and is skipped. Once the slot holds the socket,
    // FTP_Cleanup no longer closes it; that is left to FTP_FailClosing.
    if (slot && slot->kind != KEEP_FTP) {
        // From here on the window keeps the control connection.
        slot->address = c->connectedAddress;
        slot->socket = c->controlSocket;
        slot->port = c->controlPort;
        slot->kind = KEEP_FTP;
        KeepAlive_FreeLogin(&slot->login);
        slot->login = FTP_LoginKey(c);
    }
    return FTP_Send(window, c, "PASV\r\n", nullptr, 1, FTP_STATE_DATA);
}

static int32_t FTP_OpenDataConnection(LoadContext *window, FTPContext *c)
{
    if (c->replyClass < 0) return FTP_Fail(window, c);
    uint16_t port = 0;
    int ok = c->replyClass == 2 && FTP_ParsePassive(c->replyText, &port) == 0;
    Mem_Free(c->replyText);
    c->replyText = nullptr;
    if (!ok) {
        Err_Report(window, MSG_FTP_NO_PASSIVE, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    // The address in the reply is the server's word only: the data
    // connection goes to the peer of the control connection.
    memset(&c->dataAddress, 0, sizeof c->dataAddress);
    c->dataAddress.sin_family = AF_INET;
    c->dataAddress.sin_port = WSock_htons(port);
    c->dataAddress.sin_addr.s_addr = c->connectedAddress;
    c->dataSocket = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (!KeepAlive_HasSocket(c->dataSocket)) return FTP_FailClosing(window, c);
    SockConnectOneArgs *connect = (SockConnectOneArgs *)Mem_Calloc(1, sizeof *connect);
    if (!connect) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    connect->socket = c->dataSocket;
    connect->address = c->dataAddress;
    connect->result = &c->status;
    // Set before the push, as the connect task reports through the same field that the lookup
    // used.
    c->status = 0;
    if (!Task_PushCall(Sock_ConnectOneTask, connect)) {
        Mem_Free(connect);
        return FTP_FailClosing(window, c);
    }
    return FTP_STATE_TYPE;
}

static int32_t FTP_SendType(LoadContext *window, FTPContext *c)
{
    if (c->status < 0) return FTP_FailClosing(window, c);
    // Second pass, after CWD: no TYPE is sent and the path is not parsed again.
    if (c->listing) return FTP_Send(window, c, "NLST\r\n", nullptr, 0, FTP_STATE_LISTING);
    FTP_Progress(window, c, MSG_FTP_SENDING);
    Request *req = c->request;
    char *path = Url_Parse(c->url, "", URL_PART_PATH | URL_PART_PUNCT);
    if (path && !*path) {
        Mem_Free(path);
        path = Str_Dup("/");
    }
    if (!path) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    Mem_Free(c->path);
    // Unescaping can turn %0D%0A into a real line end; FTP_Send refuses such a path when RETR or
    // CWD is built.
    c->path = Url_Unescape(path);
    Atom encoding = 0;
    // The type is guessed from the file name. Its encoding also picks the transfer mode: 7bit and
    // 8bit go as text (TYPE A), others or none as binary (TYPE I).
    c->contentType = MIME_TypeFromFileName(c->path, &encoding, nullptr);
    req->encoding = encoding;
    const char *name = Atom_Name(encoding);
    int text = name && (strcmp(name, "7bit") == 0 || strcmp(name, "8bit") == 0);
    // A download is kept byte for byte whatever its name says.
    if (req->flags & REQ_FLAG_RAW) text = 0;
    return FTP_Send(window, c, text ? "TYPE A\r\n" : "TYPE I\r\n", nullptr, 0, FTP_STATE_RETR);
}

static int32_t FTP_SendRetr(LoadContext *window, FTPContext *c)
{
    if (c->replyClass != 2) return FTP_FailClosing(window, c);
    // The reply text is wanted because it may hold the length of the file.
    return FTP_Send(window, c, "RETR %s\r\n", c->path, 1, FTP_STATE_TRANSFER);
}

static int32_t FTP_StartTransfer(LoadContext *window, FTPContext *c)
{
    if (c->replyClass < 0) return FTP_FailClosing(window, c);
    // A refused RETR is taken to mean a directory: CWD with the same path finds out. The old reply
    // text is freed when the next wanted one arrives, or by the cleanup.
    if (c->replyClass != 1) return FTP_Send(window, c, "CWD %s\r\n", c->path, 0, FTP_STATE_NLST);
    c->request->contentLength = FTP_ReplyLength(c->replyText);
    Mem_Free(c->replyText);
    c->replyText = nullptr;
    NetCopyArgs *copy = (NetCopyArgs *)Mem_Calloc(1, sizeof *copy);
    if (!copy) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    copy->inType = c->contentType;
    copy->socket = c->dataSocket;
    copy->request = c->request;
    copy->result = &c->status;
    c->status = 0;
    if (!Task_PushCall(Net_CopyToStreamTask, copy)) {
        Mem_Free(copy);
        return FTP_FailClosing(window, c);
    }
    return FTP_STATE_FINISH;
}

static int32_t FTP_SendNlst(LoadContext *window, FTPContext *c)
{
    // Neither a file nor a directory that can be entered: the load fails.
    if (c->replyClass != 2) return FTP_FailClosing(window, c);
    // Servers drop the passive connection when RETR fails: the listing gets
    // a data connection of its own.
    if (KeepAlive_HasSocket(c->dataSocket)) Sock_Close(c->dataSocket);
    c->dataSocket = INVALID_SOCKET;
    c->listing = 1;
    // Goes back to FTP_STATE_DATA; the listing mark then makes FTP_SendType send NLST.
    return FTP_Send(window, c, "PASV\r\n", nullptr, 1, FTP_STATE_DATA);
}

static int32_t FTP_ReadListing(LoadContext *window, FTPContext *c)
{
    // Only class 1 announces data on the second connection.
    if (c->replyClass != 1) return FTP_FailClosing(window, c);
    FTP_Progress(window, c, MSG_FTP_LISTING);
    FTPListArgs *list = (FTPListArgs *)Mem_Calloc(1, sizeof *list);
    if (!list) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return FTP_FailClosing(window, c);
    }
    list->request = c->request;
    list->status = &c->status;
    list->dataSocket = c->dataSocket;
    c->status = 0;
    if (!Task_PushCall(FTP_ListingToHTML, list)) {
        Mem_Free(list);
        return FTP_FailClosing(window, c);
    }
    return FTP_STATE_FINISH;
}

static int32_t FTP_Finish(LoadContext *window, FTPContext *c)
{
    // After a broken copy the closing reply may still be due, so the control connection cannot be
    // kept.
    if (c->status < 0) return FTP_FailClosing(window, c);
    // The data connection is done; the server's closing reply (226) is read
    // now, so that it can never be taken for the answer to a later command.
    if (KeepAlive_HasSocket(c->dataSocket)) Sock_Close(c->dataSocket);
    c->dataSocket = INVALID_SOCKET;
    return FTP_Command(window, c, nullptr, 0, FTP_STATE_FINAL_REPLY);
}

static int32_t FTP_FinalReply(LoadContext *window, FTPContext *c)
{
    // The one successful end that leaves the session in the slot: the last reply has been read and
    // nothing more is due on the connection.
    if (c->replyClass == 2) return FTP_End(window, c, LOAD_OK, 0);
    // A transfer the server reports as failed (426, 451 ...) did not bring
    // the whole file; a connection that just closed brought what it had.
    return FTP_End(window, c, c->replyClass < 0 ? LOAD_OK : LOAD_FAILED, 1);
}

int32_t FTP_Load(LoadContext *window, int32_t state, void **params)
{
    // In this state params still holds the caller's arguments, so it must be handled before they
    // are read as a context.
    if (state == TASK_START) return FTP_Start(window, params);
    FTPContext *c = (FTPContext *)*params;
    if (!c) return TASK_DONE;
    switch (state) {
    // An abort can fall between a command and its reply, so the kept connection is dropped too.
    case TASK_ABORT: return FTP_FailClosing(window, c);
    case FTP_STATE_CONNECT: return FTP_Connect(window, c);
    case FTP_STATE_GREETING: return FTP_ReadGreeting(window, c);
    case FTP_STATE_USER: return FTP_SendUser(window, c);
    case FTP_STATE_PASS: return FTP_SendPass(window, c);
    case FTP_STATE_ACCT: return FTP_SendAcct(window, c);
    case FTP_STATE_CHECK_ACCT:
        return c->replyClass == 2 ? FTP_STATE_PASV : FTP_Fail(window, c);
    case FTP_STATE_PASV: return FTP_SendPasv(window, c);
    case FTP_STATE_DATA: return FTP_OpenDataConnection(window, c);
    case FTP_STATE_TYPE: return FTP_SendType(window, c);
    case FTP_STATE_RETR: return FTP_SendRetr(window, c);
    case FTP_STATE_TRANSFER: return FTP_StartTransfer(window, c);
    case FTP_STATE_NLST: return FTP_SendNlst(window, c);
    case FTP_STATE_LISTING: return FTP_ReadListing(window, c);
    case FTP_STATE_FINISH: return FTP_Finish(window, c);
    case FTP_STATE_FINAL_REPLY: return FTP_FinalReply(window, c);
    default: return TASK_DONE;
    }
}
