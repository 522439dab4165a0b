// Operations of the start-up, frame, view, navigation, form, image, DDE,
// hotlist and protocol code that the window records, the Errors window and
// the window list call. Declared here until their own headers carry them;
// ui/shell_stub.cpp stands in for the ones not built yet.
#ifndef CORVEX_UI_SHELL_STUB_H
#define CORVEX_UI_SHELL_STUB_H

#include <stdint.h>
#include <windows.h>

#include "document/form.h" // Form_ShowControls, Form_FreeControl
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"  // Nav_LoadURL
#include "ui/view.h" // View_RefreshChrome

struct FormattedDoc;
struct FormControl;
struct ImageMap;
struct ImageRecord;
struct KeepAliveSlot;
struct StrTab;
struct WindowRecord;

// Start-up (App_ActiveDialog, App_PumpWhileModal), the master window
// (Win_EnableAll) and the frame (Frame_LastActive, Win_TitleText,
// Win_UpdateTitle, Frame_FindWindowMenu) come from their own headers.


// Images and maps.
int Image_RemoveUser(ImageRecord *image, FormattedDoc *doc, int32_t element);
void Image_Release(ImageRecord *image); // a reference without a user pair
uint32_t Image_GetFlags(const ImageRecord *image);
void Map_Release(ImageMap *map);
typedef void (*TopWindowFn)(HWND window, void *context);
void ImageViewer_EnumWindows(TopWindowFn fn, void *context);
int ImageViewer_IsViewerWindow(HWND window);
void Sound_EnumPlayerWindows(TopWindowFn fn, void *context);
int Sound_IsPlayerWindow(HWND window);

// DDE notices.
void DDE_SendWindowClose(WindowRecord *window);
void DDE_SendAppClose(void);

// Hotlist, global history and their windows.
void GHist_Add(const char *url, const char *title, uint32_t time);
// Calls made so far, and the title of the newest call for the URL (none
// when it was not among the last 16); for tests.
int32_t GHist_StubCalls(void);
const char *GHist_StubTitleOf(const char *url);
int GHist_Save(void);
StrTab *GHist_Table(void); // key URL, data visit time in seconds; or none
HWND HotlistWnd_Hotlist(void);
HWND HotlistWnd_History(void);
int HotlistWnd_IsHistoryOpen(void);
void HotlistWnd_RefreshHistory(void);

// Kept-alive connections, by kind.
void FTP_ResetConnSlot(KeepAliveSlot *slot);
void News_ResetConnSlot(KeepAliveSlot *slot);
void SMTP_ResetConnSlot(KeepAliveSlot *slot);
void HTTP_ResetConnSlot(KeepAliveSlot *slot);

#endif
