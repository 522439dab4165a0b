// Stand-ins until the image and sound windows and the DDE interface exist:
// nothing can present an image or a sound, and no viewer answers.
#include "protocols/presentdeps.h"

#include <string.h>

static PresentStubState g_state;

PresentStubState *Present_StubState(void)
{
    return &g_state;
}

void Present_StubReset(void)
{
    memset(&g_state, 0, sizeof g_state);
}

Stream *ImageViewer_Present(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *Sound_Present(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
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
