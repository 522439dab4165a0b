/*
 * Finds the protocol record that serves a request, runs it, and follows redirections for loaders
 * that leave that to it. Req_LoadOnceTask and Req_LoadTask both push Proto_LoadTask, which asks
 * Proto_Find for a record and then calls its direct handler or pushes its load task. The outcome
 * travels through the result pointer in LoadArgs, while the return value only steers the task. The
 * registry is one shared list made on first use, so the built-ins must be set before the first
 * registration or lookup.
 */
#include "core/proto.h"

#include <string.h>

#include "core/buf.h"
#include "core/convert.h"
#include "core/err.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "resources/strings.h"

// Longest scheme text looked up; anything longer is no scheme.
enum { PROTO_SCHEME_MAX = 15 };

// Never in the registry; only Proto_Find hands it out.
static const ProtocolRecord g_viewSource = {"_viewsource_", Proto_ViewSourceLoad, nullptr};

// Newest first, so a record registered later (by a DDE client) overrides a
// built-in one of its scheme until it is unregistered.
static List *g_protocols;
// A registry made while this is null stays without built-ins until Proto_FreeAll drops it and a
// later call makes a new one.
static const ProtoBuiltins *g_builtins;

void Proto_SetBuiltins(const ProtoBuiltins *builtins)
{
    g_builtins = builtins;
}

static void Proto_Add(const ProtocolRecord *record)
{
    List_AddObject(g_protocols, (void *)record);
}

// The registry always starts with the built-in records, so that anything
// registered later is newer than them.
static int Proto_EnsureList(void)
{
    if (g_protocols) return 1;
    g_protocols = List_New();
    if (!g_protocols) return 0;
    // The list must already be stored here: registerAll calls Proto_Register, which comes back to
    // Proto_EnsureList and would otherwise start a second list.
    if (g_builtins && g_builtins->registerAll) g_builtins->registerAll();
    return 1;
}

// Gives 1 even when the record is null or the list could not be made, so the result is no proof of
// an entry.
int Proto_Register(const ProtocolRecord *record)
{
    if (Proto_EnsureList() && record) Proto_Add(record);
    return 1;
}

int Proto_Unregister(const ProtocolRecord *record)
{
    if (g_protocols) List_RemoveObject(g_protocols, (void *)record);
    return 1;
}

void Proto_RegisterAll(void)
{
    Proto_EnsureList();
}

void Proto_FreeAll(void)
{
    List_Free(g_protocols);
    g_protocols = nullptr;
}

static int Proto_CacheServes(Request *request, const char *url)
{
    // The cache record is required along with the test, because Proto_Find returns it unchecked
    // and a null would be reported as an unsupported protocol.
    return g_builtins && g_builtins->cacheServes && g_builtins->cache &&
           g_builtins->cacheServes(request, url);
}

static int Proto_IsHandOff(const ProtocolRecord *record)
{
    return g_builtins && g_builtins->isHandOff && g_builtins->isHandOff(record);
}

static const ProtocolRecord *Proto_FindSchemeFor(const char *scheme, const Request *request)
{
    int shown = request->outputFormat == Atom_Intern("www/present");
    for (ListNode *node = g_protocols ? g_protocols->next : nullptr; node; node = node->next) {
        const ProtocolRecord *record = (const ProtocolRecord *)node->object;
        if (!record || strcmp(record->scheme, scheme) != 0) continue;
        // A hand-off record is passed over for anything but a shown document, and the search goes
        // on to older records of the scheme. An image request can thus get the built-in record
        // that a newer one overrides.
        if (shown || !Proto_IsHandOff(record)) return record;
    }
    return nullptr;
}

const ProtocolRecord *Proto_Find(Request *request, UrlRecord *url)
{
    Proto_EnsureList();
    if (!request || !url || !url->currentURL) return nullptr;
    // The source buffer wins over cache, proxy and scheme, though the request still needs a URL
    // record with a current URL to get this far.
    if (request->source) return &g_viewSource;
    const char *current = url->currentURL;
    if (Proto_CacheServes(request, current)) return g_builtins->cache;

    char scheme[PROTO_SCHEME_MAX + 1];
    if (url->proxyKind != PROXY_DIRECT) {
        strcpy(scheme, "http");
    } else {
        const char *colon = strchr(current, ':');
        if (!colon || colon - current > PROTO_SCHEME_MAX) return nullptr;
        size_t length = (size_t)(colon - current);
        memcpy(scheme, current, length);
        scheme[length] = '\0';
    }
    return Proto_FindSchemeFor(scheme, request);
}

// Hand-off records count here, as there is no request to judge them by.
const ProtocolRecord *Proto_FindScheme(const char *scheme)
{
    Proto_EnsureList();
    if (!g_protocols || !scheme) return nullptr;
    for (ListNode *node = g_protocols->next; node; node = node->next) {
        const ProtocolRecord *record = (const ProtocolRecord *)node->object;
        if (record && strcmp(record->scheme, scheme) == 0) return record;
    }
    return nullptr;
}

int32_t Proto_ViewSourceLoad(Request *request, LoadContext *window)
{
    if (!request || !request->source) return LOAD_FAILED;
    Stream *stream = Conv_StreamStack(window, Atom_Intern("text/plain"), request);
    if (!stream) return LOAD_FAILED;
    // The whole buffer goes down in one write. Only the stream is freed; the buffer stays with its
    // owner.
    stream->cls->write(stream, Buf_Data(request->source), (int32_t)Buf_Length(request->source));
    stream->cls->free(stream);
    return LOAD_OK;
}

static int Proto_HasURL(const Request *request)
{
    return request && request->url && request->url->currentURL && request->url->currentURL[0];
}

// A caller that doesn't want the outcome may leave the result pointer null.
static void Proto_SetResult(LoadArgs *args, int32_t value)
{
    if (args->result) *args->result = value;
}

int32_t Proto_LoadTask(LoadContext *window, int32_t state, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    if (state != TASK_START || !args) return TASK_DONE;
    Request *request = args->request;
    if (!request) {
        Proto_SetResult(args, LOAD_FAILED);
        return TASK_DONE;
    }
    if (request->method == 0) request->method = REQ_METHOD_GET;

    const ProtocolRecord *record = Proto_Find(request, request->url);
    if (!record) {
        // Proto_Find also gives none for a request without a URL record, so the pointer is tested
        // again and the message gets an empty text.
        const char *url = request->url ? request->url->currentURL : nullptr;
        Err_Report(window, MSG_UNSUPPORTED_PROTOCOL, url ? url : "", nullptr);
        Proto_SetResult(args, LOAD_OK); // already reported
        return TASK_DONE;
    }
    if (record->handler) {
        Proto_SetResult(args, record->handler(request, window));
        return TASK_DONE;
    }
    if (!record->loadTask) {
        Proto_SetResult(args, LOAD_FAILED);
        return TASK_DONE;
    }
    // The load task takes this frame's place and its block.
    *params = nullptr;
    // Once pushed, the block belongs to the new task and is not touched here again. If the push
    // fails nobody took it, so it goes back into *params and stays with this frame.
    if (!Task_PushCall(record->loadTask, args)) {
        *params = args; // reported by Task_PushCall
        Proto_SetResult(args, LOAD_FAILED);
    }
    return TASK_DONE;
}

int32_t Req_LoadOnceTask(LoadContext *, int32_t state, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    if (state != TASK_START || !args) return TASK_DONE;
    Request *request = args->request;
    if (!Proto_HasURL(request)) {
        Proto_SetResult(args, 0);
        return TASK_DONE;
    }
    // Filled in before the dispatch, since Proto_FindSchemeFor compares the format to decide
    // whether a hand-off record may serve.
    if (request->outputFormat == 0) request->outputFormat = Atom_Intern("www/present");
    *params = nullptr;
    if (!Task_PushCall(Proto_LoadTask, args)) {
        *params = args;
        Proto_SetResult(args, LOAD_FAILED);
    }
    return TASK_DONE;
}

// Pushes the dispatch for args->request with a copy of the block, so that
// this frame keeps its own. 1 when pushed.
static int Req_PushDispatch(LoadArgs *args)
{
    // The dispatch gives its block away, while Req_LoadTask still needs first and redirects
    // afterwards. Both blocks share the request and the result pointer. Presetting the result also
    // wipes the LOAD_REDIRECT of the previous pass, which could otherwise be read as a new one.
    LoadArgs *copy = (LoadArgs *)Mem_Alloc(sizeof(LoadArgs));
    if (!copy) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    *copy = *args;
    // A protocol that ends without a word counts as failed.
    Proto_SetResult(args, LOAD_FAILED);
    if (!Task_PushCall(Proto_LoadTask, copy)) { // reported by Task_PushCall
        Mem_Free(copy);
        return 0;
    }
    return 1;
}

// Frees the request of a redirection; the first one stays with the starter.
static void Req_DropRedirected(LoadArgs *args)
{
    // The request is set back to the first one after the free, so a second call finds nothing to
    // free.
    if (args->first && args->request && args->request != args->first) Req_Free(args->request);
    args->request = args->first;
}

// Runs as a small state machine: the start state dispatches and returns 1, and state 1 reads the
// word left by the dispatch, then finishes or dispatches again and returns 1 once more. For a page
// that redirects once, state 1 first sees LOAD_REDIRECT and starts a second request, then sees
// LOAD_OK, frees that request and gives 1.
int32_t Req_LoadTask(LoadContext *, int32_t state, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    if (!args) return TASK_DONE;
    switch (state) {
    case TASK_START: {
        args->first = args->request;
        args->redirects = 0;
        Request *request = args->request;
        if (!Proto_HasURL(request)) {
            Proto_SetResult(args, 0);
            return TASK_DONE;
        }
        if (request->outputFormat == 0) request->outputFormat = Atom_Intern("www/present");
        return Req_PushDispatch(args) ? 1 : TASK_ABORT;
    }
    case 1: {
        Req_DropRedirected(args);
        // The word arrives only through the caller's result pointer, so redirections are followed
        // only for callers that supply one.
        int32_t word = args->result ? *args->result : LOAD_FAILED;
        if (word == LOAD_OK) {
            Proto_SetResult(args, 1);
            return TASK_DONE;
        }
        // A chain this long is a loop or a broken server: fail as any other
        // load does, silent and background loads alike. So does a
        // redirection that left no URL to go to.
        if (word != LOAD_REDIRECT || args->redirects >= REQ_MAX_REDIRECTS ||
            !Proto_HasURL(args->first)) {
            Proto_SetResult(args, 0);
            return TASK_DONE;
        }
        // Only the output format and the URL record carry over. The method starts at 0, which
        // Proto_LoadTask turns into GET, so a redirected POST goes on as a GET without its body.
        Request *next = Req_NewForFormat(args->first->outputFormat);
        if (!next) {
            Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
            Proto_SetResult(args, 0);
            return TASK_DONE;
        }
        // Shared with the first request, not copied; Req_Free leaves it alone when the redirected
        // request is dropped.
        next->url = args->first->url;
        args->request = next;
        // Tested before it is raised, so with a limit of 20 the first request and 20 more can run;
        // another redirection after those counts as failed.
        args->redirects++;
        if (!Req_PushDispatch(args)) {
            Req_DropRedirected(args);
            Proto_SetResult(args, 0);
            return TASK_DONE;
        }
        return 1;
    }
    // An aborted load, like an unexpected state, frees a redirected request and gives 0.
    case TASK_ABORT:
    default:
        Req_DropRedirected(args);
        Proto_SetResult(args, 0);
        return TASK_DONE;
    }
}
