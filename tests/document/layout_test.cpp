// The line formatter, floats, alignment and the reformat driver with fixed
// metrics: normal text 6 px a character, 12 high with ascent 10; bold 8 px,
// 16 high, ascent 14; italic 5 px; the standard font of image placeholders
// 5 px and 14 high.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "media/image.h"

namespace {

// Stands in for FontRecord, which the formatter handles only by pointer here: the host hands out
// the address of one of the four fonts below, and Measure and fontAscent cast it back to read the
// numbers. Nothing else may look inside such a pointer.
struct FakeFont {
    int32_t charWidth, height, ascent;
};
FakeFont g_Normal = {6, 12, 10};
FakeFont g_Bold = {8, 16, 14};
FakeFont g_Italic = {5, 12, 10};
FakeFont g_Standard = {5, 14, 11};
const FakeFont *g_Selected; // what the measuring context holds

const FontRecord *AsRecord(const FakeFont *f)
{
    return reinterpret_cast<const FontRecord *>(f);
}
const FakeFont *AsFake(const FontRecord *f)
{
    return reinterpret_cast<const FakeFont *>(f);
}

// Stores its font in g_Selected before it measures, because Width later relies on that choice. A
// null font gives a size of 0 by 0.
int32_t Measure(TextPool *, const FontRecord *font, LineState *line, uint32_t, int32_t length,
                tagSIZE *size)
{
    g_Selected = AsFake(font);
    if (line->gap == -1) line->gap = 0;
    // A SIZE is two 32-bit values, width then height, so it can be filled in without its
    // definition.
    int32_t *out = reinterpret_cast<int32_t *>(size);
    out[0] = g_Selected ? length * g_Selected->charWidth : 0;
    out[1] = g_Selected ? g_Selected->height : 0;
    return 0;
}

// Ignores the font it is given and uses the one Measure selected last. The formatter must
// therefore measure a run with its own font before asking for widths in it; with nothing selected
// the answer is 0.
int32_t Width(TextPool *, const FontRecord *, LineState *, uint32_t, int32_t length)
{
    return g_Selected ? length * g_Selected->charWidth : 0;
}

// Passed where a FormControl pointer is expected and cast back in controlSize. The elements keep
// the bare pointer, so the test's variable has to outlive the layout.
struct ControlSize {
    int32_t width, height;
};

// What the host saw, and the window it shows.
struct HostLog {
    FormattedDoc *doc = nullptr;
    int32_t viewWidth = 600;
    int32_t scrollY = 0;
    // Layout passes, counted by how often the view's size is asked for; passes that ran inside a
    // scroll-bar update; and the scroll-bar updates themselves.
    int32_t reformats = 0, nested = 0, scrollUpdates = 0;
    // How many of the coming scroll-bar updates ask for another layout.
    int reenter = 0;
    std::vector<DocRect> invalidated;
};
HostLog g_Log;

// Resets the log as well as setting the host, so values such as viewWidth set before a TestDoc is
// made are lost.
void InstallHost()
{
    g_Log = HostLog();
    LayoutHost host = {};
    host.fontForElement = [](const FormattedDoc *, DocElement *e) {
        // Elements that are not text count as normal text; image placeholders get their font from
        // standardFont instead.
        if (e->type != DOC_EL_TEXT) return const_cast<FontRecord *>(AsRecord(&g_Normal));
        const FakeFont *f = &g_Normal;
        // Bold is tested first, so a run that is both bold and italic measures 8 pixels a
        // character.
        if (e->detail2.font.fontFlags & FONT_BOLD) f = &g_Bold;
        else if (e->detail2.font.fontFlags & FONT_ITALIC) f = &g_Italic;
        return const_cast<FontRecord *>(AsRecord(f));
    };
    host.standardFont = [](const FormattedDoc *) {
        return const_cast<FontRecord *>(AsRecord(&g_Standard));
    };
    host.fontAscent = [](const FontRecord *f) { return f ? AsFake(f)->ascent : 0; };
    host.controlSize = [](const FormControl *c, int32_t *w, int32_t *h) {
        const ControlSize *size = reinterpret_cast<const ControlSize *>(c);
        *w = size->width;
        *h = size->height;
    };
    host.viewRect = [](LoadContext *, DocRect *r) {
        g_Log.reformats++;
        *r = {0, 0, g_Log.viewWidth, 400};
    };
    host.scrollBarWidth = []() -> int32_t { return 0; };
    host.updateScrollBars = [](LoadContext *window) {
        g_Log.scrollUpdates++;
        // Showing a scroll bar resizes the window, which asks again.
        if (g_Log.reenter-- > 0) {
            // If the request were carried out at once, viewRect would have raised the count by the
            // time the call returns. A request put off leaves it unchanged, and nested stays 0.
            int32_t before = g_Log.reformats;
            Layout_ReformatWindow(window);
            if (g_Log.reformats != before) g_Log.nested++;
        }
    };
    host.invalidate = [](LoadContext *, const DocRect *r) {
        g_Log.invalidated.push_back(*r);
    };
    host.currentDoc = [](LoadContext *) { return g_Log.doc; };
    host.scrollPos = [](LoadContext *, int32_t *x, int32_t *y) {
        *x = 0;
        *y = g_Log.scrollY;
    };
    Layout_SetHost(&host);
    // No drawing function is given: these tests read rectangles and paint nothing.
    TextPool_SetDeviceOps(nullptr, Measure, Width);
}

// A document made element by element.
struct TestDoc {
    FormattedDoc *doc;
    StyleSheet *sheet;

    TestDoc()
    {
        // Comes first because it clears g_Log; the document is entered there at the end of the
        // constructor.
        InstallHost();
        doc = (FormattedDoc *)Mem_Calloc(1, sizeof(FormattedDoc));
        TextPool_Init(&doc->text);
        DocElements_Init(&doc->elements, 8); // small: splits must grow it
        Style_CreateDefaultUnmeasured();
        // The document gets its own copy, so a test can change a value such as tabWidth without
        // touching the default sheet.
        sheet = Style_Copy(Style_Get());
        doc->style = sheet;
        // No line is valid yet. 0 would claim that the first line had been laid out, since this is
        // an index and not a count.
        doc->lastValidLine = -1;
        doc->selStart = doc->selEnd = {-1, -1};
        g_Log.doc = doc;
    }
    // Releases what the document owns before the document itself. Image records and controls
    // belong to the test and are left alone.
    ~TestDoc()
    {
        TextPool_Free(&doc->text);
        DocElements_Free(&doc->elements);
        DocTables_FreeAll(&doc->tables);
        Mem_Free(doc->lines);
        Mem_Free(doc->savedLine);
        Mem_Free(doc);
        Style_FreeCopy(sheet);
        // Takes the callbacks away with the document, since currentDoc would still return the
        // pointer freed above.
        Layout_SetHost(nullptr);
    }
    // Returns an index, not a reference: appending may move the array, while an index stays good
    // for the whole test.
    int32_t Add(int type, int style = 0)
    {
        int32_t i = DocElements_Append(&doc->elements, type);
        doc->elements.data[i].style = (uint8_t)style;
        return i;
    }
    int32_t Text(const char *text, int style = 0, uint8_t fontFlags = 0)
    {
        int32_t i = Add(DOC_EL_TEXT, style);
        // Read before the append, when the end of the pool is where the new text will start.
        uint32_t offset = (uint32_t)doc->text.used;
        TextPool_Append(&doc->text, text, 0);
        DocElement_SetText(&doc->elements.data[i], offset, (uint32_t)strlen(text));
        doc->elements.data[i].detail2.font.fontFlags = fontFlags;
        return i;
    }
    // Makes a text element holding the alternative text and then turns it into an image. The
    // record is assigned after Text has written the font flags into detail2, so the pointer is
    // what remains there. Only the pointer is kept: one record may serve many elements and must
    // live as long as they do.
    int32_t Image(ImageRecord *record, int align, int border = 0, int hspace = 0,
                  const char *alt = "")
    {
        int32_t i = Text(alt);
        DocElement &e = doc->elements.data[i];
        e.type = DOC_EL_IMAGE;
        e.detail2.image = record;
        e.align = (uint8_t)align;
        e.border = (uint8_t)border;
        e.detail1.space.horizontal = (uint16_t)hspace;
        return i;
    }
    int32_t Space(int lines)
    {
        int32_t i = Add(DOC_EL_SPACE);
        doc->elements.data[i].count = (uint8_t)lines;
        return i;
    }
    // The end element and the complete flag, then a window layout.
    void Finish()
    {
        Add(DOC_EL_END);
        // Without this flag the last line laid out is given up again, since more text could still
        // join it.
        doc->complete = 1;
        Layout_ReformatWindow(nullptr);
    }
    // The reference holds only until the array grows, which both Add and a layout that splits a
    // run can cause. Fetch it again after either.
    DocElement &At(int32_t i) { return doc->elements.data[i]; }
    DocElement &Next(int32_t i) { return doc->elements.data[doc->elements.data[i].next]; }
    std::string Str(int32_t i)
    {
        const DocElement &e = At(i);
        return std::string(doc->text.data + e.textOffset, e.textLength);
    }
    // Index of the line holding the element.
    int32_t LineOf(int32_t element)
    {
        // Follows the next links because a piece split off a run is added behind the existing
        // elements, so its index says nothing about its place on the page. Gives -1 for an element
        // on no valid line.
        for (int32_t l = 0; l <= doc->lastValidLine; l++)
            for (int32_t i = doc->lines[l].first; i >= 0; i = At(i).next) {
                if (i == element) return l;
                // The chain runs on into the following lines, so the walk has to stop at this
                // line's last element. The comparison above comes first so that the last element
                // is found too.
                if (i == doc->lines[l].last) break;
            }
        return -1;
    }
};

// The flags are zero, so the size counts as known; a test that wants a placeholder sets
// IMAGE_NOT_LOADED itself.
ImageRecord MakeImage(int32_t width, int32_t height)
{
    ImageRecord r;
    memset(&r, 0, sizeof r);
    r.width = width;
    r.height = height;
    return r;
}

// Default sheet: margins 10, top 20, blank line 12, indent 20, spacing 4.
// A 80-pixel window leaves 60 pixels between the margins 10 and 70.

TEST(LayoutText, WordLongerThanTheLineStaysWholeAndTheRestWraps)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t run = t.Text("aaaaaaaaaaaaaaa bb");
    t.Finish();
    // The first word takes 90 pixels where 60 are free. With no earlier place to break, the run is
    // cut after its first blank, and that blank stays with the first piece and counts in its
    // width.
    EXPECT_EQ(t.Str(run), "aaaaaaaaaaaaaaa ");
    EXPECT_EQ(t.At(run).rect.left, 10);
    EXPECT_EQ(t.At(run).rect.right, 10 + 16 * 6); // past the right margin
    int32_t tail = t.At(run).next;
    EXPECT_EQ(t.Str(tail), "bb");
    EXPECT_TRUE(t.At(tail).flags & DOC_FLAG_CONTINUATION);
    EXPECT_EQ(t.At(tail).rect.left, 10);
    EXPECT_EQ(t.At(tail).rect.top, 32);
    // Top 20 plus the normal font's ascent of 10.
    EXPECT_EQ(t.At(run).baseline, 30);
}

TEST(LayoutText, ForwardSearchKeepsTheLastBlankThatFits)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t run = t.Text("aa bb cc dd ee ff"); // 3 words + blanks = 54 fit, 4 need 72
    t.Finish();
    EXPECT_EQ(t.Str(run), "aa bb cc ");
    // Nine characters of 6 pixels. Adding \"dd\" would make 66 even without its blank, so the
    // third blank is the last usable one.
    EXPECT_EQ(t.At(run).rect.right, 10 + 54);
    EXPECT_EQ(t.Str(t.At(run).next), "dd ee ff");
}

TEST(LayoutText, OverflowingRunBreaksTheEarlierRunAtItsLastBlank)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t first = t.Text("xx aaa bbb"); // exactly 60: fits
    // The fake fonts ignore the underline, so this is a separate run with the same metrics. No
    // blank lies between the runs, which makes \"bbb\" and these 42 pixels one word.
    int32_t second = t.Text("ccccccc", 0, FONT_UNDERLINE);
    t.Finish();
    EXPECT_EQ(t.Str(first), "xx aaa ");
    EXPECT_EQ(t.At(first).rect.right, 10 + 42);
    int32_t tail = t.At(first).next;
    EXPECT_EQ(t.Str(tail), "bbb");
    EXPECT_EQ(t.At(tail).rect.left, 10);
    EXPECT_EQ(t.At(tail).rect.top, 32);
    // \"bbb\" takes 18 pixels from the margin at 10, and the 42 of this run then end exactly at
    // 70. A run that ends on the margin still fits.
    EXPECT_EQ(t.At(second).rect.left, 28);
    EXPECT_EQ(t.At(second).rect.right, 70);
    EXPECT_EQ(t.At(second).rect.top, 32);
}

TEST(LayoutText, RunsInDifferentFontsWithoutBlankMoveTogether)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t a = t.Text("aa bb ");
    int32_t b = t.Text("cc", 0, FONT_BOLD);
    // The widths are 36, 16 and 24, together 76 where 60 are free. Neither \"cc\" nor \"dddd\"
    // holds a blank, so the break falls back to the end of the first run and both go down.
    int32_t c = t.Text("dddd");
    t.Finish();
    EXPECT_EQ(t.Str(a), "aa bb "); // its blank is its last character: not split
    EXPECT_EQ(t.At(a).next, b);
    EXPECT_EQ(t.At(a).rect.right, 10 + 36);
    EXPECT_EQ(t.LineOf(a), 0);
    EXPECT_EQ(t.LineOf(b), 1);
    EXPECT_EQ(t.LineOf(c), 1);
    EXPECT_EQ(t.At(b).rect.left, 10);
    EXPECT_EQ(t.At(c).rect.left, 26);
    // Bold is taller: the normal run comes down to the same baseline.
    EXPECT_EQ(t.At(b).baseline, t.At(c).baseline);
    // The difference of the ascents, 14 for bold and 10 for normal.
    EXPECT_EQ(t.At(c).rect.top, t.At(b).rect.top + 4);
}

TEST(LayoutText, FirstRunWithoutBlankForcesTheRestOfTheGroup)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t a = t.Text("aaaaaaaaaaaa"); // 72: no blank, placed whole
    int32_t b = t.Text("bb cc", 0, FONT_ITALIC); // nothing fits: after its first blank
    t.Finish();
    EXPECT_EQ(t.LineOf(a), 0);
    EXPECT_EQ(t.Str(b), "bb ");
    EXPECT_EQ(t.LineOf(b), 0);
    EXPECT_EQ(t.At(b).rect.left, 82);
    EXPECT_EQ(t.Str(t.At(b).next), "cc");
    EXPECT_EQ(t.LineOf(t.At(b).next), 1);
}

// A layout splits runs; laying the page out again over those pieces must
// break the lines where the first layout did.
TEST(LayoutText, LayingOutAgainOverSplitRunsGivesTheSameLines)
{
    // After the margins these widths leave 0, 30, 60 and 90 pixels. At 60 the twelve letters (72)
    // are too wide and \"x \" is forced on behind them; at 90 both fit, ending at 82.
    for (int32_t width : {20, 50, 80, 110}) {
        TestDoc t;
        g_Log.viewWidth = width;
        t.Text("<Backspace>", 0, FONT_BOLD);
        t.Text(" or ");
        t.Text("Control-H", 0, FONT_ITALIC);
        t.Add(DOC_EL_BREAK);
        t.Text("aaaaaaaaaaaa");
        t.Text("x yy zz ww", 0, FONT_ITALIC);
        t.Add(DOC_EL_BREAK);
        t.Text("one two three four five six");
        t.Finish();
        // Walks the whole chain, so a change in the pieces, their order or their places alters the
        // string. Elements that are not text add just their rectangle.
        auto geometry = [&t]() {
            std::string out;
            for (int32_t i = 0; i >= 0; i = t.At(i).next) {
                const DocRect &r = t.At(i).rect;
                if (t.At(i).type == DOC_EL_TEXT) out += "[" + t.Str(i) + "]";
                out += std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                       std::to_string(r.right) + " ";
            }
            return out;
        };
        std::string first = geometry();
        // Starts from elements the first layout has already split, not from the runs as they were
        // added.
        Layout_ReformatAll(nullptr);
        EXPECT_EQ(geometry(), first) << width;
    }
}

// A run split for a narrow window and laid out again wider: its pieces sit
// edge to edge, as the whole run would.
TEST(LayoutText, SplitPiecesJoinUpWhenTheWindowWidens)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t run = t.Text("one two three four five six");
    t.Finish();
    // This and the next check make sure the narrow window really split the run; otherwise the
    // second layout would have nothing to join.
    ASSERT_NE(t.At(run).next, -1);
    ASSERT_GT(t.doc->lastValidLine, 0);
    g_Log.viewWidth = 1000;
    Layout_ReformatAll(nullptr);
    EXPECT_EQ(t.doc->lastValidLine, 0);
    std::string text;
    int32_t pen = t.At(run).rect.left;
    // Each piece has to start where the one before it ended. The walk ends at the end element,
    // which is not text.
    for (int32_t i = run; i >= 0 && t.At(i).type == DOC_EL_TEXT; i = t.At(i).next) {
        EXPECT_EQ(t.At(i).rect.left, pen) << t.Str(i);
        EXPECT_EQ(t.At(i).rect.top, t.At(run).rect.top) << t.Str(i);
        pen = t.At(i).rect.right;
        text += t.Str(i);
    }
    EXPECT_EQ(text, "one two three four five six");
}

TEST(LayoutText, PreformattedNeverBreaks)
{
    TestDoc t;
    g_Log.viewWidth = 80;
    int32_t run = t.Text("aaaa bbbb cccc dddd eeee", STYLE_PRE);
    t.Text("ff ff", STYLE_PRE);
    t.Finish();
    EXPECT_EQ(t.Str(run), "aaaa bbbb cccc dddd eeee");
    EXPECT_EQ(t.At(run).rect.right, 10 + 24 * 6);
    EXPECT_EQ(t.LineOf(t.At(run).next), 0);
    // The width reaches from the window's left edge to the end of the longest line: margin 10,
    // then 24 and 5 characters. It may exceed the view, here 184 against 80.
    EXPECT_EQ(t.doc->width, 10 + 29 * 6);
}

TEST(LayoutSpace, LargestOfConsecutiveSpacesAndNoneAtTheTop)
{
    TestDoc t;
    t.Space(1); // at the top: swallowed
    int32_t a = t.Text("a");
    t.Space(1);
    t.Space(2);
    int32_t b = t.Text("b");
    t.Finish();
    EXPECT_EQ(t.At(a).rect.top, 20);
    EXPECT_EQ(t.At(a).rect.bottom, 32);
    // Two blank lines of 12. The spaces of one and two lines do not add up to 36; the larger one
    // counts.
    EXPECT_EQ(t.At(b).rect.top - t.At(a).rect.bottom, 24);
}

TEST(LayoutBreak, TwoBreaksMakeAnEmptyLineOnlyInFixedStyles)
{
    for (int style : {STYLE_PRE, STYLE_BODY}) {
        TestDoc t;
        int32_t a = t.Text("a", style);
        t.Add(DOC_EL_BREAK, style);
        t.Add(DOC_EL_BREAK, style);
        int32_t b = t.Text("b", style);
        t.Finish();
        // In the fixed style the second break adds a line of 12. In body text it adds nothing, and
        // \"b\" follows directly below \"a\".
        EXPECT_EQ(t.At(b).rect.top - t.At(a).rect.bottom, style == STYLE_PRE ? 12 : 0) << style;
    }
}

TEST(LayoutPen, TabsAndListItemsGoToTheNextStepBeyondThePen)
{
    TestDoc t;
    // Steps are counted from the line start at 10, not from the window's edge. A pen 5 pixels
    // along goes to 56; one 120 along has passed 112 and goes to 168.
    t.sheet->tabWidth = 56;
    t.Text("x", STYLE_PRE, FONT_ITALIC); // pen at start + 5
    t.Add(DOC_EL_TAB, STYLE_PRE);
    int32_t y = t.Text("yyyyyyyy", STYLE_PRE, FONT_BOLD); // 64: pen at start + 120
    t.Add(DOC_EL_TAB, STYLE_PRE);
    int32_t z = t.Text("z", STYLE_PRE);
    t.Add(DOC_EL_BREAK, STYLE_PRE);
    t.Add(DOC_EL_LIST_BEGIN);
    t.Add(DOC_EL_ITEM_BODY);
    int32_t item = t.Text("item");
    t.Add(DOC_EL_ITEM_END);
    int32_t after = t.Text("next");
    t.Finish();
    EXPECT_EQ(t.At(y).rect.left, 10 + 56);
    EXPECT_EQ(t.At(z).rect.left, 10 + 168);
    // The list begin moves the line start one step, the item body one more.
    EXPECT_EQ(t.At(item).rect.left, 10 + 20 + 20);
    EXPECT_EQ(t.At(after).rect.left, 10 + 20); // the item end takes one step back
}

TEST(LayoutControls, CheckBoxOffsetsAndMiddleAlignment)
{
    TestDoc t;
    ControlSize box = {13, 13}, field = {50, 20};
    t.Text("ab");
    int32_t check = t.Add(DOC_EL_CHECKBOX);
    t.At(check).control = reinterpret_cast<FormControl *>(&box);
    int32_t c = t.Text("c");
    int32_t text = t.Add(DOC_EL_TEXT_FIELD);
    t.At(text).control = reinterpret_cast<FormControl *>(&field);
    int32_t d = t.Text("d");
    t.Finish();
    EXPECT_EQ(t.At(check).rect.left, 10 + 12 + 4);
    EXPECT_EQ(t.At(check).rect.right, 10 + 12 + 4 + 13);
    EXPECT_EQ(t.At(c).rect.left, 10 + 12 + 13 + 8);
    // After the margin come 12 for \"ab\", 21 for the check box with 4 on each side, and 6 for
    // \"c\". The field adds no space on its left, only the 4 on its right checked next.
    EXPECT_EQ(t.At(text).rect.left, 10 + 12 + 21 + 6);
    EXPECT_EQ(t.At(d).rect.left, t.At(text).rect.right + 4);
    // The test sets no alignment on either control; the layout fills it in by type.
    EXPECT_EQ(t.At(check).align, DOC_ALIGN_MIDDLE);
    EXPECT_EQ(t.At(text).align, DOC_ALIGN_BOTTOM);
    // The text field (20 high) sits on the text's bottom and reaches 8
    // above its top, plus the spacing: everything moves down by 12.
    EXPECT_EQ(t.At(c).rect.top, 20 + 12);
    EXPECT_EQ(t.At(text).rect.bottom, t.At(c).rect.bottom);
    EXPECT_EQ(t.At(text).rect.top, 20 + 4);
    // The check box, middle-aligned, reaches furthest down: its bottom plus
    // the spacing.
    EXPECT_EQ(t.doc->lines[0].bottom, 20 + 12 + 13 + 4);
}

TEST(LayoutImages, PlaceholderThenKnownSizeMakesItsLineDirty)
{
    TestDoc t;
    ImageRecord record = MakeImage(0, 0);
    record.flags = IMAGE_NOT_LOADED;
    for (int i = 0; i < 6; i++) {
        t.Text("line");
        t.Add(DOC_EL_BREAK);
    }
    t.Text("seventh ");
    int32_t image = t.Image(&record, DOC_ALIGN_BOTTOM, 2, 0, "abcdefgh"); // alt 40 x 14
    t.Finish();
    // The alternative text's 40 pixels, 8 more around it, and the border of 2 on both sides. The
    // height goes the same way: 14 + 8 + 4 = 26.
    EXPECT_EQ(t.At(image).rect.right - t.At(image).rect.left, 52);
    EXPECT_EQ(t.At(image).rect.bottom - t.At(image).rect.top, 26);
    EXPECT_EQ(t.LineOf(image), 6);
    EXPECT_EQ(Layout_DirtyFromImages(t.doc), 0);

    // Known at its placeholder's size: nothing changes.
    record.flags = 0;
    // With the borders this gives 52 by 26 again, the box already laid out, so no line has to be
    // given up.
    record.width = 48;
    record.height = 22;
    EXPECT_EQ(Layout_ImageSizeChanged(t.doc, image), 0);
    EXPECT_EQ(Layout_DirtyFromImages(t.doc), 0);

    record.width = 100;
    record.height = 50;
    int32_t valid = t.doc->lastValidLine;
    EXPECT_EQ(Layout_ImageSizeChanged(t.doc, image), 1);
    EXPECT_EQ(t.doc->lastValidLine, 5);
    Layout_ReformatWindow(nullptr);
    EXPECT_EQ(t.doc->lastValidLine, valid);
    EXPECT_EQ(t.At(image).rect.right - t.At(image).rect.left, 104);
    EXPECT_EQ(t.At(image).rect.bottom - t.At(image).rect.top, 54);
}

TEST(LayoutImages, TallBottomAlignedImageAloneMakesTheLineItsHeight)
{
    TestDoc t;
    ImageRecord record = MakeImage(30, 40);
    int32_t image = t.Image(&record, DOC_ALIGN_BOTTOM);
    t.Finish();
    EXPECT_EQ(t.At(image).rect.top, 20);
    // Top 20 plus the image's 40: with no text on the line, nothing is added for a descent or
    // spacing.
    EXPECT_EQ(t.doc->lines[t.LineOf(image)].bottom, 60);
}

TEST(LayoutFloats, LeftFloatsStackAndPopOnePerLine)
{
    TestDoc t;
    ImageRecord tall = MakeImage(50, 40), shorter = MakeImage(50, 36);
    t.Text("aa");
    int32_t f1 = t.Image(&tall, DOC_ALIGN_LEFT, 0, 5);
    t.Add(DOC_EL_BREAK);
    int32_t b = t.Text("bb");
    int32_t f2 = t.Image(&shorter, DOC_ALIGN_LEFT, 0, 5);
    t.Add(DOC_EL_BREAK);
    std::vector<int32_t> lines;
    for (int i = 0; i < 6; i++) {
        lines.push_back(t.Text("cc"));
        t.Add(DOC_EL_BREAK);
    }
    t.Finish();
    // Met in the middle of a line: placed at the next line's top.
    EXPECT_EQ(t.At(f1).rect.left, 10);
    // The line of \"aa\" runs from 20 to 32 and keeps its place; the float starts below it and
    // reaches down to 72.
    EXPECT_EQ(t.At(f1).rect.top, 32);
    EXPECT_EQ(t.At(b).rect.left, 65); // float width plus its horizontal space
    EXPECT_EQ(t.At(f2).rect.left, 65);
    EXPECT_EQ(t.At(f2).rect.top, 44);
    EXPECT_EQ(t.At(f2).rect.bottom, 80);
    // Beside both floats the text starts at 10 + 55 + 55 = 120. They end at 72 and 80, yet the
    // line at 80 still starts at 120. After that the later float goes first, leaving 65 at 92, and
    // the earlier one on the next line, giving 10 at 104.
    struct {
        int32_t top, left;
    } want[] = {{44, 120}, {56, 120}, {68, 120}, {80, 120}, {92, 65}, {104, 10}};
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(t.At(lines[i]).rect.top, want[i].top) << i;
        EXPECT_EQ(t.At(lines[i]).rect.left, want[i].left) << i;
    }
}

TEST(LayoutFloats, ClearBothGoesBelowTheLowerFloatAndRightFloatsHaveNoSpace)
{
    TestDoc t;
    ImageRecord left = MakeImage(50, 40), right = MakeImage(50, 60);
    t.Text("aa");
    t.Image(&left, DOC_ALIGN_LEFT, 0, 5);
    int32_t f2 = t.Image(&right, DOC_ALIGN_RIGHT, 0, 5);
    t.Add(DOC_EL_BREAK);
    std::string wide(80, 'w'); // 480 between 65 and 540: still fits
    int32_t beside = t.Text(wide.c_str());
    t.Add(DOC_EL_CLEAR_BOTH);
    int32_t below = t.Text("bb");
    t.Finish();
    // Flush with the right margin of the 600-pixel view: the horizontal space of 5 asked for is
    // not applied on this side.
    EXPECT_EQ(t.At(f2).rect.right, 590);
    EXPECT_EQ(t.At(f2).rect.bottom, 92);
    EXPECT_EQ(t.At(beside).rect.left, 65);
    EXPECT_EQ(t.LineOf(beside), 1);
    // The floats start at 32 and end at 72 and 92. Clearing both waits for the lower one, although
    // the text beside them ended at 44.
    EXPECT_EQ(t.At(below).rect.top, 92);
    EXPECT_EQ(t.At(below).rect.left, 10);
}

TEST(LayoutFloats, SeventeenthFloatDoesNotMoveTheMargin)
{
    TestDoc t;
    ImageRecord narrow = MakeImage(10, 100);
    std::vector<int32_t> floats;
    // Each float is 10 wide. Sixteen of them move the left margin from 10 to 170; the seventeenth
    // is still placed, at 170, but leaves the margin there.
    for (int i = 0; i < 17; i++) floats.push_back(t.Image(&narrow, DOC_ALIGN_LEFT));
    int32_t text = t.Text("x");
    t.Finish();
    for (int i = 0; i < 17; i++) {
        EXPECT_EQ(t.At(floats[i]).rect.left, 10 + 10 * i) << i;
        EXPECT_EQ(t.At(floats[i]).rect.top, 20) << i; // first on its line: beside what follows
    }
    EXPECT_EQ(t.At(text).rect.left, 170); // over the seventeenth
}

TEST(LayoutAlign, CentredAndRightAlignedLines)
{
    for (int right : {0, 1}) {
        TestDoc t;
        g_Log.viewWidth = 620; // margins 10 and 610
        t.Add(right ? DOC_EL_RIGHT_BEGIN : DOC_EL_CENTER_BEGIN);
        int32_t run = t.Text(std::string(50, 'c').c_str()); // 300 wide
        t.Add(right ? DOC_EL_RIGHT_END : DOC_EL_CENTER_END);
        int32_t after = t.Text("plain");
        t.Finish();
        // The line is 600 wide and the run 300. Centring leaves half of the spare 300 on the left,
        // giving 160; aligning right puts all of it there, giving 310.
        EXPECT_EQ(t.At(run).rect.left, right ? 310 : 160) << right;
        EXPECT_EQ(t.At(after).rect.left, 10) << right;
    }
}

TEST(LayoutRule, RuleBoxAndBar)
{
    TestDoc t;
    g_Log.viewWidth = 620;
    int32_t rule = t.Add(DOC_EL_RULE);
    t.At(rule).detail1.rule = {50, 2};
    t.At(rule).flags = DOC_FLAG_RULE_PERCENT;
    t.At(rule).align = DOC_ALIGN_CENTER;
    t.Finish();
    EXPECT_EQ(t.At(rule).rect.left, 10);
    // The element's box spans the line whatever width the rule asks for. The 50 percent matter
    // only when Layout_RuleRect works out the bar inside the box.
    EXPECT_EQ(t.At(rule).rect.right, 609);

    // The box is 600 wide with its middle at height 6. Half the width is 300, centred from 160 to
    // 460. Pixel sizes scale with the resolution over 72, so at 144 a width of 100 and a thickness
    // of 3 become 200 and 6. Without a width flag the bar fills the box, and a thickness of 1
    // gives equal top and bottom.
    struct Case {
        uint32_t flags;
        uint16_t width, thickness;
        int align;
        int32_t resolution;
        DocRect want;
    } cases[] = {
        {DOC_FLAG_RULE_PERCENT, 50, 2, DOC_ALIGN_CENTER, 72, {160, 5, 460, 7}},
        {DOC_FLAG_RULE_PERCENT, 50, 2, DOC_ALIGN_LEFT, 72, {10, 5, 310, 7}},
        {DOC_FLAG_RULE_PIXELS, 100, 3, DOC_ALIGN_RIGHT, 144, {410, 3, 610, 9}},
        {0, 0, 1, DOC_ALIGN_CENTER, 72, {10, 6, 610, 6}},
    };
    for (const Case &c : cases) {
        DocElement e = {};
        e.rect = {10, 0, 610, 12};
        e.flags = c.flags;
        e.detail1.rule = {c.width, c.thickness};
        e.align = (uint8_t)c.align;
        DocRect bar;
        Layout_RuleRect(&bar, &e, c.resolution);
        EXPECT_EQ(bar.left, c.want.left);
        EXPECT_EQ(bar.top, c.want.top);
        EXPECT_EQ(bar.right, c.want.right);
        EXPECT_EQ(bar.bottom, c.want.bottom);
    }
}

TEST(LayoutReformat, SelectionFollowsTheSplitRun)
{
    TestDoc t;
    g_Log.viewWidth = 60; // 40 between the margins
    int32_t run = t.Text("aaaaa bbbb");
    t.doc->selStart = {run, 6};
    t.doc->selEnd = {run, 8};
    t.Finish();
    EXPECT_EQ(t.Str(run), "aaaaa ");
    int32_t tail = t.At(run).next;
    // The run is cut after 6 characters. Offset 6 is then the end of the first piece and stays
    // there instead of becoming offset 0 of the tail; offset 8 lies beyond it and moves to 8 - 6 =
    // 2.
    EXPECT_EQ(t.doc->selStart.element, run);
    EXPECT_EQ(t.doc->selStart.offset, 6);
    EXPECT_EQ(t.doc->selEnd.element, tail);
    EXPECT_EQ(t.doc->selEnd.offset, 2);
    // Beyond the text that follows: the end of the last run.
    DocPos far = {run, 40};
    Layout_NormalizePos(t.doc, &far);
    EXPECT_EQ(far.element, tail);
    EXPECT_EQ(far.offset, 4);
}

TEST(LayoutReformat, IncompleteDocumentLaysItsLastLineOutAgain)
{
    TestDoc t;
    t.Text("aaa");
    t.Add(DOC_EL_BREAK);
    EXPECT_EQ(t.doc->lastValidLine, -1);
    Layout_ReformatWindow(nullptr); // the break is the newest element: nothing
    EXPECT_EQ(t.doc->lastValidLine, -1);
    EXPECT_EQ(t.doc->width, 0);
    EXPECT_EQ(t.doc->height, 0);

    int32_t b = t.Text("bbb");
    t.Add(DOC_EL_BREAK);
    t.Text("cc"); // newest
    Layout_ReformatWindow(nullptr);
    // Lines [aaa BREAK] [bbb BREAK] were laid out; the second is given up.
    EXPECT_EQ(t.doc->lastValidLine, 0);
    EXPECT_EQ(t.doc->savedLine->savedLine, 0);
    // Only the line that was kept counts: top 20 plus 12.
    EXPECT_EQ(t.doc->height, 32);
    ASSERT_FALSE(g_Log.invalidated.empty());
    EXPECT_EQ(g_Log.invalidated.back().top, 0); // nothing valid before

    // Wiped so that the right value can come back only if this line is really laid out again.
    t.At(b).rect = {0, 0, 0, 0};
    // Shows that the repainted area is given in window coordinates: the document's 20 becomes 15.
    g_Log.scrollY = 5;
    g_Log.invalidated.clear();
    t.Add(DOC_EL_BREAK);
    t.Finish(); // the end element makes no line of its own
    EXPECT_EQ(t.doc->lastValidLine, 2);
    EXPECT_EQ(t.At(b).rect.top, 32); // laid out again from the saved state
    ASSERT_EQ(g_Log.invalidated.size(), 1u);
    EXPECT_EQ(g_Log.invalidated[0].top, 20 - 5); // from the old last valid line
    // Three lines of 12 below the top margin of 20; the end element adds no height.
    EXPECT_EQ(t.doc->height, 56);

    // Nothing new: no reformat of the lines and nothing repainted.
    g_Log.invalidated.clear();
    Layout_ReformatWindow(nullptr);
    EXPECT_EQ(t.doc->lastValidLine, 2);
    EXPECT_TRUE(g_Log.invalidated.empty());
    // A new width lays everything out again.
    g_Log.viewWidth = 300;
    Layout_ReformatWindow(nullptr);
    EXPECT_EQ(g_Log.invalidated.size(), 1u);
}

TEST(LayoutReformat, TableStillArrivingStopsTheLayoutBeforeIt)
{
    TestDoc t;
    t.Add(DOC_EL_BREAK);
    int32_t table = t.Add(DOC_EL_TABLE);
    // While the index is -1 the layout stops short of the table, so the cell's text gets no line
    // either.
    t.At(table).detail2.index = -1; // its end has not come
    t.Add(DOC_EL_CELL);
    t.Text("cell text");
    Layout_ReformatWindow(nullptr);
    EXPECT_EQ(t.doc->openTable, 1);
    EXPECT_EQ(t.doc->lastValidLine, -1); // the break's line waits with it
    EXPECT_EQ(t.doc->height, 0);
    EXPECT_EQ(Layout_TableIsClosed(t.doc, table), 0);
}

TEST(LayoutReformat, ReformatAskedForDuringOneRunsAfterIt)
{
    TestDoc t;
    t.Text("a");
    g_Log.reenter = 1;
    t.Finish();
    // The first pass and the one asked for during its scroll-bar update. The second starts only
    // after that callback has returned, which is why nested stays 0.
    EXPECT_EQ(g_Log.reformats, 2);
    EXPECT_EQ(g_Log.nested, 0);
    EXPECT_FALSE(Layout_IsBusy());
    // A host that always asks again is not followed for ever.
    g_Log.reenter = 1000;
    g_Log.reformats = 0;
    Layout_ReformatWindow(nullptr);
    // Repeats are bounded: the host would go on asking a thousand times, but a single call gives
    // up after a few passes.
    EXPECT_LE(g_Log.reformats, 5);
    EXPECT_EQ(g_Log.nested, 0);
}

TEST(LayoutReformat, GenerationsNeverWrapToTheInvalidOne)
{
    uint32_t first = Layout_NextGeneration(), previous = first;
    // More than twice the range of 8 bits, so a counter that narrow would fall back and fail the
    // comparison below.
    for (int i = 0; i < 600; i++) {
        uint32_t g = Layout_NextGeneration();
        ASSERT_NE(g, LAYOUT_GENERATION_INVALID);
        ASSERT_GT(g, previous); // no 8-bit wrap
        previous = g;
    }
    EXPECT_EQ(previous - first, 600u);
}

TEST(LayoutReformat, PrintingLaysOutIntoTheRectangle)
{
    TestDoc t;
    int32_t run = t.Text("aa bb cc dd");
    // Finish is not used because it would lay the page out for the window and split the run before
    // the print layout sees it.
    t.Add(DOC_EL_END);
    t.doc->complete = 1;
    DocRect page = {100, 50, 100 + 20 + 36, 500}; // 36 between the margins
    Layout_FormatForPrint(t.doc, &page);
    // The margins are taken inside the rectangle: 100 + 10 across and 50 + 20 down. That leaves
    // 110 to 146, exactly the 36 pixels of \"aa bb \".
    EXPECT_EQ(t.At(run).rect.left, 110);
    EXPECT_EQ(t.At(run).rect.top, 70);
    EXPECT_EQ(t.Str(run), "aa bb ");
    EXPECT_EQ(t.doc->lastValidLine, t.doc->lineCount - 1);
    EXPECT_GE(t.doc->lineCount, 2);
}

TEST(LayoutReformat, NoMemoryForTheSavedState)
{
    TestDoc t;
    static int reports;
    // Being static lets the lambda below use it without a capture, but it also keeps its value
    // when the test runs again in the same process.
    reports = 0;
    // Copies the host in use and changes one entry, so the other callbacks go on working.
    LayoutHost host = *Layout_Host();
    host.reportNoMemory = [](LoadContext *) { reports++; };
    Layout_SetHost(&host);
    t.Text("a");
    t.Add(DOC_EL_END);
    t.doc->complete = 1;
    // Set only once the document is built, so that the failure hits the layout's own allocation;
    // -1 lifts it again before the checks.
    Mem_FailAfter(0);
    Layout_ReformatWindow(nullptr);
    Mem_FailAfter(-1);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(t.doc->savedLine, nullptr);
    // The failure leaves nothing behind that blocks a later layout: with memory available the same
    // document gets its line.
    Layout_ReformatWindow(nullptr);
    EXPECT_EQ(t.doc->lastValidLine, 0);
}

} // namespace
