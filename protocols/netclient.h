// What the protocol clients (gopher, news, FTP, mail, HTTP) share around
// their own state machines: taking over the load's parameter block, the host
// lookup and the connection, and the status line they show while they wait.
// Each client keeps its states; these are the steps every one of them took
// the same way.
#ifndef CORVEX_PROTOCOLS_NETCLIENT_H
#define CORVEX_PROTOCOLS_NETCLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <winsock2.h>

struct HostAddr;
struct LoadContext;
struct Request;

// The client's context (size bytes, zeroed) takes the place of the LoadArgs
// block at *params: *request and *result get the block's (none without one)
// and the block is freed. When memory runs out it is reported, the caller's
// result becomes LOAD_FAILED, the block is left to its frame and the answer
// is none.
void *NetClient_Begin(LoadContext *window, void **params, size_t size, Request **request,
                      int32_t **result);

// Pushes the host lookup of hostText (*port set when the text names one),
// *result 0 or -1 when it is done; notFoundMessage as HostLookupArgs has it
// (0 for the usual). 1 when pushed; 0 when not (running out of memory is
// reported).
int NetClient_PushLookup(LoadContext *window, HostAddr *host, uint16_t *port,
                         const char *hostText, int32_t *result, int32_t notFoundMessage);

// Pushes the connection to the looked-up host: *socketOut the connected
// socket, *result 0 or -1 (set to 0 now), *connectedAddr and *errorOut as
// SockConnectArgs has them (either may be none), hostName for the host
// cache (may be none). 1 when pushed; 0 when not (running out of memory is
// reported).
int NetClient_PushConnect(LoadContext *window, SOCKET *socketOut, HostAddr *host,
                          uint16_t port, int32_t *result, uint32_t *connectedAddr,
                          const char *hostName, int32_t *errorOut);

// Pushes the status text of string id as a progress frame at level (-1:
// none shown) and counts it in *held.
void NetClient_PushStatus(LoadContext *window, int32_t *held, int32_t level, int id);
// Pops one frame the client holds; none held, nothing.
void NetClient_PopStatus(LoadContext *window, int32_t *held);

#endif
