// Stand-in until the news client exists: every load through it fails as a load
// does when its server cannot be reached, and a kept-alive slot can only
// hold a bare socket.
#include "protocols/news.h"

#include "core/proto.h"
#include "core/sock.h"
#include "ui/winrec.h"

int32_t News_Load(WindowRecord *, int32_t, void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}

void News_ResetConnSlot(KeepAliveSlot *slot)
{
    if (slot->socket != INVALID_SOCKET && slot->socket != 0) Sock_Close(slot->socket);
    slot->socket = INVALID_SOCKET;
    slot->kind = KEEP_FREE;
    slot->idle = slot->inUse = 0;
    slot->address = 0;
    slot->port = 0;
}
