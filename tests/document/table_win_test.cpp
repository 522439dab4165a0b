// Tables of real pages laid out with the system's real fonts: Debian's
// HTML manuals of w3m and bash and the golden tables fixture. The cells of
// a table never cover each other, stay inside the table's frame, and hold
// their text, at a wide and at a narrow view. Pages that are not installed
// are left out; scripts/setup installs them.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/file_util.h"
#include "docdump.h"
#include "document/doc.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "screenhost.h"

namespace {

int32_t g_ViewWidth = 800;

// The page built in one block and laid out once, view g_ViewWidth wide.
FormattedDoc *LayOut(const std::string &html)
{
    // The builder asks for no layout.
    screenhost::Install(0, [](LoadContext *, DocRect *r) { *r = {0, 0, g_ViewWidth, 600}; });
    TextPool_SetDeviceOps(TextPool_Draw, TextPool_MeasureFont, TextPool_Width);
    DocDumpLoad load;
    FormattedDoc *doc = DocDump_BuildHTML(html, load);
    if (doc) Layout_ReformatWindow(nullptr);
    return doc;
}

void FreeDoc(FormattedDoc *doc)
{
    Mem_Free(doc->lines);
    Mem_Free(doc->savedLine);
    DocDump_FreeDoc(doc);
    Layout_SetHost(nullptr);
}

bool Inside(const DocRect &inner, const DocRect &outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool Overlap(const DocRect &a, const DocRect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Show(const DocRect &r)
{
    char text[80];
    snprintf(text, sizeof text, "(%ld,%ld,%ld,%ld)", (long)r.left, (long)r.top, (long)r.right,
             (long)r.bottom);
    return text;
}

// Checks every finished table of the page -> the number of tables seen.
int32_t CheckTables(const FormattedDoc *doc, const std::string &name)
{
    const DocElements &el = doc->elements;
    int32_t tables = 0;
    for (int32_t i = 0; i >= 0 && i < el.count; i = el.data[i].next) {
        const DocElement &table = el.data[i];
        if (table.type != DOC_EL_TABLE || table.detail2.index <= i) continue;
        tables++;
        const DocRect &frame = table.rect;
        std::vector<int32_t> cells;
        for (int32_t c = table.next; c >= 0 && c != table.detail2.index; c = el.data[c].next)
            if (el.data[c].type == DOC_EL_CELL && el.data[c].detail2.index == i) cells.push_back(c);
        for (size_t a = 0; a < cells.size(); a++) {
            const DocElement &cell = el.data[cells[a]];
            if (cell.firstColumn >= cell.endColumn) continue; // not laid out
            EXPECT_TRUE(Inside(cell.rect, frame))
                << name << ": cell " << cells[a] << " " << Show(cell.rect) << " frame " << Show(frame);
            for (size_t b = a + 1; b < cells.size(); b++)
                EXPECT_FALSE(Overlap(cell.rect, el.data[cells[b]].rect))
                    << name << ": cells " << cells[a] << " " << Show(cell.rect) << " and "
                    << cells[b] << " " << Show(el.data[cells[b]].rect);
            // The cell's own text and nested frames stay inside it.
            for (int32_t e = cell.next; e >= 0 && e != cell.detail1.index; e = el.data[e].next) {
                const DocElement &content = el.data[e];
                if (content.type == DOC_EL_TEXT && content.textLength > 0) {
                    EXPECT_TRUE(Inside(content.rect, cell.rect))
                        << name << ": text " << e << " " << Show(content.rect) << " in cell "
                        << Show(cell.rect);
                }
                if (content.type == DOC_EL_TABLE && content.detail2.index > e) {
                    EXPECT_TRUE(Inside(content.rect, cell.rect))
                        << name << ": nested table " << e << " " << Show(content.rect);
                    e = content.detail2.index;
                }
            }
        }
    }
    return tables;
}

std::string Here()
{
    return std::string(CORVEX_TEST_DIR) + "/document/";
}

TEST(TableWin, RealPagesLayOutWithoutOverlappingCells)
{
    const std::string pages[] = {
        "/usr/share/doc/w3m/MANUAL.html",      "/usr/share/doc/w3m/FAQ.html",
        "/usr/share/doc/w3m/de/MANUAL.html",   "/usr/share/doc/bash-doc/bashref.html",
        "/usr/share/doc/bash-doc/bash.html",   Here() + "golden/tables.html",
    };
    int32_t tables = 0, read = 0;
    for (int32_t width : {800, 320}) {
        g_ViewWidth = width;
        for (const std::string &page : pages) {
            std::string html;
            if (!testfile::ReadAll(page, &html)) continue;
            read++;
            FormattedDoc *doc = LayOut(html);
            ASSERT_NE(doc, nullptr) << page;
            tables += CheckTables(doc, page + " at " + std::to_string(width));
            FreeDoc(doc);
        }
    }
    if (read <= 2) GTEST_SKIP() << "no manual pages installed";
    EXPECT_GT(tables, 0);
    printf("checked %ld tables on %ld layouts\n", (long)tables, (long)read);
}

// A copy for printing lays its tables out again on its own (its widths
// measured anew, its background kept) and leaves the page's layout alone.
TEST(TableWin, PrintCopyLaysOutOnItsOwn)
{
    std::string html;
    ASSERT_TRUE(testfile::ReadAll(Here() + "golden/tables.html", &html));
    g_ViewWidth = 800;
    FormattedDoc *doc = LayOut(html);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->tables.count, 1);
    std::vector<DocRect> before;
    for (int32_t i = 0; i < doc->elements.count; i++) before.push_back(doc->elements.data[i].rect);
    std::vector<int32_t> edges(doc->tables.data[0].columnEdges.data,
                               doc->tables.data[0].columnEdges.data +
                                   doc->tables.data[0].columnEdges.count);

    FormattedDoc *copy = Doc_Clone(doc);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->tables.count, doc->tables.count);
    EXPECT_EQ(copy->tables.data[0].hasBackground, 1);
    EXPECT_EQ(copy->tables.data[0].background, doc->tables.data[0].background);
    EXPECT_EQ(copy->tables.data[0].widestGeneration, 0u);
    EXPECT_NE(copy->tables.data[0].columnEdges.data, doc->tables.data[0].columnEdges.data);
    DocRect paper = {0, 0, 300, 100000};
    Layout_FormatForPrint(copy, &paper);
    EXPECT_GT(CheckTables(copy, "print copy"), 0);
    const TableRecord &printed = copy->tables.data[0];
    EXPECT_LE(printed.columnEdges.data[printed.columnCount], 300);

    for (int32_t i = 0; i < doc->elements.count; i++) {
        EXPECT_EQ(doc->elements.data[i].rect.left, before[i].left) << i;
        EXPECT_EQ(doc->elements.data[i].rect.top, before[i].top) << i;
    }
    EXPECT_EQ(std::vector<int32_t>(doc->tables.data[0].columnEdges.data,
                                   doc->tables.data[0].columnEdges.data +
                                       doc->tables.data[0].columnEdges.count),
              edges);
    Doc_FreeClone(copy);
    FreeDoc(doc);
}

} // namespace
