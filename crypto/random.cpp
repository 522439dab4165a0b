/*
 * Produces pseudo-random bytes by hashing a seeded state, and drives key and parameter generation
 * from such bytes. At the bottom, the generator methods keep a state, a block of output and a
 * digest context in one DigestGeneratorContext. Above them, handlers bind a method at init and
 * pass calls on to it, turning method statuses into algorithm errors. On top, a random object
 * wraps an MD5 generator and counts down the seed bytes it still wants. The order is create, seed,
 * then generate; output is refused until seeding is done.
 */
#include "crypto/random.h"

#include "crypto/alginfo.h"
#include "crypto/crypthost.h"

namespace {

// Hashes one whole message. No init comes between messages, so the callers count on final leaving
// the digest context ready for the next one.
void Hash(DigestGeneratorContext *c, unsigned char out[GENERATOR_BLOCK], const unsigned char *data,
          unsigned int length)
{
    unsigned int n;
    c->digest->update(&c->hash, data, length, nullptr);
    c->digest->final(&c->hash, out, &n, GENERATOR_BLOCK, nullptr);
}

int GenSize(unsigned int *size, const void *)
{
    *size = sizeof(DigestGeneratorContext);
    return 0;
}

// The zero fill leaves the generator unseeded and with no output waiting. It has to come before
// the digest's init, which sets up part of the same struct.
int GenInit(DigestGeneratorContext *c, const DigestMethodTable *digest)
{
    CryptHost_MemFill(c, 0, sizeof *c);
    c->digest = digest;
    return digest->init(&c->hash, nullptr, nullptr);
}

int Md5GenInit(void *context, const void *, const Crypt_CancelCallback *)
{
    return GenInit(static_cast<DigestGeneratorContext *>(context), &Md5_Methods);
}

int Md2GenInit(void *context, const void *, const Crypt_CancelCallback *)
{
    return GenInit(static_cast<DigestGeneratorContext *>(context), &Md2_Methods);
}

// Folds the digest of the seed into the state by addition, so every earlier seed keeps its effect.
// The sum does not depend on the order of the calls, but it does depend on how the seed is cut
// into them.
int GenUpdate(void *context, const unsigned char *seed, unsigned int length,
              const Crypt_CancelCallback *)
{
    DigestGeneratorContext *c = static_cast<DigestGeneratorContext *>(context);
    Hash(c, c->scratch, seed, length);
    unsigned carry = 0;
    // Adds the two blocks as big numbers with the last byte lowest. 0xF0 + 0x20 = 0x110 stores
    // 0x10 and carries 1; a carry out of the first byte is dropped.
    for (int i = GENERATOR_BLOCK - 1; i >= 0; i--) {
        unsigned sum = c->state[i] + c->scratch[i] + carry;
        c->state[i] = (unsigned char)sum;
        carry = sum >> 8;
    }
    // The scratch block holds a digest of the seed, so it does not stay in the context.
    CryptHost_MemFill(c->scratch, 0, sizeof c->scratch);
    // An empty seed still changes the state, but does not count as seeding.
    if (length) c->seeded = 1;
    return 0;
}

int GenGenerate(void *context, unsigned char *out, unsigned int count,
                const Crypt_CancelCallback *)
{
    DigestGeneratorContext *c = static_cast<DigestGeneratorContext *>(context);
    if (!c->seeded) return METHOD_NOT_KEYED;
    // The unused bytes are the tail of output. With 5 unused and 3 wanted, the loop is skipped and
    // 2 remain; a request for exactly 5 drains the block without making a new one.
    while (count > c->unused) {
        CryptHost_MemCopy(out, c->output + GENERATOR_BLOCK - c->unused, c->unused);
        out += c->unused;
        count -= c->unused;
        // Callers receive digests of the state, not the state itself.
        Hash(c, c->output, c->state, GENERATOR_BLOCK);
        c->unused = GENERATOR_BLOCK;
        // The carry moves on when a byte held 0 before its increase.
        for (int i = GENERATOR_BLOCK - 1; i >= 0; i--) {
            bool wasZero = c->state[i] == 0;
            c->state[i]++;
            if (!wasZero) break;
        }
    }
    CryptHost_MemCopy(out, c->output + GENERATOR_BLOCK - c->unused, count);
    c->unused -= count;
    return 0;
}

int Mapped(int status)
{
    return status ? Crypt_MapMethodError(status) : 0;
}

RandomHandler *AsRandom(AlgHandler *h)
{
    return reinterpret_cast<RandomHandler *>(h);
}

void RandomRelease(AlgHandler *h)
{
    MethodBinding_Release(&AsRandom(h)->binding);
}

int RandomInit(AlgHandler *h, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(&AsRandom(h)->binding, METHOD_DECRYPT, nullptr, chooser, cancel);
}

int RandomUpdate(AlgHandler *h, const unsigned char *seed, size_t length, CancelArg cancel)
{
    MethodBinding *b = &AsRandom(h)->binding;
    return Mapped(Binding_Random(b)->update(b->context.pointer, seed, (unsigned int)length, cancel));
}

int RandomGenerate(AlgHandler *h, unsigned char *out, size_t count, CancelArg cancel)
{
    MethodBinding *b = &AsRandom(h)->binding;
    int rc = Mapped(Binding_Random(b)->generate(b->context.pointer, out, (unsigned int)count, cancel));
    // An unseeded generator counts as one not initialised.
    return rc == ALG_E_METHOD_NOT_INIT ? ALG_E_RANDOM_NOT_INIT : rc;
}

const RandomOps kRandomOps = {RandomRelease, RandomInit, RandomUpdate, RandomGenerate};

GenerateHandler *AsGenerate(AlgHandler *h)
{
    return reinterpret_cast<GenerateHandler *>(h);
}

// The work and random buffers belong to this binding and can hold secret material, so they are
// wiped as they are freed. The base binding goes last.
void GenerateRelease(AlgHandler *h)
{
    GenerateBinding *b = &AsGenerate(h)->binding;
    CryptHost_WipeFree(b->work.pointer, b->work.size);
    CryptHost_WipeFree(b->random.pointer, b->random.size);
    b->work.pointer = b->random.pointer = nullptr;
    MethodBinding_Release(&b->base);
}

int GenerateInit(AlgHandler *h, AlgChooser chooser, CancelArg cancel)
{
    return AlgMethod_Bind(&AsGenerate(h)->binding.base, METHOD_DECRYPT, nullptr, chooser, cancel);
}

// Attempts with fresh random input until the method finds its numbers.
int Run(GenerateHandler *h, void **result, AlgObj *random, CancelArg cancel)
{
    GenerateBinding *b = &h->binding;
    const GenerateMethodTable *t = static_cast<const GenerateMethodTable *>(b->base.table);
    for (int attempt = 0; attempt < GENERATE_MAX_ATTEMPTS; attempt++) {
        int rc = AlgObj_GenerateRandom(random, static_cast<unsigned char *>(b->random.pointer),
                                       b->randomCount, cancel);
        if (rc) return rc;
        int status = t->generate(b->base.context.pointer, result,
                                 static_cast<unsigned char *>(b->random.pointer), cancel);
        // Cleared after each attempt, successful or not, since the generated numbers derive from
        // these bytes.
        CryptHost_MemFill(b->random.pointer, 0, b->random.size);
        // Only METHOD_NO_PRIME leads to another attempt. Success and other errors leave here.
        if (status != METHOD_NO_PRIME) return Mapped(status);
    }
    return Crypt_MapMethodError(METHOD_NO_PRIME);
}

// A key object takes its value once; one that already has information is refused rather than
// overwritten.
int SetKey(KeyObj *key, const void *type, const void *value)
{
    if (key->info.infoCount) return ALG_E_KEY_SET;
    return static_cast<const KeyInfoType *>(type)->set(key, value);
}

int GenerateKeypair(AlgHandler *h, KeyObj *publicKey, KeyObj *privateKey, AlgObj *random,
                    CancelArg cancel)
{
    GenerateHandler *g = AsGenerate(h);
    // Checked before the run, so that no long search is made for a missing key object.
    if (!publicKey || !privateKey) return ALG_E_KEY_OBJ;
    void *result = nullptr;
    int rc = Run(g, &result, random, cancel);
    if (rc) return rc;
    // Both keys are set from the same result, and the key type picks out what it needs. If the
    // public key is refused, the private one is left untouched.
    if ((rc = SetKey(publicKey, g->binding.resultType, result)) != 0) return rc;
    return SetKey(privateKey, g->binding.resultType, result);
}

int GenerateParameters(AlgHandler *h, AlgObj *result, AlgObj *random, CancelArg cancel)
{
    GenerateHandler *g = AsGenerate(h);
    void *value = nullptr;
    int rc = Run(g, &value, random, cancel);
    if (rc) return rc;
    return AlgObj_BindInfo(result, g->binding.resultType, value);
}

const GenerationOps kGenerateOps = {GenerateRelease, GenerateInit, GenerateKeypair,
                                    GenerateParameters};

// H must begin with its base, since the handler is handed around as an AlgHandler and cast back.
// The zero fill starts the binding with null pointers.
template <typename H> H *NewHandler(HandlerKind kind, const void *ops)
{
    H *h = static_cast<H *>(CryptHost_Alloc(sizeof(H)));
    if (!h) return nullptr;
    CryptHost_MemFill(h, 0, sizeof *h);
    h->base.kind = kind;
    h->base.ops = ops;
    h->base.size = sizeof *h;
    return h;
}

// The toolkit random object.

void RandomObjCleanup(void *data)
{
    AlgObj_Destroy(&static_cast<RandomObjData *>(data)->alg);
}

// The address of this record marks an object as a random object; Data passes it to have a handle
// checked.
const CryptFamily kRandomFamily = {"random object", RandomObjCleanup};

int Data(RandomObjData **out, CryptObject *handle)
{
    void *data;
    int rc = Crypt_CheckObject(&data, handle, &kRandomFamily);
    *out = static_cast<RandomObjData *>(data);
    return rc;
}

} // namespace

const RandomMethodTable Md5Generator_Methods = {GenSize, Md5GenInit, GenUpdate, GenGenerate};
const RandomMethodTable Md2Generator_Methods = {GenSize, Md2GenInit, GenUpdate, GenGenerate};

// Only records which algorithm is wanted. The method itself is bound later, in RandomInit, through
// tryFn.
AlgHandler *RandomHandler_New(const void *type, AlgObj *)
{
    RandomHandler *h = NewHandler<RandomHandler>(HANDLER_RANDOM, &kRandomOps);
    if (!h) return nullptr;
    h->binding.algorithm = type;
    h->binding.tryFn = RandomBinding_Try;
    return &h->base;
}

AlgHandler *GenerateHandler_New(const void *type, AlgObj *obj)
{
    void *info = nullptr;
    // The parameters must already be set on the object. Null therefore means either missing
    // parameters or no memory.
    if (!InfoHolder_Lookup(&obj->info, type, &info)) return nullptr;
    GenerateHandler *h = NewHandler<GenerateHandler>(HANDLER_GENERATION, &kGenerateOps);
    if (!h) return nullptr;
    h->binding.base.algorithm = type;
    h->binding.base.info = info;
    h->binding.base.tryFn = GenerateBinding_Try;
    return &h->base;
}

int RandomObj_Create(CryptObject **out)
{
    RandomObjData *d;
    void *data;
    int rc = Crypt_NewObject(out, &data, sizeof(RandomObjData), &kRandomFamily);
    if (rc) return CRYPT_E_MEMORY;
    d = static_cast<RandomObjData *>(data);
    d->seedNeeded = RANDOM_OBJ_SEED_NEEDED;
    // From here on a failure has to free the object as well, so that *out does not keep a
    // half-built one.
    if (AlgObj_Create(&d->alg) || AlgObj_SetInfo(d->alg, AlgInfo_Md5Generator, nullptr)) {
        Crypt_FreeObject(out);
        return CRYPT_E_MEMORY;
    }
    if ((rc = AlgObj_RandomInit(d->alg, Chooser_Default, nullptr)) != 0) {
        Crypt_FreeObject(out);
        return rc == ALG_E_MEMORY ? CRYPT_E_MEMORY : CRYPT_E_HARDWARE;
    }
    return 0;
}

void RandomObj_Destroy(CryptObject **handle)
{
    Crypt_FreeObject(handle);
}

int RandomObj_Update(CryptObject *handle, const unsigned char *seed, size_t length,
                     const Crypt_ErrorSink *sink)
{
    RandomObjData *d;
    if (Data(&d, handle))
        return Crypt_ErrorWhile("reading random object", CRYPT_E_MEMORY_OBJ, CRYPT_E_RANDOM_OBJ,
                                sink);
    // Stops at 0 instead of wrapping round: with 100 still needed, 40 bytes leave 60 and 80 more
    // leave 0. The cast loses nothing, as length is below seedNeeded on that branch.
    d->seedNeeded = length >= d->seedNeeded ? 0 : d->seedNeeded - (uint32_t)length;
    return AlgObj_RandomUpdate(d->alg, seed, length, nullptr) ? CRYPT_E_HARDWARE : 0;
}

int RandomObj_Generate(CryptObject *handle, unsigned char *out, size_t count,
                       const Crypt_ErrorSink *sink)
{
    RandomObjData *d;
    if (Data(&d, handle))
        return Crypt_ErrorWhile("reading random object", CRYPT_E_MEMORY_OBJ, CRYPT_E_RANDOM_OBJ,
                                sink);
    // Stricter than the generator's own check, which one non-empty seed satisfies.
    if (d->seedNeeded) return CRYPT_E_RANDOM_UNSEEDED;
    return AlgObj_GenerateRandom(d->alg, out, count, nullptr) ? CRYPT_E_HARDWARE : 0;
}

int RandomObj_SeedNeeded(CryptObject *handle, uint32_t *count, const Crypt_ErrorSink *sink)
{
    RandomObjData *d;
    if (Data(&d, handle))
        return Crypt_ErrorWhile("reading random object", CRYPT_E_MEMORY_OBJ, CRYPT_E_RANDOM_OBJ,
                                sink);
    *count = d->seedNeeded;
    return 0;
}

// Lends the inner algorithm object to callers such as key generation. The random object still owns
// it and destroys it in RandomObjCleanup, so the pointer must not outlive the handle.
int RandomObj_GetAlgObj(AlgObj **out, CryptObject *handle)
{
    RandomObjData *d;
    *out = nullptr;
    if (Data(&d, handle)) return CRYPT_E_RANDOM_OBJ;
    if (d->seedNeeded) return CRYPT_E_RANDOM_UNSEEDED;
    *out = d->alg;
    return 0;
}
