// The document window: its class and creation, painting and background,
// scrolling, and the view operations that layout, the builder, navigation
// and find use; also the making of a new browser window.
#ifndef CORVEX_UI_VIEW_H
#define CORVEX_UI_VIEW_H

#include <stdint.h>

struct ImageRecord;
struct LoadContext;
struct WindowRecord;
struct tagRECT;

// Brings the element's top to the top of the view -> 1, or 0 when that
// could not be done (the document fits the view, or the element lies below
// the last full screen, which is then shown).
int View_ScrollTo(LoadContext *context, int32_t element);
// (0, 0, width, height) of the document window's outer size, scroll bars
// included; empty without a document window.
void View_GetRect(WindowRecord *window, tagRECT *rect);
// Both scroll bars, the largest offsets and the scroll unit from the
// current document's size.
void View_UpdateScrollBars(LoadContext *context);
// Invalidates part of the document window (none: all), erasing.
void View_InvalidateRect(WindowRecord *window, const tagRECT *rect);
// The whole document window again, with the bars and the cursor.
void View_Redraw(WindowRecord *window);
// The bars and the cursor, without drawing the document again.
void View_RefreshChrome(WindowRecord *window);
// Puts the mouse cursor where it is, so that its shape is chosen again.
void View_RefreshCursor(WindowRecord *window);
// What the user interface does when an image changed (imageChanged of
// core/frontend.h): the windows showing it draw it again.
void View_ImageChanged(ImageRecord *image, int32_t how);

// A new browser window on the URL, or on the home page without one; the
// post data is taken over. The result of the first load, or -1 when no
// window could be made. A window whose load cannot start is closed again.
int32_t Win_NewWindow(const char *url, const char *referrer, uint32_t ddeTransaction, int reload,
                      int reloadImages, char *postData, int32_t postLength,
                      const char *progressClient);
// The frame and its document window, shown -> 1, or 0.
int Win_CreateFrameAndDoc(WindowRecord *window);

// Called at the end of the document window's creation.
void ZDOC_OnCreateHook(WindowRecord *window);

#ifdef _WIN32
#include <windows.h>

#define ZDOC_CLASS_NAME "Corvex_HTML"

enum {
    ZDOC_CHILD_ID = 32626,
    ZDOC_MSG_COLORS_CHANGED = WM_USER + 327, // the system colours changed
    ZDOC_TIMER_BARS = 0xABC3,                // scroll bars whose look was put off
    ZDOC_BARS_INTERVAL_MS = 50               // shortest time between two looks at the bars
};

int ZDOC_RegisterClass(void);
int ZDOC_Create(WindowRecord *window);
LRESULT CALLBACK ZDOC_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Paints the current document into the device context.
void ZDOC_Draw(HWND hwnd, HDC dc);
// Scrolls the view to the offsets, clamped to the document.
void ZDOC_ScrollTo(HWND hwnd, int32_t x, int32_t y);
// Scroll-bar codes (SB_*) with the thumb position for the thumb codes.
void ZDOC_OnHScroll(WindowRecord *window, HWND hwnd, int code, int thumb);
void ZDOC_OnVScroll(WindowRecord *window, HWND hwnd, int code, int thumb);
// Range and page of a scroll bar: a proportional thumb on Windows 4 or
// later, the plain range before.
void View_SetScrollRange(HWND hwnd, int bar, int32_t minimum, int32_t maximum, int32_t page,
                         BOOL redraw);
// Looks at the scroll bars whose look was put off (ZDOC_TIMER_BARS) and
// draws those whose thumb or arrows changed.
void View_DrawDueBars(WindowRecord *window, HWND hwnd);
// The cursor shown over links; loaded with the class.
HCURSOR ZDOC_LinkCursor(void);
#endif

#endif
