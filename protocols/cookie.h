// The cookie store.
#ifndef CORVEX_PROTOCOLS_COOKIE_H
#define CORVEX_PROTOCOLS_COOKIE_H

struct HTTPHeader;
struct HTTPMsg;
struct Request;

// Stores the cookies of every "Set-Cookie" header of the list.
void Cookie_ProcessResponse(HTTPHeader *first, Request *request);
// Sets the "Cookie" header of a request message: 1, or 0 when memory ran
// out.
int Cookie_AddRequestHeader(HTTPMsg *message, Request *request);
// The cookie file, read at start-up and written at exit: 1 on success.
int Cookie_LoadJar(void);
int Cookie_SaveJar(void);

#endif
