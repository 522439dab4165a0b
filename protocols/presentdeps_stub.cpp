// Stand-ins until the image and sound windows, the
// DDE interface and the helper file writers exist: nothing can present a
// body, so a load that needs one ends without a stream.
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

Stream *FileWriter_New(WindowRecord *, Request *, intptr_t, Atom)
{
    g_state.helperWriters++;
    return g_state.writer;
}

Stream *FileWriter_NewDDEViewer(WindowRecord *, Request *, intptr_t, Atom)
{
    g_state.ddeWriters++;
    return g_state.writer;
}

Stream *FileWriter_NewQVIViewer(WindowRecord *, Request *, intptr_t, Atom)
{
    g_state.qviWriters++;
    return g_state.writer;
}
