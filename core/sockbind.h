// The socket library, bound at run time.
//
// The program never links the Windows Sockets library: WSock_Load looks the
// library up by name ("wsock32.dll", or "kxgate.dll" with the Use_KX_Gate
// setting) and binds its functions by name, so that the program still starts
// and shows local files on a machine without networking, on Win32s without a
// 32-bit socket stack, or when started with "-local". Every socket call goes
// through a wrapper below; a wrapper calls the library's function, or a
// stand-by that fails at once when no library is bound (or the library lacks
// any of the functions).
//
// Only the types and constants of <winsock2.h> are used; its functions are
// never called directly.
#ifndef CORVEX_CORE_SOCKBIND_H
#define CORVEX_CORE_SOCKBIND_H

#include <winsock2.h>

enum {
    WSOCK_FUNCTION_COUNT = 28,
    WSOCK_VERSION_1_1 = 257,     // requested from the start-up call
};

// Binds the library at start-up; networkWanted is 0 for "-local". 0, or -1
// when the library's start-up call failed (message 20060 was reported; the
// library stays bound and every later operation fails on its own).
int WSock_Load(int networkWanted);
// When a library is bound: its clean-up call's result, and the library is
// released (the stand-bys are bound again). Otherwise 0.
int WSock_Unload(void);
// 1 when a library is loaded and every function was found.
int WSock_IsAvailable(void);
// Copies the start-up data block (nothing for no destination).
void WSock_GetWSAData(WSADATA *destination);
// The name of the index-th function in binding order, or none.
const char *WSock_FunctionName(int index);

// The wrappers; each takes and returns what the function of the same name
// takes and returns.
SOCKET WSock_accept(SOCKET s, struct sockaddr *addr, int *addrlen);
int WSock_bind(SOCKET s, const struct sockaddr *name, int namelen);
int WSock_closesocket(SOCKET s);
int WSock_connect(SOCKET s, const struct sockaddr *name, int namelen);
int WSock_getsockname(SOCKET s, struct sockaddr *name, int *namelen);
u_short WSock_htons(u_short hostshort);
u_long WSock_htonl(u_long hostlong);
unsigned long WSock_inet_addr(const char *cp);
int WSock_listen(SOCKET s, int backlog);
u_short WSock_ntohs(u_short netshort);
int WSock_recv(SOCKET s, char *buf, int len, int flags);
int WSock_send(SOCKET s, const char *buf, int len, int flags);
SOCKET WSock_socket(int af, int type, int protocol);
struct hostent *WSock_gethostbyaddr(const char *addr, int len, int type);
struct hostent *WSock_gethostbyname(const char *name);
int WSock_gethostname(char *name, int namelen);
int WSock_WSAStartup(WORD version, LPWSADATA data);
int WSock_WSACleanup(void);
int WSock_WSAGetLastError(void);
BOOL WSock_WSAIsBlocking(void);
int WSock_WSACancelBlockingCall(void);
int WSock_WSAUnhookBlockingHook(void);
FARPROC WSock_WSASetBlockingHook(FARPROC blockFunc);
int WSock_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
int WSock_ioctlsocket(SOCKET s, long cmd, u_long *argp);
int WSock_WSACancelAsyncRequest(HANDLE asyncTaskHandle);
int WSock_WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent);
HANDLE WSock_WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char *name, char *buf,
                                   int buflen);

#endif
