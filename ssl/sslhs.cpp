// The SSL 2 client handshake.
#include "ssl/sslhs.h"

#include "crypto/crypthost.h"
#include "resources/strings.h"
#include "ssl/cert.h"
#include "ssl/sslcache.h"
#include "ssl/sslcrypt.h"
#include "ssl/sslrand.h"
#include "ssl/sslrec.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs the client side of the SSL 2 handshake as a state machine, one step per call.
// SSL_RunHandshake picks the step from the handshake code in the connection's state. A sending
// step builds its message once, while the write state is idle, and pushes it out over as many
// calls as it takes; a reading step waits for a whole record and hands it to its parser. Each
// finished step writes the code of the next. A failure sets the failed bit, which stops further
// dispatch; for some failures an ERROR message to the server is queued first.
enum {
    CHALLENGE_LENGTH = 16,
    HELLO_FIXED = 11,
    INFO_TEXT_MAX = 944,
    RSA_OUTPUT_MAX = 1024,
};

static const unsigned char kOffered[3] = {0x02, 0x00, 0x80};

// Numbers in SSL 2 messages come high byte first: 01 02 reads as 0x0102. The caller must have
// checked that both bytes are there.
static unsigned Get16(const unsigned char *p)
{
    return ((unsigned)p[0] << 8) | p[1];
}

static void Put16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

// Writing the whole word moves to the next message: read and write
// states start again at 0.
static void SSL_NextState(SSL_Connection *c, uint32_t code)
{
    // The failed bit is the one thing carried over, so that moving on cannot revive a connection
    // that has failed.
    c->state = code | (c->state & SSL_STATE_FAILED);
}

// Wipes before freeing, because a pending message may carry the clear part of the master key. With
// nothing pending it only resets the fields, so error paths may call it twice.
static void SSL_DropPending(SSL_Connection *c)
{
    if (c->pendingMessage) CryptHost_WipeFree(c->pendingMessage, c->pendingLength);
    c->pendingMessage = nullptr;
    c->pendingLength = 0;
}

// ---- Cipher specs ----

int SSL_MatchCipherSpec(const unsigned char *spec)
{
    // The result is both the answer and the cipher kind: 2 for the offered spec, 0 for anything
    // else, including null.
    return spec && memcmp(spec, kOffered, 3) == 0 ? 2 : 0;
}

// Drops the server's specs that the client does not offer and moves the kept ones to the front, in
// the server's order. From 01 00 80 02 00 80 the second triple moves to offset 0 and the length
// falls from 6 to 3. No match leaves length 0, which SSL_ParseServerHello treats as no common
// cipher.
void SSL_ChooseCipher(SSL_Connection *c)
{
    unsigned kept = 0;
    for (unsigned i = 0; i + 3 <= c->serverCipherSpecsLength; i += 3) {
        if (SSL_MatchCipherSpec(c->serverCipherSpecs + i)) {
            memmove(c->serverCipherSpecs + kept, c->serverCipherSpecs + i, 3);
            kept += 3;
        }
    }
    c->serverCipherSpecsLength = (uint16_t)kept;
}

const unsigned char *SSL_OfferedCipherSpecs(int *length)
{
    if (length) *length = 3;
    return kOffered;
}

// The session cache is given a kind, not a spec, so a resumed connection gets its spec back here.
// Kinds other than 2 give three zero bytes. The buffer is static and the next call overwrites it.
const unsigned char *SSL_CachedCipherSpec(int kind)
{
    static unsigned char spec[3];
    if (kind == 2)
        memcpy(spec, kOffered, 3);
    else
        memset(spec, 0, 3);
    return spec;
}

// The kind indexes both tables: 2 gives a 16-byte key and no key argument, 7 gives 24 and 8. Kinds
// 0 and 5 are refused, but a kind outside 0 to 7 returns success with zero lengths, so callers
// have to test for a zero key length, as SSL_MakeMasterKey does.
int SSL_KeyLengths(int kind, int *keyLength, int *keyArgLength)
{
    static const int key[8] = {0, 16, 16, 16, 16, 0, 8, 24};
    static const int arg[8] = {0, 0, 0, 8, 8, 0, 8, 8};
    if (kind == 0 || kind == 5) return SSL_E_CIPHER;
    bool known = kind >= 1 && kind <= 7;
    if (keyLength) *keyLength = known ? key[kind] : 0;
    if (keyArgLength) *keyArgLength = known ? arg[kind] : 0;
    return 0;
}

int SSL_IsX509CertType(int type)
{
    return type == CERT_ITEM_X509 ? 1 : 0;
}

const char *SSL_ErrorName(const unsigned char *code)
{
    static char unknown[32];
    switch (Get16(code)) {
    case SSL2_PE_NO_CIPHER: return "NO CIPHER";
    case SSL2_PE_NO_CERTIFICATE: return "NO CERTIFICATE";
    case SSL2_PE_BAD_CERTIFICATE: return "BAD CERTIFICATE";
    case SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE: return "UNSUPPORTED CERTIFICATE TYPE";
    default:
        snprintf(unknown, sizeof unknown, "UNKNOWN (0x%02x%02x)", code[0], code[1]);
        return unknown;
    }
}

// ---- Sending and reading messages ----

// One step of sending the pending message. 1 once it has gone out whole,
// 0 while in progress, or a negative code (the failed bit set).
static int SSL_SendPending(SSL_Connection *c)
{
    int rc = SSL_WriteHandshakeRecord(c, c->pendingMessage, (int)c->pendingLength);
    if (rc < 0 && !(c->state & SSL_STATE_FAILED)) SSL_Fail(c, rc);
    if (c->state & SSL_STATE_FAILED) {
        SSL_DropPending(c);
        return rc < 0 ? rc : SSL_E_STATE;
    }
    if ((c->state & SSL_WRITE_MASK) != SSL_WRITE_COMPLETE) return 0;
    // A completed write whose byte count differs from the message length gives a negative code
    // while the failed bit is still clear, so callers have to fail the connection themselves when
    // they see it.
    return c->totalSent == c->pendingLength ? 1 : SSL_E_WRITE;
}

static bool SSL_NewPending(SSL_Connection *c, size_t length)
{
    SSL_DropPending(c);
    c->pendingMessage = (unsigned char *)CryptHost_Alloc(length);
    if (!c->pendingMessage) return false;
    CryptHost_MemFill(c->pendingMessage, 0, length);
    c->pendingLength = (uint32_t)length;
    return true;
}

// Runs one read step; the message length once a record is there, -1
// while in progress, or -2 after a failure.
static int SSL_ReadMessage(SSL_Connection *c, unsigned char *buffer)
{
    int n = 0;
    // A parser that succeeds moves on with SSL_NextState, which also resets the read state.
    // Without that the old record would still count as available, and the next step would read
    // nothing and see length 0.
    if ((c->state & SSL_READ_MASK) != SSL_READ_AVAILABLE) {
        n = SSL_ReadHandshakeRecord(c, buffer);
    } else {
        n = 0;
    }
    if (c->state & SSL_STATE_FAILED) return -2;
    if ((c->state & SSL_READ_MASK) != SSL_READ_AVAILABLE) return -1;
    return n < 0 ? 0 : n;
}

// One read step, and the message once it is whole handed to parse; the
// buffer is wiped after.
static int SSL_ReadAndParse(SSL_Connection *c,
                            int (*parse)(SSL_Connection *c, const unsigned char *m, int length))
{
    unsigned char buffer[SSL_HANDSHAKE_BUFFER];
    int n = SSL_ReadMessage(c, buffer);
    if (n == -2) return SSL_E_WRITE;
    if (n == -1) return 0;
    // The message lives in this stack frame only for the step that completes it, so a parser has
    // to copy what it wants to keep.
    int rc = parse(c, buffer, n);
    CryptHost_MemFill(buffer, 0, (size_t)n);
    return rc;
}

// Replaces any pending message with a three-byte ERROR: the type, then the code high byte first.
// errorCode goes to the server, while failCode stays in the connection for SSL_SendErrorStep to
// fail with once the message is out.
int SSL_SendError(SSL_Connection *c, int errorCode, int failCode)
{
    c->errorCode = failCode;
    if (!SSL_NewPending(c, 3)) return SSL_Fail(c, failCode);
    c->pendingMessage[0] = SSL2_MT_ERROR;
    Put16(c->pendingMessage + 1, (unsigned)errorCode);
    SSL_NextState(c, SSL_HS_SEND_ERROR);
    // The first record goes out in this step; the caller sets the text
    // after this, and that text stays whatever the send gives.
    return 0;
}

// The send must not change the text that explains the failure, so the text is saved and put back
// around it. Whether or not the ERROR went out, the connection ends as failed; with nothing
// pending the step goes straight to that end.
int SSL_SendErrorStep(SSL_Connection *c)
{
    char saved[SSL_ERROR_TEXT_SIZE];
    memcpy(saved, SSL_GetErrorText(0), sizeof saved);
    int rc = c->pendingMessage ? SSL_SendPending(c) : 1;
    SSL_SetError("%s", saved);
    if (rc == 0) return 0;
    SSL_DropPending(c);
    return SSL_Fail(c, c->errorCode ? c->errorCode : SSL_E_STATE);
}

// Queues the ERROR and has its first record handed over now.
static int SSL_FailWithError(SSL_Connection *c, int errorCode, int failCode)
{
    // The failure code comes back in either case. If the send ends at once, the connection fails
    // here; otherwise the state stays at SSL_HS_SEND_ERROR and SSL_RunHandshake finishes the job
    // through SSL_SendErrorStep. Callers set their own error text after this returns, and the
    // later step preserves it.
    SSL_SendError(c, errorCode, failCode);
    if (c->state & SSL_STATE_FAILED) return failCode;
    char saved[SSL_ERROR_TEXT_SIZE];
    memcpy(saved, SSL_GetErrorText(0), sizeof saved);
    int rc = SSL_SendPending(c);
    SSL_SetError("%s", saved);
    if (rc != 0) {
        SSL_DropPending(c);
        return SSL_Fail(c, failCode);
    }
    return failCode;
}

// ---- CLIENT-HELLO ----

int SSL_SendClientHello(SSL_Connection *c)
{
    // The message is built only when the write state is idle. Later calls during the same send
    // skip this part, so the challenge and session id stay as they were sent.
    if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        c->clientRole = 1;
        c->sessionIdLength = 0;
        const SSL_SessionSlot *slot =
            c->serverName && *c->serverName ? SSL_CacheLookup(c->serverName) : nullptr;
        // A cached session is used only if all three pieces fit the connection's arrays. Otherwise
        // the hello goes out with an id length of 0, which asks for a full handshake.
        if (slot && slot->sessionIdLength <= sizeof c->sessionId &&
            slot->masterKeyLength <= sizeof c->masterKey && slot->keyArgLength <= sizeof c->keyArg) {
            memcpy(c->sessionId, slot->sessionId, slot->sessionIdLength);
            c->sessionIdLength = slot->sessionIdLength;
            memcpy(c->masterKey, slot->masterKey, slot->masterKeyLength);
            c->masterKeyLength = slot->masterKeyLength;
            memcpy(c->keyArg, slot->keyArg, slot->keyArgLength);
            c->keyArgLength = slot->keyArgLength;
            c->cipherKind = slot->cipherKind;
            memcpy(c->cipherSpec, SSL_CachedCipherSpec(slot->cipherKind), 3);
        }
        const unsigned char *random = SSL_RandomBytes(CHALLENGE_LENGTH);
        if (!random) {
            return SSL_FailWith(c, SSL_E_WRITE, "Couldn't generate random sequence");
        }
        // The challenge is kept because the key digests take it in and SERVER-VERIFY must echo it.
        memcpy(c->challenge, random, CHALLENGE_LENGTH);
        c->challengeLength = CHALLENGE_LENGTH;
        // Nine fixed bytes (type, version and three lengths), one cipher spec, the id and the
        // challenge: 28 bytes without a cached session, 44 with a 16-byte id.
        size_t length = 9 + 3 + c->sessionIdLength + CHALLENGE_LENGTH;
        if (!SSL_NewPending(c, length)) {
            return SSL_FailWith(c, SSL_E_MEMORY, "Out of Memory");
        }
        unsigned char *m = c->pendingMessage;
        m[0] = SSL2_MT_CLIENT_HELLO;
        Put16(m + 1, 0x0002);
        Put16(m + 3, 3);
        Put16(m + 5, c->sessionIdLength);
        Put16(m + 7, CHALLENGE_LENGTH);
        memcpy(m + 9, kOffered, 3);
        memcpy(m + 12, c->sessionId, c->sessionIdLength);
        memcpy(m + 12 + c->sessionIdLength, c->challenge, CHALLENGE_LENGTH);
    }
    int rc = SSL_SendPending(c);
    if (rc < 0) {
        if (rc == SSL_E_WRITE && !(c->state & SSL_STATE_FAILED)) {
            SSL_SetError("Couldn't write Client Hello");
            SSL_DropPending(c);
            return SSL_Fail(c, SSL_E_WRITE);
        }
        return rc;
    }
    if (rc == 0) return 0;
    SSL_DropPending(c);
    SSL_NextState(c, SSL_HS_SERVER_HELLO);
    return 0;
}

// ---- SERVER-HELLO ----

static int SSL_ServerError(SSL_Connection *c, const unsigned char *m)
{
    if (Get16(m + 1) == SSL2_PE_NO_CIPHER) {
        return SSL_FailWith(c, SSL_E_CIPHER, "Couldn't agree on a cipher");
    }
    SSL_SetError("unexpected %s error from server", SSL_ErrorName(m + 1));
    return SSL_Fail(c, SSL_E_READ);
}

static const char *(*g_textSource)(int id);

void SSL_SetTextSource(const char *(*text)(int id))
{
    g_textSource = text;
}

static const char *SSL_Text(int id)
{
    const char *text = g_textSource ? g_textSource(id) : nullptr;
    return text ? text : "";
}

static const char *SSL_RefusalReason(int result)
{
    switch (result) {
    case CERT_UNTRUSTED_ISSUER: return SSL_Text(MSG_SSL_ISSUER_UNTRUSTED);
    case CERT_BAD_DER: return SSL_Text(MSG_SSL_CERT_UNREADABLE);
    case CERT_BAD_SIGNATURE: return "Certificate has invalid signature.";
    case CERT_NOT_CHECKED: return "";
    case CERT_PENDING: return "Certificate is still pending";
    case CERT_EXPIRED: return "Certificate has expired";
    case CERT_REVOKED: return "Certificate has been revoked";
    case CERT_CHAIN_PENDING: return "Issuing certificate is still pending";
    case CERT_CHAIN_EXPIRED: return "Issuing certificate has expired";
    case CERT_CHAIN_REVOKED: return "Issuing certificate has been revoked";
    case CERT_HOST_MISMATCH: return "Certificate does not name the server";
    default: return "Internal error";
    }
}

// ERROR 00 04, then the refusal text with the certificate's description.
static int SSL_RefuseCertificate(SSL_Connection *c, int result)
{
    // The ERROR is queued before the refusal text is built, because SSL_FailWithError puts the old
    // error text back. The new text has to be set last to be the one that stays.
    int rc = SSL_FailWithError(c, SSL2_PE_BAD_CERTIFICATE, SSL_E_CERT);
    char text[SSL_ERROR_TEXT_SIZE];
    snprintf(text, sizeof text, "Bad Certificate from server. Couldn't Authenticate.%s",
             SSL_RefusalReason(result));
    char *info = Cert_InfoText(&c->serverCertificate);
    if (info) {
        size_t used = strlen(text);
        size_t room = sizeof text - 1 - used;
        size_t n = strlen(info);
        if (n > INFO_TEXT_MAX) n = INFO_TEXT_MAX;
        if (n > room) n = room;
        memcpy(text + used, info, n);
        text[used + n] = '\0';
        free(info);
    }
    SSL_SetError("%s", text);
    return rc;
}

// Takes the short path: SSL_SendClientHello already loaded the master key, key argument and cipher
// from the cache, so only the new connection id is needed before the keys are derived. The
// certificate check and CLIENT-MASTER-KEY are left out.
static int SSL_ResumeFromHello(SSL_Connection *c, const unsigned char *m, int length)
{
    unsigned idLength = Get16(m + 9);
    if (idLength < 16 || idLength > 32) {
        SSL_SetError("Protocol Error: connection ID length(%d) breaks protocol", (int)idLength);
        return SSL_Fail(c, SSL_E_READ);
    }
    // The certificate and cipher specs of a resumed hello are not used,
    // but the id is found after them.
    size_t at = HELLO_FIXED + (size_t)Get16(m + 5) + Get16(m + 7);
    if (at + idLength > (size_t)length) {
        return SSL_FailWith(c, SSL_E_READ, "Server-Hello message incomplete");
    }
    memcpy(c->connectionId, m + at, idLength);
    c->connectionIdLength = (uint16_t)idLength;
    // The new connection id must be in place first, since it goes into the digests. Together with
    // the new challenge it makes the keys differ from the earlier session's, although the master
    // key is the same.
    int rc = SSL_DeriveKeys(c);
    if (rc < 0) return SSL_Fail(c, rc);
    if (SSL_InstallWriteCipher(c) < 0 || SSL_InstallReadCipher(c) < 0) {
        return SSL_FailWith(c, SSL_E_CIPHER, "Couldn't initialize cipher stream\n");
    }
    SSL_NextState(c, SSL_HS_SERVER_VERIFY);
    return 0;
}

// In a full hello the lengths are checked before the variable parts are copied. Then the cipher is
// agreed, the certificate and host name are judged, and the public key is taken out last, so the
// key of a refused certificate never serves to encrypt a master key.
int SSL_ParseServerHello(SSL_Connection *c, const unsigned char *m, int length)
{
    if (length < 3) {
        return SSL_FailWith(c, SSL_E_READ, "Server didn't say Hello");
    }
    if (m[0] == SSL2_MT_ERROR) return SSL_ServerError(c, m);
    if (length < HELLO_FIXED || m[0] != SSL2_MT_SERVER_HELLO) {
        return SSL_FailWith(c, SSL_E_READ, "Expected Server-Hello message");
    }
    // A session hit counts only if this client offered an id. Otherwise the hit byte is ignored
    // and the hello is read as a full one.
    if (m[1] != 0 && c->sessionIdLength != 0) return SSL_ResumeFromHello(c, m, length);

    // The offered session was not taken up, so the master key and session id that
    // SSL_SendClientHello loaded from the cache are voided by their lengths.
    c->masterKeyLength = 0;
    c->sessionIdLength = 0;
    c->encryptionOn = 0;
    if (!SSL_IsX509CertType(m[2])) {
        int rc = SSL_FailWithError(c, SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE, SSL_E_READ);
        SSL_SetError("Server sent an unsupported certificate type (%d)", (int)m[2]);
        return rc;
    }
    unsigned certLength = Get16(m + 5), specsLength = Get16(m + 7), idLength = Get16(m + 9);
    c->serverCertificate.type = m[2];
    c->serverVersion = (uint16_t)Get16(m + 3);
    if (specsLength == 0) {
        int rc = SSL_FailWithError(c, SSL2_PE_NO_CIPHER, SSL_E_CIPHER);
        SSL_SetError("Couldn't agree on a cipher with server");
        return rc;
    }
    if (specsLength % 3 != 0) {
        return SSL_FailWith(c, SSL_E_READ, "Protocol Error: cipher specs from server corrupted");
    }
    if (idLength < 16 || idLength > 32) {
        SSL_SetError("Protocol Error: connection ID length(%d) breaks protocol", (int)idLength);
        return SSL_Fail(c, SSL_E_READ);
    }
    if (certLength == 0) {
        int rc = SSL_FailWithError(c, SSL2_PE_NO_CERTIFICATE, SSL_E_CERT);
        SSL_SetError("Server didn't send a certificate");
        return rc;
    }
    // The lengths must account for every byte of the message: a 500-byte certificate, 3 spec bytes
    // and a 16-byte id make 11 + 500 + 3 + 16 = 530, and any other length is refused. This keeps
    // the copies below inside the message.
    if ((size_t)HELLO_FIXED + certLength + specsLength + idLength != (size_t)length) {
        return SSL_FailWith(c, SSL_E_READ, "Server-Hello message incomplete");
    }
    // A second hello on the same connection replaces what the first left.
    if (c->serverCertificate.data)
        CryptHost_WipeFree(c->serverCertificate.data, c->serverCertificate.length);
    if (c->serverCipherSpecs) CryptHost_WipeFree(c->serverCipherSpecs, c->serverCipherSpecsLength);
    c->serverCertificate.data = (unsigned char *)CryptHost_Alloc(certLength);
    c->serverCipherSpecs = (unsigned char *)CryptHost_Alloc(specsLength);
    c->serverCertificate.length = c->serverCertificate.data ? (uint16_t)certLength : 0;
    c->serverCipherSpecsLength = c->serverCipherSpecs ? (uint16_t)specsLength : 0;
    if (!c->serverCertificate.data || !c->serverCipherSpecs) {
        return SSL_FailWith(c, SSL_E_MEMORY, "Out of Memory");
    }
    memcpy(c->serverCertificate.data, m + HELLO_FIXED, certLength);
    memcpy(c->serverCipherSpecs, m + HELLO_FIXED + certLength, specsLength);
    memcpy(c->connectionId, m + HELLO_FIXED + certLength + specsLength, idLength);
    c->connectionIdLength = (uint16_t)idLength;

    SSL_ChooseCipher(c);
    if (c->serverCipherSpecsLength == 0) {
        int rc = SSL_FailWithError(c, SSL2_PE_NO_CIPHER, SSL_E_CIPHER);
        SSL_SetError("Couldn't agree on a cipher with server");
        return rc;
    }
    memcpy(c->cipherSpec, c->serverCipherSpecs, 3);
    c->cipherKind = SSL_MatchCipherSpec(c->cipherSpec);

    int result = Cert_StatusToError(&c->serverCertificate);
    if (!Cert_Acceptable(result)) return SSL_RefuseCertificate(c, result);
    // Fails closed: a connection without a name names no certificate.
    int host = Cert_CheckHost(&c->serverCertificate, c->serverName);
    if (host != 0) return SSL_RefuseCertificate(c, CERT_HOST_MISMATCH);

    if (c->serverPublicKey) {
        CryptHost_MemFill(c->serverPublicKey, 0, c->serverPublicKeyLength);
        free(c->serverPublicKey);
    }
    c->serverPublicKey = nullptr;
    c->serverPublicKeyLength = 0;
    if (Cert_ExtractPublicKey(c->serverCertificate.data, c->serverCertificate.length,
                              &c->serverPublicKey, &c->serverPublicKeyLength) != 0) {
        int rc = SSL_FailWithError(c, SSL2_PE_BAD_CERTIFICATE, SSL_E_CERT);
        SSL_SetError("Bad Certificate from server couldn't authenticate");
        return rc;
    }
    SSL_NextState(c, SSL_HS_CLIENT_MASTER_KEY);
    return 0;
}

int SSL_GetServerHello(SSL_Connection *c)
{
    return SSL_ReadAndParse(c, SSL_ParseServerHello);
}

// ---- CLIENT-MASTER-KEY ----

const unsigned char *SSL_EncryptMasterKey(const unsigned char *bytes, int count,
                                          const unsigned char *spki, int spkiLength,
                                          int *outLength)
{
    // Static so that the ciphertext outlives the context, whose own buffer is wiped when it is
    // freed. The next call overwrites it, so the caller copies it at once.
    static unsigned char out[RSA_OUTPUT_MAX];
    *outLength = 0;
    SSLCrypt_Context *ctx = SSLCrypt_NewRsaEncrypt(spki, (size_t)spkiLength);
    if (!ctx) {
        SSL_SetError("Couldn't initialize RSA encryption with servers public key");
        return nullptr;
    }
    // The padding must be unpredictable: its generator is seeded from the
    // SSL generator, which the toolkit would otherwise leave unseeded.
    if (SSL_RandomSeedGenerator(ctx->random) != 0) {
        SSLCrypt_FreeEncrypt(ctx);
        return nullptr;
    }
    size_t n1 = 0, n2 = 0;
    const unsigned char *p = SSLCrypt_EncryptUpdate(ctx, bytes, (size_t)count, &n1);
    bool ok = p && n1 <= sizeof out;
    // Copied now, because SSLCrypt_EncryptFinal clears the buffer that p points into. The final
    // bytes are then appended at n1, and each copy is preceded by a check against the size of out.
    if (ok) memcpy(out, p, n1);
    p = ok ? SSLCrypt_EncryptFinal(ctx, &n2) : nullptr;
    ok = p && n1 + n2 <= sizeof out;
    if (ok) memcpy(out + n1, p, n2);
    SSLCrypt_FreeEncrypt(ctx);
    if (!ok || n1 + n2 == 0) return nullptr;
    *outLength = (int)(n1 + n2);
    return out;
}

// Draws a random master key and splits it: the first part travels in the clear and only the rest
// is encrypted to the server's public key. Kind 2 has a 16-byte key with 11 bytes clear, so 5
// bytes are secret. On success the caller owns the block in encrypted; on failure none was handed
// over.
int SSL_MakeMasterKey(int kind, const unsigned char *spki, int spkiLength,
                      unsigned char *master, uint16_t *masterLength, unsigned char **encrypted,
                      uint16_t *encryptedLength, unsigned char *clearKey, uint16_t *clearLength,
                      unsigned char *keyArg, uint16_t *keyArgLength)
{
    int keyLength = 0, argLength = 0;
    if (SSL_KeyLengths(kind, &keyLength, &argLength) < 0 || keyLength == 0) return SSL_E_CIPHER;
    const unsigned char *random = SSL_RandomBytes(keyLength);
    if (!random) return SSL_E_STATE;
    memcpy(master, random, (size_t)keyLength);
    *masterLength = (uint16_t)keyLength;
    *keyArgLength = 0;
    if (kind == 3 || kind == 4 || kind == 6 || kind == 7) {
        random = SSL_RandomBytes(argLength);
        if (!random) return SSL_E_STATE;
        memcpy(keyArg, random, (size_t)argLength);
        *keyArgLength = (uint16_t)argLength;
    }
    int clear = kind == 2 || kind == 4 ? 11 : 0;
    memcpy(clearKey, master, (size_t)clear);
    *clearLength = (uint16_t)clear;
    int outLength = 0;
    const unsigned char *enc =
        SSL_EncryptMasterKey(master + clear, keyLength - clear, spki, spkiLength, &outLength);
    if (!enc || outLength == 0) {
        SSL_SetError("Couldn't encrypt master key with server's public key");
        return SSL_E_STATE;
    }
    *encrypted = (unsigned char *)CryptHost_Alloc((size_t)outLength);
    if (!*encrypted) {
        SSL_SetError("Out of Memory");
        return SSL_E_MEMORY;
    }
    memcpy(*encrypted, enc, (size_t)outLength);
    *encryptedLength = (uint16_t)outLength;
    return 0;
}

int SSL_SendRSAClientMasterKey(SSL_Connection *c)
{
    // Making the key belongs in the idle branch: running it again during the send would replace
    // the master key while the old one is on its way to the server.
    if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        if (c->encryptedKey) CryptHost_WipeFree(c->encryptedKey, c->encryptedKeyLength);
        c->encryptedKey = nullptr;
        c->encryptedKeyLength = 0;
        int rc = SSL_MakeMasterKey(c->cipherKind, c->serverPublicKey, c->serverPublicKeyLength,
                                   c->masterKey, &c->masterKeyLength, &c->encryptedKey,
                                   &c->encryptedKeyLength, c->clearKey, &c->clearKeyLength,
                                   c->keyArg, &c->keyArgLength);
        if (rc < 0) return SSL_Fail(c, rc);
        // Ten fixed bytes, then the clear part, the encrypted part and the key argument. For kind
        // 2 with a 128-byte RSA result that is 10 + 11 + 128 + 0 = 149.
        size_t length = 10 + (size_t)c->clearKeyLength + c->encryptedKeyLength + c->keyArgLength;
        if (!SSL_NewPending(c, length)) {
            return SSL_FailWith(c, SSL_E_MEMORY, "Out of Memory");
        }
        unsigned char *m = c->pendingMessage;
        m[0] = SSL2_MT_CLIENT_MASTER_KEY;
        memcpy(m + 1, c->cipherSpec, 3);
        Put16(m + 4, c->clearKeyLength);
        Put16(m + 6, c->encryptedKeyLength);
        Put16(m + 8, c->keyArgLength);
        memcpy(m + 10, c->clearKey, c->clearKeyLength);
        memcpy(m + 10 + c->clearKeyLength, c->encryptedKey, c->encryptedKeyLength);
        memcpy(m + 10 + c->clearKeyLength + c->encryptedKeyLength, c->keyArg, c->keyArgLength);
        CryptHost_WipeFree(c->encryptedKey, c->encryptedKeyLength);
        c->encryptedKey = nullptr;
    }
    int rc = SSL_SendPending(c);
    if (rc < 0) {
        SSL_DropPending(c);
        return SSL_Fail(c, rc);
    }
    if (rc == 0) return 0;
    SSL_DropPending(c);
    // The keys are derived and the ciphers installed only after the message is out whole, because
    // CLIENT-MASTER-KEY must travel unencrypted: the server cannot have the key before it has read
    // it.
    rc = SSL_DeriveKeys(c);
    if (rc < 0) return SSL_Fail(c, rc);
    if (SSL_InstallWriteCipher(c) < 0 || SSL_InstallReadCipher(c) < 0) {
        return SSL_FailWith(c, SSL_E_CIPHER, "Couldn't initialize cipher stream\n");
    }
    SSL_NextState(c, SSL_HS_SERVER_VERIFY);
    return 0;
}

// Turns the master key, challenge and connection id into the two record keys, so all three must be
// set before the call. The old keys are wiped only once the new ones exist, so a failure leaves
// the connection's keys as they were.
int SSL_DeriveKeys(SSL_Connection *c)
{
    unsigned char *k0 = nullptr, *k1 = nullptr;
    size_t n0 = 0, n1 = 0;
    if (!SSLCrypt_KeyMaterial(c->cipherSpec, c->masterKey, c->masterKeyLength, c->challenge,
                              c->challengeLength, c->connectionId, c->connectionIdLength, &k0,
                              &n0, &k1, &n1)) {
        SSL_SetError("Couldn't initialize cipher stream\n");
        return SSL_E_CIPHER;
    }
    if (c->readKey) CryptHost_WipeFree(c->readKey, c->readKeyLength);
    if (c->writeKey) CryptHost_WipeFree(c->writeKey, c->writeKeyLength);
    // The first block is the client's read key and the server's write key, so the two roles swap
    // them.
    if (c->clientRole) {
        c->readKey = k0, c->readKeyLength = (uint32_t)n0;
        c->writeKey = k1, c->writeKeyLength = (uint32_t)n1;
    } else {
        c->readKey = k1, c->readKeyLength = (uint32_t)n1;
        c->writeKey = k0, c->writeKeyLength = (uint32_t)n0;
    }
    c->encryptionOn = 1;
    return 0;
}

// Rebuilds the master key from its clear part and the RSA-decrypted rest, the reverse of the split
// in SSL_MakeMasterKey: for kind 2, 11 clear and 5 decrypted bytes give 16.
int SSL_DecryptWithOwnKey(SSL_Connection *c)
{
    SSLCrypt_Context *ctx = SSLCrypt_NewRsaDecrypt(c->ownKey[1], c->ownKeyLength[1]);
    if (!ctx) {
        return SSL_FailWith(c, SSL_E_STATE, "Couldn't initialize RSA Decryption with private key");
    }
    size_t n1 = 0, n2 = 0;
    unsigned char secret[RSA_OUTPUT_MAX];
    const unsigned char *p = SSLCrypt_DecryptUpdate(ctx, c->encryptedKey, c->encryptedKeyLength, &n1);
    bool ok = p && n1 <= sizeof secret;
    if (ok) memcpy(secret, p, n1);
    p = ok ? SSLCrypt_DecryptFinal(ctx, &n2) : nullptr;
    ok = p && n1 + n2 <= sizeof secret && c->clearKeyLength + n1 + n2 <= sizeof c->masterKey;
    if (ok) memcpy(secret + n1, p, n2);
    SSLCrypt_FreeDecrypt(ctx);
    if (ok) {
        memcpy(c->masterKey, c->clearKey, c->clearKeyLength);
        memcpy(c->masterKey + c->clearKeyLength, secret, n1 + n2);
        c->masterKeyLength = (uint16_t)(c->clearKeyLength + n1 + n2);
        c->encryptionOn = 1;
    }
    CryptHost_MemFill(secret, 0, sizeof secret);
    return ok ? 0 : SSL_Fail(c, SSL_E_STATE);
}

// ---- SERVER-VERIFY ----

int SSL_ParseServerVerify(SSL_Connection *c, const unsigned char *m, int length)
{
    if (length < 3) {
        return SSL_FailWith(c, SSL_E_READ, "Didn't receive expected Server-Verify mesgsage from server");
    }
    if (m[0] == SSL2_MT_ERROR) return SSL_ServerError(c, m);
    if (m[0] != SSL2_MT_SERVER_VERIFY) {
        return SSL_FailWith(c, SSL_E_READ, "Didn't receive expected Server-Verify mesgsage from server");
    }
    if (length != c->challengeLength + 1) {
        return SSL_FailWith(c, SSL_E_READ, "Incorrect length on Server-Verify message from server");
    }
    // The echo arrives under the new keys, so a match shows that the server could recover the
    // master key.
    if (memcmp(m + 1, c->challenge, c->challengeLength) != 0) {
        return SSL_FailWith(c, SSL_E_READ, "Server failed to send correct challenge data");
    }
    SSL_NextState(c, SSL_HS_CLIENT_FINISHED);
    return 0;
}

int SSL_GetServerVerify(SSL_Connection *c)
{
    return SSL_ReadAndParse(c, SSL_ParseServerVerify);
}

// ---- CLIENT-FINISHED ----

int SSL_SendClientFinishedV2(SSL_Connection *c)
{
    if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        if (!SSL_NewPending(c, 1 + (size_t)c->connectionIdLength)) {
            return SSL_FailWith(c, SSL_E_MEMORY, "Out of Memory");
        }
        c->pendingMessage[0] = SSL2_MT_CLIENT_FINISHED;
        memcpy(c->pendingMessage + 1, c->connectionId, c->connectionIdLength);
    }
    int rc = SSL_SendPending(c);
    if (rc < 0) {
        SSL_DropPending(c);
        return SSL_Fail(c, rc);
    }
    if (rc == 0) return 0;
    SSL_DropPending(c);
    // Cleared once here, so one REQUEST-CERTIFICATE is accepted in each handshake.
    // SSL_SendClientCertificate leaves the flag set, and a second request is then refused.
    c->certRequested = 0;
    SSL_NextState(c, SSL_HS_SERVER_FINISHED);
    return 0;
}

// ---- SERVER-FINISHED and REQUEST-CERTIFICATE ----

int SSL_GetRequestCertificate(SSL_Connection *c, const unsigned char *message, int length)
{
    c->certRequested = 1;
    // The type byte, the authentication type byte and a challenge of 16 to 32 bytes make 18 to 34
    // in all, so length - 2 is the challenge length.
    if (length < 18 || length > 34) {
        return SSL_FailWith(c, SSL_E_READ, "Get-Request-Certificate incorrect length from server");
    }
    if (message[1] != 1) {
        return SSL_FailWith(c, SSL_E_READ, "Server requested unsupported type of client authentication");
    }
    memcpy(c->certRequestChallenge, message + 2, (size_t)length - 2);
    c->certRequestChallengeLength = (uint16_t)(length - 2);
    SSL_NextState(c, SSL_HS_CLIENT_CERTIFICATE);
    return 0;
}

// Two answers carry the handshake on: SERVER-FINISHED ends it, and REQUEST-CERTIFICATE takes a
// detour through SSL_SendClientCertificate, which comes back to this step.
int SSL_ParseServerFinished(SSL_Connection *c, const unsigned char *m, int length)
{
    if (length < 3) {
        return SSL_FailWith(c, SSL_E_READ, "Didn't receive expected Server-Finsihed mesgsage from server");
    }
    if (m[0] == SSL2_MT_ERROR) {
        unsigned code = Get16(m + 1);
        if (code == SSL2_PE_BAD_CERTIFICATE) {
            return SSL_FailWith(c, SSL_E_CERT, "Server didn't like client's certificate");
        }
        if (code == SSL2_PE_UNSUPPORTED_CERTIFICATE_TYPE) {
            return SSL_FailWith(c, SSL_E_CERT, "Server doesn't support client's certificate type");
        }
        SSL_SetError("Unexpected %s error from server", SSL_ErrorName(m + 1));
        return SSL_Fail(c, SSL_E_STATE);
    }
    if (m[0] == SSL2_MT_REQUEST_CERTIFICATE) {
        if (c->certRequested) {
            return SSL_FailWith(c, SSL_E_READ, "Protocol Error: server request authentication twice");
        }
        return SSL_GetRequestCertificate(c, m, length);
    }
    if (m[0] == SSL2_MT_SERVER_FINISHED) {
        if (length > 17) {
            SSL_SetError("Server-Finished SessionID is bigger than protocol allows (%d bytes max)",
                         16);
            return SSL_Fail(c, SSL_E_READ);
        }
        // Sessions are cached under the server's name, so a connection without one is not stored.
        // SSL_SendClientHello sets the same condition for its lookup.
        if (length > 1 && c->serverName && *c->serverName) {
            SSL_CacheInsert(m + 1, length - 1, c->masterKey, c->masterKeyLength, c->keyArg,
                            c->keyArgLength, c->cipherKind, c->serverName);
        }
        // The state is written whole, without SSL_NextState: the done bit replaces the handshake
        // code and clears the read and write states.
        c->state = SSL_HANDSHAKE_DONE;
        return 0;
    }
    return SSL_FailWith(c, SSL_E_READ, "Didn't receive expected Server-Finsihed mesgsage from server");
}

int SSL_GetServerFinishedV2(SSL_Connection *c)
{
    return SSL_ReadAndParse(c, SSL_ParseServerFinished);
}

// ---- The answer to a certificate request ----

int SSL_SendClientCertificate(SSL_Connection *c)
{
    // Always NO-CERTIFICATE: the other answer would carry a bare digest
    // in place of a signature.
    if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        SSL_NextState(c, SSL_HS_CLIENT_CERTIFICATE);
        if (!SSL_NewPending(c, 3)) {
            return SSL_FailWith(c, SSL_E_MEMORY, "Out of Memory");
        }
        c->pendingMessage[0] = SSL2_MT_ERROR;
        Put16(c->pendingMessage + 1, SSL2_PE_NO_CERTIFICATE);
    }
    int rc = SSL_SendPending(c);
    if (rc < 0) {
        if (!(c->state & SSL_STATE_FAILED)) {
            SSL_SetError("Couldn't send no certificate error mesg");
            SSL_DropPending(c);
            return SSL_Fail(c, SSL_E_STATE);
        }
        SSL_DropPending(c);
        return rc;
    }
    if (rc == 0) return 0;
    SSL_DropPending(c);
    SSL_Trace("Sent No Certificate message");
    SSL_NextState(c, SSL_HS_SERVER_FINISHED);
    return 0;
}

// ---- Dispatch ----

int SSL_RunHandshake(SSL_Connection *c)
{
    // The steps' own return codes are dropped: the caller gets the connection's state, where the
    // failed or the done bit tells the outcome. Both bits are tested first, so a failed or
    // finished connection is not stepped again.
    if (c->state & SSL_STATE_FAILED) return (int)(c->state | SSL_STATE_FAILED);
    if (c->state & SSL_HANDSHAKE_DONE) return (int)c->state;
    uint32_t code = c->state & SSL_HS_MASK;
    switch (code) {
    case 0:
        SSL_NextState(c, SSL_HS_CLIENT_HELLO);
        SSL_SendClientHello(c);
        break;
    case SSL_HS_CLIENT_HELLO: SSL_SendClientHello(c); break;
    case SSL_HS_SERVER_HELLO: SSL_GetServerHello(c); break;
    case SSL_HS_CLIENT_MASTER_KEY: SSL_SendRSAClientMasterKey(c); break;
    case SSL_HS_SERVER_VERIFY: SSL_GetServerVerify(c); break;
    case SSL_HS_CLIENT_FINISHED: SSL_SendClientFinishedV2(c); break;
    case SSL_HS_SERVER_FINISHED:
    case SSL_HS_SERVER_FINISHED_ALT: SSL_GetServerFinishedV2(c); break;
    case SSL_HS_CLIENT_CERTIFICATE: SSL_SendClientCertificate(c); break;
    case SSL_HS_SEND_ERROR: SSL_SendErrorStep(c); break;
    default: break;
    }
    return (int)c->state;
}
