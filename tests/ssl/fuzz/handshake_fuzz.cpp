// The handshake message parsers over arbitrary server messages: the first
// byte picks SERVER-HELLO, SERVER-VERIFY or SERVER-FINISHED, the rest is
// the message. Each accepts, or fails with the failed bit set.
#include "ssl/sslcache.h"
#include "ssl/sslconn.h"
#include "ssl/sslhs.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

static void Io(int *io, uintptr_t, unsigned char *, int length, uintptr_t)
{
    *io = length;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 32768) return 0;
    static bool ready = false;
    if (!ready) {
        SSL_SetIOCallbacks(Io, Io);
        SSL_Init(4);
        ready = true;
    }
    SSL_Connection *c = SSL_New();
    if (!c) return 0;
    SSL_SetServerName(c, "fuzz.test:443");
    c->clientRole = 1;
    c->challengeLength = 16;
    memset(c->challenge, 0x5A, 16);
    // Half the runs offer a session, so a hit takes the resumed path.
    if (data[0] & 0x80) {
        c->sessionIdLength = 16;
        c->masterKeyLength = 16;
        c->cipherKind = 2;
        memcpy(c->cipherSpec, "\x02\x00\x80", 3);
    }
    const unsigned char *m = data + 1;
    int length = (int)(size - 1);
    int rc = 0;
    switch (data[0] % 3) {
    case 0: rc = SSL_ParseServerHello(c, m, length); break;
    case 1: rc = SSL_ParseServerVerify(c, m, length); break;
    default: rc = SSL_ParseServerFinished(c, m, length); break;
    }
    if (rc < 0 && !(c->state & SSL_STATE_FAILED) && !(c->state & SSL_HS_SEND_ERROR))
        __builtin_trap();
    // An ERROR on its way goes out and then fails the handshake.
    for (int k = 0; k < 4 && (c->state & SSL_HS_SEND_ERROR) && !(c->state & SSL_STATE_FAILED); k++)
        SSL_RunHandshake(c);
    SSL_Destroy(c);
    return 0;
}
