// Random bytes and generation: the digest-based generators (MD5 and MD2)
// as random methods, the random handler, the toolkit's seeded random
// object and the generation handler that runs RSA key-pair and
// Diffie-Hellman parameter generation.
#ifndef CORVEX_CRYPTO_RANDOM_H
#define CORVEX_CRYPTO_RANDOM_H

#include "crypto/algmethod.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"
#include "crypto/md2.h"
#include "crypto/md5.h"

#include <stdint.h>

enum {
    GENERATOR_BLOCK = 16,
    RANDOM_OBJ_SEED_NEEDED = 256,
    // Attempts of one generation before it gives up: each attempt looks at
    // a thousand candidates, so a run that needs more has broken input.
    GENERATE_MAX_ATTEMPTS = 256
};

struct DigestGeneratorContext {
    unsigned char state[GENERATOR_BLOCK];
    unsigned char output[GENERATOR_BLOCK];
    uint32_t unused;
    unsigned char scratch[GENERATOR_BLOCK];
    uint32_t seeded; // no output before the first seed
    const DigestMethodTable *digest;
    union {
        Md5Context md5;
        Md2Context md2;
    } hash;
};

// Generate gives status 11 before any seed.
extern const RandomMethodTable Md5Generator_Methods;
extern const RandomMethodTable Md2Generator_Methods;

struct RandomHandler {
    AlgHandler base;
    MethodBinding binding;
};
AlgHandler *RandomHandler_New(const void *type, AlgObj *obj);

struct GenerateHandler {
    AlgHandler base;
    GenerateBinding binding;
};
AlgHandler *GenerateHandler_New(const void *type, AlgObj *obj);

// The toolkit's random object: an MD5 generator that refuses to give
// bytes before 256 bytes of seed.
struct RandomObjData {
    uint32_t seedNeeded;
    AlgObj *alg;
};
int RandomObj_Create(CryptObject **out);
void RandomObj_Destroy(CryptObject **handle);
int RandomObj_Update(CryptObject *handle, const unsigned char *seed, size_t length,
                     const Crypt_ErrorSink *sink);
int RandomObj_Generate(CryptObject *handle, unsigned char *out, size_t count,
                       const Crypt_ErrorSink *sink);
int RandomObj_SeedNeeded(CryptObject *handle, uint32_t *count, const Crypt_ErrorSink *sink);
int RandomObj_GetAlgObj(AlgObj **out, CryptObject *handle);

#endif
