// Drawing the selection over the painted page and repainting what a change
// of selection takes away; hit tests measured in the runs' own fonts.
#include <windows.h>

#include "core/loadctx.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/font.h"
#include "document/paint.h"
#include "document/select.h"
#include "document/textpool.h"

namespace {

DocElement *TextRun(FormattedDoc *doc, int32_t index)
{
    DocElement *e = doc ? DocElements_At(&doc->elements, index) : nullptr;
    return e && e->type == DOC_EL_TEXT ? e : nullptr;
}

int32_t NextOf(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = DocElements_At(&doc->elements, index);
    return e && DocElements_At(&doc->elements, e->next) ? e->next : -1;
}

// Width of the run's first length characters in its font on dc.
int32_t RunWidth(HDC dc, const FormattedDoc *doc, int32_t index, int32_t length)
{
    // The cast only satisfies TextRun's signature; nothing is written through it.
    DocElement *e = TextRun(const_cast<FormattedDoc *>(doc), index);
    if (!e || length <= 0 || !dc) return 0;
    if (length > e->textLength) length = e->textLength;
    // The sum is taken in 64 bits so that it cannot wrap. A run reaching past the used part of the
    // text pool measures 0 instead of being read.
    if ((int64_t)e->textOffset + length > (int64_t)doc->text.used) return 0;
    FontRecord *font = Font_ForElement(doc, e);
    HGDIOBJ old = font && font->font ? SelectObject(dc, font->font) : nullptr;
    SIZE size = {0, 0};
    Text_GetExtent(dc, doc->text.data + e->textOffset, length, &size);
    if (old) SelectObject(dc, old);
    return size.cx;
}

// The context is the device context itself. When it is none every prefix measures 0, so a hit
// inside a run gives its textLength.
int32_t MeasureOnDC(void *context, const FormattedDoc *doc, int32_t element, int32_t length)
{
    return RunWidth((HDC)context, doc, element, length);
}

// The record's paint context for a selection change: the document window's
// own (class) device context.
struct PaintContext {
    // Switches the record to the window's context for the lifetime of the object and puts the
    // saved one back on every way out of the scope. Drawing between the two reads the switched
    // context through Paint_GetView.
    LoadContext *window;
    HWND docWindow = nullptr;
    HDC saved = nullptr;
    HDC dc = nullptr;
    explicit PaintContext(LoadContext *w) : window(w)
    {
        PaintView view;
        Paint_GetView(w, &view);
        docWindow = view.docWindow;
        saved = view.dc;
        // GetDC without a window would return the context of the whole screen, hence the test.
        if (docWindow) dc = GetDC(docWindow);
        if (dc) SetDC(dc);
    }
    ~PaintContext()
    {
        if (dc) ReleaseDC(docWindow, dc);
        SetDC(saved);
    }
    void SetDC(HDC to)
    {
        const PaintHost *host = Paint_Host();
        if (host->setDC) host->setDC(window, to);
    }
};

} // namespace

void Paint_SelectedRun(LoadContext *context, int32_t element, int32_t from, int32_t to)
{
    PaintView view;
    Paint_GetView(context, &view);
    const PaintView *window = &view;
    FormattedDoc *doc = window->currentDoc;
    DocElement *e = TextRun(doc, element);
    HDC dc = window->dc;
    // This test also turns away an empty run, since its textLength of 0 is never above from.
    if (!e || !dc || from < 0 || e->textLength <= from) return;
    if ((int64_t)e->textOffset + e->textLength > (int64_t)doc->text.used) return;
    // The end is inclusive, so both a negative value and one past the run become the index of the
    // last character.
    if (to < 0 || to >= e->textLength) to = e->textLength - 1;
    if (to < from) return;
    FontRecord *font = Font_ForElement(doc, e);
    HGDIOBJ oldFont = font && font->font ? SelectObject(dc, font->font) : nullptr;
    int oldMode = SetBkMode(dc, OPAQUE);
    COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    // The whole run is drawn as the page draws it, clipped to the selected
    // characters: text extents do not add up exactly, so drawing only the
    // selected part would place its glyphs a pixel away from where the page
    // has them, and a later repaint would not match.
    SIZE size = {0, 0};
    // One more than to, because the end is inclusive: to 4 measures five characters.
    Text_GetExtent(dc, doc->text.data + e->textOffset, to + 1, &size);
    int32_t x = e->rect.left - window->scrollX, y = e->rect.top - window->scrollY;
    // Vertically the run's own rectangle: what an erase repaints.
    RECT clip = {x + RunWidth(dc, doc, element, from), y, x + size.cx,
                 e->rect.bottom - window->scrollY};
    const TextOps *ops = doc->text.ops;
    if (ops && ops->draw && clip.right > clip.left) {
        // A clip region as well: some systems draw a font's underline
        // without regard to the rectangle ExtTextOut clips to.
        int saved = SaveDC(dc);
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
        ops->draw(&doc->text, font, e->textOffset, e->textLength, dc, x, y, &clip,
                  ETO_CLIPPED | ETO_OPAQUE);
        // Takes the narrowed clip region away again, so the next run is not limited to this one's
        // rectangle.
        if (saved) RestoreDC(dc, saved);
    }
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
}

// The region belongs to the caller, who must delete it. It can be empty when the range is scrolled
// out of sight.
HRGN__ *Paint_SelectionRegion(LoadContext *context, const DocPos *from, const DocPos *to)
{
    PaintView painted;
    Paint_GetView(context, &painted);
    const PaintView *window = &painted;
    FormattedDoc *doc = window->currentDoc;
    if (!doc || !from || !to || from->element < 0 || !window->docWindow) return nullptr;
    RECT client;
    GetClientRect(window->docWindow, &client);
    // The client area moved into document coordinates, to be compared with element rectangles.
    // Scrolled down by 1000, a client height of 600 covers 1000 to 1600, and a run at 1200 ends up
    // at 200 in the window.
    RECT view = client;
    OffsetRect(&view, window->scrollX, window->scrollY);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (!region) return nullptr;
    HDC dc = window->dc;
    bool inside = false;
    int32_t guard = doc->elements.count;
    // The walk starts at the head of the chain and collects nothing until it meets the from
    // element. If the to element is not met after that, the region runs on to the end of the
    // chain.
    for (int32_t i = doc->elements.count > 0 ? 0 : -1; i >= 0 && guard-- >= 0; i = NextOf(doc, i)) {
        bool isFrom = i == from->element, isTo = i == to->element;
        if (isFrom) inside = true;
        DocElement *e = &doc->elements.data[i];
        if (inside && e->type == DOC_EL_TEXT && e->rect.left < view.right &&
            e->rect.right > view.left && e->rect.top < view.bottom && e->rect.bottom > view.top) {
            RECT r = {e->rect.left, e->rect.top, e->rect.right, e->rect.bottom};
            // The first and last run are trimmed to the selected characters. With characters 8
            // wide and a run starting at 100, offsets 2 to 4 give 116 to 140, the last character
            // included.
            if (isFrom && from->offset > 0) r.left = e->rect.left + RunWidth(dc, doc, i, from->offset);
            if (isTo) r.right = e->rect.left + RunWidth(dc, doc, i, to->offset + 1);
            OffsetRect(&r, -window->scrollX, -window->scrollY);
            if (r.right > r.left) {
                HRGN part = CreateRectRgnIndirect(&r);
                if (part) {
                    CombineRgn(region, region, part, RGN_OR);
                    DeleteObject(part);
                }
            }
        }
        // Comes after the part has been added, so the last run is still in the region.
        if (isTo) break;
    }
    HRGN clip = CreateRectRgnIndirect(&client);
    if (clip) {
        CombineRgn(region, region, clip, RGN_AND);
        DeleteObject(clip);
    }
    return (HRGN__ *)region;
}

void Paint_Selection(LoadContext *window, const DocPos *from, const DocPos *to, int draw)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc || !from || !to || from->element < 0) return;
    if (!draw) {
        // Erasing draws nothing itself: it invalidates the region and UpdateWindow has it painted
        // before this returns. The document's selection must therefore hold its new value before
        // the call, or that paint may see the old one.
        HRGN region = (HRGN)Paint_SelectionRegion(window, from, to);
        if (!region) return;
        PaintView view;
        Paint_GetView(window, &view);
        InvalidateRgn(view.docWindow, region, TRUE);
        // InvalidateRgn does not take over the region, so it is deleted here.
        DeleteObject(region);
        UpdateWindow(view.docWindow);
        return;
    }
    if (from->element == to->element) {
        Paint_SelectedRun(window, from->element, from->offset, to->offset);
        return;
    }
    // The first run is drawn to its end, the runs between whole and the last up to its offset. The
    // range must be in chain order: the walk only goes forward and would otherwise highlight
    // everything up to the end of the document.
    Paint_SelectedRun(window, from->element, from->offset, -1);
    int32_t guard = doc->elements.count;
    for (int32_t i = NextOf(doc, from->element); i >= 0 && guard-- >= 0; i = NextOf(doc, i)) {
        if (i == to->element) {
            // Offset 0 draws the run's first character: the end is inclusive.
            Paint_SelectedRun(window, i, 0, to->offset);
            break;
        }
        Paint_SelectedRun(window, i, 0, -1);
    }
}

void ZDOC_ClearSelection(LoadContext *window)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc || doc->selStart.element < 0) return;
    // The old range is copied first, because the fields are reset before the repaint and it is
    // still needed to know what to erase.
    DocPos s = doc->selStart, e = doc->selEnd;
    doc->selStart.element = doc->selEnd.element = -1;
    doc->selStart.offset = doc->selEnd.offset = -1;
    PaintContext context(window);
    Paint_Selection(window, &s, &e, 0);
}

void ZDOC_SetSelection(LoadContext *window, const DocPos *anchor, const DocPos *position,
                       int32_t dx, int32_t dy)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc) return;
    // The old range is read before anything is stored, as the plan compares it with the new one.
    DocPos s0 = doc->selStart, e0 = doc->selEnd;
    PaintView view;
    Paint_GetView(window, &view);
    const PaintHost *host = Paint_Host();
    // The scroll comes first, so the drawing below, which asks for the view again, uses the new
    // offsets. The target is absolute: scrollY 300 and dy 20 ask for 320.
    if ((dx || dy) && view.docWindow && host->scrollTo)
        host->scrollTo(view.docWindow, view.scrollX + dx, view.scrollY + dy);
    if (!anchor || !position || anchor->element < 0 || position->element < 0) {
        ZDOC_ClearSelection(window);
        return;
    }
    // Needed before the repaint, because Paint_SelectedRun draws on whatever context the record
    // holds. It stays in place until the function returns.
    PaintContext context(window);
    // The stored range is always in document order. An anchor at 9 with the position dragged back
    // to 4 becomes 4..9.
    int after = ZDOC_ComparePositions(doc, anchor, position) > 0;
    DocPos s = after ? *position : *anchor;
    DocPos e = after ? *anchor : *position;
    // The new range is stored before repainting, so a paint that runs inside
    // the erase (without the button held) already draws the new highlight
    // rather than the old one.
    doc->selStart = s;
    doc->selEnd = e;
    // Sorting loses which end was the anchor, so that is kept here: 0 in the example above, 1 when
    // the anchor comes first or both positions are equal.
    doc->selAnchorAtStart = after ? 0 : 1;
    SelectRepaintOp ops[SELECT_REPAINT_MAX];
    int count = Select_PlanRepaint(doc, &s0, &e0, &s, &e, ops);
    // The steps are carried out in the planned order; a later draw may restore a character that an
    // earlier erase has taken away.
    for (int k = 0; k < count; k++) {
        DocPos from = {ops[k].fromElement, ops[k].fromOffset};
        DocPos to = {ops[k].toElement, ops[k].toOffset};
        Paint_Selection(window, &from, &to, ops[k].draw);
    }
}

// Measures on a context of its own and leaves the record's paint context alone, so it can be
// called without a PaintContext.
void ZDOC_HitTestChar(LoadContext *context, FormattedDoc *doc, int32_t x, int32_t y, DocPos *out)
{
    PaintView view;
    Paint_GetView(context, &view);
    HDC dc = view.docWindow ? GetDC(view.docWindow) : nullptr;
    Select_HitTest(doc, x, y, 0, MeasureOnDC, dc, out);
    if (dc) ReleaseDC(view.docWindow, dc);
}

void ZDOC_HitTestCharNear(LoadContext *context, FormattedDoc *doc, int32_t x, int32_t y,
                          DocPos *out)
{
    PaintView view;
    Paint_GetView(context, &view);
    HDC dc = view.docWindow ? GetDC(view.docWindow) : nullptr;
    Select_HitTest(doc, x, y, 1, MeasureOnDC, dc, out);
    // Released only after the hit test, which measures on it through MeasureOnDC.
    if (dc) ReleaseDC(view.docWindow, dc);
}
