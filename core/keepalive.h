// The reusable connections a load context keeps between its loads.
#ifndef CORVEX_CORE_KEEPALIVE_H
#define CORVEX_CORE_KEEPALIVE_H

#include <stdint.h>
#include <winsock2.h>

struct NetBuf;
struct SSL_Connection;

// KeepAliveSlot.kind
enum {
    KEEP_FREE = 0,
    KEEP_FTP = 1,
    KEEP_NEWS = 2,
    KEEP_MAIL = 3,
    KEEP_HTTP = 4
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
    char *login;         // whom it serves: FTP "user\npassword" (none when anonymous),
                         // news "server:port", HTTP "scheme://host text"
    KeepAliveSlot *next;
};

#endif
