// Showing a changed image in the document windows whose current document
// uses it: the placeholder drawn again after a failure, or the rows a
// progressive decoder made ready painted.
#include <windows.h>

#include "core/frontend.h"
#include "core/list.h"
#include "core/prefs.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/layout.h"
#include "document/paint.h"
#include "media/image.h"
#include "ui/view.h"
#include "ui/winrec.h"

namespace {

void Invalidate(WindowRecord *w, DocElement *e, int32_t, ImageRecord *)
{
    RECT r = {e->rect.left - w->scrollX, e->rect.top - w->scrollY, e->rect.right - w->scrollX,
              e->rect.bottom - w->scrollY};
    View_InvalidateRect(w, &r);
}

void PaintRows(WindowRecord *w, DocElement *e, int32_t index, ImageRecord *image)
{
    if (g_Prefs.reformatHandling >= 2 && Layout_ImageSizeChanged(w->currentDoc, index))
        Layout_ReformatWindow(w);
    int32_t b = e->border;
    if (e->rect.right - e->rect.left - 2 * b == image->width &&
        e->rect.bottom - e->rect.top - 2 * b == image->height)
        Paint_ImageElement(w, index);
}

} // namespace

void View_ImageChanged(ImageRecord *image, int32_t how)
{
    if (!image->users) return;
    void (*fn)(WindowRecord *, DocElement *, int32_t, ImageRecord *) =
        (how & FrontendTable::IMAGE_ROWS) ? PaintRows : Invalidate;
    int passOverDocless = (how & FrontendTable::IMAGE_PASS_DOCLESS) != 0;
    for (ListNode *n = image->users->next; n; n = n->next) {
        ImageUser *pair = (ImageUser *)n->object;
        if (!pair || !pair->doc) {
            if (passOverDocless) continue;
            break;
        }
        for (WindowRecord *w = g_WindowList; w; w = w->next) {
            if (w->currentDoc != pair->doc || !w->docWindow) continue;
            DocElement *e = DocElements_At(&pair->doc->elements, pair->element);
            if (e) fn(w, e, pair->element, image);
        }
    }
}
