// Kept connections: matching a load to one, and closing them.
#include "core/keepalive.h"

#include <string.h>

#include "core/host.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/sock.h"
#include "core/str.h"

// Each kind's own closing, filled by the protocols (KeepAlive_SetKindClose).
static KeepAliveCloseFn g_kindClose[KEEP_KIND_COUNT];
// Never null, because KeepAlive_SetKeyFree puts Mem_Free in place of none.
static void (*g_keyFree)(void *block) = Mem_Free;

int KeepAlive_HasSocket(SOCKET s)
{
    return s != 0 && s != INVALID_SOCKET;
}

int KeepAlive_SameKey(const char *kept, const char *key)
{
    if (!kept || !key) return kept == key;
    const char *a = strstr(kept, "://"), *b = strstr(key, "://");
    if (!a || !b) return !a && !b && strcmp(kept, key) == 0;
    const char *atA = strrchr(a, '@'), *atB = strrchr(b, '@');
    a = atA ? atA + 1 : a + 3;
    b = atB ? atB + 1 : b + 3;
    return a - kept == b - key && memcmp(kept, key, (size_t)(a - kept)) == 0 &&
           Str_CaseCmp(a, b) == 0;
}

int KeepAlive_Serves(const KeepAliveSlot *slot, const KeepAliveWant *want)
{
    if (!slot || !want || slot->kind != want->kind || slot->kind == KEEP_FREE) return 0;
    if (want->port && slot->port != want->port) return 0;
    if (want->host && !HostAddr_Contains(slot->address, want->host)) return 0;
    return KeepAlive_SameKey(slot->login, want->key);
}

KeepAliveSlot *KeepAlive_Find(KeepAliveSlot *first, const KeepAliveWant *want)
{
    for (KeepAliveSlot *s = first; s; s = s->next) {
        // A slot in use is passed over unless it is the caller's own. This test comes before the
        // drain, so another load's unread input is not touched.
        if ((s->inUse && s != want->held) || !KeepAlive_Serves(s, want)) continue;
        if (Sock_Drain(s->socket) == 0) return s;
        // Closing leaves next alone, so the walk can go on from this slot.
        KeepAlive_Close(s);
        if (s == want->held) s->inUse = 1; // the caller still holds it
    }
    return nullptr;
}

void KeepAlive_FreeLogin(char **login)
{
    if (!login || !*login) return;
    // The length comes from the terminator, so the wipe must come before the free and covers the
    // text up to its first zero byte.
    memset(*login, 0, strlen(*login));
    g_keyFree(*login);
    *login = nullptr;
}

void KeepAlive_SetKeyFree(void (*freeKey)(void *block))
{
    g_keyFree = freeKey ? freeKey : Mem_Free;
}

void KeepAlive_SetKindClose(int32_t kind, KeepAliveCloseFn close)
{
    if (kind > KEEP_FREE && kind < KEEP_KIND_COUNT) g_kindClose[kind] = close;
}

void KeepAlive_Close(KeepAliveSlot *slot)
{
    if (!slot) return;
    if (KeepAlive_HasSocket(slot->socket)) Sock_Close(slot->socket);
    slot->socket = INVALID_SOCKET;
    // The hook runs while kind, login and input are still set, but the socket already reads
    // INVALID_SOCKET. The ssl field is not touched here, so clearing it is left to the hook.
    if (slot->kind > KEEP_FREE && slot->kind < KEEP_KIND_COUNT && g_kindClose[slot->kind])
        g_kindClose[slot->kind](slot);
    slot->kind = KEEP_FREE;
    slot->idle = slot->inUse = 0;
    slot->address = 0;
    slot->port = 0;
    NetBuf_FreeChain(slot->input);
    slot->input = nullptr;
    KeepAlive_FreeLogin(&slot->login);
}
