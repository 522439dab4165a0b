// The reusable connections a load context keeps between its loads: one
// module owns the slots, says which kept connection may serve a load, and
// closes them.
#ifndef CORVEX_CORE_KEEPALIVE_H
#define CORVEX_CORE_KEEPALIVE_H

#include <stdint.h>
#include <winsock2.h>

struct HostAddr;
struct NetBuf;
struct SSL_Connection;

// KeepAliveSlot.kind
enum {
    KEEP_FREE = 0,
    KEEP_FTP = 1,
    KEEP_NEWS = 2,
    KEEP_MAIL = 3,
    KEEP_HTTP = 4,
    KEEP_KIND_COUNT = 5
};

// One reusable connection of a window. The first lives inside the load
// context; the HTTP client chains further ones behind it.
struct KeepAliveSlot {
    int32_t kind;        // KEEP_*
    int32_t idle;        // open and waiting for reuse
    int32_t inUse;       // a load uses it now
    uint32_t address;    // IPv4, network byte order
    SOCKET socket;       // INVALID_SOCKET when none
    uint16_t port;       // network byte order
    NetBuf *input;       // buffered input of the connection
    SSL_Connection *ssl; // session of a secure connection, or none
    char *login;         // whom it serves (see KeepAlive_SameKey): FTP "user\npassword"
                         // (none when anonymous), news "server:port", HTTP
                         // "scheme://host text"; wiped when freed
    KeepAliveSlot *next;
};

// What a load asks of a kept connection.
struct KeepAliveWant {
    int32_t kind;              // KEEP_*
    const HostAddr *host;      // the addresses it may lead to; none: any
    uint16_t port;             // network byte order; 0: any
    const char *key;           // compared with the slot's login by KeepAlive_SameKey
    const KeepAliveSlot *held; // the slot the caller holds already (in use by
                               // it, so still a candidate); none
};

// A socket that is open: neither 0 nor INVALID_SOCKET.
int KeepAlive_HasSocket(SOCKET s);

// Two login keys are the same: both none; or, for keys "scheme://login@host"
// the same scheme, login and port and the same host name in any case (a
// connection whose certificate was checked for one name never carries a load
// for another); any other key to the letter.
int KeepAlive_SameKey(const char *kept, const char *key);

// The slot is of the kind, leads to the address and port, and serves the key.
int KeepAlive_Serves(const KeepAliveSlot *slot, const KeepAliveWant *want);

// The first slot from first on (following next) that serves the want, is not
// in use by another load and whose connection is quiet (nothing left unread,
// not closed by the peer); a serving slot whose connection is not quiet is
// closed on the way. None when no slot serves.
KeepAliveSlot *KeepAlive_Find(KeepAliveSlot *first, const KeepAliveWant *want);

// Wipes the login key (a password must not linger in freed memory) and
// frees it; none is fine. *login is none after.
void KeepAlive_FreeLogin(char **login);
// Test hook: what frees a wiped key (none puts Mem_Free back), so a test can
// look at a key of its own as it is let go.
void KeepAlive_SetKeyFree(void (*freeKey)(void *block));

// What a kind does of its own when its slot closes, after the socket is
// closed and before the slot is emptied (an HTTP slot destroys its SSL
// session). A protocol registers its kind's once it keeps connections of that
// kind; a kind with none registered has nothing of its own.
typedef void (*KeepAliveCloseFn)(KeepAliveSlot *slot);
void KeepAlive_SetKindClose(int32_t kind, KeepAliveCloseFn close);

// Closes the slot's connection and empties it: socket, input chain, the
// kind's own part, the login key (wiped); kind free, not idle, not in use.
// None is fine; an empty slot stays empty. The chain behind it stays.
void KeepAlive_Close(KeepAliveSlot *slot);

#endif
