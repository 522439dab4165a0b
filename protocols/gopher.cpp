// The gopher load task: lookup, connection, the selector line, and the item
// received by its type.
#include "protocols/gopher.h"

#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/keepalive.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/htmlstream.h"
#include "protocols/mime.h"
#include "protocols/netclient.h"
#include "resources/strings.h"

// Loads a gopher URL as a chain of task states: look up the host, connect, send the selector line,
// receive the item, finish. Each step pushes a subtask that reports through the context's status
// field, and the following state tests that field before going on. The item type, taken from the
// URL path, decides whether the reply becomes an HTML page or is copied on as a typed body. Search
// pages end the chain early, before a connection is made. Once the context exists, every ending
// goes through Gopher_End, which stores the result and releases what the context holds.
enum { GOPHER_WAIT_LEVEL = 2 };

// Releases what the context holds but not the context itself. Fields are reset as they are
// released, so a second call finds no old pointers or socket. The URL isn't freed, since it
// belongs to the request.
void Gopher_Cleanup(GopherContext *c)
{
    if (!c) return;
    if (KeepAlive_HasSocket(c->socket)) Sock_Close(c->socket);
    c->socket = INVALID_SOCKET;
    Mem_Free(c->selector);
    c->selector = nullptr;
    Mem_Free(c->hostText);
    c->hostText = nullptr;
    if (c->request) c->request->contentLength = 0;
}

// Returns TASK_DONE so that a state can end the load in a single return statement. The caller must
// not use the socket, selector or host text afterwards.
static int32_t Gopher_End(LoadContext *window, GopherContext *c, int32_t result)
{
    if (c->result) *c->result = result;
    NetClient_PopStatus(window, &c->progressPushed);
    Gopher_Cleanup(c);
    return TASK_DONE;
}

static int32_t Gopher_OutOfMemory(LoadContext *window, GopherContext *c)
{
    Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
    return Gopher_End(window, c, LOAD_FAILED);
}

static int32_t Gopher_Start(LoadContext *window, void **params)
{
    Request *request = nullptr;
    int32_t *result = nullptr;
    GopherContext *c =
        (GopherContext *)NetClient_Begin(window, params, sizeof(GopherContext), &request, &result);
    if (!c) return TASK_DONE;
    c->request = request;
    c->result = result;
    // Has to be set before the first possible exit, because the cleanup looks at the socket and
    // zero is not the value for "no socket".
    c->socket = INVALID_SOCKET;
    c->url = c->request && c->request->url ? c->request->url->currentURL : nullptr;
    if (!c->url || !*c->url) return Gopher_End(window, c, LOAD_NO_URL);

    // The default port, in network order, is in place before the lookup, which receives its
    // address together with the host text.
    c->port = WSock_htons(GOPHER_PORT);
    c->hostText = Url_Parse(c->url, "", URL_PART_HOST);
    if (!c->hostText) return Gopher_OutOfMemory(window, c);
    if (!NetClient_PushLookup(window, &c->host, &c->port, c->hostText, &c->status, 0))
        return Gopher_End(window, c, LOAD_FAILED);
    return GOPHER_STATE_CONNECT;
}

// A search page in place of the item: nothing is sent.
static int32_t Gopher_SearchPage(LoadContext *window, GopherContext *c)
{
    Request *req = c->request;
    HTMLDoc *doc = HTMLDoc_New(window, req, 0, Atom_Intern("text/html"), req->outputFormat,
                               req->sink);
    if (!doc) return Gopher_OutOfMemory(window, c);
    if (c->type == '2')
        Gopher_WriteCSOPage((StructuredStream *)doc, c->url);
    else
        Gopher_WriteIndexPage((StructuredStream *)doc, c->url);
    return Gopher_End(window, c, LOAD_OK);
}

static int32_t Gopher_Connect(LoadContext *window, GopherContext *c)
{
    // The host text was handed to the lookup task, so it is kept until this state runs.
    Mem_Free(c->hostText);
    c->hostText = nullptr;
    if (c->status < 0) return Gopher_End(window, c, LOAD_FAILED); // the lookup reported it

    char *path = Url_Parse(c->url, "", URL_PART_PATH | URL_PART_PUNCT);
    if (!path) return Gopher_OutOfMemory(window, c);
    // The type stored here is used again after sending, to choose how the reply is read. The
    // selector stays with the context.
    int made = Gopher_SelectorLine(path, &c->type, &c->selector);
    Mem_Free(path);
    if (made == GOPHER_SELECTOR_SEARCH_PAGE) return Gopher_SearchPage(window, c);
    if (made == GOPHER_SELECTOR_NO_MEMORY) return Gopher_OutOfMemory(window, c);
    // A line end would let the URL talk to the server in lines of its own.
    if (made != GOPHER_SELECTOR_SEND) return Gopher_End(window, c, LOAD_FAILED);

    // progressPushed links this message to the pop at the start of the next state, or to the one
    // in Gopher_End if the load stops first.
    NetClient_PushStatus(window, &c->progressPushed, GOPHER_WAIT_LEVEL, MSG_GOPHER_CONNECTING);
    if (!NetClient_PushConnect(window, &c->socket, &c->host, c->port, &c->status, nullptr, nullptr,
                               nullptr))
        return Gopher_End(window, c, LOAD_FAILED);
    return GOPHER_STATE_SEND;
}

static int32_t Gopher_SendSelector(LoadContext *window, GopherContext *c)
{
    NetClient_PopStatus(window, &c->progressPushed);
    // A connection counts only if the status is not negative and a socket was really stored.
    if (c->status < 0 || c->socket == INVALID_SOCKET)
        return Gopher_End(window, c, Net_ErrorResult("connect"));
    NetClient_PushStatus(window, &c->progressPushed, GOPHER_WAIT_LEVEL, MSG_GOPHER_SENDING);
    // Clears the connect result so that the next state judges the send alone.
    c->status = 0;
    // The send task works from the context's own string, so the selector is freed only in
    // Gopher_Receive, after the send has ended.
    if (!Sock_PushSend(c->socket, c->selector, (int32_t)strlen(c->selector), &c->status))
        return Gopher_End(window, c, LOAD_FAILED);
    return GOPHER_STATE_RECEIVE;
}

// The body type of an item that is not shown as a page.
static Atom Gopher_BodyType(GopherContext *c)
{
    Request *req = c->request;
    // Besides returning the type, the cases '4', '5', '6' and '9' set the request's encoding; the
    // others leave it as it was.
    switch (c->type) {
    case '4':
        req->encoding = Atom_Intern("8bit");
        return Atom_Intern("application/mac-binhex40");
    case '6':
        req->encoding = Atom_Intern("8bit");
        return Atom_Intern("application/uuencoded");
    case '5':
    // Types '5' and '9' say nothing exact about the content, so the file name in the URL path
    // decides. Without a path or a known name the type is "www/unknown".
    case '9': {
        char *path = Url_Parse(c->url, "", URL_PART_PATH);
        Atom encoding = 0;
        Atom type = path ? MIME_TypeFromFileName(path, &encoding, nullptr) : 0;
        Mem_Free(path);
        req->encoding = encoding;
        return type ? type : Atom_Intern("www/unknown");
    }
    case 'I':
    case 'g': return Atom_Intern("image/gif");
    case 'h': return Atom_Intern("text/html");
    case 's': return Atom_Intern("audio/basic");
    default: return Atom_Intern("text/plain");
    }
}

static int32_t Gopher_Receive(LoadContext *window, GopherContext *c)
{
    Mem_Free(c->selector);
    c->selector = nullptr;
    NetClient_PopStatus(window, &c->progressPushed);
    if (c->status < 0) return Gopher_End(window, c, Net_ErrorResult("send"));
    NetClient_PushStatus(window, &c->progressPushed, GOPHER_WAIT_LEVEL, MSG_GOPHER_RECEIVING);
    c->status = 0;
    Request *req = c->request;
    // These types are turned into HTML by a parser task; anything else is passed on as a body.
    // Type '1' goes to Gopher_MenuToHTML, for example, while 'g' is copied as image/gif.
    if (c->type == '1' || c->type == '7' || c->type == '2') {
        HTMLDoc *doc = HTMLDoc_New(window, req, 0, Atom_Intern("text/html"), req->outputFormat,
                                   req->sink);
        // The block is sized for the task that will run, but its fields are filled in through
        // GopherMenuArgs. CSOResultArgs therefore has to begin with the same layout.
        size_t size = c->type == '2' ? sizeof(CSOResultArgs) : sizeof(GopherMenuArgs);
        GopherMenuArgs *page = doc ? (GopherMenuArgs *)Mem_Calloc(1, size) : nullptr;
        if (!page) {
            // The document may exist even though the argument block could not be allocated, and
            // nothing else refers to it yet.
            if (doc) ((StructuredStream *)doc)->cls->abort((StructuredStream *)doc, STREAM_ABORT_FAILED);
            return Gopher_OutOfMemory(window, c);
        }
        page->stream = (StructuredStream *)doc;
        page->socket = c->socket;
        page->url = c->url;
        // The subtask writes its outcome into this context, which must stay alive until the finish
        // state has read it.
        page->status = &c->status;
        TaskStateFn fn = c->type == '2' ? Gopher_CSOToHTML : Gopher_MenuToHTML;
        // If the push fails, the stream and the block are still owned here and both are given up.
        // After a successful push this function no longer touches them.
        if (!Task_PushCall(fn, page)) {
            page->stream->cls->abort(page->stream, STREAM_ABORT_FAILED);
            Mem_Free(page);
            return Gopher_End(window, c, LOAD_FAILED);
        }
        return GOPHER_STATE_FINISH;
    }
    NetCopyArgs *copy = (NetCopyArgs *)Mem_Calloc(1, sizeof *copy);
    if (!copy) return Gopher_OutOfMemory(window, c);
    // Must run before the copy task is pushed, since it also sets the encoding on the request that
    // the task receives.
    copy->inType = Gopher_BodyType(c);
    copy->socket = c->socket;
    copy->request = req;
    copy->result = &c->status;
    if (!Task_PushCall(Net_CopyToStreamTask, copy)) {
        Mem_Free(copy);
        return Gopher_End(window, c, LOAD_FAILED);
    }
    return GOPHER_STATE_FINISH;
}

int32_t Gopher_Load(LoadContext *window, int32_t state, void **params)
{
    // Handled before the cast because params does not hold a GopherContext until Gopher_Start has
    // run.
    if (state == TASK_START) return Gopher_Start(window, params);
    GopherContext *c = (GopherContext *)*params;
    if (!c) return TASK_DONE;
    switch (state) {
    // An abort can arrive in any waiting state; Gopher_End copes because unused fields are null or
    // INVALID_SOCKET.
    case TASK_ABORT: return Gopher_End(window, c, LOAD_FAILED);
    case GOPHER_STATE_CONNECT: return Gopher_Connect(window, c);
    case GOPHER_STATE_SEND: return Gopher_SendSelector(window, c);
    case GOPHER_STATE_RECEIVE: return Gopher_Receive(window, c);
    case GOPHER_STATE_FINISH:
        // Zero counts as success here, so only a negative status from the receiving task is turned
        // into a "recv" error.
        return Gopher_End(window, c, c->status >= 0 ? LOAD_OK : Net_ErrorResult("recv"));
    default: return TASK_DONE;
    }
}
