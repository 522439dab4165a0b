// Helpers of the network tests: a running scheduler with the master window,
// loopback sockets on ports the system picks, and a message loop that polls
// with a deadline.
#ifndef CORVEX_TESTS_NET_TEST_UTIL_H
#define CORVEX_TESTS_NET_TEST_UTIL_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/task.h"
#include "ui/errwin.h"
#include "ui/master.h"

#include "../ui/pump_util.h"

namespace nettest {

using testpump::PumpUntil;
using testpump::Turn;

// A setting the test's driver script exported (a port, a folder), or empty.
inline std::string Env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

// The messages held while no window shows them, or empty.
inline std::string Pending()
{
    const char *text = ErrWin_PendingText();
    return text ? text : "";
}

// Runs one step function as a task of its own until it ends.
inline bool RunTask(TaskStateFn fn, void *params, DWORD timeoutMs = 10000)
{
    Task *task = Task_Start(fn, params, nullptr);
    if (!task) return false;
    uint32_t id = task->id;
    return PumpUntil([id] { return !Task_Exists(id); }, timeoutMs);
}

inline uint32_t Addr(const char *dotted)
{
    return (uint32_t)WSock_inet_addr(dotted);
}

// A non-blocking listener on the address and a port the system picks.
inline SOCKET Listen(const char *ip, uint16_t *port, int backlog = 5)
{
    SOCKET s = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Addr(ip);
    a.sin_port = 0;
    int len = (int)sizeof a;
    if (WSock_bind(s, (sockaddr *)&a, len) != 0 || WSock_listen(s, backlog) != 0 ||
        WSock_getsockname(s, (sockaddr *)&a, &len) != 0) {
        WSock_closesocket(s);
        return INVALID_SOCKET;
    }
    if (port) *port = a.sin_port; // network order
    return s;
}

// Polls the listener until a connection arrives (the loop keeps turning).
inline SOCKET Accept(SOCKET listener, DWORD timeoutMs = 10000)
{
    SOCKET got = INVALID_SOCKET;
    PumpUntil(
        [&] {
            got = WSock_accept(listener, nullptr, nullptr);
            return got != INVALID_SOCKET;
        },
        timeoutMs);
    return got;
}

// Sends everything on a blocking-style loop over a non-blocking socket.
inline bool SendAll(SOCKET s, const std::string &data, DWORD timeoutMs = 10000)
{
    size_t sent = 0;
    return PumpUntil(
        [&] {
            while (sent < data.size()) {
                int n = WSock_send(s, data.data() + sent, (int)(data.size() - sent), 0);
                if (n <= 0) return false;
                sent += (size_t)n;
            }
            return true;
        },
        timeoutMs);
}

// Closes with a reset rather than an orderly end: a socket closed with
// unread data resets the connection, whatever its linger setting.
inline void Reset(SOCKET s, SOCKET other)
{
    linger l;
    l.l_onoff = 1;
    l.l_linger = 0;
    WSock_setsockopt(s, SOL_SOCKET, SO_LINGER, (const char *)&l, (int)sizeof l);
    WSock_send(other, "!", 1, 0);
    char c;
    PumpUntil([&] { return WSock_recv(s, &c, 1, MSG_PEEK) == 1; });
    WSock_closesocket(s);
}

// A connected pair over loopback: the task side (client) and the peer.
struct Pair {
    SOCKET client = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
    bool Open()
    {
        uint16_t port = 0;
        SOCKET l = Listen("127.0.0.1", &port);
        if (l == INVALID_SOCKET) return false;
        client = Sock_Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Addr("127.0.0.1");
        a.sin_port = port;
        WSock_connect(client, (sockaddr *)&a, (int)sizeof a);
        peer = Accept(l);
        WSock_closesocket(l);
        if (peer == INVALID_SOCKET) return false;
        // Wait until the client side is connected too.
        return PumpUntil([&] {
            int r = WSock_connect(client, (sockaddr *)&a, (int)sizeof a);
            return r == 0 || WSock_WSAGetLastError() == 10056;
        });
    }
    void Close()
    {
        if (client != INVALID_SOCKET) WSock_closesocket(client);
        if (peer != INVALID_SOCKET) WSock_closesocket(peer);
        client = peer = INVALID_SOCKET;
    }
};

// The scheduler, the wait table, the master window and the system's socket
// library, fresh for every test.
class NetEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref_SetDefaults();
        Task_Init();
        SockWait_Init();
        ASSERT_TRUE(Master_Create());
        ASSERT_EQ(0, WSock_Load(1));
        ASSERT_EQ(1, WSock_IsAvailable());
    }
    void TearDown() override
    {
        Task_KillWindowTasks(nullptr);
        WSock_Unload();
    }
};

} // namespace nettest

#endif
