// The security protocol modules: libraries named in [SecurityProtocols]
// that the HTTP client consults before requests, on authentication or
// payment challenges and after successful replies. The interface the
// modules themselves see is protocols/secmod_api.h.
#ifndef CORVEX_PROTOCOLS_SECMOD_H
#define CORVEX_PROTOCOLS_SECMOD_H

#include <stdint.h>

#include "protocols/secmod_api.h"

struct HMENU__;

// One loaded module, in a list newest first.
struct SecModNode {
    SecModNode *next;
    SecModule *module;      // heap, owned
    void *library;          // HMODULE
    uint16_t commandId;
};

// One scheme a module handles, in registration order.
struct SecModAbility {
    SecModAbility *next;
    SecModule *module;
    char *headerName;
    char *valuePrefix;      // or none
};

// The call context the HTTP client hands the modules: the two words they
// see, then the load's current request message, which service 0x100C
// points at a new URL.
struct SecModLoadContext {
    SecModCallContext call;
    HTTPMsg **requestMsg;
};

// 1 for the failure results 0x41xx.
int SecMod_IsFailure(int32_t result);

// Start-up: every line of [SecurityProtocols] not beginning with ';', in
// order. 1, or 0 when the section could not be read for want of memory.
int SecMod_LoadAll(void *argument);
// One line "name=entry,library"; 1 when the module was kept. Failures are
// reported with the line.
int SecMod_Load(void *argument, const char *line);
// Exit: the unload notice to each module, then the library is freed.
void SecMod_UnloadAll(void *argument);
void SecMod_FreeAbilities(void);
// The loaded modules, newest first.
SecModNode *SecMod_First(void);
SecModAbility *SecMod_FirstAbility(void);

// "ListAbilities" to every module; the first failure other than 0x4101.
int32_t SecMod_ListAbilitiesAll(SecModCallContext *context, HTTPMsg *request);
// Request processing (first pass) in list order: the first verdict that
// decides, with its module; SECMOD_GO_ON when none does.
int32_t SecMod_FindRequestHandler(SecModCallContext *context, HTTPMsg *request,
                                  HTTPMsg **newRequest, SecModule **module);

// One guarded operation on one module.
int32_t SecMod_PreprocessRequest(SecModCallContext *context, SecModule *module,
                                 HTTPMsg *request, HTTPMsg **newRequest, int32_t firstPass);
int32_t SecMod_ProcessResponse(SecModCallContext *context, SecModule *module,
                               HTTPHeader *matched, HTTPMsg *request, HTTPMsg *response,
                               HTTPMsg **newRequest, int32_t firstPass);
int32_t SecMod_ListAbilities(SecModCallContext *context, SecModule *module, HTTPMsg *request);
int32_t SecMod_Check200(SecModCallContext *context, SecModule *module, HTTPHeader *matched,
                        HTTPMsg *request, HTTPMsg *response);
int32_t SecMod_MenuCommand(SecModCallContext *context, SecModule *module, char **url);
int32_t SecMod_Unload(SecModule *module);

// The module whose ability matches the first matching response header,
// which goes to *matched; none when no ability matches (a 401 or 402 then
// reports 20105 or 20106).
SecModule *SecMod_FindAuthModule(int32_t status, HTTPMsg *response, HTTPHeader **matched);
// The first ability whose header name (and value prefix, when it has one)
// matches, without regard to case.
SecModule *SecMod_MatchAbility(const HTTPHeader *header);

// The "&Security" popup before "Preferences" in the frame's menu.
void SecMod_BuildMenu(HMENU__ *menuBar);
// The status-bar help of a module's command, or none.
const char *SecMod_MenuHelp(int command);
// "MenuCommand" to the module that owns the id; 0x4101 when none does.
// *url may receive a heap string.
int32_t SecMod_OnMenuCommand(SecModCallContext *context, int command, char **url);

// The services modules call back for.
int32_t SECMOD_CALL SecMod_HostCallback(SecModHost *host, int32_t service,
                                        SecModCallContext *context, void *argument,
                                        void *resultOut);

// Runs body(data); 1, or 0 when an access violation ended it. Other
// exceptions are not caught.
int SecMod_RunGuarded(void (*body)(void *data), void *data);

#endif
