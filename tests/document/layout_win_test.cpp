// The layout with the system's real fonts over real pages: Debian's HTML
// documentation and the fixtures. Runs on a line never overlap, wrapping
// text keeps inside the margins unless a word is longer than the line, and
// a page laid out while it arrives in random blocks ends up exactly as one
// layout of the whole page. The view is 800 pixels wide.
//
// To look into a difference: LAYOUT_ONLY=<part of a path> takes only those
// pages, LAYOUT_SEED=<n> other block sizes, LAYOUT_DUMP=<file prefix> writes
// both layouts to <prefix>.whole and <prefix>.split.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include "../core/file_util.h"
#include "core/prefs.h"
#include "docdump.h"
#include "document/doc.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "screenhost.h"

namespace {

namespace fs = std::filesystem;

enum { VIEW_WIDTH = 800 };

// The view width the host reports, read afresh each time a layout asks for the rectangle. A test
// can therefore build a page at one width and lay it out again at another without installing the
// host anew. CheckLines reckons with VIEW_WIDTH, not with this, so a test that changes it puts it
// back.
int32_t g_ViewWidth = VIEW_WIDTH;

// The handling value goes to the screen host as it is: LayOutWhole passes 0 and LayOutInBlocks 2.
// Both go through here before a page is built, so each build starts with its own host and with the
// text pool's real drawing and measuring functions.
void InstallHosts(int32_t reformatHandling)
{
    screenhost::Install(reformatHandling,
                        [](LoadContext *, DocRect *r) { *r = {0, 0, g_ViewWidth, 600}; });
    TextPool_SetDeviceOps(TextPool_Draw, TextPool_MeasureFont, TextPool_Width);
}

// Each entry may be a page or a directory. CorpusFiles passes over entries that do not exist, so
// how many of these take part depends on the documentation packages installed.
const char *const kCorpus[] = {
    "/usr/share/doc/bash-doc/bashref.html",
    "/usr/share/doc/bash-doc/bash.html",
    "/usr/share/doc/vim/html/version8.html",
    "/usr/share/doc/w3m/MANUAL.html",
    "/usr/share/doc/w3m/FAQ.html",
    "/usr/share/doc/w3m/ja/MANUAL.html",
    "/usr/share/doc/xfig/html",
    "/usr/share/doc/lynx-common/lynx_help",
};

std::string Here()
{
    return std::string(CORVEX_TEST_DIR) + "/document/";
}

// Turns the places into one list of pages. A file is taken whatever its name; a directory is
// searched through all its levels for names ending in ".html". The order is the same on every run
// over the same files, which the random block sizes rely on.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    std::vector<std::string> places(std::begin(kCorpus), std::end(kCorpus));
    places.push_back(Here() + "fixtures/valid");
    places.push_back(Here() + "golden");
    // With an error code the filesystem calls return false for a missing or unreadable path
    // instead of throwing, and a failed step of the directory walk ends it with the pages found so
    // far.
    std::error_code ec;
    for (const std::string &where : places) {
        if (fs::is_regular_file(where, ec)) {
            files.push_back(where);
            continue;
        }
        std::vector<std::string> found;
        if (fs::is_directory(where, ec))
            for (fs::recursive_directory_iterator d(where, ec), end; !ec && d != end; d.increment(ec)) {
                std::string name = d->path().string();
                // The length test comes first because size() - 5 is unsigned and would wrap around
                // for a shorter name. "a.html" has 6 characters and is compared from position 1.
                if (d->is_regular_file(ec) && name.size() > 5 &&
                    name.compare(name.size() - 5, 5, ".html") == 0)
                    found.push_back(name);
            }
        // A directory is listed in no particular order. Sorting fixes it, so that a given
        // LAYOUT_SEED deals the same block sizes to the same page again.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Builds the page in one block and lays it out once.
FormattedDoc *LayOutWhole(const std::string &html)
{
    InstallHosts(0); // the builder asks for no layout
    DocDumpLoad load;
    FormattedDoc *doc = DocDump_BuildHTML(html, load);
    if (doc) Layout_ReformatWindow(nullptr);
    return doc;
}

// Builds the page in blocks, laid out after every block.
FormattedDoc *LayOutInBlocks(const std::string &html, const std::vector<size_t> &blocks)
{
    // With this handling the builder asks for layouts itself as the blocks come in, so no call to
    // Layout_ReformatWindow follows the build as it does in LayOutWhole.
    InstallHosts(2);
    DocDumpLoad load;
    return DocDump_BuildHTML(html, load, blocks);
}

// The laid-out chain, element by element, for comparing two layouts.
std::string Geometry(const FormattedDoc *doc)
{
    // Follows the next links from element 0 rather than the array order, and writes no indexes: an
    // element inserted late sits at the end of the array but in its right place in the chain.
    std::string out;
    char line[160];
    // Bounds the walk at one step more than there are elements, so a chain that runs in a circle
    // gives a wrong text to compare instead of an endless loop.
    int32_t guard = 0;
    for (int32_t i = doc->elements.count ? 0 : -1; i >= 0 && guard <= doc->elements.count;
         i = doc->elements.data[i].next, guard++) {
        const DocElement &e = doc->elements.data[i];
        // Added only when a layout waited for the table to end.
        if (e.type == DOC_EL_TABLE_COMPLETE) continue;
        // The baseline is written for text alone; other elements get a fixed 0, so whatever their
        // field holds cannot make two layouts differ.
        snprintf(line, sizeof line, "%d %u+%u %ld,%ld,%ld,%ld b%ld\n", e.type, (unsigned)e.textOffset,
                 (unsigned)e.textLength, (long)e.rect.left, (long)e.rect.top, (long)e.rect.right,
                 (long)e.rect.bottom, (long)(e.type == DOC_EL_TEXT ? e.baseline : 0));
        out += line;
    }
    snprintf(line, sizeof line, "extent %ld %ld lines %ld\n", (long)doc->width, (long)doc->height,
             (long)doc->lastValidLine);
    return out + line;
}

// The chain and the line table without element indexes, which differ
// between two builds.
std::string ChainGeometry(const FormattedDoc *doc)
{
    std::string out = Geometry(doc);
    // lastValidLine is an index, not a count: 4 means five lines, and -1, for no layout yet, skips
    // the loop.
    for (int32_t l = 0; l <= doc->lastValidLine; l++) {
        char text[64];
        snprintf(text, sizeof text, "line %ld %ld\n", (long)doc->lines[l].top,
                 (long)doc->lines[l].bottom);
        out += text;
    }
    return out;
}

// The two line arrays belong to the layout and are freed here. Their pointers are read out of the
// document, so this has to come before the document itself goes.
void FreeDoc(FormattedDoc *doc)
{
    Mem_Free(doc->lines);
    Mem_Free(doc->savedLine);
    DocDump_FreeDoc(doc);
}

// The space alone counts. A tab, a line feed or a no-break space is part of a word here.
bool IsBlank(char c)
{
    return c == ' ';
}

// A run that the formatter may leave reaching past the margin: one word,
// perhaps with the blank that ends it.
bool SingleWord(const FormattedDoc *doc, const DocElement &e)
{
    // The run is not ended by a zero byte, so only textLength bounds it. Blanks at its end are
    // dropped before the search: "word " passes and "two words" does not. A run that is empty or
    // all blanks also passes, since nothing is left to search.
    const char *text = doc->text.data + e.textOffset;
    int32_t n = e.textLength;
    while (n > 0 && IsBlank(text[n - 1])) n--;
    for (int32_t i = 0; i < n; i++)
        if (IsBlank(text[i])) return false;
    return true;
}

// Checks every valid line -> a description of the first fault, or empty.
std::string CheckLines(const FormattedDoc *doc)
{
    const StyleSheet *sheet = doc->style;
    // The left margin is kept on the right side too, inside the scroll bar. With a bar of 17
    // pixels and a margin of 8, for example, text must end by 800 - 17 - 8 = 775. The document
    // must have been laid out at VIEW_WIDTH for this to hold.
    int32_t right = VIEW_WIDTH - GetSystemMetrics(SM_CXVSCROLL) - sheet->leftMargin;
    for (int32_t l = 0; l <= doc->lastValidLine; l++) {
        const LayoutLine &line = doc->lines[l];
        if (line.bottom < line.top) return "line " + std::to_string(l) + " ends above its top";
        // Pointers into the element array. They stay good because nothing is added to the document
        // during the check.
        std::vector<const DocElement *> runs;
        bool table = false;
        for (int32_t i = line.first; i >= 0; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if (e.type == DOC_EL_TABLE) table = true;
            // A run without width covers no pixel and cannot overlap anything, so it is left out
            // of both checks.
            if (e.type == DOC_EL_TEXT && e.rect.right > e.rect.left) runs.push_back(&e);
            // The last element belongs to the line, so the test comes after it has been taken in.
            // The loop's own condition covers a chain that ends earlier.
            if (i == line.last) break;
        }
        // Chain order need not be left to right, for instance where a table line holds several
        // cells. Sorted by left edge, the search below can stop at the first run that starts at or
        // beyond the current one's right edge.
        std::sort(runs.begin(), runs.end(), [](const DocElement *a, const DocElement *b) {
            return a->rect.left < b->rect.left;
        });
        for (size_t i = 0; i < runs.size(); i++) {
            // Edges may touch: 10..50 and 50..80 do not overlap. The vertical test is needed as
            // well, because a line with a table can hold runs one above the other that share the
            // same columns.
            for (size_t j = i + 1; j < runs.size() && runs[j]->rect.left < runs[i]->rect.right; j++)
                if (runs[j]->rect.top < runs[i]->rect.bottom && runs[i]->rect.top < runs[j]->rect.bottom)
                    return "runs overlap on line " + std::to_string(l) + ": " +
                           DocDump_Quote(doc, runs[i]->textOffset, runs[i]->textLength) + " and " +
                           DocDump_Quote(doc, runs[j]->textOffset, runs[j]->textLength);
            const DocElement &e = *runs[i];
            // Table text is placed by its column and text that does not wrap may run on, so
            // neither is held to the margins. The overlap check above has already covered both.
            if (table || !sheet->styles[e.style]->wrap) continue;
            // The left margin holds without exception. Only the right one gives way, and only to a
            // run that could not have been broken at a blank.
            if (e.rect.left < sheet->leftMargin ||
                (e.rect.right > right && !SingleWord(doc, e)))
                return "run outside the margins on line " + std::to_string(l) + ": " +
                       DocDump_Quote(doc, e.textOffset, e.textLength) + " at " +
                       std::to_string(e.rect.left) + ".." + std::to_string(e.rect.right);
        }
    }
    return "";
}

// Gives each test default styles and takes the hosts away afterwards. The hosts are not installed
// here but by the two LayOut functions, so Layout_Host() is of use to a test only after one of
// them has run.
class LayoutCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Prefs.anchorUnderline = 1;
        ASSERT_EQ(Style_CreateDefault(), 0);
    }
    void TearDown() override
    {
        // Both hosts are global. Cleared here, they cannot serve a later test that never asked for
        // them.
        Layout_SetHost(nullptr);
        DocBuilder_SetHost(nullptr);
    }
};

TEST_F(LayoutCorpus, LinesKeepApartAndInsideTheMargins)
{
    std::vector<std::string> files = CorpusFiles();
    // An empty list would let the loop pass without checking a single page.
    ASSERT_FALSE(files.empty());
    int pages = 0;
    for (const std::string &path : files) {
        std::string html;
        ASSERT_TRUE(testfile::ReadAll(path, &html)) << path;
        FormattedDoc *doc = LayOutWhole(html);
        ASSERT_NE(doc, nullptr) << path;
        EXPECT_TRUE(doc->complete) << path;
        EXPECT_GE(doc->lastValidLine, 0) << path;
        // CheckLines returns its finding as text, so comparing with the empty string makes a
        // failure print which line and which words are at fault.
        EXPECT_EQ(CheckLines(doc), "") << path;
        FreeDoc(doc);
        pages++;
    }
    printf("layout_corpus: %d pages\n", pages);
}

// Measuring by remembered character advances gives what the system gives
// for the whole run, in every font the pages use.
// Runs split for a narrow window and laid out again wider: on every line
// the pieces of one run sit edge to edge, with no room between them.
TEST_F(LayoutCorpus, SplitPiecesJoinWhenTheWindowWidens)
{
    std::string html;
    ASSERT_TRUE(testfile::ReadAll(Here() + "fixtures/textexport/page.html", &html));
    // A paragraph far wider than 300 pixels is put in front, so there are sure to be runs that the
    // narrow layout has to split and that share a line at 1200.
    html = "<p>This text is a brief description of the features that are present in\n"
           "the Bash shell (version 5.2, 19 September 2022).\nThe Bash home page is here.\n" + html;
    // Set before the build, since the page is already laid out while its blocks arrive.
    g_ViewWidth = 300;
    std::vector<size_t> blocks;
    // One block of 97 bytes for each 97 begun, so the sizes add up to at least the page: 200 bytes
    // give three blocks, 291 in all.
    for (size_t at = 0; at < html.size(); at += 97) blocks.push_back(97);
    FormattedDoc *doc = LayOutInBlocks(html, blocks);
    ASSERT_NE(doc, nullptr);
    g_ViewWidth = 1200;
    Layout_ReformatAll(nullptr);
    // Put back ahead of the checks, so the tests that follow find the usual width however these
    // turn out.
    g_ViewWidth = VIEW_WIDTH;
    int32_t pieces = 0;
    for (int32_t l = 0; l <= doc->lastValidLine; l++) {
        // Starts empty on every line, because a piece that opens a line has no neighbour to its
        // left.
        const DocElement *before = nullptr;
        for (int32_t i = doc->lines[l].first; i >= 0; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            // Two pieces belong together when the second is marked as a continuation and starts at
            // the byte where the first ends: 12 bytes from offset 100 join a piece at 112. Any
            // other element between them becomes the new neighbour and breaks the pair.
            if (e.type == DOC_EL_TEXT && (e.flags & DOC_FLAG_CONTINUATION) && before &&
                before->type == DOC_EL_TEXT && before->textOffset + before->textLength == e.textOffset) {
                EXPECT_EQ(e.rect.left, before->rect.right)
                    << DocDump_Quote(doc, before->textOffset, before->textLength) << " | "
                    << DocDump_Quote(doc, e.textOffset, e.textLength);
                pieces++;
            }
            before = &e;
            if (i == doc->lines[l].last) break;
        }
    }
    // Without a single joined pair the loop above would have proved nothing.
    EXPECT_GT(pieces, 0);
    FreeDoc(doc);
}

// Drawn text ends where its measure says: a run's last letter is inked
// right up to its measured width, however long the run.
TEST_F(LayoutCorpus, DrawnTextEndsAtItsMeasuredWidth)
{
    std::string html;
    ASSERT_TRUE(testfile::ReadAll("/usr/share/doc/bash-doc/bashref.html", &html));
    FormattedDoc *doc = LayOutWhole(html);
    ASSERT_NE(doc, nullptr);
    enum { W = 2400, H = 60 };
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = W;
    // A negative height puts the top row first in memory, so pixel (x, y) is found at y * W + x.
    info.bmiHeader.biHeight = -H;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    const LayoutHost *host = Layout_Host();
    LineState state = {};
    state.dc = host->getDC(nullptr);
    int32_t checked = 0;
    for (int32_t i = 0; i < doc->elements.count && checked < 400; i++) {
        DocElement *e = &doc->elements.data[i];
        // Short runs are passed over: an error of a fraction of a pixel for each letter shows only
        // once it has added up over many.
        if (e->type != DOC_EL_TEXT || e->textLength < 40) continue;
        char last = doc->text.data[e->textOffset + e->textLength - 1];
        if (!isalpha((unsigned char)last) || strchr("fjy", last)) continue; // overhangs
        FontRecord *font = Font_ForElement(doc, e);
        // Slanted letters lean out past their advance width, so their ink says nothing about the
        // measure.
        if (!font || !font->font || (font->logFont.lfItalic)) continue;
        SIZE size = {0, 0};
        // One LineState serves all the runs, so the gap is set again before each measurement.
        state.gap = -1;
        doc->text.ops->measureFont(&doc->text, font, &state, e->textOffset, e->textLength, &size);
        // The text must fit the bitmap with at least a column to spare, or ink beyond the measured
        // width would be cut off and go unseen.
        if (size.cx <= 0 || size.cx >= W || size.cy >= H) continue;
        PatBlt(dc, 0, 0, W, H, WHITENESS);
        SelectObject(dc, font->font);
        doc->text.ops->draw(&doc->text, font, e->textOffset, e->textLength, dc, 0, 0, nullptr, 0);
        // GDI may hold drawing calls back in a batch. The bits are read directly from memory, so
        // the batch has to be carried out first.
        GdiFlush();
        // Becomes the rightmost column that is not white. Each row is searched only beyond the
        // best column so far, and the mask drops the unused fourth byte. If nothing was drawn it
        // stays at -1 and the lower bound fails.
        int32_t ink = -1;
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = ink + 1; x < W; x++)
                if ((((uint32_t *)bits)[y * W + x] & 0xffffff) != 0xffffff) ink = x;
        // For a measured width of 300 the last inked column must lie from 296 to 301. The room on
        // the left allows for the empty space a letter carries at its right side.
        EXPECT_GE(ink, size.cx - 4) << DocDump_Quote(doc, e->textOffset, e->textLength);
        EXPECT_LE(ink, size.cx + 1) << DocDump_Quote(doc, e->textOffset, e->textLength);
        checked++;
    }
    host->releaseDC(nullptr, state.dc);
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EXPECT_GT(checked, 50);
    FreeDoc(doc);
}

// Three answers must agree for every run: the system's extent with the font selected into a screen
// context, the size from measureFont, and the single number from width. The elements are taken in
// array order, since neighbours do not matter here.
TEST_F(LayoutCorpus, MeasuringMatchesTheSystem)
{
    std::vector<std::string> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    int32_t runs = 0;
    for (const std::string &path : files) {
        std::string html;
        ASSERT_TRUE(testfile::ReadAll(path, &html)) << path;
        FormattedDoc *doc = LayOutWhole(html);
        ASSERT_NE(doc, nullptr) << path;
        // Fetched after the page is laid out, because LayOutWhole installs the host anew for each
        // page.
        const LayoutHost *host = Layout_Host();
        LineState state = {};
        state.dc = host->getDC(nullptr);
        for (int32_t i = 0; i < doc->elements.count; i++) {
            DocElement *e = &doc->elements.data[i];
            if (e->type != DOC_EL_TEXT || e->textLength == 0) continue;
            FontRecord *font = Font_ForElement(doc, e);
            if (!font || !font->font) continue;
            SIZE want = {0, 0}, got = {0, 0};
            HGDIOBJ old = SelectObject(screen, font->font);
            Text_GetExtent(screen, doc->text.data + e->textOffset, e->textLength, &want);
            // The document's font is taken out of the screen context at once, so it is not still
            // selected there when FreeDoc runs.
            SelectObject(screen, old);
            state.gap = -1;
            doc->text.ops->measureFont(&doc->text, font, &state, e->textOffset, e->textLength,
                                       &got);
            int32_t width = doc->text.ops->width(&doc->text, font, &state, e->textOffset,
                                                 e->textLength);
            if (got.cx != want.cx || got.cy != want.cy || width != want.cx) {
                ADD_FAILURE() << path << ": " << DocDump_Quote(doc, e->textOffset, e->textLength)
                              << " measures " << got.cx << "x" << got.cy << " (width " << width
                              << "), the system says " << want.cx << "x" << want.cy;
                // One report for each page is enough. This leaves only the inner loop, so the
                // context is still released and the document freed.
                break;
            }
            runs++;
        }
        host->releaseDC(nullptr, state.dc);
        FreeDoc(doc);
    }
    ReleaseDC(nullptr, screen);
    printf("layout_measure: %ld runs\n", (long)runs);
}

TEST_F(LayoutCorpus, LayoutWhileArrivingMatchesOneLayout)
{
    std::vector<std::string> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    // One generator serves all pages in turn, so a page's blocks depend on the pages before it. A
    // page skipped by LAYOUT_ONLY draws no numbers, and the page picked out gets other sizes than
    // in a full run with the same seed.
    std::mt19937 random(getenv("LAYOUT_SEED") ? atoi(getenv("LAYOUT_SEED")) : 20261219);
    for (const std::string &path : files) {
        if (getenv("LAYOUT_ONLY") && path.find(getenv("LAYOUT_ONLY")) == std::string::npos) continue;
        std::string html;
        ASSERT_TRUE(testfile::ReadAll(path, &html)) << path;
        FormattedDoc *whole = LayOutWhole(html);
        ASSERT_NE(whole, nullptr) << path;
        std::string want = ChainGeometry(whole);
        // Laid out again from the top, split runs and measured tables and
        // all, the page comes out the same.
        whole->lastValidLine = -1;
        // The call below gets no window and no document, so the page to lay out is named through
        // the log.
        DocDump_Log().current = whole;
        Layout_ReformatWindow(nullptr);
        // Compared down to a bool, so that a failure does not print the geometry of two whole
        // pages.
        EXPECT_EQ(ChainGeometry(whole) == want, true) << path << ": second layout differs";
        FreeDoc(whole);

        // Small pages in small blocks, large ones in larger blocks.
        size_t most = html.size() > 200000 ? 8192 : 700;
        std::vector<size_t> blocks;
        // The 1 keeps every block from being empty: sizes run from 1 to 700, or to 8192 for a page
        // over 200000 bytes.
        for (int i = 0; i < 64; i++) blocks.push_back(1 + random() % most);
        FormattedDoc *split = LayOutInBlocks(html, blocks);
        ASSERT_NE(split, nullptr) << path;
        std::string got = ChainGeometry(split);
        FreeDoc(split);
        // Both files are written afresh for every page, so after a run over several pages they
        // hold the last one. LAYOUT_ONLY settles which that is.
        if (getenv("LAYOUT_DUMP")) {
            std::ofstream(std::string(getenv("LAYOUT_DUMP")) + ".whole") << want;
            std::ofstream(std::string(getenv("LAYOUT_DUMP")) + ".split") << got;
        }
        if (got != want) {
            // Show where they part.
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
            size_t from = want.rfind('\n', at);
            from = from == std::string::npos ? 0 : from + 1;
            ADD_FAILURE() << path << ": differs at\n  whole: " << want.substr(from, 200)
                          << "\n  split: " << got.substr(from, 200);
        }
    }
}

// A printing copy keeps no width measure of the window's layout: its
// generations match none.
TEST_F(LayoutCorpus, PrintingCopyMeasuresItsTablesAgain)
{
    FormattedDoc *doc = LayOutWhole("<TABLE><TR><TD>a b c<TD>d</TABLE>after");
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->tables.count, 1);
    // Marks the window's measures with a number of their own, so the checks below can tell that
    // Doc_Clone put the invalid mark in place and did not carry these over.
    doc->tables.data[0].widestGeneration = 7;
    doc->tables.data[0].narrowestGeneration = 7;
    FormattedDoc *copy = Doc_Clone(doc);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->tables.count, 1);
    EXPECT_EQ(copy->tables.data[0].widestGeneration, (uint32_t)LAYOUT_GENERATION_INVALID);
    EXPECT_EQ(copy->tables.data[0].narrowestGeneration, (uint32_t)LAYOUT_GENERATION_INVALID);
    DocRect page = {0, 0, 600, 800};
    Layout_FormatForPrint(copy, &page);
    // The table and the text after it cannot share a line, so at least two lines are expected and
    // the last index is 1 or more.
    EXPECT_GE(copy->lastValidLine, 1);
    // The mark has changed, which shows that the print layout measured the table itself.
    EXPECT_NE(copy->tables.data[0].widestGeneration, (uint32_t)LAYOUT_GENERATION_INVALID);
    Doc_FreeClone(copy);
    FreeDoc(doc);
}

} // namespace
