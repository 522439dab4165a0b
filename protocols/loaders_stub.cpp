// Stand-ins until the protocol clients exist: every load through them fails
// as a load does when its server cannot be reached, and the hand-off refuses.
#include "core/proto.h"
#include "protocols/ftp.h"
#include "protocols/gopher.h"
#include "protocols/mail.h"
#include "protocols/news.h"

static int32_t Stub_FailLoad(void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}

int32_t FTP_Load(WindowRecord *, int32_t, void **params)
{
    return Stub_FailLoad(params);
}

int32_t Gopher_Load(WindowRecord *, int32_t, void **params)
{
    return Stub_FailLoad(params);
}

int32_t News_Load(WindowRecord *, int32_t, void **params)
{
    return Stub_FailLoad(params);
}

int32_t Mail_HandleMailto(Request *, WindowRecord *)
{
    return LOAD_REFUSED;
}
