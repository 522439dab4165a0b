// Client authentication: the configuration's own certificate, keys and
// verification settings attached to a connection, and the digest that
// would answer a server's certificate request. The handshake never sends
// a client certificate, so nothing here runs during one.
#include "ssl/cert.h"

#include "crypto/crypthost.h"
#include "ssl/sslconn.h"
#include "ssl/sslcrypt.h"

#include <stdlib.h>
#include <string.h>

// Copies the process-wide certificate configuration into one connection and, separately, computes
// a two-stage MD5 answer from handshake data. Cert_AttachCredentials drives the first part: it
// duplicates the certificate and keys, hands them to the connection, then has the mode and depth
// copied. The connection owns those copies, and the key accessors only lend pointers to them.
// Cert_State must hold a certificate and private key beforehand, or attaching ends with 6.
int Cert_GetVerifyMode(SSL_Connection *c)
{
    if (!c) return 1;
    c->verifyMode = Cert_State()->verifyMode;
    return 0;
}

int Cert_GetVerifyDepth(SSL_Connection *c)
{
    if (!c) return 1;
    c->verifyDepth = (int16_t)Cert_State()->verifyDepth;
    return 0;
}

uint8_t Cert_ConnVerifyMode(const SSL_Connection *c)
{
    // 255 lies outside the modes 1 to 3, so a null connection cannot be taken for a configured
    // one.
    return c ? c->verifyMode : 255;
}

int16_t Cert_ConnVerifyDepth(const SSL_Connection *c)
{
    return c ? c->verifyDepth : 0;
}

static unsigned char *Copy(const unsigned char *data, size_t length)
{
    unsigned char *copy = (unsigned char *)CryptHost_Alloc(length);
    if (copy) CryptHost_MemCopy(copy, data, length);
    return copy;
}

// The data goes first because its pointer and length are read from the item. The length must still
// be that of the allocation, as it sets how much is wiped.
void Cert_FreeItem(CertItem *item)
{
    if (!item) return;
    if (item->data) CryptHost_WipeFree(item->data, item->length);
    CryptHost_Free(item);
}

// The caller keeps der, since the item holds its own copy. Zero filling starts both status words
// at 0 and leaves data null until the copy succeeds.
static CertItem *NewItem(const unsigned char *der, uint16_t length)
{
    CertItem *item = (CertItem *)CryptHost_Alloc(sizeof *item);
    if (!item) return nullptr;
    CryptHost_MemFill(item, 0, sizeof *item);
    item->type = Cert_DefaultItemType();
    item->data = Copy(der, length);
    if (!item->data) {
        CryptHost_Free(item);
        return nullptr;
    }
    item->length = length;
    return item;
}

int Cert_SetConnItem(SSL_Connection *c, CertItem *item)
{
    if (!c) return 1;
    // Installing the item already held must not free it, or the connection would keep a dangling
    // pointer. A null item just drops the old one.
    if (c->ownCertificate != item) Cert_FreeItem(c->ownCertificate);
    c->ownCertificate = item;
    return 0;
}

// Takes over key without copying it. The old key is wiped by its stored length, so pointer and
// length must change together; a null key stores length 0.
static void ReplaceKey(SSL_Connection *c, int slot, unsigned char *key, uint16_t length)
{
    if (c->ownKey[slot]) CryptHost_WipeFree(c->ownKey[slot], c->ownKeyLength[slot]);
    c->ownKey[slot] = key;
    c->ownKeyLength[slot] = key ? length : 0;
}

int Cert_AttachCredentials(SSL_Connection *c)
{
    if (!c) return 1;
    const CertConfig *conf = Cert_State();
    if (!conf->ownCert || !conf->ownCertLength || !conf->privateKey || !conf->privateKeyLength)
        return 6;
    // Everything is copied before anything is replaced, so a short memory
    // leaves the connection as it was.
    CertItem *item = NewItem(conf->ownCert, conf->ownCertLength);
    unsigned char *publicKey =
        conf->ownKey && conf->ownKeyLength ? Copy(conf->ownKey, conf->ownKeyLength) : nullptr;
    unsigned char *privateKey = Copy(conf->privateKey, conf->privateKeyLength);
    // A missing public key is a failure only when the configuration has one to copy. Whichever
    // copies did succeed are released here, since the connection does not own them yet.
    if (!item || !privateKey || (conf->ownKey && conf->ownKeyLength && !publicKey)) {
        Cert_FreeItem(item);
        if (publicKey) CryptHost_WipeFree(publicKey, conf->ownKeyLength);
        if (privateKey) CryptHost_WipeFree(privateKey, conf->privateKeyLength);
        return 5;
    }
    // Ownership passes to the connection from here on, so the local pointers must not be freed
    // after this.
    Cert_SetConnItem(c, item);
    ReplaceKey(c, SSL_OWN_PUBLIC_KEY, publicKey, conf->ownKeyLength);
    ReplaceKey(c, SSL_OWN_PRIVATE_KEY, privateKey, conf->privateKeyLength);
    if (Cert_GetVerifyMode(c) != 0 || Cert_GetVerifyDepth(c) != 0) return 26;
    return 0;
}

CertItem *Cert_NewOwnCertItem(const char *path)
{
    if (!path) return nullptr;
    size_t n = strlen(path);
    // Cert_LoadOwnCertificate frees the path it is given, even when loading fails, so it gets a
    // malloc copy and the caller's string stays untouched.
    char *owned = (char *)malloc(n + 1);
    if (!owned) return nullptr;
    memcpy(owned, path, n + 1);
    unsigned char *der = nullptr;
    uint16_t length = 0;
    if (Cert_LoadOwnCertificate(owned, &der, &length) != 0 || !der) return nullptr;
    CertItem *item = NewItem(der, length);
    // NewItem has made its own copy, or failed; either way this buffer is finished with. It came
    // from malloc, so it goes back through free and not CryptHost_Free.
    memset(der, 0, length);
    free(der);
    return item;
}

int Cert_ConnItemStatus(SSL_Connection *c)
{
    if (!c) return 1;
    return Cert_StatusToError(c->ownCertificate);
}

int Cert_VerifyItemSignature(const CertItem *item)
{
    if (!item) return 1;
    return Cert_VerifySignature(item->data, item->length);
}

// Lends the stored pointer, which dies when ReplaceKey next fills the slot. A slot without a key
// still returns 0, with a null pointer and length 0, so callers must test the pointer.
static int ConnKey(const SSL_Connection *c, int slot, const unsigned char **der, uint16_t *length)
{
    if (!c || !der || !length) return 1;
    *der = c->ownKey[slot];
    *length = c->ownKeyLength[slot];
    return 0;
}

int Cert_ConnPublicKey(const SSL_Connection *c, const unsigned char **der, uint16_t *length)
{
    return ConnKey(c, SSL_OWN_PUBLIC_KEY, der, length);
}

int Cert_ConnPrivateKey(const SSL_Connection *c, const unsigned char **der, uint16_t *length)
{
    return ConnKey(c, SSL_OWN_PRIVATE_KEY, der, length);
}

int Cert_LoadCrlFile(const char *file)
{
    return Cert_LoadFile(file, nullptr, 1);
}

// Works in two stages: the master key, challenge and connection id give one to three key blocks,
// then those blocks, the request's challenge and the server certificate are digested into the
// answer. out is written only on success.
unsigned char *Cert_ClientAuthResponse(unsigned char out[16], int cipherKind,
                                       const unsigned char *master, uint16_t masterLength,
                                       const unsigned char *challenge, uint16_t challengeLength,
                                       const unsigned char *connectionId, uint16_t connectionIdLength,
                                       const unsigned char *requestChallenge,
                                       uint16_t requestChallengeLength,
                                       const unsigned char *serverCert, uint16_t serverCertLength)
{
    if (!out || cipherKind < 1 || cipherKind > 7) return nullptr;
    unsigned char *km[3] = {nullptr, nullptr, nullptr};
    bool ok = true;
    if (cipherKind == 6) {
        // DES 64: one block of key material, without a digit.
        km[0] = SSLCrypt_Md5(master, masterLength, challenge, challengeLength, connectionId,
                             connectionIdLength, nullptr, 0, nullptr, 0);
        ok = km[0] != nullptr;
    } else {
        int blocks = cipherKind == 7 ? 3 : 2;
        // The ASCII digit makes each block differ. Kind 7 hashes with '0', '1' and '2' for three
        // blocks, the remaining kinds with '0' and '1' for two. A failed digest ends the loop.
        for (int i = 0; i < blocks && ok; i++) {
            const char digit = (char)('0' + i);
            km[i] = SSLCrypt_Md5(master, masterLength, &digit, 1, challenge, challengeLength,
                                 connectionId, connectionIdLength, nullptr, 0);
            ok = km[i] != nullptr;
        }
    }
    unsigned char *digest = nullptr;
    if (ok) {
        const size_t n = SSLCRYPT_MAC_LENGTH;
        // Blocks that were not made go in with length 0, so kind 6 digests one block and kind 7
        // three.
        digest = SSLCrypt_Md5(km[0], n, km[1], km[1] ? n : 0, km[2], km[2] ? n : 0,
                              requestChallenge, requestChallengeLength, serverCert,
                              serverCertLength);
    }
    // The key blocks are released before the failure return, so a digest that failed halfway does
    // not leak the earlier ones.
    for (unsigned char *block : km) SSLCrypt_FreeMac(block);
    if (!digest) return nullptr;
    CryptHost_MemCopy(out, digest, SSLCRYPT_MAC_LENGTH);
    SSLCrypt_FreeMac(digest);
    return out;
}
