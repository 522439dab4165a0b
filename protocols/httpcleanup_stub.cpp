// Stand-in for the clean-up of the HTTP load task until the connection
// states exist: it releases what the reply states hold and leaves the
// connection with whoever owns it.
#include "protocols/http.h"

#include "core/mem.h"
#include "core/request.h"
#include "core/task.h"

int32_t HTTP_Cleanup(HTTPTaskContext *c)
{
    if (!c) return TASK_DONE;
    Mem_Free(c->statusLine);
    c->statusLine = nullptr;
    HTTPMsg_Free(c->requestMsg);
    c->requestMsg = nullptr;
    HTTPMsg_Free(c->responseMsg);
    c->responseMsg = nullptr;
    Mem_Free(c->hostText);
    c->hostText = nullptr;
    if (c->request) c->request->contentLength = 0;
    return TASK_DONE;
}
