// The FTP client.
#ifndef CORVEX_PROTOCOLS_FTP_H
#define CORVEX_PROTOCOLS_FTP_H

#include <stdint.h>

struct KeepAliveSlot;
struct WindowRecord;

// Load step of the "ftp" record (a LoadArgs block).
int32_t FTP_Load(WindowRecord *window, int32_t state, void **params);
// Closes a kept-alive FTP connection and frees the slot.
void FTP_ResetConnSlot(KeepAliveSlot *slot);

#endif
