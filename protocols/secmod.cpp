// Loading the security protocol modules, the guarded operations, the
// ability list and the "&Security" menu.
#include "protocols/secmod.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/http.h"
#include "protocols/httpmsg.h"
#include "resources/cmdids.h"
#include "resources/strings.h"

namespace {

// The loaded modules, newest first, since SecMod_Load puts each one at the head; every search
// below asks them in that order. SecMod_LoadAll fills the list from the ini section, and both the
// entry and the dispatch calls run inside SecMod_RunGuarded. A module calls back through g_host,
// which can add to g_abilities; response headers are later matched against those entries to find
// the module again.
SecModNode *g_modules;
// Kept in order of registration, so the earliest matching entry wins. An entry holds a bare module
// pointer and is usable only while that module stays loaded.
SecModAbility *g_abilities;
SecModAbility *g_lastAbility;
// Goes up only when a module has loaded, so a failed line uses no id. Ids are not handed out again
// after an unload.
uint16_t g_nextCommand = CMD_SECMOD_FIRST;
SecModHost g_host = {SecMod_HostCallback};
// Set by SecMod_LoadAll; until then dialog contexts get the handle of the running program.
HINSTANCE g_instance;

// Reports one of the access-violation texts through 20054, without a window.
void SecMod_ReportViolation(const char *operation, const char *module)
{
    // The extra 96 bytes of text leave room for the two names; snprintf cuts what is longer.
    char format[RES_STRING_SIZE];
    char text[RES_STRING_SIZE + 96];
    if (operation) {
        Res_LoadString(MSG_SECMOD_OP_VIOLATION, format, sizeof format);
        // Our own string table gives the format: "%s" the operation, "%s" the module.
        snprintf(text, sizeof text, format, operation, module);
    } else {
        Res_LoadString(MSG_SECMOD_LOAD_VIOLATION, format, sizeof format);
        snprintf(text, sizeof text, format, module);
    }
    Err_Report(nullptr, MSG_TEXT, text, "");
}

// Carries one dispatch call and its result through the single pointer that SecMod_RunGuarded hands
// to its body.
struct OperationCall {
    int32_t operation;
    SecModCallContext *context;
    SecModule *module;
    void *arguments;
    int32_t result;
};

// Runs as the guarded body. The result is stored only if dispatch returns, so the value set
// beforehand stays when it does not.
void SecMod_DispatchBody(void *data)
{
    OperationCall *call = (OperationCall *)data;
    call->result = call->module->dispatch(call->operation, &g_host, call->context, call->module,
                                          call->arguments);
}

// One operation through the module's dispatch function, guarded. name is
// the operation's name in the report, none for the 134 text.
int32_t SecMod_Operate(int32_t operation, SecModCallContext *context, SecModule *module,
                       void *arguments, const char *name)
{
    // Unloading a module that has no dispatch function counts as done, since there is nobody to
    // tell. Other operations get a code that SecMod_ListAbilitiesAll skips.
    if (!module || !module->dispatch)
        return operation == SECMOD_OP_UNLOAD ? SECMOD_GO_ON : SECMOD_NO_DISPATCH;
    OperationCall call = {operation, context, module, arguments, SECMOD_NO_DISPATCH};
    // A zero return means the call was broken off. It is reported here, so callers need only look
    // at the code.
    if (!SecMod_RunGuarded(SecMod_DispatchBody, &call)) {
        SecMod_ReportViolation(name, module->name);
        return SECMOD_ACCESS_VIOLATION;
    }
    return call.result;
}

// The same carrier for a module's entry function, which takes other arguments than dispatch.
struct EntryCall {
    SecModEntryFn entry;
    void *argument;
    SecModule *module;
    int32_t result;
};

// The entry function already receives g_host, so a module can use the host services while it
// loads, before it is in the list.
void SecMod_EntryBody(void *data)
{
    EntryCall *call = (EntryCall *)data;
    call->result = call->entry(&g_host, call->argument, call->module);
}

// Copies the text between from and to, without blanks at either end.
void SecMod_Part(char *out, size_t size, const char *from, const char *to)
{
    while (from < to && (*from == ' ' || *from == '\t')) from++;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t')) to--;
    // The end is exclusive: " Basic " gives "Basic", and a range of blanks gives an empty string.
    // Longer text is cut to size - 1 characters.
    size_t n = (size_t)(to - from);
    if (n >= size) n = size - 1;
    memcpy(out, from, n);
    out[n] = '\0';
}

// "sec.dll" is bare; "C:sec.dll" and ".\sec.dll" are not, and are used as written.
int SecMod_IsBareName(const char *library)
{
    return !strchr(library, '\\') && !strchr(library, '/') && !strchr(library, ':');
}

} // namespace

int SecMod_IsFailure(int32_t result)
{
    // Both bits must be set: 0x4103 is a failure, 0x4003 and 0x0103 are not.
    return (result & 0x4100) == 0x4100;
}

SecModNode *SecMod_First(void)
{
    return g_modules;
}

SecModAbility *SecMod_FirstAbility(void)
{
    return g_abilities;
}

// Takes one "name=entry,library" line. Returns 1 with the module at the head of the list, else 0.
// A line without "=" is passed over silently; later failures are reported together with the line.
int SecMod_Load(void *argument, const char *line)
{
    if (!line) return 0;
    const char *equals = strchr(line, '=');
    if (!equals) return 0;
    const char *comma = strchr(equals + 1, ',');
    // Without a comma the entry name runs to the end of the line and the library stays empty,
    // which ends in the general error below.
    const char *entryEnd = comma ? comma : equals + strlen(equals);
    char name[32], entryName[256], library[MAX_PATH];
    SecMod_Part(name, sizeof name, line, equals);
    SecMod_Part(entryName, sizeof entryName, equals + 1, entryEnd);
    if (comma)
        SecMod_Part(library, sizeof library, comma + 1, comma + 1 + strlen(comma + 1));
    else
        library[0] = '\0';

    // Holds for failures that set nothing more exact: no memory, no library name, no command id
    // left, or a failure code from the entry function.
    int error = MSG_SECMOD_UNABLE;
    SecModNode *node = (SecModNode *)Mem_Calloc(1, sizeof *node);
    SecModule *module = (SecModule *)Mem_Calloc(1, sizeof *module);
    HMODULE handle = nullptr;
    int reported = 0;
    // Past the last id a module's command could not be told from others.
    if (node && module && library[0] && g_nextCommand <= CMD_SECMOD_LAST) {
        // Set before the entry function runs, because a violation report needs the name.
        Str_Copy(module->name, name, sizeof module->name - 1);
        // A bare name is the program directory's file, never whatever the
        // current directory holds.
        char path[PREF_PATH_SIZE + MAX_PATH];
        if (SecMod_IsBareName(library)) {
            Path_GetProgramDir(path);
            Str_AppendLimit(path, library, sizeof path);
        } else {
            Str_Copy(path, library, sizeof path - 1);
        }
        // Keeps Windows from showing its own boxes for a missing file or disk, as the failure is
        // reported below. The mode belongs to the whole process, so it is put back right after the
        // load.
        UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        // With a full path, this flag makes Windows look for the module's own DLLs in the module's
        // directory first.
        handle = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(oldMode);
        SecModEntryFn entry = nullptr;
        // In both failing cases entry stays null, so the call is skipped and control drops to the
        // cleanup with the matching text.
        if (!handle)
            error = MSG_SECMOD_NO_DLL;
        else if (!entryName[0] ||
                 !(entry = (SecModEntryFn)(void *)GetProcAddress(handle, entryName)))
            error = MSG_SECMOD_NO_ENTRY;
        if (entry) {
            // Filled in before the call so that the module can compare it and answer with a
            // version mismatch.
            module->interfaceVersion = SECMOD_INTERFACE_VERSION;
            EntryCall call = {entry, argument, module, SECMOD_NO_DISPATCH};
            int32_t result;
            if (!SecMod_RunGuarded(SecMod_EntryBody, &call)) {
                SecMod_ReportViolation(nullptr, module->name);
                result = SECMOD_ACCESS_VIOLATION;
                reported = 1;
            } else {
                result = call.result;
            }
            // The name is the system's, whatever the module wrote there.
            Str_Copy(module->name, name, sizeof module->name - 1);
            // The module may have filled the arrays to the last byte, and the menu code reads them
            // as C strings.
            module->menuText[sizeof module->menuText - 1] = '\0';
            module->helpText[sizeof module->helpText - 1] = '\0';
            // Tested ahead of the general failure check to give the mismatch its own text.
            if (result == SECMOD_VERSION_MISMATCH) {
                error = MSG_SECMOD_VERSION;
            } else if (!SecMod_IsFailure(result)) {
                // From here the node owns the module block and the library, and SecMod_UnloadAll
                // releases them.
                node->module = module;
                node->library = handle;
                node->commandId = g_nextCommand++;
                node->next = g_modules;
                g_modules = node;
                return 1;
            }
        }
    }
    // The module never entered the list, so it gets no unload operation; its library and blocks
    // are simply released.
    Mem_Free(module);
    if (handle) FreeLibrary(handle);
    Mem_Free(node);
    (void)reported;
    // The shared buffer of Res_GetString is the report's own: copy first.
    char text[RES_STRING_SIZE];
    Res_LoadString(error, text, sizeof text);
    Err_Report(nullptr, MSG_TEXT, text, line);
    return 0;
}

// Returns 0 only when the buffer cannot be had. A line that fails to load does not stop the ones
// after it.
int SecMod_LoadAll(void *argument)
{
    g_instance = (HINSTANCE)argument;
    DWORD size = 2048;
    for (;;) {
        char *section = (char *)Mem_Alloc(size);
        if (!section) return 0;
        // Each retry reads the section anew into a buffer 2048 bytes larger: 2048, 4096 and so on.
        // At 1 MB the growing stops and a cut section is used as it is.
        DWORD n = GetPrivateProfileSectionA("SecurityProtocols", section, size, Pref_IniPath());
        // A section that does not fit is cut at size - 2.
        if (n >= size - 2 && size < 1024 * 1024) {
            Mem_Free(section);
            size += 2048;
            continue;
        }
        // The section is a run of terminated strings closed by an empty one, so a missing or empty
        // section loads nothing.
        for (char *line = section; *line; line += strlen(line) + 1)
            if (line[0] != ';') SecMod_Load(argument, line);
        Mem_Free(section);
        return 1;
    }
}

void SecMod_UnloadAll(void *)
{
    // The list is newest first: modules hear of the exit in that order.
    while (g_modules) {
        SecModNode *node = g_modules;
        // Unlinked before the module hears of it, so a search made during the unload call no
        // longer finds it.
        g_modules = node->next;
        // Must come before FreeLibrary, because the dispatch code lives in that library; the
        // module block is needed until the call returns.
        SecMod_Unload(node->module);
        if (node->library) FreeLibrary((HMODULE)node->library);
        Mem_Free(node->module);
        Mem_Free(node);
    }
}

// Releases the entries and their copied strings, but not the modules they point to.
void SecMod_FreeAbilities(void)
{
    while (g_abilities) {
        SecModAbility *a = g_abilities;
        g_abilities = a->next;
        Mem_Free(a->headerName);
        Mem_Free(a->valuePrefix);
        Mem_Free(a);
    }
    // Otherwise the next registration would be linked behind a freed entry.
    g_lastAbility = nullptr;
}

// ----------------------------------------------------------- operations

int32_t SecMod_PreprocessRequest(SecModCallContext *context, SecModule *module,
                                 HTTPMsg *request, HTTPMsg **newRequest, int32_t firstPass)
{
    // The argument block lives on the stack here and in the wrappers below, so a module may use it
    // only until dispatch returns.
    SecModRequestArgs args = {request, newRequest, firstPass};
    return SecMod_Operate(SECMOD_OP_PROCESS_REQUEST, context, module, &args, nullptr);
}

int32_t SecMod_ProcessResponse(SecModCallContext *context, SecModule *module,
                               HTTPHeader *matched, HTTPMsg *request, HTTPMsg *response,
                               HTTPMsg **newRequest, int32_t firstPass)
{
    SecModResponseArgs args = {matched, request, response, newRequest, firstPass};
    return SecMod_Operate(SECMOD_OP_PROCESS_RESPONSE, context, module, &args, nullptr);
}

int32_t SecMod_ListAbilities(SecModCallContext *context, SecModule *module, HTTPMsg *request)
{
    SecModListArgs args = {request};
    return SecMod_Operate(SECMOD_OP_LIST_ABILITIES, context, module, &args, "ListAbilities");
}

int32_t SecMod_Check200(SecModCallContext *context, SecModule *module, HTTPHeader *matched,
                        HTTPMsg *request, HTTPMsg *response)
{
    SecModCheckArgs args = {matched, request, response};
    return SecMod_Operate(SECMOD_OP_CHECK_200, context, module, &args, "Check200");
}

int32_t SecMod_MenuCommand(SecModCallContext *context, SecModule *module, char **url)
{
    SecModMenuArgs args = {url};
    return SecMod_Operate(SECMOD_OP_MENU_COMMAND, context, module, &args, "MenuCommand");
}

int32_t SecMod_Unload(SecModule *module)
{
    // There is no context for this one, since unloading belongs to no request or window.
    return SecMod_Operate(SECMOD_OP_UNLOAD, nullptr, module, nullptr, nullptr);
}

int32_t SecMod_ListAbilitiesAll(SecModCallContext *context, HTTPMsg *request)
{
    for (SecModNode *n = g_modules; n; n = n->next) {
        int32_t r = SecMod_ListAbilities(context, n->module, request);
        // The first real failure ends the round, and the modules after it are not asked. A module
        // without a dispatch function does not count as one.
        if (SecMod_IsFailure(r) && r != SECMOD_NO_DISPATCH) return r;
    }
    return SECMOD_GO_ON;
}

int32_t SecMod_FindRequestHandler(SecModCallContext *context, HTTPMsg *request,
                                  HTTPMsg **newRequest, SecModule **module)
{
    // Cleared first because SECMOD_GO_ON has two meanings for the caller: with a module set, that
    // module took the request; with none, nobody did.
    if (module) *module = nullptr;
    for (SecModNode *n = g_modules; n; n = n->next) {
        int32_t r = SecMod_PreprocessRequest(context, n->module, request, newRequest, 1);
        // The listed answers claim the request and end the search, a plain SECMOD_GO_ON included.
        // Other results, failures among them, pass it on to the next module.
        switch (r) {
        case SECMOD_GO_ON:
        case SECMOD_NEW_REQUEST:
        case SECMOD_SAME_REQUEST:
        case SECMOD_OWN_INTERFACE:
        case SECMOD_ENVELOPE:
            if (module) *module = n->module;
            return r;
        default: break;
        }
    }
    return SECMOD_GO_ON;
}

// ------------------------------------------------------------ abilities

namespace {

int SecMod_SameText(const char *a, const char *b)
{
    // Null equals only null, so an ability without a prefix differs from one with a prefix. Letter
    // case counts here, unlike in SecMod_MatchAbility.
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}

int32_t SecMod_RegisterAbility(const SecModAbilityArgs *args)
{
    if (!args || !args->module || !args->headerName || !args->headerName[0])
        return SECMOD_HOST_BAD_ARGUMENT;
    // An empty prefix is stored as none, so registering "" and then null gives one entry.
    const char *prefix = args->valuePrefix && args->valuePrefix[0] ? args->valuePrefix : nullptr;
    // Modules register on every request: one entry per ability is enough.
    for (SecModAbility *a = g_abilities; a; a = a->next)
        if (a->module == args->module && SecMod_SameText(a->headerName, args->headerName) &&
            SecMod_SameText(a->valuePrefix, prefix))
            return SECMOD_HOST_DONE;
    SecModAbility *a = (SecModAbility *)Mem_Calloc(1, sizeof *a);
    if (!a) return SECMOD_HOST_NO_MEMORY;
    a->module = args->module;
    // Copies, so the module may release or reuse its own strings after the call.
    a->headerName = Str_Dup(args->headerName);
    a->valuePrefix = prefix ? Str_Dup(prefix) : nullptr;
    // Everything is undone before the entry is linked, so the list never holds a half-built one.
    if (!a->headerName || (prefix && !a->valuePrefix)) {
        Mem_Free(a->headerName);
        Mem_Free(a->valuePrefix);
        Mem_Free(a);
        return SECMOD_HOST_NO_MEMORY;
    }
    // Added at the tail to keep the order of registration that matching relies on.
    if (g_lastAbility)
        g_lastAbility->next = a;
    else
        g_abilities = a;
    g_lastAbility = a;
    return SECMOD_HOST_DONE;
}

} // namespace

// An ability without a prefix takes any value of its header. The prefix "Basic" takes "basic
// realm=x", and a header without a value is treated as empty, so it fits no prefix.
SecModule *SecMod_MatchAbility(const HTTPHeader *header)
{
    if (!header || !header->name) return nullptr;
    for (SecModAbility *a = g_abilities; a; a = a->next) {
        if (Str_CompareNoCase(a->headerName, header->name) != 0) continue;
        if (a->valuePrefix) {
            const char *value = header->value ? header->value : "";
            if (Str_CompareNoCaseN(value, a->valuePrefix, strlen(a->valuePrefix)) != 0) continue;
        }
        return a->module;
    }
    return nullptr;
}

SecModule *SecMod_FindAuthModule(int32_t status, HTTPMsg *response, HTTPHeader **matched)
{
    if (matched) *matched = nullptr;
    // Header order comes before ability order: the first header that fits an ability decides, even
    // if a later header fits an older ability.
    for (HTTPHeader *h = response ? response->firstHeader : nullptr; h; h = h->next) {
        SecModule *module = SecMod_MatchAbility(h);
        if (module) {
            if (matched) *matched = h;
            return module;
        }
    }
    // Reached only when no header matched. Statuses other than these return null without a
    // message.
    if (status == 401 || status == -401)
        Err_Report(nullptr, MSG_SECMOD_AUTH_UNSUPPORTED, nullptr, nullptr);
    else if (status == 402 || status == -402)
        Err_Report(nullptr, MSG_SECMOD_PAYMENT_UNSUPPORTED, nullptr, nullptr);
    return nullptr;
}

// ------------------------------------------------------------------ menu

void SecMod_BuildMenu(HMENU__ *menuBar)
{
    // Without modules the menu bar gets no Security entry.
    if (!g_modules || !menuBar) return;
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    for (SecModNode *n = g_modules; n; n = n->next) {
        // The array size already counts the terminator, so the three dots fit even behind a full
        // menu text.
        char label[sizeof n->module->menuText + 4];
        snprintf(label, sizeof label, "%s...", n->module->menuText);
        AppendMenuA(popup, MF_STRING, n->commandId, label);
    }
    // Goes in just before the preferences command. Once inserted, the popup belongs to the menu
    // bar and is destroyed with it, so it is destroyed here only on failure.
    if (!InsertMenuA(menuBar, CMD_PREFERENCES, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                     (UINT_PTR)popup, "&Security"))
        DestroyMenu(popup);
}

const char *SecMod_MenuHelp(int command)
{
    for (SecModNode *n = g_modules; n; n = n->next)
        if (n->commandId == command) return n->module->helpText;
    // Null tells the caller that the command belongs to no loaded module.
    return nullptr;
}

int32_t SecMod_OnMenuCommand(SecModCallContext *context, int command, char **url)
{
    // Cleared first, so the caller sees no stale URL when no module has the command or the module
    // sets none.
    if (url) *url = nullptr;
    for (SecModNode *n = g_modules; n; n = n->next)
        if (n->commandId == command) return SecMod_MenuCommand(context, n->module, url);
    return SECMOD_NO_DISPATCH;
}

// ---------------------------------------------------------- host services

namespace {

// Service 0x100B: the first token (a parameter with only a name) followed
// by the value's parameters, every node and string a host block.
int32_t SecMod_ParseValue(const char *text, HTTPParam **out)
{
    // The parser takes a header, so the text is wrapped in one on the stack. It only borrows the
    // text and is not freed.
    HTTPHeader shell;
    memset(&shell, 0, sizeof shell);
    shell.name = (char *)"";
    shell.value = (char *)text;
    HTTPHeader *parsed = HTTPMsg_ParseHeaderValue(&shell);
    if (!parsed) return SECMOD_HOST_FAILED;
    HTTPParam *first = parsed->firstParam;
    // Without a leading token the list starts with the parameters. It may then be empty, which
    // still counts as done.
    if (parsed->value) {
        HTTPParam *token = HTTPMsg_NewParam();
        if (!token || !HTTPMsg_SetParam(token, parsed->value, nullptr, nullptr)) {
            HTTPMsg_FreeParams(token);
            HTTPMsg_FreeHeaders(parsed);
            return SECMOD_HOST_NO_MEMORY;
        }
        token->next = first;
        first = token;
    }
    // Detached before the header is freed; otherwise the parameters handed to the module would go
    // with it.
    parsed->firstParam = parsed->lastParam = nullptr;
    HTTPMsg_FreeHeaders(parsed);
    *out = first;
    return SECMOD_HOST_DONE;
}

} // namespace

// The one function through which modules reach the program. The service number decides how
// argument and resultOut are read; the return value is a status, and made objects go through
// resultOut.
int32_t SECMOD_CALL SecMod_HostCallback(SecModHost *, int32_t service, SecModCallContext *context,
                                        void *argument, void *resultOut)
{
    switch (service) {
    case SECMOD_HOST_CLEAR_WORD:
        if (!argument) return SECMOD_HOST_BAD_ARGUMENT;
        *(void **)argument = nullptr;
        return SECMOD_HOST_DONE;
    case SECMOD_HOST_ALLOC:
    case SECMOD_HOST_ALLOC_ZEROED: {
        if (!argument || !resultOut) return SECMOD_HOST_BAD_ARGUMENT;
        // The size is read as 32 bits. Zero is raised to one byte, so a null block can only mean
        // that memory ran out.
        size_t size = *(uint32_t *)argument;
        void *block = service == SECMOD_HOST_ALLOC ? Mem_Alloc(size ? size : 1)
                                                   : Mem_Calloc(1, size ? size : 1);
        *(void **)resultOut = block;
        return block ? SECMOD_HOST_DONE : SECMOD_HOST_NO_MEMORY;
    }
    case SECMOD_HOST_FREE:
        // Takes back blocks from the two services above, which come from the same Mem_ functions.
        Mem_Free(argument);
        return SECMOD_HOST_DONE;
    case SECMOD_HOST_REPORT_ERROR:
        if (!argument) return SECMOD_HOST_BAD_ARGUMENT;
        // Without a context the message is reported for no window in particular.
        Err_Report(context ? (LoadContext *)context->window : nullptr, MSG_TEXT,
                   (const char *)argument, "");
        return SECMOD_HOST_DONE;
    case SECMOD_HOST_NOTHING:
        return SECMOD_HOST_DONE;
    case SECMOD_HOST_REGISTER_ABILITY:
        return SecMod_RegisterAbility((const SecModAbilityArgs *)argument);
    case SECMOD_HOST_DIALOG_CONTEXT: {
        if (!argument || !resultOut) return SECMOD_HOST_BAD_ARGUMENT;
        SecModDialogContext **slot = (SecModDialogContext **)resultOut;
        // Nonzero makes a dialog context and stores it in the slot; zero frees the one the slot
        // holds and clears it, so the slot must be filled in before such a call.
        if (*(int32_t *)argument) {
            SecModDialogContext *d = (SecModDialogContext *)Mem_Calloc(1, sizeof *d);
            if (!d) return SECMOD_HOST_NO_MEMORY;
            LoadContext *window = context ? (LoadContext *)context->window : nullptr;
            d->instance = g_instance ? g_instance : GetModuleHandleA(nullptr);
            // Stays null when the front end offers no way to ask for the frame.
            d->frame = g_Frontend.frameWindow ? g_Frontend.frameWindow(window) : nullptr;
            *slot = d;
        } else {
            Mem_Free(*slot);
            *slot = nullptr;
        }
        return SECMOD_HOST_DONE;
    }
    case SECMOD_HOST_PARSE_HEADER_VALUE:
        if (!argument || !resultOut) return SECMOD_HOST_BAD_ARGUMENT;
        return SecMod_ParseValue((const char *)argument, (HTTPParam **)resultOut);
    case SECMOD_HOST_SET_URL: {
        if (!argument) return SECMOD_HOST_BAD_ARGUMENT;
        if (!context || !context->window || !context->request) return SECMOD_HOST_BAD_ARGUMENT;
        // Only the HTTP client hands out contexts with a request, and its
        // context carries the load's request message after the two words.
        SecModLoadContext *load = (SecModLoadContext *)context;
        // requestMsg points to the load's message pointer, so both levels must be set before the
        // current message is read.
        if (!load->requestMsg || !*load->requestMsg) return SECMOD_HOST_BAD_ARGUMENT;
        HTTPUrlChange change = {(const char *)argument, *load->requestMsg};
        return HTTP_RebuildRequestForURL(nullptr, (Request *)context->request, &change)
                   ? SECMOD_HOST_DONE
                   : SECMOD_HOST_FAILED;
    }
    default:
        // A number without a case gets its own code, so a module can tell a missing service from a
        // failed one.
        return SECMOD_HOST_UNRECOGNISED;
    }
}
