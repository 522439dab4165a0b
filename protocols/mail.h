// SMTP mail sending for mailto links.
#ifndef CORVEX_PROTOCOLS_MAIL_H
#define CORVEX_PROTOCOLS_MAIL_H

#include <stdint.h>

struct KeepAliveSlot;
struct Request;
struct WindowRecord;

// Direct handler of "mailto": a load result.
int32_t Mail_HandleMailto(Request *request, WindowRecord *window);
// Closes a kept-alive SMTP connection and frees the slot.
void SMTP_ResetConnSlot(KeepAliveSlot *slot);

#endif
