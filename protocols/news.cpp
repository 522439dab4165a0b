// The news load task and the one-line reply reader.
#include "protocols/news.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/err.h"
#include "core/keepalive.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/htmlstream.h"
#include "protocols/netclient.h"
#include "resources/strings.h"

// Runs a news load as a chain of task states: lookup, connection, greeting, one command, its
// reply, then a page writer. Each step pushes a sub-task and returns the state that resumes when
// it is done, and the sub-task leaves its outcome in the NewsContext. A kept connection to the
// same server enters the chain at the command. The reply reader is a task of its own that takes
// one line from the shared buffer and leaves what follows for the page writer. Once a context
// exists, the load ends through News_End, which sets the result and gives the window's slot back.
enum {
    REPLY_STATE_SENT = 1,
    REPLY_STATE_READ = 2,
    NEWS_PAGE_PREFIX = 5 // "news:"
};

// ------------------------------------------------------------ reply reader

static int32_t Reply_Fail(ReplyLineArgs *a)
{
    // The task is done either way; the caller sees the failure only as the code -1. The command is
    // cleared because this can run before or after the send has released it.
    Mem_Free(a->command);
    a->command = nullptr;
    if (a->code) *a->code = -1;
    return TASK_DONE;
}

static int32_t Reply_Scan(ReplyLineArgs *a)
{
    NetBuf *b = a->buf;
    while (b->read < b->end) {
        char ch = *b->read++;
        if (ch == '\r') continue;
        if (ch != '\n') {
            // Room is left for the closing NUL. The excess of a longer line is dropped, but the
            // line is still read to its LF, so the next reader starts on a fresh line.
            if (a->length < NEWS_LINE_MAX + 1) a->line[a->length++] = ch;
            continue;
        }
        a->line[a->length] = '\0';
        if (a->lineOut) {
            // A line from an earlier reply is released before the new one takes its place.
            Mem_Free(*a->lineOut);
            *a->lineOut = Str_Dup(a->line);
        }
        // "211 5 10 14 misc.test" gives 211. A line that does not begin with a digit gives -1, the
        // same as a failed read.
        int32_t code = -1;
        if (a->line[0] >= '0' && a->line[0] <= '9') code = (int32_t)strtol(a->line, nullptr, 10);
        if (a->code) *a->code = code;
        return TASK_DONE;
    }
    // All bytes are used up, so the buffer can be filled from its start. The part of the line read
    // so far is kept in the args, not in the buffer.
    b->read = b->end = b->data;
    return Net_PushRead(b, &a->ioStatus, nullptr) ? REPLY_STATE_READ : Reply_Fail(a);
}

int32_t News_ReadReplyTask(LoadContext *, int32_t state, void **params)
{
    ReplyLineArgs *a = (ReplyLineArgs *)*params;
    switch (state) {
    case TASK_START: {
        a->length = 0;
        a->ioStatus = 0;
        // The greeting comes without a command, so the reader goes straight to the line.
        if (!a->command) return Reply_Scan(a);
        if (!Sock_PushSend(a->buf->socket, a->command, (int32_t)strlen(a->command), &a->ioStatus))
            return Reply_Fail(a);
        // The command must stay allocated until this state is reached, since the send works from
        // it.
        return REPLY_STATE_SENT;
    }
    case REPLY_STATE_SENT:
        Mem_Free(a->command);
        a->command = nullptr;
        if (a->ioStatus < 0) return Reply_Fail(a);
        a->ioStatus = 0;
        return Reply_Scan(a);
    case REPLY_STATE_READ:
        if (a->ioStatus <= 0) return Reply_Fail(a); // closed in mid-line
        return Reply_Scan(a);
    case TASK_ABORT: return Reply_Fail(a);
    default: return TASK_DONE;
    }
}

// ------------------------------------------------------------ load states

void News_FreeContext(LoadContext *window, NewsContext *c)
{
    // Releases what the context holds, not the context block itself. It can run at any stage, as
    // each field is cleared once it is released.
    if (!c) return;
    NetClient_PopStatus(window, &c->progressPushed);
    Mem_Free(c->groupReply);
    c->groupReply = nullptr;
    NetBuf_Free(c->buf);
    c->buf = nullptr;
    // Closes only a connection that the load still owns. When the slot has taken it over, the
    // field is INVALID_SOCKET and the connection stays open for the next load.
    if (KeepAlive_HasSocket(c->socket)) Sock_Close(c->socket);
    c->socket = INVALID_SOCKET;
}

// The window's slot, unless another load of the window uses it now (a
// download beside the page's images): that load's connection is never
// closed or taken from under it.
static KeepAliveSlot *News_Slot(LoadContext *window)
{
    return window && !window->keepAlive.inUse ? &window->keepAlive : nullptr;
}

static void News_CloseSlot(NewsContext *c)
{
    // Until the greeting is accepted, the slot may still hold another protocol's connection; the
    // kind test leaves that one alone.
    if (c->slot && c->slot->kind == KEEP_NEWS) KeepAlive_Close(c->slot);
}

// The common end of a load. With closeSlot the kept news connection is closed as well, for the
// cases where it can no longer be used or may still have part of an answer to come.
static int32_t News_End(LoadContext *window, NewsContext *c, int32_t result, int closeSlot)
{
    if (c->page) {
        c->page->cls->free(c->page);
        c->page = nullptr;
    }
    if (c->result) *c->result = result;
    News_FreeContext(window, c);
    if (closeSlot) News_CloseSlot(c);
    // The mark goes last: from here on another load of the window may take the slot.
    if (c->slot) c->slot->inUse = 0;
    c->slot = nullptr;
    return TASK_DONE;
}

static int32_t News_OutOfMemory(LoadContext *window, NewsContext *c)
{
    Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
    return News_End(window, c, LOAD_FAILED, 0);
}

static void News_Progress(LoadContext *window, NewsContext *c, int id)
{
    // The old text is popped first, so the load holds at most one progress frame.
    NetClient_PopStatus(window, &c->progressPushed);
    NetClient_PushStatus(window, &c->progressPushed, -1, id);
}

// The identity a kept connection is checked against: the server and port.
static char *News_ServerKey(const NewsContext *c)
{
    char key[NEWS_GROUP_NAME_MAX + 16];
    // The port is turned back to host order: server "news" with port 119 gives "news:119". The
    // answer can be none when memory runs out.
    snprintf(key, sizeof key, "%s:%u", c->server, (unsigned)WSock_ntohs(c->port));
    return Str_Dup(key);
}

static int32_t News_Start(LoadContext *window, void **params)
{
    Request *request = nullptr;
    int32_t *result = nullptr;
    NewsContext *c =
        (NewsContext *)NetClient_Begin(window, params, sizeof(NewsContext), &request, &result);
    // There is no context to end here: NetClient_Begin has already reported the failure and set
    // the result.
    if (!c) return TASK_DONE;
    c->request = request;
    c->result = result;
    // The zeroed context holds socket 0, which is not the same as INVALID_SOCKET.
    c->socket = INVALID_SOCKET;

    // The setting is read, never rewritten: "host:port" names a port.
    uint16_t port = NEWS_PORT;
    int configured = News_ParseServer(g_Prefs.nntpServer, c->server, sizeof c->server, &port) == 0;
    c->port = WSock_htons(port);
    KeepAliveSlot *slot = c->slot = News_Slot(window);
    // Marks the slot before anything is awaited, so that another load of this window gets none
    // from News_Slot and uses a connection of its own.
    if (slot) slot->inUse = 1;
    if (slot && slot->kind == KEEP_NEWS) {
        char *key = configured ? News_ServerKey(c) : nullptr;
        // A kept connection serves only the server the setting names now.
        KeepAliveWant want = {KEEP_NEWS, nullptr, 0, key, slot};
        // A slot whose key could not be stored has no login and is never taken as a match.
        int same = key && slot->login && KeepAlive_Find(slot, &want) == slot;
        KeepAlive_FreeLogin(&key);
        if (same) {
            // The buffer reads from the slot's socket while c->socket stays invalid, so ending the
            // load does not close the kept connection.
            c->buf = NetBuf_New(slot->socket);
            if (!c->buf) return News_OutOfMemory(window, c);
            // The connection has been greeted already, so lookup, connection and greeting are left
            // out.
            return NEWS_STATE_COMMAND;
        }
        KeepAlive_Close(slot);
        slot->inUse = 1; // a reset empties the mark too
    }
    // Tested only after the kept connection is dealt with: a setting that no longer names a server
    // also drops the connection to the old one.
    if (!configured) {
        Err_Report(window, MSG_NEWS_NOT_CONFIGURED, nullptr, nullptr);
        return News_End(window, c, LOAD_FAILED, 0);
    }
    if (!NetClient_PushLookup(window, &c->host, &c->port, c->server, &c->status, 0))
        return News_End(window, c, LOAD_FAILED, 0);
    return NEWS_STATE_CONNECT;
}

static int32_t News_Connect(LoadContext *window, NewsContext *c)
{
    // The status is the lookup's here; the connection pushed below writes its own outcome to the
    // same field.
    if (c->status < 0) return News_End(window, c, LOAD_FAILED, 0);
    News_Progress(window, c, MSG_NEWS_CONNECTING);
    if (!NetClient_PushConnect(window, &c->socket, &c->host, c->port, &c->status,
                               &c->connectedAddress, nullptr, nullptr))
        return News_End(window, c, LOAD_FAILED, 0);
    return NEWS_STATE_GREETING;
}

// Pushes the reply reader and returns next, the state that resumes when the line is in. It takes
// over command, which must be a heap block or none, and frees it itself when the push fails.
static int32_t News_Reader(LoadContext *window, NewsContext *c, char *command, char **lineOut,
                           int32_t next)
{
    ReplyLineArgs *a = (ReplyLineArgs *)Mem_Calloc(1, sizeof *a);
    if (!a) {
        Mem_Free(command);
        return News_OutOfMemory(window, c);
    }
    a->buf = c->buf;
    a->command = command;
    a->code = &c->replyCode;
    a->lineOut = lineOut;
    // Until a reply has been read, the code counts as a failure.
    c->replyCode = -1;
    if (!Task_PushCall(News_ReadReplyTask, a)) {
        Mem_Free(command);
        Mem_Free(a);
        return News_End(window, c, LOAD_FAILED, 0);
    }
    return next;
}

static int32_t News_ReadGreeting(LoadContext *window, NewsContext *c)
{
    NetClient_PopStatus(window, &c->progressPushed);
    // No message is given here; the load just ends as failed.
    if (c->status < 0 || !KeepAlive_HasSocket(c->socket)) return News_End(window, c, LOAD_FAILED, 0);
    c->buf = NetBuf_New(c->socket);
    if (!c->buf) return News_OutOfMemory(window, c);
    return News_Reader(window, c, nullptr, nullptr, NEWS_STATE_CHECK_GREETING);
}

static int32_t News_CheckGreeting(LoadContext *window, NewsContext *c)
{
    // In NNTP, 200 and 201 both welcome the client; they differ only in whether posting is
    // allowed, which does not matter for reading.
    if (c->replyCode != 200 && c->replyCode != 201) {
        if (c->replyCode == 502) Err_Report(window, MSG_NEWS_NOT_ALLOWED, c->server, nullptr);
        return News_End(window, c, LOAD_FAILED, 0);
    }
    KeepAliveSlot *slot = c->slot;
    if (slot) {
        // Whatever the slot held is closed only now, when the new connection is known to work.
        KeepAlive_Close(slot);
        slot->inUse = 1;
        slot->kind = KEEP_NEWS;
        slot->address = c->connectedAddress;
        slot->socket = c->socket;
        slot->port = c->port;
        slot->login = News_ServerKey(c);
        // The slot owns the socket from here on. Were it left in the context too, News_FreeContext
        // would close the kept connection. Without a slot it stays here and is closed when the
        // load ends.
        c->socket = INVALID_SOCKET;
    }
    return NEWS_STATE_COMMAND;
}

static int32_t News_SendCommand(LoadContext *window, NewsContext *c)
{
    const char *url = c->request && c->request->url ? c->request->url->currentURL : "";
    // "news:misc.test" gives "misc.test"; a bare "news:" or a missing URL gives an empty
    // specification.
    const char *spec = strlen(url) > NEWS_PAGE_PREFIX ? url + NEWS_PAGE_PREFIX : "";
    char command[NEWS_COMMAND_SIZE];
    int kind = 0;
    // A command that does not fit, or carries a line end, is not sent.
    if (News_BuildCommand(spec, command, sizeof command, &kind, &c->first, &c->last) < 0)
        return News_End(window, c, LOAD_FAILED, 0);
    c->kind = kind;
    // Indexed by the kind, so the order must follow the values of NEWS_KIND_*.
    static const int kText[] = {MSG_NEWS_ARTICLE, MSG_NEWS_ARTICLE_LIST, MSG_NEWS_LIST};
    News_Progress(window, c, kText[kind]);
    // The reader frees its command and runs after this function has returned, so it needs a heap
    // copy of the local array.
    char *copy = Str_Dup(command);
    if (!copy) return News_OutOfMemory(window, c);
    // Only the GROUP reply carries data in its line; for the other kinds the code is enough.
    return News_Reader(window, c, copy, kind == NEWS_KIND_GROUP ? &c->groupReply : nullptr,
                       NEWS_STATE_REPLY);
}

// Starts a page writer on the load's connection. The args are freed here only if the push fails;
// the page belongs to the context and goes with it.
static int32_t News_PushWriter(LoadContext *window, NewsContext *c, TaskStateFn fn, void *args)
{
    if (!Task_PushCall(fn, args)) {
        Mem_Free(args);
        return News_End(window, c, LOAD_FAILED, 0);
    }
    return NEWS_STATE_FINISH;
}

static StructuredStream *News_NewPage(LoadContext *window, NewsContext *c)
{
    Request *req = c->request;
    HTMLDoc *doc = HTMLDoc_New(window, req, 0, Atom_Intern("text/html"), req->outputFormat,
                               req->sink);
    // Kept in the context, so that News_End frees the page however the load ends.
    c->page = (StructuredStream *)doc;
    return c->page;
}

static int32_t News_GroupPage(LoadContext *window, NewsContext *c)
{
    int32_t count = 0, serverFirst = 0, serverLast = 0;
    char name[NEWS_GROUP_NAME_MAX + 1] = "";
    // The reply reads code, count, first, last, name: "211 5 10 14 misc.test" gives 5, 10, 14 and
    // "misc.test". Fields missing from the line keep their zero or empty start value. The width
    // 255 must not exceed NEWS_GROUP_NAME_MAX.
    sscanf(c->groupReply ? c->groupReply : "", "%*d %d %d %d %255s", &count, &serverFirst,
           &serverLast, name);
    Mem_Free(c->groupReply);
    c->groupReply = nullptr;
    int32_t first = 0, last = 0;
    int range = News_ChooseRange(c->first, c->last, serverFirst, serverLast, &first, &last);
    // Both range cases count as a finished load, since the user has been told. The GROUP reply is
    // a single line, so nothing is left unread and the connection can be kept.
    if (range == NEWS_RANGE_EMPTY_GROUP) {
        Err_Report(window, MSG_NEWS_EMPTY_GROUP, name, nullptr);
        return News_End(window, c, LOAD_OK, 0);
    }
    if (range == NEWS_RANGE_INVALID) {
        Err_Report(window, MSG_NEWS_BAD_RANGE, nullptr, nullptr);
        return News_End(window, c, LOAD_OK, 0);
    }
    ArticleListArgs *a = (ArticleListArgs *)Mem_Calloc(1, sizeof *a);
    if (!a || !News_NewPage(window, c)) {
        Mem_Free(a);
        return News_OutOfMemory(window, c);
    }
    a->buf = c->buf;
    a->status = &c->status;
    a->stream = c->page;
    a->first = first;
    a->last = last;
    a->serverFirst = serverFirst;
    a->serverLast = serverLast;
    a->count = count;
    Str_Copy(a->group, name, NEWS_GROUP_NAME_MAX);
    return News_PushWriter(window, c, News_ArticleListToHTML, a);
}

static int32_t News_HandleReply(LoadContext *window, NewsContext *c)
{
    int32_t code = c->replyCode;
    // Any reply outside 2xx ends the load. The connection is kept after an ordinary refusal such
    // as 411, but closed when no valid reply came or when the server ends its service with 400.
    if (code < 200 || code > 299) {
        if (c->kind == NEWS_KIND_GROUP && code == 411)
            Err_Report(window, MSG_NEWS_NO_GROUP, nullptr, nullptr);
        return News_End(window, c, LOAD_FAILED, code < 0 || code == 400);
    }
    // The article writer leaves the status alone at a normal end, so it has to start at 0 to count
    // as success.
    c->status = 0;
    // Goes before the page is made: a group can turn out to have nothing to show.
    if (c->kind == NEWS_KIND_GROUP) return News_GroupPage(window, c);
    if (!News_NewPage(window, c)) return News_OutOfMemory(window, c);
    if (c->kind == NEWS_KIND_GROUP_LIST) {
        GroupListArgs *a = (GroupListArgs *)Mem_Calloc(1, sizeof *a);
        if (!a) return News_OutOfMemory(window, c);
        a->buf = c->buf;
        a->status = &c->status;
        a->stream = c->page;
        return News_PushWriter(window, c, News_GroupListToHTML, a);
    }
    ArticleArgs *a = (ArticleArgs *)Mem_Calloc(1, sizeof *a);
    if (!a) return News_OutOfMemory(window, c);
    a->buf = c->buf;
    a->status = &c->status;
    a->stream = c->page;
    return News_PushWriter(window, c, News_ArticleToHTML, a);
}

int32_t News_Load(LoadContext *window, int32_t state, void **params)
{
    // Only in this state is *params the LoadArgs block; afterwards it is the NewsContext.
    if (state == TASK_START) return News_Start(window, params);
    NewsContext *c = (NewsContext *)*params;
    if (!c) return TASK_DONE;
    switch (state) {
    case TASK_ABORT:
        // Stopped in the middle of an answer, the connection would hand the
        // rest of it to the next load: it is closed.
        return News_End(window, c, LOAD_FAILED, 1);
    case NEWS_STATE_CONNECT: return News_Connect(window, c);
    case NEWS_STATE_GREETING: return News_ReadGreeting(window, c);
    case NEWS_STATE_CHECK_GREETING: return News_CheckGreeting(window, c);
    case NEWS_STATE_COMMAND: return News_SendCommand(window, c);
    case NEWS_STATE_REPLY: return News_HandleReply(window, c);
    case NEWS_STATE_FINISH:
        // The writers report failure as a negative status. Part of the answer may then still be on
        // its way, so the connection is closed too.
        return News_End(window, c, c->status < 0 ? LOAD_FAILED : LOAD_OK, c->status < 0);
    default: return TASK_DONE;
    }
}
