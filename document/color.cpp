/*
 * Turns attribute text into palette-relative colours and font sizes, and stores them in a document
 * or a font stack. Color_Parse is the common route for colours: it tries the name table, reads
 * hexadecimal digits from the result, and packs them with Color_PaletteRGB. Color_ApplyBody writes
 * such colours straight into the document, while FontStack_Push puts them in a stack entry. A
 * stack must pass through FontStack_Init before its first use, and its base size affects only
 * relative sizes pushed later.
 */
#include "document/color.h"

#include <string.h>

#include "core/str.h"
#include "document/doc.h"
#include "media/image.h"

namespace {

struct ColorName {
    const char *name;
    const char *text;
};

// Sorted by name: the lookup stops at the first name past the value.
const ColorName kColorNames[] = {
    {"aqua", "#00ffff"},   {"black", "#000000"}, {"blue", "#0000ff"},  {"fuchsia", "#ff00ff"},
    {"gray", "#808080"},   {"green", "#008000"}, {"lime", "#00ff00"},  {"maroon", "#800000"},
    {"navy", "#000080"},   {"olive", "#808000"}, {"purple", "#800080"}, {"red", "#ff0000"},
    {"silver", "#c0c0c0"}, {"teal", "#008080"},  {"white", "#ffffff"}, {"yellow", "#FFFF00"},
};

// Valid only for characters that Color_IsHexDigit accepts; the last return takes whatever is left
// to be A-F, so 'F' gives 15.
int Color_HexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Attribute numbers the way the run-time's atoi reads them (leading blanks,
// a sign, digits), but saturating instead of overflowing: any magnitude
// past the limit is clamped by the callers anyway.
int32_t Color_ParseNumber(const char *text)
{
    const int32_t limit = 1000000;
    const unsigned char *p = (const unsigned char *)text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int32_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // The limit is tested before each step, so n can reach at most 9999999, well within 32
        // bits. Further digits are skipped, and the result is cut to the limit afterwards.
        if (n < limit) n = n * 10 + (*p - '0');
    }
    if (n > limit) n = limit;
    return negative ? -n : n;
}

// Clamping happens before the value is narrowed to 8 bits: 300 gives 7 instead of wrapping to 44.
uint8_t Color_ClampFontSize(int32_t n)
{
    if (n < FONT_SIZE_MIN) return FONT_SIZE_MIN;
    if (n > FONT_SIZE_MAX) return FONT_SIZE_MAX;
    return (uint8_t)n;
}

} // namespace

int Color_IsHexDigit(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char *Color_LookupName(const char *name)
{
    if (!name) return nullptr;
    for (const ColorName &entry : kColorNames) {
        int order = Str_CaseCmp(entry.name, name);
        if (order == 0) return entry.text;
        // "brown" passes aqua, black and blue, then stops at fuchsia. A new entry out of order
        // could therefore never be found.
        if (order > 0) break;
    }
    return nullptr;
}

uint32_t Color_Parse(const char *value)
{
    // Names must be tried before digits, because they may contain hexadecimal letters: "red" read
    // as digits would be 0x0000ED, a blue.
    const char *text = Color_LookupName(value);
    if (!text) text = value ? value : "";
    uint32_t n = 0;
    int digits = 0;
    for (const char *p = text; *p && digits < 6; p++) {
        if (!Color_IsHexDigit((unsigned char)*p)) continue;
        n = n * 16 + (uint32_t)Color_HexValue((unsigned char)*p);
        digits++;
    }
    // The first two of six digits are red. "fff" gives 0x000FFF, which is red 0, green 15 and blue
    // 255.
    return Color_PaletteRGB((uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n);
}

uint32_t Color_PaletteRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return COLOR_PALETTE_RELATIVE | ((uint32_t)blue << 16) | ((uint32_t)green << 8) | red;
}

void Color_ApplyBody(FormattedDoc *doc, const char *alink, const char *background,
                     const char *bgcolor, const char *link, const char *text, const char *vlink)
{
    if (!doc) return;
    // A second BACKGROUND would take a second reference that nothing
    // releases; the first one stays.
    if (background && !doc->backgroundImage)
        doc->backgroundImage = Image_FindOrCreate(background, 0, 0, nullptr, -1);
    struct {
        const char *value;
        uint32_t *field;
        uint32_t flag;
    } colors[] = {
        {bgcolor, &doc->backgroundColor, COLOR_SET_BACKGROUND},
        {alink, &doc->activeColor, COLOR_SET_ALINK},
        {link, &doc->linkColor, COLOR_SET_LINK},
        {vlink, &doc->visitedColor, COLOR_SET_VLINK},
        {text, &doc->textColor, COLOR_SET_TEXT},
    };
    for (const auto &c : colors) {
        // Only an absent attribute is skipped, so its field keeps the colour it had and its flag
        // is not touched.
        if (!c.value) continue;
        *c.field = Color_Parse(c.value);
        doc->flags |= c.flag;
    }
}

void FontStack_Init(FontStack *stack)
{
    memset(stack, 0, sizeof *stack);
    stack->baseSize = FONT_BASEFONT_DEFAULT;
}

void FontStack_SetBase(FontStack *stack, const char *size)
{
    // The number is absolute even with a sign: "+2" sets the base to 2, and "-2" is clamped to 1.
    if (size) stack->baseSize = Color_ClampFontSize(Color_ParseNumber(size));
}

int FontStack_Push(FontStack *stack, const char *color, const char *size)
{
    if (stack->depth < 0) stack->depth = 0;
    if (stack->depth >= FONT_STACK_MAX) return 0;
    // Inherited values are copied into the new entry, so the top entry alone describes the current
    // font and a pop has nothing to restore.
    const FontStackEntry *outer = FontStack_Top(stack);
    FontStackEntry entry;
    memset(&entry, 0, sizeof entry);
    if (color) {
        entry.color = Color_Parse(color);
        entry.flags |= FONT_ENTRY_COLOR;
    } else if (outer && (outer->flags & FONT_ENTRY_COLOR)) {
        entry.color = outer->color;
        entry.flags |= FONT_ENTRY_COLOR;
    }
    if (size) {
        int32_t n = Color_ParseNumber(size);
        // With base size 3, "+2" gives 5 and "-5" gives -2, clamped to 1. A plain "5" ignores the
        // base.
        if (strchr(size, '+') || strchr(size, '-')) n += stack->baseSize;
        entry.size = Color_ClampFontSize(n);
        entry.flags |= FONT_ENTRY_SIZE;
    } else if (outer && (outer->flags & FONT_ENTRY_SIZE)) {
        entry.size = outer->size;
        entry.flags |= FONT_ENTRY_SIZE;
    }
    stack->entries[stack->depth++] = entry;
    return 1;
}

int FontStack_Pop(FontStack *stack)
{
    if (stack->depth <= 0) return 0;
    stack->depth--;
    return 1;
}

const FontStackEntry *FontStack_Top(const FontStack *stack)
{
    // A depth outside the array answers none, so callers never get an address beyond the entries.
    if (stack->depth <= 0 || stack->depth > FONT_STACK_MAX) return nullptr;
    return &stack->entries[stack->depth - 1];
}
