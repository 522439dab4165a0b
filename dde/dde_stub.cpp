// Stand-in until the DDE interface exists: no program ever registers, so the
// search application is never reached.
#include "dde/dde.h"

#include "core/proto.h"

int32_t Search_Load(WindowRecord *, int32_t, void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}
