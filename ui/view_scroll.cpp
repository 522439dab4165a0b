// Scrolling the document window: the scroll bars and their unit, the
// scroll codes from the bars and the keyboard, and jumps to a position or
// to an element.
#include <string.h>

#include "core/loadprof.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "document/style.h"
#include "ui/app.h"
#include "ui/form_controls.h"
#include "ui/frame.h"
#include "ui/view.h"
#include "ui/winrec.h"

enum { VIEW_SCROLL_MAX = 32767 }; // no scroll-bar value goes beyond

static int32_t View_Unit(const FormattedDoc *doc)
{
    return doc->scrollUnit > 0 ? doc->scrollUnit : 1;
}

void View_SetScrollRange(HWND hwnd, int bar, int32_t minimum, int32_t maximum, int32_t page,
                         BOOL redraw)
{
    if (g_App.windowsMajor >= 4) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = minimum;
        info.nMax = maximum;
        info.nPage = page > 0 ? (UINT)page : 0;
        SetScrollInfo(hwnd, bar, &info, redraw);
    } else {
        SetScrollRange(hwnd, bar, minimum, maximum, redraw);
    }
}

// What a bar shows depends on its values, the window's scroll-bar styles and
// its size (and the system's metrics).
static void View_BarKey(HWND hwnd, const SCROLLINFO *info, ViewBarSeen *key)
{
    key->minimum = info->nMin;
    key->maximum = info->nMax;
    key->page = (int32_t)info->nPage;
    key->position = info->nPos;
    key->style = GetWindowLongA(hwnd, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL);
    RECT r = {};
    GetWindowRect(hwnd, &r);
    key->width = r.right - r.left;
    key->height = r.bottom - r.top;
}

static int View_SameBarKey(const ViewBarSeen *a, const ViewBarSeen *b)
{
    return a->minimum == b->minimum && a->maximum == b->maximum && a->page == b->page &&
           a->position == b->position && a->style == b->style && a->width == b->width &&
           a->height == b->height;
}

// The bar's range, page and thumb; 0 when it holds none.
static int View_GetBar(HWND hwnd, int bar, SCROLLINFO *info)
{
    *info = {};
    info->cbSize = sizeof *info;
    info->fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    return GetScrollInfo(hwnd, bar, info);
}

static int View_SameGeometry(const SCROLLBARINFO *a, const SCROLLBARINFO *b)
{
    return memcmp(&a->rcScrollBar, &b->rcScrollBar, sizeof a->rcScrollBar) == 0 &&
           a->dxyLineButton == b->dxyLineButton && a->xyThumbTop == b->xyThumbTop &&
           a->xyThumbBottom == b->xyThumbBottom &&
           memcmp(a->rgstate, b->rgstate, sizeof a->rgstate) == 0;
}

// Something else set the bar since these updates last did (the user's
// scrolling, a jump, a new size): the system drew it then, so what it shows
// is no longer the geometry kept. info is what the bar holds now, or none.
static void View_ForgetChangedBar(ViewBarSeen *seen, HWND hwnd, const SCROLLINFO *info)
{
    ViewBarSeen key = {};
    if (info) View_BarKey(hwnd, info, &key);
    if (!info || !View_SameBarKey(seen, &key)) seen->shown = 0;
}

// Looks at the bar's geometry and draws the bar, at once and alone, when it
// differs from what the bar shows: a longer page often moves nothing the bar
// shows, and a drawing costs more than laying out a block. An invalidated
// frame would wait for a paint message that draws every part of it again.
static void View_CheckBar(WindowRecord *window, HWND hwnd, int bar)
{
    ViewBarSeen *seen = &window->barsSeen[bar == SB_VERT];
    DWORD tick = GetTickCount();
    window->barsCheckedAt = tick ? tick : 1;
    SCROLLBARINFO geometry = {};
    geometry.cbSize = sizeof geometry;
    int read = GetScrollBarInfo(hwnd, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &geometry);
    if (read && seen->shown && View_SameGeometry(&seen->geometry, &geometry)) return;
    SCROLLINFO info;
    int held = View_GetBar(hwnd, bar, &info);
    if (held) {
        SetScrollInfo(hwnd, bar, &info, TRUE);
        View_BarKey(hwnd, &info, seen);
    }
    seen->geometry = geometry;
    seen->shown = read;
}

void View_DrawDueBars(WindowRecord *window, HWND hwnd)
{
    LoadProfScope profile(LOADPROF_SCROLLBARS);
    KillTimer(hwnd, ZDOC_TIMER_BARS);
    if (!window) return;
    int due = window->barsDue;
    window->barsDue = 0;
    window->barsCheckedAt = 0;
    for (int bar = SB_HORZ; bar <= SB_VERT; bar++) {
        if (!(due & (1 << bar))) continue;
        SCROLLINFO info;
        int held = View_GetBar(hwnd, bar, &info);
        View_ForgetChangedBar(&window->barsSeen[bar == SB_VERT], hwnd, held ? &info : nullptr);
        View_CheckBar(window, hwnd, bar);
    }
}

// Sets a bar's range, page and thumb when one of them changed. A page
// arriving in blocks asks after every block, far more often than anyone
// sees, and looking at the bar's geometry is a trip to the system: within
// the interval after one look the next is left to a timer, which looks at
// the bar, and draws it, as it is by then.
static void View_SetScrollBar(WindowRecord *window, HWND hwnd, int bar, int32_t maximum,
                              int32_t page, int32_t position)
{
    SCROLLINFO now = {};
    now.cbSize = sizeof now;
    now.fMask = SIF_ALL;
    if (g_App.windowsMajor >= 4) {
        UINT pageSize = page > 0 ? (UINT)page : 0;
        if (GetScrollInfo(hwnd, bar, &now) && now.nMin == 0 && now.nMax == maximum &&
            now.nPage == pageSize && now.nPos == position)
            return;
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMax = maximum;
        info.nPage = pageSize;
        info.nPos = position;
        if (!window) {
            SetScrollInfo(hwnd, bar, &info, TRUE);
            return;
        }
        ViewBarSeen *seen = &window->barsSeen[bar == SB_VERT];
        View_ForgetChangedBar(seen, hwnd, &now);
        SetScrollInfo(hwnd, bar, &info, FALSE);
        // The values as the bar keeps them: it may have moved the thumb into range.
        SCROLLINFO set;
        if (View_GetBar(hwnd, bar, &set)) View_BarKey(hwnd, &set, seen);
        DWORD tick = GetTickCount();
        if ((window->barsDue & (1 << bar)) ||
            (window->barsCheckedAt && tick - window->barsCheckedAt < ZDOC_BARS_INTERVAL_MS)) {
            if (!window->barsDue) SetTimer(hwnd, ZDOC_TIMER_BARS, ZDOC_BARS_INTERVAL_MS, nullptr);
            window->barsDue |= 1 << bar;
            return;
        }
        View_CheckBar(window, hwnd, bar);
        return;
    }
    int low = 0, high = 0;
    GetScrollRange(hwnd, bar, &low, &high);
    if (low != 0 || high != maximum) SetScrollRange(hwnd, bar, 0, maximum, FALSE);
    else if (GetScrollPos(hwnd, bar) == position) return;
    SetScrollPos(hwnd, bar, position, TRUE);
}

void View_UpdateScrollBars(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    if (!window || !window->currentDoc) return;
    LoadProfScope profile(LOADPROF_SCROLLBARS);
    FormattedDoc *doc = window->currentDoc;
    HWND hwnd = window->docWindow;
    int proportional = g_App.windowsMajor >= 4;
    int32_t viewHeight = doc->viewRect.bottom - doc->viewRect.top;
    int32_t viewWidth = doc->viewRect.right - doc->viewRect.left;
    int32_t margin = doc->style ? doc->style->topMargin : 0;

    int32_t maxY = doc->height - viewHeight + margin;
    if (maxY < 0) maxY = 0;
    int32_t range = proportional ? (doc->height > 0 ? doc->height + margin : 0) : maxY;
    // Thumb positions are offsets divided by the unit, so none passes 32767.
    int32_t unit = (int32_t)(((int64_t)range + VIEW_SCROLL_MAX - 1) / VIEW_SCROLL_MAX);
    if (unit < 1) unit = 1;
    doc->maxScrollY = maxY;
    doc->scrollUnit = unit;
    if (window->scrollY > maxY) window->scrollY = maxY;
    if (hwnd) View_SetScrollBar(window, hwnd, SB_VERT, range / unit, viewHeight / unit, window->scrollY / unit);

    int32_t maxX = doc->width - viewWidth;
    if (maxX < 0) maxX = 0;
    doc->maxScrollX = maxX;
    if (window->scrollX > maxX) window->scrollX = maxX;
    if (hwnd) View_SetScrollBar(window, hwnd, SB_HORZ, proportional ? doc->width : maxX, viewWidth, window->scrollX);

    Form_PositionControls(window);
}

// An open drop-down list would stay where it was while the page moves.
static void View_CloseDropDown(void)
{
    HWND focus = GetFocus();
    char name[16];
    if (focus && GetClassNameA(focus, name, sizeof name) && lstrcmpiA(name, "COMBOBOX") == 0)
        SendMessageA(focus, CB_SHOWDROPDOWN, FALSE, 0);
}

static void View_Scroll(WindowRecord *window, HWND hwnd, int vertical, int code, int thumb)
{
    if (!window || !window->currentDoc) return;
    FormattedDoc *doc = window->currentDoc;
    View_CloseDropDown();
    RECT client;
    GetClientRect(hwnd, &client);
    int32_t size = vertical ? client.bottom - client.top + 1 : client.right - client.left + 1;
    int32_t line = size / 8, page = size - line;
    int32_t unit = vertical ? View_Unit(doc) : 1;
    int32_t maximum = vertical ? doc->maxScrollY : doc->maxScrollX;
    int32_t old = vertical ? window->scrollY : window->scrollX;
    int32_t offset;
    switch (code) {
    case SB_LINEUP: offset = old - line; break;
    case SB_LINEDOWN: offset = old + line; break;
    case SB_PAGEUP: offset = old - page; break;
    case SB_PAGEDOWN: offset = old + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: offset = thumb * unit; break;
    case SB_TOP: offset = 0; break;
    case SB_BOTTOM: offset = maximum; break;
    default: return;
    }
    if (offset > maximum) offset = maximum;
    if (offset < 0) offset = 0;
    if (offset == old) return;
    if (vertical)
        window->scrollY = offset;
    else
        window->scrollX = offset;
    SetScrollPos(hwnd, vertical ? SB_VERT : SB_HORZ, offset / unit, TRUE);
    // Moves the pixels and the form controls; only the uncovered strip is
    // painted, before this returns.
    ScrollWindow(hwnd, vertical ? 0 : old - offset, vertical ? old - offset : 0, nullptr, nullptr);
    // A control that waited at the window-coordinate limit moved with the
    // rest, not to its place.
    Form_PositionControls(window);
    UpdateWindow(hwnd);
}

void ZDOC_OnVScroll(WindowRecord *window, HWND hwnd, int code, int thumb)
{
    View_Scroll(window, hwnd, 1, code, thumb);
}

void ZDOC_OnHScroll(WindowRecord *window, HWND hwnd, int code, int thumb)
{
    View_Scroll(window, hwnd, 0, code, thumb);
}

void ZDOC_ScrollTo(HWND hwnd, int32_t x, int32_t y)
{
    WindowRecord *window = Win_FromHwnd(hwnd);
    if (!window || !window->currentDoc) return;
    if (x == window->scrollX && y == window->scrollY) return;
    FormattedDoc *doc = window->currentDoc;
    if (x > doc->maxScrollX) x = doc->maxScrollX;
    if (x < 0) x = 0;
    if (y > doc->maxScrollY) y = doc->maxScrollY;
    if (y < 0) y = 0;
    int32_t dx = window->scrollX - x, dy = window->scrollY - y;
    if (dx == 0 && dy == 0) return;
    ScrollWindow(hwnd, dx, dy, nullptr, nullptr);
    if (dx) SetScrollPos(hwnd, SB_HORZ, x, TRUE);
    if (dy) SetScrollPos(hwnd, SB_VERT, y / View_Unit(doc), TRUE);
    window->scrollX = x;
    window->scrollY = y;
    Form_PositionControls(window);
    UpdateWindow(hwnd);
}

int View_ScrollTo(LoadContext *context, int32_t element)
{
    WindowRecord *window = Win_FromContext(context);
    if (!window || !window->currentDoc) return 0;
    FormattedDoc *doc = window->currentDoc;
    int result = 0;
    if (doc->maxScrollY != 0) {
        const DocElement *e = element > 0 ? DocElements_At(&doc->elements, element) : nullptr;
        int32_t target = e ? e->rect.top : 0;
        result = 1;
        // Below the last full screen the view can only go to the end.
        if (target > doc->maxScrollY) {
            target = doc->maxScrollY;
            result = 0;
        }
        if (target < 0) target = 0;
        if (window->scrollY != target || window->scrollX != 0) {
            window->scrollY = target;
            window->scrollX = 0;
            if (window->docWindow) {
                SetScrollPos(window->docWindow, SB_VERT, target / View_Unit(doc), TRUE);
                SetScrollPos(window->docWindow, SB_HORZ, 0, TRUE);
            }
            // Repainted whole below rather than scrolled.
            Form_PositionControls(window);
        }
    }
    View_Redraw(window);
    return result;
}
