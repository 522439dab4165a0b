// The context of one browser window, or of a windowless load made for a DDE
// client: the load context (core/loadctx.h) that tasks, loads, progress
// calls and error reports carry, and what only its windows use. A record
// owns its session history, its cache of formatted documents, its request
// templates, its kept-alive connections and its tasks; all records form one
// list, newest first.
#ifndef CORVEX_UI_WINREC_H
#define CORVEX_UI_WINREC_H

#include <stdint.h>
#include <winsock2.h>
#include <windows.h>

#include "core/atom.h"
#include "core/loadctx.h"
#include "core/strtab.h"

struct List;
struct URLBarState;

enum {
    WIN_STATUS_TEXT_SIZE = 256,
    WIN_FIND_TEXT_SIZE = 512,
    WIN_STATUS_FIELDS = 4
};

// One field of the status bar (its own code fills and reads it).
struct StatusField {
    RECT outer;
    RECT inner;
    int32_t border;
    int32_t insetX;
    int32_t insetY;
};

// What a scroll bar of the document window shows, as the bar updates last
// looked at it, and the values they last set: looking costs a trip to the
// system, and a page arriving in blocks sets the bars after every block.
struct ViewBarSeen {
    int32_t shown;                            // geometry is what the bar shows
    int32_t minimum, maximum, page, position; // the values last set
    LONG style;                               // the window's scroll-bar styles then
    int32_t width, height;                    // the window's outer size then
    SCROLLBARINFO geometry;
};

struct WindowRecord : LoadContext {
    int32_t scrollX;    // pixels
    int32_t scrollY;

    int32_t needsReformat;
    uint32_t barsCheckedAt;  // tick of the last look at a changed scroll bar, 0 for none
    int32_t barsDue;         // 1 << SB_HORZ, 1 << SB_VERT: changed, the look put off
    ViewBarSeen barsSeen[2]; // by SB_HORZ, SB_VERT
    int32_t mouseButtonHeld; // left button held in the document window

    HWND docWindow;
    HDC dc;               // for painting or printing
    void *classData;

    HWND frame;
    HWND toolbar;         // toolbar container
    HWND statusBar;
    HWND errorsWindow;    // none until the first message
    int32_t toolbarHeight;

    HWND urlBar;
    URLBarState *urlBarState;
    List *tabOrder;
    HWND buttonBar;
    HWND *buttons;

    int32_t statusBarHeight;
    char statusOverride[WIN_STATUS_TEXT_SIZE];
    StatusField statusFields[WIN_STATUS_FIELDS];
    int32_t statusMeter;   // last meter percent drawn

    int32_t contextElement; // element under the context menu, -1 for none
    int32_t printing;

    List *history;         // SessHistItem, newest first
    int32_t historyIndex;  // 0 = newest entry

    StrTab docCache;       // key Doc_CacheKey, data the FormattedDoc

    WindowRecord *next;

    HWND stopButton;

    char findText[WIN_FIND_TEXT_SIZE];
    int32_t findMatchCase;
    int32_t overLink;

    int32_t showMenuBar;
    int32_t showTitle;
    int32_t showButtonBar;
    int32_t showURLBar;
    int32_t showStatusBar;
};

// The window record a load context belongs to.
inline WindowRecord *Win_FromContext(LoadContext *context)
{
    return static_cast<WindowRecord *>(context);
}

// The window list, newest first.
extern WindowRecord *g_WindowList;

// A new record of the kind linked at the head of the list; kinds 1 and 4
// get their document cache, request templates and session history. Reports
// message 20055 and gives none when memory runs out.
WindowRecord *Win_New(int kind);
// After the display text size changed: every document of every window gets
// the new base size and is laid out again.
void Win_ReformatAllDocs(void);
// Removes the record from the window list.
void Win_Unlink(WindowRecord *window);
// Number of records in the window list.
int32_t Win_Count(void);
// 1 when the record is in the window list and alive.
int Win_IsLive(const WindowRecord *window);

#endif
