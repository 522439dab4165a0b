// The HTTP load task: request, host lookup, connection (a new one or an idle
// kept-alive connection of the same window), sending, and the hand-over to
// the reply states of httpresp.cpp. Every end of a load goes through
// HTTP_Cleanup, which decides whether the connection stays with its slot.
#include "protocols/http.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/frontend.h"
#include "core/host.h"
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
#include "protocols/netclient.h"
#include "protocols/secmod.h"
#include "resources/strings.h"
#include "ssl/ssl.h"
#include "ssl/sslglue.h"

enum {
    HTTP_STATE_CONNECT = 1,
    HTTP_STATE_SEND = 2,
    HTTP_STATE_AFTER_SEND = 3,

    HTTP_CONNECT_ATTEMPTS_MAX = 32,
    SOCK_NO_BUFFERS = 10055, // WSAENOBUFS
};

// The HTTP slot's own part of its closing: it owns its session, and a load
// that used it has let go of it.
static void HTTP_CloseSlotSession(KeepAliveSlot *slot)
{
    if (slot->ssl) g_SslApi.destroy(slot->ssl);
    slot->ssl = nullptr;
}

// Whom a connection serves: the scheme and the host text of the URL (any
// login and port included).
static char *HTTP_ConnKey(const HTTPTaskContext *c)
{
    const char *scheme = c->request->secure ? "https://" : "http://";
    const char *host = c->hostText ? c->hostText : "";
    size_t n = strlen(scheme) + strlen(host) + 1;
    char *key = (char *)Mem_Alloc(n);
    if (key) snprintf(key, n, "%s%s", scheme, host);
    return key;
}

static void HTTP_PushStatus(LoadContext *window, HTTPTaskContext *c, int32_t level)
{
    NetClient_PushStatus(window, &c->framesHeld, level,
                         c->request->secure ? MSG_CONNECTING_HTTPS : MSG_CONNECTING_HTTP);
}

static void HTTP_FreeHeld(HTTPTaskContext *c)
{
    Mem_Free(c->statusLine);
    c->statusLine = nullptr;
    Mem_Free(c->requestText);
    c->requestText = nullptr;
    HTTPMsg_Free(c->requestMsg);
    c->requestMsg = nullptr;
    HTTPMsg_Free(c->responseMsg);
    c->responseMsg = nullptr;
    HTTPMsg_Free(c->moduleMsg);
    c->moduleMsg = nullptr;
    Mem_Free(c->hostText);
    c->hostText = nullptr;
    Mem_Free(c->host);
    c->host = nullptr;
}

// A secure load's SSL session, unless a kept connection holds it.
static void HTTP_DestroySession(HTTPTaskContext *c)
{
    Request *req = c->request;
    if (!req || !req->ssl) return;
    if (c->slot && c->slot->ssl == req->ssl) c->slot->ssl = nullptr;
    g_SslApi.destroy(req->ssl);
    req->ssl = nullptr;
}

int32_t HTTP_Cleanup(HTTPTaskContext *c)
{
    if (!c) return TASK_DONE;
    Request *req = c->request;
    KeepAliveSlot *slot = c->slot;

    // Only a reply read to its announced end leaves the connection at the
    // start of the next reply; anything else (a body not read, a redirection,
    // a message, HEAD, a body that ran on) would hand the next load the rest
    // of this one.
    int keep = req && req->keepConnection && slot && slot->kind == KEEP_HTTP &&
               slot->socket == (SOCKET)c->socket && KeepAlive_HasSocket(c->socket) &&
               c->lengthKnown && c->received == req->contentLength &&
               NetBuf_Pending(c->input) == 0;
    if (!keep) HTTP_DestroySession(c);
    if (!keep) {
        if (slot && slot->input && slot->input == c->input) {
            KeepAlive_Close(slot); // closes the socket and frees the chain
        } else {
            if (KeepAlive_HasSocket(c->socket)) {
                if (slot && slot->socket == (SOCKET)c->socket) {
                    slot->socket = INVALID_SOCKET;
                    slot->kind = KEEP_FREE;
                    slot->idle = 0;
                }
                Sock_Close((SOCKET)c->socket);
            }
            NetBuf_FreeChain(c->input);
        }
        if (slot && slot->kind == KEEP_HTTP && slot->socket == INVALID_SOCKET)
            slot->kind = KEEP_FREE;
        c->input = nullptr;
        c->socket = (uintptr_t)INVALID_SOCKET;
    } else {
        slot->input = c->input;
    }
    if (slot) {
        slot->inUse = 0;
        slot->idle = keep;
        c->slot = nullptr;
    }
    while (c->framesHeld > 0) {
        Progress_Pop(Task_Current() ? Task_Current()->window : nullptr);
        c->framesHeld--;
    }
    HTTP_FreeHeld(c);
    if (req) {
        req->contentLength = 0;
        // Destroyed above, or the kept slot's now: the request (a window's
        // template, used again by the next load) never points at it.
        req->ssl = nullptr;
    }
    return TASK_DONE;
}

static int32_t HTTP_End(HTTPTaskContext *c, int32_t result)
{
    if (c->result) *c->result = result;
    return HTTP_Cleanup(c);
}

void HTTP_DropConnection(HTTPTaskContext *c)
{
    HTTP_DestroySession(c);
    KeepAliveSlot *slot = c->slot;
    if (slot && slot->input && slot->input == c->input) {
        KeepAlive_Close(slot);
    } else {
        if (KeepAlive_HasSocket(c->socket)) {
            if (slot && slot->socket == (SOCKET)c->socket) {
                slot->socket = INVALID_SOCKET;
                slot->kind = KEEP_FREE;
            }
            Sock_Close((SOCKET)c->socket);
        }
        NetBuf_FreeChain(c->input);
    }
    if (slot) {
        if (slot->kind == KEEP_HTTP && slot->socket == INVALID_SOCKET) slot->kind = KEEP_FREE;
        slot->inUse = 0;
        slot->idle = 0;
        c->slot = nullptr;
    }
    c->input = nullptr;
    c->socket = (uintptr_t)INVALID_SOCKET;
    Mem_Free(c->statusLine);
    c->statusLine = nullptr;
    Mem_Free(c->requestText);
    c->requestText = nullptr;
    if (c->request) {
        c->request->ssl = nullptr;
        c->request->keepConnection = 0;
    }
}

// Joins three texts of the string table and fills in the module's and the
// product's names.
void HTTP_ReportModuleTexts(LoadContext *window, int first, const char *module)
{
    char parts[3][RES_STRING_SIZE];
    for (int i = 0; i < 3; i++) Res_LoadString(first + i, parts[i], sizeof parts[i]);
    char format[3 * RES_STRING_SIZE];
    snprintf(format, sizeof format, "%s%s%s", parts[0], parts[1], parts[2]);
    char text[3 * RES_STRING_SIZE + 64];
    // The format comes from our own string table: "%s" the module, "%s" the product.
    snprintf(text, sizeof text, format, module ? module : "", "Corvex");
    Err_Report(window, MSG_TEXT, text, "");
}

static void HTTP_PreprocessStep(void *argument)
{
    HTTPTaskContext *c = (HTTPTaskContext *)argument;
    c->verdict = SecMod_PreprocessRequest(&c->modules.call, c->module, c->requestMsg,
                                          &c->moduleMsg, 0);
}

// The module's interactive phase: the step the master window runs with every
// window disabled. Without a user interface to run it the phase does not start.
int32_t HTTP_PushModalPhase(HTTPTaskContext *c, void (*step)(void *), const char *status)
{
    if (!g_Frontend.pushModalStep) return 0;
    return g_Frontend.pushModalStep(step, c, &c->modalDone, status);
}

// ------------------------------------------------------------ the states

int32_t HTTP_PrepareConnection(LoadContext *window, HTTPTaskContext *c)
{
    Request *req = c->request;
    if (c->verdict == SECMOD_ENVELOPE) {
        HTTP_ReportModuleTexts(window, MSG_ENVELOPE_1, c->module ? c->module->name : "");
        return HTTP_End(c, LOAD_NO_URL);
    }
    if (c->verdict == SECMOD_NEW_REQUEST && c->moduleMsg) {
        HTTPMsg_Free(c->requestMsg);
        c->requestMsg = c->moduleMsg;
        c->moduleMsg = nullptr;
    }
    NetBuf_FreeChain(c->input);
    c->input = nullptr;
    req->contentLength = 0;
    c->lengthKnown = 0;
    c->url = req->url ? req->url->currentURL : nullptr;
    c->received = 0;
    if (!c->url || !*c->url) return HTTP_End(c, LOAD_NO_URL);

    c->port = WSock_htons(req->secure ? 443 : 80);
    const char *proxy = nullptr;
    switch (req->url->proxyKind) {
    case PROXY_HTTP: proxy = g_Prefs.httpProxy; break;
    case PROXY_GOPHER: proxy = g_Prefs.gopherProxy; break;
    case PROXY_FTP: proxy = g_Prefs.ftpProxy; break;
    default: break;
    }
    Mem_Free(c->hostText);
    c->hostText = Url_Parse(proxy ? proxy : c->url, "", URL_PART_HOST);
    if (!c->host) c->host = (HostAddr *)Mem_Calloc(1, sizeof(HostAddr));
    if (!c->hostText || !c->host) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return HTTP_End(c, LOAD_NO_URL);
    }
    c->ioStatus = 0;
    if (!NetClient_PushLookup(window, c->host, &c->port, c->hostText, &c->ioStatus,
                              proxy ? MSG_PROXY_NO_ADDRESS : 0))
        return HTTP_End(c, LOAD_NO_URL);
    return HTTP_STATE_CONNECT;
}

static int32_t HTTP_Start(LoadContext *window, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    HTTPTaskContext *c = (HTTPTaskContext *)Mem_Calloc(1, sizeof *c);
    if (!c) {
        if (args && args->result) *args->result = LOAD_FAILED;
        return TASK_DONE;
    }
    c->request = args->request;
    c->result = args->result;
    c->socket = (uintptr_t)INVALID_SOCKET;
    Mem_Free(args);
    *params = c;
    if (!c->request) return HTTP_End(c, LOAD_NO_URL);

    c->requestMsg = HTTP_BuildRequest(c->request);
    if (!c->requestMsg) return HTTP_End(c, LOAD_NO_URL);
    c->modules.call.window = window;
    c->modules.call.request = c->request;
    c->modules.requestMsg = &c->requestMsg;
    SecMod_ListAbilitiesAll(&c->modules.call, c->requestMsg);
    c->verdict = SecMod_FindRequestHandler(&c->modules.call, c->requestMsg, &c->moduleMsg,
                                           &c->module);
    if (c->verdict == SECMOD_OWN_INTERFACE) {
        if (!HTTP_PushModalPhase(c, HTTP_PreprocessStep, "Preprocessing Client Request")) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HTTP_End(c, LOAD_NO_URL);
        }
        return HTTP_STATE_AFTER_PREPROCESS;
    }
    return HTTP_PrepareConnection(window, c);
}

// The slot for a new connection: the first free one; a new one while the
// window holds no more than "Max_Connections" (so it may hold one more
// connection than the setting says); else the last slot that no load
// is using. None when every slot is busy: the load then uses a connection of
// its own that is closed at its end, rather than breaking another load.
static KeepAliveSlot *HTTP_ChooseSlot(LoadContext *window)
{
    if (!window) return nullptr;
    int32_t count = 0;
    KeepAliveSlot *last = nullptr, *lastIdle = nullptr;
    for (KeepAliveSlot *s = &window->keepAlive; s; s = s->next) {
        if (s->kind == KEEP_FREE && !s->inUse) return s;
        count++;
        last = s;
        if (!s->inUse) lastIdle = s;
    }
    int32_t most = g_Prefs.maxConnections > 0 ? g_Prefs.maxConnections : 1;
    if (count <= most) {
        KeepAliveSlot *fresh = (KeepAliveSlot *)Mem_Calloc(1, sizeof *fresh);
        if (fresh) {
            fresh->socket = INVALID_SOCKET;
            last->next = fresh;
            return fresh;
        }
    }
    return lastIdle;
}

static int32_t HTTP_Connect(LoadContext *window, HTTPTaskContext *c)
{
    Request *req = c->request;
    if (c->ioStatus < 0) return HTTP_End(c, LOAD_FAILED); // the lookup reported it
    HTTP_PushStatus(window, c, -1);
    // Any slot this load takes may come to own a session.
    KeepAlive_SetKindClose(KEEP_HTTP, HTTP_CloseSlotSession);
    char *key = HTTP_ConnKey(c);
    if (!key) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return HTTP_End(c, LOAD_FAILED);
    }

    if (window) {
        KeepAliveWant want = {KEEP_HTTP, c->host, c->port, key, nullptr};
        KeepAliveSlot *s = KeepAlive_Find(&window->keepAlive, &want);
        if (s) {
            c->socket = (uintptr_t)s->socket;
            c->input = s->input;
            // Whatever the last reply left in the chain is stale.
            if (c->input) {
                NetBuf_FreeChain(c->input->next);
                c->input->next = nullptr;
                c->input->read = c->input->end = c->input->data;
            }
            c->connectedAddress = s->address;
            // Lent for this load only; the slot keeps owning it.
            req->ssl = s->ssl;
            s->inUse = 1;
            s->idle = 0;
            c->slot = s;
            c->ioStatus = 0;
            KeepAlive_FreeLogin(&key);
            return HTTP_STATE_SEND;
        }
    }

    KeepAliveSlot *slot = HTTP_ChooseSlot(window);
    if (slot) {
        KeepAlive_Close(slot);
        slot->kind = KEEP_FREE;
        slot->inUse = 1;
        slot->idle = 0;
        slot->login = key;
        key = nullptr;
    }
    KeepAlive_FreeLogin(&key);
    // A new connection gets a session of its own, named for this host.
    req->ssl = nullptr;
    c->slot = slot;
    c->connectAttempts++;
    c->connectError = 0;
    if (!NetClient_PushConnect(window, (SOCKET *)&c->socket, c->host, c->port, &c->ioStatus,
                               &c->connectedAddress, c->hostText, &c->connectError))
        return HTTP_End(c, LOAD_FAILED);
    return HTTP_STATE_SEND;
}

// A load through a proxy that could not connect: the user is told which
// proxy and why, since the page's own server was never asked.
static void HTTP_ReportProxyFailure(LoadContext *window, HTTPTaskContext *c)
{
    char reason[RES_STRING_SIZE];
    int id;
    switch (c->connectError) {
    case SOCK_ERR_REFUSED: id = MSG_CONNECT_REFUSED; break;
    case SOCK_ERR_TIMED_OUT: id = MSG_CONNECT_TIMED_OUT; break;
    case SOCK_ERR_NET_UNREACH: id = MSG_CONNECT_UNREACHABLE; break;
    default: id = MSG_CONNECT_SOCKET_ERROR; break;
    }
    char format[RES_STRING_SIZE];
    Res_LoadString(id, format, (int)sizeof format);
    snprintf(reason, sizeof reason, format, (int)c->connectError);
    Err_Report(window, MSG_PROXY_NO_CONNECTION, c->hostText ? c->hostText : "", reason);
}

static int32_t HTTP_SendRequest(LoadContext *window, HTTPTaskContext *c)
{
    Request *req = c->request;
    if (req->secure && !req->ssl && !SSL_IsInitialized()) {
        // The SSL client did not start: its entry table is empty, and
        // nothing may go out in the clear.
        Err_Report(window, MSG_TEXT, "The secure connection could not be made.", "");
        NetClient_PopStatus(window, &c->framesHeld);
        return HTTP_End(c, LOAD_FAILED);
    }
    int connected = c->ioStatus >= 0 && KeepAlive_HasSocket(c->socket);
    if (req->secure && connected) {
        if (!req->ssl) {
            req->ssl = g_SslApi.create();
            if (!req->ssl) {
                Err_Report(window, MSG_TEXT, g_SslApi.getErrorText(0), "");
                NetClient_PopStatus(window, &c->framesHeld);
                return HTTP_End(c, LOAD_FAILED);
            }
            // The whole host text: the session key and the name the
            // certificate must carry.
            g_SslApi.setServerName(req->ssl, c->hostText);
        }
        g_SslApi.setSocket(req->ssl, (uintptr_t)c->socket);
        if (!c->slot || c->slot->kind != KEEP_HTTP) {
            int r = g_SslApi.handshake(req->ssl);
            if (r == SSL_FAILED) {
                Err_Report(window, MSG_TEXT, g_SslApi.getErrorText(0), "");
                NetClient_PopStatus(window, &c->framesHeld);
                HTTP_DestroySession(c);
                return HTTP_End(c, LOAD_FAILED);
            }
            // Called again once the I/O step the handshake pushed has run.
            if (r != SSL_DONE) return HTTP_STATE_SEND;
        }
    }
    NetClient_PopStatus(window, &c->framesHeld);

    if (c->ioStatus < 0 || !KeepAlive_HasSocket(c->socket)) {
        if (WSock_WSAGetLastError() == SOCK_NO_BUFFERS &&
            c->connectAttempts < HTTP_CONNECT_ATTEMPTS_MAX) {
            // Out of socket buffers is passing: give the slot back and try again.
            if (c->slot) {
                c->slot->inUse = 0;
                c->slot = nullptr;
            }
            c->socket = (uintptr_t)INVALID_SOCKET;
            c->ioStatus = 0;
            return HTTP_STATE_CONNECT;
        }
        if (req->url && req->url->proxyKind != PROXY_DIRECT) HTTP_ReportProxyFailure(window, c);
        return HTTP_End(c, Net_ErrorResult("connect"));
    }
    Mem_Free(c->hostText);
    c->hostText = nullptr;

    HTTP_PushStatus(window, c, 2);
    HTTPMsg *m = c->requestMsg;
    if (req->method == REQ_METHOD_POST && req->postData && req->postLength > 0) {
        Mem_Free(m->body);
        m->body = (char *)Mem_Alloc((size_t)req->postLength);
        m->bodyLength = 0;
        if (!m->body) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HTTP_End(c, LOAD_FAILED);
        }
        memcpy(m->body, req->postData, (size_t)req->postLength);
        m->bodyLength = req->postLength;
    }
    Mem_Free(c->requestText);
    c->requestText = HTTPMsg_Format(m, &c->requestLength);
    if (!c->requestText) return HTTP_End(c, LOAD_FAILED);

    SockIoArgs *send = (SockIoArgs *)Mem_Calloc(1, sizeof *send);
    if (!send) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return HTTP_End(c, LOAD_FAILED);
    }
    send->socket = (SOCKET)c->socket;
    send->buffer = c->requestText;
    send->length = c->requestLength;
    send->result = &c->ioStatus;
    c->ioStatus = 0;
    if (req->secure) {
        // The SSL write step owns a copy of the text.
        send->socket = (SOCKET)(uintptr_t)req->ssl;
        send->buffer = (char *)Mem_Alloc((size_t)c->requestLength + 1);
        if (!send->buffer) {
            Mem_Free(send);
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HTTP_End(c, LOAD_FAILED);
        }
        memcpy(send->buffer, c->requestText, (size_t)c->requestLength);
    }
    if (!Task_PushCall(req->secure ? SSLGlue_WriteTask : Sock_SendTask, send)) {
        if (req->secure) Mem_Free(send->buffer);
        Mem_Free(send);
        return HTTP_End(c, LOAD_FAILED);
    }
    return HTTP_STATE_AFTER_SEND;
}

static int32_t HTTP_AfterSend(LoadContext *window, HTTPTaskContext *c)
{
    Mem_Free(c->requestText);
    c->requestText = nullptr;
    NetClient_PopStatus(window, &c->framesHeld);
    if (c->ioStatus < 0) return HTTP_End(c, Net_ErrorResult("send"));

    if (!c->input) {
        c->input = NetBuf_New((SOCKET)c->socket);
        if (!c->input) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HTTP_End(c, LOAD_FAILED);
        }
    }
    NetHeaderArgs *header = (NetHeaderArgs *)Mem_Calloc(1, sizeof *header);
    if (!header) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return HTTP_End(c, LOAD_FAILED);
    }
    header->first = c->input;
    header->current = c->input;
    header->result = &c->ioStatus;
    header->request = c->request;
    c->ioStatus = 0;
    if (!Task_PushCall(Net_ReadHeaderTask, header)) {
        Mem_Free(header);
        return HTTP_End(c, LOAD_FAILED);
    }
    return HTTP_STATE_READ_RESPONSE;
}

static int32_t HTTP_Abort(LoadContext *window, HTTPTaskContext *c)
{
    if (c->result) *c->result = LOAD_FAILED;
    // Never reused: a session stopped mid-handshake or mid-record is broken.
    HTTP_DestroySession(c);
    if (c->stream) c->stream->cls->abort(c->stream, STREAM_ABORT_STOPPED);
    c->stream = nullptr;
    KeepAliveSlot *slot = c->slot;
    if (slot && slot->kind == KEEP_HTTP) {
        if (c->input != slot->input) NetBuf_FreeChain(c->input);
        if (KeepAlive_HasSocket(c->socket) && slot->socket != (SOCKET)c->socket)
            Sock_Close((SOCKET)c->socket);
        KeepAlive_Close(slot);
    } else {
        if (KeepAlive_HasSocket(c->socket)) Sock_Close((SOCKET)c->socket);
        NetBuf_FreeChain(c->input);
        if (slot) {
            slot->inUse = 0;
            slot->idle = 0;
        }
    }
    c->input = nullptr;
    c->socket = (uintptr_t)INVALID_SOCKET;
    c->slot = nullptr;
    if (c->request) {
        c->request->ssl = nullptr;
        c->request->contentLength = 0;
    }
    HTTP_FreeHeld(c);
    while (c->framesHeld > 0) NetClient_PopStatus(window, &c->framesHeld);
    return TASK_DONE;
}

int32_t HTTP_Load(LoadContext *window, int32_t state, void **params)
{
    if (!params || !*params) return TASK_DONE;
    if (state == TASK_START) return HTTP_Start(window, params);
    HTTPTaskContext *c = (HTTPTaskContext *)*params;
    switch (state) {
    case TASK_ABORT: return HTTP_Abort(window, c);
    case HTTP_STATE_CONNECT: return HTTP_Connect(window, c);
    case HTTP_STATE_SEND: return HTTP_SendRequest(window, c);
    case HTTP_STATE_AFTER_SEND: return HTTP_AfterSend(window, c);
    case HTTP_STATE_READ_RESPONSE: return HTTP_ReadResponse(window, c);
    case HTTP_STATE_READ_BODY: return HTTP_ReadBody(window, c);
    case HTTP_STATE_AFTER_RESPONSE: return HTTP_AfterResponseState(window, c);
    case HTTP_STATE_AFTER_PREPROCESS:
        if (c->modalDone != 1) c->verdict = SECMOD_INCOMPLETE;
        return HTTP_PrepareConnection(window, c);
    default: return HTTP_Cleanup(c);
    }
}

int32_t HTTPS_Load(LoadContext *window, int32_t state, void **params)
{
    if (state == TASK_START && params && *params) {
        LoadArgs *args = (LoadArgs *)*params;
        if (args->request) {
            args->request->secure = 1;
            args->request->transport = &g_SslTransport;
        }
        if (window && g_Frontend.showSecurity) g_Frontend.showSecurity(window);
    }
    return HTTP_Load(window, state, params);
}
