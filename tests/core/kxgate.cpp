// A test stand-in for the alternative socket library "kxgate.dll": every one
// of the 28 functions forwards to the system's library and counts the call.
// Built with KXGATE_WITHOUT_ASYNC_LOOKUP it lacks WSAAsyncGetHostByName, as
// an incomplete library would.
#include <windows.h>

typedef UINT_PTR KxSocket;

static HMODULE g_system;
static volatile LONG g_calls;

static FARPROC KX_Real(const char *name)
{
    if (!g_system) g_system = LoadLibraryA("wsock32.dll");
    return g_system ? GetProcAddress(g_system, name) : nullptr;
}

template <typename Fn>
static Fn KX_Get(const char *name)
{
    InterlockedIncrement(&g_calls);
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(KX_Real(name)));
}

#define KX_EXPORT extern "C" __declspec(dllexport)

// The system's library goes with the gate, so that a test can tell whether
// anything still holds it.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved && g_system) FreeLibrary(g_system);
    return TRUE;
}

KX_EXPORT LONG KXGate_CallCount(void)
{
    return g_calls;
}

KX_EXPORT KxSocket WINAPI accept(KxSocket s, void *addr, int *len)
{
    return KX_Get<KxSocket(WINAPI *)(KxSocket, void *, int *)>("accept")(s, addr, len);
}
KX_EXPORT int WINAPI bind(KxSocket s, const void *name, int len)
{
    return KX_Get<int(WINAPI *)(KxSocket, const void *, int)>("bind")(s, name, len);
}
KX_EXPORT int WINAPI closesocket(KxSocket s)
{
    return KX_Get<int(WINAPI *)(KxSocket)>("closesocket")(s);
}
// Connect faults for the callers' retry rules: the next count connects fail
// with the error, which WSAGetLastError reports until a connect goes through.
static LONG g_failConnects;
static int g_failError;
static int g_connectError;
static LONG g_connects;

KX_EXPORT void KXGate_FailConnects(LONG count, int error)
{
    g_failConnects = count;
    g_failError = error;
    g_connects = 0;
}

KX_EXPORT LONG KXGate_ConnectCount(void)
{
    return g_connects;
}

KX_EXPORT int WINAPI connect(KxSocket s, const void *name, int len)
{
    g_connects++;
    if (g_failConnects > 0) {
        g_failConnects--;
        g_connectError = g_failError;
        InterlockedIncrement(&g_calls);
        return -1;
    }
    g_connectError = 0;
    return KX_Get<int(WINAPI *)(KxSocket, const void *, int)>("connect")(s, name, len);
}
KX_EXPORT int WINAPI getsockname(KxSocket s, void *name, int *len)
{
    return KX_Get<int(WINAPI *)(KxSocket, void *, int *)>("getsockname")(s, name, len);
}
KX_EXPORT USHORT WINAPI htons(USHORT v)
{
    return KX_Get<USHORT(WINAPI *)(USHORT)>("htons")(v);
}
KX_EXPORT ULONG WINAPI htonl(ULONG v)
{
    return KX_Get<ULONG(WINAPI *)(ULONG)>("htonl")(v);
}
KX_EXPORT ULONG WINAPI inet_addr(const char *cp)
{
    return KX_Get<ULONG(WINAPI *)(const char *)>("inet_addr")(cp);
}
KX_EXPORT int WINAPI listen(KxSocket s, int backlog)
{
    return KX_Get<int(WINAPI *)(KxSocket, int)>("listen")(s, backlog);
}
KX_EXPORT USHORT WINAPI ntohs(USHORT v)
{
    return KX_Get<USHORT(WINAPI *)(USHORT)>("ntohs")(v);
}
KX_EXPORT int WINAPI recv(KxSocket s, char *buf, int len, int flags)
{
    return KX_Get<int(WINAPI *)(KxSocket, char *, int, int)>("recv")(s, buf, len, flags);
}
KX_EXPORT int WINAPI send(KxSocket s, const char *buf, int len, int flags)
{
    return KX_Get<int(WINAPI *)(KxSocket, const char *, int, int)>("send")(s, buf, len, flags);
}
KX_EXPORT KxSocket WINAPI socket(int af, int type, int protocol)
{
    return KX_Get<KxSocket(WINAPI *)(int, int, int)>("socket")(af, type, protocol);
}
KX_EXPORT void *WINAPI gethostbyaddr(const char *addr, int len, int type)
{
    return KX_Get<void *(WINAPI *)(const char *, int, int)>("gethostbyaddr")(addr, len, type);
}
KX_EXPORT void *WINAPI gethostbyname(const char *name)
{
    return KX_Get<void *(WINAPI *)(const char *)>("gethostbyname")(name);
}
KX_EXPORT int WINAPI gethostname(char *name, int len)
{
    return KX_Get<int(WINAPI *)(char *, int)>("gethostname")(name, len);
}
KX_EXPORT int WINAPI WSAStartup(WORD version, void *data)
{
    return KX_Get<int(WINAPI *)(WORD, void *)>("WSAStartup")(version, data);
}
KX_EXPORT int WINAPI WSACleanup(void)
{
    return KX_Get<int(WINAPI *)(void)>("WSACleanup")();
}
KX_EXPORT int WINAPI WSAGetLastError(void)
{
    if (g_connectError) {
        InterlockedIncrement(&g_calls);
        return g_connectError;
    }
    return KX_Get<int(WINAPI *)(void)>("WSAGetLastError")();
}
KX_EXPORT BOOL WINAPI WSAIsBlocking(void)
{
    return KX_Get<BOOL(WINAPI *)(void)>("WSAIsBlocking")();
}
KX_EXPORT int WINAPI WSACancelBlockingCall(void)
{
    return KX_Get<int(WINAPI *)(void)>("WSACancelBlockingCall")();
}
KX_EXPORT int WINAPI WSAUnhookBlockingHook(void)
{
    return KX_Get<int(WINAPI *)(void)>("WSAUnhookBlockingHook")();
}
KX_EXPORT FARPROC WINAPI WSASetBlockingHook(FARPROC hook)
{
    return KX_Get<FARPROC(WINAPI *)(FARPROC)>("WSASetBlockingHook")(hook);
}
KX_EXPORT int WINAPI setsockopt(KxSocket s, int level, int name, const char *value, int len)
{
    return KX_Get<int(WINAPI *)(KxSocket, int, int, const char *, int)>("setsockopt")(
        s, level, name, value, len);
}
KX_EXPORT int WINAPI ioctlsocket(KxSocket s, long cmd, ULONG *arg)
{
    return KX_Get<int(WINAPI *)(KxSocket, long, ULONG *)>("ioctlsocket")(s, cmd, arg);
}
KX_EXPORT int WINAPI WSACancelAsyncRequest(HANDLE handle)
{
    return KX_Get<int(WINAPI *)(HANDLE)>("WSACancelAsyncRequest")(handle);
}
KX_EXPORT int WINAPI WSAAsyncSelect(KxSocket s, HWND window, UINT message, long events)
{
    return KX_Get<int(WINAPI *)(KxSocket, HWND, UINT, long)>("WSAAsyncSelect")(s, window, message,
                                                                               events);
}
#ifndef KXGATE_WITHOUT_ASYNC_LOOKUP
KX_EXPORT HANDLE WINAPI WSAAsyncGetHostByName(HWND window, UINT message, const char *name,
                                              char *buf, int len)
{
    return KX_Get<HANDLE(WINAPI *)(HWND, UINT, const char *, char *, int)>(
        "WSAAsyncGetHostByName")(window, message, name, buf, len);
}
#endif
