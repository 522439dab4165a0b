// "qsr" URLs: the search application is started and the URL goes to its
// companion once that has registered with this program.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "resources/strings.h"
#include "ui/winrec.h"

enum {
    SEARCH_STATE_WAIT = 1,
    SEARCH_STATE_SEND = 2,
    SEARCH_WAIT_DEFAULT = 60000, // ms for the companion to register
    SEARCH_RETRY_MS = 200,       // between tries to reach a companion that registered
    SEARCH_COMMAND_SIZE = 261
};

static int32_t g_searchWait = SEARCH_WAIT_DEFAULT;

void Search_SetCompanionWait(int32_t milliseconds)
{
    g_searchWait = milliseconds > 0 ? milliseconds : SEARCH_WAIT_DEFAULT;
}

// The step's own block: the load's, and when the wait began.
struct SearchArgs {
    LoadArgs load;
    uint32_t waitStart;
};

static DDERegistration *Search_Companion(void)
{
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
        if (strcmp(r->verb, "WWW_AppClose") == 0 &&
            Str_CaseCmp(r->server, DDE_COMPANION_NAME) == 0)
            return r;
    return nullptr;
}

int DDE_HasCompanionListener(void)
{
    return Search_Companion() != nullptr;
}

int Search_StartApp(const char *)
{
    // Read at every hand-off: the setting may have changed meanwhile.
    char command[SEARCH_COMMAND_SIZE] = "";
    GetPrivateProfileStringA("Search", "Application", "", command, sizeof command,
                             Pref_IniPath());
    if (!command[0]) return -1;
    // Started without waiting for it to settle: a wait for the new program
    // holds this thread, and with it every DDE partner that calls in.
    return DDE_LaunchApplication(command) ? 1 : -1;
}

int32_t Search_SendURL(const char *url, const char *formData, int32_t windowId)
{
    DDERegistration *companion = Search_Companion();
    if (!companion) return TASK_DONE;
    char partner[DDE_NAME_SIZE];
    Str_Copy(partner, companion->server, DDE_NAME_SIZE - 1);
    int32_t id = windowId;
    int form = formData && formData[0];
    DDE_SendOpenURLTo(partner, url, "", &id, 0, form ? formData : "",
                      form ? "application/x-www-form-urlencoded" : "", DDE_SERVICE_NAME,
                      DDE_SERVICE_NAME);
    return TASK_DONE;
}

static int32_t Search_Finish(SearchArgs *args, int32_t result)
{
    DDE_EndWait();
    if (args->load.result) *args->load.result = result;
    return TASK_DONE;
}

int32_t Search_Load(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    if (!params || !*params) return TASK_DONE;
    if (state == TASK_START) {
        // The load's block is taken over into one that also keeps the wait.
        SearchArgs *own = (SearchArgs *)Mem_Calloc(1, sizeof *own);
        LoadArgs *load = (LoadArgs *)*params;
        if (!own) {
            if (load->result) *load->result = LOAD_FAILED;
            return TASK_DONE;
        }
        own->load = *load;
        Mem_Free(load);
        *params = own;
    }
    SearchArgs *args = (SearchArgs *)*params;
    Request *request = args->load.request;
    const char *url = request && request->url ? request->url->askedURL : nullptr;
    switch (state) {
    case TASK_START:
        if (!url || Search_StartApp(url) < 0) return Search_Finish(args, LOAD_FAILED);
        args->waitStart = GetTickCount();
        return SEARCH_STATE_WAIT;
    case SEARCH_STATE_WAIT: {
        if (DDE_HasCompanionListener()) return SEARCH_STATE_SEND;
        uint32_t waited = GetTickCount() - args->waitStart;
        if (waited >= (uint32_t)g_searchWait) {
            Err_Report(window, MSG_SEARCH_NO_ANSWER, DDE_COMPANION_NAME, nullptr);
            request->flags |= REQ_FLAG_SILENT; // said already
            return Search_Finish(args, LOAD_FAILED);
        }
        // Woken by the companion's registration, or at the deadline.
        DDE_WaitForService(DDE_COMPANION_NAME, (uint32_t)g_searchWait - waited);
        return SEARCH_STATE_WAIT;
    }
    case SEARCH_STATE_SEND: {
        // A companion that is still inside its own call to register takes
        // no conversation yet: looked at again shortly, up to the deadline.
        DDERegistration *companion = Search_Companion();
        if (!companion) return SEARCH_STATE_WAIT;
        if (!DDE_CanConnect(companion->server, "WWW_OpenURL")) {
            uint32_t waited = GetTickCount() - args->waitStart;
            if (waited >= (uint32_t)g_searchWait) {
                Err_Report(window, MSG_SEARCH_NO_ANSWER, DDE_COMPANION_NAME, nullptr);
                request->flags |= REQ_FLAG_SILENT;
                return Search_Finish(args, LOAD_FAILED);
            }
            DDE_WaitForService("", SEARCH_RETRY_MS);
            return SEARCH_STATE_SEND;
        }
        char *form = nullptr;
        if (request->postData && request->postLength > 0) {
            form = (char *)Mem_Alloc((size_t)request->postLength + 1);
            if (!form) return Search_Finish(args, LOAD_FAILED);
            memcpy(form, request->postData, (size_t)request->postLength);
            form[request->postLength] = '\0';
        }
        Search_SendURL(url, form, window ? window->serial : 0);
        Mem_Free(form);
        return Search_Finish(args, LOAD_OK);
    }
    case TASK_ABORT:
    default:
        return Search_Finish(args, LOAD_FAILED);
    }
}
