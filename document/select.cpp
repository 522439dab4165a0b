// Selection positions: their order along the element chain, the hit tests
// and the plan of a selection repaint. No device code here.
#include "document/select.h"

#include "document/doc.h"
#include "document/element.h"

namespace {

// The element after index along the chain, -1 at the end or on a broken
// link.
int32_t NextInChain(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = DocElements_At(&doc->elements, index);
    if (!e) return -1;
    int32_t next = e->next;
    // The link is checked before it is returned, so the loops that walk the chain can index
    // elements.data directly.
    return DocElements_At(&doc->elements, next) ? next : -1;
}

int32_t FirstInChain(const FormattedDoc *doc)
{
    // The chain begins at index 0; the order after that comes from the next links, not from the
    // array.
    return doc->elements.count > 0 ? 0 : -1;
}

bool IsText(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = DocElements_At(&doc->elements, index);
    return e && e->type == DOC_EL_TEXT;
}

DocPos Pos(int32_t element, int32_t offset)
{
    DocPos p;
    p.element = element;
    p.offset = offset;
    return p;
}

} // namespace

// Within one element the offsets decide. Otherwise the chain is walked from its start and
// whichever element is met first comes first, so the cost grows with the length of the document.
int ZDOC_ComparePositions(const FormattedDoc *doc, const DocPos *a, const DocPos *b)
{
    if (!doc || !a || !b) return 0;
    if (a->element == b->element) {
        // Two positions without an element are equal whatever their offsets hold.
        if (a->element < 0 || a->offset == b->offset) return 0;
        return a->offset < b->offset ? -1 : 1;
    }
    // A chain longer than the element count is broken: stop there.
    int32_t guard = doc->elements.count;
    for (int32_t i = FirstInChain(doc); i >= 0 && guard-- >= 0; i = NextInChain(doc, i)) {
        if (i == a->element) return -1;
        if (i == b->element) return 1;
    }
    return 0;
}

void Select_HitTest(const FormattedDoc *doc, int32_t x, int32_t y, int near,
                    SelectMeasureFn measure, void *context, DocPos *out)
{
    *out = Pos(-1, 0);
    if (!doc) return;
    int32_t previousText = -1;
    int32_t guard = doc->elements.count;
    for (int32_t i = FirstInChain(doc); i >= 0 && guard-- >= 0; i = NextInChain(doc, i)) {
        const DocElement *e = &doc->elements.data[i];
        if (e->type != DOC_EL_TEXT) continue;
        // Runs that end above the point are passed over. This relies on the chain following the
        // reading order, from top to bottom and left to right within a line.
        if (y <= e->rect.bottom) {
            if (e->rect.top <= y && e->rect.left <= x && x < e->rect.right) {
                int32_t room = x - e->rect.left;
                int32_t length = e->textLength;
                if (!near) {
                    // Finds the first prefix wider than room; its last character is the one under
                    // the point. With characters 8 wide and room 20 the prefixes measure 8, 16 and
                    // 24, so n stops at 3 and the offset is 2. When every prefix fits, the offset
                    // is textLength, one past the last character.
                    int32_t n = 1;
                    while (n <= length && measure(context, doc, i, n) <= room) n++;
                    *out = Pos(i, n <= length ? n - 1 : length);
                } else {
                    // Counts down to the longest prefix that fits. As long as widths grow with
                    // length, this gives the same offset as the upward search, so near matters
                    // only for points outside the runs.
                    int32_t n = length;
                    while (n > 0 && measure(context, doc, i, n) > room) n--;
                    *out = Pos(i, n);
                }
                return;
            }
            if (e->rect.top > y || e->rect.left > x) {
                // Between runs: forward to this run, or back to the one before.
                if (near && previousText >= 0) {
                    int32_t length = doc->elements.data[previousText].textLength;
                    *out = Pos(previousText, length > 0 ? length - 1 : 0);
                } else {
                    *out = Pos(i, 0);
                }
                return;
            }
        }
        // Also reached when the point lies to the right of this run, so that a near hit can step
        // back to it from the next run.
        previousText = i;
    }
    if (previousText >= 0) {
        // No run follows the point: near gives the last character of the last run, otherwise the
        // start of that run is returned.
        int32_t length = doc->elements.data[previousText].textLength;
        *out = Pos(previousText, near && length > 0 ? length - 1 : 0);
    }
}

namespace {

// Appends steps to the caller's array, which must have room for SELECT_REPAINT_MAX entries.
struct Planner {
    SelectRepaintOp *ops;
    int count;

    void Add(int draw, const DocPos &from, const DocPos &to)
    {
        // A range from no element paints nothing.
        if (count >= SELECT_REPAINT_MAX || from.element < 0) return;
        SelectRepaintOp &op = ops[count++];
        op.draw = draw;
        op.fromElement = from.element;
        op.fromOffset = from.offset;
        op.toElement = to.element;
        op.toOffset = to.offset;
    }
};

} // namespace

int Select_PlanRepaint(const FormattedDoc *doc, const DocPos *s0, const DocPos *e0,
                       const DocPos *s, const DocPos *e, SelectRepaintOp *ops)
{
    Planner plan = {ops, 0};
    // c1 below 0 means the start moved forward, c2 above 0 that the end moved back. Without an old
    // selection both are 1, because a missing element compares after every real one; the erase is
    // then dropped by Add and the whole new range is drawn.
    int c1 = ZDOC_ComparePositions(doc, s0, s);
    int c2 = ZDOC_ComparePositions(doc, e0, e);
    if (c1 < 0) {
        if (c2 == 0) {
            plan.Add(0, *s0, *s);
        } else if (c2 > 0) {
            // The new range lies inside the old one. Old 2..9 and new 4..6 erase 2..4 and 6..9,
            // and the loop at the end draws 4 and 6 again.
            plan.Add(0, *s0, *s);
            plan.Add(0, *e, *e0);
        } else if (ZDOC_ComparePositions(doc, e0, s) <= 0) {
            plan.Add(0, *s0, *e0);
            plan.Add(1, *s, *e);
        } else {
            // The ranges overlap and the selection moved forward: old 2..6 and new 4..9 erase 2..4
            // and draw 6..9.
            plan.Add(0, *s0, *s);
            plan.Add(1, *e0, *e);
        }
    } else if (c1 == 0) {
        if (c2 > 0) plan.Add(0, *e, *e0);
        else if (c2 < 0) plan.Add(1, *e0, *e);
    } else {
        if (c2 == 0) {
            plan.Add(1, *s, *e0);
        } else if (c2 > 0) {
            if (ZDOC_ComparePositions(doc, s0, e) >= 0) {
                plan.Add(0, *s0, *e0);
                plan.Add(1, *s, *e);
            } else {
                plan.Add(1, *s, *s0);
                plan.Add(0, *e, *e0);
            }
        } else {
            // The new range extends past the old one at both ends, so nothing is erased and
            // drawing it whole is enough.
            plan.Add(1, *s, *e);
        }
    }
    // An erased range shares its ends with the new selection (S0..S, E..E0):
    // those characters stay selected and get their highlight back.
    int planned = plan.count;
    for (int k = 0; k < planned; k++) {
        if (ops[k].draw) continue;
        DocPos ends[2] = {Pos(ops[k].fromElement, ops[k].fromOffset),
                          Pos(ops[k].toElement, ops[k].toOffset)};
        for (const DocPos &p : ends) {
            if (p.element < 0 || s->element < 0) continue;
            if (ZDOC_ComparePositions(doc, &p, s) >= 0 && ZDOC_ComparePositions(doc, &p, e) <= 0)
                plan.Add(1, p, p);
        }
    }
    return plan.count;
}

void Select_DocumentEnd(const FormattedDoc *doc, DocPos *out)
{
    *out = Pos(-1, 0);
    if (!doc) return;
    int32_t last = -1;
    int32_t guard = doc->elements.count;
    // The whole chain is walked because its last element need not be the last in the array.
    for (int32_t i = FirstInChain(doc); i >= 0 && guard-- >= 0; i = NextInChain(doc, i)) last = i;
    if (last < 0) return;
    int32_t length = IsText(doc, last) ? doc->elements.data[last].textLength : 0;
    *out = Pos(last, length > 0 ? length - 1 : 0);
}
