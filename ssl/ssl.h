// The SSL client as the rest of the program sees it.
#ifndef CORVEX_SSL_SSL_H
#define CORVEX_SSL_SSL_H

#include "ssl/sslrand.h"

// 1 after the SSL client started, else 0: decides whether "https" is a
// protocol and whether cached "https:" URLs may be served.
int SSL_IsInitialized(void);

// Start-up after the settings and security modules (1 when started), and
// the release at exit.
int SSL_Startup(void);
void SSL_Shutdown(void);

// Tests only: marks the client started or not without starting it.
void SSL_ForceInitialized(int initialized);

#endif
