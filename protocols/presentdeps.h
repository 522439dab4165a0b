// What presentation hands received bodies to: the built-in presenters and
// the DDE viewer checks.
#ifndef CORVEX_PROTOCOLS_PRESENTDEPS_H
#define CORVEX_PROTOCOLS_PRESENTDEPS_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct WindowRecord;

// Built-in presenters (converter constructors).
Stream *HTMLDoc_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                        Atom outType, Stream *sink);
Stream *PlainText_New(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
Stream *ImageViewer_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                            Atom outType, Stream *sink);
Stream *Sound_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

// 1 when a viewer registered over DDE for the type still answers; a dead
// registration is dropped.
int DDE_CheckViewer(Atom type);
int DDE_IsServerAlive(const char *service);
// 1 when the command line was started.
int DDE_LaunchApplication(const char *command);

// Placeholders until these exist: no presenter can be made, no viewer
// answers and nothing starts, unless a test says otherwise.
struct PresentStubState {
    int viewerAlive;     // DDE_CheckViewer answers
    int serverAlive;     // DDE_IsServerAlive answers
    int launchWorks;     // DDE_LaunchApplication answers
    int launches;        // DDE_LaunchApplication calls
};
PresentStubState *Present_StubState(void);
void Present_StubReset(void);

#endif
