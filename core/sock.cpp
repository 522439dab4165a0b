#include "core/sock.h"

#include <string.h>

#include "core/frontend.h"
#include "core/loadprof.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/sockbind.h"
#include "core/task.h"

// Connect errors after which the next address is tried.
enum {
    SOCK_ERR_INVALID = 10022,     // WSAEINVAL: a 1.1 library's "still connecting"
    SOCK_ERR_ALREADY = 10037,     // WSAEALREADY
    SOCK_ERR_IS_CONNECTED = 10056,
    SOCK_ERR_NOT_CONNECTED = 10057
};

static SockWait g_waits[SOCKWAIT_SLOTS];

struct OrphanLookup {
    void *handle;
    char *answer;
};
static OrphanLookup g_orphans[SOCKWAIT_SLOTS];

struct ConnectTimer {
    SOCKET socket; // INVALID_SOCKET when the entry is free
    UINT_PTR id;
};
static ConnectTimer g_timers[MASTER_TIMER_CONNECT_COUNT];
static int g_timersReady;

SockStats g_SockStats;

static int64_t Sock_Ticks(void)
{
    if (!g_SockStats.timing) return 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// ---------------------------------------------------------------- wait table

static void SockWait_Free(SockWait *w)
{
    w->socket = INVALID_SOCKET;
    w->lookup = nullptr;
    w->taskId = 0;
    w->word = 0;
    w->hasEvent = 0;
}

static int SockWait_IsFree(const SockWait *w)
{
    return w->socket == INVALID_SOCKET && w->lookup == nullptr;
}

void SockWait_Init(void)
{
    for (int i = 0; i < SOCKWAIT_SLOTS; i++) SockWait_Free(&g_waits[i]);
}

static int SockWait_Add(SOCKET socket, void *handle)
{
    Task *task = Task_Current();
    if (!task) return -1;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++) {
        SockWait *w = &g_waits[i];
        if (!SockWait_IsFree(w)) continue;
        w->socket = socket;
        w->lookup = handle;
        w->taskId = task->id;
        w->word = 0;
        w->hasEvent = 0;
        Task_BlockOnEvent(task);
        return 0;
    }
    return -1;
}

int SockWait_AddSocket(SOCKET socket)
{
    if (socket == INVALID_SOCKET) return -1;
    return SockWait_Add(socket, nullptr);
}

int SockWait_AddLookup(void *handle)
{
    if (!handle) return -1;
    return SockWait_Add(INVALID_SOCKET, handle);
}

static SockWait *SockWait_FindSocket(SOCKET socket)
{
    if (socket == INVALID_SOCKET) return nullptr;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++)
        if (g_waits[i].socket == socket && !g_waits[i].lookup) return &g_waits[i];
    return nullptr;
}

static SockWait *SockWait_FindLookup(void *handle)
{
    if (!handle) return nullptr;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++)
        if (g_waits[i].lookup == handle) return &g_waits[i];
    return nullptr;
}

static int SockWait_Take(SockWait *w, uint32_t *word)
{
    if (!w) return -1;
    if (!w->hasEvent) return 0;
    if (word) *word = w->word;
    SockWait_Free(w);
    return 1;
}

int SockWait_TakeSocketEvent(SOCKET socket, uint32_t *word)
{
    return SockWait_Take(SockWait_FindSocket(socket), word);
}

int SockWait_TakeLookupEvent(void *handle, uint32_t *word)
{
    return SockWait_Take(SockWait_FindLookup(handle), word);
}

void SockWait_RemoveSocket(SOCKET socket)
{
    SockWait *w = SockWait_FindSocket(socket);
    if (w) SockWait_Free(w);
}

void SockWait_RemoveLookup(void *handle)
{
    SockWait *w = SockWait_FindLookup(handle);
    if (w) SockWait_Free(w);
}

// A finished connect is never overwritten by a later notice or the time-out
// that raced it: the connect is what the waiting step must see.
static void SockWait_Deliver(SockWait *w, uint32_t word)
{
    int holdsConnect = w->hasEvent && w->word != SOCK_TIMEOUT_MARK &&
                       WSAGETSELECTEVENT(w->word) == FD_CONNECT;
    if (!holdsConnect) {
        w->word = word;
        w->hasEvent = 1;
    }
    Task *task = Task_FromId(w->taskId);
    if (task) {
        Task_EventArrived(task);
    } else {
        SockWait_Free(w); // its task ended without giving the slot back
    }
}

LRESULT SockWait_OnSelectMessage(SOCKET socket, uint32_t word)
{
    SockWait *w = SockWait_FindSocket(socket);
    g_SockStats.notices++;
    if (w) {
        SockWait_Deliver(w, word);
    } else {
        g_SockStats.noticesUnused++;
    }
    return 0;
}

LRESULT SockWait_OnLookupMessage(void *handle, uint32_t word)
{
    SockWait *w = SockWait_FindLookup(handle);
    if (w) {
        SockWait_Deliver(w, word);
        return 0;
    }
    for (int i = 0; i < SOCKWAIT_SLOTS; i++) {
        if (g_orphans[i].handle == handle && handle) {
            Mem_Free(g_orphans[i].answer);
            g_orphans[i].handle = nullptr;
            g_orphans[i].answer = nullptr;
        }
    }
    return 0;
}

void SockWait_KeepLookupBuffer(void *handle, char *answer)
{
    if (!answer) return;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++) {
        if (!g_orphans[i].answer) {
            g_orphans[i].handle = handle;
            g_orphans[i].answer = answer;
            return;
        }
    }
    // No room to remember it: leaking the buffer is safe, freeing it is not.
}

int SockWait_Used(void)
{
    int used = 0;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++)
        if (!SockWait_IsFree(&g_waits[i])) used++;
    return used;
}

int SockWait_KeptLookupBuffers(void)
{
    int kept = 0;
    for (int i = 0; i < SOCKWAIT_SLOTS; i++)
        if (g_orphans[i].answer) kept++;
    return kept;
}

// ------------------------------------------------------------ connect timers

HWND Sock_NoticeWindow(void)
{
    return g_Frontend.noticeWindow ? g_Frontend.noticeWindow() : nullptr;
}

static void Sock_InitTimers(void)
{
    if (g_timersReady) return;
    for (int i = 0; i < MASTER_TIMER_CONNECT_COUNT; i++) {
        g_timers[i].socket = INVALID_SOCKET;
        g_timers[i].id = 0;
    }
    g_timersReady = 1;
}

UINT_PTR Sock_StartConnectTimer(SOCKET socket, uint32_t milliseconds)
{
    Sock_InitTimers();
    for (int i = 0; i < MASTER_TIMER_CONNECT_COUNT; i++) {
        ConnectTimer *t = &g_timers[i];
        if (t->socket != INVALID_SOCKET) continue;
        HWND master = Sock_NoticeWindow();
        UINT_PTR id = (UINT_PTR)MASTER_TIMER_CONNECT_FIRST + (UINT_PTR)i;
        UINT_PTR got = SetTimer(master, id, milliseconds, SockWait_ConnectTimerProc);
        if (!got) return 0;
        t->socket = socket;
        t->id = master ? id : got;
        return t->id;
    }
    return 0;
}

void Sock_StopConnectTimer(UINT_PTR timerId)
{
    if (!timerId) return;
    Sock_InitTimers();
    for (int i = 0; i < MASTER_TIMER_CONNECT_COUNT; i++) {
        ConnectTimer *t = &g_timers[i];
        if (t->socket == INVALID_SOCKET || t->id != timerId) continue;
        KillTimer(Sock_NoticeWindow(), timerId);
        t->socket = INVALID_SOCKET;
        t->id = 0;
        return;
    }
}

void CALLBACK SockWait_ConnectTimerProc(HWND window, UINT, UINT_PTR timerId, DWORD)
{
    Sock_InitTimers();
    for (int i = 0; i < MASTER_TIMER_CONNECT_COUNT; i++) {
        ConnectTimer *t = &g_timers[i];
        if (t->socket == INVALID_SOCKET || t->id != timerId) continue;
        // The timer keeps running until the connect step stops it; a slot
        // that is not there now gets the mark on the next tick.
        SockWait *w = SockWait_FindSocket(t->socket);
        if (w) SockWait_Deliver(w, SOCK_TIMEOUT_MARK);
        return;
    }
    KillTimer(window, timerId); // left over from a connect that ended
}

// ----------------------------------------------------------------- utilities

SOCKET Sock_Create(int family, int type, int protocol)
{
    SOCKET s = WSock_socket(family, type, protocol);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    u_long nonBlocking = 1;
    if (WSock_ioctlsocket(s, (long)FIONBIO, &nonBlocking) != 0) {
        WSock_closesocket(s);
        return INVALID_SOCKET;
    }
    linger reset;
    reset.l_onoff = 1;
    reset.l_linger = 0;
    WSock_setsockopt(s, SOL_SOCKET, SO_LINGER, (const char *)&reset, (int)sizeof reset);
    return s;
}

void Sock_Close(SOCKET socket)
{
    WSock_closesocket(socket);
}

static int Sock_AsyncSelect(SOCKET socket, HWND window, u_int message, long events)
{
    int64_t t0 = Sock_Ticks();
    int r = WSock_WSAAsyncSelect(socket, window, message, events);
    g_SockStats.selectCalls++;
    g_SockStats.selectTicks += Sock_Ticks() - t0;
    return r;
}

static void Sock_CancelSelect(SOCKET socket)
{
    Sock_AsyncSelect(socket, Sock_NoticeWindow(), 0, 0);
}

static int Sock_Select(SOCKET socket, long events)
{
    HWND master = Sock_NoticeWindow();
    if (!master) return -1;
    return Sock_AsyncSelect(socket, master, MASTER_MSG_SOCKET, events) == 0 ? 0 : -1;
}

int Sock_Drain(SOCKET socket)
{
    // Blocking mode cannot change while a selection is active.
    Sock_CancelSelect(socket);
    u_long nonBlocking = 1;
    if (WSock_ioctlsocket(socket, (long)FIONBIO, &nonBlocking) != 0) return -1;
    char piece[SOCK_DRAIN_PIECE];
    for (;;) {
        int n = WSock_recv(socket, piece, (int)sizeof piece, 0);
        if (n > 0) continue;
        if (n == 0) return -1;
        return WSock_WSAGetLastError() == SOCK_WOULD_BLOCK ? 0 : -1;
    }
}

int32_t Net_ErrorResult(const char *callName)
{
    (void)callName;
    return -1;
}

const char *Net_LocalHostName(void)
{
    return "localhost";
}

// Waits again for the socket's next event; 0, or -1 when no slot is free.
static int32_t Sock_WaitAgain(SOCKET socket)
{
    g_SockStats.waits++;
    return SockWait_AddSocket(socket) == 0 ? SOCK_STATE_WAIT : -1;
}

// In the waiting state: 1 when an event was taken, 0 when the task was woken
// without one (it waits on), -1 when its slot is gone (it tries again).
static int Sock_TakeEvent(SOCKET socket, uint32_t *word)
{
    int taken = SockWait_TakeSocketEvent(socket, word);
    if (taken == 0) Task_BlockOnEvent(Task_Current());
    return taken;
}

// ------------------------------------------------------------ receive, send

// The receive and send tasks select their events only once an attempt
// would block: while data keeps coming (or the peer keeps taking it) each
// task is one library call, with no selection to make and cancel and no
// notices posted for nobody. A task that finishes without having selected
// has nothing to cancel, since every socket task leaves its socket without
// a selection.
static int32_t Sock_IoFinish(SockIoArgs *a, int selected, int32_t result)
{
    if (selected) Sock_CancelSelect(a->socket);
    if (a->result) *a->result = result;
    return TASK_DONE;
}

static int32_t Sock_RecvAttempt(SockIoArgs *a, int selected)
{
    for (;;) {
        int64_t t0 = Sock_Ticks();
        LoadProf_Enter(LOADPROF_RECV);
        int n = WSock_recv(a->socket, a->buffer, a->length, 0);
        int error = n < 0 ? WSock_WSAGetLastError() : 0;
        LoadProf_Leave();
        g_SockStats.recvTicks += Sock_Ticks() - t0;
        g_SockStats.recvCalls++;
        if (n > 0) g_SockStats.recvBytes += n;
        if (n == a->length) g_SockStats.recvFull++;
        if (n == 0) g_SockStats.recvEnd++;
        if (n >= 0) return Sock_IoFinish(a, selected, n);
        if (error != SOCK_WOULD_BLOCK) return Sock_IoFinish(a, selected, -1);
        g_SockStats.recvWouldBlock++;
        if (selected) break;
        // Select, then try once more: data that came in between is not
        // left waiting for a notice.
        if (Sock_Select(a->socket, FD_READ | FD_CLOSE) != 0) return Sock_IoFinish(a, 1, -1);
        selected = 1;
    }
    if (Sock_WaitAgain(a->socket) < 0) return Sock_IoFinish(a, 1, -1);
    return SOCK_STATE_WAIT;
}

int32_t Sock_RecvTask(LoadContext *, int32_t state, void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    switch (state) {
    case TASK_START:
        return Sock_RecvAttempt(a, 0);
    case SOCK_STATE_WAIT: {
        // A close leads to the last receive, any other event to a new
        // attempt: both are the same call, and a stale notice just waits.
        // A close that carries an error was a reset: the receive after it
        // may look like an orderly end, so the notice decides.
        uint32_t word = 0;
        if (Sock_TakeEvent(a->socket, &word) == 0) return SOCK_STATE_WAIT;
        if (WSAGETSELECTEVENT(word) == FD_CLOSE && WSAGETSELECTERROR(word) != 0)
            return Sock_IoFinish(a, 1, -1);
        return Sock_RecvAttempt(a, 1);
    }
    case TASK_ABORT:
        // Only a waiting task is aborted, and it has selected.
        SockWait_RemoveSocket(a->socket);
        return Sock_IoFinish(a, 1, -1);
    default:
        return TASK_DONE;
    }
}

static int32_t Sock_SendAttempt(SockIoArgs *a, int selected)
{
    while (a->sent < a->length) {
        int n = WSock_send(a->socket, a->buffer + a->sent, a->length - a->sent, 0);
        if (n > 0) {
            a->sent += n;
            continue;
        }
        if (n < 0 && WSock_WSAGetLastError() == SOCK_WOULD_BLOCK) {
            if (!selected) {
                if (Sock_Select(a->socket, FD_WRITE) != 0) return Sock_IoFinish(a, 1, -1);
                selected = 1;
                continue;
            }
            if (Sock_WaitAgain(a->socket) < 0) return Sock_IoFinish(a, 1, -1);
            return SOCK_STATE_WAIT;
        }
        return Sock_IoFinish(a, selected, -1);
    }
    return Sock_IoFinish(a, selected, a->length);
}

int Sock_PushSend(SOCKET socket, char *buffer, int32_t length, int32_t *result)
{
    SockIoArgs *send = (SockIoArgs *)Mem_Calloc(1, sizeof *send);
    if (!send) return 0;
    send->socket = socket;
    send->buffer = buffer;
    send->length = length;
    send->result = result;
    if (!Task_PushCall(Sock_SendTask, send)) {
        Mem_Free(send);
        return 0;
    }
    return 1;
}

int32_t Sock_SendTask(LoadContext *, int32_t state, void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    switch (state) {
    case TASK_START:
        a->sent = 0;
        return Sock_SendAttempt(a, 0);
    case SOCK_STATE_WAIT: {
        // A close notice may be stale; the send itself tells whether the
        // connection is gone.
        uint32_t word = 0;
        if (Sock_TakeEvent(a->socket, &word) == 0) return SOCK_STATE_WAIT;
        return Sock_SendAttempt(a, 1);
    }
    case TASK_ABORT:
        SockWait_RemoveSocket(a->socket);
        return Sock_IoFinish(a, 1, -1);
    default:
        return TASK_DONE;
    }
}

// ------------------------------------------------------------------ connect

// After a connect notice without error: 1 when the socket really is
// connected, 0 when its connect is still under way (the notice was stale),
// -1 when it failed (the error is the library's last one).
static int Sock_ConfirmConnected(SOCKET socket, const sockaddr_in *address)
{
    if (WSock_connect(socket, (const sockaddr *)address, (int)sizeof *address) == 0) return 1;
    switch (WSock_WSAGetLastError()) {
    case SOCK_ERR_IS_CONNECTED:
        return 1;
    case SOCK_WOULD_BLOCK:
    case SOCK_ERR_ALREADY:
    case SOCK_ERR_INVALID:
        return 0;
    default:
        return -1;
    }
}

static int32_t SockOne_Finish(SockConnectOneArgs *a, int32_t result)
{
    Sock_CancelSelect(a->socket);
    if (a->result) *a->result = result;
    return TASK_DONE;
}

int32_t Sock_ConnectOneTask(LoadContext *, int32_t state, void **params)
{
    SockConnectOneArgs *a = (SockConnectOneArgs *)*params;
    switch (state) {
    case TASK_START:
        if (Sock_Select(a->socket, FD_CONNECT) != 0) return SockOne_Finish(a, -1);
        if (WSock_connect(a->socket, (const sockaddr *)&a->address, (int)sizeof a->address) == 0)
            return SockOne_Finish(a, 0);
        if (WSock_WSAGetLastError() != SOCK_WOULD_BLOCK) return SockOne_Finish(a, -1);
        if (Sock_WaitAgain(a->socket) < 0) return SockOne_Finish(a, -1);
        return SOCK_STATE_WAIT;
    case SOCK_STATE_WAIT: {
        uint32_t word = 0;
        int taken = Sock_TakeEvent(a->socket, &word);
        if (taken == 0) return SOCK_STATE_WAIT;
        if (taken > 0 && WSAGETSELECTEVENT(word) == FD_CONNECT) {
            if (WSAGETSELECTERROR(word) != 0) return SockOne_Finish(a, -1);
            int confirmed = Sock_ConfirmConnected(a->socket, &a->address);
            if (confirmed > 0) return SockOne_Finish(a, 0);
            if (confirmed < 0) return SockOne_Finish(a, -1);
        }
        if (Sock_WaitAgain(a->socket) < 0) return SockOne_Finish(a, -1);
        return SOCK_STATE_WAIT;
    }
    case TASK_ABORT:
        SockWait_RemoveSocket(a->socket);
        Sock_CancelSelect(a->socket);
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

static void SockConn_StopTimer(SockConnectArgs *a)
{
    Sock_StopConnectTimer(a->timerId);
    a->timerId = 0;
}

// The reason of the last failed attempt, for the caller's report.
static void SockConn_NoteError(SockConnectArgs *a, int error)
{
    if (a->errorOut && error) *a->errorOut = error;
}

// Gives up with the socket closed and the caller's variable cleared.
static int32_t SockConn_Fail(SockConnectArgs *a)
{
    SockConn_StopTimer(a);
    SOCKET s = *a->socketOut;
    if (s != 0 && s != INVALID_SOCKET) {
        SockWait_RemoveSocket(s);
        Sock_CancelSelect(s);
        Sock_Close(s);
    }
    *a->socketOut = 0;
    if (a->result) *a->result = -1;
    return TASK_DONE;
}

static int32_t SockConn_Succeed(SockConnectArgs *a)
{
    SockConn_StopTimer(a);
    Sock_CancelSelect(*a->socketOut);
    if (a->result) *a->result = 0;
    if (a->connectedAddr) *a->connectedAddr = a->host->addr[a->currentIndex];
    if ((uint16_t)a->currentIndex != a->host->lastIndex) {
        a->host->lastIndex = (uint16_t)a->currentIndex;
        if (a->hostName) Host_CacheUpdate(a->hostName, a->host);
    }
    return TASK_DONE;
}

static int32_t SockConn_NextAddress(SockConnectArgs *a)
{
    SockConn_StopTimer(a);
    SOCKET s = *a->socketOut;
    if (s != 0 && s != INVALID_SOCKET) {
        SockWait_RemoveSocket(s);
        Sock_Close(s);
    }
    *a->socketOut = 0;
    a->currentIndex = (int16_t)((a->currentIndex + 1) % a->host->count);
    if (a->currentIndex == a->firstIndex) return SockConn_Fail(a);
    return SOCK_STATE_NEXT_ADDRESS;
}

static int32_t SockConn_Attempt(SockConnectArgs *a)
{
    SOCKET s = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return SockConn_Fail(a);
    *a->socketOut = s;
    if (Sock_Select(s, FD_CONNECT) != 0) return SockConn_Fail(a);
    a->address.sin_addr.s_addr = a->host->addr[a->currentIndex];
    if (WSock_connect(s, (const sockaddr *)&a->address, (int)sizeof a->address) == 0)
        return SockConn_Succeed(a);
    int error = WSock_WSAGetLastError();
    if (error != SOCK_WOULD_BLOCK) {
        SockConn_NoteError(a, error);
        return SockConn_NextAddress(a);
    }
    if (SockWait_AddSocket(s) != 0) return SockConn_Fail(a);
    a->timerId = Sock_StartConnectTimer(s, a->timeoutMs);
    if (!a->timerId) return SockConn_Fail(a); // never wait without a time-out
    return SOCK_STATE_WAIT;
}

static int32_t SockConn_Wait(SockConnectArgs *a)
{
    SOCKET s = *a->socketOut;
    uint32_t word = 0;
    int taken = Sock_TakeEvent(s, &word);
    if (taken == 0) return SOCK_STATE_WAIT;
    if (taken < 0) return Sock_WaitAgain(s) < 0 ? SockConn_Fail(a) : SOCK_STATE_WAIT;
    if (word == SOCK_TIMEOUT_MARK) {
        SockConn_NoteError(a, SOCK_ERR_TIMED_OUT);
        return SockConn_NextAddress(a);
    }
    if (WSAGETSELECTEVENT(word) != FD_CONNECT) {
        // Not for this connect (the timer keeps running).
        return Sock_WaitAgain(s) < 0 ? SockConn_Fail(a) : SOCK_STATE_WAIT;
    }
    int error = WSAGETSELECTERROR(word);
    if (error == 0) {
        int confirmed = Sock_ConfirmConnected(s, &a->address);
        if (confirmed > 0) return SockConn_Succeed(a);
        if (confirmed == 0) return Sock_WaitAgain(s) < 0 ? SockConn_Fail(a) : SOCK_STATE_WAIT;
        error = WSock_WSAGetLastError();
    }
    SockConn_NoteError(a, error);
    switch (error) {
    case SOCK_ERR_NET_UNREACH:
    case SOCK_ERR_NOT_CONNECTED:
    case SOCK_ERR_TIMED_OUT:
    case SOCK_ERR_REFUSED:
        return SockConn_NextAddress(a);
    default:
        // The socket stays in the caller's variable for the caller to close.
        SockConn_StopTimer(a);
        Sock_CancelSelect(s);
        if (a->result) *a->result = -1;
        return TASK_DONE;
    }
}

int32_t Sock_ConnectTask(LoadContext *, int32_t state, void **params)
{
    SockConnectArgs *a = (SockConnectArgs *)*params;
    switch (state) {
    case TASK_START: {
        *a->socketOut = 0;
        a->timerId = 0;
        if (!a->host || a->host->count < 1 || a->host->count > HOSTADDR_MAX)
            return SockConn_Fail(a);
        memset(&a->address, 0, sizeof a->address);
        a->address.sin_family = AF_INET;
        a->address.sin_port = a->port;
        int16_t first = a->host->lastIndex < (uint16_t)a->host->count ? (int16_t)a->host->lastIndex : 0;
        a->firstIndex = first;
        a->currentIndex = first;
        int32_t seconds = g_Prefs.connectTimeout > 0 ? g_Prefs.connectTimeout : 0;
        uint64_t perAddress = (uint64_t)seconds * 1000u / (uint64_t)a->host->count;
        if (perAddress < SOCK_MIN_ADDRESS_TIMEOUT_MS) perAddress = SOCK_MIN_ADDRESS_TIMEOUT_MS;
        if (perAddress > 0x7FFFFFFFu) perAddress = 0x7FFFFFFFu;
        a->timeoutMs = (uint32_t)perAddress;
        return SockConn_Attempt(a);
    }
    case SOCK_STATE_WAIT:
        return SockConn_Wait(a);
    case SOCK_STATE_NEXT_ADDRESS:
        return SockConn_Attempt(a);
    case TASK_ABORT:
        return SockConn_Fail(a);
    default:
        return TASK_DONE;
    }
}
