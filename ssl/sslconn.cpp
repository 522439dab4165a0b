// The SSL connection object, the entry table and the library globals.
#include "ssl/sslconn.h"

#include "crypto/crypthost.h"
#include "ssl/cert.h"
#include "ssl/sslcache.h"
#include "ssl/sslcrypt.h"
#include "ssl/sslhs.h"
#include "ssl/sslrand.h"
#include "ssl/sslrec.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Gives callers the connection's life cycle and its data calls, directly or through SSL_ApiTable,
// and leaves the protocol work to the handshake and record code. Callbacks and SSL_Init come
// first, then SSL_New and the socket and server name, then SSL_Handshake until it gives SSL_DONE,
// then data calls, and SSL_Destroy last. Steps report through c->state, whose bit fields tell
// whether the handshake, a read or a write has finished or the connection failed. The callbacks,
// the error text and the default client-auth mode are shared by all connections.
static SSL_IoFn g_receive;
static SSL_IoFn g_send;
static char SSL_ErrorText[SSL_ERROR_TEXT_SIZE];
static int g_defaultClientAuthMode;
static void (*g_errorHook)(int, int);

void SSL_SetError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and the NUL. The format is interpreted, so finished
    // text has to go through "%s", as in SSL_FailWith.
    vsnprintf(SSL_ErrorText, sizeof SSL_ErrorText, format, args);
    va_end(args);
}

void SSL_ClearError(void)
{
    SSL_ErrorText[0] = '\0';
}

// The trace hook formats its text and does nothing with it.
void SSL_Trace(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

int SSL_Fail(SSL_Connection *c, int code)
{
    // Or-ing in the bit leaves the progress fields readable. A null connection is allowed, and the
    // code still comes back to the caller.
    if (c) c->state |= SSL_STATE_FAILED;
    return code;
}

int SSL_FailWith(SSL_Connection *c, int code, const char *text)
{
    SSL_SetError("%s", text);
    return SSL_Fail(c, code);
}

void SSL_CallReceive(SSL_Connection *c, unsigned char *buffer, int length)
{
    if (!g_receive) {
        // Without a callback nothing would ever fill ioResult, so the failure value is stored
        // here.
        c->ioResult = -1;
        return;
    }
    // The callback gets the address of ioResult and may write to it after returning, so the
    // connection and the buffer must outlive the transfer.
    g_receive(&c->ioResult, c->socket, buffer, length, c->user);
}

void SSL_CallSend(SSL_Connection *c, unsigned char *buffer, int length)
{
    if (!g_send) {
        c->ioResult = -1;
        return;
    }
    g_send(&c->ioResult, c->socket, buffer, length, c->user);
}

void SSL_SetIOCallbacks(SSL_IoFn receive, SSL_IoFn send)
{
    SSL_Trace("SSL_SetIOCallbacks() called");
    g_receive = receive;
    g_send = send;
}

int SSL_Init(int cacheSlots)
{
    SSL_Trace("SSL_Init() called");
    SSL_ClearError();
    // The size goes first because SSL_CacheInit allocates from it; a value below 1 runs the
    // library without a session cache.
    SSL_CacheSetSize(cacheSlots);
    return SSL_CacheInit();
}

void SSL_CleanUp(void)
{
    Cert_CleanUp();
    SSL_CacheFree();
    SSL_RandomDestroy();
}

int SSL_Handshake(SSL_Connection *c)
{
    if (!c) return SSL_FAILED;
    uint32_t state = (uint32_t)SSL_RunHandshake(c);
    // Failure is tested before completion because a connection that finished its handshake keeps
    // the done bit when a later step fails.
    if (state & SSL_STATE_FAILED) return SSL_FAILED;
    if (state & SSL_HANDSHAKE_DONE) return SSL_DONE;
    return SSL_IN_PROGRESS;
}

static void SSL_WipeFree(void *block, size_t size)
{
    // SSL_New zeroes the connection, so fields that were never filled are null and are skipped
    // here. This lets SSL_Destroy take a connection at any stage.
    if (block) CryptHost_WipeFree(block, size);
}

void SSL_Destroy(SSL_Connection *c)
{
    SSL_Trace("SSL_Destroy() called");
    if (!c) return;
    SSL_WipeFree(c->serverCipherSpecs, c->serverCipherSpecsLength);
    if (c->ownCertificate) {
        // The data goes before the item, which holds its pointer and length.
        SSL_WipeFree(c->ownCertificate->data, c->ownCertificate->length);
        CryptHost_Free(c->ownCertificate);
    }
    for (int i = 0; i < 2; i++) SSL_WipeFree(c->ownKey[i], c->ownKeyLength[i]);
    // The session keys.
    SSL_WipeFree(c->readKey, c->readKeyLength);
    SSL_WipeFree(c->writeKey, c->writeKeyLength);
    size_t n;
    if (c->readCipher) {
        // The final calls need a live context, so they come before the free; the length they store
        // in n is not used.
        SSLCrypt_DecryptFinal(c->readCipher, &n);
        SSLCrypt_FreeDecrypt(c->readCipher);
    }
    if (c->writeCipher) {
        SSLCrypt_EncryptFinal(c->writeCipher, &n);
        SSLCrypt_FreeEncrypt(c->writeCipher);
    }
    SSL_WipeFree(c->serverCertificate.data, c->serverCertificate.length);
    // The key copy comes from Cert_ExtractPublicKey, which uses malloc.
    if (c->serverPublicKey) {
        CryptHost_MemFill(c->serverPublicKey, 0, c->serverPublicKeyLength);
        free(c->serverPublicKey);
    }
    SSL_WipeFree(c->encryptedKey, c->encryptedKeyLength);
    SSL_WipeFree(c->pendingMessage, c->pendingLength);
    // The size is measured from the string before the wipe destroys it, with 1 added for the NUL.
    if (c->serverName) SSL_WipeFree(c->serverName, strlen(c->serverName) + 1);
    // This has to be last, since the steps above read their pointers through c. It also wipes the
    // secrets stored inside the object, such as masterKey and clearKey.
    CryptHost_WipeFree(c, sizeof *c);
}

const char *SSL_GetErrorText(int)
{
    // This is the shared buffer itself, so the text changes with the next SSL_SetError or
    // SSL_ClearError; copy it to keep it.
    return SSL_ErrorText;
}

SSL_Connection *SSL_New(void)
{
    SSL_Trace("SSL_New() called");
    SSL_Connection *c = (SSL_Connection *)CryptHost_Alloc(sizeof(SSL_Connection));
    if (!c) return nullptr;
    CryptHost_MemFill(c, 0, sizeof *c);
    c->state = 0;
    c->encryptionOn = 0;
    // The default is copied now, so changing it later affects only connections made afterwards.
    c->clientAuthMode = SSL_DefaultClientAuthMode();
    return c;
}

int SSL_ReceiveData(int *status, SSL_Connection *c, unsigned char *buffer, int length)
{
    SSL_Trace("SSL_ReceiveData() called");
    if (!status || !c || !buffer || length <= 0) {
        if (status) *status = SSL_FAILED;
        return 0;
    }
    // Application data is refused before the handshake is done and after any failure.
    if ((c->state & SSL_STATE_FAILED) || !(c->state & SSL_HANDSHAKE_DONE)) {
        *status = SSL_FAILED;
        return 0;
    }
    int n = _SSL_Recv_Async(c, buffer, length);
    if (c->state & SSL_STATE_FAILED) {
        *status = SSL_FAILED;
        return 0;
    }
    // The count in n is passed on only in this state; otherwise the read is unfinished and the
    // caller has to call again.
    if ((c->state & SSL_READ_MASK) != SSL_READ_AVAILABLE) {
        *status = SSL_IN_PROGRESS;
        return 0;
    }
    // Back to idle, so that the next call starts a new read. Only the low four bits change:
    // 0x01000048 becomes 0x01000040, which leaves a finished write and the done bit in place.
    c->state &= ~(uint32_t)SSL_READ_MASK;
    *status = SSL_DONE;
    return n;
}

int SSL_SendData(int *status, SSL_Connection *c, const unsigned char *data, int length)
{
    SSL_Trace("SSL_SendData() called");
    if (!status || !c || !data || length < 0) {
        if (status) *status = SSL_FAILED;
        return 0;
    }
    if ((c->state & SSL_STATE_FAILED) || !(c->state & SSL_HANDSHAKE_DONE)) {
        *status = SSL_FAILED;
        return -1;
    }
    int rc = SSL_WriteStep(c, data, length);
    // A negative code that came without the failed bit gets it here, so the one test below covers
    // both forms of failure.
    if (rc < 0 && !(c->state & SSL_STATE_FAILED)) SSL_Fail(c, rc);
    if (c->state & SSL_STATE_FAILED) {
        *status = SSL_FAILED;
        return 0;
    }
    if ((c->state & SSL_WRITE_MASK) != SSL_WRITE_COMPLETE) {
        *status = SSL_IN_PROGRESS;
        return 0;
    }
    *status = SSL_DONE;
    // Only the write field returns to idle; totalSent is untouched and still holds the count to
    // return.
    c->state &= ~(uint32_t)SSL_WRITE_MASK;
    return (int)c->totalSent;
}

void SSL_SetSocket(SSL_Connection *c, uintptr_t socket)
{
    if (c) c->socket = socket;
}

void SSL_SetServerName(SSL_Connection *c, const char *host)
{
    if (!c || !host) return;
    // Kept whole: the session cache and the certificate check both need
    // the full name, and a cut one would match another server.
    size_t n = strlen(host);
    char *copy = (char *)CryptHost_Alloc(n + 1);
    if (!copy) return;
    CryptHost_MemCopy(copy, host, n + 1);
    // The old name is released only after the copy exists. A failed allocation therefore keeps the
    // old name, and passing the connection's own serverName also works.
    if (c->serverName) SSL_WipeFree(c->serverName, strlen(c->serverName) + 1);
    c->serverName = copy;
}

int SSL_HandshakeWait(SSL_Connection *c)
{
    if (!c) return SSL_E_STATE;
    // There is no pause or time limit: the loop repeats the handshake step until the failed or the
    // done bit appears.
    for (;;) {
        uint32_t state = (uint32_t)SSL_RunHandshake(c);
        if (state & SSL_STATE_FAILED) return SSL_E_STATE;
        if (state & SSL_HANDSHAKE_DONE) return 0;
    }
}

int SSL_ReceiveWait(SSL_Connection *c, unsigned char *buffer, int length)
{
    if (!c) return -1;
    for (;;) {
        int n = _SSL_Recv_Async(c, buffer, length);
        if (c->state & SSL_STATE_FAILED) return -1;
        // The loop leaves with data only in this state, and then resets the read field just as
        // SSL_ReceiveData does.
        if ((c->state & SSL_READ_MASK) == SSL_READ_AVAILABLE) {
            c->state &= ~(uint32_t)SSL_READ_MASK;
            return n;
        }
    }
}

int SSL_SendWait(SSL_Connection *c, const unsigned char *data, int length)
{
    if (!c || !data) return 0;
    if ((c->state & SSL_STATE_FAILED) || !(c->state & SSL_HANDSHAKE_DONE)) return -1;
    for (;;) {
        int rc = SSL_WriteStep(c, data, length);
        // Setting the failed bit turns a negative code into the condition that ends the loop on
        // the next line.
        if (rc < 0) SSL_Fail(c, rc);
        if (c->state & SSL_STATE_FAILED) return -1;
        if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_COMPLETE) {
            c->state &= ~(uint32_t)SSL_WRITE_MASK;
            return (int)c->totalSent;
        }
    }
}

uintptr_t SSL_GetSocket(SSL_Connection *c)
{
    return c ? c->socket : 0;
}

uintptr_t SSL_GetUserWord(SSL_Connection *c)
{
    return c ? c->user : 0;
}

void SSL_SetUserWord(SSL_Connection *c, uintptr_t user)
{
    if (c) c->user = user;
}

uint32_t SSL_GetState(SSL_Connection *c)
{
    return c ? c->state : 0;
}

int SSL_DefaultClientAuthMode(void)
{
    return g_defaultClientAuthMode;
}

void SSL_SetDefaultClientAuthMode(int mode)
{
    // A mode outside 0 to 2 is ignored and the earlier one stays.
    if (mode >= 0 && mode <= 2) g_defaultClientAuthMode = mode;
}

void SSL_SetClientAuthMode(SSL_Connection *c, int mode)
{
    if (c && mode >= 0 && mode <= 2) c->clientAuthMode = mode;
}

int SSL_ClientAuthEnabled(SSL_Connection *c)
{
    return c && c->clientAuthMode != 0 ? 1 : 0;
}

void SSL_SetOwnCertificate(SSL_Connection *c, CertItem *item)
{
    // The pointer is stored, not a copy. SSL_Destroy frees the item and its data, so the caller
    // must not free them as well.
    if (c) c->ownCertificate = item;
}

unsigned char *SSL_OwnCertificateData(SSL_Connection *c)
{
    // The pointer is borrowed from the connection and is valid until SSL_Destroy.
    return c && c->ownCertificate ? c->ownCertificate->data : nullptr;
}

int SSL_ItemLength(const CertItem *item)
{
    return item ? item->length : 0;
}

void SSL_SetErrorHook(void (*hook)(int a, int b))
{
    g_errorHook = hook;
}

void SSL_CallErrorHook(int a, int b)
{
    // The hook is optional; with none set the call does nothing.
    if (g_errorHook) g_errorHook(a, b);
}

void SSL_FillApiTable(SSL_ApiTable *table)
{
    if (!table) return;
    // Zeroing first makes the two slots that are not assigned below null.
    memset(table, 0, sizeof *table);
    table->setIOCallbacks = SSL_SetIOCallbacks;
    table->init = SSL_Init;
    table->handshake = SSL_Handshake;
    table->destroy = SSL_Destroy;
    table->getErrorText = SSL_GetErrorText;
    table->create = SSL_New;
    table->receiveData = SSL_ReceiveData;
    table->sendData = SSL_SendData;
    table->setSocket = SSL_SetSocket;
    table->setServerName = SSL_SetServerName;
}
