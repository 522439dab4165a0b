// What the media windows and image loading need of the user interface: the
// image viewer and the sound player are windows of their own that share the
// program's window menu, Save As, printing, the history and the master
// window, and image loading repaints the document windows it fills.
//
// The user interface fills the table once at start-up (MediaHost_Set);
// until then every slot is empty and each caller says below what it does
// without one (a test of the media layer alone runs that way).
#ifndef CORVEX_MEDIA_MEDIAHOST_H
#define CORVEX_MEDIA_MEDIAHOST_H

#include <stdint.h>
#include <windows.h>

#include "core/atom.h"

struct LoadContext;
struct PageSetup;

enum {
    MEDIAHOST_NAME_SIZE = 261 // characters of the file name buffer saveAs fills
};

struct MediaHost {
    // --- the media windows' own records ---

    // A window record of the user interface's kind for a media window, which
    // error reports and printing take (frame none yet); none: no memory.
    // Empty: none.
    LoadContext *(*newRecord)(void);
    // Sets the window the record stands for. Empty: not set.
    void (*setFrame)(LoadContext *record, HWND frame);
    // Destroys the record's Errors window when one is open. Empty: nothing.
    void (*closeErrors)(LoadContext *record);
    // Frees a record newRecord made (none: nothing). Empty: kept.
    void (*freeRecord)(LoadContext *record);

    // --- windows of the program ---

    // The master window, owner of every top-level window. Empty: none.
    HWND (*masterWindow)(void);
    // The frame of the first browser window, or none. Empty: none.
    HWND (*firstBrowserFrame)(void);
    // Brings the window forward and activates it. Empty: nothing.
    void (*activate)(HWND window);
    // A disabled window brings forward the enabled one that disabled it;
    // 1 when one was. Empty: 0.
    int (*bringEnabledForward)(HWND disabled);
    // Fills the window part of the menu for a WM_INITMENU. Empty: unchanged.
    void (*fillWindowMenu)(HWND owner, HMENU menu);
    // The window-menu commands that players and viewers share (new window,
    // close, exit, history, hotlist, add to hotlist, tile, cascade, help,
    // about, the window list); record and url are the media window's own.
    // 1 when the id was one of them. Empty: 0.
    int (*windowMenuCommand)(HWND window, LoadContext *record, const char *url, int id);
    // Sets the modeless dialog the message loop hands keys to (none: no
    // dialog). Empty: nothing.
    void (*setActiveDialog)(HWND dialog);
    // That dialog, or none. Empty: none.
    HWND (*activeDialog)(void);
    // The major version of the system, which decides the scroll-bar range
    // form. Empty: 0.
    int32_t (*windowsMajor)(void);
    // A scroll bar's range and page; redraw as for SetScrollRange. Empty:
    // unchanged.
    void (*setScrollRange)(HWND window, int bar, int32_t minimum, int32_t maximum, int32_t page,
                           BOOL redraw);

    // The program's product name, which the viewer's window class is named
    // after. Empty: no viewer window can be made.
    const char *(*productName)(void);

    // --- files, printing, history ---

    // The Save As dialog for a file of the content type (a GIF, a JPEG, an
    // AU or an AIFF), name (MEDIAHOST_NAME_SIZE) holding the suggestion and
    // then the choice; the filter chosen, or -1 when cancelled. Empty: -1.
    int (*saveAs)(HWND owner, char *name, Atom type, const char *title);
    // A printer context from the print dialog, or none (cancelled, or
    // reported on the record). Empty: none.
    HDC (*printerDC)(LoadContext *record, HWND owner);
    // Deletes a context printerDC gave and forgets it wherever it was kept.
    // Empty: only deleted.
    void (*releasePrinterDC)(HDC dc);
    // The page setup dialog. Empty: nothing.
    void (*pageSetup)(HWND owner, PageSetup *setup);
    // Adds a visited URL (title none: the URL) to the global history.
    // Empty: not recorded.
    void (*addToHistory)(const char *url, const char *title, uint32_t when);
    // 1 when the run was asked to copy inline X bitmaps to files. Empty: 0.
    int (*grabImages)(void);

    // --- the document windows that show images ---

    // The window's scroll offsets in pixels. Empty: 0 and 0.
    void (*scrollPos)(LoadContext *window, int32_t *x, int32_t *y);
    // 1 when the load context has a document window. Empty: 0.
    int (*hasView)(LoadContext *window);
    // Invalidates a rectangle of the document window (window coordinates,
    // none: all of it). Empty: nothing.
    void (*invalidate)(LoadContext *window, const RECT *rect);
    // Invalidates the document window and refreshes the frame's buttons,
    // cursor and security field. Empty: nothing.
    void (*redraw)(LoadContext *window);
    // Refreshes the buttons, cursor and security field. Empty: nothing.
    void (*refreshChrome)(LoadContext *window);
};

// What the user interface filled in; all empty before MediaHost_Set.
extern MediaHost g_MediaHost;

// Copies the table in (none: all empty); later calls replace it.
void MediaHost_Set(const MediaHost *host);

#endif
