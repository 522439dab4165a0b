// Around each formatted line: the margins that floating images push, the
// vertical and horizontal alignment of the line, the displayed size of
// images and the bar drawn for a rule.
#include "document/layout_internal.h"
#include "media/image.h"

namespace {

// The shift goes to opposite edges alike, so the size is kept. The baseline follows only when
// asked: horizontal moves and the placing of images and controls pass 0, while the final shift of
// the whole line passes 1.
void Move(DocElement *e, int32_t dx, int32_t dy, int baseline)
{
    e->rect.left += dx;
    e->rect.right += dx;
    e->rect.top += dy;
    e->rect.bottom += dy;
    if (baseline) e->baseline += dy;
}

int IsFloat(const DocElement *e)
{
    return Layout_IsImage(e->type) && (e->align == DOC_ALIGN_LEFT || e->align == DOC_ALIGN_RIGHT);
}

int IsDocked(const DocElement *e)
{
    return Layout_IsImage(e->type) && e->align >= DOC_ALIGN_DOCK_LEFT &&
           e->align <= DOC_ALIGN_DOCK_BOTTOM;
}

// Text runs, form controls and the images that the formatter placed.
int IsInline(const DocElement *e)
{
    if (e->type == DOC_EL_TEXT || DocElement_IsFormControl(e->type)) return 1;
    return Layout_IsImage(e->type) && e->detail2.image && !IsFloat(e) && !IsDocked(e);
}

// Restores the margin saved by the matching Push, so entries must come off in reverse order. The
// caller checks that the stack is not empty.
void Pop(MarginStack *stack, int32_t *margin)
{
    stack->count--;
    *margin = stack->entries[stack->count].before;
}

// Only records the float; the caller sets the margin to the same after value itself, and checks
// beforehand that an entry is free.
void Push(MarginStack *stack, int32_t before, int32_t after, int32_t bottom, int32_t side)
{
    MarginEntry *entry = &stack->entries[stack->count++];
    entry->before = before;
    entry->after = after;
    entry->bottom = bottom;
    entry->side = side;
}

} // namespace

void Layout_ImageExtent(FormattedDoc *doc, LineState *state, DocElement *image, int32_t *width,
                        int32_t *height)
{
    int32_t resolution = Layout_Resolution(doc);
    const ImageRecord *record = image->detail2.image;
    // A record without a positive width counts as no image yet, and the element is sized as a
    // placeholder like one without a record.
    if (record && record->width > 0) {
        *width = Layout_ScaleFloat(record->width, resolution);
        *height = Layout_ScaleFloat(record->height, resolution);
        return;
    }
    // A placeholder: the alternative text in the standard font.
    const LayoutHost *host = Layout_Host();
    const FontRecord *font = host->standardFont ? host->standardFont(doc) : nullptr;
    uint32_t offset = image->textOffset;
    int32_t length = image->textLength;
    // Twice the border is added on each side of the text. A text 50 wide with a scaled border of 2
    // gives 58, and Layout_FramedImageSize then adds its own frame, giving 62.
    int32_t border = Layout_ScaleFloat(image->border, resolution);
    Layout_Measure(doc, font, state, offset, length, width, height);
    *width += 4 * border;
    *height += 4 * border;
}

void Layout_FramedImageSize(FormattedDoc *doc, LineState *state, DocElement *image,
                            int32_t *width, int32_t *height)
{
    Layout_ImageExtent(doc, state, image, width, height);
    int32_t border = Layout_ScaleFloat(image->border, Layout_Resolution(doc));
    *width += 2 * border;
    *height += 2 * border;
}

// A clear of 1 empties the left stack, 2 the right and 3 both, as set by Layout_FormatLine.
// Emptying a stack brings its margin back to the value before the first float, and y ends at the
// lowest bottom met: with y at 100 and bottoms of 140 and 120 it becomes 140. It never moves up.
void Layout_HonourClear(FormattedDoc *, LineState *state)
{
    if (state->clear == 1 || state->clear == 3) {
        while (state->leftStack.count > 0) {
            int32_t bottom = state->leftStack.entries[state->leftStack.count - 1].bottom;
            Pop(&state->leftStack, &state->leftMargin);
            if (bottom > state->y) state->y = bottom;
        }
    }
    if (state->clear == 2 || state->clear == 3) {
        while (state->rightStack.count > 0) {
            int32_t bottom = state->rightStack.entries[state->rightStack.count - 1].bottom;
            Pop(&state->rightStack, &state->rightMargin);
            if (bottom > state->y) state->y = bottom;
        }
    }
}

// Looks at the newest entry of each side only, since the saved margins nest. The comparison is
// strict: a float with its bottom at 140 still narrows a line that starts at y 140.
void Layout_PopMargins(FormattedDoc *, LineState *state)
{
    MarginStack *left = &state->leftStack;
    if (left->count > 0 && left->entries[left->count - 1].bottom < state->y)
        Pop(left, &state->leftMargin);
    MarginStack *right = &state->rightStack;
    if (right->count > 0 && right->entries[right->count - 1].bottom < state->y)
        Pop(right, &state->rightMargin);
}

// Needs first and last from Layout_FormatLine, as it walks exactly that line. The margins it
// changes apply to what is formatted afterwards.
void Layout_PlaceFloats(FormattedDoc *doc, LineState *state)
{
    const StyleSheet *sheet = Layout_Sheet(doc);
    int32_t indent = sheet ? sheet->indentStep * state->indentLevel : 0;
    int32_t guard = 0;
    for (int32_t i = state->first; i >= 0 && i < doc->elements.count; i = Layout_At(doc, i)->next) {
        // The walk follows next links, so the count ends it even if the links should form a loop.
        if (++guard > doc->elements.count) break;
        DocElement *e = Layout_At(doc, i);
        if (IsFloat(e) && e->detail2.image) {
            int32_t w, h;
            Layout_FramedImageSize(doc, state, e, &w, &h);
            e = Layout_At(doc, i);
            int32_t top = state->y, bottom = top + h;
            // Outside the final table pass a right float is also laid from the left, so that its
            // right edge tells the width it needs instead of repeating the margin.
            if (e->align == DOC_ALIGN_LEFT || state->tablePass != LAYOUT_PASS_FINAL) {
                int32_t left = indent + state->leftMargin;
                e->rect = {left, top, left + w, bottom};
            } else {
                e->rect = {state->rightMargin - w, top, state->rightMargin, bottom};
            }
            // A full stack: the float is shown but the text runs over it.
            if (e->align == DOC_ALIGN_LEFT) {
                if (state->leftStack.count < LAYOUT_MARGIN_STACK) {
                    // With a left margin of 10, a framed width of 100 and a horizontal space of 5,
                    // text beside the float starts at 115.
                    int32_t after = state->leftMargin + e->detail1.space.horizontal + w;
                    Push(&state->leftStack, state->leftMargin, after, bottom, DOC_ALIGN_LEFT);
                    state->leftMargin = after;
                }
            } else if (state->rightStack.count < LAYOUT_MARGIN_STACK) {
                int32_t after = state->rightMargin - w;
                Push(&state->rightStack, state->rightMargin, after, bottom, DOC_ALIGN_RIGHT);
                state->rightMargin = after;
            }
        }
        // Tested after the work, so that the last element is handled too.
        if (i == state->last) break;
    }
}

// Expects the elements with their tops at state->y, as the formatter leaves them. The text fixes a
// box, images and controls are set against it, and the whole line is then shifted so that its
// highest edge lies on y. The result replaces lineBottom.
void Layout_AlignLineVertically(FormattedDoc *doc, LineState *state)
{
    const StyleSheet *sheet = Layout_Sheet(doc);
    int32_t spacing = sheet ? sheet->controlSpacing : 0;
    int32_t y = state->y;
    int haveBaseline = 0;
    int32_t T = 0, B = 0, H = 0;
    int32_t guard = 0;
    // 1. Baselines together; the extent of the text and the tallest other.
    for (int32_t i = state->first; i >= 0 && i < doc->elements.count; i = Layout_At(doc, i)->next) {
        if (++guard > doc->elements.count) break;
        DocElement *e = Layout_At(doc, i);
        if (IsInline(e)) {
            if (e->type == DOC_EL_TEXT) {
                // With a line baseline of 30, a run whose own baseline is 24 goes down by 6.
                Move(e, 0, state->baseline - e->baseline, 1);
                if (!haveBaseline || e->rect.top < T) T = e->rect.top;
                if (!haveBaseline || e->rect.bottom > B) B = e->rect.bottom;
                haveBaseline = 1;
            } else if (e->rect.bottom - e->rect.top > H) {
                H = e->rect.bottom - e->rect.top;
            }
        }
        if (i == state->last) break;
    }
    // Without text the tallest image or control makes the box, so the others align against that
    // one.
    if (!haveBaseline) {
        T = y;
        B = y + H;
    }
    // 3. The others against that box.
    int32_t N = T, M = B;
    guard = 0;
    for (int32_t i = state->first; i >= 0 && i < doc->elements.count; i = Layout_At(doc, i)->next) {
        if (++guard > doc->elements.count) break;
        DocElement *e = Layout_At(doc, i);
        if (IsInline(e) && e->type != DOC_EL_TEXT) {
            // The spacing widens the extent of the line around a control but does not enter the
            // control's rectangle.
            int32_t pad = DocElement_IsFormControl(e->type) ? spacing : 0;
            switch (e->align) {
            case DOC_ALIGN_TOP:
                // The top lands on the top of the box, so only the lower extent can grow.
                Move(e, 0, T - e->rect.top, 0);
                if (e->rect.bottom + pad > M) M = e->rect.bottom + pad;
                break;
            case DOC_ALIGN_MIDDLE:
                // Sums of edges are compared, which is twice the distance of the centres, hence
                // the halving. For a box of 10 to 30 and an image of 10 to 60 this is (40 - 70) /
                // 2 = -15: the image goes to -5 to 45 and both extents grow.
                Move(e, 0, ((B + T) - (e->rect.top + e->rect.bottom)) / 2, 0);
                if (e->rect.top - pad < N) N = e->rect.top - pad;
                if (e->rect.bottom + pad > M) M = e->rect.bottom + pad;
                break;
            default: // bottom, and images without an alignment
                Move(e, 0, B - e->rect.bottom, 0);
                if (e->rect.top - pad < N) N = e->rect.top - pad;
                if (e->rect.bottom + pad > M) M = e->rect.bottom + pad;
                break;
            }
        }
        if (i == state->last) break;
    }
    // 4. Nothing above the line top.
    if (N != y) {
        guard = 0;
        for (int32_t i = state->first; i >= 0 && i < doc->elements.count;
             i = Layout_At(doc, i)->next) {
            if (++guard > doc->elements.count) break;
            DocElement *e = Layout_At(doc, i);
            // With y at 10 and the highest edge at -5 everything inline goes down by 15. Floating
            // and docked images stay where they are.
            if (IsInline(e)) Move(e, 0, y - N, 1);
            if (i == state->last) break;
        }
    }
    // The lower extent takes the same shift: 45 + 15 gives 60, plus any blank space of the line.
    state->lineBottom = state->space + M + (y - N);
}

void Layout_ShiftTableColumns(IntArray *columns, int32_t amount)
{
    if (!columns || !columns->data) return;
    for (int32_t i = 0; i < columns->count; i++) columns->data[i] += amount;
}

void Layout_AlignLineHorizontally(FormattedDoc *doc, LineState *state, int how)
{
    int have = 0;
    int32_t L = 0, R = 0, guard = 0;
    for (int32_t i = state->first; i >= 0 && i < doc->elements.count; i = Layout_At(doc, i)->next) {
        if (++guard > doc->elements.count) break;
        DocElement *e = Layout_At(doc, i);
        // Markers are left out, as their empty rectangles would falsify the extent.
        if (IsInline(e) || e->type == DOC_EL_RULE || e->type == DOC_EL_TABLE) {
            if (!have || e->rect.left < L) L = e->rect.left;
            if (!have || e->rect.right > R) R = e->rect.right;
            have = 1;
        }
        if (i == state->last) break;
    }
    if (!have) return;
    int32_t room = (state->rightMargin - state->leftMargin) - (R - L);
    int32_t move = how == 1 ? room / 2 : room;
    // A line that fills the margins or is wider stays put and is never pushed left.
    if (move <= 0) return;
    guard = 0;
    for (int32_t i = state->first; i >= 0 && i < doc->elements.count; i = Layout_At(doc, i)->next) {
        if (++guard > doc->elements.count) break;
        DocElement *e = Layout_At(doc, i);
        if (IsInline(e) || e->type == DOC_EL_RULE || e->type == DOC_EL_TABLE ||
            e->type == DOC_EL_TABLE_END || e->type == DOC_EL_CELL || e->type == DOC_EL_CELL_END)
            Move(e, move, 0, 0);
        if (e->type == DOC_EL_TABLE) {
            // The table record holds its own column edges, which must move with the rectangles or
            // the two would disagree.
            TableRecord *table = DocTables_At(&doc->tables, e->detail1.index);
            if (table) Layout_ShiftTableColumns(&table->columnEdges, move);
        }
        if (i == state->last) break;
    }
}

// The bar lies centred vertically in the rule's rectangle, which can be higher than the bar is
// thick.
void Layout_RuleRect(DocRect *out, const DocElement *rule, int32_t resolution)
{
    int32_t thickness = Layout_ScaleInt(rule->detail1.rule.thickness, resolution);
    int32_t value = rule->detail1.rule.width;
    int32_t whole = rule->rect.right - rule->rect.left;
    int32_t length = whole;
    // The percentage is taken of the laid-out width: 50 of 600 gives 300, multiplied in 64 bits
    // against overflow. With neither flag the bar has the full width.
    if (rule->flags & DOC_FLAG_RULE_PERCENT)
        length = (int32_t)((int64_t)whole * value / 100);
    else if (rule->flags & DOC_FLAG_RULE_PIXELS)
        length = Layout_ScaleInt(value, resolution);
    int32_t centre = (rule->rect.top + rule->rect.bottom) / 2;
    out->top = centre - thickness / 2;
    out->bottom = centre + thickness / 2;
    if (rule->align == DOC_ALIGN_RIGHT) out->left = rule->rect.right - length;
    else if (rule->align == DOC_ALIGN_CENTER)
        out->left = (rule->rect.left + rule->rect.right - length) / 2;
    else out->left = rule->rect.left;
    out->right = out->left + length;
}
