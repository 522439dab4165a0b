// The device slots of the text pool's table that need only the Windows
// text output.
#include <string.h>
#include <windows.h>

#include "core/mem.h"

#include "document/font.h"
#include "document/layout.h"
#include "document/textpool.h"

// The stretch of pool text that [offset, offset + length) names, cut to
// what the pool holds -> its length (0 when none).
static int32_t TextPool_Clip(const TextPool *pool, uint32_t offset, int32_t length)
{
    if (!pool || !pool->data || length <= 0 || offset >= (uint32_t)pool->used) return 0;
    if ((uint32_t)length > (uint32_t)pool->used - offset)
        length = (int32_t)((uint32_t)pool->used - offset);
    return length;
}

// Measuring through the system for every run is what layout spends its
// time on. A text's extent in a single-byte font is the sum of its
// characters' advances (the overhang of a synthesised font counted once),
// so each font keeps the advances of the characters measured so far, each
// found by Text_GetExtent. Fonts of double-byte character sets are always
// measured whole.
namespace {

enum { ADVANCE_FONTS = 64, ADVANCE_UNKNOWN = -1 };

struct AdvanceTable {
    HFONT font;
    LOGFONTA logFont; // a handle may be reused for another font after Font_FreeAll
    int32_t overhang;
    int32_t height;
    int32_t advance[256];
};

AdvanceTable *s_tables[ADVANCE_FONTS];
int s_tableCount, s_nextVictim;

bool TextPool_DoubleByte(BYTE charset)
{
    return charset == SHIFTJIS_CHARSET || charset == HANGUL_CHARSET || charset == JOHAB_CHARSET ||
           charset == GB2312_CHARSET || charset == CHINESEBIG5_CHARSET;
}

// The table of the record's font, made when new; none for a font that is
// measured whole or when memory fails.
AdvanceTable *TextPool_TableFor(const FontRecord *record)
{
    if (!record || !record->font || TextPool_DoubleByte(record->logFont.lfCharSet)) return nullptr;
    for (int i = 0; i < s_tableCount; i++) {
        AdvanceTable *t = s_tables[i];
        if (t->font == record->font && !memcmp(&t->logFont, &record->logFont, sizeof t->logFont))
            return t;
    }
    AdvanceTable *t;
    if (s_tableCount < ADVANCE_FONTS) {
        t = (AdvanceTable *)Mem_Alloc(sizeof *t);
        if (!t) return nullptr;
        s_tables[s_tableCount++] = t;
    } else {
        t = s_tables[s_nextVictim];
        s_nextVictim = (s_nextVictim + 1) % ADVANCE_FONTS;
    }
    t->font = record->font;
    t->logFont = record->logFont;
    t->overhang = (int32_t)record->metrics.tmOverhang;
    t->height = -1;
    for (int c = 0; c < 256; c++) t->advance[c] = ADVANCE_UNKNOWN;
    return t;
}

// While the layout holds its measuring context nothing else selects fonts
// into it, so a font is selected only when the system must measure in it:
// a run whose characters all have known advances needs no selection.
HDC s_sessionDC;
HFONT s_selectedFont;  // in the session's context
HFONT s_measuredFont;  // of the last measured run, for the width slot
AdvanceTable *s_measuredTable;

void TextPool_Select(HDC dc, HFONT font)
{
    if (dc == s_sessionDC) {
        if (s_selectedFont == font) return;
        s_selectedFont = font;
    }
    SelectObject(dc, font);
}

// Width and height of text in the font, through its table when it has one.
void TextPool_Extent(HDC dc, HFONT font, AdvanceTable *table, const char *text, int32_t length,
                     SIZE *size)
{
    if (!table) {
        if (font) TextPool_Select(dc, font);
        Text_GetExtent(dc, text, length, size);
        return;
    }
    int64_t width = 0;
    for (int32_t i = 0; i < length; i++) {
        int32_t *advance = &table->advance[(unsigned char)text[i]];
        if (*advance == ADVANCE_UNKNOWN) {
            TextPool_Select(dc, font);
            SIZE one = {0, 0};
            Text_GetExtent(dc, text + i, 1, &one);
            *advance = (int32_t)one.cx - table->overhang;
            table->height = (int32_t)one.cy;
        }
        width += *advance;
    }
    size->cx = (LONG)(width + table->overhang);
    size->cy = table->height;
}

} // namespace

// Text is drawn with the advances the layout measured it with: left to
// itself the system may place the glyphs of a whole string differently
// from what it reports for the same string's extent (Wine does, by a few
// pixels a line), which opens gaps between the pieces of a split run.
int32_t TextPool_Draw(TextPool *pool, const FontRecord *font, uint32_t offset, int32_t length,
                      HDC__ *dc, int32_t x, int32_t y, const tagRECT *clip, uint32_t options)
{
    // The caller has selected the font.
    length = TextPool_Clip(pool, offset, length);
    if (length <= 0 || !dc) return 0;
    const char *text = pool->data + offset;
    AdvanceTable *table = TextPool_TableFor(font);
    enum { STACK_ADVANCES = 512 };
    INT stackDx[STACK_ADVANCES];
    INT *dx = nullptr;
    if (table) dx = length <= STACK_ADVANCES ? stackDx : (INT *)Mem_Alloc(sizeof(INT) * (size_t)length);
    if (dx) {
        for (int32_t i = 0; i < length; i++) {
            int32_t *advance = &table->advance[(unsigned char)text[i]];
            if (*advance == ADVANCE_UNKNOWN) {
                SIZE one = {0, 0};
                Text_GetExtent(dc, text + i, 1, &one);
                *advance = (int32_t)one.cx - table->overhang;
                table->height = (int32_t)one.cy;
            }
            dx[i] = *advance;
        }
    }
    ExtTextOutA(dc, x, y, options, clip, text, (UINT)length, dx);
    if (dx && dx != stackDx) Mem_Free(dx);
    return 0;
}

void TextPool_MeasuringContext(HDC__ *dc)
{
    s_sessionDC = dc;
    s_selectedFont = nullptr;
    s_measuredFont = nullptr;
    s_measuredTable = nullptr;
}

int32_t TextPool_MeasureFont(TextPool *pool, const FontRecord *font, LineState *line,
                             uint32_t offset, int32_t length, tagSIZE *size)
{
    size->cx = size->cy = 0;
    if (!line) return 0;
    HDC dc = line->dc;
    HFONT handle = font ? font->font : nullptr;
    AdvanceTable *table = nullptr;
    if (handle && dc) {
        if (dc != s_sessionDC) {
            SelectObject(dc, handle);
            table = TextPool_TableFor(font);
        } else {
            if (handle != s_measuredFont) {
                s_measuredFont = handle;
                s_measuredTable = TextPool_TableFor(font);
            }
            table = s_measuredTable;
            // The caller may measure on with the width slot; the table
            // stands for the font there, and a font without one is selected.
            if (!table) TextPool_Select(dc, handle);
        }
    }
    if (font && line->gap == -1) line->gap = (int32_t)font->metrics.tmExternalLeading;
    length = TextPool_Clip(pool, offset, length);
    if (length <= 0 || !dc) return 0;
    TextPool_Extent(dc, handle, table, pool->data + offset, length, size);
    return 0;
}

int32_t TextPool_Width(TextPool *pool, const FontRecord *font, LineState *line, uint32_t offset,
                       int32_t length)
{
    (void)font; // the caller has selected the font, by measuring in it
    length = TextPool_Clip(pool, offset, length);
    if (!line || !line->dc || length <= 0) return 0;
    SIZE size = {0, 0};
    if (line->dc == s_sessionDC && s_measuredFont)
        TextPool_Extent(line->dc, s_measuredFont, s_measuredTable, pool->data + offset, length,
                        &size);
    else
        Text_GetExtent(line->dc, pool->data + offset, length, &size);
    return (int32_t)size.cx;
}
