/*
 * Turns generic algorithm-handler calls into calls on a bound cipher method and adds one-call
 * encryption and decryption on top. A constructor picks the ops table and the algorithm to bind,
 * an init call binds a method to the key, and update and final then run through that binding. The
 * plain handler passes data straight on, while the padding handler counts input and adds or strips
 * the padding in final. The PKCS #1 handler instead collects its whole input in a block and runs
 * the cipher once, in final. Algorithm-layer codes become toolkit errors only in the Crypt_
 * functions at the end.
 */
#include "crypto/cipherh.h"

#include "crypto/alginfo.h"
#include "crypto/cbc.h"
#include "crypto/crypthost.h"

#include <limits.h>

// pad completes a block whose data already sits at its end; unpad checks n decrypted bytes at its
// start and copies the data out.
struct Pkcs1Padding {
    int (*pad)(Pkcs1Handler *h, AlgObj *random, CancelArg cancel);
    int (*unpad)(Pkcs1Handler *h, unsigned int n, unsigned char *out, size_t *outLength,
                 size_t maxOut);
};

namespace {

// The methods take their room as unsigned int. Clamping only understates a large buffer, whereas a
// plain cast would turn 2^32 + 5 into 5.
unsigned int Room(size_t max)
{
    return max > UINT_MAX ? UINT_MAX : (unsigned int)max;
}

int Mapped(int status)
{
    return status ? Crypt_MapMethodError(status) : 0;
}

// Serves all three handler types, because base is the first member of CipherHandler and cipher the
// first member of PadHandler and Pkcs1Handler. Keep that member order.
MethodBinding *BindingOf(AlgHandler *h)
{
    return &reinterpret_cast<CipherHandler *>(h)->binding;
}

void *Ctx(AlgHandler *h)
{
    return BindingOf(h)->context.pointer;
}

const CipherMethodTable *Table(AlgHandler *h)
{
    return Binding_Cipher(BindingOf(h));
}

void Release(AlgHandler *h)
{
    MethodBinding_Release(BindingOf(h));
}

// Without a bound method this returns ALG_E_NOT_INIT and leaves length untouched.
int BlockLength(AlgHandler *h, size_t *length)
{
    if (!Table(h)) return ALG_E_NOT_INIT;
    unsigned int n = 0;
    int rc = Mapped(Table(h)->blockLength(Ctx(h), &n));
    *length = n;
    return rc;
}

int EncryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(BindingOf(h), METHOD_ENCRYPT, key, chooser, cancel);
}

int DecryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(BindingOf(h), METHOD_DECRYPT, key, chooser, cancel);
}

// Needs a successful init first, as the table is used without a check. The unnamed parameter is
// the random object, which only the PKCS #1 padding draws on.
int Update(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, const unsigned char *in,
           size_t inLen, AlgObj *, CancelArg cancel)
{
    unsigned int n = 0;
    int rc = Mapped(Table(h)->update(Ctx(h), out, &n, Room(max), in, (unsigned int)inLen, cancel));
    *outLen = n;
    return rc;
}

int Final(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *, CancelArg cancel)
{
    unsigned int n = 0;
    int rc = Mapped(Table(h)->final(Ctx(h), out, &n, Room(max), cancel));
    *outLen = n;
    return rc;
}

// Encryption and decryption share Update and Final here, since init has already fixed the
// direction in the binding.
const CipherOps kCipherOps = {Release, BlockLength, EncryptInit, DecryptInit,
                              Update,  Update,      Final,       Final};

// Block padding.

PadHandler *AsPad(AlgHandler *h)
{
    return reinterpret_cast<PadHandler *>(h);
}

// Clears the count so that an encryption abandoned halfway doesn't affect the padding of the next
// one.
int PadEncryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    AsPad(h)->count = 0;
    return EncryptInit(h, key, chooser, cancel);
}

int PadEncryptUpdate(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                     const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel)
{
    // Only the position within a block matters for the padding: a count of 5 and 20 more bytes
    // give 25 % 8 = 1.
    AsPad(h)->count = (uint32_t)((AsPad(h)->count + inLen) % CBC_BLOCK);
    return Update(h, out, outLen, max, in, inLen, random, cancel);
}

int PadEncryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                    CancelArg cancel)
{
    unsigned char pad[CBC_BLOCK];
    // Padding is always added, from 1 to 8 bytes, each holding the pad length. A count of 5 gives
    // 03 03 03; a count of 0 gives a whole block of 08, so the decrypting side can always read a
    // length from the last byte.
    unsigned char p = (unsigned char)(CBC_BLOCK - AsPad(h)->count);
    CryptHost_MemFill(pad, p, p);
    int rc = Update(h, out, outLen, max, pad, p, random, cancel);
    if (rc == 0) {
        size_t none;
        // The padding has completed the last block, so the final call gets no output room.
        rc = Final(h, out + *outLen, &none, 0, random, cancel);
    }
    AsPad(h)->count = 0;
    return rc;
}

// Collects the last output in a local buffer so that the padding is checked before any of it
// reaches the caller.
int PadDecryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                    CancelArg cancel)
{
    unsigned char held[2 * CBC_BLOCK];
    size_t n = 0;
    *outLen = 0;
    int rc = Final(h, held, &n, sizeof held, random, cancel);
    // Only one or two whole blocks are accepted. This also guarantees that n is at least 8, so
    // held[n - i] stays inside the buffer for each pad length allowed below.
    if (rc == 0 && n != CBC_BLOCK && n != 2 * CBC_BLOCK) rc = ALG_E_INPUT_LEN;
    if (rc == 0) {
        unsigned p = held[n - 1];
        if (p == 0 || p > CBC_BLOCK) rc = ALG_E_INPUT;
        // Each of the last p bytes must equal p. With n = 16 and a last byte of 3, bytes 13 to 15
        // must all be 3, and 13 bytes are delivered.
        for (unsigned i = 1; rc == 0 && i <= p; i++)
            if (held[n - i] != p) rc = ALG_E_INPUT;
        if (rc == 0) {
            *outLen = n - p;
            // The needed length is already in outLength when the buffer turns out too small.
            if (max < n - p) rc = ALG_E_OUTPUT_SMALL;
            else CryptHost_MemCopy(out, held, n - p);
        }
    }
    // The buffer held plain text, so it is cleared on failure as well.
    CryptHost_MemFill(held, 0, sizeof held);
    return rc;
}

// Decryption uses the plain init and update: the count matters only when padding is added, and
// stripping happens entirely in final.
const CipherOps kPadOps = {Release,          BlockLength, PadEncryptInit,  DecryptInit,
                           PadEncryptUpdate, Update,      PadEncryptFinal, PadDecryptFinal};

// PKCS #1 blocks.

Pkcs1Handler *AsPkcs1(AlgHandler *h)
{
    return reinterpret_cast<Pkcs1Handler *>(h);
}

unsigned char *BlockOf(Pkcs1Handler *h)
{
    return static_cast<unsigned char *>(h->block.pointer);
}

// The block may hold plain text, so it is wiped as it is freed. Pointer and size are cleared so
// that no stale block remains in the handler.
void Pkcs1Release(AlgHandler *h)
{
    Pkcs1Handler *p = AsPkcs1(h);
    CryptHost_WipeFree(p->block.pointer, p->block.size);
    p->block.pointer = nullptr;
    p->block.size = 0;
    Release(h);
}

// Input may have any length up to the capacity, so no block length is offered.
int Pkcs1BlockLength(AlgHandler *, size_t *)
{
    return ALG_E_NOT_AVAILABLE;
}

// Must follow a successful bind, because k is asked of the bound method. For k = 64 the capacity
// is 53 bytes when encrypting and 64 when decrypting.
int Prepare(AlgHandler *h, bool encrypt)
{
    Pkcs1Handler *p = AsPkcs1(h);
    unsigned int k = 0;
    int rc = Mapped(Table(h)->blockLength(Ctx(h), &k));
    if (rc) return rc;
    // The minimum of 12 leaves room for at least one data byte beside the 11 bytes of overhead.
    if (k < PKCS1_MIN_BLOCK) return ALG_E_NOT_AVAILABLE;
    p->capacity = encrypt ? k - PKCS1_OVERHEAD : k;
    p->count = 0;
    return MethodBinding_SizeBlock(&p->block, k);
}

int Pkcs1EncryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = EncryptInit(h, key, chooser, cancel);
    return rc ? rc : Prepare(h, true);
}

int Pkcs1DecryptInit(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = DecryptInit(h, key, chooser, cancel);
    return rc ? rc : Prepare(h, false);
}

// Only collects input; output appears in final. Input that would exceed the capacity is refused
// whole, and what was collected before remains.
int Pkcs1Update(AlgHandler *h, unsigned char *, size_t *outLen, size_t, const unsigned char *in,
                size_t inLen, AlgObj *, CancelArg)
{
    Pkcs1Handler *p = AsPkcs1(h);
    *outLen = 0;
    if (p->count + inLen > p->capacity) return ALG_E_INPUT_LEN;
    CryptHost_MemCopy(BlockOf(p) + p->count, in, inLen);
    p->count += (uint32_t)inLen;
    return 0;
}

int Pkcs1EncryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                      AlgObj *random, CancelArg cancel)
{
    Pkcs1Handler *p = AsPkcs1(h);
    size_t k = p->block.size;
    *outLen = 0;
    // Three bytes are needed for the leading zero, the block type and the separator. Without this
    // check the fill length in the pad functions could wrap around.
    if (p->count + 3 > k) return ALG_E_INPUT_LEN;
    unsigned char *b = BlockOf(p);
    // Moves the data to the end of the block to make room for the padding in front. The ranges
    // overlap when the data fills more than half the block, hence a move and not a copy.
    CryptHost_MemMove(b + k - p->count, b, p->count);
    int rc = p->padding->pad(p, random, cancel);
    if (rc == 0) rc = Update(h, out, outLen, max, b, k, random, cancel);
    if (rc == 0) {
        size_t none;
        rc = Final(h, out + *outLen, &none, 0, random, cancel);
    }
    // Clears the padded plain text whatever the outcome, and the zero count lets the next message
    // start afresh.
    CryptHost_MemFill(b, 0, k);
    p->count = 0;
    return rc;
}

// Decrypts the collected bytes in place, then unpads from the same block. The wipe has to come
// after unpad, which still reads the block.
int Pkcs1DecryptFinal(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                      AlgObj *random, CancelArg cancel)
{
    Pkcs1Handler *p = AsPkcs1(h);
    size_t k = p->block.size, n = 0;
    unsigned char *b = BlockOf(p);
    *outLen = 0;
    int rc = Update(h, b, &n, k, b, p->count, random, cancel);
    if (rc == 0) {
        size_t none;
        rc = Final(h, b + n, &none, 0, random, cancel);
    }
    p->count = 0;
    if (rc == 0) rc = p->padding->unpad(p, (unsigned int)n, out, outLen, max);
    CryptHost_MemFill(b, 0, k);
    return rc;
}

// Block type 1 (FF bytes) and type 2 (nonzero random bytes).
int PadType1(Pkcs1Handler *p, AlgObj *, CancelArg)
{
    unsigned char *b = BlockOf(p);
    // With k = 64 and 53 data bytes the fill is 8, the least that the encryption capacity allows.
    // Data then starts at offset 2 + 8 + 1 = 11.
    size_t k = p->block.size, fill = k - p->count - 3;
    b[0] = 0;
    b[1] = 1;
    CryptHost_MemFill(b + 2, 0xff, fill);
    b[2 + fill] = 0;
    return 0;
}

int PadType2(Pkcs1Handler *p, AlgObj *random, CancelArg cancel)
{
    unsigned char *b = BlockOf(p);
    size_t k = p->block.size, fill = k - p->count - 3;
    b[0] = 0;
    b[1] = 2;
    for (size_t i = 0; i < fill; i++) {
        // A zero byte is drawn again because UnpadType2 takes the first zero after the type as the
        // separator, and one inside the fill would cut it short.
        do {
            int rc = AlgObj_GenerateRandom(random, b + 2 + i, 1, cancel);
            if (rc) return rc;
        } while (b[2 + i] == 0);
    }
    b[2 + fill] = 0;
    return 0;
}

// Copies the bytes from start up to n. Callers pass the position after a separator found below n,
// so start is at most n and an empty message is possible.
int Deliver(Pkcs1Handler *p, size_t start, unsigned int n, unsigned char *out, size_t *outLen,
            size_t max)
{
    size_t length = n - start;
    // For a full block this enforces at least 8 padding bytes: with n = k = 64, a separator at
    // offset 9 leaves 54 bytes, more than the 53 allowed, and is refused.
    if (length > p->block.size - PKCS1_OVERHEAD) return ALG_E_INPUT;
    *outLen = length;
    if (max < length) return ALG_E_OUTPUT_SMALL;
    CryptHost_MemCopy(out, BlockOf(p) + start, length);
    return 0;
}

// The FF run must end in a zero byte; any other value, or reaching the end of the block, is
// ALG_E_INPUT.
int UnpadType1(Pkcs1Handler *p, unsigned int n, unsigned char *out, size_t *outLen, size_t max)
{
    const unsigned char *b = BlockOf(p);
    if (n < 2 || b[0] != 0 || b[1] != 1) return ALG_E_INPUT;
    size_t i = 2;
    while (i < n && b[i] == 0xff) i++;
    if (i >= n || b[i] != 0) return ALG_E_INPUT;
    return Deliver(p, i + 1, n, out, outLen, max);
}

// Fill bytes may have any nonzero value, so only a missing separator is an error in this scan.
int UnpadType2(Pkcs1Handler *p, unsigned int n, unsigned char *out, size_t *outLen, size_t max)
{
    const unsigned char *b = BlockOf(p);
    if (n < 2 || b[0] != 0 || b[1] != 2) return ALG_E_INPUT;
    size_t i = 2;
    while (i < n && b[i] != 0) i++;
    if (i >= n) return ALG_E_INPUT;
    return Deliver(p, i + 1, n, out, outLen, max);
}

// Each side unpads what the other pads: the private key writes type 1 and reads type 2, the public
// key the reverse.
const Pkcs1Padding kPrivatePadding = {PadType1, UnpadType2};
const Pkcs1Padding kPublicPadding = {PadType2, UnpadType1};

const CipherOps kPkcs1Ops = {Pkcs1Release, Pkcs1BlockLength, Pkcs1EncryptInit, Pkcs1DecryptInit,
                             Pkcs1Update,  Pkcs1Update,      Pkcs1EncryptFinal, Pkcs1DecryptFinal};

// H must start with a cipher member. Given storage is overwritten with zeros, so release a handler
// living there first, or its block and binding are lost.
template <typename H> H *NewIn(H *storage, const CipherOps *ops)
{
    H *h = storage ? storage : static_cast<H *>(CryptHost_Alloc(sizeof(H)));
    if (!h) return nullptr;
    CryptHost_MemFill(h, 0, sizeof *h);
    h->cipher.base.kind = HANDLER_CIPHER;
    h->cipher.base.ops = ops;
    // A size of 0 marks a handler in the caller's storage; a nonzero size is that of the block
    // allocated here.
    h->cipher.base.size = storage ? 0 : sizeof *h;
    h->cipher.binding.tryFn = CipherBinding_Try;
    return h;
}

// The parameters are looked up under the padded type but bound under the plain CBC type, so the
// method itself never sees the padding. Null means either missing parameters or no memory.
AlgHandler *NewPad(AlgObj *obj, InfoTypeGetter own, InfoTypeGetter plain)
{
    void *info = nullptr;
    if (!InfoHolder_Lookup(&obj->info, InfoType_Of(own), &info)) return nullptr;
    PadHandler *h = NewIn<PadHandler>(nullptr, &kPadOps);
    if (!h) return nullptr;
    h->cipher.binding.algorithm = InfoType_Of(plain);
    h->cipher.binding.info = info;
    return &h->cipher.base;
}

// Looks up no parameters, so binding.info stays null.
AlgHandler *NewPkcs1(Pkcs1Handler *storage, const Pkcs1Padding *padding, InfoTypeGetter rows)
{
    Pkcs1Handler *h = NewIn<Pkcs1Handler>(storage, &kPkcs1Ops);
    if (!h) return nullptr;
    h->padding = padding;
    h->cipher.binding.algorithm = InfoType_Of(rows);
    return &h->cipher.base;
}

} // namespace

// Unlike NewPad, this uses one type both to find the parameters and to bind the method. The lookup
// comes first, so a failure there leaves nothing to free.
AlgHandler *CipherHandler_New(const void *type, AlgObj *obj)
{
    void *info = nullptr;
    if (!InfoHolder_Lookup(&obj->info, type, &info)) return nullptr;
    CipherHandler *h = static_cast<CipherHandler *>(CryptHost_Alloc(sizeof(CipherHandler)));
    if (!h) return nullptr;
    CryptHost_MemFill(h, 0, sizeof *h);
    h->base.kind = HANDLER_CIPHER;
    h->base.ops = &kCipherOps;
    h->base.size = sizeof *h;
    h->binding.algorithm = type;
    h->binding.info = info;
    h->binding.tryFn = CipherBinding_Try;
    return &h->base;
}

AlgHandler *PadHandler_NewRc2(const void *, AlgObj *obj)
{
    return NewPad(obj, AlgInfo_Rc2CbcPad, AlgInfo_Rc2Cbc);
}

AlgHandler *PadHandler_NewDes(const void *, AlgObj *obj)
{
    return NewPad(obj, AlgInfo_DesCbcPad, AlgInfo_DesCbc);
}

AlgHandler *Pkcs1Handler_NewPrivate(Pkcs1Handler *storage)
{
    return NewPkcs1(storage, &kPrivatePadding, AlgInfo_RsaPrivateCrt);
}

AlgHandler *Pkcs1Handler_NewPublic(Pkcs1Handler *storage)
{
    return NewPkcs1(storage, &kPublicPadding, AlgInfo_RsaPublic);
}

// Only ALG_E_INPUT counts as data that doesn't decrypt; ALG_E_INPUT_LEN still takes the mapped
// path.
int Crypt_DecryptFailure(const char *context, int inner, int replacement,
                         const Crypt_ErrorSink *sink)
{
    if (inner == ALG_E_INPUT) return Crypt_ReportError(context, CRYPT_E_PROTECTED, sink);
    return Crypt_ErrorWhileMapped(context, inner, replacement, sink);
}

int Crypt_KeyInitFailure(const char *context, int inner, int replacement,
                         const Crypt_ErrorSink *sink)
{
    if (inner == ALG_E_MODULUS_LEN) return Crypt_ReportError(context, CRYPT_E_MODULUS_LEN, sink);
    return Crypt_ErrorWhileMapped(context, inner, replacement, sink);
}

// Final writes directly behind the output of update, into the room that is left. outLength remains
// 0 on each failure, and a buffer that is too small returns CRYPT_E_OUTPUT_LEN without a report to
// the sink.
int Crypt_EncryptData(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                      const unsigned char *in, size_t inLength, AlgObj *random,
                      const Crypt_ErrorSink *sink, CancelArg cancel)
{
    size_t first = 0, second = 0;
    *outLength = 0;
    int rc = AlgObj_EncryptUpdate(obj, out, &first, maxOut, in, inLength, random, cancel);
    if (rc == 0)
        rc = AlgObj_EncryptFinal(obj, out + first, &second, maxOut - first, random, cancel);
    if (rc == ALG_E_OUTPUT_SMALL) return CRYPT_E_OUTPUT_LEN;
    if (rc) return Crypt_ErrorWhileMapped("encrypting data", rc, CRYPT_E_DATA, sink);
    *outLength = first + second;
    return 0;
}

// Decryption needs no random object. When final fails, out may already hold bytes from update, so
// go by the result and not by the buffer.
int Crypt_DecryptData(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                      const unsigned char *in, size_t inLength, const Crypt_ErrorSink *sink,
                      CancelArg cancel)
{
    size_t first = 0, second = 0;
    *outLength = 0;
    int rc = AlgObj_DecryptUpdate(obj, out, &first, maxOut, in, inLength, nullptr, cancel);
    if (rc == 0)
        rc = AlgObj_DecryptFinal(obj, out + first, &second, maxOut - first, nullptr, cancel);
    if (rc == ALG_E_OUTPUT_SMALL) return CRYPT_E_OUTPUT_LEN;
    if (rc) return Crypt_DecryptFailure("decrypting data", rc, CRYPT_E_PROTECTED, sink);
    *outLength = first + second;
    return 0;
}

// Binds the key before any data is processed, so a key problem is reported by Crypt_KeyInitFailure
// and not as a data error.
int Crypt_EncryptWithKey(AlgObj *obj, KeyObj *key, unsigned char *out, size_t *outLength,
                         size_t maxOut, const unsigned char *in, size_t inLength, AlgObj *random,
                         const Crypt_ErrorSink *sink, CancelArg cancel)
{
    *outLength = 0;
    int rc = AlgObj_EncryptInit(obj, key, Chooser_Default, cancel);
    if (rc)
        return Crypt_KeyInitFailure("initializing encryption algorithm", rc, CRYPT_E_UNSUPPORTED,
                                    sink);
    return Crypt_EncryptData(obj, out, outLength, maxOut, in, inLength, random, sink, cancel);
}

int Crypt_DecryptWithKey(AlgObj *obj, KeyObj *key, unsigned char *out, size_t *outLength,
                         size_t maxOut, const unsigned char *in, size_t inLength,
                         const Crypt_ErrorSink *sink, CancelArg cancel)
{
    *outLength = 0;
    int rc = AlgObj_DecryptInit(obj, key, Chooser_Default, cancel);
    if (rc)
        return Crypt_KeyInitFailure("initializing decryption algorithm", rc, CRYPT_E_UNSUPPORTED,
                                    sink);
    return Crypt_DecryptData(obj, out, outLength, maxOut, in, inLength, sink, cancel);
}
