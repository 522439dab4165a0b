// Window records: making them with their templates, cache and history, the
// window list.
#include "ui/winrec.h"

#include <string.h>

#include "core/convert.h"
#include "core/err.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/strtab.h"
#include "document/doc.h"
#include "document/layout.h"
#include "document/style.h"
#include "resources/strings.h"
#include "ui/sesshist.h"
#include "ui/view.h"

// Keeps the records on a singly linked list threaded through their next fields, with this global
// as the head. Win_New links a record only after its allocations have succeeded, so code walking
// the list meets no half-built one. Win_Unlink takes a record off but frees nothing, leaving that
// to the caller. The remaining functions walk from the head.
WindowRecord *g_WindowList;
static int32_t g_nextSerial = 1;

// The caller owns the result. If the default conversions can't be registered, the request is freed
// here and null comes back.
static Request *Win_NewTemplate(const char *format)
{
    Request *request = Req_New();
    if (!request) return nullptr;
    request->outputFormat = Atom_Intern(format);
    if (Conv_RegisterDefaults(request->conversions) < 0) {
        Req_Free(request);
        return nullptr;
    }
    return request;
}

// Also runs on a partly built record, so Req_Free can be handed null for templates not yet made.
static void Win_FreeTemplates(WindowRecord *window)
{
    Req_Free(window->docRequest);
    Req_Free(window->postRequest);
    Req_Free(window->imageRequest);
    window->docRequest = window->postRequest = window->imageRequest = nullptr;
}

WindowRecord *Win_New(int kind)
{
    WindowRecord *window = (WindowRecord *)Mem_Calloc(1, sizeof *window);
    if (!window) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    window->kind = (int16_t)kind;
    window->signature = WIN_SIGNATURE_LIVE;
    window->contextElement = -1;
    window->ddeLoadResult = -1;
    // INVALID_SOCKET isn't zero, so a merely zeroed field would pass for a real socket.
    window->keepAlive.socket = INVALID_SOCKET;
    if (kind == WIN_KIND_BROWSER || kind == WIN_KIND_DDE_CONTEXT) {
        int ok = StrTab_Init(&window->docCache) == 0;
        // Each step runs only if the one before it succeeded, so a non-null history proves that
        // all of them did. If imageRequest fails, for example, postRequest and history stay null
        // and the branch below frees docRequest.
        if (ok) window->docRequest = Win_NewTemplate("www/present");
        if (window->docRequest) window->imageRequest = Win_NewTemplate("www/inline_image");
        if (window->imageRequest) window->postRequest = Win_NewTemplate("www/present");
        if (window->postRequest) {
            window->postRequest->method = REQ_METHOD_POST;
            window->postRequest->contentType = Atom_Intern("application/x-www-form-urlencoded");
            window->history = List_New();
        }
        if (!ok || !window->history) {
            Win_FreeTemplates(window);
            StrTab_Free(&window->docCache);
            Mem_Free(window);
            Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
            return nullptr;
        }
    }
    // DDE contexts use up no number: two browser windows made around one get serials 1 and 2.
    if (kind != WIN_KIND_DDE_CONTEXT) window->serial = g_nextSerial++;
    window->next = g_WindowList;
    g_WindowList = window;
    return window;
}

static void Win_ResetDocFonts(FormattedDoc *doc, uint8_t size)
{
    doc->fontSize = size;
    doc->lastValidLine = -1;
    for (int32_t i = 0; i < doc->elements.count; i++) {
        DocElement *e = &doc->elements.data[i];
        if (e->type == DOC_EL_TEXT) e->detail2.font.fontIndex = -1;
    }
}

// Only the document on display is laid out at once; cached ones just lose their font indexes and
// valid lines. A current document that is also cached is reset twice, to the same values.
void Win_ReformatAllDocs(void)
{
    uint8_t size = (uint8_t)Style_FontSizeForPref(g_Prefs.displayTextSize);
    for (WindowRecord *w = g_WindowList; w; w = w->next) {
        if (w->docCache.entries) {
            for (int i = 0; i < StrTab_Count(&w->docCache); i++) {
                StrTabData data = 0;
                StrTab_GetAt(&w->docCache, i, nullptr, nullptr, &data);
                if (data) Win_ResetDocFonts((FormattedDoc *)data, size);
            }
        }
        if (w->currentDoc) {
            Win_ResetDocFonts(w->currentDoc, size);
            Layout_ReformatAll(w);
            View_RefreshChrome(w);
        }
    }
}

// The link pointer addresses either the head or the previous record's next, so removing the newest
// needs no special case. Since next is cleared, a loop that unlinks must read it beforehand.
void Win_Unlink(WindowRecord *window)
{
    for (WindowRecord **link = &g_WindowList; *link; link = &(*link)->next) {
        if (*link == window) {
            *link = window->next;
            window->next = nullptr;
            return;
        }
    }
}

int32_t Win_Count(void)
{
    int32_t n = 0;
    for (WindowRecord *w = g_WindowList; w; w = w->next) n++;
    return n;
}

// Compares addresses before reading the signature, so a pointer not on the list is never
// dereferenced and gives 0.
int Win_IsLive(const WindowRecord *window)
{
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w == window) return w->signature == WIN_SIGNATURE_LIVE;
    return 0;
}
