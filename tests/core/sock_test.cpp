/*
 * Exercises socket waiting, receiving, sending, draining and connecting by running real tasks over
 * loopback sockets. Test code that needs a running task is wrapped in a hook whose return value is
 * the task's next state; the I/O and connect helpers start a library task and keep the variables
 * it writes to. Tests then drive the scheduler and message loop themselves, one run at a time or
 * by pumping until a condition holds. Task results, the count of used wait slots and the select
 * counter are shared state read between those steps, so the order of starting, turning and
 * checking matters.
 */
#include "core/sock.h"

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host.h"
#include "core/mem.h"
#include "net_test_util.h"

namespace {

using nettest::Addr;
using nettest::Pair;
using nettest::PumpUntil;

// A step that runs a test's code inside a task; the task ends with the hook.
struct Hook {
    // Receives the task's current state and returns the next one. Returning 1 from state 0 after
    // taking a wait slot leaves the task blocked, and the next call comes with state 1; TASK_DONE
    // ends the task.
    std::function<int32_t(int32_t)> fn;
    uint32_t id = 0;
    explicit Hook(std::function<int32_t(int32_t)> f);
    // Looks the task up by id instead of keeping a pointer, because the task may have ended long
    // before the hook leaves scope. An unknown id simply leaves nothing to kill.
    ~Hook()
    {
        Task *t = Task_FromId(id);
        if (t) Task_KillDeferred(t);
    }
};
// Carries a borrowed pointer to the hook, so the hook must stay at the same address while its task
// lives. Copying or moving a hook would leave the task calling the old object.
struct HookArgs {
    Hook *hook;
};
int32_t Hook_Step(LoadContext *, int32_t state, void **params)
{
    return ((HookArgs *)*params)->hook->fn(state);
}
// Only queues the task: fn first runs at a later Task_RunOnce, so a test can finish its set-up
// before state 0. If no task could be started, id stays 0.
Hook::Hook(std::function<int32_t(int32_t)> f) : fn(std::move(f))
{
    HookArgs *a = (HookArgs *)Mem_Calloc(1, sizeof(HookArgs));
    a->hook = this;
    Task *t = Task_Start(Hook_Step, a, nullptr);
    id = t ? t->id : 0;
}

class Sock : public nettest::NetEnv {};

// ----------------------------------------------------------------- wait table

TEST_F(Sock, WaitTableWakesOnlyForItsOwnEvent)
{
    EXPECT_EQ(-1, SockWait_AddSocket(5)); // no running task

    int32_t calls = 0;
    // State 0 takes the slot and blocks; any wake leads to state 1. The count of 2 at the end
    // therefore proves that neither the window-wide wake nor the notice for socket 6 ran the step.
    Hook hook([&](int32_t state) -> int32_t {
        calls++;
        if (state == 0) {
            EXPECT_EQ(0, SockWait_AddSocket(5));
            return 1;
        }
        return TASK_DONE;
    });
    uint32_t id = hook.id;
    ASSERT_EQ(1, Task_RunOnce());
    EXPECT_EQ(1, SockWait_Used());

    Task_UnblockWindowTasks(nullptr); // window-wide wake: not its event
    EXPECT_EQ(0, Task_RunOnce());
    SockWait_OnSelectMessage(6, FD_READ); // another socket
    EXPECT_EQ(0, Task_RunOnce());
    // A marker value, to show that a take without an event leaves the output untouched.
    uint32_t word = 77;
    EXPECT_EQ(0, SockWait_TakeSocketEvent(5, &word)); // no event yet: the slot stays
    EXPECT_EQ(77u, word);
    // The three answers differ: 0 means the slot is still waiting, -1 means the socket has no
    // slot, and 1 means an event was handed out and the slot freed.
    EXPECT_EQ(-1, SockWait_TakeSocketEvent(6, &word));

    // The event sits in the low word and the error in the high word, so FD_CONNECT (0x10) with
    // error 0 makes the word 0x10. That is what the take below must return despite the later
    // timeout mark.
    SockWait_OnSelectMessage(5, WSAMAKESELECTREPLY(FD_CONNECT, 0));
    SockWait_OnSelectMessage(5, SOCK_TIMEOUT_MARK); // a connect is not overwritten
    EXPECT_EQ(1, SockWait_TakeSocketEvent(5, &word));
    EXPECT_EQ((uint32_t)WSAMAKESELECTREPLY(FD_CONNECT, 0), word);
    EXPECT_EQ(0, SockWait_Used());
    // The slot is already gone here, but the wake was given when the notice came in, so the task
    // still runs once more and ends.
    EXPECT_EQ(1, Task_RunOnce());
    EXPECT_EQ(2, calls);
    EXPECT_FALSE(Task_Exists(id));
}

// A lookup buffer whose cancel failed lives until its own notice arrives.
TEST_F(Sock, KeptLookupBufferGoesWithItsNotice)
{
    void *handle = (void *)0x4242;
    // The table takes over the buffer; the test must not free it.
    SockWait_KeepLookupBuffer(handle, (char *)Mem_Alloc(HOST_ANSWER_SIZE));
    EXPECT_EQ(1, SockWait_KeptLookupBuffers());
    SockWait_OnLookupMessage((void *)0x4343, 0);
    EXPECT_EQ(1, SockWait_KeptLookupBuffers());
    SockWait_OnLookupMessage(handle, 0);
    EXPECT_EQ(0, SockWait_KeptLookupBuffers());
}

TEST_F(Sock, FullTableFailsInsteadOfWaitingForEver)
{
    // Socket values no real socket has, so that no notice wakes it.
    const SOCKET fake = (SOCKET)0x7FFF0000;
    Hook fill([&](int32_t state) -> int32_t {
        if (state != 0) return TASK_DONE;
        for (int i = 0; i < SOCKWAIT_SLOTS; i++) EXPECT_EQ(0, SockWait_AddSocket(fake + i));
        EXPECT_EQ(-1, SockWait_AddSocket(fake + 100));
        return 1; // stays, holding every slot
    });
    ASSERT_EQ(1, Task_RunOnce());

    Pair pair;
    ASSERT_TRUE(pair.Open());
    char buffer[16];
    // 99 is a result no task here reports, so a task that never writes its result is caught.
    int32_t result = 99;
    SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof(SockIoArgs));
    *io = {pair.client, buffer, (int32_t)sizeof buffer, &result, 0};
    // The pair has no data, so the receive has to wait, and waiting needs a slot. With none free
    // it must report -1 at once; the time limit turns a hang into a failed test.
    ASSERT_TRUE(nettest::RunTask(Sock_RecvTask, io, 5000));
    EXPECT_EQ(-1, result);
    pair.Close();
}

// A socket value and a DDE transaction number never name the same timer:
// a DDE wait set with the socket's value leaves the connect timer running.
TEST_F(Sock, ConnectTimersHaveTheirOwnIdentifiers)
{
    SOCKET s = 0x7F05; // a value inside the connect range on purpose
    Hook wait([&](int32_t state) -> int32_t {
        if (state == 0) {
            EXPECT_EQ(0, SockWait_AddSocket(s));
            return 1;
        }
        return TASK_DONE;
    });
    ASSERT_EQ(1, Task_RunOnce());
    UINT_PTR id = Sock_StartConnectTimer(s, 30);
    ASSERT_GE(id, (UINT_PTR)MASTER_TIMER_CONNECT_FIRST);
    ASSERT_LT(id, (UINT_PTR)(MASTER_TIMER_CONNECT_FIRST + MASTER_TIMER_CONNECT_COUNT));
    UINT_PTR dde = Master_DdeTimerId((uint32_t)s);
    EXPECT_GE(dde, (UINT_PTR)MASTER_TIMER_DDE_FIRST);
    EXPECT_EQ((uint32_t)s, Master_DdeTransaction(dde));
    // SetTimer with the same window and id replaces the existing timer. If the two ids were equal,
    // the connect timer would now be due after 60 s and the 5 s pump below would run out. The long
    // period also keeps the DDE timer itself from firing during the test.
    ASSERT_NE(0u, SetTimer(Master_Window(), dde, 60000, nullptr));

    uint32_t word = 0;
    EXPECT_TRUE(PumpUntil([&] { return SockWait_TakeSocketEvent(s, &word) == 1; }, 5000));
    EXPECT_EQ(SOCK_TIMEOUT_MARK, word);
    Sock_StopConnectTimer(id);
    KillTimer(Master_Window(), dde);
}

// ------------------------------------------------------------ receive, send

struct Io {
    int32_t result = 99;
    char buffer[4096];
    uint32_t id = 0;
    void Start(TaskStateFn fn, SOCKET s, const char *data = nullptr, int32_t length = 0)
    {
        SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof(SockIoArgs));
        io->socket = s;
        // One argument block serves both directions. With data given, the buffer is the source of
        // a send, and the cast only fits it to the shared field; without it, the receive fills the
        // member buffer.
        io->buffer = data ? (char *)data : buffer;
        io->length = data ? length : (int32_t)sizeof buffer;
        io->result = &result;
        id = Task_Start(fn, io, nullptr)->id;
    }
    // The result counts only once the task is gone, so this pumps until the id is unknown.
    bool Done(DWORD ms = 10000) { return PumpUntil([this] { return !Task_Exists(id); }, ms); }
};

TEST_F(Sock, ReceiveWaitsThenGivesTheBytes)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    Io io;
    io.Start(Sock_RecvTask, pair.client);
    nettest::Turn();
    nettest::Turn();
    EXPECT_TRUE(Task_Exists(io.id));
    EXPECT_EQ(1, SockWait_Used());

    // A stale notice only makes it try again.
    PostMessageA(Master_Window(), MASTER_MSG_SOCKET, (WPARAM)pair.client, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    // Gives the posted notice time to arrive and the task time to try again. A close notice
    // without an error is not taken as the end: the receive itself finds the peer still open, so
    // the result stays 99.
    for (int i = 0; i < 5; i++) nettest::Turn();
    EXPECT_TRUE(Task_Exists(io.id));
    EXPECT_EQ(99, io.result);

    ASSERT_TRUE(nettest::SendAll(pair.peer, "hello"));
    ASSERT_TRUE(io.Done());
    EXPECT_EQ(5, io.result);
    EXPECT_EQ(std::string("hello"), std::string(io.buffer, 5));
    EXPECT_EQ(0, SockWait_Used());
    pair.Close();
}

// While data is there a receive is one library call: nothing is selected,
// so nothing is cancelled and no notice is posted for nobody. A receive that
// has to wait selects, and cancels its selection when it ends.
TEST_F(Sock, ReceiveSelectsOnlyWhenItMustWait)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(nettest::SendAll(pair.peer, "ready"));
    // A send can return before its bytes reach the other end. Without this wait the receive might
    // find nothing, have to select, and spoil the count checked below.
    ASSERT_TRUE(PumpUntil([&] {
        u_long pending = 0;
        return WSock_ioctlsocket(pair.client, (long)FIONREAD, &pending) == 0 && pending >= 5;
    }));
    // The counter runs on across tests, so only differences from this value mean anything.
    uint32_t selects = g_SockStats.selectCalls;
    Io ready;
    ready.Start(Sock_RecvTask, pair.client);
    ASSERT_EQ(1, Task_RunOnce());
    EXPECT_FALSE(Task_Exists(ready.id));
    EXPECT_EQ(5, ready.result);
    EXPECT_EQ(selects, g_SockStats.selectCalls);

    Io waits;
    waits.Start(Sock_RecvTask, pair.client);
    ASSERT_EQ(1, Task_RunOnce());
    EXPECT_TRUE(Task_Exists(waits.id));
    EXPECT_EQ(selects + 1, g_SockStats.selectCalls);
    ASSERT_TRUE(nettest::SendAll(pair.peer, "later"));
    ASSERT_TRUE(waits.Done());
    EXPECT_EQ(5, waits.result);
    EXPECT_EQ(std::string("later"), std::string(waits.buffer, 5));
    // A cancel is counted like a selection, so one receive that waits adds two: one to start and
    // one to end.
    EXPECT_EQ(selects + 2, g_SockStats.selectCalls); // the cancel
    EXPECT_EQ(0, SockWait_Used());
    pair.Close();
}

// An orderly close ends the data (0); a close notice that carries an error
// is a reset (-1), even when the receive after it would look like an end.
TEST_F(Sock, ReceiveAtCloseAndReset)
{
    // A notice of 0 means a real close by the peer. The other case is 0x27460020: WSAECONNRESET
    // (10054, 0x2746) in the high word and FD_CLOSE (0x20) in the low one.
    struct { uint32_t notice; int32_t result; } cases[] = {
        {0, 0}, {WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET), -1}};
    for (const auto &c : cases) {
        Pair pair;
        ASSERT_TRUE(pair.Open());
        Io io;
        io.Start(Sock_RecvTask, pair.client);
        nettest::Turn();
        if (c.notice) {
            // The peer stays open in this case, so a receive alone would just find no data; the -1
            // can come only from the error in the notice.
            SockWait_OnSelectMessage(pair.client, c.notice);
        } else {
            WSock_closesocket(pair.peer);
            // The handle is dead after closesocket and its value may be reused, so the pair must
            // not keep it for its own Close.
            pair.peer = INVALID_SOCKET;
        }
        ASSERT_TRUE(io.Done());
        EXPECT_EQ(c.result, io.result) << c.notice;
        pair.Close();
    }
}

TEST_F(Sock, SendDeliversTheWholeBlock)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    std::string block(8 << 20, 'x');
    // Puts markers at an odd spacing: 'a' at 0, 'l' at 4093 (4093 % 26 is 11), 'w' at 8186. A
    // lost, repeated or swapped piece of a round size then shows up in the comparison, which a
    // block of equal bytes would hide.
    for (size_t i = 0; i < block.size(); i += 4093) block[i] = (char)('a' + i % 26);
    Io io;
    io.Start(Sock_SendTask, pair.client, block.data(), (int32_t)block.size());
    std::string got;
    char piece[65536];
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Sender and reader share one thread, so the peer has to be emptied inside the pump's
            // condition. Otherwise the socket buffers would fill and the send could never finish.
            // A count of 0 or less just means nothing was added this time.
            int n = WSock_recv(pair.peer, piece, sizeof piece, 0);
            if (n > 0) got.append(piece, (size_t)n);
            return got.size() == block.size() && !Task_Exists(io.id);
        },
        60000));
    EXPECT_EQ((int32_t)block.size(), io.result);
    EXPECT_TRUE(got == block);
    pair.Close();
}

TEST_F(Sock, SendToAResetPeerFails)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    nettest::Reset(pair.peer, pair.client);
    pair.peer = INVALID_SOCKET;
    std::string block(1 << 20, 'y');
    int32_t last = 0;
    // The reset may arrive after a first send went out.
    for (int attempt = 0; attempt < 5 && last != -1; attempt++) {
        Io io;
        io.Start(Sock_SendTask, pair.client, block.data(), (int32_t)block.size());
        ASSERT_TRUE(io.Done());
        last = io.result;
    }
    EXPECT_EQ(-1, last);
    pair.Close();
}

TEST_F(Sock, AbortGivesTheSlotBack)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    Io io;
    io.Start(Sock_RecvTask, pair.client);
    nettest::Turn();
    ASSERT_EQ(1, SockWait_Used());
    // Result and slot are checked with no turn in between, so the kill must do its cleanup before
    // it returns.
    Task_KillDeferred(Task_FromId(io.id));
    EXPECT_EQ(-1, io.result);
    EXPECT_EQ(0, SockWait_Used());
    pair.Close();
}

TEST_F(Sock, DrainTellsIdleFromClosed)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(nettest::SendAll(pair.peer, std::string(5000, 'z')));
    // Blocking mode cannot change while a selection is active; drain must
    // cancel it first.
    bool arrived = false;
    // This task exists only to see the read notice: it reaches state 1 when data has come in, so
    // the drain is not called on a socket that is still empty. If no slot is free it ends at once
    // and arrived stays false.
    Hook wait([&](int32_t state) -> int32_t {
        if (state == 0) return SockWait_AddSocket(pair.client) == 0 ? 1 : TASK_DONE;
        arrived = state == 1;
        return TASK_DONE;
    });
    ASSERT_EQ(1, Task_RunOnce()); // waiting before the selection can post
    ASSERT_EQ(0, WSock_WSAAsyncSelect(pair.client, Master_Window(), MASTER_MSG_SOCKET, FD_READ));
    ASSERT_TRUE(PumpUntil([&] { return arrived; }));
    EXPECT_EQ(0, Sock_Drain(pair.client));
    char b[8];
    // An open, empty, non-blocking socket gives -1, while a closed one would give 0, so this shows
    // both that the data is gone and that the connection still stands. In blocking mode the call
    // would hang.
    EXPECT_EQ(-1, WSock_recv(pair.client, b, sizeof b, 0)); // all thrown away
    WSock_closesocket(pair.peer);
    pair.peer = INVALID_SOCKET;
    // The close takes time to reach this end, so the drain is repeated until it changes from 0 to
    // -1.
    EXPECT_TRUE(PumpUntil([&] { return Sock_Drain(pair.client) == -1; }, 5000));
    pair.Close();
}

// ------------------------------------------------------------------ connect

struct Connect {
    SOCKET socket = 12345;
    int32_t result = 99;
    uint32_t connected = 0;
    uint32_t id = 0;
    // The host is borrowed, not copied: the task writes the index of the address that worked back
    // into it. The name is needed only for the host cache to learn that index too.
    void Start(HostAddr *host, uint16_t port, const char *name = nullptr)
    {
        SockConnectArgs *a = (SockConnectArgs *)Mem_Calloc(1, sizeof(SockConnectArgs));
        a->socketOut = &socket;
        a->host = host;
        a->port = port;
        a->result = &result;
        a->connectedAddr = &connected;
        a->hostName = name;
        id = Task_Start(Sock_ConnectTask, a, nullptr)->id;
    }
    bool Done(DWORD ms = 10000) { return PumpUntil([this] { return !Task_Exists(id); }, ms); }
};

// Starts from a zeroed record, so lastIndex is 0 and connecting begins at the first address given.
// The list must fit the addr array.
HostAddr Host(std::initializer_list<const char *> addrs)
{
    HostAddr h = {};
    for (const char *a : addrs) h.addr[h.count++] = Addr(a);
    return h;
}

// The first address refuses, the second listens: the second connects, and
// the host cache makes the next connection start there.
TEST_F(Sock, ConnectMovesOnAndRemembersTheAddressThatWorked)
{
    uint16_t port = 0;
    SOCKET l3 = nettest::Listen("127.0.0.3", &port);
    ASSERT_NE(INVALID_SOCKET, l3);
    HostAddr two = Host({"127.0.0.2", "127.0.0.3"});
    // An empty cache puts this name in entry 0, where it is looked for below.
    Host_CacheClear();
    Host_ClearTestNames();
    ASSERT_EQ(0, Host_SetTestName("twohosts", &two));
    HostAddr looked = {};
    int32_t lookResult = 99;
    HostLookupArgs *la = (HostLookupArgs *)Mem_Calloc(1, sizeof(HostLookupArgs));
    la->host = &looked;
    la->hostText = "twohosts";
    la->result = &lookResult;
    ASSERT_TRUE(nettest::RunTask(Host_LookupTask, la));
    ASSERT_EQ(0, lookResult);

    Connect c;
    c.Start(&looked, port, "twohosts");
    ASSERT_TRUE(c.Done());
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(Addr("127.0.0.3"), c.connected);
    EXPECT_EQ(1, looked.lastIndex);
    EXPECT_NE((SOCKET)0, c.socket);
    Sock_Close(c.socket);
    const HostCacheEntry *e = &Host_CacheEntries()[0];
    EXPECT_STREQ("twohosts", e->name);
    // The cache holds its own record, separate from looked, so both must have moved from 0 to 1.
    EXPECT_EQ(1, e->addr.lastIndex);

    // Both listen now; the next connection to the name starts at the second.
    uint16_t same = port;
    SOCKET l2 = INVALID_SOCKET;
    {
        l2 = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Addr("127.0.0.2");
        // Copied without htons because the port from Listen is already in network byte order.
        a.sin_port = same;
        ASSERT_EQ(0, WSock_bind(l2, (sockaddr *)&a, (int)sizeof a));
        ASSERT_EQ(0, WSock_listen(l2, 5));
    }
    HostAddr again = {};
    la = (HostLookupArgs *)Mem_Calloc(1, sizeof(HostLookupArgs));
    la->host = &again;
    la->hostText = "twohosts";
    la->result = &lookResult;
    ASSERT_TRUE(nettest::RunTask(Host_LookupTask, la));
    EXPECT_EQ(1, again.lastIndex);
    Connect d;
    d.Start(&again, port, "twohosts");
    ASSERT_TRUE(d.Done());
    EXPECT_EQ(0, d.result);
    EXPECT_EQ(Addr("127.0.0.3"), d.connected);
    Sock_Close(d.socket);
    WSock_closesocket(l2);
    WSock_closesocket(l3);
    Host_ClearTestNames();
}

TEST_F(Sock, ConnectFailsWhenEveryAddressRefuses)
{
    uint16_t port = 0;
    SOCKET l = nettest::Listen("127.0.0.1", &port);
    WSock_closesocket(l); // nothing listens on the port any more
    HostAddr h = Host({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    // Begins at the last of three, so the other two can be reached only by wrapping round. As no
    // address works, the index must still be 2 afterwards.
    h.lastIndex = 2;
    Connect c;
    c.Start(&h, port);
    ASSERT_TRUE(c.Done());
    EXPECT_EQ(-1, c.result);
    EXPECT_EQ((SOCKET)0, c.socket);
    EXPECT_EQ(2, h.lastIndex);
    EXPECT_EQ(0, SockWait_Used());
}

// A listener whose queue is full drops new connection requests: an address
// that never answers, on loopback.
SOCKET BlackHole(uint16_t *port, std::vector<SOCKET> *fillers)
{
    SOCKET l = nettest::Listen("127.0.0.5", port, 0);
    for (int i = 0; i < 4; i++) {
        SOCKET f = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Addr("127.0.0.5");
        a.sin_port = *port;
        WSock_connect(f, (sockaddr *)&a, (int)sizeof a);
        fillers->push_back(f);
    }
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Addr("127.0.0.5");
    a.sin_port = *port;
    SOCKET first = (*fillers)[0];
    // Connecting the first filler again asks for its state. Waiting here lets the queue be taken
    // before the caller's own connect arrives.
    PumpUntil([&] {
        return WSock_connect(first, (sockaddr *)&a, (int)sizeof a) != 0 &&
               WSock_WSAGetLastError() == 10056;
    });
    return l;
}

TEST_F(Sock, SilentAddressTimesOutAndTheNextOneConnects)
{
    g_Prefs.connectTimeout = 1; // per address at least 15 s all the same
    uint16_t port = 0;
    std::vector<SOCKET> fillers;
    SOCKET hole = BlackHole(&port, &fillers);
    ASSERT_NE(INVALID_SOCKET, hole);
    SOCKET good = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Addr("127.0.0.6");
    a.sin_port = port;
    ASSERT_EQ(0, WSock_bind(good, (sockaddr *)&a, (int)sizeof a));
    ASSERT_EQ(0, WSock_listen(good, 5));

    HostAddr h = Host({"127.0.0.5", "127.0.0.6"});
    DWORD start = GetTickCount();
    Connect c;
    c.Start(&h, port);
    ASSERT_TRUE(c.Done(40000));
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x3A00 gives
    // 0x3B00, or 15104 ms.
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(Addr("127.0.0.6"), c.connected);
    // The lower limit leaves half a second below 15 s for coarse ticks; the upper one shows that
    // only one address was waited out.
    EXPECT_GE(elapsed, 14500u);
    EXPECT_LT(elapsed, 30000u);
    Sock_Close(c.socket);

    // Stopped while it waits: timer, slot and socket are all given back.
    h.lastIndex = 0;
    Connect d;
    d.Start(&h, port);
    for (int i = 0; i < 5; i++) nettest::Turn();
    ASSERT_TRUE(Task_Exists(d.id));
    EXPECT_EQ(1, SockWait_Used());
    Task_KillDeferred(Task_FromId(d.id));
    EXPECT_EQ(-1, d.result);
    EXPECT_EQ((SOCKET)0, d.socket);
    EXPECT_EQ(0, SockWait_Used());

    for (SOCKET f : fillers) WSock_closesocket(f);
    WSock_closesocket(hole);
    WSock_closesocket(good);
}

TEST_F(Sock, ConnectOne)
{
    uint16_t port = 0;
    SOCKET l = nettest::Listen("127.0.0.1", &port);
    // The order matters: the listener is closed for the second case and not opened again.
    struct { bool listening; int32_t result; } cases[] = {{true, 0}, {false, -1}};
    for (const auto &c : cases) {
        if (!c.listening) {
            WSock_closesocket(l);
            l = INVALID_SOCKET;
        }
        SockConnectOneArgs *a = (SockConnectOneArgs *)Mem_Calloc(1, sizeof(SockConnectOneArgs));
        a->socket = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        a->address.sin_family = AF_INET;
        a->address.sin_addr.s_addr = Addr("127.0.0.1");
        a->address.sin_port = port;
        int32_t result = 99;
        a->result = &result;
        // Kept apart because the argument block is handed to the task. This task leaves the socket
        // with its caller even on failure, so it is closed here in both cases, unlike
        // Sock_ConnectTask, which hands back 0.
        SOCKET s = a->socket;
        ASSERT_TRUE(nettest::RunTask(Sock_ConnectOneTask, a));
        EXPECT_EQ(c.result, result) << c.listening;
        Sock_Close(s);
    }
}

} // namespace
