// This program's calls to other programs: one conversation per call,
// started without waiting in DDEML's own loop, which takes neither paint
// messages nor notice of a partner that has gone. A request is waited for
// here, with the windows painted and other programs' verbs answered
// meanwhile; a poke is left to finish on its own while the program goes on.
// A partner whose conversation window goes without its ending the
// conversation has died: the wait ends at once and the program forgets it.
//
// A connect is offered to every top-level window of the desktop in turn,
// and one whose program takes no messages holds it until the system counts
// that program as hung (some seconds) or, once started, for good. So no
// call starts while a partner that has not answered may be such a program:
// the calls after it wait (a poke in a backlog, a request here) until it
// answers, is counted as hung, has died or had its grace.
#include <string.h>

#include <windows.h>
#include <dde.h>

#include "core/mem.h"
#include "core/str.h"
#include "dde/dde_server.h"

enum {
    DDE_CALL_POLL_MS = 50,    // how often a wait looks at its partner
    DDE_CALL_REAP_MS = 100,   // how often pokes under way are looked at
    DDE_CALL_GRACE_MS = 6000, // after this a silent partner is hung or takes messages
    DDE_CALL_PAINTS_MAX = 64
};

enum DDECallState { DDE_CALL_WAITING, DDE_CALL_DONE, DDE_CALL_ENDED, DDE_CALL_DEAD,
                    DDE_CALL_EXPIRED };

struct DDECall {
    HCONV conversation;
    DWORD id;           // the transaction, as DDEML numbered it
    HWND partnerWindow; // the partner's end of the conversation
    DWORD started;
    int waited;         // a request its caller waits for (not reaped)
    int done;
    char *data;         // a copy of the answer, or none
    DWORD length;
    char partner[DDE_NAME_SIZE];
    char verb[DDE_VERB_SIZE];
    DDECall *next;
};

// A poke that waits to be started.
struct DDEPoke {
    char partner[DDE_NAME_SIZE];
    char verb[DDE_VERB_SIZE];
    char *item;
    char *data;
    DWORD length;
    DDEPoke *next;
};

static DDECall *g_calls;
static DDEPoke *g_backlog; // oldest first
static UINT_PTR g_reapTimer;
static int g_reaping;

static void DDE_ReapSoon(UINT delay);
static DDEPoke **DDE_NextPoke(void);

static HCONV DDE_Connect(const char *partner, const char *verb)
{
    if (!g_DDE.instance || !partner || !partner[0] || DDE_IsOwnService(partner)) return nullptr;
    HSZ service = DdeCreateStringHandleA(g_DDE.instance, partner, CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(g_DDE.instance, verb, CP_WINANSI);
    HCONV conversation = service && topic ? DdeConnect(g_DDE.instance, service, topic, nullptr)
                                          : nullptr;
    if (service) DdeFreeStringHandle(g_DDE.instance, service);
    if (topic) DdeFreeStringHandle(g_DDE.instance, topic);
    return conversation;
}

static void DDE_Unlink(DDECall *call)
{
    for (DDECall **link = &g_calls; *link; link = &(*link)->next) {
        if (*link != call) continue;
        *link = call->next;
        return;
    }
}

// Unlinked first: the disconnect takes messages, and a late answer must
// find no record. DDEML's disconnect waits for the partner to end its side
// too: one counted as hung will not, and its end is given for it.
static void DDE_EndCall(DDECall *call)
{
    DDE_Unlink(call);
    CONVINFO info = {};
    info.cb = sizeof info;
    if (!call->done && call->partnerWindow && IsHungAppWindow(call->partnerWindow) &&
        DdeQueryConvInfo(call->conversation, QID_SYNC, &info))
        PostMessageW(info.hwnd, WM_DDE_TERMINATE, (WPARAM)call->partnerWindow, 0);
    DDE_CallBegin();
    DdeDisconnect(call->conversation);
    DDE_CallEnd();
    Mem_Free(call->data);
    Mem_Free(call);
}

static DDECall *DDE_StartCall(const char *partner, const char *verb, const char *itemText,
                              UINT type, const void *data, DWORD length)
{
    DDE_CallBegin();
    HCONV conversation = DDE_Connect(partner, verb);
    HSZ item = conversation ? DDE_MakeItem(partner, itemText) : nullptr;
    DDECall *call = item ? (DDECall *)Mem_Calloc(1, sizeof *call) : nullptr;
    if (call) {
        call->conversation = conversation;
        call->started = GetTickCount();
        call->waited = type == XTYP_REQUEST;
        Str_Copy(call->partner, partner, DDE_NAME_SIZE - 1);
        Str_Copy(call->verb, verb, DDE_VERB_SIZE - 1);
        CONVINFO info = {};
        info.cb = sizeof info;
        if (DdeQueryConvInfo(conversation, QID_SYNC, &info)) call->partnerWindow = info.hwndPartner;
        call->next = g_calls;
        g_calls = call;
        DWORD id = 0;
        if (DdeClientTransaction((LPBYTE)data, data ? length : 0, conversation, item, CF_TEXT,
                                 type, TIMEOUT_ASYNC, &id)) {
            call->id = id;
        } else {
            DDE_Unlink(call);
            Mem_Free(call);
            call = nullptr;
        }
    }
    if (item) DdeFreeStringHandle(g_DDE.instance, item);
    if (conversation && !call) DdeDisconnect(conversation);
    DDE_CallEnd();
    return call;
}

void DDE_CallCompleted(HCONV conversation, DWORD id, HDDEDATA data)
{
    // One transaction per conversation: the conversation names the call.
    DDECall *call = g_calls;
    while (call && call->conversation != conversation) call = call->next;
    if (!call || call->done || (id && call->id && id != call->id)) return;
    call->done = 1;
    // A poke's conversation ends (and the next call starts) from the timer:
    // not inside this callback.
    if (!call->waited) DDE_ReapSoon(0);
    // The answer belongs to DDEML, which frees it once this returns.
    if (!data || !call->waited) return;
    DWORD length = DdeGetData(data, nullptr, 0, 0);
    call->data = (char *)Mem_Alloc((size_t)length + 1);
    if (!call->data) return;
    call->length = length ? DdeGetData(data, (LPBYTE)call->data, length, 0) : 0;
    call->data[call->length] = '\0';
}

static DDECallState DDE_StateOf(const DDECall *call)
{
    if (call->done) return DDE_CALL_DONE;
    CONVINFO info = {};
    info.cb = sizeof info;
    // The partner ended the conversation itself: it lives, and answers nothing.
    if (DdeQueryConvInfo(call->conversation, QID_SYNC, &info) &&
        ((info.wStatus & ST_TERMINATED) || !(info.wStatus & ST_CONNECTED)))
        return DDE_CALL_ENDED;
    if (call->partnerWindow && !IsWindow(call->partnerWindow)) return DDE_CALL_DEAD;
    if (GetTickCount() - call->started >= (DWORD)DDE_TIMEOUT_MS) return DDE_CALL_EXPIRED;
    return DDE_CALL_WAITING;
}

// 1 while the call has not been answered by a partner that may take no
// messages and is not yet counted as hung: a connect now could be held by it.
static int DDE_IsSuspect(const DDECall *call)
{
    return DDE_StateOf(call) == DDE_CALL_WAITING &&
           GetTickCount() - call->started < (DWORD)DDE_CALL_GRACE_MS &&
           !(call->partnerWindow && IsHungAppWindow(call->partnerWindow));
}

static int DDE_Suspect(void)
{
    for (const DDECall *call = g_calls; call; call = call->next)
        if (DDE_IsSuspect(call)) return 1;
    return 0;
}

// 1 when a call to the partner on the verb is under way: DDEML keeps one
// conversation per service and topic.
static int DDE_KeyBusy(const char *partner, const char *verb)
{
    for (const DDECall *call = g_calls; call; call = call->next)
        if (Str_CaseCmp(partner, call->partner) == 0 && Str_CaseCmp(verb, call->verb) == 0)
            return 1;
    return 0;
}

// A partner found dead is forgotten once the code that called it has
// finished: that code may hold what the forgetting frees.
static void DDE_RunForgetPartner(void *context)
{
    DDE_ForgetPartner((const char *)context);
    Mem_Free(context);
}

static void DDE_PartnerDied(const DDECall *call)
{
    char *name = Str_Dup(call->partner);
    if (name) DDE_Defer(DDE_RunForgetPartner, name);
}

// The messages a wait takes: every conversation's, and paints. The rest
// (input, timers, the network) waits for the main loop.
static void DDE_TakeMessages(void)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE))
        DispatchMessageW(&message);
    for (int i = 0; i < DDE_CALL_PAINTS_MAX &&
                    PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
         i++)
        DispatchMessageA(&message);
}

static void DDE_Pause(void)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DDE_CALL_POLL_MS,
                              QS_SENDMESSAGE | QS_POSTMESSAGE | QS_PAINT);
}

static void DDE_Reap(void);

static DDECallState DDE_Wait(DDECall *call)
{
    call->waited = 1;
    for (;;) {
        DDE_TakeMessages();
        DDE_Reap();
        DDECallState state = DDE_StateOf(call);
        if (state != DDE_CALL_WAITING) return state;
        DDE_Pause();
    }
}

// Waits, as a call does, until a call may start: the pokes before it have
// gone out and no partner under way may hold its connect. 0 when one to
// the same partner on the same verb is still under way then.
static int DDE_WaitToConnect(const char *partner, const char *verb)
{
    for (;;) {
        DDE_TakeMessages();
        DDE_Reap();
        // While the backlog is being worked through it cannot empty here.
        if ((g_reaping || !DDE_NextPoke()) && !DDE_Suspect()) break;
        DDE_Pause();
    }
    return !DDE_KeyBusy(partner, verb);
}

int DDE_CanConnect(const char *partner, const char *topic)
{
    if (!DDE_WaitToConnect(partner, topic)) return 0;
    DDE_CallBegin();
    HCONV conversation = DDE_Connect(partner, topic);
    if (conversation) DdeDisconnect(conversation);
    DDE_CallEnd();
    return conversation != nullptr;
}

static void CALLBACK DDE_ReapTimer(HWND, UINT, UINT_PTR, DWORD)
{
    DDE_Reap();
}

// The timer that looks at pokes under way, due after delay milliseconds.
static void DDE_ReapSoon(UINT delay)
{
    if (g_reapTimer) KillTimer(nullptr, g_reapTimer);
    g_reapTimer = SetTimer(nullptr, 0, delay, DDE_ReapTimer);
}

static DDECall *DDE_StartPoke(const char *partner, const char *verb, const char *itemText,
                              const void *data, DWORD length)
{
    // A poke without data still carries one byte: DDEML refuses an empty one.
    static const char empty[1] = {0};
    if (!data) {
        data = empty;
        length = 1;
    }
    return DDE_StartCall(partner, verb, itemText, XTYP_POKE, data, length);
}

static void DDE_FreePoke(DDEPoke *poke)
{
    Mem_Free(poke->item);
    Mem_Free(poke->data);
    Mem_Free(poke);
}

// The oldest poke of the backlog that may start: none while a partner may
// hold the connect; one whose partner's conversation on its verb is still
// under way keeps its place (and its order behind that one) while the
// others pass it.
static DDEPoke **DDE_NextPoke(void)
{
    if (DDE_Suspect()) return nullptr;
    for (DDEPoke **link = &g_backlog; *link; link = &(*link)->next)
        if (!DDE_KeyBusy((*link)->partner, (*link)->verb)) return link;
    return nullptr;
}

static int DDE_StartNextPoke(void)
{
    DDEPoke **link = DDE_NextPoke();
    if (!link) return 0;
    DDEPoke *poke = *link;
    *link = poke->next;
    DDE_StartPoke(poke->partner, poke->verb, poke->item, poke->data, poke->length);
    DDE_FreePoke(poke);
    return 1;
}

// Pokes under way that have ended go, and those of the backlog start in
// their order; the timer stops when nothing is left.
static void DDE_Reap(void)
{
    // Ending a call takes messages, and with them verbs that may call.
    if (g_reaping) return;
    g_reaping = 1;
    for (DDECall *call = g_calls, *next; call; call = next) {
        next = call->next;
        if (call->waited) continue;
        DDECallState state = DDE_StateOf(call);
        if (state == DDE_CALL_WAITING) continue;
        if (state == DDE_CALL_DEAD) DDE_PartnerDied(call);
        DDE_EndCall(call);
        next = g_calls;
    }
    while (DDE_StartNextPoke()) {
    }
    g_reaping = 0;
    int left = g_backlog != nullptr;
    for (const DDECall *call = g_calls; call && !left; call = call->next) left = !call->waited;
    if (left) {
        DDE_ReapSoon(DDE_CALL_REAP_MS);
    } else if (g_reapTimer) {
        KillTimer(nullptr, g_reapTimer);
        g_reapTimer = 0;
    }
}

int DDE_ClientPoke(const char *partner, const char *verb, const char *itemText,
                   const void *data, DWORD length)
{
    if (!partner || !partner[0] || !verb) return 0;
    DDEPoke *poke = (DDEPoke *)Mem_Calloc(1, sizeof *poke);
    if (!poke) return 0;
    Str_Copy(poke->partner, partner, DDE_NAME_SIZE - 1);
    Str_Copy(poke->verb, verb, DDE_VERB_SIZE - 1);
    poke->item = Str_Dup(itemText ? itemText : "");
    if (data && length) {
        poke->data = (char *)Mem_Alloc(length);
        if (poke->data) memcpy(poke->data, data, length);
        poke->length = length;
    }
    if (!poke->item || (data && length && !poke->data)) {
        DDE_FreePoke(poke);
        return 0;
    }
    DDEPoke **tail = &g_backlog;
    while (*tail) tail = &(*tail)->next;
    *tail = poke;
    // Started now when nothing holds it; the timer sees to the rest.
    if (!g_reaping) DDE_StartNextPoke();
    DDE_ReapSoon(DDE_CALL_REAP_MS);
    return 1;
}

// A request's answer (a heap copy the caller frees, with its length), or
// none when the partner could not be reached, answered nothing, ended the
// conversation, died or did not answer in time.
static char *DDE_Request(const char *partner, const char *verb, const char *itemText,
                         DWORD *length)
{
    *length = 0;
    if (!DDE_WaitToConnect(partner, verb)) return nullptr;
    DDECall *call = DDE_StartCall(partner, verb, itemText, XTYP_REQUEST, nullptr, 0);
    if (!call) return nullptr;
    DDECallState state = DDE_Wait(call);
    if (state == DDE_CALL_DEAD) DDE_PartnerDied(call);
    char *answer = state == DDE_CALL_DONE ? call->data : nullptr;
    *length = answer ? call->length : 0;
    call->data = nullptr;
    DDE_EndCall(call);
    return answer;
}

int DDE_ClientRequestNumber(const char *partner, const char *verb, const char *itemText,
                            int32_t *answer)
{
    DWORD length = 0;
    char *data = DDE_Request(partner, verb, itemText, &length);
    int ok = data && length >= sizeof(int32_t);
    if (ok && answer) memcpy(answer, data, sizeof(int32_t));
    Mem_Free(data);
    return ok;
}

int DDE_ClientRequestText(const char *partner, const char *verb, const char *itemText,
                          char *buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    DWORD length = 0;
    char *data = DDE_Request(partner, verb, itemText, &length);
    if (!data) return 0;
    DWORD keep = length < (DWORD)size - 1 ? length : (DWORD)size - 1;
    memcpy(buffer, data, keep);
    buffer[keep] = '\0';
    Mem_Free(data);
    return 1;
}

void DDE_EndCalls(void)
{
    if (g_reapTimer) KillTimer(nullptr, g_reapTimer);
    g_reapTimer = 0;
    // The pokes that waited go out still, each once the one before it has
    // been taken, or its partner counts as hung or has gone.
    g_reaping = 1;
    while (g_calls || g_backlog) {
        for (DDECall *call = g_calls; call; call = g_calls) {
            while (DDE_IsSuspect(call)) {
                DDE_TakeMessages();
                DDE_Pause();
            }
            DDE_EndCall(call);
        }
        if (!g_backlog) break;
        DDEPoke *poke = g_backlog;
        g_backlog = poke->next;
        DDE_StartPoke(poke->partner, poke->verb, poke->item, poke->data, poke->length);
        DDE_FreePoke(poke);
    }
    g_reaping = 0;
}
