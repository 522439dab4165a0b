// The DDE automation interface as the rest of the program sees it.
#ifndef CORVEX_DDE_DDE_H
#define CORVEX_DDE_DDE_H

#include <stdint.h>

struct WindowRecord;

// The load step of the "qsr" record (a LoadArgs block): hands the URL to the
// companion search application; 29999, or -1 when it cannot be started.
int32_t Search_Load(WindowRecord *window, int32_t state, void **params);

#endif
