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

int ZWC_RegisterClass(void) { return 1; }
int URLBar_InitMetrics(void) { return 1; }
int ButtonBar_InitMetrics(void) { return 1; }
int ZDOC_RegisterClass(void) { return 1; }
int PushBtn_RegisterClass(void) { return 1; }
int AnimBtn_RegisterClass(void) { return 1; }

// No bar is made, and none is missed.
int URLBar_Create(HWND) { return 1; }
int ButtonBar_Create(HWND) { return 1; }
void PushBtn_SetEnabled(HWND, int) {}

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

// A browser window without a document window: the record and its frame.
int32_t Win_NewWindow(const char *, const char *, uint32_t, int, int, char *postData, int32_t,
                      const char *)
{
    Mem_Free(postData);
    WindowRecord *window = Win_New(WIN_KIND_BROWSER);
    if (!window) return -1;
    if (!Frame_Create(window)) {
        Win_Close(window);
        return -1;
    }
    ShowWindow(window->frame, SW_SHOWNORMAL);
    UpdateWindow(window->frame);
    return 0;
}

void View_RefreshCursor(WindowRecord *) {}
void View_GetRect(WindowRecord *, RECT *rect)
{
    SetRectEmpty(rect);
}
void View_UpdateScrollBars(WindowRecord *) {}

void HotlistWnd_Open(int) {}
void HotlistWnd_EnableAll(int) {}

void Prompt_Show(HWND, const char *, const char *, const char *, char *, int, PromptDoneFn) {}
void OpenLocal_Show(HWND) {}
void About_Show(HWND) {}
void PrefDlg_Show(HWND) {}
void HelpersDlg_Show(HWND) {}
void PageSetup_Open(HWND) {}

void View_InvalidateRect(WindowRecord *, const RECT *) {}
