// Stand-in until the cookie store exists: it holds no cookies, so requests
// carry none, "Set-Cookie" headers are dropped and there is no file.
#include "protocols/cookie.h"

void Cookie_ProcessResponse(HTTPHeader *, Request *)
{
}

int Cookie_AddRequestHeader(HTTPMsg *, Request *)
{
    return 1;
}

int Cookie_LoadJar(void)
{
    return 0;
}

int Cookie_SaveJar(void)
{
    return 0;
}
