/*
 * Encrypts with a byte-wide stream cipher, computes a short shift-register checksum, and joins the
 * two so that a message carries its own encrypted check value. The size functions check the
 * lengths, init relies on those checks, updates carry the state forward and final ends the run.
 * Cipher final clears the keyed flag, so later calls fail until the next init. In the joined form
 * the checksum runs over plaintext in both directions, and decryption holds back the newest bytes
 * until final can compare them.
 */
#include "crypto/rc4.h"

#include <stddef.h>

#include "crypto/crypthost.h"
#include "crypto/rc2.h"

static_assert(sizeof(Rc4Context) == 268, "RC4 context layout");
static_assert(sizeof(Rc4MacContext) == 328, "RC4-with-MAC context layout");

// The length must not be zero, since it is the divisor that repeats a short key over the 256
// steps: with 5 key bytes, step 7 uses key[2].
void Rc4_Key(Rc4Context *ctx, const unsigned char *key, unsigned int length)
{
    for (int k = 0; k < 256; k++) ctx->s[k] = (unsigned char)k;
    unsigned j = 0;
    for (unsigned k = 0; k < 256; k++) {
        j = (j + ctx->s[k] + key[k % length]) & 0xFF;
        unsigned char t = ctx->s[k];
        ctx->s[k] = ctx->s[j];
        ctx->s[j] = t;
    }
    ctx->i = 0;
    ctx->j = 0;
    ctx->keyed = 1;
}

// The key stream position survives between calls, so a message cut into pieces encrypts as if it
// came whole. Both checks come before any state changes, and *outLength already holds the needed
// size when the room is too small.
int Rc4_Crypt(Rc4Context *ctx, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const unsigned char *in, unsigned int inLength)
{
    *outLength = inLength;
    if (maxOut < inLength) return METHOD_OUTPUT_ROOM;
    if (!ctx->keyed) return METHOD_NOT_KEYED;
    unsigned i = ctx->i, j = ctx->j, si, sj;
    // The permutation is worked on in words: byte loads and stores of a
    // table that is read right after being written stall on the partial
    // writes. Four key-stream bytes come before their stores to out, as
    // far as the compiler knows a store through out could change S.
    uint32_t s[256];
    for (int k = 0; k < 256; k++) s[k] = ctx->s[k];
// Each step swaps two entries and then picks the entry at their sum, so the swap must come before
// the output byte is read.
#define RC4_NEXT(o) \
    i = (i + 1) & 0xFF; \
    si = s[i]; \
    j = (j + si) & 0xFF; \
    sj = s[j]; \
    s[j] = si; \
    s[i] = sj; \
    o = (unsigned char)s[(si + sj) & 0xFF]
    unsigned int k = 0;
    for (; k + 4 <= inLength; k += 4) {
        unsigned char o0, o1, o2, o3;
        RC4_NEXT(o0);
        RC4_NEXT(o1);
        RC4_NEXT(o2);
        RC4_NEXT(o3);
        out[k] = (unsigned char)(in[k] ^ o0);
        out[k + 1] = (unsigned char)(in[k + 1] ^ o1);
        out[k + 2] = (unsigned char)(in[k + 2] ^ o2);
        out[k + 3] = (unsigned char)(in[k + 3] ^ o3);
    }
    for (; k < inLength; k++) {
        unsigned char o;
        RC4_NEXT(o);
        out[k] = (unsigned char)(in[k] ^ o);
    }
#undef RC4_NEXT
    // The next call goes on from the table, i and j stored here. The word copy would reveal the
    // key stream, so it is wiped after the write-back.
    for (int n = 0; n < 256; n++) ctx->s[n] = (unsigned char)s[n];
    CryptHost_MemFill(s, 0, sizeof s);
    ctx->i = i;
    ctx->j = j;
    return 0;
}

namespace {

int Rc4Final(Rc4Context *ctx, unsigned int *outLength)
{
    *outLength = 0;
    if (!ctx->keyed) return METHOD_NOT_KEYED;
    ctx->keyed = 0;
    return 0;
}

// The MAC checksum.

// The register runs to the end of the context, which is n + 4 bytes long
// (the digest form has no upper limit on n).
unsigned char *Reg(MacChecksumContext *m)
{
    return reinterpret_cast<unsigned char *>(m) + offsetof(MacChecksumContext, reg);
}

void MacInit(MacChecksumContext *m, unsigned int length)
{
    m->length = length;
    CryptHost_MemFill(Reg(m), 0, length);
}

// Each byte shifts the register down by one and enters at the top, mixed with a table value picked
// by the two oldest bytes: a b c d with input x becomes b c d (x ^ T[a ^ b]). Reading r[0] and
// r[1] is why a register needs at least 2 bytes.
void MacAbsorb(MacChecksumContext *m, const unsigned char *data, unsigned int length)
{
    unsigned int n = m->length;
    unsigned char *r = Reg(m);
    for (unsigned int k = 0; k < length; k++) {
        unsigned char t = Rc2_VersionTable[r[0] ^ r[1]];
        CryptHost_MemMove(r, r + 1, n - 1);
        r[n - 1] = (unsigned char)(data[k] ^ t);
    }
}

// The count must not pass 16, the size of the zero block; both callers give a macLength held to
// that limit. Absorbing n zeros pushes out the n bytes in the register, so the last data bytes
// affect the result only through the table.
void MacAbsorbZeros(MacChecksumContext *m, unsigned int count)
{
    static const unsigned char zeros[MAC_MAX_LENGTH] = {0};
    MacAbsorb(m, zeros, count);
}

// The register goes out and starts again from zeros.
void MacTake(MacChecksumContext *m, unsigned char *out)
{
    CryptHost_MemCopy(out, Reg(m), m->length);
    CryptHost_MemFill(Reg(m), 0, m->length);
}

int MacContextSize(unsigned int *size, const void *info)
{
    const MacChecksumParams *p = static_cast<const MacChecksumParams *>(info);
    // The upper limit keeps the sum below from wrapping in 32 bits; a length of 20 asks for 24
    // bytes.
    if (p->length < MAC_MIN_LENGTH || p->length > 0x7FFFFFF0u) return METHOD_BAD_PARAMETERS;
    *size = p->length + 4;
    return 0;
}

int MacInitMethod(void *context, const void *info, const Crypt_CancelCallback *)
{
    MacInit(static_cast<MacChecksumContext *>(context),
            static_cast<const MacChecksumParams *>(info)->length);
    return 0;
}

int MacUpdateMethod(void *context, const unsigned char *data, unsigned int length,
                    const Crypt_CancelCallback *)
{
    MacAbsorb(static_cast<MacChecksumContext *>(context), data, length);
    return 0;
}

int MacFinalMethod(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                   const Crypt_CancelCallback *)
{
    MacChecksumContext *m = static_cast<MacChecksumContext *>(context);
    *outLength = m->length;
    // With too little room the register stays as it was, so final can be called again with a
    // larger buffer.
    if (maxOut < m->length) return METHOD_OUTPUT_ROOM;
    MacTake(m, out);
    return 0;
}

int MacDigestLength(void *, unsigned int *)
{
    return METHOD_PARAMETER;
}

// RC4 as a cipher method.

int Rc4ContextSize(unsigned int *size, const void *key, const void *)
{
    const MethodRawKey *k = static_cast<const MethodRawKey *>(key);
    *size = sizeof(Rc4Context);
    // Rc4Init passes the length on unchecked, so a zero length has to be stopped here.
    if (k->length == 0 || k->length > RC4_MAX_KEY) return METHOD_KEY_LENGTH;
    return 0;
}

int Rc4Init(void *context, const void *key, const void *, const Crypt_CancelCallback *)
{
    const MethodRawKey *k = static_cast<const MethodRawKey *>(key);
    Rc4_Key(static_cast<Rc4Context *>(context), k->data, k->length);
    return 0;
}

int Rc4Update(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *)
{
    return Rc4_Crypt(static_cast<Rc4Context *>(context), out, outLength, maxOut, in, inLength);
}

int Rc4FinalMethod(void *context, unsigned char *, unsigned int *outLength, unsigned int,
                   const Crypt_CancelCallback *)
{
    return Rc4Final(static_cast<Rc4Context *>(context), outLength);
}

int SameLength(void *, unsigned int *outLength, unsigned int inLength)
{
    *outLength = inLength;
    return 0;
}

int StreamBlockLength(void *, unsigned int *outLength)
{
    *outLength = 1;
    return 0;
}

// RC4 with MAC.

int MacCipherContextSize(unsigned int *size, const void *key, const void *info)
{
    const MethodRawKey *k = static_cast<const MethodRawKey *>(key);
    const Rc4MacParams *p = static_cast<const Rc4MacParams *>(info);
    // The sum is taken in 64 bits so that two huge lengths cannot wrap to a small one that passes.
    // A 5-byte key with an 11-byte salt needs 328 + 16 = 344 bytes; without a salt no room is
    // added.
    uint64_t total = (uint64_t)k->length + p->saltLength;
    *size = sizeof(Rc4MacContext) + (p->saltLength ? (unsigned int)total : 0);
    if (total == 0 || total > RC4_MAX_KEY) return METHOD_KEY_LENGTH;
    if (p->macLength > MAC_MAX_LENGTH || p->macLength < MAC_MIN_LENGTH) return METHOD_BAD_PARAMETERS;
    return 0;
}

int MacCipherInit(void *context, const void *key, const void *info, const Crypt_CancelCallback *)
{
    Rc4MacContext *c = static_cast<Rc4MacContext *>(context);
    const MethodRawKey *k = static_cast<const MethodRawKey *>(key);
    const Rc4MacParams *p = static_cast<const Rc4MacParams *>(info);
    const unsigned char *keyBytes = k->data;
    unsigned int keyLength = k->length;
    // Without a salt the caller's key is used in place. With one, key and salt are joined right
    // after the context, in the room that MacCipherContextSize added.
    if (p->saltLength) {
        unsigned char *joined = reinterpret_cast<unsigned char *>(c + 1);
        CryptHost_MemCopy(joined, k->data, k->length);
        CryptHost_MemCopy(joined + k->length, p->salt, p->saltLength);
        keyBytes = joined;
        keyLength = k->length + p->saltLength;
    }
    c->held = 0;
    Rc4_Key(&c->rc4, keyBytes, keyLength);
    c->macLength = p->macLength;
    MacInit(&c->mac, p->macLength);
    MacAbsorb(&c->mac, keyBytes, keyLength);
    return 0;
}

int MacEncryptUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                     const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *)
{
    Rc4MacContext *c = static_cast<Rc4MacContext *>(context);
    *outLength = inLength;
    // Rc4_Crypt makes the same checks, but by then the bytes would already be in the checksum, and
    // a retry would absorb them twice.
    if (maxOut < inLength) return METHOD_OUTPUT_ROOM;
    if (!c->rc4.keyed) return METHOD_NOT_KEYED;
    // The plaintext has to be absorbed before encryption, which overwrites it when out is in.
    MacAbsorb(&c->mac, in, inLength);
    return Rc4_Crypt(&c->rc4, out, outLength, maxOut, in, inLength);
}

int MacEncryptFinal(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                    const Crypt_CancelCallback *)
{
    Rc4MacContext *c = static_cast<Rc4MacContext *>(context);
    unsigned int n = c->macLength;
    *outLength = n;
    if (maxOut < n) return METHOD_OUTPUT_ROOM;
    if (!c->rc4.keyed) return METHOD_NOT_KEYED;
    MacAbsorbZeros(&c->mac, n);
    MacTake(&c->mac, out);
    unsigned int done;
    Rc4_Crypt(&c->rc4, out, &done, n, out, n);
    // Rc4Final sets its count to zero, so it gets done and *outLength keeps n.
    return Rc4Final(&c->rc4, &done);
}

int MacDecryptUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                     const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *)
{
    // The last n bytes seen are always held back: they may be the check value.
    Rc4MacContext *c = static_cast<Rc4MacContext *>(context);
    unsigned int n = c->macLength;
    // fill tops up the hold to n bytes and r is what can leave as plaintext. With n = 8, 5 held
    // and 10 arriving, fill is 3 and r is 7: seven held bytes go out, one stays and the last seven
    // inputs join it.
    unsigned int fill = n - c->held < inLength ? n - c->held : inLength;
    unsigned int r = inLength - fill, done;
    *outLength = r;
    if ((uint64_t)maxOut + n - c->held < inLength) return METHOD_OUTPUT_ROOM;
    if (!c->rc4.keyed) return METHOD_NOT_KEYED;
    CryptHost_MemCopy(c->heldBytes + c->held, in, fill);
    c->held += fill;
    in += fill;
    // The whole hold goes out first, then the input except its last n bytes: with n = 8, a full
    // hold and 20 arriving, 8 + 12 bytes leave and 8 are kept.
    if (r >= n) {
        Rc4_Crypt(&c->rc4, out, &done, n, c->heldBytes, n);
        Rc4_Crypt(&c->rc4, out + n, &done, r - n, in, r - n);
        CryptHost_MemCopy(c->heldBytes, in + (r - n), n);
    } else if (r > 0) {
        Rc4_Crypt(&c->rc4, out, &done, r, c->heldBytes, r);
        CryptHost_MemMove(c->heldBytes, c->heldBytes + r, n - r);
        CryptHost_MemCopy(c->heldBytes + (n - r), in, r);
    }
    // The encrypting side absorbed plaintext, so here the checksum must wait until the bytes are
    // decrypted.
    MacAbsorb(&c->mac, out, r);
    return 0;
}

int MacDecryptFinal(void *context, unsigned char *, unsigned int *outLength, unsigned int,
                    const Crypt_CancelCallback *)
{
    Rc4MacContext *c = static_cast<Rc4MacContext *>(context);
    unsigned int n = c->macLength, done;
    *outLength = 0;
    if (!c->rc4.keyed) return METHOD_NOT_KEYED;
    if (c->held < n) return METHOD_INPUT_LENGTH;
    MacAbsorbZeros(&c->mac, n);
    Rc4_Crypt(&c->rc4, c->heldBytes, &done, n, c->heldBytes, n);
    MacTake(&c->mac, c->scratch);
    // The result is taken before both buffers are wiped. Earlier updates have already given out
    // plaintext, so the caller may rely on it only once final returns 0.
    int same = CryptHost_MemCompare(c->heldBytes, c->scratch, n) == 0;
    CryptHost_MemFill(c->scratch, 0, sizeof c->scratch);
    CryptHost_MemFill(c->heldBytes, 0, sizeof c->heldBytes);
    c->held = 0;
    if (!same) return METHOD_BAD_DATA;
    return Rc4Final(&c->rc4, &done);
}

} // namespace

const CipherMethodTable Rc4_Methods = {Rc4ContextSize, Rc4Init, Rc4Update, Rc4FinalMethod,
                                       SameLength, StreamBlockLength};
const CipherMethodTable Rc4Mac_EncryptMethods = {MacCipherContextSize, MacCipherInit,
                                                 MacEncryptUpdate, MacEncryptFinal, SameLength,
                                                 StreamBlockLength};
const CipherMethodTable Rc4Mac_DecryptMethods = {MacCipherContextSize, MacCipherInit,
                                                 MacDecryptUpdate, MacDecryptFinal, SameLength,
                                                 StreamBlockLength};
const DigestMethodTable MacChecksum_Methods = {MacContextSize, MacInitMethod, MacUpdateMethod,
                                               MacFinalMethod, MacDigestLength};
