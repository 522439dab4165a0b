// The line formatter: one line of elements at a time, breaking wrapping
// text at blanks.
#include "document/layout_internal.h"

namespace {

// Same layout as the Windows SIZE the measuring slot fills.
struct LayoutSize {
    int32_t cx;
    int32_t cy;
};

const LayoutHost *Host(void)
{
    return Layout_Host();
}

// Null when the host offers no font callback; Layout_TextBaseline has a branch for that case.
const FontRecord *RunFont(FormattedDoc *doc, DocElement *element)
{
    const LayoutHost *host = Host();
    return host->fontForElement ? host->fontForElement(doc, element) : nullptr;
}

// Empty text, or a pool without a width function, measures 0 and therefore fits into any room that
// is not negative.
int32_t TextWidth(FormattedDoc *doc, const FontRecord *font, LineState *state, uint32_t offset,
                  int32_t length)
{
    const TextOps *ops = doc->text.ops;
    if (length <= 0 || !ops || !ops->width) return 0;
    return ops->width(&doc->text, font, state, offset, length);
}

// Wrapping is the default: a missing sheet, a style number out of range or an unset style all
// count as wrapping.
int Wraps(const StyleSheet *sheet, const DocElement *element)
{
    if (!sheet || element->style >= STYLE_COUNT || !sheet->styles[element->style]) return 1;
    return sheet->styles[element->style]->wrap != 0;
}

// Has the same defaults as Wraps. DoBreak uses it to decide whether a break on an empty line makes
// a blank line.
int Fills(const StyleSheet *sheet, const DocElement *element)
{
    if (!sheet || element->style >= STYLE_COUNT || !sheet->styles[element->style]) return 1;
    return sheet->styles[element->style]->fill != 0;
}

void SetRect(DocElement *e, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    e->rect.left = left;
    e->rect.top = top;
    e->rect.right = right;
    e->rect.bottom = bottom;
}

// The state of one line being formatted.
struct Line {
    FormattedDoc *doc;
    LineState *state;
    const StyleSheet *sheet;
    int32_t resolution;
    // The origin from which tab stops and item steps are counted.
    int32_t startX;
    // Where the next element's left edge goes; it advances as elements are placed.
    int32_t pen;
    int32_t placed; // elements placed on the line
    int flag;       // the line needs vertical alignment
    // The group of wrapping runs being broken as one flow of words.
    int inGroup;
    int32_t groupFirst;
    int32_t placedBefore; // placed before the group
    // This and the next two hold the line's metrics from before the group, to go back to when some
    // or all of its runs leave the line.
    int32_t keptBottom;
    int32_t keptBaseline;
    int keptFlag;
    // Set once a run without a usable break was placed past the margin; from then on the line ends
    // at the first blank that comes.
    int forced;
};

enum Outcome {
    GO_ON = 0,
    END_AFTER = 1,  // the element stays on the line as its last
    END_BEFORE = 2, // the element starts the next line
    END_AT = 3      // the line's last element is already set
};

// The rectangle and baseline must be set before the metrics are updated, since those are read from
// the element.
void PlaceRun(Line *l, int32_t index, const FontRecord *font, int32_t width, int32_t height)
{
    DocElement *e = Layout_At(l->doc, index);
    SetRect(e, l->pen, l->state->y, l->pen + width, l->state->y + height);
    e->baseline = Layout_TextBaseline(font, l->state);
    l->pen += width;
    Layout_AddToLineMetrics(e, l->state, &l->flag);
    l->placed++;
}

// Takes a snapshot of the line so that the group can be undone as a whole.
void StartGroup(Line *l, int32_t index)
{
    l->inGroup = 1;
    l->groupFirst = index;
    l->placedBefore = l->placed;
    l->keptBottom = l->state->lineBottom;
    l->keptBaseline = l->state->baseline;
    l->keptFlag = l->flag;
    l->forced = 0;
}

// The earlier runs of the group, nearest first, for their last blank: the
// line ends after the first that has one -> 1, or 0 when none has.
int BreakEarlierRun(Line *l, int32_t index)
{
    FormattedDoc *doc = l->doc;
    int32_t r = Layout_At(doc, index)->previous;
    for (;;) {
        DocElement *e = Layout_At(doc, r);
        if (!e) return 0;
        int32_t end = (int32_t)(e->textOffset + e->textLength);
        int32_t blank = Layout_FindBlank(doc, (int32_t)e->textOffset, end, 0);
        if (blank >= 0) {
            // Layout_FindBlank gives the position after the blank, so a result equal to the end
            // means the run already ends in one and needs no split.
            if (blank < end) Layout_SplitText(doc, r, blank);
            // The line's metrics again from the runs that stay.
            LineState *s = l->state;
            // Going back first and adding only the runs that stay keeps a taller run that leaves
            // from still raising the line.
            s->lineBottom = l->keptBottom;
            s->baseline = l->keptBaseline;
            l->flag = l->keptFlag;
            for (int32_t i = l->groupFirst; i >= 0; i = Layout_At(doc, i)->next) {
                Layout_AddToLineMetrics(Layout_At(doc, i), s, &l->flag);
                if (i == r) break;
            }
            e = Layout_At(doc, r);
            int32_t width, height;
            // The run may have lost its tail, so its width is measured again; its left edge and
            // height stand.
            Layout_Measure(doc, RunFont(doc, e), s, e->textOffset, e->textLength, &width, &height);
            e = Layout_At(doc, r);
            e->rect.right = e->rect.left + width;
            s->last = r;
            return 1;
        }
        if (r == l->groupFirst) return 0;
        r = e->previous;
    }
}

// Tries in order: the whole run, a break inside it, a break in an earlier run of the group, and
// ending the line before the group. Only when the group starts the line may a word reach past the
// margin.
Outcome DoText(Line *l, int32_t index)
{
    FormattedDoc *doc = l->doc;
    LineState *s = l->state;
    DocElement *e = Layout_At(doc, index);
    const FontRecord *font = RunFont(doc, e);
    int32_t w, h;
    Layout_Measure(doc, font, s, e->textOffset, e->textLength, &w, &h);
    e = Layout_At(doc, index);
    if (!Wraps(l->sheet, e)) {
        // A run that does not wrap is placed whatever its width. It also closes the group, so a
        // later run never looks for a blank in or before it.
        l->inGroup = 0;
        PlaceRun(l, index, font, w, h);
        return GO_ON;
    }
    if (!l->inGroup) StartGroup(l, index);
    // Touching the margin still fits: a pen at 80 and a width of 20 are accepted with a margin of
    // 100.
    if (l->pen + w <= s->rightMargin) {
        PlaceRun(l, index, font, w, h);
        return GO_ON;
    }
    if (l->forced && index != l->groupFirst && (e->flags & DOC_FLAG_CONTINUATION)) {
        // Split off the run before by an earlier layout: the blank that
        // ends that piece is the last one that fitted, as in the text
        // before it was split.
        const DocElement *before = Layout_At(doc, e->previous);
        if (before && before->textLength > 0 &&
            doc->text.data[before->textOffset + before->textLength - 1] == ' ') {
            int32_t first = Layout_FindBlank(doc, (int32_t)e->textOffset,
                                             (int32_t)(e->textOffset + e->textLength), 1);
            // Having no blank in this piece counts like a first word that is too wide: the line
            // ends before it.
            if (first < 0 ||
                TextWidth(doc, font, s, e->textOffset, first - (int32_t)e->textOffset) >
                    s->rightMargin - l->pen)
                return END_BEFORE;
        }
    }
    int32_t headWidth = 0, breakPos = -1;
    // On success the run has already been split where needed, so the element at index now holds
    // just the head and takes the head's width.
    if (Layout_FitText(e, doc, font, s, l->pen, index, &headWidth, &breakPos, l->forced)) {
        PlaceRun(l, index, font, headWidth, h);
        return END_AFTER;
    }
    if (l->forced) { // no blank at all: placed whole
        PlaceRun(l, index, font, w, h);
        return GO_ON;
    }
    if (index != l->groupFirst && BreakEarlierRun(l, index)) return END_AT;
    // Something stands before the group, so the whole group goes to the next line and the metrics
    // return to the snapshot.
    if (l->placedBefore > 0) {
        s->lineBottom = l->keptBottom;
        s->baseline = l->keptBaseline;
        l->flag = l->keptFlag;
        s->last = Layout_At(doc, l->groupFirst)->previous;
        return END_AT;
    }
    if (breakPos >= 0) {
        // First on the line and too wide up to its first blank: the first
        // word reaches past the margin.
        if (Layout_SplitText(doc, index, breakPos)) {
            PlaceRun(l, index, font, headWidth, h);
        } else {
            PlaceRun(l, index, font, w, h);
        }
        return END_AFTER;
    }
    // The run starts the line and has no blank, so it is placed too wide, and the runs that follow
    // are taken as more of the same word until a blank comes.
    PlaceRun(l, index, font, w, h);
    l->forced = 1;
    return GO_ON;
}

// A floating image is only counted here; Layout_PlaceFloats gives it its place and pushes the
// margin once the line is known. Other images stand on the line like a wide letter.
Outcome DoImage(Line *l, int32_t index)
{
    FormattedDoc *doc = l->doc;
    LineState *s = l->state;
    DocElement *e = Layout_At(doc, index);
    int align = e->align;
    if (align == DOC_ALIGN_LEFT || align == DOC_ALIGN_RIGHT) {
        s->floatCount++;
        // The measuring passes already give a right float a rectangle from the pen, so that its
        // width can be seen.
        if (s->tablePass != LAYOUT_PASS_FINAL && align == DOC_ALIGN_RIGHT && e->detail2.image) {
            int32_t w, h;
            Layout_FramedImageSize(doc, s, e, &w, &h);
            SetRect(Layout_At(doc, index), l->pen, s->y, l->pen + w, s->y + h);
        }
        // A float at the start makes a line of its own, so the text after it is formatted as a new
        // line. After other content the line simply goes on.
        return l->placed == 0 ? END_AFTER : GO_ON;
    }
    if (align >= DOC_ALIGN_DOCK_LEFT && align <= DOC_ALIGN_DOCK_BOTTOM) return GO_ON;
    if (!e->detail2.image) {
        // Without an image record it takes no room and does not count as placed.
        SetRect(e, l->pen, s->y, l->pen, s->y);
        return GO_ON;
    }
    int32_t w, h;
    Layout_FramedImageSize(doc, s, e, &w, &h);
    e = Layout_At(doc, index);
    // The first thing on a line is never sent on, however wide; otherwise the line would stay
    // empty and the layout would not advance.
    if (l->placed > 0 && l->pen + w > s->rightMargin && Wraps(l->sheet, e)) return END_BEFORE;
    SetRect(e, l->pen, s->y, l->pen + w, s->y + h);
    l->pen += w;
    if (e->rect.bottom > s->lineBottom) s->lineBottom = e->rect.bottom;
    // An image has no baseline to compare, so its mere presence asks for vertical alignment.
    l->flag = 1;
    l->placed++;
    return GO_ON;
}

Outcome DoControl(Line *l, int32_t index)
{
    LineState *s = l->state;
    DocElement *e = Layout_At(l->doc, index);
    int32_t w = 0, h = 0;
    const LayoutHost *host = Host();
    // Without a size callback or a control the size stays 0 by 0, and only the spacing is
    // advanced.
    if (host->controlSize && e->control) host->controlSize(e->control, &w, &h);
    w = Layout_ScaleFloat(w, l->resolution);
    h = Layout_ScaleFloat(h, l->resolution);
    if (l->placed > 0 && l->pen + w > s->rightMargin && Wraps(l->sheet, e)) return END_BEFORE;
    int32_t spacing = l->sheet ? l->sheet->controlSpacing : 0;
    int32_t left = l->pen, advance = w + spacing;
    uint8_t align = DOC_ALIGN_MIDDLE;
    // The alignment chosen here is stored in the element, where Layout_AlignLineVertically reads
    // it: text entry fields and dropdowns stand on the bottom, the others in the middle.
    switch (e->type) {
    case DOC_EL_TEXT_FIELD:
    case DOC_EL_PASSWORD:
    case DOC_EL_DROPDOWN:
    case DOC_EL_TEXTAREA:
        align = DOC_ALIGN_BOTTOM;
        break;
    case DOC_EL_CHECKBOX:
    case DOC_EL_RADIO:
        // Fixed pixels, also when printing.
        left = l->pen + 4;
        // Half of the 8 lies on each side. With the pen at 50 and a width of 13 the box spans 54
        // to 67 and the pen goes to 71.
        advance = w + 8;
        break;
    default:
        break;
    }
    SetRect(e, left, s->y, left + w, s->y + h);
    e->align = align;
    l->pen += advance;
    if (e->rect.bottom > s->lineBottom) s->lineBottom = e->rect.bottom;
    l->flag = 1;
    l->placed++;
    return GO_ON;
}

// A rule has the line to itself: it ends a line that has content and is then met again as the
// first of the next.
Outcome DoRule(Line *l, int32_t index)
{
    if (l->placed > 0) return END_BEFORE;
    LineState *s = l->state;
    DocElement *e = Layout_At(l->doc, index);
    int32_t size = Layout_ScaleInt(e->detail1.rule.thickness, l->resolution);
    int32_t width = e->detail1.rule.width;
    int pixels = (e->flags & DOC_FLAG_RULE_PIXELS) != 0;
    if (pixels) width = Layout_ScaleInt(width, l->resolution);
    int32_t height = l->sheet ? l->sheet->blankLineHeight : 0;
    // The rectangle is at least a blank line high; Layout_RuleRect later draws the thinner bar in
    // its middle.
    if (size > height) height = size;
    int32_t right;
    // In the final pass the rule spans the room to the margin. Before that it reports only what it
    // needs: its width in pixels, or 1 when its length depends on the room, so that it does not
    // widen a column.
    if (s->tablePass == LAYOUT_PASS_FINAL) right = s->rightMargin - 1;
    else right = pixels ? l->pen + width : l->pen + 1;
    SetRect(e, l->pen, s->y, right, s->y + height);
    if (s->lineBottom < s->y + height) s->lineBottom = s->y + height;
    l->pen = right;
    l->placed++;
    return END_AFTER;
}

Outcome DoSpace(Line *l, int32_t index)
{
    if (l->placed > 0) return END_BEFORE;
    LineState *s = l->state;
    DocElement *e = Layout_At(l->doc, index);
    int32_t blank = l->sheet ? l->sheet->blankLineHeight : 0;
    // Space given by the lines before is counted against the wish. A count of 2 with blank lines
    // of 12 asks for 24; after 12 already given only 12 are added, and after 24 none.
    int64_t want = (int64_t)e->count * blank - s->spaceGiven;
    if (want > 0) {
        s->space = (int32_t)want;
        s->lineBottom = s->y + s->space;
    }
    SetRect(e, l->pen, s->y, l->pen, s->lineBottom);
    return END_AFTER;
}

Outcome DoBreak(Line *l, int32_t index)
{
    LineState *s = l->state;
    DocElement *e = Layout_At(l->doc, index);
    SetRect(e, l->pen, s->y, l->pen, s->y);
    // After content the break just ends the line. On an empty line a filling style ignores it,
    // while another style gets a blank line.
    if (l->placed > 0) return END_AFTER;
    if (Fills(l->sheet, e)) return GO_ON;
    int32_t blank = l->sheet ? l->sheet->blankLineHeight : 0;
    s->lineBottom += blank;
    if (s->space < blank) s->space = blank;
    SetRect(e, l->pen, s->y, l->pen, s->lineBottom);
    return END_AFTER;
}

// Gives the next stop strictly after the pen. With start 10 and step 40, a pen at 95 goes to 130,
// and a pen exactly on the stop at 50 goes on to 90. A pen behind the start lands on the start,
// and without a positive step it stays.
int32_t NextStep(int32_t pen, int32_t start, int32_t step)
{
    if (step <= 0) return pen;
    int32_t done = pen - start;
    if (done < 0) done = -step; // never behind the start
    return start + (done / step + 1) * step;
}

Outcome DoTable(Line *l, int32_t index, int32_t before, int32_t *next)
{
    FormattedDoc *doc = l->doc;
    LineState *s = l->state;
    DocElement *e = Layout_At(doc, index);
    if (e->type == DOC_EL_TABLE) {
        if (l->placed > 0) return END_BEFORE;
        if (!Layout_TableIsClosed(doc, index)) {
            // Not at the start of the line: the table starts the next one,
            // where a window layout waits for its end.
            if (before >= 0) return END_BEFORE;
            // Its end never came (an aborted page being printed): the
            // table element alone makes the line and its contents flow
            // after it.
            SetRect(e, l->pen, s->y, l->pen, s->y);
            return END_AFTER;
        }
        // Stays set until the table's end is reached; meanwhile Layout_FormatLine ignores wishes
        // of other elements to end the line.
        s->inTable = 1;
    } else if (!s->inTable) {
        return GO_ON; // a cell or table end outside a table walk
    }
    int endsLine = 0;
    // The step gives the element to go on with, which may lie earlier in the list when the
    // contents are walked again.
    int32_t step = Layout_TableStep(doc, s, index, l->startX, &endsLine);
    if (endsLine) {
        if (Layout_At(doc, index)->type == DOC_EL_TABLE_END) {
            s->inTable = 0;
            // Counts the table as content, so the line is not treated as mere blank space.
            l->placed++;
        }
        return END_AFTER;
    }
    *next = step;
    return GO_ON;
}

} // namespace

// Without a font the current bottom of the line serves as the baseline; without an ascent callback
// it is the top of the line.
int32_t Layout_TextBaseline(const FontRecord *font, const LineState *state)
{
    const LayoutHost *host = Host();
    if (!font) return state->lineBottom;
    return state->y + (host->fontAscent ? host->fontAscent(font) : 0);
}

void Layout_AddToLineMetrics(const DocElement *element, LineState *state, int *flag)
{
    if (element->rect.bottom > state->lineBottom) state->lineBottom = element->rect.bottom;
    // Must come before the baseline is raised, or a difference would be lost. The first run finds
    // -1 and sets no flag; with 20 kept, a run at 26 sets the flag and becomes the new baseline.
    if (state->baseline != -1 && element->baseline != state->baseline && flag) *flag = 1;
    if (element->baseline > state->baseline) state->baseline = element->baseline;
}

// Returns the position after the blank, so that the blank stays with the text before it: in "ab
// cd" from 0 the result is 3. It is -1 when the range is empty or has no blank. Going forward
// finds the first blank, backward the last.
int32_t Layout_FindBlank(const FormattedDoc *doc, int32_t from, int32_t to, int forward)
{
    const TextPool *pool = &doc->text;
    if (from < 0) from = 0;
    if (to > pool->used) to = pool->used;
    if (from >= to || !pool->data) return -1;
    const char *data = pool->data;
    if (forward) {
        for (int32_t i = from; i < to; i++)
            if (data[i] == ' ') return i + 1;
    } else {
        for (int32_t i = to - 1; i >= from; i--)
            if (data[i] == ' ') return i + 1;
    }
    return -1;
}

// Both parts keep using the same pool text; only offsets and lengths change. A run at 10 with
// length 20 split at 16 becomes 10 with 6 and 16 with 14.
int Layout_SplitText(FormattedDoc *doc, int32_t run, int32_t position)
{
    DocElement *e = Layout_At(doc, run);
    if (!e || e->type != DOC_EL_TEXT) return 0;
    int64_t start = e->textOffset, end = start + e->textLength;
    // A position on either edge is refused, so no empty run can arise.
    if (position <= start || position >= end) return 0;
    int32_t tail = DocElements_InsertCopy(&doc->elements, run);
    if (tail < 0) return 0; // left whole
    // Both elements are looked up by index after the insertion, not through a pointer from before
    // it.
    e = Layout_At(doc, run);
    DocElement *t = Layout_At(doc, tail);
    e->textLength = (uint16_t)(position - start);
    t->textOffset = (uint32_t)position;
    t->textLength = (uint16_t)(end - position);
    // Lets DoText recognise, on a later layout, a piece that once belonged to the run before it.
    t->flags |= DOC_FLAG_CONTINUATION;
    return 1;
}

void Layout_Measure(FormattedDoc *doc, const FontRecord *font, LineState *state, uint32_t offset,
                    int32_t length, int32_t *width, int32_t *height)
{
    // Starts at zero, so that a pool without a measuring function yields an empty size instead of
    // an undefined one.
    LayoutSize size = {0, 0};
    const TextOps *ops = doc->text.ops;
    if (ops && ops->measureFont)
        ops->measureFont(&doc->text, font, state, offset, length,
                         reinterpret_cast<tagSIZE *>(&size));
    *width = size.cx;
    *height = size.cy;
}

// Returns 1 when the line can end after the run, with any split already made and width set to the
// head's. On 0 nothing was split; breakPos is then set only when the first word is too wide and
// forced is off, leaving the choice to the caller.
int Layout_FitText(DocElement *run, FormattedDoc *doc, const FontRecord *font, LineState *state,
                   int32_t penX, int32_t runIndex, int32_t *width, int32_t *breakPos, int forced)
{
    int32_t start = (int32_t)run->textOffset;
    int32_t end = start + run->textLength;
    int32_t room = state->rightMargin - penX;
    *breakPos = -1;
    *width = 0;
    int32_t blank = Layout_FindBlank(doc, start, end, 1);
    if (blank < 0) return 0;
    int32_t headWidth = TextWidth(doc, font, state, (uint32_t)start, blank - start);
    if (headWidth > room) {
        *width = headWidth;
        if (!forced) {
            *breakPos = blank;
            return 0;
        }
        // A blank that ends the run breaks without a split.
        if (blank == end || Layout_SplitText(doc, runIndex, blank)) return 1;
        return 0;
    }
    // Forward blank by blank while the head still fits.
    for (;;) {
        int32_t next = Layout_FindBlank(doc, blank, end, 1);
        if (next < 0) break;
        // Measured from the start of the run each time, not summed by word. With room for 100 and
        // heads of 40, 75 and 110 the break comes after the second.
        int32_t w = TextWidth(doc, font, state, (uint32_t)start, next - start);
        if (w > room) break;
        blank = next;
        headWidth = w;
    }
    // A failed split is reported like a run without a blank, so the caller falls back to its other
    // ways.
    if (blank < end && !Layout_SplitText(doc, runIndex, blank)) {
        *breakPos = -1;
        return 0;
    }
    *width = headWidth;
    return 1;
}

// Formats from state->first and leaves the final element in state->last, with tops at state->y.
// The result tells whether Layout_AlignLineVertically is needed; margins and y are only read.
int Layout_FormatLine(FormattedDoc *doc, LineState *state, int32_t startX)
{
    Line l = {};
    l.doc = doc;
    l.state = state;
    l.sheet = Layout_Sheet(doc);
    l.resolution = Layout_Resolution(doc);
    l.startX = startX;
    l.pen = startX;
    state->lineBottom = state->y;
    // -1 stands for no baseline yet, which Layout_AddToLineMetrics relies on.
    state->baseline = -1;
    state->gap = -1;
    state->space = 0;
    state->last = -1;
    int32_t indentStep = l.sheet ? l.sheet->indentStep : 0;
    int32_t tabWidth = l.sheet ? l.sheet->tabWidth : 0;

    int32_t current = state->first;
    int32_t guard = 0;
    while (current >= 0 && current < doc->elements.count) {
        // A table step may send the walk back; this bounds a faulty one.
        if (++guard > 4 * doc->elements.count + 16) break;
        DocElement *e = Layout_At(doc, current);
        int type = e->type;
        // Anything other than text ends the group, so words are not broken back across it.
        if (type != DOC_EL_TEXT) l.inGroup = 0;
        // Read before the handlers run; a table step may replace it.
        int32_t next = e->next;
        int32_t before = state->last;
        state->previous = before;
        // The element counts as the last in advance. END_BEFORE takes that back below, and END_AT
        // means that the handler has set another.
        state->last = current;
        Outcome outcome = GO_ON;
        switch (type) {
        case DOC_EL_TEXT:
            outcome = DoText(&l, current);
            break;
        case DOC_EL_IMAGE:
        case DOC_EL_IMAGE_INPUT:
            outcome = DoImage(&l, current);
            break;
        case DOC_EL_SPACE:
            outcome = DoSpace(&l, current);
            break;
        case DOC_EL_RULE:
            outcome = DoRule(&l, current);
            break;
        case DOC_EL_BREAK:
            outcome = DoBreak(&l, current);
            break;
        case DOC_EL_LIST_BEGIN:
        case DOC_EL_INDENT_IN:
            state->indentLevel++;
            e->indentLevel = (int16_t)state->indentLevel;
            SetRect(e, l.pen, state->y, l.pen, state->y);
            // The start of this line is already fixed, so the new level can only take effect on
            // the next one.
            outcome = END_AFTER;
            break;
        case DOC_EL_LIST_END:
        case DOC_EL_INDENT_OUT:
        case DOC_EL_ITEM_END:
            // Unmatched ends do not take the level below zero.
            if (state->indentLevel > 0) state->indentLevel--;
            e->indentLevel = (int16_t)state->indentLevel;
            SetRect(e, l.pen, state->y, l.pen, state->y);
            outcome = END_AFTER;
            break;
        case DOC_EL_ITEM_BODY:
            // The body follows on the same line, so the pen itself steps in, besides the level
            // rising for later lines.
            l.pen = NextStep(l.pen, startX, indentStep);
            state->indentLevel++;
            e->indentLevel = (int16_t)state->indentLevel;
            SetRect(e, l.pen, state->y, l.pen, state->y);
            break;
        case DOC_EL_TAB: {
            int32_t from = l.pen;
            l.pen = NextStep(l.pen, startX, tabWidth);
            SetRect(e, from, state->y, l.pen, state->y);
            l.placed++;
            break;
        }
        case DOC_EL_CENTER_BEGIN:
        case DOC_EL_RIGHT_BEGIN:
        case DOC_EL_CENTER_END:
        case DOC_EL_RIGHT_END:
            if (l.placed > 0) {
                outcome = END_BEFORE;
                break;
            }
            // An end takes effect in any pass, a beginning only in the final one, so measuring
            // passes do not switch alignment on.
            if (type == DOC_EL_CENTER_END) state->center = 0;
            else if (type == DOC_EL_RIGHT_END) state->rightAlign = 0;
            else if (state->tablePass == LAYOUT_PASS_FINAL) {
                if (type == DOC_EL_CENTER_BEGIN) state->center = 1;
                else state->rightAlign = 1;
            }
            SetRect(e, l.pen, state->y, l.pen, state->y);
            break;
        case DOC_EL_CLEAR_LEFT:
        case DOC_EL_CLEAR_RIGHT:
        case DOC_EL_CLEAR_BOTH:
            // Gives 1 for left, 2 for right and 3 for both, as Layout_HonourClear expects; the
            // three types must stay consecutive in this order.
            state->clear = type - DOC_EL_CLEAR_LEFT + 1;
            SetRect(e, l.pen, state->y, l.pen, state->y);
            outcome = END_AFTER;
            break;
        case DOC_EL_TABLE:
        case DOC_EL_TABLE_END:
        case DOC_EL_CELL:
            outcome = DoTable(&l, current, before, &next);
            break;
        case DOC_EL_CELL_END:
            // Ends the line only outside a table walk, as the check after the switch overrides it
            // inside one.
            outcome = END_AFTER;
            break;
        case DOC_EL_END:
        case DOC_EL_TABLE_COMPLETE:
            // No rectangle: the newest element, still growing, stands here
            // as the end type while a reformat runs, and the table-complete
            // mark exists only when a reformat waited for a table.
            break;
        default:
            if (DocElement_IsFormControl(type)) {
                outcome = DoControl(&l, current);
                break;
            }
            // Every element walked gets a rectangle, so that nothing from
            // an earlier layout or pass is left behind in it.
            SetRect(e, l.pen, state->y, l.pen, state->y);
            break;
        }
        // In a table walk only the table's own end may end the line, so all the cells come out as
        // one line.
        if (outcome != GO_ON && state->inTable && type != DOC_EL_TABLE_END) outcome = GO_ON;
        if (outcome == END_BEFORE) {
            state->last = before;
            break;
        }
        if (outcome == END_AFTER || outcome == END_AT) break;
        current = next;
    }
    state->inTable = 0;
    // Lines without content add up their space, so that several blank elements in a row do not
    // pile up. The sum is made in 64 bits and capped.
    if (l.placed == 0) {
        int64_t given = (int64_t)state->spaceGiven + state->space;
        state->spaceGiven = given > LAYOUT_SPACE_SWALLOW ? LAYOUT_SPACE_SWALLOW : (int32_t)given;
    } else {
        // Content starts the count afresh with this line's own space.
        state->spaceGiven = state->space;
    }
    return l.flag;
}
