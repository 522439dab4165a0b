// Stand-in until the SSL client exists: it is not initialised.
#include "ssl/ssl.h"

static int g_initialized;

int SSL_IsInitialized(void)
{
    return g_initialized;
}

void SSL_StubSetInitialized(int initialized)
{
    g_initialized = initialized ? 1 : 0;
}

// Without the SSL client nothing starts and nothing is seeded; the bytes
// offered are only counted so that the feeding can be checked.
static int g_seedBytes;

int SSL_Startup(void)
{
    return 0;
}

void SSL_Shutdown(void) {}

void SSL_RandomSeed(int, const void *, int length)
{
    if (length > 0) g_seedBytes += length;
}

int SSL_StubSeedBytes(void)
{
    return g_seedBytes;
}
