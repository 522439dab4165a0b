// Stand-in until the SSL client is built: a secure connection cannot be
// read or written, as when the SSL client failed to start.
#include "ssl/sslglue.h"

#include "core/sock.h"
#include "core/task.h"

static int32_t SSLGlue_Fail(void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    if (a && a->result) *a->result = -1;
    return TASK_DONE;
}

int32_t SSLGlue_ReadTask(WindowRecord *, int32_t, void **params)
{
    return SSLGlue_Fail(params);
}

int32_t SSLGlue_WriteTask(WindowRecord *, int32_t, void **params)
{
    return SSLGlue_Fail(params);
}
