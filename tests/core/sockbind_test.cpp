/*
 * Checks what the socket wrappers are bound to: stand-bys that report failure, the system's
 * wsock32.dll, or a kxgate.dll found on the DLL search path. Each test picks a binding through
 * WSock_Load and g_Prefs.useKXGate, then looks at WSock_IsAvailable, at the modules loaded in the
 * process and at what the wrappers return. Connect and receive tasks run on top to show that the
 * binding holds in use. Binding, preference and DLL directory belong to the whole process, so the
 * fixture undoes all three after each test.
 */
#include "core/sockbind.h"

#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/host.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/sock.h"
#include "net_test_util.h"

namespace {

// The test doubles of the alternative library live in folders of their own
// beside the test program, both named "kxgate.dll".
std::string DoubleDir(const char *folder)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char *slash = strrchr(path, '\\');
    // Cutting after the last backslash keeps the separator: "C:\t\app.exe" with "kxgate_full"
    // gives "C:\t\kxgate_full".
    if (slash) slash[1] = '\0';
    return std::string(path) + folder;
}

// Gives -1 both when no gate is loaded and when it lacks the counter. GetModuleHandleA takes no
// reference, so asking does not keep the library in the process.
LONG GateCalls()
{
    HMODULE gate = GetModuleHandleA("kxgate.dll");
    if (!gate) return -1;
    typedef LONG (*CountFn)(void);
    CountFn count = reinterpret_cast<CountFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(gate, "KXGate_CallCount")));
    return count ? count() : -1;
}

class Bind : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref_SetDefaults();
        Task_Init();
        SockWait_Init();
        ASSERT_TRUE(Master_Create());
    }
    void TearDown() override
    {
        // Some tests have already unloaded by now, so a second WSock_Unload has to be harmless.
        WSock_Unload();
        // Null restores the default search order. Without it a later test could still find the
        // double of an earlier one.
        SetDllDirectoryA(nullptr);
        g_Prefs.useKXGate = 0;
    }
    // What a load of an http URL does first: look the host up and connect.
    void ExpectNetworkFailsAtOnce()
    {
        HostAddr host = {};
        host.count = 1;
        host.addr[0] = 0x0100007F;
        // Both outputs start at 99, so the checks for 0 and -1 show that the task wrote them.
        SOCKET s = 99;
        int32_t result = 99;
        SockConnectArgs *a = (SockConnectArgs *)Mem_Calloc(1, sizeof(SockConnectArgs));
        a->socketOut = &s;
        a->host = &host;
        // Port 80 already in network order (bytes 00 50), since the stand-by of htons would answer
        // 0.
        a->port = 0x5000;
        a->result = &result;
        ASSERT_TRUE(nettest::RunTask(Sock_ConnectTask, a, 2000));
        EXPECT_EQ(-1, result);
        EXPECT_EQ((SOCKET)0, s);
    }
};

// "-local": nothing is loaded, every wrapper answers with its stand-by.
TEST_F(Bind, LocalBindsTheStandBys)
{
    // The load returns 0 in every test here, even when no network results; only WSock_IsAvailable
    // tells the two apart.
    ASSERT_EQ(0, WSock_Load(0));
    EXPECT_EQ(0, WSock_IsAvailable());
    EXPECT_EQ(nullptr, GetModuleHandleA("wsock32.dll"));
    EXPECT_EQ(nullptr, GetModuleHandleA("kxgate.dll"));

    char text[16] = "";
    u_long arg = 1;
    WSADATA data;
    // Each result is widened to INT_PTR so that ints, sockets, handles and pointers share one
    // column. Rows must keep the order of WSock_FunctionName, because the loop pairs them by
    // index.
    struct { const char *name; std::function<INT_PTR()> call; INT_PTR expected; } cases[] = {
        {"accept", [] { return (INT_PTR)WSock_accept(1, nullptr, nullptr); }, -1},
        {"bind", [] { return (INT_PTR)WSock_bind(1, nullptr, 0); }, -1},
        {"closesocket", [] { return (INT_PTR)WSock_closesocket(1); }, -1},
        {"connect", [] { return (INT_PTR)WSock_connect(1, nullptr, 0); }, -1},
        {"getsockname", [] { return (INT_PTR)WSock_getsockname(1, nullptr, nullptr); }, -1},
        {"htons", [] { return (INT_PTR)WSock_htons(80); }, 0},
        {"htonl", [] { return (INT_PTR)WSock_htonl(80); }, 0},
        {"inet_addr", [] { return (INT_PTR)WSock_inet_addr("127.0.0.1"); }, 0},
        {"listen", [] { return (INT_PTR)WSock_listen(1, 1); }, -1},
        {"ntohs", [] { return (INT_PTR)WSock_ntohs(80); }, 0},
        {"recv", [&] { return (INT_PTR)WSock_recv(1, text, 1, 0); }, -1},
        {"send", [&] { return (INT_PTR)WSock_send(1, text, 1, 0); }, -1},
        {"socket", [] { return (INT_PTR)WSock_socket(AF_INET, SOCK_STREAM, 0); }, -1},
        {"gethostbyaddr", [] { return (INT_PTR)WSock_gethostbyaddr("abcd", 4, AF_INET); }, 0},
        {"gethostbyname", [] { return (INT_PTR)WSock_gethostbyname("localhost"); }, 0},
        {"gethostname", [&] { return (INT_PTR)WSock_gethostname(text, sizeof text); }, -1},
        {"WSAStartup", [&] { return (INT_PTR)WSock_WSAStartup(257, &data); }, -1},
        {"WSACleanup", [] { return (INT_PTR)WSock_WSACleanup(); }, -1},
        {"WSAGetLastError", [] { return (INT_PTR)WSock_WSAGetLastError(); }, -1},
        {"WSAIsBlocking", [] { return (INT_PTR)WSock_WSAIsBlocking(); }, 0},
        {"WSACancelBlockingCall", [] { return (INT_PTR)WSock_WSACancelBlockingCall(); }, -1},
        {"WSAUnhookBlockingHook", [] { return (INT_PTR)WSock_WSAUnhookBlockingHook(); }, -1},
        {"WSASetBlockingHook", [] { return (INT_PTR)WSock_WSASetBlockingHook(nullptr); }, 0},
        {"setsockopt", [] { return (INT_PTR)WSock_setsockopt(1, 0, 0, nullptr, 0); }, -1},
        {"ioctlsocket", [&] { return (INT_PTR)WSock_ioctlsocket(1, (long)FIONBIO, &arg); }, -1},
        {"WSACancelAsyncRequest", [] { return (INT_PTR)WSock_WSACancelAsyncRequest((HANDLE)1); }, -1},
        {"WSAAsyncSelect", [] { return (INT_PTR)WSock_WSAAsyncSelect(1, nullptr, 0, 0); }, -1},
        {"WSAAsyncGetHostByName",
         [&] { return (INT_PTR)WSock_WSAAsyncGetHostByName(nullptr, 0, "x", text, 1); }, 0},
    };
    // Stops the test before the loop could index past the table when a wrapper has no row.
    ASSERT_EQ((size_t)WSOCK_FUNCTION_COUNT, sizeof cases / sizeof cases[0]);
    for (int i = 0; i < WSOCK_FUNCTION_COUNT; i++) {
        EXPECT_STREQ(WSock_FunctionName(i), cases[i].name);
        EXPECT_EQ(cases[i].expected, cases[i].call()) << cases[i].name;
    }
    ExpectNetworkFailsAtOnce();
    EXPECT_EQ(nullptr, GetModuleHandleA("wsock32.dll")); // still nothing reached the system
    EXPECT_EQ(0, WSock_Unload());
}

TEST_F(Bind, SystemLibrary)
{
    ASSERT_EQ(0, WSock_Load(1));
    EXPECT_EQ(1, WSock_IsAvailable());
    EXPECT_NE(nullptr, GetModuleHandleA("wsock32.dll"));
    WSADATA data;
    // An untouched version field would read 0xCCCC.
    memset(&data, 0xCC, sizeof data);
    WSock_GetWSAData(&data);
    EXPECT_EQ(0x0101, data.wVersion);
    WSock_GetWSAData(nullptr);
    // The swapped bytes prove a real htons, as the stand-by gives 0.
    EXPECT_EQ(WSock_htons(0x1234), 0x3412);

    EXPECT_EQ(0, WSock_Unload());
    EXPECT_EQ(0, WSock_IsAvailable());
    EXPECT_EQ((SOCKET)INVALID_SOCKET, WSock_socket(AF_INET, SOCK_STREAM, 0)); // stand-bys again
}

// With Use_KX_Gate the alternative library is used instead of the system's:
// the calls go through it.
TEST_F(Bind, ForwardingGateIsUsed)
{
    // Has to come before WSock_Load, which is when the library is searched for.
    ASSERT_TRUE(SetDllDirectoryA(DoubleDir("kxgate_full").c_str()));
    g_Prefs.useKXGate = 1;
    ASSERT_EQ(0, WSock_Load(1));
    EXPECT_EQ(1, WSock_IsAvailable());
    ASSERT_NE(nullptr, GetModuleHandleA("kxgate.dll"));
    LONG before = GateCalls();
    EXPECT_GE(before, 1); // the start-up call went through it

    nettest::Pair pair;
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(nettest::SendAll(pair.peer, "via the gate"));
    char buffer[64];
    int32_t result = 99;
    SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof(SockIoArgs));
    *io = {pair.client, buffer, (int32_t)sizeof buffer, &result, 0};
    ASSERT_TRUE(nettest::RunTask(Sock_RecvTask, io));
    // "via the gate" is 12 characters.
    EXPECT_EQ(12, result);
    pair.Close();
    EXPECT_GT(GateCalls(), before + 5);
}

// A gate that lacks one function is refused: no network, and the library is
// released so that nothing can call it.
TEST_F(Bind, GateLackingAFunctionIsRefused)
{
    ASSERT_TRUE(SetDllDirectoryA(DoubleDir("kxgate_lacking").c_str()));
    g_Prefs.useKXGate = 1;
    ASSERT_EQ(0, WSock_Load(1));
    EXPECT_EQ(0, WSock_IsAvailable());
    EXPECT_EQ(nullptr, GetModuleHandleA("kxgate.dll"));
    // A refused gate does not fall back to the system library.
    EXPECT_EQ(nullptr, GetModuleHandleA("wsock32.dll"));
    ExpectNetworkFailsAtOnce();
    EXPECT_EQ(nullptr, GetModuleHandleA("wsock32.dll"));
    EXPECT_EQ(0, WSock_Unload());
}

// Without any gate on the search path the program runs without a network.
TEST_F(Bind, MissingGate)
{
    g_Prefs.useKXGate = 1;
    ASSERT_EQ(0, WSock_Load(1));
    EXPECT_EQ(0, WSock_IsAvailable());
    ExpectNetworkFailsAtOnce();
}

} // namespace
