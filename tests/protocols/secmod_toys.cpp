// Security protocol modules for the tests, built against the module
// interface header only. One library, several entry points:
//   ToyEntry       answers "WWW-Authenticate: Toy" with a new request that
//                  carries "Authorization: Toy letmein"; its menu command
//                  gives a URL; unwraps "X-Envelope" replies (0x4004)
//   WrongEntry     answers "WWW-Authenticate: Wrong" with the same request
//                  and a wrong password, again and again
//   CrashEntry     dereferences none when asked about "Crash" challenges
//                  or "X-Crash" replies
//   AskEntry       "Ask" challenges: asks for its interactive phase, shows
//                  a dialog there, then answers like Toy
//   EnvelopeEntry  asks for requests to "/envelope" to be enveloped
//   OldEntry       does not speak interface version 2
//   BoomEntry      crashes in the entry point
#include <windows.h>

#include <string.h>

#include "protocols/secmod_api.h"

namespace {

// Implements small security modules that each provoke one path in the host. An entry point goes
// through Fill, which checks the interface version, keeps the host pointer and installs a dispatch
// function; from then on the host calls that function with an operation code and acts on the
// verdict returned. When abilities are listed, most modules register the reply headers they want
// to be asked about. Requests and strings handed to the host are built in memory from its own
// allocator. The modules share g_host, and the dialog leaves its findings in globals that the
// exported controls read.
SecModHost *g_host;
// While this is empty, Toy's menu command gives the host no URL.
char g_menuURL[512];
HWND g_askFrame;
// -1 means that no dialog has been up yet; afterwards it is 0 or 1.
int g_askFrameEnabled = -1;
int g_askDialogShown;
void (*g_askHook)(HWND dialog);

// Returns null when the host refuses. The block comes zeroed, and the callers rely on it:
// AddHeader does not set next, and NewRequest does not set up its empty header list.
void *HostAlloc(SecModCallContext *context, size_t size)
{
    uint32_t n = (uint32_t)size;
    void *block = nullptr;
    if (g_host->callback(g_host, SECMOD_HOST_ALLOC_ZEROED, context, &n, &block) !=
        SECMOD_HOST_DONE)
        return nullptr;
    return block;
}

// Null stays null, so an optional field of a request can be copied without a check at each call.
char *HostString(SecModCallContext *context, const char *text)
{
    if (!text) return nullptr;
    char *copy = (char *)HostAlloc(context, strlen(text) + 1);
    if (copy) strcpy(copy, text);
    return copy;
}

void AddHeader(SecModCallContext *context, HTTPMsg *message, const char *name, const char *value)
{
    HTTPHeader *h = (HTTPHeader *)HostAlloc(context, sizeof *h);
    h->name = HostString(context, name);
    h->value = HostString(context, value);
    // Appends at the tail, so headers keep the order in which they were added. In an empty list
    // the new header becomes the first as well as the last.
    if (message->lastHeader)
        message->lastHeader->next = h;
    else
        message->firstHeader = h;
    message->lastHeader = h;
}

// A fresh request for the same resource with the module's credentials.
HTTPMsg *NewRequest(SecModCallContext *context, const HTTPMsg *old, const char *credentials)
{
    HTTPMsg *m = (HTTPMsg *)HostAlloc(context, sizeof *m);
    // The texts are copied and not shared, so the new request does not depend on how long the old
    // one lives.
    m->method = HostString(context, old->method);
    m->uri = HostString(context, old->uri);
    m->version = HostString(context, old->version);
    m->host = HostString(context, old->host);
    m->proxyKind = old->proxyKind;
    AddHeader(context, m, "User-Agent", "toy-module");
    AddHeader(context, m, "Authorization", credentials);
    return m;
}

// A null prefix asks for every reply that has the header, whatever its value. The host may list
// abilities repeatedly, so the same registration can be made many times.
void Register(SecModCallContext *context, SecModule *module, const char *header,
              const char *prefix)
{
    SecModAbilityArgs ability = {module, header, prefix};
    g_host->callback(g_host, SECMOD_HOST_REGISTER_ABILITY, context, &ability, nullptr);
}

// An Authorization header already there (the wrong one is added once).
int HasAuthorization(const HTTPMsg *m)
{
    // A null message counts as having no headers.
    for (HTTPHeader *h = m ? m->firstHeader : nullptr; h; h = h->next)
        if (h->name && _stricmp(h->name, "Authorization") == 0) return 1;
    return 0;
}

int32_t SECMOD_CALL ToyDispatch(int32_t op, SecModHost *, SecModCallContext *context,
                                SecModule *module, void *arguments)
{
    switch (op) {
    case SECMOD_OP_LIST_ABILITIES:
        // Lower case on purpose: the server's challenge says "Toy", and the host's match ignores
        // case.
        Register(context, module, "WWW-Authenticate", "toy");
        Register(context, module, "X-Envelope", nullptr);
        return SECMOD_GO_ON;
    case SECMOD_OP_PROCESS_RESPONSE: {
        SecModResponseArgs *a = (SecModResponseArgs *)arguments;
        *a->newRequest = NewRequest(context, a->request, "Toy letmein");
        return SECMOD_NEW_REQUEST;
    }
    // Asks for unwrapping without looking at the reply; the X-Envelope ability decides which
    // replies get here.
    case SECMOD_OP_CHECK_200: return SECMOD_UNWRAP;
    case SECMOD_OP_MENU_COMMAND: {
        SecModMenuArgs *a = (SecModMenuArgs *)arguments;
        // The text is copied into host memory, since the host keeps the URL after this call while
        // g_menuURL may change.
        if (a->url && g_menuURL[0]) *a->url = HostString(context, g_menuURL);
        return SECMOD_OPEN_URL;
    }
    case SECMOD_OP_UNLOAD: return SECMOD_GO_ON;
    default: return SECMOD_NO_DISPATCH;
    }
}

int32_t SECMOD_CALL WrongDispatch(int32_t op, SecModHost *, SecModCallContext *context,
                                  SecModule *module, void *arguments)
{
    switch (op) {
    case SECMOD_OP_LIST_ABILITIES:
        Register(context, module, "WWW-Authenticate", "Wrong");
        return SECMOD_GO_ON;
    case SECMOD_OP_PROCESS_RESPONSE: {
        SecModResponseArgs *a = (SecModResponseArgs *)arguments;
        // The host sends the same request object again, so the header from the first answer is
        // still there at the second. Without the check the third answer would carry three
        // Authorization headers.
        if (!HasAuthorization(a->request)) AddHeader(context, a->request, "Authorization", "Wrong guess");
        return SECMOD_SAME_REQUEST;
    }
    default: return SECMOD_NO_DISPATCH;
    }
}

int32_t SECMOD_CALL CrashDispatch(int32_t op, SecModHost *, SecModCallContext *context,
                                  SecModule *module, void *)
{
    switch (op) {
    case SECMOD_OP_LIST_ABILITIES:
        Register(context, module, "WWW-Authenticate", "Crash");
        Register(context, module, "X-Crash", nullptr);
        return SECMOD_GO_ON;
    case SECMOD_OP_PROCESS_RESPONSE:
    case SECMOD_OP_CHECK_200: {
        // Volatile keeps the read through null in the program; a plain one could be optimised away
        // and the crash with it.
        volatile int *nothing = nullptr;
        return *nothing;
    }
    default: return SECMOD_NO_DISPATCH;
    }
}

INT_PTR CALLBACK AskDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // The dialog is not on screen yet during WM_INITDIALOG, so the checks wait 200 ms for it
        // to be shown.
        SetTimer(dialog, 1, 200, nullptr);
        return TRUE;
    case WM_TIMER:
        // Stopped first, so that the checks and the hook run once even if the hook takes longer
        // than a tick.
        KillTimer(dialog, 1);
        g_askDialogShown = IsWindowVisible(dialog) ? 1 : 0;
        g_askFrameEnabled = g_askFrame && IsWindowEnabled(g_askFrame) ? 1 : 0;
        // The hook must run before EndDialog, while there is still a dialog to look at.
        if (g_askHook) g_askHook(dialog);
        EndDialog(dialog, IDOK);
        return TRUE;
    default: return FALSE;
    }
}

// A small dialog in memory: a caption and one line of text.
void ShowAskDialog(SecModDialogContext *parent)
{
    static WORD t[256];
    // Fields not set below, such as the position and the extended styles, must be zero, also when
    // the buffer is used again.
    memset(t, 0, sizeof t);
    WORD *p = t;
    // Writes a string as 16-bit characters with its closing zero and leaves p just after it, where
    // the next part of the template begins.
    auto text = [&p](const wchar_t *s) {
        while (*s) *p++ = (WORD)*s++;
        *p++ = 0;
    };
    DLGTEMPLATE *head = (DLGTEMPLATE *)p;
    // DS_SETFONT makes a point size and a font name follow the caption; without the flag those
    // words would be read as the first item. DS_CENTER makes the zero position harmless.
    head->style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_CENTER;
    // Must equal the number of item templates that follow.
    head->cdit = 1;
    head->cx = 160;
    head->cy = 40;
    p = (WORD *)(head + 1);
    *p++ = 0; // no menu
    *p++ = 0; // the dialog class
    text(L"Toy login");
    *p++ = 8;
    text(L"MS Sans Serif");
    // As the texts stand, no padding is needed: 9 words of header, 2 for menu and class, 10 for
    // the caption, 1 for the size and 14 for the font name make 36, which is even. A caption one
    // letter longer would need it.
    if ((p - t) & 1) p++; // items start on a DWORD
    DLGITEMTEMPLATE *item = (DLGITEMTEMPLATE *)p;
    item->style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    item->x = 10;
    item->y = 12;
    item->cx = 140;
    item->cy = 10;
    item->id = 100;
    p = (WORD *)(item + 1);
    *p++ = 0xFFFF;
    *p++ = 0x0082; // static
    text(L"Password: ********");
    *p++ = 0; // no creation data
    // Returns after the dialog has closed, so the globals it fills are ready by then. The frame
    // from the host's context is its owner.
    DialogBoxIndirectParamA((HINSTANCE)parent->instance, head, (HWND)parent->frame,
                            AskDialogProc, 0);
}

int32_t SECMOD_CALL AskDispatch(int32_t op, SecModHost *, SecModCallContext *context,
                                SecModule *module, void *arguments)
{
    switch (op) {
    case SECMOD_OP_LIST_ABILITIES:
        Register(context, module, "WWW-Authenticate", "Ask");
        return SECMOD_GO_ON;
    case SECMOD_OP_PROCESS_RESPONSE: {
        SecModResponseArgs *a = (SecModResponseArgs *)arguments;
        // The first pass may not show windows, so the module just asks for a second call. That one
        // comes with firstPass zero and goes on below.
        if (a->firstPass) return SECMOD_OWN_INTERFACE;
        int32_t on = 1;
        SecModDialogContext *parent = nullptr;
        // Without a dialog context the challenge is left unanswered.
        if (g_host->callback(g_host, SECMOD_HOST_DIALOG_CONTEXT, context, &on, &parent) !=
            SECMOD_HOST_DONE)
            return SECMOD_GO_ON;
        g_askFrame = (HWND)parent->frame;
        ShowAskDialog(parent);
        // The context is given back before the answer is returned; the host keeps its windows
        // disabled until then.
        on = 0;
        g_host->callback(g_host, SECMOD_HOST_DIALOG_CONTEXT, context, &on, &parent);
        *a->newRequest = NewRequest(context, a->request, "Ask letmein");
        return SECMOD_NEW_REQUEST;
    }
    default: return SECMOD_NO_DISPATCH;
    }
}

int32_t SECMOD_CALL EnvelopeDispatch(int32_t op, SecModHost *, SecModCallContext *,
                                     SecModule *, void *arguments)
{
    // Ability listing is declined as well, so this module registers nothing. Requests are offered
    // to it all the same.
    if (op != SECMOD_OP_PROCESS_REQUEST) return SECMOD_NO_DISPATCH;
    SecModRequestArgs *a = (SecModRequestArgs *)arguments;
    // A match anywhere in the address is enough, so a longer path that contains "/envelope" is
    // caught too.
    if (a->request && a->request->uri && strstr(a->request->uri, "/envelope"))
        return SECMOD_ENVELOPE;
    return SECMOD_NO_DISPATCH;
}

int32_t Fill(SecModHost *host, SecModule *module, SecModDispatchFn dispatch, const char *menu,
             const char *help)
{
    // The host sets the version before it calls the entry point. On a mismatch neither the module
    // nor g_host is touched.
    if (module->interfaceVersion != SECMOD_INTERFACE_VERSION) return SECMOD_VERSION_MISMATCH;
    g_host = host;
    module->dispatch = dispatch;
    strncpy(module->menuText, menu, sizeof module->menuText - 1);
    strncpy(module->helpText, help, sizeof module->helpText - 1);
    return SECMOD_GO_ON;
}

} // namespace

extern "C" {

__declspec(dllexport) int32_t SECMOD_CALL ToyEntry(SecModHost *host, void *, SecModule *module)
{
    return Fill(host, module, ToyDispatch, "Toy Login", "Log in with the toy scheme");
}

__declspec(dllexport) int32_t SECMOD_CALL WrongEntry(SecModHost *host, void *, SecModule *module)
{
    return Fill(host, module, WrongDispatch, "Wrong", "Always the wrong password");
}

__declspec(dllexport) int32_t SECMOD_CALL CrashEntry(SecModHost *host, void *, SecModule *module)
{
    return Fill(host, module, CrashDispatch, "Crash", "Crashes");
}

__declspec(dllexport) int32_t SECMOD_CALL AskEntry(SecModHost *host, void *, SecModule *module)
{
    return Fill(host, module, AskDispatch, "Ask", "Asks for a password");
}

__declspec(dllexport) int32_t SECMOD_CALL EnvelopeEntry(SecModHost *host, void *, SecModule *module)
{
    return Fill(host, module, EnvelopeDispatch, "Envelope", "Envelopes");
}

// Refuses whatever version the host offers, so the mismatch report can be tested without a second
// library.
__declspec(dllexport) int32_t SECMOD_CALL OldEntry(SecModHost *, void *, SecModule *)
{
    return SECMOD_VERSION_MISMATCH;
}

__declspec(dllexport) int32_t SECMOD_CALL BoomEntry(SecModHost *, void *, SecModule *)
{
    // Crashes before anything is filled in, so the host is left with a module that has no dispatch
    // function.
    volatile int *nothing = nullptr;
    return *nothing;
}

// Test controls.
__declspec(dllexport) void Toy_SetMenuURL(const char *url)
{
    // The last byte is not written and stays zero from the start, so a text that is too long is
    // cut but still ends properly. Null empties the URL.
    strncpy(g_menuURL, url ? url : "", sizeof g_menuURL - 1);
}

// The hook lies in the caller's program, so the caller must set it back to null before the
// function goes away.
__declspec(dllexport) void Toy_SetAskHook(void (*hook)(HWND dialog))
{
    g_askHook = hook;
}

__declspec(dllexport) int Toy_AskFrameEnabled(void)
{
    return g_askFrameEnabled;
}

__declspec(dllexport) int Toy_AskDialogShown(void)
{
    return g_askDialogShown;
}

} // extern "C"
