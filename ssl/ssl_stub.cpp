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

// Without the SSL client nothing starts.
int SSL_Startup(void)
{
    return 0;
}

void SSL_Shutdown(void) {}
