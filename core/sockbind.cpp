/*
 * Sends each socket call through one table of function pointers, g_slots, so callers need no test
 * for whether networking exists. The table starts as a copy of g_standBys. WSock_Load fills a
 * second copy from the library, swaps it in only when all 28 names were found, and then runs the
 * start-up call through it. WSock_Unload runs the clean-up call, releases the library and puts the
 * stand-bys back. The bound pointers lead into the library's code, so loading and unloading must
 * not overlap with a running socket call.
 */
#include "core/sockbind.h"

#include <string.h>
#include <windows.h>

#include "core/err.h"
#include "core/prefs.h"
#include "resources/strings.h"

// One slot per function, typed as the library declares it.
#define WSOCK_SLOT(name) decltype(&::name) name

// The field order matters because g_standBys is filled by position. Fields with the same
// signature, such as bind and connect or htons and ntohs, could be swapped there without any
// complaint from the compiler.
struct WSockSlots {
    WSOCK_SLOT(accept);
    WSOCK_SLOT(bind);
    WSOCK_SLOT(closesocket);
    WSOCK_SLOT(connect);
    WSOCK_SLOT(getsockname);
    WSOCK_SLOT(htons);
    WSOCK_SLOT(htonl);
    WSOCK_SLOT(inet_addr);
    WSOCK_SLOT(listen);
    WSOCK_SLOT(ntohs);
    WSOCK_SLOT(recv);
    WSOCK_SLOT(send);
    WSOCK_SLOT(socket);
    WSOCK_SLOT(gethostbyaddr);
    WSOCK_SLOT(gethostbyname);
    WSOCK_SLOT(gethostname);
    WSOCK_SLOT(WSAStartup);
    WSOCK_SLOT(WSACleanup);
    WSOCK_SLOT(WSAGetLastError);
    WSOCK_SLOT(WSAIsBlocking);
    WSOCK_SLOT(WSACancelBlockingCall);
    WSOCK_SLOT(WSAUnhookBlockingHook);
    WSOCK_SLOT(WSASetBlockingHook);
    WSOCK_SLOT(setsockopt);
    WSOCK_SLOT(ioctlsocket);
    WSOCK_SLOT(WSACancelAsyncRequest);
    WSOCK_SLOT(WSAAsyncSelect);
    WSOCK_SLOT(WSAAsyncGetHostByName);
};

// The stand-bys: same arguments, ignored; the failure answer of each call.
static SOCKET WSAAPI WSockStub_accept(SOCKET, struct sockaddr *, int *) { return INVALID_SOCKET; }
static int WSAAPI WSockStub_bind(SOCKET, const struct sockaddr *, int) { return -1; }
static int WSAAPI WSockStub_closesocket(SOCKET) { return -1; }
static int WSAAPI WSockStub_connect(SOCKET, const struct sockaddr *, int) { return -1; }
static int WSAAPI WSockStub_getsockname(SOCKET, struct sockaddr *, int *) { return -1; }
// Without a library the byte-order stand-bys answer 0 for every input, so a port or address passed
// through them is lost, not merely left unswapped.
static u_short WSAAPI WSockStub_htons(u_short) { return 0; }
static u_long WSAAPI WSockStub_htonl(u_long) { return 0; }
static unsigned long WSAAPI WSockStub_inet_addr(const char *) { return 0; }
static int WSAAPI WSockStub_listen(SOCKET, int) { return -1; }
static u_short WSAAPI WSockStub_ntohs(u_short) { return 0; }
static int WSAAPI WSockStub_recv(SOCKET, char *, int, int) { return -1; }
static int WSAAPI WSockStub_send(SOCKET, const char *, int, int) { return -1; }
static SOCKET WSAAPI WSockStub_socket(int, int, int) { return INVALID_SOCKET; }
static struct hostent *WSAAPI WSockStub_gethostbyaddr(const char *, int, int) { return nullptr; }
static struct hostent *WSAAPI WSockStub_gethostbyname(const char *) { return nullptr; }
static int WSAAPI WSockStub_gethostname(char *, int) { return -1; }
// WSock_Load returns before its start-up call when nothing is bound, so this answer is reached
// only through WSock_WSAStartup.
static int WSAAPI WSockStub_WSAStartup(WORD, LPWSADATA) { return -1; }
static int WSAAPI WSockStub_WSACleanup(void) { return -1; }
static int WSAAPI WSockStub_WSAGetLastError(void) { return -1; }
static BOOL WSAAPI WSockStub_WSAIsBlocking(void) { return 0; }
static int WSAAPI WSockStub_WSACancelBlockingCall(void) { return -1; }
static int WSAAPI WSockStub_WSAUnhookBlockingHook(void) { return -1; }
static FARPROC WSAAPI WSockStub_WSASetBlockingHook(FARPROC) { return nullptr; }
static int WSAAPI WSockStub_setsockopt(SOCKET, int, int, const char *, int) { return -1; }
static int WSAAPI WSockStub_ioctlsocket(SOCKET, long, u_long *) { return -1; }
static int WSAAPI WSockStub_WSACancelAsyncRequest(HANDLE) { return -1; }
static int WSAAPI WSockStub_WSAAsyncSelect(SOCKET, HWND, u_int, long) { return -1; }
// The null handle is the only sign of failure here. No message will be posted to the window, so a
// caller must not wait for one.
static HANDLE WSAAPI WSockStub_WSAAsyncGetHostByName(HWND, u_int, const char *, char *, int)
{
    return nullptr;
}

static const WSockSlots g_standBys = {
    WSockStub_accept, WSockStub_bind, WSockStub_closesocket, WSockStub_connect,
    WSockStub_getsockname, WSockStub_htons, WSockStub_htonl, WSockStub_inet_addr,
    WSockStub_listen, WSockStub_ntohs, WSockStub_recv, WSockStub_send, WSockStub_socket,
    WSockStub_gethostbyaddr, WSockStub_gethostbyname, WSockStub_gethostname,
    WSockStub_WSAStartup, WSockStub_WSACleanup, WSockStub_WSAGetLastError,
    WSockStub_WSAIsBlocking, WSockStub_WSACancelBlockingCall, WSockStub_WSAUnhookBlockingHook,
    WSockStub_WSASetBlockingHook, WSockStub_setsockopt, WSockStub_ioctlsocket,
    WSockStub_WSACancelAsyncRequest, WSockStub_WSAAsyncSelect, WSockStub_WSAAsyncGetHostByName,
};

// Holds the stand-bys from the start, so a wrapper used before WSock_Load gets a failure answer
// instead of calling a null pointer.
static WSockSlots g_slots = g_standBys;
// Outside WSock_Load, this handle is non-null exactly when g_bound is 1. WSock_Unload relies on it
// to know whether there is anything to clean up.
static HMODULE g_library;
static int g_bound;
static WSADATA g_wsaData;

// Binding order; the slots follow the same order.
static const char *const g_names[WSOCK_FUNCTION_COUNT] = {
    "accept", "bind", "closesocket", "connect", "getsockname", "htons", "htonl",
    "inet_addr", "listen", "ntohs", "recv", "send", "socket", "gethostbyaddr",
    "gethostbyname", "gethostname", "WSAStartup", "WSACleanup", "WSAGetLastError",
    "WSAIsBlocking", "WSACancelBlockingCall", "WSAUnhookBlockingHook", "WSASetBlockingHook",
    "setsockopt", "ioctlsocket", "WSACancelAsyncRequest", "WSAAsyncSelect",
    "WSAAsyncGetHostByName",
};

// Casting through a plain function type keeps the compiler quiet about the
// mismatch between FARPROC and the real signature.
template <typename Fn>
static int WSock_BindOne(HMODULE library, int index, Fn *slot)
{
    FARPROC entry = GetProcAddress(library, g_names[index]);
    // The slot keeps what it held before, which is the stand-by that WSock_Load put there.
    if (!entry) return 0;
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(entry));
    return 1;
}

// Every function is looked up, even after one was missing.
static int WSock_BindAll(HMODULE library, WSockSlots *s)
{
    // The counter i ties each line to g_names: the fifth call passes 4 and looks up "getsockname".
    // The cast in WSock_BindOne hides a wrong pairing, so a new function needs its place in the
    // struct, the stand-bys, the names and this list.
    int found = 0, i = 0;
    found += WSock_BindOne(library, i++, &s->accept);
    found += WSock_BindOne(library, i++, &s->bind);
    found += WSock_BindOne(library, i++, &s->closesocket);
    found += WSock_BindOne(library, i++, &s->connect);
    found += WSock_BindOne(library, i++, &s->getsockname);
    found += WSock_BindOne(library, i++, &s->htons);
    found += WSock_BindOne(library, i++, &s->htonl);
    found += WSock_BindOne(library, i++, &s->inet_addr);
    found += WSock_BindOne(library, i++, &s->listen);
    found += WSock_BindOne(library, i++, &s->ntohs);
    found += WSock_BindOne(library, i++, &s->recv);
    found += WSock_BindOne(library, i++, &s->send);
    found += WSock_BindOne(library, i++, &s->socket);
    found += WSock_BindOne(library, i++, &s->gethostbyaddr);
    found += WSock_BindOne(library, i++, &s->gethostbyname);
    found += WSock_BindOne(library, i++, &s->gethostname);
    found += WSock_BindOne(library, i++, &s->WSAStartup);
    found += WSock_BindOne(library, i++, &s->WSACleanup);
    found += WSock_BindOne(library, i++, &s->WSAGetLastError);
    found += WSock_BindOne(library, i++, &s->WSAIsBlocking);
    found += WSock_BindOne(library, i++, &s->WSACancelBlockingCall);
    found += WSock_BindOne(library, i++, &s->WSAUnhookBlockingHook);
    found += WSock_BindOne(library, i++, &s->WSASetBlockingHook);
    found += WSock_BindOne(library, i++, &s->setsockopt);
    found += WSock_BindOne(library, i++, &s->ioctlsocket);
    found += WSock_BindOne(library, i++, &s->WSACancelAsyncRequest);
    found += WSock_BindOne(library, i++, &s->WSAAsyncSelect);
    found += WSock_BindOne(library, i++, &s->WSAAsyncGetHostByName);
    // With one function missing, found is 27 while i is 28, and the answer is 0. The test of i
    // catches a list whose length no longer matches WSOCK_FUNCTION_COUNT.
    return found == WSOCK_FUNCTION_COUNT && i == WSOCK_FUNCTION_COUNT;
}

// No message box when a library cannot be found.
static HMODULE WSock_LoadQuietly(const char *name)
{
    // The error mode belongs to the whole process, so the old value is put back straight after the
    // load, whether or not it worked.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(name);
    SetErrorMode(previous);
    return library;
}

// Win32s runs 32-bit sockets on top of the 16-bit library; without it the
// 32-bit one must not even be tried.
static int WSock_Win32sLacksSockets(void)
{
    DWORD version = GetVersion();
    // GetVersion clears the top bit on the NT line and sets it on Win32s and Windows 9x. The
    // lowest byte is the major version: Windows 95 gives 4 and leaves with 0, while Win32s on
    // Windows 3.1 gives 3 and goes on to the probe.
    int isNT = (version & 0x80000000u) == 0;
    if (isNT || LOBYTE(LOWORD(version)) >= 4) return 0;
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE probe = LoadLibraryA("winsock.dll");
    SetErrorMode(previous);
    // 16-bit Windows reports load errors as small numbers instead of null. A null handle is below
    // 33 too, so this one test covers both kinds of failure.
    if ((UINT_PTR)probe < 33) return 1;
    FreeLibrary(probe);
    return 0;
}

int WSock_Load(int networkWanted)
{
    // A second load first releases the earlier library, so its start-up call is matched by a
    // clean-up call and its handle is not lost.
    if (g_library) WSock_Unload();
    g_bound = networkWanted ? 1 : 0;
    g_slots = g_standBys;
    memset(&g_wsaData, 0, sizeof g_wsaData);

    // The probe runs only when networking is wanted, so a local start loads no library at all.
    if (g_bound && WSock_Win32sLacksSockets()) g_bound = 0;

    if (g_bound) {
        g_library = WSock_LoadQuietly(g_Prefs.useKXGate ? "kxgate.dll" : "wsock32.dll");
        if (!g_library) {
            g_bound = 0;
        } else {
            // Binding works on a local copy, so a library that lacks some functions cannot leave
            // g_slots half real and half stand-by.
            WSockSlots found = g_standBys;
            if (WSock_BindAll(g_library, &found)) {
                g_slots = found;
            } else {
                // No clean-up call is due here, because the start-up call has not been made yet.
                FreeLibrary(g_library);
                g_library = nullptr;
                g_bound = 0;
            }
        }
    }

    // Having no network counts as success and gives 0. Callers that need to know the difference
    // ask WSock_IsAvailable.
    if (!g_bound) {
        g_slots = g_standBys;
        return 0;
    }
    if (g_slots.WSAStartup(WSOCK_VERSION_1_1, &g_wsaData) != 0) {
        // g_bound stays 1 on this path, so WSock_IsAvailable still answers 1 after the -1. A later
        // WSock_Unload also still makes the clean-up call.
        Err_Report(nullptr, MSG_NETWORK_INIT_FAILED, nullptr, nullptr);
        return -1;
    }
    return 0;
}

int WSock_Unload(void)
{
    if (!g_library) return 0;
    // The clean-up call must come before FreeLibrary, since its code lives in the library. The
    // slots go back to the stand-bys afterwards, so no wrapper can jump into unmapped code.
    int result = g_slots.WSACleanup();
    FreeLibrary(g_library);
    g_library = nullptr;
    g_bound = 0;
    g_slots = g_standBys;
    return result;
}

int WSock_IsAvailable(void)
{
    return g_bound;
}

void WSock_GetWSAData(WSADATA *destination)
{
    // The block is all zeros before the first load and after a load without a library.
    // WSock_Unload does not clear it.
    if (destination) memcpy(destination, &g_wsaData, sizeof g_wsaData);
}

const char *WSock_FunctionName(int index)
{
    if (index < 0 || index >= WSOCK_FUNCTION_COUNT) return nullptr;
    return g_names[index];
}

SOCKET WSock_accept(SOCKET s, struct sockaddr *addr, int *addrlen)
{
    return g_slots.accept(s, addr, addrlen);
}
int WSock_bind(SOCKET s, const struct sockaddr *name, int namelen)
{
    return g_slots.bind(s, name, namelen);
}
int WSock_closesocket(SOCKET s) { return g_slots.closesocket(s); }
int WSock_connect(SOCKET s, const struct sockaddr *name, int namelen)
{
    return g_slots.connect(s, name, namelen);
}
int WSock_getsockname(SOCKET s, struct sockaddr *name, int *namelen)
{
    return g_slots.getsockname(s, name, namelen);
}
u_short WSock_htons(u_short hostshort) { return g_slots.htons(hostshort); }
u_long WSock_htonl(u_long hostlong) { return g_slots.htonl(hostlong); }
unsigned long WSock_inet_addr(const char *cp) { return g_slots.inet_addr(cp); }
int WSock_listen(SOCKET s, int backlog) { return g_slots.listen(s, backlog); }
u_short WSock_ntohs(u_short netshort) { return g_slots.ntohs(netshort); }
// A result of 0 for a non-zero len means that the peer closed the connection in order; only -1 is
// an error.
int WSock_recv(SOCKET s, char *buf, int len, int flags) { return g_slots.recv(s, buf, len, flags); }
int WSock_send(SOCKET s, const char *buf, int len, int flags)
{
    return g_slots.send(s, buf, len, flags);
}
SOCKET WSock_socket(int af, int type, int protocol) { return g_slots.socket(af, type, protocol); }
struct hostent *WSock_gethostbyaddr(const char *addr, int len, int type)
{
    return g_slots.gethostbyaddr(addr, len, type);
}
// The result points to storage owned by the socket library, which later lookups may overwrite.
// Copy what is needed and do not free it.
struct hostent *WSock_gethostbyname(const char *name) { return g_slots.gethostbyname(name); }
int WSock_gethostname(char *name, int namelen) { return g_slots.gethostname(name, namelen); }
// The library counts start-up calls. One made here comes on top of the one in WSock_Load and needs
// its own WSock_WSACleanup.
int WSock_WSAStartup(WORD version, LPWSADATA data) { return g_slots.WSAStartup(version, data); }
int WSock_WSACleanup(void) { return g_slots.WSACleanup(); }
int WSock_WSAGetLastError(void) { return g_slots.WSAGetLastError(); }
BOOL WSock_WSAIsBlocking(void) { return g_slots.WSAIsBlocking(); }
int WSock_WSACancelBlockingCall(void) { return g_slots.WSACancelBlockingCall(); }
int WSock_WSAUnhookBlockingHook(void) { return g_slots.WSAUnhookBlockingHook(); }
FARPROC WSock_WSASetBlockingHook(FARPROC blockFunc) { return g_slots.WSASetBlockingHook(blockFunc); }
int WSock_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen)
{
    return g_slots.setsockopt(s, level, optname, optval, optlen);
}
int WSock_ioctlsocket(SOCKET s, long cmd, u_long *argp) { return g_slots.ioctlsocket(s, cmd, argp); }
int WSock_WSACancelAsyncRequest(HANDLE asyncTaskHandle)
{
    return g_slots.WSACancelAsyncRequest(asyncTaskHandle);
}
int WSock_WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent)
{
    return g_slots.WSAAsyncSelect(s, hWnd, wMsg, lEvent);
}
// The library writes to buf after this call has returned, so buf must stay valid until the
// completion message arrives or the request is cancelled.
HANDLE WSock_WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen)
{
    return g_slots.WSAAsyncGetHostByName(hWnd, wMsg, name, buf, buflen);
}
