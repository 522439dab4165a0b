// The Gopher and CSO client.
#ifndef CORVEX_PROTOCOLS_GOPHER_H
#define CORVEX_PROTOCOLS_GOPHER_H

#include <stdint.h>

struct WindowRecord;

// Load step of the "gopher" record (a LoadArgs block).
int32_t Gopher_Load(WindowRecord *window, int32_t state, void **params);

#endif
