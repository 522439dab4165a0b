// The record reader over arbitrary bytes from the peer, clear and with
// RC4 keys: it delivers, ends or fails, never reads out of bounds.
#include "ssl/sslconn.h"
#include "ssl/sslcrypt.h"
#include "ssl/sslrec.h"

#include "crypto/crypthost.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Plays one fuzz input as the peer's byte stream: Receive hands it out from g_pos onwards, and
// Send claims success and drops the data. The connection starts with its handshake marked done, so
// SSL_ReceiveData reads application records at once. The globals are set anew for each input,
// before the first read.
static const uint8_t *g_data;
static size_t g_size, g_pos;

static void Receive(int *io, uintptr_t, unsigned char *buffer, int length, uintptr_t)
{
    size_t left = g_size - g_pos;
    // Once the input is used up this gives 0 bytes, the end of the peer's stream.
    size_t n = left < (size_t)length ? left : (size_t)length;
    memcpy(buffer, g_data + g_pos, n);
    g_pos += n;
    *io = (int)n;
}

static void Send(int *io, uintptr_t, unsigned char *, int length, uintptr_t)
{
    *io = length;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    SSL_SetIOCallbacks(Receive, Send);
    // The lowest bit decides: 0x03 reads with keys, 0x02 in the clear.
    bool secure = data[0] & 1;
    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;
    SSL_Connection *c = SSL_New();
    if (!c) return 0;
    c->clientRole = 1;
    c->state = SSL_HANDSHAKE_DONE;
    if (secure) {
        static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        c->cipherKind = 2;
        c->readKey = (unsigned char *)CryptHost_Alloc(16);
        c->writeKey = (unsigned char *)CryptHost_Alloc(16);
        if (c->readKey && c->writeKey) {
            memcpy(c->readKey, key, 16);
            memcpy(c->writeKey, key, 16);
            c->readKeyLength = c->writeKeyLength = 16;
            SSL_InstallReadCipher(c);
            SSL_InstallWriteCipher(c);
            // Set last, and only when both keys were allocated and their ciphers installed.
            c->encryptionOn = 1;
        }
    }
    unsigned char buffer[700];
    // The bound ends a run whose status never reaches an end or a failure.
    for (int k = 0; k < 10000; k++) {
        int status = 0;
        int n = SSL_ReceiveData(&status, c, buffer, (int)sizeof buffer);
        if (status == SSL_FAILED || (status == SSL_DONE && n == 0)) break;
        if (n < 0 || n > (int)sizeof buffer) __builtin_trap();
    }
    SSL_Destroy(c);
    return 0;
}
