/*
 * Keeps one default style sheet behind a file-level pointer and fills, copies, scales and frees
 * sheets. Filling a sheet walks a constant table with one row for each style number, allocating
 * the paragraph styles that are still absent. A printer sheet is a deep copy of the default whose
 * pixel metrics are multiplied by a factor, so the default must exist before one can be made.
 * Point sizes come from a second table through the same truncating multiplication.
 */
#include "document/style.h"

#include <string.h>

#include "core/mem.h"

namespace {

StyleSheet *s_default;

struct StyleDefault {
    int32_t wrap, fill, before, after, indent;
    uint8_t sizeLevel, fontFlags;
};

// Row i fills styles[i], so the rows must stay in the order of the STYLE_ numbers. The values
// follow the fields of StyleDefault: wrap, fill, lines before, lines after, indent, size level,
// font flags.
const StyleDefault kStyles[STYLE_COUNT] = {
    {1, 1, 0, 0, 0, 3, 0},                          // body text
    {1, 1, 1, 1, 0, 8, FONT_BOLD | FONT_HEADING},   // H1
    {1, 1, 1, 1, 0, 9, FONT_BOLD | FONT_HEADING},   // H2
    {1, 1, 1, 1, 0, 10, FONT_BOLD | FONT_HEADING},  // H3
    {1, 1, 1, 1, 0, 11, FONT_BOLD | FONT_HEADING},  // H4
    {1, 1, 1, 1, 0, 12, FONT_BOLD | FONT_HEADING},  // H5
    {1, 1, 1, 1, 0, 13, FONT_BOLD | FONT_HEADING},  // H6
    {1, 1, 1, 1, 0, 3, 0},                          // H7
    {0, 0, 0, 0, 0, 3, FONT_FIXED},                 // LISTING
    {1, 0, 0, 0, 0, 3, FONT_FIXED},                 // XMP
    {1, 0, 0, 0, 0, 3, FONT_FIXED},                 // PLAINTEXT
    {0, 0, 0, 0, 0, 3, FONT_FIXED},                 // PRE, plain text
    {1, 1, 0, 0, 0, 3, FONT_ITALIC},                // ADDRESS
    {1, 1, 0, 0, 1, 3, FONT_ITALIC},                // BLOCKQUOTE
};

// Points at the base size 9, by level 1-13.
const int32_t kPoints[FONT_LEVEL_MAX] = {9, 10, 12, 14, 18, 24, 36, 24, 20, 18, 16, 14, 14};

// value * factor in single precision, truncated toward zero. The volatile
// stores make x87 builds round to float like the others instead of keeping
// the product in extended precision.
int32_t Style_ScaleTruncate(int32_t value, float factor)
{
    volatile float f = factor;
    volatile float product = (float)value * f;
    return (int32_t)product;
}

} // namespace

ParagraphStyle *Style_NewParagraphStyle(void)
{
    return (ParagraphStyle *)Mem_Calloc(1, sizeof(ParagraphStyle));
}

void Style_FreeParagraphStyle(ParagraphStyle *style)
{
    Mem_Free(style);
}

void Style_FreeStyles(StyleSheet *sheet)
{
    if (!sheet) return;
    for (int i = 0; i < STYLE_COUNT; i++) {
        // Clearing each pointer lets the sheet be freed again or refilled, since
        // Style_InitDefaults allocates only where the pointer is null.
        Style_FreeParagraphStyle(sheet->styles[i]);
        sheet->styles[i] = nullptr;
    }
}

int Style_InitDefaults(StyleSheet *sheet)
{
    if (!sheet) return -1;
    sheet->leftMargin = 10;
    sheet->topMargin = 20;
    sheet->controlSpacing = 4;
    sheet->blankLineHeight = 12;
    sheet->indentStep = 20;
    sheet->resolution = 72;
    sheet->tabWidth = STYLE_TAB_WIDTH_DEFAULT;
    int result = 0;
    for (int i = 0; i < STYLE_COUNT; i++) {
        // A style already there is kept and overwritten, so the pointers must be null or valid on
        // entry; a new sheet has to be zeroed first.
        if (!sheet->styles[i]) sheet->styles[i] = Style_NewParagraphStyle();
        ParagraphStyle *s = sheet->styles[i];
        if (!s) {
            // The loop goes on after a failure, so the other styles are still filled and the
            // caller has to free them.
            result = -1;
            continue;
        }
        const StyleDefault &d = kStyles[i];
        s->wrap = d.wrap;
        s->fill = d.fill;
        s->spaceBefore = d.before;
        s->spaceAfter = d.after;
        s->indent = d.indent;
        s->sizeLevel = d.sizeLevel;
        s->fontFlags = d.fontFlags;
    }
    return result;
}

int Style_CreateDefaultUnmeasured(void)
{
    if (s_default) return 0;
    StyleSheet *sheet = (StyleSheet *)Mem_Calloc(1, sizeof(StyleSheet));
    if (!sheet) return -1;
    if (Style_InitDefaults(sheet) < 0) {
        // The sheet holds the only pointers to its styles, so they go before it does.
        Style_FreeStyles(sheet);
        Mem_Free(sheet);
        return -1;
    }
    s_default = sheet;
    return 0;
}

StyleSheet *Style_Get(void)
{
    return s_default;
}

void Style_Destroy(void)
{
    Style_FreeCopy(s_default);
    s_default = nullptr;
}

StyleSheet *Style_Copy(const StyleSheet *sheet)
{
    if (!sheet) return nullptr;
    StyleSheet *copy = (StyleSheet *)Mem_Alloc(sizeof(StyleSheet));
    if (!copy) return nullptr;
    memcpy(copy, sheet, sizeof *copy);
    // The memcpy also brought over the source's style pointers. All of them are cleared before the
    // first allocation; otherwise the Style_FreeCopy below would free styles that still belong to
    // the source.
    for (int i = 0; i < STYLE_COUNT; i++) copy->styles[i] = nullptr;
    for (int i = 0; i < STYLE_COUNT; i++) {
        if (!sheet->styles[i]) continue;
        copy->styles[i] = Style_NewParagraphStyle();
        if (!copy->styles[i]) {
            Style_FreeCopy(copy);
            return nullptr;
        }
        *copy->styles[i] = *sheet->styles[i];
    }
    return copy;
}

void Style_FreeCopy(StyleSheet *sheet)
{
    if (!sheet) return;
    Style_FreeStyles(sheet);
    Mem_Free(sheet);
}

StyleSheet *Style_ScaleForPrinter(int32_t resolution)
{
    StyleSheet *sheet = Style_Copy(s_default);
    if (!sheet) return nullptr;
    // At 300 dots per inch the factor is about 4.17, so a left margin of 10 becomes 41.67 and is
    // cut to 41.
    float factor = (float)resolution / 72.0f;
    sheet->leftMargin = Style_ScaleTruncate(sheet->leftMargin, factor);
    sheet->topMargin = Style_ScaleTruncate(sheet->topMargin, factor);
    sheet->controlSpacing = Style_ScaleTruncate(sheet->controlSpacing, factor);
    sheet->blankLineHeight = Style_ScaleTruncate(sheet->blankLineHeight, factor);
    sheet->indentStep = Style_ScaleTruncate(sheet->indentStep, factor);
    sheet->tabWidth = Style_ScaleTruncate(sheet->tabWidth, factor);
    sheet->resolution = resolution;
    return sheet;
}

int32_t Style_FontSizeForPref(int32_t setting)
{
    switch (setting) {
    case 0: return 6;
    case 1: return 8;
    case 3: return 14;
    case 4: return 18;
    default: return FONT_BASE_DEFAULT;
    }
}

int32_t Font_PointSize(int32_t level, int32_t base)
{
    // Size levels come from 8-bit fields; keep the table lookup in range.
    if (level < FONT_LEVEL_MIN) level = FONT_LEVEL_MIN;
    if (level > FONT_LEVEL_MAX) level = FONT_LEVEL_MAX;
    // Levels start at 1 and the table at 0. Level 3 at base 14 gives 12 * 14 / 9 = 18.67, cut to
    // 18.
    return Style_ScaleTruncate(kPoints[level - 1], (float)base / (float)FONT_BASE_DEFAULT);
}
