/*
 * Generates Diffie-Hellman parameters and carries out the two-phase key agreement, together with
 * the handler that connects the agreement to the toolkit's algorithm objects. Generation turns
 * caller-supplied random bytes into a subprime q, a prime p with q dividing p - 1, and a base g.
 * In the agreement, phase 1 makes a secret exponent and the public value, and phase 2 raises the
 * peer's value to that exponent. A state number in the context enforces the order, and a handler
 * must be bound, which sizes and initialises that context, before its phases run.
 */
#include "crypto/dh.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

namespace {

// The spare digits leave room for candidates worked on with one digit more than the prime itself
// uses.
enum { W = BIGNUM_MAX_DIGITS + 3 };

// Keeping all the numbers in one allocation lets a single wipe clear them on every way out.
struct ParamWork {
    BigDigit q[W], q2[W], x[W], r[W], p[W], h[W], e[W], g[W], one[W];
};

bool InRange(const DhParamGenParams *p)
{
    return p->primeBits >= DH_MIN_PRIME_BITS && p->primeBits <= DH_MAX_PRIME_BITS &&
           p->subprimeBits >= DH_MIN_SUBPRIME_BITS && p->subprimeBits <= DH_MAX_SUBPRIME_BITS;
}

// The random bytes are twice the prime's length: the first half makes q and X, the second half h.
// A 1024-bit prime would need 2 * 128 = 256.
int ParamSizes(unsigned int *contextSize, unsigned int *workSize, unsigned int *randomCount,
               const void **resultType, const void *info)
{
    const DhParamGenParams *p = static_cast<const DhParamGenParams *>(info);
    if (!InRange(p)) return METHOD_MODULUS_LENGTH;
    *contextSize = sizeof(DhParamGenContext);
    *workSize = 12 * (p->primeBits / 16) + 2 * (p->subprimeBits / 16) + 22;
    *randomCount = 2 * ((p->primeBits + 7) / 8);
    *resultType = InfoType_Of(AlgInfo_DhKeyAgree);
    return 0;
}

int ParamInit(void *context, void *, const void *info, const Crypt_CancelCallback *)
{
    DhParamGenContext *c = static_cast<DhParamGenContext *>(context);
    const DhParamGenParams *p = static_cast<const DhParamGenParams *>(info);
    // The subprime must be strictly shorter, as the prime is built by placing further bits above
    // it.
    if (!InRange(p) || p->subprimeBits >= p->primeBits) return METHOD_MODULUS_LENGTH;
    CryptHost_MemFill(c, 0, sizeof *c);
    c->primeBits = p->primeBits;
    c->subprimeBits = p->subprimeBits;
    c->state = 1;
    return 0;
}

// The state stays 1, so the call can be repeated with new random bytes, for instance after
// METHOD_NO_PRIME. The result points into the context and is overwritten by the next successful
// run.
int ParamGenerate(void *context, void **result, const unsigned char *random,
                  const Crypt_CancelCallback *cancel)
{
    DhParamGenContext *c = static_cast<DhParamGenContext *>(context);
    if (c->state != 1) return METHOD_NOT_KEYED;
    int P = (int)c->primeBits, Q = (int)c->subprimeBits;
    // A 1024-bit prime gets 65 digits of 16 bits, so the top bit stays clear, and sums use 66.
    int pd = P / 16 + 1, qd = Q / 16 + 1, n = pd + 1;
    size_t PB = (size_t)(P + 7) / 8, QB = (size_t)(Q + 7) / 8;
    ParamWork *w = static_cast<ParamWork *>(CryptHost_Alloc(sizeof(ParamWork)));
    if (!w) return METHOD_NO_MEMORY;
    CryptHost_MemFill(w, 0, sizeof *w);
    BigNum_SetSmall(w->one, 1, n);
    int rc = BigNum_FindPrime(w->q, Q, qd, w->one, n, random, cancel);
    // The loop body runs once; break serves as the jump to the common wipe below.
    do {
        if (rc) break;
        // X: the random bits above the subprime's, cut to P bits, top bit set.
        size_t rl = PB - QB;
        // Bits are taken from the end of the slice backwards. For P = 1024 and Q = 160, bit 0 of
        // random[127] becomes bit 160 of X, and the 108 bytes fill bits 160 to 1023.
        for (size_t i = 0; i < rl * 8; i++) {
            int bit = (random[QB + rl - 1 - i / 8] >> (i % 8)) & 1;
            if (bit && (int)i + Q < P) BigNum_SetBit(w->x, (int)i + Q);
        }
        BigNum_SetBit(w->x, P - 1);
        // Makes p = X - (X mod 2q) + 2q + 1, so that p - 1 is a multiple of 2q and p is odd. With
        // q = 11 and X = 100 the remainder is 12 and the first candidate 88 + 22 + 1 = 111.
        BigNum_Add(w->q2, w->q, w->q, n);
        BigNum_Divide(nullptr, w->r, w->x, w->q2, n, n);
        BigNum_Sub(w->p, w->x, w->r, n);
        BigNum_Add(w->p, w->p, w->q2, n);
        BigNum_Increment(w->p, n);
        for (;;) {
            // Steps of 2q keep p - 1 divisible by q; from 111 they lead over 133, 155 and 177 to
            // the prime 199. The search gives up once a candidate outgrows P bits.
            if (BigNum_BitLength(w->p, n) > P) { rc = METHOD_NO_PRIME; break; }
            int flag = 0;
            if ((rc = BigNum_IsProbablePrime(&flag, w->p, pd, cancel)) != 0) break;
            if (flag) break;
            BigNum_Add(w->p, w->p, w->q2, n);
        }
        if (rc) break;
        if (BigNum_FromOctets(w->h, n, random + PB, PB)) { rc = METHOD_DATA; break; }
        BigNum_Divide(nullptr, w->r, w->h, w->p, n, pd);
        // As p is q * e + 1, the division drops the remainder 1 and leaves (p - 1) / q: 199 / 11
        // gives 18.
        BigNum_Divide(w->e, nullptr, w->p, w->q, pd, pd);
        // Raising h to (p - 1) / q gives a g whose q-th power is 1 modulo p, so g lies in the
        // subgroup belonging to q.
        if ((rc = BigNum_ModExp(w->g, w->r, w->e, w->p, pd, cancel)) != 0) break;
        // A length under 2 bits means 0 or 1, and neither generates the subgroup.
        if (BigNum_BitLength(w->g, pd) < 2 || BigNum_Sign(w->g, pd) <= 0) {
            rc = METHOD_NO_PRIME;
            break;
        }
        int gbits = BigNum_BitLength(w->g, pd);
        // The base is stored without leading zero bytes, while the prime takes its full PB bytes.
        c->baseLength = (uint32_t)(gbits + 7) / 8;
        if (BigNum_ToOctets(c->prime, PB, w->p, pd) || BigNum_ToOctets(c->subprime, QB, w->q, qd) ||
            BigNum_ToOctets(c->base, c->baseLength, w->g, pd)) {
            rc = METHOD_DATA;
            break;
        }
        c->result.prime.data = c->prime;
        c->result.prime.length = PB;
        c->result.base.data = c->base;
        c->result.base.length = c->baseLength;
        // Secret exponents need be no longer than the subgroup's order.
        c->result.exponentBits = c->subprimeBits;
        *result = &c->result;
    } while (0);
    CryptHost_WipeFree(w, sizeof *w);
    return rc;
}

// Key agreement.

int AgreeSizes(unsigned int *contextSize, unsigned int *bufferSize, unsigned int *randomCount,
               const void *, const void *info)
{
    const DhKeyAgreeParams *p = static_cast<const DhKeyAgreeParams *>(info);
    *contextSize = sizeof(DhKeyAgreeContext);
    *bufferSize = 0; // the numbers live in the context
    *randomCount = (p->exponentBits + 7) / 8;
    return 0;
}

int AgreeInit(void *context, void *, const void *, const void *info)
{
    DhKeyAgreeContext *c = static_cast<DhKeyAgreeContext *>(context);
    const DhKeyAgreeParams *p = static_cast<const DhKeyAgreeParams *>(info);
    CryptHost_MemFill(c, 0, sizeof *c);
    // The lengths are checked before any number is loaded, as the prime must fit the context's
    // arrays and the base and exponent must fit the digits derived from the prime.
    if (p->prime.length > DH_MAX_BYTES || p->base.length > p->prime.length ||
        (p->exponentBits + 7) / 8 > p->prime.length)
        return METHOD_BAD_PARAMETERS;
    c->primeLength = (uint32_t)p->prime.length;
    c->exponentBits = p->exponentBits;
    // Two bytes make a digit, and one more gives headroom: 128 bytes become 65 digits.
    c->digits = c->primeLength / 2 + 1;
    int n = (int)c->digits;
    if (BigNum_FromOctets(c->prime, n, p->prime.data, p->prime.length) ||
        BigNum_FromOctets(c->base, n, p->base.data, p->base.length))
        return METHOD_DATA;
    if (BigNum_Compare(c->base, c->prime, n) >= 0) return METHOD_BAD_PARAMETERS;
    // Set last, so a context whose set-up failed stays at 0 and both phases refuse it.
    c->state = 1;
    return 0;
}

// State 1 means ready, 2 a secret awaiting its peer, 3 an agreement done. A new secret may be made
// from 1 or 3, but not while one is pending; that refusal leaves the pending secret usable.
int Phase1(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
           const unsigned char *random, const Crypt_CancelCallback *cancel)
{
    DhKeyAgreeContext *c = static_cast<DhKeyAgreeContext *>(context);
    if (c->state == 2) return METHOD_PHASE_ORDER;
    if (c->state != 1 && c->state != 3) return METHOD_NOT_KEYED;
    *outLength = c->primeLength;
    int n = (int)c->digits, rc = 0;
    if (maxOut < c->primeLength) rc = METHOD_OUTPUT_ROOM;
    if (rc == 0 &&
        BigNum_FromOctets(c->secret, n, random, (c->exponentBits + 7) / 8))
        rc = METHOD_DATA;
    if (rc == 0) {
        // The random bytes come whole, so surplus high bits are cut: for 157 exponent bits 20
        // bytes are read and bits 157 upwards cleared.
        for (int b = (int)c->exponentBits; b < 16 * n; b++) BigNum_ClearBit(c->secret, b);
        rc = BigNum_ModExp(c->result, c->base, c->secret, c->prime, n, cancel);
    }
    if (rc == 0 && BigNum_ToOctets(out, c->primeLength, c->result, n)) rc = METHOD_DATA;
    // Any failure past the state checks, even too little output room, drops the state to 0 and
    // calls for a new init.
    c->state = rc ? 0 : 2;
    return rc;
}

// Accepts state 3 as well as 2, so one secret can be combined with several peer values in turn.
int Phase2(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
           const unsigned char *peer, unsigned int peerLength, const Crypt_CancelCallback *cancel)
{
    DhKeyAgreeContext *c = static_cast<DhKeyAgreeContext *>(context);
    if (c->state == 1) return METHOD_PHASE_ORDER;
    if (c->state != 2 && c->state != 3) return METHOD_NOT_KEYED;
    *outLength = c->primeLength;
    int n = (int)c->digits, rc = 0;
    if (maxOut < c->primeLength) rc = METHOD_OUTPUT_ROOM;
    else if (peerLength > c->primeLength) rc = METHOD_INPUT_LENGTH;
    else if (BigNum_FromOctets(c->peer, n, peer, peerLength)) rc = METHOD_DATA;
    if (rc == 0) {
        // A peer value of 0, 1 or p - 1 (or anything outside the group)
        // would force the secret.
        BigDigit limit[BIGNUM_MAX_DIGITS], two[BIGNUM_MAX_DIGITS];
        BigNum_Copy(limit, c->prime, n);
        BigNum_Decrement(limit, n);
        BigNum_Decrement(limit, n);
        BigNum_SetSmall(two, 2, n);
        // The accepted range is 2 to p - 2 inclusive; for p = 23 that is 2 to 21.
        if (BigNum_Compare(c->peer, two, n) < 0 || BigNum_Compare(c->peer, limit, n) > 0)
            rc = METHOD_BAD_DATA;
        CryptHost_MemFill(limit, 0, sizeof limit);
    }
    if (rc == 0) rc = BigNum_ModExp(c->result, c->peer, c->secret, c->prime, n, cancel);
    if (rc == 0 && BigNum_ToOctets(out, c->primeLength, c->result, n)) rc = METHOD_DATA;
    c->state = rc ? 0 : 3;
    return rc;
}

int AgreeOutputLength(void *context, unsigned int *outLength)
{
    DhKeyAgreeContext *c = static_cast<DhKeyAgreeContext *>(context);
    if (c->state == 0) return METHOD_NOT_KEYED;
    *outLength = c->primeLength;
    return 0;
}

KeyAgreeHandler *AsAgree(AlgHandler *h)
{
    // The cast relies on the base part standing at the very start of KeyAgreeHandler.
    return reinterpret_cast<KeyAgreeHandler *>(h);
}

const KeyAgreeMethodTable *AgreeTable(KeyAgreeHandler *h)
{
    return static_cast<const KeyAgreeMethodTable *>(h->binding.table);
}

int Mapped(int status)
{
    return status ? Crypt_MapMethodError(status) : 0;
}

// Wipes the handler's own buffers before releasing the binding; the handler block itself is not
// freed here.
void AgreeRelease(AlgHandler *h)
{
    KeyAgreeHandler *k = AsAgree(h);
    CryptHost_WipeFree(k->buffer.pointer, k->buffer.size);
    CryptHost_WipeFree(k->random.pointer, k->random.size);
    k->buffer.pointer = k->random.pointer = nullptr;
    MethodBinding_Release(&k->binding);
}

// The key object is ignored, because the secret is made in phase 1 and not supplied as a key.
int AgreeBind(AlgHandler *h, KeyObj *, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(&AsAgree(h)->binding, METHOD_DECRYPT, nullptr, chooser, cancel);
}

// Draws the exponent bytes, runs phase 1 on the bound context and clears the bytes again, since
// the context holds its own copy as digits. If drawing them fails, the context and outLen are left
// untouched.
int AgreePhase1(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                CancelArg cancel)
{
    KeyAgreeHandler *k = AsAgree(h);
    int rc = AlgObj_GenerateRandom(random, static_cast<unsigned char *>(k->random.pointer),
                                   k->randomCount, cancel);
    if (rc) return rc;
    unsigned int n = 0;
    // The method counts in 32 bits, so a larger room is stated as the greatest such value and not
    // cut to its low part.
    rc = Mapped(AgreeTable(k)->phase1(k->binding.context.pointer, out, &n,
                                      max > 0xffffffffu ? 0xffffffffu : (unsigned int)max,
                                      static_cast<unsigned char *>(k->random.pointer), cancel));
    CryptHost_MemFill(k->random.pointer, 0, k->random.size);
    *outLen = n;
    return rc;
}

int AgreePhase2(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                const unsigned char *in, size_t inLen, CancelArg cancel)
{
    KeyAgreeHandler *k = AsAgree(h);
    unsigned int n = 0;
    int rc = Mapped(AgreeTable(k)->phase2(k->binding.context.pointer, out, &n,
                                          max > 0xffffffffu ? 0xffffffffu : (unsigned int)max, in,
                                          (unsigned int)inLen, cancel));
    *outLen = n;
    return rc;
}

const KeyAgreeOps kAgreeOps = {AgreeRelease, AgreeBind, AgreePhase1, AgreePhase2};

} // namespace

const GenerateMethodTable Dh_ParamGenMethods = {ParamSizes, ParamInit, ParamGenerate};
const KeyAgreeMethodTable Dh_KeyAgreeMethods = {AgreeSizes, AgreeInit, Phase1, Phase2,
                                                AgreeOutputLength};

// Sizes the context and buffers for one method row and initialises it. Sizes must come first, as
// init writes into the context block and phase 1 later relies on randomCount.
int KeyAgreeBinding_Try(MethodBinding *b, const void *, const AlgMethod *row, CancelArg)
{
    // Only the binding is passed in, so the handler around it is found by stepping back over the
    // member's offset.
    KeyAgreeHandler *h = reinterpret_cast<KeyAgreeHandler *>(
        reinterpret_cast<char *>(b) - offsetof(KeyAgreeHandler, binding));
    const KeyAgreeMethodTable *t = static_cast<const KeyAgreeMethodTable *>(row->table);
    unsigned int contextSize = 0, bufferSize = 0;
    int rc = Mapped(t->sizes(&contextSize, &bufferSize, &h->randomCount, nullptr, b->info));
    if (rc) return rc;
    if ((rc = MethodBinding_SizeBlock(&b->context, contextSize)) != 0) return rc;
    if ((rc = MethodBinding_SizeBlock(&h->buffer, bufferSize)) != 0) return rc;
    if ((rc = MethodBinding_SizeBlock(&h->random, h->randomCount)) != 0) return rc;
    return Mapped(t->init(b->context.pointer, h->buffer.pointer, nullptr, b->info));
}

// Gives null both when the object holds no info of this type and when memory runs out. Nothing is
// bound yet: the binding gets the info and the function to try a method with, for AgreeBind to use
// later.
AlgHandler *KeyAgreeHandler_New(const void *type, AlgObj *obj)
{
    void *info = nullptr;
    if (!InfoHolder_Lookup(&obj->info, type, &info)) return nullptr;
    KeyAgreeHandler *h = static_cast<KeyAgreeHandler *>(CryptHost_Alloc(sizeof(KeyAgreeHandler)));
    if (!h) return nullptr;
    // Zeroing leaves the buffer pointers null until a method is bound.
    CryptHost_MemFill(h, 0, sizeof *h);
    h->base.kind = HANDLER_KEY_AGREEMENT;
    h->base.ops = &kAgreeOps;
    h->base.size = sizeof *h;
    h->binding.algorithm = type;
    h->binding.info = info;
    h->binding.tryFn = KeyAgreeBinding_Try;
    return &h->base;
}
