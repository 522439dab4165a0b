/*
 * Checks the default style sheet and what is derived from it: deep copies, printer-scaled copies
 * and font point sizes. One shared sheet stands behind Style_Get; the fixture creates it before
 * each of its tests and destroys it afterwards, while copies belong to the test that asked for
 * them and go back through Style_FreeCopy. Allocation failures are provoked with Mem_FailAfter,
 * whose limit must be lifted again with -1. The size tests at the end need no shared sheet and run
 * without the fixture.
 */
#include <gtest/gtest.h>

#include "core/mem.h"
#include "document/style.h"

namespace {

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Style_CreateDefaultUnmeasured(), 0); }
    void TearDown() override
    {
        // Lifts the limit first, so that a test that ended early cannot make the next SetUp fail.
        Mem_FailAfter(-1);
        Style_Destroy();
    }
};

TEST_F(StyleTest, DefaultSheetHasTheMetricsAndFourteenStyles)
{
    const StyleSheet *s = Style_Get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->leftMargin, 10);
    EXPECT_EQ(s->topMargin, 20);
    EXPECT_EQ(s->controlSpacing, 4);
    EXPECT_EQ(s->blankLineHeight, 12);
    EXPECT_EQ(s->indentStep, 20);
    EXPECT_EQ(s->resolution, 72);
    EXPECT_EQ(s->tabWidth, 20); // not measured

    struct Row {
        int wrap, fill, before, after, indent, level, flags;
    };
    // Rows are matched to styles by position, so they must stay in the order of the style indices.
    // Indices 1 to 6 take size levels 8 to 13, one per heading. A style added without a row would
    // be compared with zeros.
    const Row rows[STYLE_COUNT] = {
        {1, 1, 0, 0, 0, 3, 0},  {1, 1, 1, 1, 0, 8, 33}, {1, 1, 1, 1, 0, 9, 33},
        {1, 1, 1, 1, 0, 10, 33}, {1, 1, 1, 1, 0, 11, 33}, {1, 1, 1, 1, 0, 12, 33},
        {1, 1, 1, 1, 0, 13, 33}, {1, 1, 1, 1, 0, 3, 0},  {0, 0, 0, 0, 0, 3, 8},
        {1, 0, 0, 0, 0, 3, 8},  {1, 0, 0, 0, 0, 3, 8},   {0, 0, 0, 0, 0, 3, 8},
        {1, 1, 0, 0, 0, 3, 2},  {1, 1, 0, 0, 1, 3, 2},
    };
    for (int i = 0; i < STYLE_COUNT; i++) {
        const ParagraphStyle *p = s->styles[i];
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->wrap, rows[i].wrap) << i;
        EXPECT_EQ(p->fill, rows[i].fill) << i;
        EXPECT_EQ(p->spaceBefore, rows[i].before) << i;
        EXPECT_EQ(p->spaceAfter, rows[i].after) << i;
        EXPECT_EQ(p->indent, rows[i].indent) << i;
        EXPECT_EQ(p->sizeLevel, rows[i].level) << i;
        EXPECT_EQ(p->fontFlags, rows[i].flags) << i;
    }
}

TEST_F(StyleTest, CreatingTwiceKeepsTheSheetAndDestroyForgetsIt)
{
    StyleSheet *first = Style_Get();
    EXPECT_EQ(Style_CreateDefaultUnmeasured(), 0);
    EXPECT_EQ(Style_Get(), first);
    Style_Destroy();
    EXPECT_EQ(Style_Get(), nullptr);
    // Scaling starts from the shared sheet, so without one there is nothing to scale and the
    // result is null.
    EXPECT_EQ(Style_ScaleForPrinter(300), nullptr);
    Style_Destroy(); // nothing left to free
}

TEST_F(StyleTest, CopyOwnsItsStyles)
{
    StyleSheet *copy = Style_Copy(Style_Get());
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < STYLE_COUNT; i++) {
        ASSERT_NE(copy->styles[i], nullptr);
        // Equal pointers would mean shared styles: the write to styles[1] below would then change
        // the default too.
        EXPECT_NE(copy->styles[i], Style_Get()->styles[i]);
        EXPECT_EQ(copy->styles[i]->sizeLevel, Style_Get()->styles[i]->sizeLevel);
    }
    copy->styles[1]->sizeLevel = 1;
    copy->leftMargin = 99;
    EXPECT_EQ(Style_Get()->styles[1]->sizeLevel, 8);
    EXPECT_EQ(Style_Get()->leftMargin, 10);
    Style_FreeCopy(copy);
    EXPECT_EQ(Style_Copy(nullptr), nullptr);
}

TEST_F(StyleTest, CopyFailsCleanlyWhenMemoryRunsOut)
{
    // Every allocation point of a copy: the sheet, then each style.
    for (int n = 0; n <= STYLE_COUNT; n++) {
        // The first n allocations succeed and the next one fails. With n = 14 the sheet and
        // thirteen styles exist when the last style fails.
        Mem_FailAfter(n);
        EXPECT_EQ(Style_Copy(Style_Get()), nullptr) << n;
        // Starts with the limit already used up by the copy above, so it relies on allocations
        // failing until -1 lifts it.
        EXPECT_EQ(Style_ScaleForPrinter(300), nullptr) << n;
        Mem_FailAfter(-1);
    }
    // Creation keeps an existing sheet and returns 0, so the loop below can only see failures once
    // the sheet is gone.
    Style_Destroy();
    for (int n = 0; n <= STYLE_COUNT; n++) {
        Mem_FailAfter(n);
        EXPECT_EQ(Style_CreateDefaultUnmeasured(), -1) << n;
        // A half-built sheet must not stay behind, or the next round would find it and report
        // success.
        EXPECT_EQ(Style_Get(), nullptr) << n;
        Mem_FailAfter(-1);
    }
}

TEST_F(StyleTest, PrinterScalingMultipliesPixelsInSinglePrecision)
{
    struct Case {
        int32_t dpi;
        int32_t left, top, control, blank, indent, tab;
    };
    // Each pixel value is multiplied by dpi / 72 and truncated. At 150 dpi the factor is about
    // 2.083, so 10 gives 20.8 and becomes 20, and 4 gives 8.3 and becomes 8.
    const Case cases[] = {
        {72, 10, 20, 4, 12, 20, 20},
        // The factors round below 25/6 and 25/3; 12 times them rounds back
        // up to 50 and 100 in single precision, where a wider product
        // would truncate to 49 and 99.
        {300, 41, 83, 16, 50, 83, 83},
        {600, 83, 166, 33, 100, 166, 166},
        {150, 20, 41, 8, 25, 41, 41},
    };
    for (const Case &c : cases) {
        StyleSheet *s = Style_ScaleForPrinter(c.dpi);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->resolution, c.dpi);
        EXPECT_EQ(s->leftMargin, c.left) << c.dpi;
        EXPECT_EQ(s->topMargin, c.top) << c.dpi;
        EXPECT_EQ(s->controlSpacing, c.control) << c.dpi;
        EXPECT_EQ(s->blankLineHeight, c.blank) << c.dpi;
        EXPECT_EQ(s->indentStep, c.indent) << c.dpi;
        EXPECT_EQ(s->tabWidth, c.tab) << c.dpi;
        // Spacing counts lines and stays.
        EXPECT_EQ(s->styles[STYLE_BLOCKQUOTE]->indent, 1);
        EXPECT_EQ(s->styles[STYLE_H1]->spaceBefore, 1);
        Style_FreeCopy(s);
    }
    EXPECT_EQ(Style_Get()->leftMargin, 10); // the default is untouched
}

TEST(StyleSizes, BaseSizeForSetting)
{
    // Settings 0 to 4 have a size of their own; anything outside that range falls back to 9, the
    // size of setting 2.
    const int32_t expected[][2] = {{0, 6}, {1, 8}, {2, 9}, {3, 14}, {4, 18}, {5, 9}, {-1, 9},
                                   {1000, 9}};
    for (const auto &e : expected) EXPECT_EQ(Style_FontSizeForPref(e[0]), e[1]) << e[0];
}

TEST(StyleSizes, PointSizesAtEveryBase)
{
    // At base 9 the scale factor is 1, so the table's own sizes come back, with level 1 at index
    // 0.
    const int32_t table[] = {9, 10, 12, 14, 18, 24, 36, 24, 20, 18, 16, 14, 14};
    for (int level = 1; level <= 13; level++) EXPECT_EQ(Font_PointSize(level, 9), table[level - 1]);

    struct Case {
        int32_t level, base, points;
    };
    // The table size is scaled by base / 9 and truncated. Level 255 at base 18 is first clamped to
    // 13, giving 14 * 2 = 28.
    const Case cases[] = {
        {3, 9, 12},   // body text
        {8, 9, 24},   // H1
        {13, 9, 14},  // H6
        {7, 9, 36},   // FONT SIZE=7
        {2, 9, 10},   // PRE: fixed pitch takes the level below 3
        {3, 6, 8},    // 12 * 6 / 9
        {3, 18, 24},
        {1, 6, 6},
        {7, 14, 56},  // 36 * 1.5555556f = 56.000002
        {5, 8, 16},
        {2, 8, 8},    // 10 * 0.8888889f = 8.888889
        {0, 9, 9},    // below 1 counts as 1
        {-5, 9, 9},
        {14, 9, 14},  // past the table counts as 13
        {255, 18, 28},
        {3, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Font_PointSize(c.level, c.base), c.points) << c.level << " at " << c.base;
}

TEST(StyleSizes, ParagraphStylesAreZeroedAndFreedWithTheSheet)
{
    ParagraphStyle *p = Style_NewParagraphStyle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->wrap, 0);
    EXPECT_EQ(p->sizeLevel, 0);
    Style_FreeParagraphStyle(p);

    // The sheet lives on the stack: Style_FreeStyles must release only the styles and null their
    // pointers, not free the sheet itself.
    StyleSheet sheet = {};
    ASSERT_EQ(Style_InitDefaults(&sheet), 0);
    Style_FreeStyles(&sheet);
    for (ParagraphStyle *s : sheet.styles) EXPECT_EQ(s, nullptr);
    Style_FreeStyles(nullptr);
    EXPECT_EQ(Style_InitDefaults(nullptr), -1);
}

} // namespace
