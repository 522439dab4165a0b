// The mouse in the document window: following links, image maps, drag
// selection with automatic scrolling, pointer tracking and the context menu.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/res.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "document/select.h"
#include "document/textpool.h"
#include "media/image.h"
#include "media/map.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/form_controls.h"
#include "ui/nav.h"
#include "ui/urlbar.h"
#include "ui/view.h"
#include "ui/viewmouse.h"
#include "ui/viewmouse_url.h"
#include "ui/winrec.h"

// Turns the document window's button, move, timer and menu messages into link navigation, text
// selection, hover feedback and a context menu. A press captures the mouse, notes the point in
// g_mouse and starts a timer; a move beyond a small distance then turns the press into a
// selection. While the pointer is outside the client area, the timer replays the last move so that
// scrolling goes on. The release ends tracking first and looks for a link under the pointer if no
// selection was started. Messages carry client coordinates, so the scroll offset is added before a
// point is compared with element rectangles.
enum {
    MOUSE_TIMER_ID = 43969,
    MOUSE_TIMER_MS = 150,
    DRAG_THRESHOLD_SQUARED = 25,
    LEVEL_BLOCKS_MOUSE = 3,
    LEVEL_BLOCKS_MENU = 2,
};

namespace {

// One set for the program: the capture keeps it to one window at a time.
struct MouseState {
    // Nonzero from the press until StopTracking; a release or cancel that finds it 0 is ignored.
    int capture;
    // Decides whether a move goes to Hover (0) or towards a selection (1).
    int dragging;
    // Left alone by StopTracking, because the release handler reads it after tracking has ended.
    int selectionStarted;
    // In client coordinates, like last.
    POINT down;
    POINT last;
} g_mouse;

HCURSOR LinkCursor()
{
    HCURSOR cursor = ZDOC_LinkCursor();
    return cursor ? cursor : LoadCursor(nullptr, IDC_HAND);
}

// Right and bottom edges are exclusive, so neighbours sharing an edge don't both match: left 10
// and right 20 cover x from 10 to 19.
bool Contains(const DocElement &e, int32_t x, int32_t y)
{
    return x >= e.rect.left && x < e.rect.right && y >= e.rect.top && y < e.rect.bottom;
}

// Elements are walked along their next indices, not in array order; -1 ends the walk when the
// index or its successor has no element.
int32_t NextOf(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = DocElements_At(&doc->elements, index);
    return e && DocElements_At(&doc->elements, e->next) ? e->next : -1;
}

// A partly loaded image passes here, since IMAGE_PARTIAL isn't tested; the context menu applies a
// stricter test.
bool ImageLoaded(const DocElement &e)
{
    const ImageRecord *image = e.detail2.image;
    return image && !(image->flags & (IMAGE_FAILED | IMAGE_NOT_LOADED));
}

// Map coordinates start inside the border: with rect.left 100 and border 2, x 110 gives 8, and a
// point on the border itself gives a negative value.
void PointInImage(const DocElement &e, int32_t x, int32_t y, int32_t *ix, int32_t *iy)
{
    *ix = x - e.rect.left - e.border;
    *iy = y - e.rect.top - e.border;
}

HWND Frame(WindowRecord *window)
{
    return window->frame;
}

// Shared end of a press for release and cancel. The capture is given up only if this window holds
// it, so another window's capture isn't disturbed.
void StopTracking(WindowRecord *window, HWND hwnd)
{
    if (GetCapture() == hwnd) ReleaseCapture();
    window->mouseButtonHeld = 0;
    KillTimer(hwnd, MOUSE_TIMER_ID);
    g_mouse.dragging = 0;
    g_mouse.capture = 0;
}

// Stores the pointer itself, not a copy, so it must be cleared again before the string it points
// to goes away.
void SetReferrer(WindowRecord *window, const char *url)
{
    if (window->docRequest) window->docRequest->referer = (char *)url;
}

} // namespace

// The link is a slice of the document's text pool without a terminator of its own, hence the
// length-based copy. It is cut to VIEW_LINK_MAX and to the buffer: a length of 1500 with a
// 1025-byte buffer yields 1024 characters. A slice reaching past the used text yields an empty
// string.
void ZDOC_CopyLink(const FormattedDoc *doc, const DocElement *e, char *out, size_t size)
{
    out[0] = 0;
    if (!doc || !e || size == 0) return;
    int32_t length = e->linkLength;
    if (length > VIEW_LINK_MAX) length = VIEW_LINK_MAX;
    if ((size_t)length > size - 1) length = (int32_t)(size - 1);
    // The sum is taken in 64 bits so that a large offset can't wrap round and pass the test.
    if ((int64_t)e->linkOffset + length > (int64_t)doc->text.used) return;
    memcpy(out, doc->text.data + e->linkOffset, (size_t)length);
    out[length] = 0;
}

void ZDOC_OnLButtonDown(WindowRecord *window, HWND hwnd, WPARAM, LPARAM lParam)
{
    if (!window) return;
    if (Progress_GetLevel(window) >= LEVEL_BLOCKS_MOUSE) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    URLBar_Restore(window, 1);
    // With the capture, moves and the release still arrive when the pointer has left the window.
    SetCapture(hwnd);
    window->mouseButtonHeld = 1;
    g_mouse.capture = 1;
    g_mouse.dragging = 1;
    SetTimer(hwnd, MOUSE_TIMER_ID, MOUSE_TIMER_MS, nullptr);
    g_mouse.selectionStarted = 0;
    // The casts to short keep the sign: a captured pointer left of the window sends 0xFFFB, which
    // must become -5 and not 65531.
    g_mouse.down.x = (short)LOWORD(lParam);
    g_mouse.down.y = (short)HIWORD(lParam);
    g_mouse.last = g_mouse.down;
}

// An image button submits its form with the click point and goes no further. Otherwise a
// client-side map replaces the element's link with the area's, and a server-side map adds the
// point to it. When both map flags are set, the client-side map wins.
void ZDOC_FollowLink(WindowRecord *window, FormattedDoc *doc, int32_t index, int32_t x, int32_t y,
                     int shift, int ctrl)
{
    DocElement &e = doc->elements.data[index];
    if (e.type == DOC_EL_IMAGE_INPUT) {
        FormPoint point = {x, y};
        Form_Submit(window, index, &point);
        return;
    }
    // The 64 spare bytes hold the map point: its longest form, two negative ten-digit numbers,
    // takes 24 characters after a link of up to 1024.
    char url[VIEW_LINK_MAX + 64];
    ZDOC_CopyLink(doc, &e, url, VIEW_LINK_MAX + 1);
    if (e.flags & DOC_FLAG_USEMAP) {
        if (!ImageLoaded(e)) {
            Err_Report(window, MSG_MAP_NOT_LOADED, nullptr, nullptr);
            return;
        }
        int32_t ix, iy;
        PointInImage(e, x, y, &ix, &iy);
        const char *area = Map_HitTest(e.detail3.map, ix, iy);
        // A click between the map's areas does nothing, even if the element has a link.
        if (!area) return;
        snprintf(url, VIEW_LINK_MAX + 1, "%s", area);
    } else if (e.flags & DOC_FLAG_ISMAP) {
        if (!ImageLoaded(e)) {
            Err_Report(window, MSG_MAP_NOT_LOADED, nullptr, nullptr);
            return;
        }
        int32_t ix, iy;
        PointInImage(e, x, y, &ix, &iy);
        ViewMouse_AppendMapPoint(url, sizeof url, ix, iy);
    }
    const char *referrer = doc->url;
    SetReferrer(window, referrer);
    // Shift is tested before Ctrl, and a key whose preference is off falls through to the next
    // case. The document URL is put before a bare "#..." link here because the new window has no
    // document for it to refer to.
    if (shift && g_Prefs.allowShiftClick) {
        char target[VIEW_LINK_MAX * 2 + 2];
        ViewMouse_AnchorURL(doc->url, url, target, sizeof target);
        Win_NewWindow(target, referrer, 0, 0, 0, nullptr, 0, nullptr);
    } else if (ctrl && g_Prefs.allowCtrlClick) {
        Nav_DownloadToDisk(window, url, referrer);
    } else {
        Nav_LoadURL(window, url, 1, 0, 0, 0, nullptr, 0, referrer);
    }
    // The load may have replaced the document; the template outlives it.
    SetReferrer(window, nullptr);
}

void ZDOC_OnLButtonUp(WindowRecord *window, HWND hwnd, WPARAM, LPARAM lParam)
{
    if (!window || !g_mouse.capture) return;
    // Done before the level check, so a blocked release still gives back the capture and stops the
    // timer.
    StopTracking(window, hwnd);
    if (Progress_GetLevel(window) >= LEVEL_BLOCKS_MOUSE) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    window->overLink = 0;
    FormattedDoc *doc = window->currentDoc;
    if (g_mouse.selectionStarted || !doc || doc->elements.count <= 0) return;
    int32_t x = (short)LOWORD(lParam) + window->scrollX;
    int32_t y = (short)HIWORD(lParam) + window->scrollY;
    if (window->frame) SetFocus(window->frame);
    int shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // Bounds the walk to count + 1 steps, so a next chain that loops can't hang the window.
    int32_t guard = doc->elements.count;
    for (int32_t i = 0; i >= 0 && guard-- >= 0; i = NextOf(doc, i)) {
        const DocElement &e = doc->elements.data[i];
        if (!(e.flags & (DOC_FLAG_LINK | DOC_FLAG_ISMAP | DOC_FLAG_USEMAP))) continue;
        if (!Contains(e, x, y)) continue;
        ZDOC_FollowLink(window, doc, i, x, y, shift, ctrl);
        return;
    }
    // Reached when the click hit no link or map.
    ZDOC_ClearSelection(window);
}

namespace {

void ShowArrowIfOverLink(WindowRecord *window)
{
    if (window->overLink) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        window->overLink = 0;
    }
}

void ShowLink(WindowRecord *window, const char *link)
{
    window->overLink = 1;
    SetCursor(LinkCursor());
    char text[VIEW_LINK_MAX + 64];
    snprintf(text, sizeof text, "%s%s", Res_GetString(MSG_LINK), link);
    BHBar_SetText(window, text);
}

// Finds what is under the pointer and updates cursor and status text. An element without a link
// doesn't end the walk, because a table or cell can enclose a link that comes later in the chain.
void Hover(WindowRecord *window, HWND hwnd, FormattedDoc *doc, int32_t x, int32_t y)
{
    // Starting at the first shown element saves walking what is scrolled off above; an invalid
    // index falls back to 0.
    int32_t start = DocElements_At(&doc->elements, doc->firstShown) ? doc->firstShown : 0;
    // The status text and cursor are reset only when leaving what an
    // earlier move showed, not on every move over plain text.
    int32_t shown = doc->hoverElement;
    int32_t guard = doc->elements.count;
    for (int32_t i = start; i >= 0 && guard-- >= 0; i = NextOf(doc, i)) {
        const DocElement &e = doc->elements.data[i];
        if (!Contains(e, x, y)) continue;
        // Handled before the unchanged-element test below, since moving within one map image can
        // change the area and so the link.
        if (e.flags & DOC_FLAG_USEMAP) {
            doc->hoverElement = i;
            if (!ImageLoaded(e)) {
                BHBar_SetText(window, Res_GetString(MSG_LINK_IMAGE_MAP));
                return;
            }
            int32_t ix, iy;
            PointInImage(e, x, y, &ix, &iy);
            const char *area = Map_HitTest(e.detail3.map, ix, iy);
            if (area) {
                ShowLink(window, area);
                return;
            }
            ShowArrowIfOverLink(window);
            BHBar_SetText(window, Res_GetString(MSG_NO_LINK));
            return;
        }
        if (i == doc->hoverElement) return;
        doc->hoverElement = i;
        if (e.flags & DOC_FLAG_LINK) {
            char link[VIEW_LINK_MAX + 1];
            ZDOC_CopyLink(doc, &e, link, sizeof link);
            ShowLink(window, link);
            return;
        }
    }
    // Uses the value saved before the walk, because the walk overwrites hoverElement.
    if (shown != -1) {
        ShowArrowIfOverLink(window);
        if (GetCapture() == hwnd) ReleaseCapture();
        BHBar_SetText(window, "");
    }
    doc->hoverElement = -1;
}

// Extends the selection to the pointer. Outside the client area the point is pulled back to the
// edge and a scroll step of an eighth of the client size is passed on with the selection: for a
// client 800 wide, dx is -100 or 100.
void DragSelect(WindowRecord *window, HWND hwnd, FormattedDoc *doc, POINT point)
{
    RECT client;
    GetClientRect(hwnd, &client);
    int32_t dx = 0, dy = 0;
    int32_t stepX = (client.right - client.left) / 8, stepY = (client.bottom - client.top) / 8;
    if (point.x < client.left) {
        point.x = client.left;
        dx = -stepX;
    } else if (point.x > client.right) {
        point.x = client.right;
        dx = stepX;
    }
    if (point.y < client.top) {
        point.y = client.top;
        dy = -stepY;
    } else if (point.y > client.bottom) {
        point.y = client.bottom;
        dy = stepY;
    }
    int32_t x = point.x + window->scrollX, y = point.y + window->scrollY;
    // The end that stays fixed; the selection's other end follows the pointer.
    DocPos anchor = doc->selAnchorAtStart ? doc->selStart : doc->selEnd;
    const DocElement *a = DocElements_At(&doc->elements, anchor.element);
    if (!a) return;
    // Above the anchor's element counts as before it and below as after it; level with it, x is
    // compared with the press point. The direction picks the hit test for the moving end.
    bool before;
    if (y < a->rect.top) before = true;
    else if (y >= a->rect.bottom) before = false;
    else before = x < g_mouse.down.x + window->scrollX;
    DocPos position;
    if (before) ZDOC_HitTestChar(window, doc, x, y, &position);
    else ZDOC_HitTestCharNear(window, doc, x, y, &position);
    ZDOC_SetSelection(window, &anchor, &position, dx, dy);
}

} // namespace

void ZDOC_OnMouseMove(WindowRecord *window, HWND hwnd, WPARAM, LPARAM lParam)
{
    POINT point = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    // Recorded before the early returns, so the timer replays the newest position.
    g_mouse.last = point;
    if (!window) return;
    FormattedDoc *doc = window->currentDoc;
    if (!doc || GetForegroundWindow() != window->frame) return;
    if (Progress_GetLevel(window) >= LEVEL_BLOCKS_MOUSE || window->ddePendingTransaction) return;
    if (!g_mouse.dragging) {
        if (doc->elements.count > 0)
            Hover(window, hwnd, doc, point.x + window->scrollX, point.y + window->scrollY);
        return;
    }
    if (!g_mouse.selectionStarted) {
        int32_t mx = point.x - g_mouse.down.x, my = point.y - g_mouse.down.y;
        // Distances are compared squared, which avoids a root: a move of (3,4) gives 25 and is
        // still a click, while (4,4) gives 32 and starts a selection.
        if (mx * mx + my * my <= DRAG_THRESHOLD_SQUARED) return;
        g_mouse.selectionStarted = 1;
        // The selection starts where the button went down, not where the
        // drag was first noticed, and reaches the pointer at once: a quick
        // drag may be over within this one move.
        DocPos start;
        ZDOC_HitTestCharNear(window, doc, g_mouse.down.x + window->scrollX,
                             g_mouse.down.y + window->scrollY, &start);
        if (start.element < 0)
            ZDOC_HitTestCharNear(window, doc, point.x + window->scrollX,
                                 point.y + window->scrollY, &start);
        if (start.element < 0) return;
        ZDOC_SetSelection(window, &start, &start, 0, 0);
    }
    DragSelect(window, hwnd, doc, point);
}

// Without mouse movement no move messages come, so a pointer resting outside the window is
// replayed from here to keep the scrolling going. Inside the client area real moves suffice.
void ZDOC_OnTimer(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM)
{
    if (wParam != MOUSE_TIMER_ID) return;
    if (!g_mouse.dragging) {
        // A tick left over from an ended drag removes its own timer.
        KillTimer(hwnd, MOUSE_TIMER_ID);
        return;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    POINT p = g_mouse.last;
    if (p.x >= client.left && p.x <= client.right && p.y >= client.top && p.y <= client.bottom)
        return;
    ZDOC_OnMouseMove(window, hwnd, 0, MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y));
}

// Ends the press without following a link; a selection already made stays.
void ZDOC_OnCancelMode(WindowRecord *window, HWND hwnd)
{
    if (!window || !g_mouse.capture) return;
    StopTracking(window, hwnd);
}

// Items that don't apply are greyed rather than left out, so the layout stays the same. Without an
// element, the link and image items are grey.
HMENU ZDOC_BuildContextMenu(WindowRecord *window, FormattedDoc *doc, int32_t element)
{
    (void)window;
    const DocElement *e = doc ? DocElements_At(&doc->elements, element) : nullptr;
    // A map's target depends on the point, so its element has no single link to open or save.
    bool plainLink = e && (e->flags & DOC_FLAG_LINK) &&
                     !(e->flags & (DOC_FLAG_ISMAP | DOC_FLAG_USEMAP));
    bool image = e && (e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT);
    const ImageRecord *record = image ? e->detail2.image : nullptr;
    bool loaded = record && !(record->flags & (IMAGE_NOT_LOADED | IMAGE_PARTIAL));
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    auto item = [menu](UINT id, const char *text, bool enabled) {
        AppendMenuA(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
    };
    item(CMD_CLONE_WINDOW, "Clone Window", true);
    item(CMD_SET_HOME_PAGE, "Set Home Page", !plainLink);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    char copyImage[64] = "Copy Image";
    // A known image shows its size, as in "Copy Image (640x480)", even while it is still loading.
    if (image && record) snprintf(copyImage, sizeof copyImage, "%s (%dx%d)", "Copy Image",
                                  (int)record->width, (int)record->height);
    item(CMD_COPY_IMAGE, copyImage, loaded);
    item(CMD_LOAD_IMAGE, "Load Missing Image", image && !loaded);
    item(CMD_VIEW_IMAGE, "Open Image in New Window", loaded);
    item(CMD_SAVE_IMAGE, "Download Image to Disk", loaded);
    item(CMD_IMAGE_WALLPAPER, "Set Image As Wallpaper", loaded);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    item(CMD_OPEN_LINK, "Open Link", plainLink);
    item(CMD_OPEN_LINK_NEW_WINDOW, "Open Link in New Window", plainLink);
    item(CMD_DOWNLOAD_LINK, "Download Link to Disk", plainLink);
    item(CMD_ADD_LINK_TO_HOTLIST, "Add Link to Hotlist", plainLink);
    return menu;
}

// Tables and cells are passed over because they would match before the content they enclose.
int32_t ZDOC_ContextElementAt(const FormattedDoc *doc, int32_t x, int32_t y)
{
    if (!doc) return -1;
    int32_t guard = doc->elements.count;
    for (int32_t i = doc->elements.count > 0 ? 0 : -1; i >= 0 && guard-- >= 0; i = NextOf(doc, i)) {
        const DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_TABLE || e.type == DOC_EL_CELL) continue;
        if (Contains(e, x, y)) return i;
    }
    return -1;
}

void ZDOC_OnContextMenu(WindowRecord *window, HWND hwnd, WPARAM, LPARAM lParam)
{
    if (!window) return;
    // The menu is refused one level earlier than clicks and moves are.
    if (Progress_GetLevel(window) >= LEVEL_BLOCKS_MENU) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    FormattedDoc *doc = window->currentDoc;
    if (!doc || doc->elements.count <= 0) return;
    POINT point = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    window->overLink = 0;
    doc->hoverElement = -1;
    // Kept in the record because the choice reaches the program as a later WM_COMMAND, which
    // carries no element.
    window->contextElement =
        ZDOC_ContextElementAt(doc, point.x + window->scrollX, point.y + window->scrollY);
    HMENU menu = ZDOC_BuildContextMenu(window, doc, window->contextElement);
    if (menu) {
        POINT screen = point;
        ClientToScreen(hwnd, &screen);
        // The point must be in screen coordinates, and the frame, not hwnd, receives the command.
        TrackPopupMenu(menu, TPM_LEFTALIGN, screen.x, screen.y, 0, Frame(window), nullptr);
        DestroyMenu(menu);
    }
    SetFocus(hwnd);
}
