// Stand-in until the DDE interface exists: no program ever registers, so the
// search application is never reached.
#include "dde/dde.h"

#include <string.h>

#include "core/proto.h"
#include "dde/dde_server.h"

int32_t Search_Load(WindowRecord *, int32_t, void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_FAILED;
    return TASK_DONE;
}

// Viewers and protocol handlers are not served yet: their verbs answer
// nothing.
HDDEDATA DDE_OnRegisterProtocol(const char *) { return nullptr; }
HDDEDATA DDE_OnUnRegisterProtocol(const char *) { return nullptr; }
HDDEDATA DDE_OnRegisterViewer(const char *) { return nullptr; }
HDDEDATA DDE_OnUnRegisterViewer(const char *) { return nullptr; }

// No viewer is ever registered: none takes a document, names a file or
// answers a registration request.
int DDE_ViewDocCache(WindowRecord *, uint32_t)
{
    return 0;
}

int DDE_QueryViewer(WindowRecord *, uint32_t, char *buffer, int size)
{
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}

int DDE_RegisterNow(WindowRecord *, const char *)
{
    return 0;
}

void DDE_ViewDocFile(const char *, const char *, const char *, int32_t) {}


// Nothing answers and nothing starts, unless a test says otherwise.
static DDEStubState g_state;

DDEStubState *DDE_StubState(void)
{
    return &g_state;
}

void DDE_StubReset(void)
{
    memset(&g_state, 0, sizeof g_state);
}

int DDE_CheckViewer(Atom)
{
    return g_state.viewerAlive;
}

int DDE_IsServerAlive(const char *)
{
    return g_state.serverAlive;
}

int DDE_LaunchApplication(const char *)
{
    g_state.launches++;
    return g_state.launchWorks;
}
