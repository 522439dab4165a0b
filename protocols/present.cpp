// The "www/present" converter: chooses, for each received type, the stream
// that shows it.
#include "protocols/mime.h"

#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/request.h"
#include "core/str.h"
#include "protocols/filewriter.h"

// Tries the routes for a received type in a fixed order: a registered viewer, a viewer service, a
// helper command, a built-in presenter, and last the writer for unknown types, which also takes
// types without a table entry. The route taken is noted in presentMode before its stream is made.
Stream *MIME_Present(LoadContext *window, Request *request, intptr_t param, Atom inType,
                     Atom outType, Stream *sink)
{
    (void)sink;
    // The first type presented stays; a later call for the same window does not replace it.
    if (window && !window->loadType) window->loadType = inType;

    MimeType *m = MIME_FindByAtom(inType);
    if (!m) return FileWriter_NewUnknown(window, request, param, inType);

    if (m->viewerName[0]) {
        if (g_Frontend.checkViewer && g_Frontend.checkViewer(inType)) {
            m->presentMode = MIME_PRESENT_VIEWER;
            return FileWriter_NewDDEViewer(window, request, param, inType);
        }
        // The check may have dropped a hidden entry from the registry.
        m = MIME_FindByAtom(inType);
        if (!m) return FileWriter_NewUnknown(window, request, param, inType);
    }

    if (m->qviService[0]) {
        // Without a command the service is refused, even if it is already running.
        if (!m->command[0]) return nullptr;
        int alive = g_Frontend.isServerAlive && g_Frontend.isServerAlive(m->qviService);
        if (!alive && !(g_Frontend.launchProgram && g_Frontend.launchProgram(m->command) == 0))
            return nullptr;
        // With viewerName filled in, a later call for this entry starts with the viewer check
        // above.
        Str_Copy(m->viewerName, m->qviService, sizeof m->viewerName - 1);
        m->presentMode = MIME_PRESENT_VIEWER;
        return FileWriter_NewQVIViewer(window, request, param, inType);
    }
    if (m->command[0]) {
        m->presentMode = MIME_PRESENT_HELPER;
        return FileWriter_New(window, request, param, inType);
    }
    if (m->presenter) {
        m->presentMode = MIME_PRESENT_BUILTIN;
        // The built-in presenter writes to the request's own sink, not to the one passed in.
        return m->presenter(window, request, param, inType, outType,
                            request ? request->sink : nullptr);
    }
    m->presentMode = MIME_PRESENT_ASK;
    return FileWriter_NewUnknown(window, request, param, inType);
}
