// Stand-in until the Gopher client exists: every load through it fails as a load
// does when its server cannot be reached.
#include "protocols/gopher.h"

#include "core/proto.h"

int32_t Gopher_Load(WindowRecord *, int32_t, void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}
