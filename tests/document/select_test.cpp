// Selection positions: order along the chain, hit tests with fixed-width
// characters, and the repaint plan of a selection change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docdump.h"
#include "document/select.h"

namespace {

// Every character 10 pixels wide.
int32_t TenEach(void *, const FormattedDoc *, int32_t, int32_t length)
{
    return length * 10;
}

struct Built {
    FormattedDoc *doc;
    Built(const char *html)
    {
        DocDump_InstallHost();
        doc = DocDump_BuildHTML(html);
    }
    ~Built() { DocDump_FreeDoc(doc); }
    // The index of the n-th text run (from 0).
    int32_t Run(int n) const
    {
        for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next)
            if (doc->elements.data[i].type == DOC_EL_TEXT && n-- == 0) return i;
        return -1;
    }
    void Place(int32_t index, int32_t left, int32_t top)
    {
        DocElement &e = doc->elements.data[index];
        e.rect.left = left;
        e.rect.top = top;
        e.rect.right = left + 10 * e.textLength;
        e.rect.bottom = top + 16;
    }
};

DocPos P(int32_t e, int32_t o)
{
    return DocPos{e, o};
}

TEST(SelectCompare, ChainOrderThenOffset)
{
    Built b("<P>one <B>two</B> three");
    ASSERT_NE(b.doc, nullptr);
    int32_t r0 = b.Run(0), r1 = b.Run(1);
    ASSERT_GE(r1, 0);
    DocPos a = P(r0, 3), c = P(r0, 1), d = P(r1, 0), none = P(-1, 0), stray = P(99999, 0);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &a, &a), 0);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &c, &a), -1);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &a, &c), 1);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &a, &d), -1);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &d, &a), 1);
    // No element: after every real position; two of them are equal.
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &none, &d), 1);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &d, &none), -1);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &none, &stray), 0);
}

TEST(SelectCompare, FollowsChainNotArrayOrder)
{
    Built b("<P>first second");
    int32_t r0 = b.Run(0);
    // Split the run as the layout does: the copy sits at the array's end but
    // directly after the run in the chain.
    int32_t copy = DocElements_InsertCopy(&b.doc->elements, r0);
    ASSERT_GT(copy, r0);
    int32_t after = b.doc->elements.data[copy].next;
    ASSERT_GE(after, 0);
    ASSERT_LT(after, copy);
    DocPos c = P(copy, 0), n = P(after, 0);
    EXPECT_EQ(ZDOC_ComparePositions(b.doc, &c, &n), -1);
}

TEST(SelectHitTest, InsideAndBetweenRuns)
{
    // Runs "one " "two" " three": on one line at x 0, 50 and 100.
    Built b("<P>one <B>two</B> three");
    int32_t r0 = b.Run(0), r1 = b.Run(1), r2 = b.Run(2);
    ASSERT_GE(r2, 0);
    b.Place(r0, 0, 0);
    b.Place(r1, 50, 0);
    b.Place(r2, 100, 0);
    struct Case {
        int32_t x, y;
        int near;
        int32_t element, offset;
    } cases[] = {
        {25, 5, 0, r0, 2},  // inside "one ": third character
        {25, 5, 1, r0, 2},
        {0, 5, 0, r0, 0},
        {45, 5, 0, r1, 0},  // the gap after "one " snaps forward...
        {45, 5, 1, r0, 3},  // ...or back to its last character
        {59, 5, 0, r1, 0},
        {60, 5, 1, r1, 1},
        {-5, 5, 0, r0, 0},  // before the first run: its start from both
        {-5, 5, 1, r0, 0},
        {500, 5, 0, r2, 0}, // beyond the end: the last run
        {500, 5, 1, r2, 5},
    };
    for (const Case &c : cases) {
        DocPos out;
        Select_HitTest(b.doc, c.x, c.y, c.near, TenEach, nullptr, &out);
        EXPECT_EQ(out.element, c.element) << c.x << "," << c.y << " near " << c.near;
        EXPECT_EQ(out.offset, c.offset) << c.x << "," << c.y << " near " << c.near;
    }
}

TEST(SelectHitTest, NextLineAndEmptyDocument)
{
    Built b("<P>aaaa<BR>bbbb");
    int32_t r0 = b.Run(0), r1 = b.Run(1);
    b.Place(r0, 0, 0);
    b.Place(r1, 0, 20);
    DocPos out;
    // Right of the first line's text: forward to the next line's start, or
    // back to the first line's last character.
    Select_HitTest(b.doc, 200, 5, 0, TenEach, nullptr, &out);
    EXPECT_EQ(out.element, r1);
    EXPECT_EQ(out.offset, 0);
    Select_HitTest(b.doc, 200, 5, 1, TenEach, nullptr, &out);
    EXPECT_EQ(out.element, r0);
    EXPECT_EQ(out.offset, 3);

    Built empty("<HR>");
    Select_HitTest(empty.doc, 5, 5, 0, TenEach, nullptr, &out);
    EXPECT_EQ(out.element, -1);
}

// Applies a plan to per-character highlight flags the way the window does:
// erase clears, draw sets.
struct Screen {
    const FormattedDoc *doc;
    std::vector<std::pair<int32_t, int32_t>> chars; // all positions in order
    std::vector<int> lit;
    explicit Screen(const FormattedDoc *d) : doc(d)
    {
        for (int32_t i = 0; i >= 0; i = d->elements.data[i].next)
            if (d->elements.data[i].type == DOC_EL_TEXT)
                for (int32_t k = 0; k < d->elements.data[i].textLength; k++)
                    chars.push_back({i, k});
        lit.assign(chars.size(), 0);
    }
    void Apply(bool on, DocPos a, DocPos b)
    {
        for (size_t k = 0; k < chars.size(); k++) {
            DocPos p = P(chars[k].first, chars[k].second);
            if (ZDOC_ComparePositions(doc, &a, &p) <= 0 && ZDOC_ComparePositions(doc, &p, &b) <= 0)
                lit[k] = on;
        }
    }
    std::vector<int> Expected(DocPos s, DocPos e)
    {
        Screen fresh(doc);
        if (s.element >= 0) fresh.Apply(true, s, e);
        return fresh.lit;
    }
};

TEST(SelectRepaint, EveryChangeLeavesExactlyTheNewRange)
{
    Built b("<P>alpha <B>beta</B> gamma");
    Screen screen(b.doc);
    size_t n = screen.chars.size();
    ASSERT_GT(n, 10u);
    // A drag around a fixed anchor, and jumps of both ends, from no selection.
    std::vector<std::pair<int, int>> steps = {{5, 5}, {5, 9}, {5, 12}, {5, 7}, {5, 2},
                                              {5, 0}, {5, 3}, {5, 14}, {0, 15}, {3, 6},
                                              {8, 10}, {1, 2}, {12, 12}, {0, (int)n - 1}};
    DocPos s0 = P(-1, -1), e0 = P(-1, -1);
    for (auto step : steps) {
        int a = step.first < step.second ? step.first : step.second;
        int z = step.first < step.second ? step.second : step.first;
        DocPos s = P(screen.chars[a].first, screen.chars[a].second);
        DocPos e = P(screen.chars[z].first, screen.chars[z].second);
        SelectRepaintOp ops[SELECT_REPAINT_MAX];
        int count = Select_PlanRepaint(b.doc, &s0, &e0, &s, &e, ops);
        for (int k = 0; k < count; k++)
            screen.Apply(ops[k].draw != 0, P(ops[k].fromElement, ops[k].fromOffset),
                         P(ops[k].toElement, ops[k].toOffset));
        EXPECT_EQ(screen.lit, screen.Expected(s, e)) << "to " << a << ".." << z;
        s0 = s;
        e0 = e;
    }
}

TEST(SelectRepaint, FirstSelectionOnlyDraws)
{
    Built b("<P>text");
    DocPos none = P(-1, -1), s = P(b.Run(0), 0), e = P(b.Run(0), 2);
    SelectRepaintOp ops[SELECT_REPAINT_MAX];
    ASSERT_EQ(Select_PlanRepaint(b.doc, &none, &none, &s, &e, ops), 1);
    EXPECT_EQ(ops[0].draw, 1);
    EXPECT_EQ(ops[0].fromOffset, 0);
    EXPECT_EQ(ops[0].toOffset, 2);
}

TEST(SelectEnd, LastElementOfChain)
{
    Built b("<P>words");
    DocPos end;
    Select_DocumentEnd(b.doc, &end);
    // The chain ends with the end element, which is no text run.
    EXPECT_EQ(b.doc->elements.data[end.element].type, DOC_EL_END);
    EXPECT_EQ(end.offset, 0);
}

} // namespace
