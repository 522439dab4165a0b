// Stand-in until the security modules exist: none is loaded, so no
// ability matches any header and there are no menu items.
#include "protocols/secmod.h"

#include "core/err.h"
#include "resources/strings.h"

SecModule *SecMod_FindAuthModule(int32_t status, HTTPMsg *, HTTPHeader **matched)
{
    if (matched) *matched = nullptr;
    if (status == 401 || status == -401)
        Err_Report(nullptr, MSG_SECMOD_AUTH_UNSUPPORTED, nullptr, nullptr);
    else if (status == 402 || status == -402)
        Err_Report(nullptr, MSG_SECMOD_PAYMENT_UNSUPPORTED, nullptr, nullptr);
    return nullptr;
}

int32_t SecMod_Check200(void *, SecModule *, HTTPHeader *, HTTPMsg *, HTTPMsg *)
{
    return SECMOD_NO_DISPATCH;
}

void SecMod_LoadAll(void) {}
void SecMod_FreeAbilities(void) {}
void SecMod_UnloadAll(void) {}
void SecMod_BuildMenu(HMENU__ *) {}

int32_t SecMod_OnMenuCommand(void *, int, char **url)
{
    if (url) *url = nullptr;
    return 0;
}

const char *SecMod_MenuHelp(int)
{
    return "";
}
