// What the painter reads of a browser window: the record's paint context,
// its document window, scroll offsets and state.
#include "core/loadctx.h"
#include "document/paint.h"
#include "ui/dochost.h"
#include "ui/view.h"
#include "ui/winrec.h"

namespace {

void View(LoadContext *context, PaintView *out)
{
    WindowRecord *window = Win_FromContext(context);
    if (!window) return;
    out->dc = window->dc;
    out->docWindow = window->docWindow;
    out->scrollX = window->scrollX;
    out->scrollY = window->scrollY;
    out->printing = window->printing;
    out->mouseButtonHeld = window->mouseButtonHeld;
}

void SetDC(LoadContext *context, HDC dc)
{
    WindowRecord *window = Win_FromContext(context);
    if (window) window->dc = dc;
}

} // namespace

void Paint_InstallWindowsHost(void)
{
    PaintHost host = {};
    host.view = View;
    host.setDC = SetDC;
    host.scrollTo = ZDOC_ScrollTo;
    Paint_SetHost(&host);
}
