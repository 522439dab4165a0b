/*
 * Chooses, creates and caches the fonts of text runs, and measures text with them. A style request
 * is turned into a point size and a face, looked up among a few recent requests, then in a string
 * table by a composed key, and only then created. Callers hold an index into that table, and a
 * text run stores it so that later calls skip the choice. The table owns the records and their
 * font handles until Font_FreeAll, after which indexes and record pointers from before no longer
 * hold.
 */
#include "document/font.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "core/strtab.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/style.h"
#include "resources/strings.h"

namespace {

enum {
    FONT_KEY_SIZE = 256           // keys up to this length need no heap
};

StrTab *s_cache;

// The last fonts asked for by style: formatting asks once for every text
// run, and composing and hashing the cache key costs more than the rest
// of the run's layout.
struct RecentFont {
    int index = -1; // -1: empty
    uint8_t sizeLevel = 0, fontFlags = 0;
    int32_t base = 0, resolution = 0;
    Atom charset = 0;
    // Face names of 64 characters or more are not remembered here; they go through the string
    // table on each request.
    char face[64] = {};
};
enum { FONT_RECENT = 8 };
// Used as a ring: s_recentNext marks the slot to overwrite, so after eight entries the oldest one
// goes first.
RecentFont s_recent[FONT_RECENT];
int s_recentNext;

int Font_FindRecent(uint8_t sizeLevel, uint8_t fontFlags, int32_t base, Atom charset,
                    int32_t resolution, const char *face)
{
    for (const RecentFont &r : s_recent)
        if (r.index >= 0 && r.sizeLevel == sizeLevel && r.fontFlags == fontFlags &&
            r.base == base && r.charset == charset && r.resolution == resolution &&
            strcmp(r.face, face) == 0)
            return r.index;
    return -1;
}

void Font_AddRecent(uint8_t sizeLevel, uint8_t fontFlags, int32_t base, Atom charset,
                    int32_t resolution, const char *face, int index)
{
    // A negative index comes from a failed cache insertion, and storing it would mark the slot as
    // empty.
    if (index < 0 || strlen(face) >= sizeof s_recent[0].face) return;
    RecentFont &r = s_recent[s_recentNext];
    s_recentNext = (s_recentNext + 1) % FONT_RECENT;
    r.index = index;
    r.sizeLevel = sizeLevel;
    r.fontFlags = fontFlags;
    r.base = base;
    r.resolution = resolution;
    r.charset = charset;
    strcpy(r.face, face);
}

HFONT(WINAPI *s_create)(const LOGFONTA *) = CreateFontIndirectA;
int s_extentPath = TEXT_EXTENT_AUTO;

bool Font_IsStock(HFONT font)
{
    return font == (HFONT)GetStockObject(ANSI_FIXED_FONT) ||
           font == (HFONT)GetStockObject(ANSI_VAR_FONT);
}

// Same shape as Err_ReportWithLastError, which takes only strings: the
// message carries the point size as a number.
void Font_ReportCreateFailure(int32_t points, const char *face)
{
    // Read before anything else, since the calls below may change the thread's last error.
    DWORD code = GetLastError();
    char text[ERR_SYSTEM_TEXT_MAX + 1];
    char format[RES_STRING_SIZE];
    // Both strings serve as formats: the prefix must take one unsigned long, and MSG_NO_FONT an
    // int followed by a string.
    Res_LoadString(MSG_SYSTEM_ERROR_PREFIX, format, (int)sizeof format);
    snprintf(text, sizeof text, format, (unsigned long)code);
    text[sizeof text - 1] = '\0';
    size_t used = strlen(text);
    Res_LoadString(MSG_NO_FONT, format, (int)sizeof format);
    snprintf(text + used, sizeof text - used, format, (int)points, face);
    text[sizeof text - 1] = '\0';
    Err_Report(nullptr, MSG_TEXT, text, nullptr);
}

int32_t Font_ScreenResolution(void)
{
    int32_t dpi = 0;
    HDC dc = GetDC(nullptr);
    if (dc) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
    }
    // 96 stands in when there is no screen DC or it reports no resolution, so the font height
    // never comes out as 0 for that reason.
    return dpi > 0 ? dpi : 96;
}

// The document's base size, character set and resolution, or those of the
// screen at the Display_Text_Size base without a document.
void Font_DocContext(const FormattedDoc *doc, int32_t *base, Atom *charset, int32_t *resolution)
{
    if (doc) {
        *base = doc->fontSize;
        *charset = doc->charset;
        *resolution = doc->resolution;
    } else {
        *base = Style_FontSizeForPref(g_Prefs.displayTextSize);
        *charset = Doc_CharsetAtom();
        *resolution = Font_ScreenResolution();
    }
}

FontRecord *Font_StandardWithFlags(const FormattedDoc *doc, uint8_t flags)
{
    int32_t base, resolution;
    Atom charset;
    Font_DocContext(doc, &base, &charset, &resolution);
    return Font_FromIndex(Font_GetForStyle(FONT_LEVEL_BODY, flags, base, charset, resolution));
}

bool Text_UseTextExtentPoint(void)
{
    if (s_extentPath != TEXT_EXTENT_AUTO) return s_extentPath == TEXT_EXTENT_POINT;
    // GetVersion clears the top bit on Windows NT and has the major version in the lowest byte.
    // The automatic choice thus uses GetTextExtentPoint on NT from version 4 on and DrawText
    // elsewhere.
    DWORD version = GetVersion();
    bool nt = (version & 0x80000000u) == 0;
    return nt && LOBYTE(LOWORD(version)) >= 4;
}

} // namespace

// Creates the table on first use. On success the cache owns the record; on -1 it stays with the
// caller, which has to free it.
int Font_CacheAdd(const char *key, FontRecord *record)
{
    if (!s_cache) {
        s_cache = StrTab_New();
        if (!s_cache) return -1;
    }
    return StrTab_Insert(s_cache, key, nullptr, (StrTabData)record);
}

FontRecord *Font_FromIndex(int index)
{
    StrTabData data = 0;
    if (!s_cache || StrTab_GetAt(s_cache, index, nullptr, nullptr, &data) < 0) return nullptr;
    return (FontRecord *)data;
}

int Font_CacheCount(void)
{
    return StrTab_Count(s_cache);
}

// Returns a cache index, or -1 when memory fails or the key cannot be stored. A font that Windows
// cannot create is no failure here: a stock font takes its place.
int Font_GetForStyle(uint8_t sizeLevel, uint8_t fontFlags, int32_t base, Atom charset,
                     int32_t resolution)
{
    int32_t level = sizeLevel;
    // Fixed-pitch text is set one size level smaller than other text of the same style.
    if (fontFlags & FONT_FIXED) level--;
    int32_t points = Font_PointSize(level, base);
    const char *face = (fontFlags & FONT_FIXED)     ? g_Prefs.fontMonospace
                       : (fontFlags & FONT_HEADING) ? g_Prefs.fontHeader
                                                    : g_Prefs.fontMain;
    int recent = Font_FindRecent(sizeLevel, fontFlags, base, charset, resolution, face);
    // The index is checked against the table again because Font_FromIndex could find no record for
    // one past its end.
    if (recent >= 0 && recent < Font_CacheCount()) return recent;
    const char *charsetName = Atom_Name(charset);
    if (!charsetName) charsetName = "";

    // Faces and character-set names come from settings and headers of any
    // length: keys that do not fit the local buffer go to the heap.
    char local[FONT_KEY_SIZE];
    // The key holds the resulting point size, not the level and base, so different levels that
    // lead to the same size share one font.
    const char *format = "%s,%x,%d,%d,%s";
    int length = snprintf(local, sizeof local, format, face, (unsigned)fontFlags, (int)points,
                          (int)resolution, charsetName);
    if (length < 0) return -1;
    char *key = local;
    // The returned length leaves out the terminator: 255 characters still fit the local buffer,
    // 256 do not. From here on the key must be freed on each way out unless it is the local one.
    if ((size_t)length >= sizeof local) {
        key = (char *)Mem_Alloc((size_t)length + 1);
        if (!key) return -1;
        snprintf(key, (size_t)length + 1, format, face, (unsigned)fontFlags, (int)points,
                 (int)resolution, charsetName);
    }

    int index = s_cache ? StrTab_Find(s_cache, key, nullptr, nullptr) : -1;
    if (index >= 0) {
        if (key != local) Mem_Free(key);
        Font_AddRecent(sizeLevel, fontFlags, base, charset, resolution, face, index);
        return index;
    }

    FontRecord *record = (FontRecord *)Mem_Calloc(1, sizeof(FontRecord));
    if (!record) {
        if (key != local) Mem_Free(key);
        return -1;
    }
    LOGFONTA *lf = &record->logFont;
    // Negative heights ask for the character height without internal leading. 12 points at 96 dots
    // per inch give -16.
    lf->lfHeight = -MulDiv(points, resolution, 72);
    lf->lfWeight = (fontFlags & FONT_BOLD) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = (fontFlags & FONT_ITALIC) ? 1 : 0;
    lf->lfUnderline = (fontFlags & FONT_UNDERLINE) ? 1 : 0;
    lf->lfStrikeOut = (fontFlags & FONT_STRIKE) ? 1 : 0;
    lf->lfCharSet = strcmp(charsetName, "x-sjis") == 0 ? FONT_CHARSET_SHIFTJIS : 0;
    // The face setting holds more than LOGFONT has room for.
    Str_Copy(lf->lfFaceName, face, LF_FACESIZE - 1);

    record->font = s_create(lf);
    if (!record->font) {
        Font_ReportCreateFailure(points, face);
        // The stock font is cached under the requested key, so later requests find it and the
        // failure is not reported again for each run.
        record->font =
            (HFONT)GetStockObject((fontFlags & FONT_FIXED) ? ANSI_FIXED_FONT : ANSI_VAR_FONT);
    }
    HDC dc = GetDC(nullptr);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, record->font);
        GetTextMetricsA(dc, &record->metrics);
        // The old font has to be back in the DC before the DC is released.
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }

    index = Font_CacheAdd(key, record);
    if (key != local) Mem_Free(key);
    Font_AddRecent(sizeLevel, fontFlags, base, charset, resolution, face, index);
    if (index < 0) {
        // Without a table entry Font_FreeAll would never reach this record, so it is freed here.
        // Stock objects belong to the system and are left alone.
        if (record->font && !Font_IsStock(record->font)) DeleteObject(record->font);
        Mem_Free(record);
    }
    return index;
}

FontRecord *Font_GetStandard(const FormattedDoc *doc)
{
    return Font_StandardWithFlags(doc, 0);
}

FontRecord *Font_GetMonospace(const FormattedDoc *doc)
{
    return Font_StandardWithFlags(doc, FONT_FIXED);
}

// The first call for a run picks the font and stores its index; later calls return that record.
// Elements other than text get the standard font.
FontRecord *Font_ForElement(const FormattedDoc *doc, DocElement *element)
{
    if (!element || element->type != DOC_EL_TEXT) return Font_GetStandard(doc);
    DocRunFont *run = &element->detail2.font;
    // An index from a cache that has since been discarded may lie past the
    // end of the new one.
    int index = run->fontIndex;
    if (index >= 0 && index < Font_CacheCount()) return Font_FromIndex(index);

    uint8_t flags = run->fontFlags;
    // Underlining is added to a local copy of the flags, so the run keeps its own style and the
    // setting counts only when a font is chosen.
    if ((element->flags & DOC_FLAG_LINK) && g_Prefs.anchorUnderline) flags |= FONT_UNDERLINE;
    int32_t base, resolution;
    Atom charset;
    Font_DocContext(doc, &base, &charset, &resolution);
    index = Font_GetForStyle(run->sizeLevel, flags, base, charset, resolution);
    // The element keeps a 16-bit index; one that does not fit is chosen anew.
    run->fontIndex = (int16_t)(index >= 0 && index <= INT16_MAX ? index : -1);
    // Uses the full index, so the font is right even when the run could not store it.
    return Font_FromIndex(index);
}

// Any FontRecord pointer handed out earlier dangles after this call. The next font request builds
// a new table.
void Font_FreeAll(void)
{
    Style_MeasureDigits(Style_Get());
    if (!s_cache) return;
    for (int i = 0; i < StrTab_Count(s_cache); i++) {
        FontRecord *record = Font_FromIndex(i);
        if (!record) continue;
        if (record->font && !Font_IsStock(record->font)) DeleteObject(record->font);
        Mem_Free(record);
    }
    StrTab_Destroy(s_cache);
    s_cache = nullptr;
    // The remembered indexes belong to the discarded table and would name other fonts in the next
    // one.
    for (RecentFont &r : s_recent) r.index = -1;
}

// Measures with the font currently selected into the DC, so the caller selects it first. Missing
// or empty text gives 0 by 0, and the result is 1 in either case.
int Text_GetExtent(HDC dc, const char *text, int32_t length, SIZE *size)
{
    size->cx = 0;
    size->cy = 0;
    if (!text || length <= 0) return 1;
    if (Text_UseTextExtentPoint()) {
        GetTextExtentPointA(dc, text, length, size);
    } else {
        RECT rect = {0, 0, 0, 0};
        // DT_CALCRECT measures without drawing, and DT_NOPREFIX keeps an ampersand as a character
        // instead of an underline mark. As the rectangle starts at 0, its right edge is the width.
        int height = DrawTextA(dc, text, length, &rect,
                               DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE);
        size->cx = rect.right;
        size->cy = height;
    }
    return 1;
}

// TEXT_EXTENT_AUTO returns the choice to the system version.
void Text_SetExtentPath(int path)
{
    s_extentPath = path;
}

// Resolves the automatic setting, so the caller gets the path in use and not TEXT_EXTENT_AUTO.
int Text_ExtentPath(void)
{
    return Text_UseTextExtentPoint() ? TEXT_EXTENT_POINT : TEXT_EXTENT_DRAWTEXT;
}

// Null restores CreateFontIndirectA. Fonts already in the cache stay as they are; the new function
// serves later creations.
void Font_SetCreateFunction(HFONT(WINAPI *create)(const LOGFONTA *))
{
    s_create = create ? create : CreateFontIndirectA;
}
