// The hotlist and history windows: one modeless dialog template and one
// procedure, owned by the master window, at most one window of each kind.
#ifndef CORVEX_UI_HOTLISTWND_H
#define CORVEX_UI_HOTLISTWND_H

#include <windows.h>

#include <stdint.h>

#include "core/strtab.h"

enum {
    HOTLISTWND_HOTLIST = 0,
    HOTLISTWND_HISTORY = 1,
    HOTLISTWND_TITLE_MAX = 256, // characters of the edited title
    HOTLISTWND_URL_MAX = 1024,  // characters of the edited URL
    HOTLISTWND_NO_POSITION = -100
};

// One per tool window, in the dialog's window data.
struct HotlistWndState {
    int32_t isHistory;
    HWND list, deleteButton, editButton, exportButton, gotoButton, urlText, closeButton;
    int32_t editIndex;          // list line being edited
    const char *editTitle;      // the entry being edited, as it was
    const char *editURL;
    StrTabData editData;
    char editedTitle[HOTLISTWND_TITLE_MAX + 1];
    char editedURL[HOTLISTWND_URL_MAX + 1];
    char editURLCopy[HOTLISTWND_URL_MAX + 1]; // the edited entry's URL, to find it again
};

// Opens the hotlist window (kind 0) or the history window (1), or brings
// the open one forward.
void HotlistWnd_Open(int kind);
// The open windows, or none.
HWND HotlistWnd_Hotlist(void);
HWND HotlistWnd_History(void);
int HotlistWnd_IsHotlistOpen(void);
int HotlistWnd_IsHistoryOpen(void);
// Refill the window's list, keeping the selection; nothing when it is closed.
void HotlistWnd_RefreshHotlist(void);
void HotlistWnd_RefreshHistory(void);
// Enables or disables both windows while a modal dialog is up.
void HotlistWnd_EnableAll(int enable);
// The modeless Edit Hotlist Entry dialog over owner, which is disabled until
// it closes and then gets message 1354 with 1 (OK, the buffers filled) or 0
// -> 0, or -1 when the dialog cannot be created.
int HotlistWnd_EditEntry(HWND owner, const char *title, const char *url, char *titleBuffer,
                         char *urlBuffer, int titleSize, int urlSize);

// The rules of the windows, apart from the windows.
// The folder entry shown on a list line of the hotlist window: the newest
// item at the top.
int HotlistWnd_FolderIndex(int count, int line);
// The line selected after deleting line of a list of count lines.
int HotlistWnd_SelectionAfterDelete(int line, int count);
// A window edge position moved so that size fits inside screen.
int HotlistWnd_ClampPosition(int position, int size, int screen);

#endif
