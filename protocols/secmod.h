// The security protocol modules.
#ifndef CORVEX_PROTOCOLS_SECMOD_H
#define CORVEX_PROTOCOLS_SECMOD_H

#include <stdint.h>

struct HTTPHeader;
struct HTTPMsg;
struct HMENU__;

enum {
    SECMOD_NEW_REQUEST = 0x4001,
    SECMOD_SAME_REQUEST = 0x4002,
    SECMOD_UNWRAP = 0x4004,
    SECMOD_OWN_INTERFACE = 0x4005,
    SECMOD_NO_DISPATCH = 0x4101,
    SECMOD_INCOMPLETE = 0x4100,
};

struct SecModule {
    char name[32];
};

// The module whose ability matches the first matching response header,
// which goes to *matched; none when no ability matches (a 401 or 402 then
// reports 20105 or 20106).
SecModule *SecMod_FindAuthModule(int32_t status, HTTPMsg *response, HTTPHeader **matched);
// A module's look at a successful reply; its verdict.
int32_t SecMod_Check200(void *callContext, SecModule *module, HTTPHeader *matched,
                        HTTPMsg *request, HTTPMsg *response);

// Start-up and exit.
void SecMod_LoadAll(void);
void SecMod_FreeAbilities(void);
void SecMod_UnloadAll(void);
// The modules' menu items, their commands and their status-bar help. A
// command's answer; *url may receive a heap string.
void SecMod_BuildMenu(HMENU__ *menuBar);
int32_t SecMod_OnMenuCommand(void *args, int command, char **url);
const char *SecMod_MenuHelp(int command);

#endif
