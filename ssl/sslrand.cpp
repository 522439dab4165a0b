// The SSL client's random generator.
#include "ssl/sslrand.h"

#include "crypto/algmethod.h"
#include "crypto/algobj.h"
#include "crypto/alginfo.h"

#include <string.h>

namespace {

// One static instance holds the generator, the buffer that SSL_RandomBytes hands out, and the
// stack address used for seeding.
struct SSL_RandomObject {
    AlgObj *generator;
    int created;
    unsigned char output[SSL_RANDOM_MAX];
    unsigned char *stackBase;
    long seeded;
};

SSL_RandomObject g_random;

// Seeding calls back into SSL_RandomSeed, which comes here again. The recursion ends because
// SSL_RandomCreate has already set created by then, so creation must come before seeding.
int SeedOrCreate()
{
    if (g_random.created) return 1;
    if (!SSL_RandomCreate()) return 0;
    SSL_RandomSeedFromSystem(SSL_RandomSeed, 0);
    return 1;
}

} // namespace

int SSL_RandomCreate(void)
{
    AlgObj *obj = nullptr;
    if (AlgObj_Create(&obj) != 0) return 0;
    // The object stays local until both steps succeed, so a failure leaves g_random untouched.
    if (AlgObj_SetInfo(obj, AlgInfo_Md5Generator, nullptr) != 0 ||
        AlgObj_RandomInit(obj, Chooser_SslRandom, nullptr) != 0) {
        AlgObj_Destroy(&obj);
        return 0;
    }
    g_random.generator = obj;
    g_random.created = 1;
    return 1;
}

int SSL_RandomSeed(int, const void *bytes, int length)
{
    if (!SeedOrCreate()) return 0;
    if (!bytes || length <= 0) return 0;
    g_random.seeded += length;
    return AlgObj_RandomUpdate(g_random.generator, (const unsigned char *)bytes, (size_t)length,
                               nullptr);
}

unsigned char *SSL_RandomBytes(int count)
{
    if (count < 0) return nullptr;
    // A larger request is cut without notice: asking for 300 yields 256 bytes.
    if (count > SSL_RANDOM_MAX) count = SSL_RANDOM_MAX;
    if (!SeedOrCreate()) return nullptr;
    if (AlgObj_GenerateRandom(g_random.generator, g_random.output, (size_t)count, nullptr) != 0)
        return nullptr;
    return g_random.output;
}

void SSL_RandomDestroy(void)
{
    if (!g_random.created) return;
    AlgObj_Destroy(&g_random.generator);
    memset(g_random.output, 0, sizeof g_random.output);
    // With created cleared, the next seed or byte request makes and seeds a new generator.
    g_random.created = 0;
}

long SSL_RandomSeededBytes(void)
{
    return g_random.seeded;
}

int SSL_RandomSetStackBase(void *address)
{
    g_random.stackBase = (unsigned char *)address;
    return 0;
}

void SSL_RandomSeedStack(SSL_SeedFn seed, int context)
{
    if (!g_random.stackBase || !seed) return;
    unsigned char here = 0;
    unsigned char *top = &here;
    // Ordering the two addresses keeps the length from going negative whichever way the stack
    // grows: base 0x2000 and top 0x1f00 give 256 bytes from 0x1f00.
    unsigned char *low = top < g_random.stackBase ? top : g_random.stackBase;
    unsigned char *high = top < g_random.stackBase ? g_random.stackBase : top;
    seed(context, low, (int)(high - low));
}

int SSL_RandomSeedGenerator(AlgObj *generator)
{
    if (!generator) return -1;
    unsigned char *bytes = SSL_RandomBytes(SSL_RANDOM_MAX);
    if (!bytes) return -1;
    int rc = AlgObj_RandomUpdate(generator, bytes, SSL_RANDOM_MAX, nullptr);
    // bytes is the shared output buffer, so the seed is wiped there even when the update failed.
    memset(bytes, 0, SSL_RANDOM_MAX);
    return rc == 0 ? 0 : -1;
}
