// Results of the requests of other programs, sent when their loads end.
// The pokes go out from a timer of their own after the task step or verb
// that ended the load: a requester still inside its request gets its answer
// first, and a windowless load context is never closed under its own task.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/task.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "document/doc.h"
#include "ui/tbar.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

struct DDEOutgoing {
    char server[DDE_NAME_SIZE];
    char verb[DDE_VERB_SIZE];
    char *item;
    char *data;              // poke data, or none
    DWORD length;
    WindowRecord *closeContext; // a windowless load context to close afterwards
    int request;                // a request: a nonzero answer stops stopWindow's load
    WindowRecord *stopWindow;
    uint32_t progress;          // the transaction of a progress notice, or 0
    DDEDeferredFn run;          // work to do at this place of the queue, or none
    void *context;
    DDEOutgoing *next;
};

static DDEOutgoing *g_outHead;
static DDEOutgoing **g_outTail = &g_outHead;
static UINT_PTR g_outTimer;
static int g_flushing;

static void CALLBACK DDE_FlushTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (id == g_outTimer) g_outTimer = 0;
    DDE_FlushOutgoing();
}

// A stop answer to a window's progress: one EndProgress ends the
// transaction's progress, and nothing of it still queued goes out after it.
static void DDE_StopProgress(const DDEOutgoing *out)
{
    WindowRecord *window = out->stopWindow;
    // A window that has gone sent its own end when its progress stack
    // emptied.
    if (!window || !Win_IsLive(window)) return;
    DDE_DropQueued(out->server, out->progress);
    char end[16];
    snprintf(end, sizeof end, "%ld", (long)out->progress);
    DDE_ClientPoke(out->server, "WWW_EndProgress", end, nullptr, 0);
    // Only the load of that transaction stops; it reports no more progress.
    if (window->ddePendingTransaction != out->progress) return;
    window->ddeProgressClient[0] = '\0';
    Task_KillWindowTasks(window);
}

void DDE_DropQueued(const char *server, uint32_t transaction)
{
    if (!server) return;
    // What else an entry does (closing a context, deferred work) stays.
    for (DDEOutgoing *out = g_outHead; out; out = out->next) {
        if (!out->item || Str_NCaseCmp(out->server, server, DDE_NAME_SIZE - 1) != 0) continue;
        if (transaction && out->progress != transaction) continue;
        Mem_Free(out->item);
        Mem_Free(out->data);
        out->item = out->data = nullptr;
        out->request = 0;
    }
}

void DDE_FlushOutgoing(void)
{
    // Pokes dispatch other conversations, which may queue more.
    if (g_flushing) return;
    g_flushing = 1;
    while (g_outHead) {
        DDEOutgoing *out = g_outHead;
        g_outHead = out->next;
        if (!g_outHead) g_outTail = &g_outHead;
        if (out->run) {
            out->run(out->context);
        } else if (out->item && out->request) {
            int32_t stop = 0;
            if (DDE_ClientRequestNumber(out->server, out->verb, out->item, &stop) && stop)
                DDE_StopProgress(out);
        } else if (out->item) {
            DDE_ClientPoke(out->server, out->verb, out->item, out->data, out->length);
        }
        WindowRecord *context = out->closeContext;
        if (context && Win_IsLive(context) && context->kind == WIN_KIND_DDE_CONTEXT) {
            if (Task_WindowHasTasks(context)) Task_KillWindowTasks(context);
            Plan_close(context);
        }
        Mem_Free(out->item);
        Mem_Free(out->data);
        Mem_Free(out);
    }
    g_flushing = 0;
}

void DDE_DropOutgoing(void)
{
    if (g_outTimer) KillTimer(nullptr, g_outTimer);
    g_outTimer = 0;
    while (g_outHead) {
        DDEOutgoing *out = g_outHead;
        g_outHead = out->next;
        Mem_Free(out->item);
        Mem_Free(out->data);
        if (out->run) Mem_Free(out->context); // deferred work keeps one block
        Mem_Free(out);
    }
    g_outTail = &g_outHead;
}

// Queues a poke (when server and item are given) and the closing of a
// windowless context.
static void DDE_Queue(const char *server, const char *verb, const char *item, const char *data,
                      WindowRecord *closeContext)
{
    DDEOutgoing *out = (DDEOutgoing *)Mem_Calloc(1, sizeof *out);
    if (!out) return;
    if (server && server[0] && item) {
        Str_Copy(out->server, server, DDE_NAME_SIZE - 1);
        Str_Copy(out->verb, verb, DDE_VERB_SIZE - 1);
        out->item = Str_Dup(item);
        if (data && data[0]) {
            out->data = Str_Dup(data);
            out->length = out->data ? (DWORD)strlen(out->data) : 0;
        }
    }
    out->closeContext = closeContext;
    *g_outTail = out;
    g_outTail = &out->next;
    if (!g_outTimer) g_outTimer = SetTimer(nullptr, 0, 0, DDE_FlushTimer);
    // Without a timer the notice is sent now rather than never.
    if (!g_outTimer && !g_DDE.callbackDepth) DDE_FlushOutgoing();
}

void DDE_Defer(DDEDeferredFn run, void *context)
{
    DDE_Queue(nullptr, nullptr, nullptr, nullptr, nullptr);
    DDEOutgoing *last = g_outHead;
    while (last && last->next) last = last->next;
    if (!last) {
        run(context); // no memory for the queue: now rather than never
        return;
    }
    last->run = run;
    last->context = context;
}

void DDE_QueueNotice(const char *server, const char *verb, const char *item)
{
    DDE_Queue(server, verb, item, nullptr, nullptr);
}

// The entry just queued, or none when there was no memory for it.
static DDEOutgoing *DDE_LastQueued(void)
{
    DDEOutgoing *last = g_outHead;
    while (last && last->next) last = last->next;
    return last && last->item ? last : nullptr;
}

void DDE_QueueProgress(const char *server, const char *verb, const char *item,
                       uint32_t transaction)
{
    DDE_Queue(server, verb, item, nullptr, nullptr);
    DDEOutgoing *last = DDE_LastQueued();
    if (last) last->progress = transaction;
}

void DDE_QueueProgressRequest(const char *server, const char *item, WindowRecord *window,
                              uint32_t transaction)
{
    DDE_QueueProgress(server, "WWW_MakingProgress", item, transaction);
    DDEOutgoing *last = DDE_LastQueued();
    if (!last) return;
    last->request = 1;
    last->stopWindow = window;
}

void DDE_SendURLEcho(WindowRecord *window)
{
    if (!window || !g_DDE.ready) return;
    const char *url = window->loadingURL;
    if (!url && window->currentDoc) url = window->currentDoc->url;
    if (!url) return;
    int any = 0;
    for (DDERegistration *r = g_DDE.registrations; r && !any; r = r->next)
        any = strcmp(r->verb, "WWW_URLEcho") == 0;
    if (!any) return;
    char *quotedURL = DDE_QuoteString(url);
    char *quotedType = DDE_QuoteString(window->loadType ? Atom_Name(window->loadType) : "");
    size_t size = (quotedURL ? strlen(quotedURL) : 0) + (quotedType ? strlen(quotedType) : 0) + 32;
    char *item = quotedURL && quotedType ? (char *)Mem_Alloc(size) : nullptr;
    if (item) {
        // The fourth field stays an empty text: the referrer is not told.
        snprintf(item, size, "%s,%s,%d,\"\"", quotedURL, quotedType, (int)window->serial);
        for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
            if (strcmp(r->verb, "WWW_URLEcho") == 0)
                DDE_Queue(r->server, "WWW_URLEcho", item, nullptr, nullptr);
    }
    Mem_Free(item);
    Mem_Free(quotedURL);
    Mem_Free(quotedType);
}

// The result a load reports: a missing document or an unsaved file as its
// stored status even when the load ended normally; a success as the window
// id; any other failure as -1 (never as a success, and no other code).
static int32_t DDE_ResultCode(const WindowRecord *window, int success, int32_t windowId)
{
    int32_t status = window ? window->ddeLoadResult : -1;
    if (status == ERR_DDE_NOT_FOUND || status == ERR_DDE_SAVE_FAILED) return status;
    if (success) return windowId;
    return -1;
}

// Ends the window's part in the request.
static void DDE_EndWindowRequest(WindowRecord *window, WindowRecord **closeContext)
{
    window->ddePendingTransaction = 0;
    window->ddeLoadResult = 0;
    if (window->kind == WIN_KIND_DDE_CONTEXT) *closeContext = window;
}

void DDE_SendOpenResult(uint32_t transaction, int32_t windowId, int success)
{
    if (!transaction) return;
    WindowRecord *window = DDE_WindowByTransaction(transaction);
    DDERegistration *registration = DDE_FindResultRegistration(transaction);
    if (registration && strcmp(registration->verb, "WWW_GetHTTPHeadResult") == 0)
        registration = nullptr;
    if (!window) return;
    WindowRecord *closeContext = nullptr;
    if (!registration) {
        DDE_EndWindowRequest(window, &closeContext);
        if (closeContext) DDE_Queue(nullptr, nullptr, nullptr, nullptr, closeContext);
        return;
    }
    if (!success && registration->closeOnFailure && window->frame)
        PostMessageA(window->frame, WM_CLOSE, 0, 0);
    if (success && strcmp(registration->verb, "WWW_ShowFileResult") == 0 && window->currentDoc &&
        registration->url) {
        char *url = Str_Dup(registration->url);
        if (url) {
            Mem_Free(window->currentDoc->url);
            window->currentDoc->url = url;
        }
        TBar_NotifyState(window);
    }
    char item[32];
    snprintf(item, sizeof item, "%ld,%ld", (long)transaction,
             (long)DDE_ResultCode(window, success, windowId));
    DDE_EndWindowRequest(window, &closeContext);
    DDE_Queue(registration->server, registration->verb, item, nullptr, closeContext);
    DDE_FreeRegistration(registration);
    DDE_FreePending(DDE_FindPendingOwn(transaction));
}

void DDE_SendHeadResult(uint32_t transaction, int32_t windowId, int32_t status,
                        const char *header)
{
    if (!transaction) return;
    WindowRecord *window = DDE_WindowByTransaction(transaction);
    DDERegistration *registration = DDE_FindRegistration("WWW_GetHTTPHeadResult", transaction);
    if (!window) return;
    WindowRecord *closeContext = nullptr;
    char item[32];
    // A HEAD that got no header failed; any header that came goes to the
    // requester, an error's too.
    int ok = status > 0 && header;
    snprintf(item, sizeof item, "%ld,%ld", (long)transaction,
             (long)DDE_ResultCode(window, ok, windowId));
    DDE_EndWindowRequest(window, &closeContext);
    DDE_Queue(registration ? registration->server : nullptr, "WWW_GetHTTPHeadResult", item,
              header, closeContext);
    DDE_FreeRegistration(registration);
}
