// Seeding the SSL random generator in the native tree, where the pure
// modules are tested: the system's random source, then the time and id.
#include "ssl/sslrand.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int SSL_RandomSystemBytes(unsigned char *out, int length)
{
    if (!out || length <= 0) return 0;
    FILE *f = fopen("/dev/urandom", "rb");
    if (!f) return 0;
    size_t got = fread(out, 1, (size_t)length, f);
    fclose(f);
    return got == (size_t)length ? 1 : 0;
}

int SSL_RandomSeedFromSystem(SSL_SeedFn seed, int context)
{
    if (!seed) return 0;
    unsigned char system[64];
    if (SSL_RandomSystemBytes(system, sizeof system)) seed(context, system, sizeof system);
    memset(system, 0, sizeof system);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    seed(context, &now, sizeof now);
    pid_t pid = getpid();
    seed(context, &pid, sizeof pid);
    SSL_RandomSeedStack(seed, context);
    return 0;
}
