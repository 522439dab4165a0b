// The steps the protocol clients share (protocols/netclient.h).
#include "protocols/netclient.h"

#include "core/err.h"
#include "core/host.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/task.h"
#include "resources/strings.h"

// Gives the protocol clients their common steps: a context of their own, a pushed lookup and
// connection, and a counted status line. A client begins by trading its LoadArgs block for the
// context, then pushes the lookup, and pushes the connection only when the lookup is done. Both
// pushes fill a heap block with pointers to the client's own fields, so the context must outlive
// the pushed task. Results come back through those pointers, not through the return value.
void *NetClient_Begin(LoadContext *window, void **params, size_t size, Request **request,
                      int32_t **result)
{
    LoadArgs *args = (LoadArgs *)*params;
    void *context = Mem_Calloc(1, size);
    if (!context) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (args && args->result) *args->result = LOAD_FAILED;
        return nullptr;
    }
    *request = args ? args->request : nullptr;
    *result = args ? args->result : nullptr;
    // The request and result pointers were read out above; nothing may use the block after this.
    Mem_Free(args);
    *params = context;
    return context;
}

int NetClient_PushLookup(LoadContext *window, HostAddr *host, uint16_t *port,
                         const char *hostText, int32_t *result, int32_t notFoundMessage)
{
    HostLookupArgs *lookup = (HostLookupArgs *)Mem_Calloc(1, sizeof *lookup);
    if (!lookup) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    lookup->host = host;
    lookup->port = port;
    lookup->hostText = hostText;
    lookup->result = result;
    lookup->notFoundMessage = notFoundMessage;
    if (!Task_PushCall(Host_LookupTask, lookup)) {
        // The task never started, so the block is still owned here.
        Mem_Free(lookup);
        return 0;
    }
    return 1;
}

int NetClient_PushConnect(LoadContext *window, SOCKET *socketOut, HostAddr *host,
                          uint16_t port, int32_t *result, uint32_t *connectedAddr,
                          const char *hostName, int32_t *errorOut)
{
    SockConnectArgs *connect = (SockConnectArgs *)Mem_Calloc(1, sizeof *connect);
    if (!connect) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    connect->socketOut = socketOut;
    connect->host = host;
    // The port goes by value, so a port that the lookup sets must be in place before this call.
    connect->port = port;
    connect->result = result;
    connect->connectedAddr = connectedAddr;
    connect->hostName = hostName;
    connect->errorOut = errorOut;
    *result = 0;
    if (!Task_PushCall(Sock_ConnectTask, connect)) {
        Mem_Free(connect);
        return 0;
    }
    return 1;
}

void NetClient_PushStatus(LoadContext *window, int32_t *held, int32_t level, int id)
{
    char text[RES_STRING_SIZE];
    Res_LoadString(id, text, (int)sizeof text);
    Progress_Push(window, level, text);
    (*held)++;
}

void NetClient_PopStatus(LoadContext *window, int32_t *held)
{
    // The count keeps a client from popping a frame that it did not push.
    if (*held <= 0) return;
    Progress_Pop(window);
    (*held)--;
}
