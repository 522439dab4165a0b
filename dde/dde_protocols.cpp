// Programs registered as handlers of a URL scheme: while registered, their
// record stands before the scheme's built-in one and every URL of the
// scheme goes to them as "WWW_OpenURL".
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "ui/winrec.h"

HDDEDATA DDE_OnRegisterProtocol(const char *args)
{
    const char *server = DDE_ParseArg(args, nullptr, 1);
    const char *scheme = server ? DDE_ParseArg(nullptr, nullptr, 1) : nullptr;
    // A scheme no URL can name would stand in the registry for nothing.
    if (!scheme || !server[0] || !DDE_IsUsableScheme(scheme) || DDE_IsOwnService(server))
        return nullptr;
    if (DDE_FindProtocolRegistration(scheme)) return nullptr;
    char name[DDE_NAME_SIZE];
    Str_Copy(name, server, DDE_NAME_SIZE - 1);
    DDERegistration *registration = DDE_NewRegistration(name, "WWW_OpenURL", 0);
    ProtocolRecord *record = (ProtocolRecord *)Mem_Calloc(1, sizeof *record);
    char *copy = Str_Dup(scheme);
    if (!registration || !record || !copy) {
        Mem_Free(registration);
        Mem_Free(record);
        Mem_Free(copy);
        return nullptr;
    }
    registration->scheme = copy;
    record->scheme = copy;
    record->handler = DDE_ProtocolHandler;
    // The record goes in front of the scheme's own, which stays untouched
    // behind it and is found again once this one is removed.
    registration->savedRecord = record;
    Proto_Register(record);
    DDE_AddRegistration(registration);
    int32_t answer = (int32_t)((uint32_t)g_DDE.nextProtocol << 16);
    g_DDE.nextProtocol = g_DDE.nextProtocol >= 32767 ? 1 : (uint16_t)(g_DDE.nextProtocol + 1);
    return DDE_AnswerNumber(answer);
}

HDDEDATA DDE_OnUnRegisterProtocol(const char *args)
{
    const char *server = DDE_ParseArg(args, nullptr, 1);
    const char *scheme = server ? DDE_ParseArg(nullptr, nullptr, 1) : nullptr;
    if (!scheme) return nullptr;
    DDERegistration *registration = DDE_FindProtocolRegistration(scheme);
    if (registration && Str_NCaseCmp(registration->server, server, DDE_NAME_SIZE - 1) == 0)
        DDE_FreeRegistration(registration); // takes its record out of the registry
    return nullptr;
}

// The text before the URL's first colon into buffer; 0 when it does not fit.
static int DDE_SchemeOf(const char *url, char *buffer, size_t size)
{
    const char *colon = strchr(url, ':');
    size_t length = colon ? (size_t)(colon - url) : strlen(url);
    if (length >= size) return 0;
    memcpy(buffer, url, length);
    buffer[length] = '\0';
    return 1;
}

int32_t DDE_SendOpenURLTo(const char *partner, const char *url, const char *file,
                          int32_t *windowId, int32_t flags, const char *formData,
                          const char *formType, const char *progress, const char *result)
{
    const char *texts[6] = {url, file, formData, formType, progress, result};
    char *quoted[6] = {};
    size_t size = 64;
    int ok = partner && partner[0];
    for (int i = 0; i < 6 && ok; i++) {
        quoted[i] = DDE_QuoteString(texts[i] ? texts[i] : "");
        ok = quoted[i] != nullptr;
        if (ok) size += strlen(quoted[i]);
    }
    char *item = ok ? (char *)Mem_Alloc(size) : nullptr;
    int32_t answer = 0;
    if (item) {
        snprintf(item, size, "%s,%s,%ld,%ld,%s,%s,%s,%s", quoted[0], quoted[1],
                 (long)(windowId ? *windowId : 0), (long)flags, quoted[2], quoted[3], quoted[4],
                 quoted[5]);
        if (!DDE_ClientRequestNumber(partner, "WWW_OpenURL", item, &answer)) answer = 0;
    }
    Mem_Free(item);
    for (char *q : quoted) Mem_Free(q);
    if (windowId) *windowId = answer;
    return answer != 0 ? LOAD_OK : 0;
}

int32_t DDE_SendOpenURL(const char *url, const char *file, int32_t *windowId, int32_t flags,
                        const char *formData, const char *formType, const char *progress,
                        const char *result)
{
    char scheme[DDE_SCHEME_MAX + 1];
    DDERegistration *registration =
        url && DDE_SchemeOf(url, scheme, sizeof scheme) ? DDE_FindProtocolRegistration(scheme)
                                                        : nullptr;
    // Only the program that holds the scheme: whichever program answers a
    // wildcard connection is no one that asked for the URL.
    if (!registration) {
        if (windowId) *windowId = 0;
        return 0;
    }
    char partner[DDE_NAME_SIZE];
    Str_Copy(partner, registration->server, DDE_NAME_SIZE - 1);
    return DDE_SendOpenURLTo(partner, url, file, windowId, flags, formData, formType, progress,
                             result);
}

int32_t DDE_ProtocolHandler(Request *request, LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    const char *url = request && request->url ? request->url->askedURL : nullptr;
    char scheme[DDE_SCHEME_MAX + 1];
    if (!url || !DDE_SchemeOf(url, scheme, sizeof scheme) || !Proto_FindScheme(scheme))
        return LOAD_FAILED;
    // The form data as text: the request holds it with its length only.
    char *form = nullptr;
    if (request->postData && request->postLength > 0) {
        form = (char *)Mem_Alloc((size_t)request->postLength + 1);
        if (!form) return LOAD_FAILED;
        memcpy(form, request->postData, (size_t)request->postLength);
        form[request->postLength] = '\0';
    }
    int32_t id = window ? window->serial : 0;
    int32_t got = DDE_SendOpenURL(url, "", &id, 0, form ? form : "",
                                  form ? "application/x-www-form-urlencoded" : "",
                                  DDE_SERVICE_NAME, DDE_SERVICE_NAME);
    Mem_Free(form);
    return got;
}
