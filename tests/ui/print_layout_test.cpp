// Margins, page ends and header codes of printing, on element chains made
// by hand at 300 dots per inch.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "core/prefs.h"
#include "document/doc.h"
#include "ui/print_layout.h"

namespace {

// One element to place, in document pixels. In the page cases below, type 1 stands for a line, 2
// for an image, 34 for a table and 36 for a table row.
struct Box {
    int type;
    int32_t top, bottom;
};

// A laid-out copy: the elements in chain order, the extent their bottom.
struct Chain {
    FormattedDoc doc;
    explicit Chain(const std::vector<Box> &boxes)
    {
        // Zeroing makes the height start at 0, which the maximum below relies on and which an
        // empty chain keeps.
        memset(&doc, 0, sizeof doc);
        EXPECT_EQ(0, DocElements_Init(&doc.elements, 16));
        for (const Box &b : boxes) {
            int32_t i = DocElements_Append(&doc.elements, b.type);
            DocElement *e = DocElements_At(&doc.elements, i);
            e->rect = {0, b.top, 100, b.bottom};
            // The extent is the largest bottom, not the last one: an image to 4000 followed by a
            // line to 2870 leaves the height at 4000.
            if (b.bottom > doc.height) doc.height = b.bottom;
        }
    }
    ~Chain() { DocElements_Free(&doc.elements); }
};

// Margins are in inches, in the order left, top, right, bottom. The rest of the record stays zero.
PageSetup Margins(float left, float top, float right, float bottom)
{
    PageSetup s;
    memset(&s, 0, sizeof s);
    s.marginLeft = left;
    s.marginTop = top;
    s.marginRight = right;
    s.marginBottom = bottom;
    return s;
}

// Each page as (document y of its top, its height), walked as the printer
// walks them.
std::vector<std::pair<int32_t, int32_t>> Pages(const FormattedDoc *doc, const PrintArea &area)
{
    std::vector<std::pair<int32_t, int32_t>> pages;
    // The offset is the printer y where document y 0 falls, so it goes down as pages are passed.
    // With a top margin of 225 and a first page of 2830, it becomes -2605 while y becomes 2830.
    int32_t offset = area.top, y = 0;
    // The body runs before the height is tested, so an empty document still has one page. The
    // limit of 100 pages ends the walk even if a page height came back as 0.
    do {
        int32_t bottom, height;
        Print_PageEnd(doc, &area, offset, &bottom, &height);
        // The bottom is a printer coordinate and the height is counted from the top margin, so the
        // two must differ by exactly that margin.
        EXPECT_EQ(bottom - area.top, height);
        pages.push_back({y, height});
        offset -= height;
        y += height;
    } while (y < doc->height && pages.size() < 100);
    return pages;
}

TEST(PrintArea, MarginsInPrinterPixels)
{
    // Each margin is inches times resolution, cut to whole pixels: 0.333 gives 99 and 0.999 gives
    // 299, so the right edge is 2400 - 299 = 2101. When the two margins of one direction use up
    // the paper, both are dropped and the other direction keeps its own. Meeting exactly counts
    // too: 4 + 4 inches is 2400 of 2400 pixels.
    struct Case {
        const char *what;
        PageSetup setup;
        int32_t width, height, res;
        PrintArea want;
    } cases[] = {
        {"0.75 inch at 300 dpi", Margins(0.75f, 0.75f, 0.75f, 0.75f), 2400, 3300, 300,
         {225, 225, 2175, 3075}},
        {"products truncated", Margins(0.333f, 0.5f, 0.999f, 1.0f), 2400, 3300, 300,
         {99, 150, 2101, 3000}},
        {"5 + 5 inches across 8 dropped", Margins(5, 1, 5, 1), 2400, 3300, 300,
         {0, 300, 2400, 3000}},
        {"top and bottom dropped alone", Margins(1, 6, 1, 6), 2400, 3300, 300,
         {300, 0, 2100, 3300}},
        {"margins that meet leave no room", Margins(4, 1, 4, 1), 2400, 3300, 300,
         {0, 300, 2400, 3000}},
        {"no margins", Margins(0, 0, 0, 0), 2400, 3300, 300, {0, 0, 2400, 3300}},
        {"absurd margin", Margins(1e30f, 0, 0, 0), 2400, 3300, 300, {0, 0, 2400, 3300}},
    };
    for (const Case &c : cases) {
        PrintArea a;
        Print_ComputeArea(&c.setup, c.width, c.height, c.res, c.res, &a);
        EXPECT_EQ(c.want.left, a.left) << c.what;
        EXPECT_EQ(c.want.top, a.top) << c.what;
        EXPECT_EQ(c.want.right, a.right) << c.what;
        EXPECT_EQ(c.want.bottom, a.bottom) << c.what;
    }
}

TEST(PrintPages, LinesMoveWholeAndTallThingsAreCut)
{
    // Letter paper at 300 dpi with 0.75 inch margins: 2850 printable pixels
    // down, document y 0 at the top margin.
    PageSetup setup = Margins(0.75f, 0.75f, 0.75f, 0.75f);
    PrintArea area;
    Print_ComputeArea(&setup, 2550, 3300, 300, 300, &area);
    // Every expected page below is worked out from 2850, so a different area would make the whole
    // table meaningless.
    ASSERT_EQ(2850, area.bottom - area.top);
    typedef std::vector<std::pair<int32_t, int32_t>> P;
    // A page ends early at the top of an element that crosses its bottom, unless that element
    // already began at the page top or before it. In the table case the first page would end at
    // 2850, but the table crosses that, so it ends at 1000. The second would end at 3850, but the
    // row from 3000 crosses that, so its height is 2000. The last page keeps the full 2850 even
    // when the document ends sooner.
    struct Case {
        const char *what;
        std::vector<Box> boxes;
        P want;
    } cases[] = {
        {"empty document: one page", {}, P{{0, 2850}}},
        {"short document", {{1, 0, 50}, {1, 50, 100}}, P{{0, 2850}}},
        {"a line across the page bottom starts the next page",
         {{1, 2780, 2830}, {1, 2830, 2880}, {1, 2880, 2930}}, P{{0, 2830}, {2830, 2850}}},
        {"a line ending on the page bottom stays",
         {{1, 2800, 2850}, {1, 2850, 2900}}, P{{0, 2850}, {2850, 2850}}},
        {"an image taller than a page is cut at each page bottom",
         {{2, 0, 6000}}, P{{0, 2850}, {2850, 2850}, {5700, 2850}}},
        {"a tall image moves to a page of its own, then is cut",
         {{1, 0, 100}, {2, 100, 6100}},
         P{{0, 100}, {100, 2850}, {2950, 2850}, {5800, 2850}}},
        {"a line beside a cut image still moves whole",
         {{2, 0, 4000}, {1, 2820, 2870}}, P{{0, 2820}, {2820, 2850}}},
        {"a table moves whole, then breaks between its rows",
         {{34, 1000, 4000}, {36, 1000, 2000}, {1, 1010, 1060}, {36, 2000, 3000},
          {36, 3000, 4000}, {1, 3010, 3060}},
         P{{0, 1000}, {1000, 2000}, {3000, 2850}}},
    };
    for (const Case &c : cases) {
        Chain chain(c.boxes);
        EXPECT_EQ(c.want, Pages(&chain.doc, area)) << c.what;
        // The count has to agree with the page-by-page walk.
        EXPECT_EQ((int32_t)c.want.size(), Print_CountPages(&chain.doc, &area)) << c.what;
    }
}

TEST(PrintPages, NoPrintedLineIsCutUnlessTallerThanAPage)
{
    // Lines of varied heights over many pages: every line lies wholly on one
    // page, and the pages cover the document without gaps.
    PageSetup setup = Margins(1, 1.3f, 1, 0.9f);
    PrintArea area;
    Print_ComputeArea(&setup, 2550, 3300, 300, 300, &area);
    std::vector<Box> boxes;
    int32_t y = 17;
    for (int i = 0; i < 400; i++) {
        // Heights run from 20 to 109, far below a page, so no line here has a reason to be cut.
        // For example, i = 3 gives 20 + 111 % 90 = 41.
        int32_t h = 20 + (i * 37) % 90;
        boxes.push_back({1, y, y + h});
        // Gaps of 0, 1 and 2 pixels take turns, so some lines touch and others leave a space where
        // a page may end.
        y += h + i % 3;
    }
    Chain chain(boxes);
    auto pages = Pages(&chain.doc, area);
    // With fewer pages there would be too few page ends to test the rule.
    ASSERT_GT(pages.size(), 5u);
    for (size_t p = 1; p < pages.size(); p++)
        EXPECT_EQ(pages[p - 1].first + pages[p - 1].second, pages[p].first);
    for (const Box &b : boxes) {
        bool inside = false;
        // Touching a page edge counts as inside, so a line ending exactly at the page end belongs
        // to that page.
        for (auto &page : pages)
            inside |= b.top >= page.first && b.bottom <= page.first + page.second;
        EXPECT_TRUE(inside) << b.top << ".." << b.bottom;
    }
}

TEST(PrintCodes, EveryCode)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    // Years count from 1900 and months from 0, so this is 5 January 2026, 13:07.
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 13;
    t.tm_min = 7;
    PrintCodeValues v = {&t, 3, 7, "http://host/page.html", "Ombrel Corvex - [A Page]"};
    // Text is read from left to right, and "&&" is used up as one ampersand: "&&&w" is "&"
    // followed by the caption. Unknown codes and a lone "&" at the end stay as they are. Case
    // matters for dates, times and page numbers, but not for the URL and caption.
    struct Case {
        const char *text, *want;
    } cases[] = {
        {"Page &p of &P", "Page 3 of 7"},
        {"&&w", "&w"},
        {"&&&w", "&Ombrel Corvex - [A Page]"},
        {"&x and &1", "&x and &1"},
        {"at the end &", "at the end &"},
        {"&d", "Jan 05 2026"},
        {"&D", "05 Jan 2026"},
        {"&t", "01:07 PM"},
        {"&T", "13:07"},
        {"&u|&U", "http://host/page.html|http://host/page.html"},
        {"&W", "Ombrel Corvex - [A Page]"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        char out[PRINT_TEXT_SIZE];
        EXPECT_STREQ(c.want, Print_ExpandText(c.text, &v, out, sizeof out)) << c.text;
    }

    // No URL or caption: the code gives nothing and the text goes on.
    PrintCodeValues none = {&t, 1, 1, nullptr, nullptr};
    char out[PRINT_TEXT_SIZE];
    EXPECT_STREQ("[] []", Print_ExpandText("[&u] [&w]", &none, out, sizeof out));
}

TEST(PrintCodes, LongResultsAreCut)
{
    std::string caption(400, 'c');
    // The time can be null because the texts below hold no date or time code.
    PrintCodeValues v = {nullptr, 1, 1, nullptr, caption.c_str()};
    char out[PRINT_TEXT_SIZE];
    // The filler leaves no terminator in the buffer, so the length measured below depends on the
    // one Print_ExpandText writes.
    memset(out, 'x', sizeof out);
    Print_ExpandText("&w&w", &v, out, sizeof out);
    // Two captions make 800 characters, so the second is cut after 112 of its 400.
    EXPECT_EQ(512u, strlen(out));
    EXPECT_EQ(std::string(512, 'c'), out);
    char small[4];
    // The size includes the terminator, which leaves room for three characters.
    EXPECT_STREQ("Pag", Print_ExpandText("Page &p", &v, small, sizeof small));
    // Size 2 holds one character: "&&" fills it and the "x" is dropped.
    EXPECT_STREQ("&", Print_ExpandText("&&x", &v, small, 2));
}

} // namespace
