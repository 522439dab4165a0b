// The painter, probed pixel by pixel: documents built by hand are painted
// into a 32-bit DIB section whose memory context is the record's device
// context.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string.h>

#include "core/atom.h"
#include "core/list.h"
#include "core/prefs.h"
#include "document/color.h"
#include "document/doc.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/intarray.h"
#include "document/layout.h"
#include "document/paint.h"
#include "document/style.h"
#include "document/textpool.h"
#include "media/dib.h"
#include "media/image.h"
#include "ui/app.h"
#include "ui/winrec.h"

namespace {

const int kWidth = 200, kHeight = 120;
// Differs from the background colour set in SetUp, so a pixel painted with the background can be
// told from one never touched.
const COLORREF kPaper = RGB(1, 2, 3); // what the window would have laid down

// Holds a complete window record and document without a window, a parser or a layout. A test adds
// elements with their rectangles, puts them on lines, paints, and reads the pixels back. Nothing
// is drawn until lines exist, so Lines or OneLine comes before PaintAll, and OneLine after the
// last Add it is to cover.
class Paint : public ::testing::Test {
protected:
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    // Points into the bitmap's own memory, so it is good only until the bitmap is deleted.
    uint32_t *bits = nullptr;
    WindowRecord window = {};
    FormattedDoc doc = {};
    // Stays null unless UsePrinterSheet made a copy. Only such a copy is freed in TearDown, never
    // the shared default sheet.
    StyleSheet *printSheet = nullptr;

    // Runs once for each fixture class that has tests, so also for those derived from this one.
    static void SetUpTestSuite()
    {
        g_App.instance = GetModuleHandleA(nullptr);
        Pref_SetDefaults();
        ASSERT_EQ(0, Style_CreateDefault());
        // Only drawing is supplied. Every rectangle in these tests is set by hand, so no text has
        // to be measured for a layout.
        TextPool_SetDeviceOps(TextPool_Draw, nullptr, nullptr);
    }

    void SetUp() override
    {
        // Tests change the settings as they go, so each one starts from the defaults again.
        Pref_SetDefaults();
        // The colours all differ, so a single pixel tells which setting it was painted with.
        g_Prefs.textColor = RGB(10, 20, 30);
        g_Prefs.backgroundColor = RGB(250, 240, 230);
        g_Prefs.anchorColor = RGB(0, 0, 255);
        g_Prefs.visitedAnchorColor = RGB(0, 128, 128);
        g_Prefs.highlightColor = RGB(0, 128, 0);
        g_Prefs.useSystemColors = 0;
        g_Prefs.ignoreDocumentAttributes = 0;

        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        ASSERT_NE(nullptr, bitmap);
        bits = (uint32_t *)pixels;
        dc = CreateCompatibleDC(nullptr);
        // The bitmap a new context comes with is kept, because it has to be put back before ours
        // can be deleted.
        oldBitmap = SelectObject(dc, bitmap);
        Clear();

        window.kind = WIN_KIND_BROWSER;
        window.dc = dc;
        window.currentDoc = &doc;

        ASSERT_EQ(0, TextPool_Init(&doc.text));
        ASSERT_EQ(0, DocElements_Init(&doc.elements, 64));
        // The shared default sheet; the document does not own it.
        doc.style = Style_Get();
        doc.fontSize = 12;
        doc.resolution = 96;
        doc.charset = Atom_Intern("iso-8859-1");
        // The document starts with the colours of the settings and with no COLOR_SET flag. A test
        // that wants the page to have given a colour sets both the colour and its flag.
        doc.visitedColor = g_Prefs.visitedAnchorColor;
        doc.linkColor = g_Prefs.anchorColor;
        doc.textColor = g_Prefs.textColor;
        doc.backgroundColor = g_Prefs.backgroundColor;
        // Start and end are the same position, so the selection is empty.
        doc.selStart = doc.selEnd = DocPos{-1, -1};
        // The painter writes the element it found here. Since 0 is a real answer, -1 tells that
        // nothing has been written yet.
        doc.firstShown = -1;
        // Element 0 stands for the document's first, empty element.
        ASSERT_EQ(0, DocElements_Append(&doc.elements, DOC_EL_BREAK));
    }

    void TearDown() override
    {
        // These lines come from new[] in Lines, so they are released with delete[] and not by the
        // layout's allocator.
        delete[] doc.lines;
        if (doc.floatingImages) {
            // The entries are element numbers in pointer form, so there is nothing behind them to
            // free. The loop stops at a null entry; number 0 is the opening break and never a
            // floating image, so it cannot stop early.
            while (List_RemoveLastObject(doc.floatingImages)) {}
            List_Free(doc.floatingImages);
        }
        DocTables_FreeAll(&doc.tables);
        DocElements_Free(&doc.elements);
        TextPool_Free(&doc.text);
        if (printSheet) Style_FreeCopy(printSheet);
        // The order matters: the bitmap leaves the context first, then the context goes, then the
        // bitmap, which could not be deleted while selected.
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }

    void Clear()
    {
        for (int i = 0; i < kWidth * kHeight; i++) bits[i] = Pack(kPaper);
    }
    // A COLORREF keeps red in its lowest byte, while a 32-bit DIB pixel keeps blue there. RGB(1,
    // 2, 3) is 0x030201 and becomes 0x010203.
    static uint32_t Pack(COLORREF c)
    {
        return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
    }
    // Undoes Pack and drops the fourth byte, so the result compares equal to a plain RGB() value
    // even where the colour was made with Color_PaletteRGB. The flush makes sure that drawing
    // still waiting in GDI's batch has reached the memory.
    COLORREF At(int x, int y)
    {
        GdiFlush();
        uint32_t v = bits[y * kWidth + x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    // The commonest colour other than the paper in a region, or the paper.
    COLORREF Ink(int left, int top, int right, int bottom)
    {
        GdiFlush();
        std::map<COLORREF, int> counts;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++)
                if (At(x, y) != kPaper) counts[At(x, y)]++;
        // Smoothed letter edges give many mixed colours, each on few pixels, so the most frequent
        // one is the colour the text was drawn in. On a tie the lower value wins, since the map is
        // sorted and only a greater count replaces the best.
        COLORREF best = kPaper;
        int most = 0;
        for (auto &entry : counts)
            if (entry.second > most) best = entry.first, most = entry.second;
        return best;
    }
    // The right and bottom edges are not counted, as in a GDI rectangle: 0 to 10 covers ten
    // columns.
    int CountOf(COLORREF color, int left, int top, int right, int bottom)
    {
        GdiFlush();
        int n = 0;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++) n += At(x, y) == color;
        return n;
    }
    bool Untouched()
    {
        return CountOf(kPaper, 0, 0, kWidth, kHeight) == kWidth * kHeight;
    }

    // Appends to the chain in the order of the calls, which is also the order in which the
    // painter's walk meets the elements. EXPECT is used because gtest's ASSERT cannot stand in a
    // function that returns a value.
    int32_t Add(int type, int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        int32_t index = DocElements_Append(&doc.elements, type);
        EXPECT_GE(index, 0);
        DocElement *e = &doc.elements.data[index];
        e->rect = {left, top, right, bottom};
        return index;
    }
    // Looks the element up again on every use, so a test keeps the index and holds no reference
    // into the array while more elements are added.
    DocElement &El(int32_t index) { return doc.elements.data[index]; }
    // The text goes to the end of the pool, so its offset is the pool's length before the append:
    // with 6 bytes already there, the next run starts at offset 6.
    void SetText(int32_t index, const char *text)
    {
        uint32_t offset = (uint32_t)TextPool_Length(&doc.text);
        int32_t n = TextPool_Append(&doc.text, text, 0);
        DocElement_SetText(&El(index), offset, (uint32_t)n);
    }
    // One line per {first, last, top, bottom}.
    void Lines(std::initializer_list<LayoutLine> lines)
    {
        // A test may set its lines more than once, so the earlier array is given back first.
        delete[] doc.lines;
        doc.lines = new LayoutLine[lines.size()];
        int32_t n = 0;
        for (const LayoutLine &line : lines) doc.lines[n++] = line;
        doc.lineCount = n;
        doc.lineCapacity = n;
        // An index, not a count: three lines give 2. An empty list gives -1, the same as a
        // document without a layout.
        doc.lastValidLine = n - 1;
    }
    // Everything on one line that covers the bitmap.
    void OneLine() { Lines({{1, doc.elements.last, 0, kHeight}}); }
    // Paints the whole bitmap in window coordinates; a test that scrolls sets window.scrollY
    // beforehand.
    void PaintAll(int printing = 0)
    {
        RECT all = {0, 0, kWidth, kHeight};
        Paint_DisplayList(&window, &all, 0, printing);
        GdiFlush();
    }
    // To be called once in a test, before painting: the copy is remembered in a single pointer,
    // and TearDown frees that one.
    void UsePrinterSheet(int32_t resolution)
    {
        printSheet = Style_ScaleForPrinter(resolution);
        ASSERT_NE(nullptr, printSheet);
        doc.style = printSheet;
    }
};

// --- Colour rules ----------------------------------------------------------

TEST_F(Paint, TextColourRules)
{
    const COLORREF docText = Color_PaletteRGB(1, 1, 1), docLink = Color_PaletteRGB(2, 2, 2),
                   docVisited = Color_PaletteRGB(3, 3, 3), own = Color_PaletteRGB(4, 4, 4);
    // Taken together the cases give an order: a highlight beats everything, then the run's own
    // colour, then the link colours, then plain text. At each step the document's colour counts
    // only if its flag is set and attributes are not ignored. System colours touch plain text
    // alone, and only where the page gave no colour.
    struct Case {
        const char *what;
        uint32_t elementFlags;
        uint32_t docFlags;
        int ignore;
        int system;
        COLORREF expected;
    } cases[] = {
        {"plain text, settings", 0, 0, 0, 0, RGB(10, 20, 30)},
        {"plain text, system colours", 0, 0, 0, 1, GetSysColor(COLOR_WINDOWTEXT)},
        {"plain text, TEXT given", 0, COLOR_SET_TEXT, 0, 1, docText},
        {"plain text, TEXT ignored", 0, COLOR_SET_TEXT, 1, 0, RGB(10, 20, 30)},
        {"link, settings", DOC_FLAG_LINK, 0, 0, 0, RGB(0, 0, 255)},
        {"link, LINK given", DOC_FLAG_LINK, COLOR_SET_LINK, 0, 0, docLink},
        {"link, only VLINK given", DOC_FLAG_LINK, COLOR_SET_VLINK, 0, 0, RGB(0, 0, 255)},
        {"visited, only VLINK given", DOC_FLAG_LINK | DOC_FLAG_VISITED, COLOR_SET_VLINK, 0, 0,
         docVisited},
        {"visited, only LINK given", DOC_FLAG_LINK | DOC_FLAG_VISITED, COLOR_SET_LINK, 0, 0,
         RGB(0, 128, 128)},
        {"link, LINK ignored", DOC_FLAG_LINK, COLOR_SET_LINK, 1, 0, RGB(0, 0, 255)},
        {"visited, VLINK ignored", DOC_FLAG_LINK | DOC_FLAG_VISITED, COLOR_SET_VLINK, 1, 0,
         RGB(0, 128, 128)},
        {"link keeps anchor colour under system colours", DOC_FLAG_LINK, 0, 0, 1,
         RGB(0, 0, 255)},
        {"HL inside a link", DOC_FLAG_LINK | DOC_FLAG_HIGHLIGHT, COLOR_SET_LINK, 0, 0,
         RGB(0, 128, 0)},
        {"HL over an own colour", DOC_FLAG_HIGHLIGHT | DOC_FLAG_COLOR, 0, 0, 0, RGB(0, 128, 0)},
        {"own FONT colour", DOC_FLAG_COLOR, COLOR_SET_TEXT, 0, 0, own},
        {"own FONT colour inside a link", DOC_FLAG_COLOR | DOC_FLAG_LINK, COLOR_SET_LINK, 0, 0,
         own},
    };
    // All three document colours are filled in for every case, so only the flags can decide
    // whether one is used. In "link, only VLINK given" the link colour is there and must still be
    // passed over.
    doc.textColor = docText;
    doc.linkColor = docLink;
    doc.visitedColor = docVisited;
    int32_t run = Add(DOC_EL_TEXT, 0, 0, 10, 10);
    El(run).detail1.color = own;
    for (const Case &c : cases) {
        El(run).flags = c.elementFlags;
        doc.flags = c.docFlags;
        g_Prefs.ignoreDocumentAttributes = c.ignore;
        g_Prefs.useSystemColors = c.system;
        // Asks the rule directly instead of painting, so one element can serve all cases and no
        // lines are needed.
        EXPECT_EQ(c.expected, Paint_TextColor(&El(run), &doc)) << c.what;
    }
}

TEST_F(Paint, DrawnLinkTextTakesItsColour)
{
    int32_t plain = Add(DOC_EL_TEXT, 4, 4, 150, 40);
    SetText(plain, "WWWWWW");
    // The run names no font record, only a size level, so the font has to be found while painting.
    El(plain).detail2.font.fontIndex = -1;
    El(plain).detail2.font.sizeLevel = 3;
    int32_t link = Add(DOC_EL_TEXT, 4, 60, 150, 100);
    SetText(link, "WWWWWW");
    El(link).detail2.font.fontIndex = -1;
    El(link).detail2.font.sizeLevel = 3;
    El(link).flags = DOC_FLAG_LINK | DOC_FLAG_VISITED;
    doc.visitedColor = Color_PaletteRGB(200, 0, 100);
    // Only the visited colour is marked as given by the page. The plain run above must therefore
    // keep the colour of the settings while this link takes the document's.
    doc.flags = COLOR_SET_VLINK;
    OneLine();
    PaintAll();
    EXPECT_EQ(RGB(10, 20, 30), Ink(0, 0, kWidth, 50));
    EXPECT_EQ(RGB(200, 0, 100), Ink(0, 55, kWidth, kHeight));
}

TEST_F(Paint, ThreeDColoursAvoidTheBackground)
{
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW),
                   face = GetSysColor(COLOR_BTNFACE);
    // If the system drew both edges in one colour, the cases below could not tell them apart.
    ASSERT_NE(light & 0xFFFFFF, dark & 0xFFFFFF);
    ImageRecord background = {};
    BITMAPINFO header = {};
    // Whichever edge colour equals the background is replaced by the button face; the other stays.
    // The background meant is the page's own, or the one from the settings if the page's is
    // missing or ignored, or the system's window colour. In the image case page and settings both
    // equal the highlight, and yet only the window colour counts.
    struct Case {
        const char *what;
        uint32_t docFlags;
        COLORREF docBackground;
        COLORREF settingBackground;
        int ignore, system, image;
        COLORREF expectLight, expectDark;
    } cases[] = {
        {"BGCOLOR equals the highlight", COLOR_SET_BACKGROUND,
         Color_PaletteRGB(GetRValue(light), GetGValue(light), GetBValue(light)), RGB(9, 9, 9), 0,
         0, 0, face, dark},
        {"BGCOLOR equals the shadow", COLOR_SET_BACKGROUND, dark, RGB(9, 9, 9), 0, 0, 0, light,
         face},
        {"setting equals the highlight", 0, RGB(9, 9, 9), light, 0, 0, 0, face, dark},
        {"BGCOLOR ignored", COLOR_SET_BACKGROUND, light, RGB(9, 9, 9), 1, 0, 0, light, dark},
        {"system window colour", 0, RGB(9, 9, 9), light, 0, 1, 0,
         (GetSysColor(COLOR_WINDOW) & 0xFFFFFF) == (light & 0xFFFFFF) ? face : light, dark},
        {"background image shows", COLOR_SET_BACKGROUND, light, light, 0, 0, 1,
         (GetSysColor(COLOR_WINDOW) & 0xFFFFFF) == (light & 0xFFFFFF) ? face : light, dark},
    };
    for (const Case &c : cases) {
        doc.flags = c.docFlags;
        doc.backgroundColor = c.docBackground;
        g_Prefs.backgroundColor = c.settingBackground;
        g_Prefs.ignoreDocumentAttributes = c.ignore;
        g_Prefs.useSystemColors = c.system;
        // The record has a header only in the image case, and the document points to it only then.
        background.header = c.image ? &header : nullptr;
        doc.backgroundImage = c.image ? &background : nullptr;
        COLORREF hi = 0, lo = 0;
        Paint_3DColors(&window, &hi, &lo);
        EXPECT_EQ(c.expectLight, hi) << c.what;
        EXPECT_EQ(c.expectDark, lo) << c.what;
    }
    // The record is a local variable while the document lives on into TearDown, so the pointer is
    // taken back.
    doc.backgroundImage = nullptr;
}

// --- Rules -----------------------------------------------------------------

TEST_F(Paint, RuleIsAnEngravedFrame)
{
    COLORREF light, dark;
    // The edge colours depend on the system's scheme, so they are asked for rather than written
    // down.
    Paint_3DColors(&window, &light, &dark);
    // Right and bottom lie just outside, so the last column painted is 109 and the last row 29.
    int32_t rule = Add(DOC_EL_RULE, 10, 20, 110, 30);
    El(rule).detail1.rule.thickness = 10;
    El(rule).align = DOC_ALIGN_CENTER;
    OneLine();
    PaintAll();
    EXPECT_EQ(dark, At(50, 20));   // top line
    EXPECT_EQ(dark, At(10, 25));   // left line
    EXPECT_EQ(dark, At(10, 29));   // the left line runs to the bottom
    EXPECT_EQ(light, At(109, 25)); // right line
    EXPECT_EQ(light, At(50, 29));  // bottom line
    // One pixel below the top row the right edge is already light, so only the corner itself can
    // belong to the dark line.
    EXPECT_EQ(light, At(109, 21));
    EXPECT_EQ(kPaper, At(50, 25)); // the inside is not painted
    EXPECT_EQ(kPaper, At(110, 25));
    EXPECT_EQ(kPaper, At(50, 30));
}

TEST_F(Paint, NoShadeRuleIsFilledWithThePlainTextColour)
{
    int32_t rule = Add(DOC_EL_RULE, 10, 20, 110, 30);
    El(rule).detail1.rule.thickness = 10;
    El(rule).flags = DOC_FLAG_RULE_NOSHADE;
    OneLine();
    doc.textColor = Color_PaletteRGB(90, 80, 70);
    doc.flags = COLOR_SET_TEXT;
    PaintAll();
    // The rule covers 100 x 10 pixels. Counting over the whole bitmap shows both that it is filled
    // and that nothing was painted outside it.
    EXPECT_EQ(100 * 10, CountOf(RGB(90, 80, 70), 0, 0, kWidth, kHeight));
    EXPECT_EQ(RGB(90, 80, 70), At(10, 20));
    EXPECT_EQ(RGB(90, 80, 70), At(109, 29));
}

TEST_F(Paint, RuleEdgesAgainstAMatchingBackgroundUseTheButtonFace)
{
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    doc.flags = COLOR_SET_BACKGROUND;
    doc.backgroundColor = Color_PaletteRGB(GetRValue(light), GetGValue(light), GetBValue(light));
    int32_t rule = Add(DOC_EL_RULE, 10, 20, 110, 30);
    El(rule).detail1.rule.thickness = 10;
    OneLine();
    PaintAll();
    // The right edge would vanish in this background, so it takes the face colour. The shadow edge
    // does not match and stays as it is.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), At(109, 25));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), At(50, 20));
}

// --- Images ----------------------------------------------------------------

class PaintImage : public Paint {
protected:
    ImageRecord image = {};
    BITMAPINFO header = {};
    // The tests of decoded images read the arguments kept in DIB_LastCall() and not the picture
    // itself, so rows only has to point somewhere.
    uint8_t pixels[4] = {};
    int32_t element = -1;

    // The base comes first, since it prepares the element array this adds to. The rectangle is 100
    // x 60 and the border 2, which leaves 96 x 56 inside: the size a picture must have to be drawn
    // on the screen.
    void SetUp() override
    {
        Paint::SetUp();
        image.transparent = -1;
        element = Add(DOC_EL_IMAGE, 20, 20, 120, 80);
        El(element).detail2.image = &image;
        El(element).border = 2;
        El(element).align = DOC_ALIGN_BOTTOM;
        OneLine();
    }
    // Clears the flags, so the image counts as neither failed nor still being fetched. A test that
    // wants a partly loaded image sets IMAGE_FETCHING after this call, not before.
    void Decoded(int32_t width, int32_t height)
    {
        image.flags = 0;
        image.width = width;
        image.height = height;
        image.header = &header;
        image.rows = pixels;
    }
};

TEST_F(PaintImage, FailedImageShowsItsTextCrossedOutInRed)
{
    image.flags = IMAGE_FAILED;
    SetText(element, "Broken picture");
    PaintAll();
    const COLORREF red = RGB(255, 0, 0), frame = RGB(10, 20, 30);
    // The border: four strips two pixels wide in the plain-text colour.
    EXPECT_EQ(frame, At(20, 50));
    EXPECT_EQ(frame, At(21, 50));
    EXPECT_EQ(frame, At(119, 50));
    EXPECT_EQ(frame, At(70, 20));
    EXPECT_EQ(frame, At(70, 79));
    // The third column is free again, so the border is exactly two pixels wide.
    EXPECT_NE(frame, At(22, 50));
    // The cross from corner to corner inside the border.
    EXPECT_EQ(red, At(23, 23));
    EXPECT_EQ(red, At(117, 23));
    // Looks at the middle, where the two diagonals meet, to make sure the lines run through and
    // not only start at the corners.
    EXPECT_GT(CountOf(red, 60, 40, 80, 60), 4);
    // The first pixel inside the border stays free; the cross begins one further in, at (23, 23).
    EXPECT_EQ(kPaper, At(22, 22));
    // The text, drawn from inside the border, in the text colour.
    EXPECT_GT(CountOf(frame, 24, 24, 118, 50), 10);
}

// A failed image without text leaves no trace at all, neither border nor cross.
TEST_F(PaintImage, WithoutAlternativeTextNothingIsDrawn)
{
    image.flags = IMAGE_FAILED;
    PaintAll();
    EXPECT_TRUE(Untouched());
}

TEST_F(PaintImage, DockedImageIsNeverDrawn)
{
    image.flags = IMAGE_FAILED;
    // The text is what would make a failed image visible, so an empty result here comes from the
    // docked alignment alone.
    SetText(element, "Docked");
    El(element).align = DOC_ALIGN_DOCK_TOP;
    PaintAll();
    EXPECT_TRUE(Untouched());
}

TEST_F(PaintImage, DecodedImageOfAnotherSizeShowsItsPlaceholderWithoutCross)
{
    Decoded(50, 50); // the rectangle holds 96 x 56 inside the border
    SetText(element, "Later");
    // The call log lasts from test to test, so only a change in its count tells whether this paint
    // drew the image.
    int before = DIB_LastCall()->calls;
    PaintAll();
    EXPECT_EQ(before, DIB_LastCall()->calls);
    EXPECT_EQ(RGB(10, 20, 30), At(20, 50));
    // Red belongs to failed images. This one is sound and only has the wrong size for its
    // rectangle, so it gets the border and the text alone.
    EXPECT_EQ(0, CountOf(RGB(255, 0, 0), 0, 0, kWidth, kHeight));
    EXPECT_GT(CountOf(RGB(10, 20, 30), 24, 24, 118, 50), 10);
}

TEST_F(PaintImage, ReadyImageIsDrawnInsideItsBorder)
{
    Decoded(96, 56);
    image.transparent = 3;
    PaintAll();
    const DIBCallLog *call = DIB_LastCall();
    // On the screen the call takes the element's whole rectangle, with the border as a separate
    // argument. The source size must then equal the inside: 120 - 20 - 2 * 2 = 96 by 80 - 20 - 2 *
    // 2 = 56.
    EXPECT_EQ(20, call->left);
    EXPECT_EQ(20, call->top);
    EXPECT_EQ(120, call->right);
    EXPECT_EQ(80, call->bottom);
    EXPECT_EQ(2, call->border);
    EXPECT_EQ(96, call->sourceWidth);
    EXPECT_EQ(56, call->sourceHeight);
    EXPECT_EQ(3, call->transparent);
    EXPECT_EQ(RGB(10, 20, 30), At(20, 50)); // border of an image that is no link
}

TEST_F(PaintImage, FirstPassDrawsOnlyTheRowsDecoded)
{
    Decoded(96, 56);
    image.flags = IMAGE_FETCHING;
    image.firstPass = 1;
    // Seven of the 56 rows have arrived.
    image.rowsReady = 7;
    window.scrollY = 5;
    PaintAll();
    const DIBCallLog *call = DIB_LastCall();
    // Document coordinates: the service takes the scroll offsets off.
    EXPECT_EQ(20, call->top);
    // The rectangle passed on includes the border above and below, so seven rows need 20 + 4 + 7 =
    // 31.
    EXPECT_EQ(20 + 2 * 2 + 7, call->bottom);
    EXPECT_EQ(0, call->sourceY);
    EXPECT_EQ(7, call->sourceHeight);
}

TEST_F(PaintImage, ProgressiveRowsFollowTheDecoder)
{
    Decoded(96, 56);
    image.flags = IMAGE_FETCHING;
    image.firstPass = 1;
    // Rows 0 to 9 are on the screen and 25 are decoded, so rows 10 to 24 are due: 15 rows from y =
    // 30 to 49, the bottom again including both borders.
    image.rowsPainted = 10;
    image.rowsReady = 25;
    Paint_ImageElement(&window, element);
    const DIBCallLog *call = DIB_LastCall();
    EXPECT_EQ(20 + 10, call->top);
    EXPECT_EQ(20 + 4 + 25, call->bottom);
    EXPECT_EQ(10, call->sourceY);
    EXPECT_EQ(15, call->sourceHeight);

    // A new pass first redraws the old rows below, then from the top.
    image.firstPass = 0;
    image.pass = 2;
    // The last pass painted is 1 while the decoder is in pass 2, and that difference is what
    // starts the repaint from the top.
    image.passPainted = 1;
    image.rowsPainted = 40;
    image.rowsReady = 12;
    // The pointer leads to the living log, so its count and arguments change with the next paint.
    // The count is saved here to show that two calls follow; the arguments checked afterwards are
    // those of the second.
    int before = call->calls;
    Paint_ImageElement(&window, element);
    EXPECT_EQ(before + 2, call->calls);
    EXPECT_EQ(20, call->top);
    EXPECT_EQ(20 + 4 + 12, call->bottom);
    EXPECT_EQ(0, call->sourceY);
    EXPECT_EQ(12, call->sourceHeight);
}

// The frame of a linked image follows the colour rules of link text: the
// document's link colours only while document attributes are honoured.
TEST_F(PaintImage, LinkBorderTakesTheLinkColours)
{
    Decoded(96, 56);
    doc.linkColor = Color_PaletteRGB(0, 0, 200);
    doc.visitedColor = Color_PaletteRGB(100, 0, 0);
    doc.flags = COLOR_SET_LINK | COLOR_SET_VLINK;
    // An image with a map takes the colour of an unvisited link though it carries no link flag.
    // The last case has neither and falls back to the plain text colour.
    struct Case {
        uint32_t flags;
        int ignore;
        COLORREF expected;
    } cases[] = {
        {DOC_FLAG_LINK, 0, RGB(0, 0, 200)},
        {DOC_FLAG_LINK | DOC_FLAG_VISITED, 0, RGB(100, 0, 0)},
        {DOC_FLAG_USEMAP, 0, RGB(0, 0, 200)},
        {DOC_FLAG_LINK, 1, RGB(0, 0, 255)},
        {DOC_FLAG_LINK | DOC_FLAG_VISITED, 1, RGB(0, 128, 128)},
        {DOC_FLAG_USEMAP, 1, RGB(0, 0, 255)},
        {0, 0, RGB(10, 20, 30)},
    };
    for (const Case &c : cases) {
        // Wipes out the border of the case before, so an old pixel cannot pass for a new one.
        Clear();
        El(element).flags = c.flags;
        g_Prefs.ignoreDocumentAttributes = c.ignore;
        PaintAll();
        EXPECT_EQ(c.expected, At(21, 30)) << c.flags << " ignore " << c.ignore;
    }
}

TEST_F(PaintImage, PrintingScalesTheBorderAndTheImage)
{
    UsePrinterSheet(300);
    Decoded(10, 10); // any size: a printed image is scaled
    PaintAll(1);
    const DIBCallLog *call = DIB_LastCall();
    // 2 x 300 / 72 = 8.33: eight pixels.
    EXPECT_EQ(20 + 8, call->left);
    EXPECT_EQ(20 + 8, call->top);
    EXPECT_EQ(120 - 8, call->right);
    EXPECT_EQ(80 - 8, call->bottom);
    EXPECT_EQ(10, call->sourceWidth);
    // Eight columns from 20 end at 27, so 27 still belongs to the border and 28 no longer does.
    EXPECT_EQ(RGB(10, 20, 30), At(27, 50));
    EXPECT_NE(RGB(10, 20, 30), At(28, 50));
}

// --- Tables ----------------------------------------------------------------

class PaintTable : public Paint {
protected:
    // Element numbers, set by Build; the table's record has a number of its own in doc.tables.
    int32_t table = -1, cell = -1;

    // A table frame (10, 10)-(110, 70) with one cell (30, 30)-(70, 50); the
    // column and row edges give the same frame to the table layout.
    void Build(int threeD, int tableBorder, int cellBorder)
    {
        table = Add(DOC_EL_TABLE, 10, 10, 110, 70);
        int32_t record = DocTables_Add(&doc.tables);
        ASSERT_GE(record, 0);
        TableRecord *t = DocTables_At(&doc.tables, record);
        t->threeD = (uint8_t)threeD;
        // A column has an edge on each side, so one column needs two entries, and the rows
        // likewise.
        IntArray_Push(&t->columnEdges, 10);
        IntArray_Push(&t->columnEdges, 110);
        IntArray_Push(&t->rowEdges, 10);
        IntArray_Push(&t->rowEdges, 70);
        t->columnCount = 1;
        t->rowCount = 1;
        El(table).detail1.index = record;
        El(table).border = (uint8_t)tableBorder;
        cell = Add(DOC_EL_CELL, 30, 30, 70, 50);
        // The cell names the table's element, not its record. The way to the record, and so to
        // threeD, leads from the cell to the table element and on through its detail1.index.
        El(cell).detail2.index = table;
        El(cell).border = (uint8_t)cellBorder;
        El(cell).hasBackground = 1;
        El(cell).background = Color_PaletteRGB(0, 200, 0);
        OneLine();
    }
};

TEST_F(PaintTable, RaisedTableWithSunkenCells)
{
    Build(1, 2, 1);
    COLORREF light, dark;
    Paint_3DColors(&window, &light, &dark);
    PaintAll();
    // Table: light above and left, dark below and right, two pixels wide.
    EXPECT_EQ(light, At(50, 10));
    EXPECT_EQ(light, At(50, 11));
    EXPECT_EQ(light, At(10, 40));
    EXPECT_EQ(light, At(11, 40));
    // The third column is paper again: the bevel is two pixels wide and the table has no
    // background of its own.
    EXPECT_EQ(kPaper, At(12, 40));
    EXPECT_EQ(dark, At(108, 40));
    EXPECT_EQ(dark, At(109, 40));
    EXPECT_EQ(dark, At(50, 68));
    EXPECT_EQ(dark, At(50, 69));
    EXPECT_EQ(kPaper, At(50, 60));
    // Cell: its background, then dark above and left, light below and right.
    EXPECT_EQ(dark, At(50, 30));
    EXPECT_EQ(dark, At(30, 40));
    EXPECT_EQ(light, At(69, 40));
    EXPECT_EQ(light, At(50, 49));
    // The cell's middle shows its background, and the edges checked above lie over it.
    EXPECT_EQ(RGB(0, 200, 0), At(50, 40));
}

TEST_F(PaintTable, FlatTableHasOutlinesAndInsetCellBackground)
{
    Build(0, 1, 1);
    PaintAll();
    const COLORREF pen = RGB(0, 0, 0); // the context's default pen
    EXPECT_EQ(pen, At(50, 10));
    EXPECT_EQ(pen, At(10, 40));
    // The table layout may end a flat frame a pixel short.
    EXPECT_TRUE(At(110, 40) == pen || At(109, 40) == pen);
    EXPECT_TRUE(At(50, 70) == pen || At(50, 69) == pen);
    EXPECT_EQ(pen, At(50, 30)); // the cell's outline over its background
    EXPECT_EQ(pen, At(30, 40));
    // One pixel inside the outline the background begins.
    EXPECT_EQ(RGB(0, 200, 0), At(50, 31));
    EXPECT_EQ(RGB(0, 200, 0), At(31, 40));
}

TEST_F(PaintTable, TableWithoutBorderDrawsOnlyItsBackground)
{
    Build(1, 0, 0);
    // The record is found through the element, the same way the painter gets to it.
    TableRecord *t = DocTables_At(&doc.tables, El(table).detail1.index);
    t->hasBackground = 1;
    t->background = Color_PaletteRGB(200, 200, 0);
    PaintAll();
    // First and last pixel of the frame: without a border the background reaches every edge.
    EXPECT_EQ(RGB(200, 200, 0), At(10, 10));
    EXPECT_EQ(RGB(200, 200, 0), At(109, 69));
    EXPECT_EQ(RGB(0, 200, 0), At(30, 30)); // a 3-D table's cell fills to its edge
}

TEST_F(PaintTable, PrintedBevelScalesWithTheResolution)
{
    // The sheet is put in place before painting, because the width of the bevel is worked out from
    // its resolution.
    UsePrinterSheet(300);
    Build(1, 1, 0);
    COLORREF light, dark;
    Paint_3DColors(&window, &light, &dark);
    PaintAll(1);
    // 1 x 300 / 72 = 4 pixels.
    EXPECT_EQ(light, At(50, 13));
    EXPECT_NE(light, At(50, 14));
    // Four columns at the right edge, 106 to 109, are dark; 105 is free.
    EXPECT_EQ(dark, At(106, 40));
    EXPECT_NE(dark, At(105, 40));
}

// --- The walk --------------------------------------------------------------

// NOSHADE rules make every drawn element visible as a filled bar.
class PaintWalk : public Paint {
protected:
    // Each bar is 10 pixels high, so bars placed 20 apart never touch and each can be probed by
    // itself.
    int32_t Bar(int32_t top)
    {
        int32_t rule = Add(DOC_EL_RULE, 0, top, 100, top + 10);
        El(rule).detail1.rule.thickness = 10;
        El(rule).flags = DOC_FLAG_RULE_NOSHADE;
        return rule;
    }
    // Probes the middle of a bar. The position is that in the bitmap, so after scrolling the
    // caller takes the offset off.
    int Drawn(int32_t top) { return At(50, top + 5) == RGB(10, 20, 30); }
};

TEST_F(PaintWalk, DocumentWithoutLinesPaintsNothing)
{
    Bar(0);
    PaintAll();
    EXPECT_TRUE(Untouched());
    // The second half has a line in the array but declares none valid. The array alone must not be
    // enough to start the walk.
    Lines({{1, 1, 0, 10}});
    doc.lastValidLine = -1;
    PaintAll();
    EXPECT_TRUE(Untouched());
}

// The window's side comes through the paint host alone: without one the
// painter sees no context, no window and no scroll, and draws nothing.
TEST_F(PaintWalk, WithoutTheWindowsHostNothingIsDrawn)
{
    int32_t a = Bar(0);
    Lines({{a, a, 0, 10}});
    // Copied by value before the host is taken away, so what is put back does not depend on what
    // Paint_Host() leads to by then.
    const PaintHost installed = *Paint_Host();
    Paint_SetHost(nullptr);
    PaintAll();
    EXPECT_TRUE(Untouched());
    PaintView view;
    Paint_GetView(&window, &view);
    // The document still comes from the window record itself, while the device context needs the
    // host.
    EXPECT_EQ(&doc, view.currentDoc);
    EXPECT_EQ(nullptr, view.dc);
    Paint_SetHost(&installed);
    // The same paint succeeds once the host is back, so the empty result above was due to the host
    // alone.
    PaintAll();
    EXPECT_TRUE(Drawn(0));
}

TEST_F(PaintWalk, OnlyTheLinesThatCrossTheRectangleAreWalked)
{
    int32_t a = Bar(0), b = Bar(20), c = Bar(40);
    // An element after the last line's end in the chain is not reached.
    int32_t stray = Bar(80);
    Lines({{a, a, 0, 10}, {b, b, 20, 30}, {c, c, 40, 50}});
    // Top 15 lies between the first two lines and bottom 35 between the last two, so only the
    // second line crosses.
    RECT second = {0, 15, kWidth, 35};
    Paint_DisplayList(&window, &second, 0, 0);
    EXPECT_FALSE(Drawn(0));
    EXPECT_TRUE(Drawn(20));
    EXPECT_FALSE(Drawn(40));
    EXPECT_FALSE(Drawn(80));
    EXPECT_EQ(0, doc.firstShown); // at the top of the document

    // Below the last line: the walk starts at the last line and ends with
    // its last element.
    Clear();
    // The stray bar at 80 lies inside this rectangle, so it would show if the walk went on past
    // the last line's end.
    RECT below = {0, 60, kWidth, kHeight};
    Paint_DisplayList(&window, &below, 0, 0);
    EXPECT_FALSE(Drawn(40));
    EXPECT_FALSE(Drawn(80));
    (void)stray;
    EXPECT_TRUE(Untouched());
}

TEST_F(PaintWalk, FirstShownIsTheFirstElementThatCrosses)
{
    int32_t a = Bar(0), b = Bar(20);
    Lines({{a, a, 0, 10}, {b, b, 20, 30}});
    // The document is shifted up by 15: the first bar, which ends at 10, is gone, and the second
    // appears at 5.
    window.scrollY = 15;
    RECT view = {0, 0, kWidth, kHeight};
    Paint_DisplayList(&window, &view, 0, 0);
    EXPECT_EQ(b, doc.firstShown);
    EXPECT_TRUE(Drawn(20 - 15));
}

TEST_F(PaintWalk, RectangleAboveTheFirstLineWalksToTheEnd)
{
    int32_t a = Bar(40), b = Bar(60);
    // Outside every line, after them in the chain.
    int32_t stray = Bar(5);
    // Both lines begin below the rectangle, so the search finds no line whose last element could
    // end the walk.
    Lines({{a, a, 40, 50}, {b, b, 60, 70}});
    RECT top = {0, 0, kWidth, 20};
    Paint_DisplayList(&window, &top, 0, 0);
    // The walk goes on to the end of the chain and so reaches a bar that no line holds. The other
    // two are passed on the way but not drawn, since each element's own rectangle is still tested.
    EXPECT_TRUE(Drawn(5));
    EXPECT_FALSE(Drawn(40));
    EXPECT_FALSE(Drawn(60));
    EXPECT_EQ(0, doc.firstShown);
    (void)stray;
}

TEST_F(PaintWalk, FloatingImagesOutsideTheirLinesAreDrawn)
{
    int32_t a = Bar(0);
    ImageRecord image = {};
    image.flags = IMAGE_FAILED;
    image.transparent = -1;
    int32_t floating = Add(DOC_EL_IMAGE, 120, 60, 180, 100);
    El(floating).detail2.image = &image;
    El(floating).border = 1;
    El(floating).align = DOC_ALIGN_RIGHT;
    SetText(floating, "float");
    // The only line ends with the bar, so the walk along the lines cannot reach the image. It can
    // be found through the floating list alone.
    Lines({{a, a, 0, 10}});
    doc.floatingImages = List_New();
    // The list stores pointers, so the element number is widened to pointer size before the cast.
    List_AddObject(doc.floatingImages, (void *)(intptr_t)floating);
    window.scrollY = 1;
    // Begins below the bar, so the floating image is the only thing that can be the first element
    // shown.
    RECT view = {0, 30, kWidth, kHeight};
    Paint_DisplayList(&window, &view, 0, 0);
    // The cross starts one pixel inside the border of 1, so two pixels in from the corner; one row
    // of scrolling moves it up to y = 61.
    EXPECT_EQ(RGB(255, 0, 0), At(120 + 2, 60 - 1 + 2));
    EXPECT_EQ(floating, doc.firstShown);
}

} // namespace
