// The socket wait table and the socket tasks.
//
// All network input and output is non-blocking and runs inside tasks. A step
// that would block asks the socket library to notify the master window when
// the socket is ready (WSAAsyncSelect, message 1424), records its task in the
// wait table and waits for that event alone (Task_BlockOnEvent: window-wide
// unblocks do not wake it). The master window stores the event and wakes the
// task, whose step then takes the event and tries again. Stale notices (after
// a close, or for a reused socket value) are possible, so every waiting state
// treats an unexpected event as "try again".
#ifndef CORVEX_CORE_SOCK_H
#define CORVEX_CORE_SOCK_H

#include <stdint.h>
#include <winsock2.h>

#include "core/host.h"

struct LoadContext;

enum {
    SOCKWAIT_SLOTS = 32,
    SOCK_WOULD_BLOCK = 10035, // WSAEWOULDBLOCK
    SOCK_ERR_NET_UNREACH = 10051, // WSAENETUNREACH
    SOCK_ERR_TIMED_OUT = 10060,   // also a connect timer that ran out
    SOCK_ERR_REFUSED = 10061,
    SOCK_MIN_ADDRESS_TIMEOUT_MS = 15000,
    SOCK_DRAIN_PIECE = 2048,

    // Task states.
    SOCK_STATE_WAIT = 1,
    SOCK_STATE_NEXT_ADDRESS = 2
};

// What the notice window (core/frontend.h) receives: the socket library's
// notices, and connect timers whose identifiers stay below the DDE waits'
// range of the same window (ui/master.h).
enum {
    MASTER_MSG_SOCKET = WM_USER + 400, // socket event: socket, notification word
    MASTER_MSG_LOOKUP = WM_USER + 401, // host lookup done: handle, error in the high half
    MASTER_TIMER_CONNECT_FIRST = 0x7F00, // one per wait-table slot
    MASTER_TIMER_CONNECT_COUNT = 32
};

// The notice window, or none (the user interface gave none).
HWND Sock_NoticeWindow(void);

// Notification word stored when a connect timer ran out.
#define SOCK_TIMEOUT_MARK 0xABADFACEu

// One slot of the wait table. Free when socket is INVALID_SOCKET and lookup
// none. The task is kept by identifier: a task that ended may leave its
// memory to a newer one.
struct SockWait {
    SOCKET socket;
    void *lookup;     // HANDLE of an asynchronous lookup
    uint32_t taskId;
    uint32_t word;    // low 16 bits the event, high 16 bits the error
    int32_t hasEvent; // the word has arrived
};

// Parameter block of Sock_ConnectTask (zeroed heap block); the caller's part
// comes first. socketOut, host, result and connectedAddr belong to the
// caller and must outlive the task.
struct SockConnectArgs {
    SOCKET *socketOut;       // the socket being tried; the connected one, or 0
    HostAddr *host;          // its index of the address that connected is updated
    uint16_t port;           // network order
    int32_t *result;         // 0, or -1
    uint32_t *connectedAddr; // may be none
    const char *hostName;    // the name the host was looked up by, for the cache; may be none
    int32_t *errorOut;       // the socket error of the last failed attempt; may be none

    sockaddr_in address;     // the address being tried
    int16_t firstIndex;
    int16_t currentIndex;
    uint32_t timeoutMs;      // per address
    UINT_PTR timerId;        // 0 when no connect timer runs
};

// Parameter block of Sock_ConnectOneTask.
struct SockConnectOneArgs {
    SOCKET socket;
    sockaddr_in address;
    int32_t *result;
};

// Parameter block of Sock_RecvTask and Sock_SendTask (and of the SSL read
// and write steps, whose socket field carries their connection).
struct SockIoArgs {
    SOCKET socket;
    char *buffer;
    int32_t length;
    int32_t *result;
    int32_t sent; // sending only: bytes out so far
};

// Wait table.
void SockWait_Init(void);
// Take the first free slot for the running task and make it wait for its
// event. 0, or -1 when no task runs or every slot is taken (the caller then
// fails its operation instead of waiting for ever).
int SockWait_AddSocket(SOCKET socket);
int SockWait_AddLookup(void *handle);
// 1: the event word is copied out and the slot freed. 0: the slot holds no
// event yet (it stays). -1: no slot holds the socket or handle (word untouched).
int SockWait_TakeSocketEvent(SOCKET socket, uint32_t *word);
int SockWait_TakeLookupEvent(void *handle, uint32_t *word);
void SockWait_RemoveSocket(SOCKET socket);
void SockWait_RemoveLookup(void *handle);
// The master window's handling of messages 1424 and 1425: store the word and
// wake the slot's task; nothing when no slot matches. Always 0.
LRESULT SockWait_OnSelectMessage(SOCKET socket, uint32_t word);
LRESULT SockWait_OnLookupMessage(void *handle, uint32_t word);
// An abandoned asynchronous lookup whose cancel failed: the library may still
// write its answer, so the buffer is freed only when its notice arrives.
void SockWait_KeepLookupBuffer(void *handle, char *answer);
// Slots in use, and abandoned lookup buffers still waiting for their notice;
// for tests.
int SockWait_Used(void);
int SockWait_KeptLookupBuffers(void);

// Counters of the socket layer, for measurements (the network probe's
// --stats). Counting is always on; the times (QueryPerformanceCounter ticks)
// are taken only while timing is set.
struct SockStats {
    int32_t timing;
    uint32_t recvCalls;      // receive attempts
    uint32_t recvFull;       // ... that filled the whole buffer
    uint32_t recvWouldBlock; // ... that found nothing yet
    uint32_t recvEnd;        // ... that returned 0 (peer closed)
    int64_t recvBytes;
    uint32_t selectCalls;    // WSAAsyncSelect calls made, cancels included
    uint32_t selectKept;     // selections left as they were
    uint32_t waits;          // times a socket task waited in the table
    uint32_t notices;        // socket notices handed to the wait table
    uint32_t noticesUnused;  // ... for which no slot waited
    int64_t recvTicks;
    int64_t selectTicks;
};
extern SockStats g_SockStats;

// Connect timers, on the master window with identifiers of their own range.
// The procedure stores SOCK_TIMEOUT_MARK in the socket's slot and wakes it.
void CALLBACK SockWait_ConnectTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
// The timer's identifier, or 0 when it could not be set.
UINT_PTR Sock_StartConnectTimer(SOCKET socket, uint32_t milliseconds);
void Sock_StopConnectTimer(UINT_PTR timerId);

// Utilities.
// A non-blocking socket whose close resets the connection at once
// (SO_LINGER on, time 0). INVALID_SOCKET on failure.
SOCKET Sock_Create(int family, int type, int protocol);
void Sock_Close(SOCKET socket);
// Before a kept connection is reused: throws away whatever is pending.
// 0 when the connection is alive and idle, -1 when the peer has closed or
// the read failed.
int Sock_Drain(SOCKET socket);
int32_t Net_ErrorResult(const char *callName);
const char *Net_LocalHostName(void);

// Pushes Sock_SendTask for the bytes (the caller keeps them until it
// returns): 1, or 0 when it could not be pushed.
int Sock_PushSend(SOCKET socket, char *buffer, int32_t length, int32_t *result);

// Task steps.
int32_t Sock_ConnectTask(LoadContext *window, int32_t state, void **params);
int32_t Sock_ConnectOneTask(LoadContext *window, int32_t state, void **params);
int32_t Sock_RecvTask(LoadContext *window, int32_t state, void **params);
int32_t Sock_SendTask(LoadContext *window, int32_t state, void **params);

#endif
