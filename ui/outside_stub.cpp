// Stand-ins for the operations of ui/outside_stub.h until their parts are
// built. Each behaves as the real one does when its service is absent: no
// URL bar, button bar or document window, no disk cache, no security
// modules, no cookies, no hotlist or history data, no dialogs.
#include "ui/outside_stub.h"

#include "core/mem.h"
#include "ui/frame.h"
#include "ui/winlist.h"
#include "ui/view.h"
#include "ui/winrec.h"


int Cache_Init(void) { return 1; }
void Cache_Shutdown(void) {}
void SecMod_LoadAll(void) {}
void SecMod_FreeAbilities(void) {}
void SecMod_UnloadAll(void) {}
void SecMod_BuildMenu(HMENU) {}
int32_t SecMod_OnMenuCommand(void *, int, char **url)
{
    if (url) *url = nullptr;
    return 0;
}
const char *SecMod_MenuHelp(int) { return ""; }
int Cookie_LoadJar(void) { return 0; }
int Cookie_SaveJar(void) { return 0; }
int GHist_Load(void) { return 0; }
void GHist_Free(void) {}
int Hotlist_Load(void) { return 0; }
void *Hotlist_RootFolder(void) { return nullptr; }
void Hotlist_FreeFolder(void *) {}

void HotlistWnd_Open(int) {}
void HotlistWnd_EnableAll(int) {}

void Prompt_Show(HWND, const char *, const char *, const char *, char *, int, PromptDoneFn) {}
void OpenLocal_Show(HWND) {}
void About_Show(HWND) {}
void PrefDlg_Show(HWND) {}
void HelpersDlg_Show(HWND) {}
void PageSetup_Open(HWND) {}
