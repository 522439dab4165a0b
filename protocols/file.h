// Local files and directory listings, and the telnet hand-off.
#ifndef CORVEX_PROTOCOLS_FILE_H
#define CORVEX_PROTOCOLS_FILE_H

#include <stdint.h>

struct Request;
struct WindowRecord;

// Load step of the "file" record (a LoadArgs block).
int32_t File_Load(WindowRecord *window, int32_t state, void **params);
// Direct handler of "telnet", "rlogin" and "tn3270": a load result.
int32_t Telnet_Load(Request *request, WindowRecord *window);

#endif
