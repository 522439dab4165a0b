// Mail sending for mailto links.
#ifndef CORVEX_PROTOCOLS_MAIL_H
#define CORVEX_PROTOCOLS_MAIL_H

#include <stdint.h>

struct Request;
struct WindowRecord;

// Direct handler of "mailto": a load result.
int32_t Mail_HandleMailto(Request *request, WindowRecord *window);

#endif
