// Calls that start-up, the master window and the frame make into parts that
// are not built yet (document window, bars and buttons, dialogs, hotlist,
// cookies, disk cache, security modules). Each stand-in in outside_stub.cpp
// behaves as the real one does when its service is absent.
#ifndef CORVEX_UI_OUTSIDE_STUB_H
#define CORVEX_UI_OUTSIDE_STUB_H

#include <stdint.h>
#include <windows.h>

#include "ui/nav.h"  // Win_LoadURL
#include "ui/view.h" // ZDOC_RegisterClass, Win_NewWindow, View_*

struct WindowRecord;

// Start-up services.
int Cache_Init(void);
void Cache_Shutdown(void);
void SecMod_LoadAll(void);
void SecMod_FreeAbilities(void);
void SecMod_UnloadAll(void);
void SecMod_BuildMenu(HMENU menuBar);
// The module's answer; *url may receive a heap string.
int32_t SecMod_OnMenuCommand(void *args, int command, char **url);
const char *SecMod_MenuHelp(int command);
int Cookie_LoadJar(void);
int Cookie_SaveJar(void);
int GHist_Load(void);
void GHist_Free(void);
int Hotlist_Load(void);
// The hotlist's root folder, freed at exit.
void *Hotlist_RootFolder(void);
void Hotlist_FreeFolder(void *folder);

// Hotlist and history windows.
void HotlistWnd_Open(int history);
void HotlistWnd_EnableAll(int enable);

// Dialogs.
typedef void (*PromptDoneFn)(HWND parent);
void Prompt_Show(HWND parent, const char *title, const char *prompt, const char *initial,
                 char *result, int size, PromptDoneFn done);
void OpenLocal_Show(HWND frame);
void About_Show(HWND frame);
void PrefDlg_Show(HWND frame);
void HelpersDlg_Show(HWND frame);
void PageSetup_Open(HWND frame);

#endif
