// The reformat driver: the line loop of a window's document and of a
// printing copy, the line table, and what other parts ask of the layout
// afterwards (images whose size became known, positions, visited links).
#include <string.h>

#include "core/mem.h"
#include "document/layout_internal.h"
#include "media/image.h"

namespace {

// Lays a document out line by line into its line table and records how far that table is valid. A
// window pass resumes after the last valid line when the saved LineState belongs to that line, and
// otherwise starts again from the top; printing runs the same line step with a state of its own.
// Requests made during a window pass are queued and run afterwards. A changed image size only
// moves lastValidLine back, and a later reformat does the work. The host's callbacks are tested
// before use, as they may be null.
LayoutHost g_Host;
uint32_t g_Generation = 1;

// A window reformat runs to its end before another starts: the scroll-bar
// update and the repaint inside one can ask for more.
int g_Busy;
enum { PENDING_MAX = 8, PENDING_RUNS_MAX = 4 };
LoadContext *g_Pending[PENDING_MAX];
int g_PendingCount;

// A window already queued is not added again, since one later pass serves both requests. With
// PENDING_MAX windows waiting, a further one is dropped.
void Remember(LoadContext *window)
{
    for (int i = 0; i < g_PendingCount; i++)
        if (g_Pending[i] == window) return;
    if (g_PendingCount < PENDING_MAX) g_Pending[g_PendingCount++] = window;
}

// The caller must have set dc, even to null, because it is read before the memset and put back
// after it. With a sheet margin of 10 and a rectangle from 20 to 500 the margins become 30 and
// 490.
void ResetState(LineState *s, const StyleSheet *sheet, int32_t left, int32_t top, int32_t right)
{
    HDC__ *dc = s->dc;
    memset(s, 0, sizeof *s);
    s->dc = dc;
    s->savedLine = -1;
    s->first = 0;
    s->last = -1;
    s->previous = -1;
    s->leftMargin = sheet->leftMargin + left;
    s->rightMargin = right - sheet->leftMargin;
    s->y = sheet->topMargin + top;
    s->spaceGiven = LAYOUT_SPACE_SWALLOW;
    s->baseline = -1;
    s->gap = -1;
}

// The largest right and bottom of the line's elements into the state.
void TakeExtent(FormattedDoc *doc, LineState *s, int32_t first, int32_t last)
{
    // The elements are linked by index, so a damaged chain could circle; the walk gives up after
    // more steps than there are elements.
    int32_t guard = 0;
    for (int32_t i = first; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (e->rect.right > s->extentRight) s->extentRight = e->rect.right;
        if (e->rect.bottom > s->extentBottom) s->extentBottom = e->rect.bottom;
        if (i == last || ++guard > doc->elements.count) break;
    }
}

// One line of a window or printing layout and its record -> 0, or -1 when
// the line table cannot grow (the line is then not recorded).
int LayOutLine(FormattedDoc *doc, LineState *s, int32_t current, LoadContext *window)
{
    const StyleSheet *sheet = Layout_Sheet(doc);
    s->first = current;
    Layout_HonourClear(doc, s);
    Layout_PopMargins(doc, s);
    // Cleared only after the two calls above have seen what the previous line left in the state.
    s->clear = 0;
    s->floatCount = 0;
    s->window = window;
    int32_t startX = sheet->indentStep * s->indentLevel + s->leftMargin;
    if (Layout_FormatLine(doc, s, startX)) Layout_AlignLineVertically(doc, s);
    if (s->center) Layout_AlignLineHorizontally(doc, s, 1);
    else if (s->rightAlign) Layout_AlignLineHorizontally(doc, s, 2);
    if (s->last < 0) s->last = current; // a line always holds its first element
    if (doc->lineCount >= doc->lineCapacity && !Layout_GrowLineTable(doc)) return -1;
    LayoutLine *line = &doc->lines[doc->lineCount++];
    line->first = s->first;
    line->last = s->last;
    line->top = s->y;
    line->bottom = s->lineBottom;
    // A gap of -1 means none: a lineBottom of 120 with a gap of 8 starts the next line at 128,
    // with -1 at 120.
    s->y = s->lineBottom + (s->gap > 0 ? s->gap : 0);
    if (s->floatCount) Layout_PlaceFloats(doc, s);
    // Read last, so that rectangles changed by the alignment or by placing the floats count in
    // their final position.
    TakeExtent(doc, s, s->first, s->last);
    return 0;
}

void Reformat(LoadContext *window)
{
    const LayoutHost *host = &g_Host;
    FormattedDoc *doc = host->currentDoc ? host->currentDoc(window) : nullptr;
    if (!doc || doc->elements.count <= 0 || !doc->elements.data) return;
    const StyleSheet *sheet = Layout_Sheet(doc);
    if (!sheet) return;
    if (!doc->savedLine) {
        doc->savedLine = (LineState *)Mem_Calloc(1, sizeof(LineState));
        if (!doc->savedLine) {
            if (host->reportNoMemory) host->reportNoMemory(window);
            return;
        }
        // Matches no line, so a fresh state leads to a full layout.
        doc->savedLine->savedLine = -1;
    }
    LineState *s = doc->savedLine;

    DocRect view = {0, 0, 0, 0};
    if (host->viewRect) host->viewRect(window, &view);
    DocRect client = view;
    client.right -= host->scrollBarWidth ? host->scrollBarWidth() : 0;

    // Kept as it was on entry, because the marker changes below and the repaint decision at the
    // end compares with it.
    int32_t startValid = doc->lastValidLine;
    int resized = memcmp(&client, &doc->viewRect, sizeof client) != 0;
    if (doc->lastValidLine >= doc->lineCount || !doc->lines) doc->lastValidLine = -1;
    int full = resized || doc->lastValidLine < 0 || s->savedLine != doc->lastValidLine;
    if (full) {
        doc->viewRect = client;
        doc->lastValidLine = -1;
        ResetState(s, sheet, 0, 0, client.right - client.left);
    }
    int32_t previousTop = 0;
    int havePreviousTop = 0;
    if (!full && startValid >= 0 && startValid < doc->lineCount) {
        previousTop = doc->lines[startValid].top;
        havePreviousTop = 1;
    }

    s->dc = host->getDC ? host->getDC(window) : nullptr;
    // Lines beyond the valid ones are dropped here and recorded afresh by the loop.
    doc->lineCount = doc->lastValidLine + 1 > 0 ? doc->lastValidLine + 1 : 0;
    int32_t current = 0;
    if (doc->lastValidLine < 0) {
        s->rightAlign = 0;
    } else {
        const DocElement *last = Layout_At(doc, doc->lines[doc->lastValidLine].last);
        current = last ? last->next : -1;
    }

    // The builder may still extend its newest element: it ends the walk.
    int32_t newest = doc->elements.last;
    DocElement *newestElement = Layout_At(doc, newest);
    uint8_t newestType = newestElement ? newestElement->type : 0;
    if (newestElement) newestElement->type = DOC_EL_END;
    s->generation = Layout_NextGeneration();

    LineState before;
    int haveBefore = 0;
    while (current >= 0 && current < doc->elements.count && current != newest) {
        const DocElement *e = Layout_At(doc, current);
        if (e->type == DOC_EL_TABLE) {
            // A table is laid out only once its end element is there. Until then the pass stops in
            // front of it and openTable tells that it waits.
            if (!Layout_TableIsClosed(doc, current)) {
                doc->openTable = 1;
                break;
            }
        }
        doc->openTable = 0;
        // A copy of the whole state is what allows a line to be taken back, since LayOutLine
        // changes position, margins and extent together.
        before = *s;
        if (LayOutLine(doc, s, current, window) < 0) {
            *s = before;
            break;
        }
        haveBefore = 1;
        // LayOutLine leaves s->last at a real element, so the walk goes on behind the line.
        current = Layout_At(doc, s->last)->next;
    }
    // The type must be put back however the loop ended, which is why the loop is left by break and
    // not by return.
    newestElement = Layout_At(doc, newest);
    if (newestElement) newestElement->type = newestType;

    doc->lastValidLine = doc->lineCount - 1;
    // Still arriving: the last line is laid out again next time, with what
    // has come since. Only a line laid out now can be given up, for only
    // its state before is known.
    if (!doc->complete && haveBefore) {
        HDC__ *dc = s->dc;
        *s = before;
        s->dc = dc;
        // With ten lines laid out, lineCount goes from 10 to 9 and lastValidLine from 9 to 8; the
        // next pass starts at the first element of the line given up.
        doc->lastValidLine--;
        doc->lineCount--;
    }
    // Ties the state to its line; the next pass compares the two before it resumes.
    s->savedLine = doc->lastValidLine;

    if (host->positionControls) host->positionControls(window);
    if (host->releaseDC) host->releaseDC(window, s->dc);
    s->dc = nullptr;

    if (doc->lastValidLine < 0) {
        doc->width = doc->height = 0;
    } else {
        // The extents travel in the saved state, so a resumed pass still covers the lines it did
        // not lay out again.
        doc->width = s->extentRight;
        doc->height = s->extentBottom;
    }
    Layout_NormalizePos(doc, &doc->selStart);
    Layout_NormalizePos(doc, &doc->selEnd);
    if (host->updateScrollBars) host->updateScrollBars(window);

    if (host->invalidate && (resized || doc->lastValidLine != startValid)) {
        int32_t top = view.top;
        if (havePreviousTop) {
            int32_t scrollX = 0, scrollY = 0;
            if (host->scrollPos) host->scrollPos(window, &scrollX, &scrollY);
            // From document to view coordinates: a line at 500 with scrollY 450 is repainted from
            // 50 down, and one scrolled out above is held at the view's top.
            top = previousTop - scrollY;
            if (top < view.top) top = view.top;
        }
        if (top < view.bottom) {
            DocRect dirty = {view.left, top, view.right, view.bottom};
            host->invalidate(window, &dirty);
        }
    }
}

// Compares the rectangle the layout gave the image with the one its record now asks for, both
// borders included. The scaling has to agree with the formatter's, or an unchanged image would be
// reported again and again.
int ImageChanged(const FormattedDoc *doc, const DocElement *e)
{
    if (!Layout_IsImage(e->type)) return 0;
    // Docked images take no part in the layout and keep no rectangle.
    if (e->align >= DOC_ALIGN_DOCK_LEFT && e->align <= DOC_ALIGN_DOCK_BOTTOM) return 0;
    const ImageRecord *record = e->detail2.image;
    if (!record || (record->flags & (IMAGE_FAILED | IMAGE_UNUSED_2 | IMAGE_NOT_LOADED))) return 0;
    int32_t resolution = Layout_Resolution(doc);
    int32_t frame = 2 * Layout_ScaleFloat(e->border, resolution);
    int32_t width = Layout_ScaleFloat(record->width, resolution) + frame;
    int32_t height = Layout_ScaleFloat(record->height, resolution) + frame;
    return e->rect.right - e->rect.left != width || e->rect.bottom - e->rect.top != height;
}

} // namespace

// The callbacks are copied, so the caller's structure need not outlive the call. Null clears them
// all.
void Layout_SetHost(const LayoutHost *host)
{
    if (host) g_Host = *host;
    else memset(&g_Host, 0, sizeof g_Host);
}

const LayoutHost *Layout_Host(void)
{
    return &g_Host;
}

uint32_t Layout_NextGeneration(void)
{
    // The invalid value is stepped over as soon as the counter reaches it, so a later call cannot
    // hand it out, even after a wrap.
    uint32_t next = g_Generation++;
    if (g_Generation == LAYOUT_GENERATION_INVALID) g_Generation++;
    return next;
}

int Layout_IsBusy(void)
{
    return g_Busy;
}

void Layout_ReformatWindow(LoadContext *window)
{
    if (g_Busy) {
        Remember(window);
        return;
    }
    g_Busy = 1;
    Reformat(window);
    // What was asked for meanwhile, a bounded number of times so that a
    // host that always asks again cannot keep it going.
    for (int run = 0; run < PENDING_RUNS_MAX && g_PendingCount > 0; run++) {
        // The batch is copied and the queue emptied first, because these passes can queue windows
        // again; those wait for the next run. At most 4 runs of 8 follow the first pass.
        LoadContext *pending[PENDING_MAX];
        int count = g_PendingCount;
        memcpy(pending, g_Pending, sizeof pending);
        g_PendingCount = 0;
        for (int i = 0; i < count; i++) Reformat(pending[i]);
    }
    // Whatever is still queued after the last run is dropped.
    g_PendingCount = 0;
    g_Busy = 0;
}

void Layout_ReformatAll(LoadContext *window)
{
    FormattedDoc *doc = g_Host.currentDoc ? g_Host.currentDoc(window) : nullptr;
    // With no valid line the next pass cannot resume and starts from the top.
    if (doc) doc->lastValidLine = -1;
    Layout_ReformatWindow(window);
}

void Layout_FormatForPrint(FormattedDoc *doc, const DocRect *rect)
{
    const StyleSheet *sheet = Layout_Sheet(doc);
    if (!doc || !rect || !sheet || doc->elements.count <= 0 || !doc->elements.data) return;
    LineState s;
    // A local state leaves doc->savedLine alone; dc is set because ResetState reads it.
    s.dc = nullptr;
    ResetState(&s, sheet, rect->left, rect->top, rect->right);
    s.generation = Layout_NextGeneration();
    s.dc = g_Host.getDC ? g_Host.getDC(nullptr) : nullptr;
    doc->lineCount = 0;
    // The copy is complete: its last element is the end element, which
    // makes no line, as in the window.
    int32_t current = 0;
    while (current >= 0 && current < doc->elements.count && current != doc->elements.last) {
        if (LayOutLine(doc, &s, current, nullptr) < 0) break;
        current = Layout_At(doc, s.last)->next;
    }
    if (g_Host.releaseDC) g_Host.releaseDC(nullptr, s.dc);
    doc->lastValidLine = doc->lineCount - 1;
    doc->width = doc->lastValidLine < 0 ? 0 : s.extentRight;
    doc->height = doc->lastValidLine < 0 ? 0 : s.extentBottom;
}

int Layout_GrowLineTable(FormattedDoc *doc)
{
    int32_t capacity = doc->lines ? doc->lineCapacity * 2 : LAYOUT_LINES_INITIAL;
    if (capacity < LAYOUT_LINES_INITIAL) capacity = LAYOUT_LINES_INITIAL;
    LayoutLine *lines =
        (LayoutLine *)Mem_Realloc(doc->lines, (size_t)capacity * sizeof(LayoutLine));
    // Doubling failed, so a smaller step is tried. This relies on Mem_Realloc leaving the old
    // block in place on failure; doc->lines changes only on success.
    if (!lines && doc->lines) {
        capacity = doc->lineCapacity + LAYOUT_LINES_FALLBACK_STEP;
        lines = (LayoutLine *)Mem_Realloc(doc->lines, (size_t)capacity * sizeof(LayoutLine));
    }
    if (!lines) {
        if (g_Host.reportNoMemory) g_Host.reportNoMemory(nullptr);
        return 0;
    }
    doc->lines = lines;
    doc->lineCapacity = capacity;
    return 1;
}

int Layout_TableIsClosed(const FormattedDoc *doc, int32_t table)
{
    const DocElement *e = Layout_At(doc, table);
    if (!e) return 0;
    // The table's index alone is not enough: the element it leads to must really be a table end.
    const DocElement *end = Layout_At(doc, e->detail2.index);
    return end && end->type == DOC_EL_TABLE_END;
}

int Layout_DirtyFromImages(FormattedDoc *doc)
{
    int32_t passed = 0, guard = 0;
    for (int32_t i = doc->elements.count > 0 ? 0 : -1; i >= 0 && i < doc->elements.count;
         i = doc->elements.data[i].next) {
        if (++guard > doc->elements.count) break;
        const DocElement *e = &doc->elements.data[i];
        if (ImageChanged(doc, e)) {
            doc->lastValidLine = passed - 1 >= -1 ? passed - 1 : -1;
            return 1;
        }
        if (passed <= doc->lastValidLine && passed < doc->lineCount && doc->lines &&
            doc->lines[passed].last == i)
            passed++;
    }
    return 0;
}

int Layout_ImageSizeChanged(FormattedDoc *doc, int32_t element)
{
    const DocElement *e = Layout_At(doc, element);
    if (!e || !ImageChanged(doc, e)) return 0;
    return Layout_DirtyFromImages(doc);
}

void Layout_NormalizePos(const FormattedDoc *doc, DocPos *pos)
{
    const DocElement *e = Layout_At(doc, pos->element);
    if (!e || e->type != DOC_EL_TEXT) return;
    int32_t guard = 0;
    // Carries the surplus into the following text runs: offset 25 over runs of 10, 10 and 8
    // becomes offset 5 in the third. An offset equal to the length stays at the end of its run.
    while (pos->offset > e->textLength) {
        int32_t next = e->next;
        const DocElement *n = Layout_At(doc, next);
        while (n && n->type != DOC_EL_TEXT) n = Layout_At(doc, next = n->next);
        if (!n || ++guard > doc->elements.count) {
            // The chain ended first: the end of the last run.
            pos->offset = e->textLength;
            return;
        }
        pos->offset -= e->textLength;
        pos->element = next;
        e = n;
    }
}

void Layout_MarkVisitedLinks(FormattedDoc *doc)
{
    if (!g_Host.isVisited) return;
    // Goes through the array and not the chain, and only sets the flag; a visited mark is not
    // taken away here.
    for (int32_t i = 0; i < doc->elements.count; i++) {
        DocElement *e = &doc->elements.data[i];
        if ((e->flags & DOC_FLAG_LINK) && g_Host.isVisited(doc, e)) e->flags |= DOC_FLAG_VISITED;
    }
}
