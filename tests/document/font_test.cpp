/*
 * Exercises the font cache, from a style request (size level, flags, base size, character set,
 * resolution) through the logical font built from it to the cached record that text runs refer to
 * by index. Real GDI fonts are created, so expected heights come from points and resolution, and
 * error cases swap in a create function or make allocation fail. Preferences, the cache, the style
 * sheet, the pending error text and these hooks are shared by the whole process. The fixture
 * therefore sets them up before a test and undoes them afterwards, in an order that matters.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/task.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/font.h"
#include "document/style.h"
#include "ui/errwin.h"

namespace {

// No pending text is reported as null, from which a std::string cannot be built, so it becomes ""
// and tests can compare the result directly.
std::string Pending()
{
    const char *text = ErrWin_PendingText();
    return text ? text : "";
}

// Expected heights of screen fonts are computed from this rather than written out, since the
// vertical resolution depends on the machine. At 96 dpi, 12 points come out as 16 pixels.
int ScreenDpi()
{
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

// The error code set here must reappear in the reported text: 0x57 is printed there as 0x00000057.
HFONT WINAPI FailingCreate(const LOGFONTA *)
{
    SetLastError(0x57);
    return nullptr;
}

// The fixture does not reset this counter, so a test that uses it has to zero it first.
int s_created;
// Passes the request on to GDI, so records still get real fonts with real metrics while cache
// misses are counted.
HFONT WINAPI CountingCreate(const LOGFONTA *lf)
{
    s_created++;
    return CreateFontIndirectA(lf);
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Faces, text size and default character set are read from the preferences, and some tests
        // change them, so every test starts from the defaults.
        Pref_SetDefaults();
        Task_Init();
        ErrWin_FreePending();
        Text_SetExtentPath(TEXT_EXTENT_AUTO);
        latin = Atom_Intern("iso-8859-1");
    }
    void TearDown() override
    {
        // Failing allocations and a replaced create function are undone first; a test may end with
        // its function still installed, and the cleanup below must not run under it.
        Mem_FailAfter(-1);
        Font_SetCreateFunction(nullptr);
        Text_SetExtentPath(TEXT_EXTENT_AUTO);
        // Freeing the fonts measures the style sheet's tab width again, using the preferences. The
        // sheet and the preferences therefore have to outlive this call.
        Font_FreeAll();
        Style_Destroy();
        ErrWin_FreePending();
        Pref_Free();
    }

    // Makes a zeroed text element with no font chosen yet. The index has to be -1 for that,
    // because 0 is a valid cache index.
    static DocElement TextRun(uint8_t level, uint8_t flags)
    {
        DocElement e;
        memset(&e, 0, sizeof e);
        e.type = DOC_EL_TEXT;
        e.detail2.font.sizeLevel = level;
        e.detail2.font.fontFlags = flags;
        e.detail2.font.fontIndex = -1;
        return e;
    }

    Atom latin = 0;
};

TEST_F(FontTest, TheSameStyleIsCreatedOnceAndFoundAgain)
{
    Font_SetCreateFunction(CountingCreate);
    s_created = 0;
    // Level 3 with base size 9 is 12 points. At 72 dpi a point is one pixel, which keeps the
    // numbers in these tests easy to follow.
    int body = Font_GetForStyle(3, 0, 9, latin, 72);
    ASSERT_GE(body, 0);
    FontRecord *record = Font_FromIndex(body);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->font, nullptr);
    EXPECT_GT(record->metrics.tmHeight, 0);

    // A repeated request must give the same index and record without another create call, so both
    // the counter and the cache count stay at 1.
    EXPECT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), body);
    EXPECT_EQ(Font_FromIndex(body), record);
    EXPECT_EQ(s_created, 1);
    EXPECT_EQ(Font_CacheCount(), 1);

    // The key is face, flags, points, resolution and character set: levels
    // of equal points share a font; any other difference makes a new one.
    EXPECT_EQ(Font_GetForStyle(5, 0, 9, latin, 72), Font_GetForStyle(10, 0, 9, latin, 72));
    EXPECT_EQ(Font_GetForStyle(12, 33, 9, latin, 72), Font_GetForStyle(13, 33, 9, latin, 72));
    int fixed12 = Font_GetForStyle(4, FONT_FIXED, 9, latin, 72); // 12 points, other face
    EXPECT_GE(fixed12, 0);
    EXPECT_NE(fixed12, body);
    // Each request below differs from the first one in a single part: flags, resolution, character
    // set, then base size. All four must miss, which gives exactly four new records.
    int before = Font_CacheCount();
    int others[] = {
        Font_GetForStyle(3, FONT_BOLD, 9, latin, 72),
        Font_GetForStyle(3, 0, 9, latin, 96),
        Font_GetForStyle(3, 0, 9, Atom_Intern("x-sjis"), 72),
        Font_GetForStyle(3, 0, 8, latin, 72), // 10 points
    };
    for (int index : others) {
        EXPECT_GE(index, 0);
        EXPECT_NE(index, body);
    }
    EXPECT_EQ(Font_CacheCount(), before + 4);
    // One create call for each record: no hit created a font again and no created font was left
    // out of the cache.
    EXPECT_EQ(s_created, Font_CacheCount());

    // A changed face setting is a new font, the old one stays cached.
    Str_Copy(g_Prefs.fontMain, "Arial", sizeof g_Prefs.fontMain - 1);
    // The face is looked up in the preferences at each request, so changing the setting is enough
    // to miss the old record.
    int arial = Font_GetForStyle(3, 0, 9, latin, 72);
    EXPECT_NE(arial, body);
    EXPECT_STREQ(Font_FromIndex(arial)->logFont.lfFaceName, "Arial");
    EXPECT_STREQ(Font_FromIndex(body)->logFont.lfFaceName, "Times New Roman");
}

TEST_F(FontTest, LogicalFontFollowsStyleSizeAndResolution)
{
    struct Case {
        uint8_t level, flags;
        int32_t base, dpi;
        const char *charset;
        LONG height, weight;
        BYTE italic, underline, strike, charsetCode;
        const char *face;
    };
    // The height is minus the points times dpi over 72, rounded. 12 points at 300 dpi give 50;
    // base 6 gives 8 points at level 3, and 8 * 96 / 72 = 10.67 becomes 11. Flag 8 selects the
    // fixed face at 10 instead of 12 points, and it wins when 32 is set too. Of the character sets
    // here only x-sjis changes the code, to 128.
    const Case cases[] = {
        {3, 0, 9, 72, "iso-8859-1", -12, 400, 0, 0, 0, 0, "Times New Roman"},
        {3, 0, 9, 300, "iso-8859-1", -50, 400, 0, 0, 0, 0, "Times New Roman"},
        {8, 33, 9, 72, "iso-8859-1", -24, 700, 0, 0, 0, 0, "Arial"},      // H1
        {13, 33, 9, 72, "iso-8859-1", -14, 700, 0, 0, 0, 0, "Arial"},     // H6
        {7, 0, 9, 72, "iso-8859-1", -36, 400, 0, 0, 0, 0, "Times New Roman"},
        {3, 8, 9, 72, "iso-8859-1", -10, 400, 0, 0, 0, 0, "Courier New"}, // PRE
        {3, 8 | 32, 9, 72, "iso-8859-1", -10, 400, 0, 0, 0, 0, "Courier New"},
        {3, 2 | 4 | 16, 6, 96, "iso-8859-1", -11, 400, 1, 1, 1, 0, "Times New Roman"},
        {3, 0, 18, 72, "x-sjis", -24, 400, 0, 0, 0, 128, "Times New Roman"},
        {3, 0, 9, 72, "euc-jp", -12, 400, 0, 0, 0, 0, "Times New Roman"},
    };
    for (const Case &c : cases) {
        int index = Font_GetForStyle(c.level, c.flags, c.base, Atom_Intern(c.charset), c.dpi);
        ASSERT_GE(index, 0);
        const LOGFONTA &lf = Font_FromIndex(index)->logFont;
        // Names the row in a failure message, since all rows share the same check lines.
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.flags) + " at " +
                     std::to_string(c.dpi));
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfEscapement, 0);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfUnderline, c.underline);
        EXPECT_EQ(lf.lfStrikeOut, c.strike);
        EXPECT_EQ(lf.lfCharSet, c.charsetCode);
        EXPECT_EQ(lf.lfPitchAndFamily, 0);
        EXPECT_STREQ(lf.lfFaceName, c.face);
    }
}

TEST_F(FontTest, LongFaceAndCharsetNamesAreCutOrKeptWhole)
{
    // A LOGFONT face holds 32 characters with its terminator, so 31 of these 63 letters remain.
    const std::string face(63, 'F');
    Str_Copy(g_Prefs.fontMain, face.c_str(), sizeof g_Prefs.fontMain - 1);
    const std::string longName = "x-" + std::string(400, 'c');
    Atom charset = Atom_Intern(longName.c_str());
    Atom other = Atom_Intern((longName + "2").c_str());

    int index = Font_GetForStyle(3, 0, 9, charset, 72);
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::string(Font_FromIndex(index)->logFont.lfFaceName), face.substr(0, 31));
    // The lookup must hit although the stored face is shorter than the setting; otherwise every
    // call would add another record.
    EXPECT_EQ(Font_GetForStyle(3, 0, 9, charset, 72), index);
    int second = Font_GetForStyle(3, 0, 9, other, 72);
    EXPECT_GE(second, 0);
    EXPECT_NE(second, index); // names differing past any fixed key length
}

TEST_F(FontTest, StandardAndMonospaceUseTheDocumentOrTheScreen)
{
    const int dpi = ScreenDpi();
    // Without a document the size and character set come from the preferences and the resolution
    // from the screen.
    FontRecord *standard = Font_GetStandard(nullptr);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->logFont.lfHeight, -MulDiv(12, dpi, 72));
    EXPECT_STREQ(standard->logFont.lfFaceName, "Times New Roman");
    FontRecord *mono = Font_GetMonospace(nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->logFont.lfHeight, -MulDiv(10, dpi, 72));
    EXPECT_STREQ(mono->logFont.lfFaceName, "Courier New");
    // Adding the monospace record must not move or replace the earlier one, because callers hold
    // pointers to records.
    EXPECT_EQ(Font_GetStandard(nullptr), standard);

    g_Prefs.displayTextSize = 0; // base 6: body text 8 points
    EXPECT_EQ(Font_GetStandard(nullptr)->logFont.lfHeight, -MulDiv(8, dpi, 72));
    Str_Copy(g_Prefs.defaultCharset, "x-sjis", sizeof g_Prefs.defaultCharset - 1);
    EXPECT_EQ(Font_GetStandard(nullptr)->logFont.lfCharSet, 128);

    FormattedDoc doc;
    memset(&doc, 0, sizeof doc);
    // The default character set is still x-sjis at this point, so the code 0 checked below proves
    // that the document's own set is used.
    doc.charset = latin;
    doc.fontSize = 14;
    doc.resolution = 300;
    FontRecord *printed = Font_GetStandard(&doc);
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->logFont.lfHeight, -75); // 18 points at 300 dpi
    EXPECT_EQ(printed->logFont.lfCharSet, 0);
    // 15 points at 300 dpi are 62.5 pixels, which MulDiv rounds to 63.
    EXPECT_EQ(Font_GetMonospace(&doc)->logFont.lfHeight, -MulDiv(15, 300, 72));
}

TEST_F(FontTest, TextRunsKeepTheirFontIndex)
{
    FormattedDoc doc;
    memset(&doc, 0, sizeof doc);
    doc.charset = latin;
    doc.fontSize = 9;
    doc.resolution = 72;

    DocElement heading = TextRun(8, FONT_BOLD | FONT_HEADING);
    FontRecord *record = Font_ForElement(&doc, &heading);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->logFont.lfHeight, -24);
    ASSERT_GE(heading.detail2.font.fontIndex, 0);
    EXPECT_EQ(Font_FromIndex(heading.detail2.font.fontIndex), record);
    // Once chosen the index is used as it stands.
    heading.detail2.font.sizeLevel = 1;
    // The level was changed after the choice and has no effect. Code that restyles a run must set
    // its index back to -1, as is done for the link below.
    EXPECT_EQ(Font_ForElement(&doc, &heading), record);

    // Links are underlined while the setting is on.
    DocElement link = TextRun(3, 0);
    link.flags = DOC_FLAG_LINK;
    EXPECT_EQ(Font_ForElement(&doc, &link)->logFont.lfUnderline, 1);
    g_Prefs.anchorUnderline = 0;
    link.detail2.font.fontIndex = -1;
    EXPECT_EQ(Font_ForElement(&doc, &link)->logFont.lfUnderline, 0);

    // An index from a discarded cache that lies past the new one's end is
    // chosen again rather than read out of range.
    DocElement stale = TextRun(7, 0);
    stale.detail2.font.fontIndex = 500;
    FontRecord *big = Font_ForElement(&doc, &stale);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->logFont.lfHeight, -36);
    EXPECT_LT(stale.detail2.font.fontIndex, Font_CacheCount());

    // Other elements get the document's standard font.
    DocElement image = TextRun(8, FONT_BOLD);
    image.type = DOC_EL_IMAGE;
    // The image carries a size level and the bold flag to show that they are ignored for anything
    // but text.
    EXPECT_EQ(Font_ForElement(&doc, &image), Font_GetStandard(&doc));
    EXPECT_EQ(Font_ForElement(&doc, nullptr), Font_GetStandard(&doc));
}

TEST_F(FontTest, AFontThatCannotBeCreatedIsReportedOnceAndReplaced)
{
    Font_SetCreateFunction(FailingCreate);
    int index = Font_GetForStyle(3, 0, 9, latin, 72);
    // A failed creation still yields a valid index. Its record holds a stock font and that font's
    // metrics, so the line height is not zero.
    ASSERT_GE(index, 0);
    FontRecord *record = Font_FromIndex(index);
    EXPECT_EQ(record->font, (HFONT)GetStockObject(ANSI_VAR_FONT));
    EXPECT_GT(record->metrics.tmHeight, 0);
    EXPECT_EQ(Pending(), "ERROR 0x00000057 - Cannot create size 12 'Times New Roman' font.\r\n");

    ErrWin_FreePending();
    EXPECT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), index);
    EXPECT_EQ(Pending(), ""); // the replacement is cached

    int mono = Font_GetForStyle(3, FONT_FIXED, 9, latin, 72);
    ASSERT_GE(mono, 0);
    // The replacement follows the fixed flag, so fixed-pitch text stays fixed-pitch.
    EXPECT_EQ(Font_FromIndex(mono)->font, (HFONT)GetStockObject(ANSI_FIXED_FONT));
    EXPECT_EQ(Pending(), "ERROR 0x00000057 - Cannot create size 10 'Courier New' font.\r\n");

    // Freeing the cache leaves the stock fonts usable.
    Font_FreeAll();
    LOGFONTA lf;
    // GetObject returns 0 for a handle that is no longer valid.
    EXPECT_GT(GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf), 0);
}

TEST_F(FontTest, NoMemoryGivesNoFont)
{
    // No cache yet: the record, then the cache itself.
    for (int n = 0; n < 2; n++) {
        // The argument is the number of allocations that still succeed: 0 fails the record, 1 lets
        // the record through and fails the cache. Neither may leave an entry behind, so the first
        // success below gets index 0.
        Mem_FailAfter(n);
        EXPECT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), -1) << n;
        Mem_FailAfter(-1);
        EXPECT_EQ(Font_CacheCount(), 0);
    }
    ASSERT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), 0);
    Mem_FailAfter(0);
    EXPECT_EQ(Font_GetForStyle(3, FONT_BOLD, 9, latin, 72), -1);
    EXPECT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), 0); // found without allocating
    Mem_FailAfter(-1);
    EXPECT_EQ(Font_CacheCount(), 1);
    // Both one past the end and -1, the result of a failed request, give null.
    EXPECT_EQ(Font_FromIndex(1), nullptr);
    EXPECT_EQ(Font_FromIndex(-1), nullptr);
}

TEST_F(FontTest, FreeAllMeasuresTabsAgainAndStartsANewCache)
{
    ASSERT_EQ(Style_CreateDefault(), 0);
    StyleSheet *sheet = Style_Get();

    // The tab width is "12345678" in the standard fixed-pitch font.
    FontRecord *mono = Font_GetMonospace(nullptr);
    ASSERT_NE(mono, nullptr);
    HDC dc = GetDC(nullptr);
    // The old font goes back before the DC is released, as GDI expects of a shared screen DC.
    HGDIOBJ old = SelectObject(dc, mono->font);
    SIZE digits;
    GetTextExtentPoint32A(dc, "12345678", 8, &digits);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_GT(digits.cx, 0);
    EXPECT_EQ(sheet->tabWidth, digits.cx);

    const int small = sheet->tabWidth;
    g_Prefs.displayTextSize = 4; // base 18
    Font_FreeAll();
    // The tab width grows with the new base size, yet the cache is empty afterwards: the font
    // needed for measuring does not stay in it.
    EXPECT_EQ(Font_CacheCount(), 0);
    EXPECT_EQ(Font_FromIndex(0), nullptr);
    EXPECT_GT(sheet->tabWidth, small);

    // A later request makes a new cache that starts at index 0.
    EXPECT_EQ(Font_GetForStyle(3, 0, 9, latin, 72), 0);

    // No fixed-pitch font at all: the width of 20.
    Font_FreeAll();
    // The cache must be empty here, since a cached font would be found without allocating and the
    // fallback would not be reached.
    Mem_FailAfter(0);
    Style_MeasureDigits(sheet);
    Mem_FailAfter(-1);
    EXPECT_EQ(sheet->tabWidth, 20);
    Style_MeasureDigits(nullptr);
}

TEST_F(FontTest, ExtentMeasuresAlikeOnBothPaths)
{
    FontRecord *record = Font_GetStandard(nullptr);
    ASSERT_NE(record, nullptr);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, record->font);

    // Wine reports a Windows NT version, so the system's choice is
    // GetTextExtentPointA.
    EXPECT_EQ(Text_ExtentPath(), TEXT_EXTENT_POINT);

    // The path constants serve as the first index, so they have to be 0 and 1.
    SIZE results[2][4];
    const char *texts[] = {"12345678", "a", "abcd", "&a"};
    for (int path : {TEXT_EXTENT_DRAWTEXT, TEXT_EXTENT_POINT}) {
        Text_SetExtentPath(path);
        ASSERT_EQ(Text_ExtentPath(), path);
        // Starting from 7 shows that empty, negative-length and null text set the size to zero
        // instead of leaving it untouched.
        SIZE size = {7, 7};
        EXPECT_EQ(Text_GetExtent(dc, "abc", 0, &size), 1);
        EXPECT_EQ(size.cx, 0);
        EXPECT_EQ(size.cy, 0);
        size = {7, 7};
        Text_GetExtent(dc, "abc", -1, &size);
        EXPECT_EQ(size.cx, 0);
        EXPECT_EQ(size.cy, 0);
        size = {7, 7};
        Text_GetExtent(dc, nullptr, 3, &size);
        EXPECT_EQ(size.cx, 0);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Text_GetExtent(dc, texts[i], (int32_t)strlen(texts[i]), &results[path][i]),
                      1);
            EXPECT_GT(results[path][i].cx, 0) << path << " " << texts[i];
            EXPECT_EQ(results[path][i].cy, record->metrics.tmHeight) << path << " " << texts[i];
        }
        EXPECT_LT(results[path][1].cx, results[path][2].cx);
        // '&' is measured as a character, not taken as a mnemonic prefix.
        EXPECT_GT(results[path][3].cx, results[path][1].cx);
        // Only the given length is measured.
        SIZE part;
        Text_GetExtent(dc, "abcdef", 4, &part);
        EXPECT_EQ(part.cx, results[path][2].cx);
    }
    // Both paths must agree to the pixel, or the same page would be laid out differently depending
    // on the path chosen.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(results[0][i].cx, results[1][i].cx) << texts[i];
        EXPECT_EQ(results[0][i].cy, results[1][i].cy) << texts[i];
    }
    // TearDown deletes the cached fonts, and a font must not be selected into a DC when it is
    // deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

} // namespace
