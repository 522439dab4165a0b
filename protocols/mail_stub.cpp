// Stand-in until mail sending exists: the mailto hand-off refuses, and a
// kept-alive slot can only hold a bare socket.
#include "protocols/mail.h"

#include "core/proto.h"
#include "core/sock.h"
#include "ui/winrec.h"

int32_t Mail_HandleMailto(Request *, WindowRecord *)
{
    return LOAD_REFUSED;
}

void SMTP_ResetConnSlot(KeepAliveSlot *slot)
{
    if (slot->socket != INVALID_SOCKET && slot->socket != 0) Sock_Close(slot->socket);
    slot->socket = INVALID_SOCKET;
    slot->kind = KEEP_FREE;
    slot->idle = slot->inUse = 0;
    slot->address = 0;
    slot->port = 0;
}
