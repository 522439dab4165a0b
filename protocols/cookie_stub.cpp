// Stand-in until the cookie store exists: it holds no cookies, so requests
// carry none and "Set-Cookie" headers are dropped.
#include "protocols/cookie.h"

void Cookie_ProcessResponse(HTTPHeader *, Request *)
{
}

int Cookie_AddRequestHeader(HTTPMsg *, Request *)
{
    return 1;
}
