// The NNTP news client.
#ifndef CORVEX_PROTOCOLS_NEWS_H
#define CORVEX_PROTOCOLS_NEWS_H

#include <stdint.h>

struct KeepAliveSlot;
struct WindowRecord;

// Load step of the "news" record (a LoadArgs block).
int32_t News_Load(WindowRecord *window, int32_t state, void **params);
// Closes a kept-alive news connection and frees the slot.
void News_ResetConnSlot(KeepAliveSlot *slot);

#endif
