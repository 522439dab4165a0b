// The HTTP and HTTPS client.
#ifndef CORVEX_PROTOCOLS_HTTP_H
#define CORVEX_PROTOCOLS_HTTP_H

#include <stdint.h>

struct WindowRecord;

// Load steps of the "http" and "https" records (a LoadArgs block).
int32_t HTTP_Load(WindowRecord *window, int32_t state, void **params);
int32_t HTTPS_Load(WindowRecord *window, int32_t state, void **params);

#endif
