// The layout's device services for the program: the font cache, the
// document window's size, scroll bars, repainting and form controls.
#include <windows.h>

#include "core/err.h"
#include "core/loadprof.h"
#include "document/builder.h"
#include "document/font.h"
#include "document/form.h"
#include "document/layout.h"
#include "document/textpool.h"
#include "resources/strings.h"
#include "ui/doc.h"
#include "ui/dochost.h"
#include "ui/form_controls.h"
#include "ui/view.h"
#include "ui/winrec.h"

namespace {

int32_t Ascent(const FontRecord *font)
{
    return font ? (int32_t)font->metrics.tmAscent : 0;
}

void ViewRect(LoadContext *context, DocRect *out)
{
    WindowRecord *window = Win_FromContext(context);
    RECT r = {0, 0, 0, 0};
    View_GetRect(window, &r);
    *out = {(int32_t)r.left, (int32_t)r.top, (int32_t)r.right, (int32_t)r.bottom};
}

int32_t ScrollBarWidth(void)
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

// Measuring happens on a context compatible with the screen; the fonts
// carry the resolution. One is kept for the whole run: taking a window's
// context for every reformat of a page that arrives in many blocks costs
// more than laying out the block.
HDC g_MeasuringDC;

HDC__ *GetMeasuringDC(LoadContext *)
{
    LoadProf_Enter(LOADPROF_LAYOUT);
    if (!g_MeasuringDC) g_MeasuringDC = CreateCompatibleDC(nullptr);
    HDC dc = g_MeasuringDC;
    if (!dc) { // no memory context: the screen's own
        dc = GetDC(nullptr);
        if (dc) SelectObject(dc, GetStockObject(SYSTEM_FONT));
    }
    TextPool_MeasuringContext(dc);
    return dc;
}

void ReleaseMeasuringDC(LoadContext *, HDC__ *dc)
{
    TextPool_MeasuringContext(nullptr);
    if (dc) {
        // No document font stays selected: the font cache may delete it.
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        if (dc != g_MeasuringDC) ReleaseDC(nullptr, dc);
    }
    LoadProf_Leave();
}

void Invalidate(LoadContext *context, const DocRect *rect)
{
    WindowRecord *window = Win_FromContext(context);
    RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    View_InvalidateRect(window, &r);
}

void ReportNoMemory(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
}

FormattedDoc *CurrentDoc(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    return window ? window->currentDoc : nullptr;
}

void ScrollPos(LoadContext *context, int32_t *x, int32_t *y)
{
    WindowRecord *window = Win_FromContext(context);
    *x = window ? window->scrollX : 0;
    *y = window ? window->scrollY : 0;
}

} // namespace

void Layout_InstallWindowsHost(void)
{
    LayoutHost host = {};
    host.fontForElement = Font_ForElement;
    host.standardFont = Font_GetStandard;
    host.fontAscent = Ascent;
    host.controlSize = Form_ControlSize;
    host.viewRect = ViewRect;
    host.scrollBarWidth = ScrollBarWidth;
    host.getDC = GetMeasuringDC;
    host.releaseDC = ReleaseMeasuringDC;
    host.positionControls = Form_PositionControls;
    host.updateScrollBars = View_UpdateScrollBars;
    host.invalidate = Invalidate;
    host.reportNoMemory = ReportNoMemory;
    host.currentDoc = CurrentDoc;
    host.scrollPos = ScrollPos;
    host.isVisited = Hist_IsRecentlyVisited;
    Layout_SetHost(&host);
}
