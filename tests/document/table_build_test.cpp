// Table building beyond the golden dump: the TableStyle setting, values
// that do not fit their fields, tables that are not sound, the
// table-complete element and the copy for printing.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docdump.h"
#include "document/doctables.h"

namespace {

int32_t g_TableStyle;

// The page built with the TableStyle setting.
FormattedDoc *Build(const std::string &html, int32_t tableStyle = 0)
{
    DocDump_InstallHost();
    DocBuilderHost host = *DocBuilder_Host();
    g_TableStyle = tableStyle;
    host.tableStyle = []() { return g_TableStyle; };
    DocBuilder_SetHost(&host);
    DocDumpLoad load;
    return DocDump_BuildHTML(html, load);
}

struct Page {
    FormattedDoc *doc;
    explicit Page(const std::string &html, int32_t tableStyle = 0) : doc(Build(html, tableStyle))
    {
        EXPECT_NE(doc, nullptr);
    }
    ~Page() { DocDump_FreeDoc(doc); }
    const DocElement &At(int32_t i) const { return doc->elements.data[i]; }
    std::vector<int32_t> All(int type) const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i >= 0; i = At(i).next)
            if (At(i).type == type) out.push_back(i);
        return out;
    }
    const TableRecord &Table(int n = 0) const { return doc->tables.data[n]; }
};

TEST(TableBuild, BorderPaddingAndSpacingBySetting)
{
    struct Case {
        const char *attributes;
        int32_t style;
        uint8_t border, outerBefore, outerAfter, cellBefore, cellAfter, padding, spacing;
    } cases[] = {
        {"", 0, 0, 0, 0, 0, 0, 2, 0},
        {"BORDER", 0, 1, 0, 1, 1, 0, 2, 0},
        {"BORDER=5", 0, 1, 0, 1, 1, 0, 2, 0},
        {"BORDER=0", 0, 0, 0, 0, 0, 0, 2, 0},
        {"BORDER=5", 1, 5, 5, 5, 1, 1, 1, 2},
        {"BORDER=3 CELLPADDING=4 CELLSPACING=0", 1, 3, 3, 3, 1, 1, 4, 0},
        // Flat tables ignore CELLPADDING and CELLSPACING.
        {"BORDER=3 CELLPADDING=4 CELLSPACING=7", 0, 1, 0, 1, 1, 0, 2, 0},
        // Not all digits: the defaults stay.
        {"BORDER=3px CELLPADDING=-4 CELLSPACING=x", 1, 1, 1, 1, 1, 1, 1, 2},
        // Eight-bit fields saturate instead of wrapping.
        {"BORDER=300 CELLPADDING=999 CELLSPACING=99999999999", 1, 255, 255, 255, 1, 1, 255, 255},
        // Any other style: the border everywhere.
        {"BORDER=2", 2, 2, 2, 2, 2, 2, 1, 2},
        {"BORDER=4 BORDERSTYLE=NONE", 1, 0, 0, 0, 0, 0, 1, 2},
    };
    for (const Case &c : cases) {
        Page p(std::string("<TABLE ") + c.attributes + "><TD>x</TABLE>", c.style);
        ASSERT_EQ(p.doc->tables.count, 1) << c.attributes;
        const TableRecord &t = p.Table();
        std::string what = std::string(c.attributes) + " style " + std::to_string(c.style);
        EXPECT_EQ(p.At(p.All(DOC_EL_TABLE)[0]).border, c.border) << what;
        EXPECT_EQ(t.outerBorderBefore, c.outerBefore) << what;
        EXPECT_EQ(t.outerBorderAfter, c.outerAfter) << what;
        EXPECT_EQ(t.cellBorderBefore, c.cellBefore) << what;
        EXPECT_EQ(t.cellBorderAfter, c.cellAfter) << what;
        EXPECT_EQ(t.padding, c.padding) << what;
        EXPECT_EQ(t.spacing, c.spacing) << what;
    }
}

TEST(TableBuild, EmptyCellBorderByRuleStyle)
{
    struct Case {
        const char *style;
        uint8_t filled, empty;
    } cases[] = {{"", 1, 0}, {"BORDERSTYLE=all", 1, 1}, {"BORDERSTYLE=frame", 0, 0}};
    for (const Case &c : cases) {
        Page p(std::string("<TABLE BORDER ") + c.style + "><TD>x<TD> </TABLE>");
        std::vector<int32_t> cells = p.All(DOC_EL_CELL);
        ASSERT_EQ(cells.size(), 2u) << c.style;
        EXPECT_EQ(p.At(cells[0]).border, c.filled) << c.style;
        EXPECT_EQ(p.At(cells[1]).border, c.empty) << c.style;
    }
}

TEST(TableBuild, WidthsAndSpansAreClamped)
{
    struct Case {
        const char *html;
        int32_t columns, rows, widthKind, widthValue;
    } cases[] = {
        {"<TABLE WIDTH=50%><TD>x</TABLE>", 1, 1, TABLE_WIDTH_PERCENT, 50},
        {"<TABLE WIDTH=640><TD>x</TABLE>", 1, 1, TABLE_WIDTH_PIXELS, 640},
        {"<TABLE WIDTH=12em><TD>x</TABLE>", 1, 1, TABLE_WIDTH_NONE, 0},
        {"<TABLE WIDTH=99999999999%><TD>x</TABLE>", 1, 1, TABLE_WIDTH_PERCENT,
         TABLE_LENGTH_MAX},
        // Spans: at most 1000 columns; 0 and junk count as 1.
        {"<TABLE><TD COLSPAN=2000000000>x</TABLE>", TABLE_COLSPAN_MAX, 1, 0, 0},
        {"<TABLE><TD COLSPAN=0 ROWSPAN=x>x<TD COLSPAN=-3>y</TABLE>", 2, 1, 0, 0},
        // A row span past the last row ends there.
        {"<TABLE><TR><TD ROWSPAN=2000000000>x<TR><TD>y</TABLE>", 2, 2, 0, 0},
    };
    for (const Case &c : cases) {
        Page p(c.html);
        ASSERT_EQ(p.doc->tables.count, 1) << c.html;
        const TableRecord &t = p.Table();
        EXPECT_EQ(t.columnCount, c.columns) << c.html;
        EXPECT_EQ(t.rowCount, c.rows) << c.html;
        EXPECT_EQ(t.widthKind, c.widthKind) << c.html;
        EXPECT_EQ(t.widthValue, c.widthValue) << c.html;
        // The layout's arrays hold one more entry than columns and rows.
        EXPECT_EQ(t.columnEdges.count, c.columns + 1) << c.html;
        EXPECT_EQ(t.narrowest.count, c.columns + 1) << c.html;
        EXPECT_EQ(t.columnWidthKinds.count, c.columns + 1) << c.html;
        EXPECT_EQ(t.rowEdges.count, c.rows + 1) << c.html;
        EXPECT_EQ(t.rowHeights.count, c.rows + 1) << c.html;
        for (int32_t cell : p.All(DOC_EL_CELL)) {
            EXPECT_LE(p.At(cell).endColumn, t.columnCount) << c.html;
            EXPECT_LE(p.At(cell).endRow, t.rowCount) << c.html;
        }
    }
    // ROWSPAN=5 in a two-row table ends at the last row.
    Page p("<TABLE><TR><TD ROWSPAN=5>a<TD>b<TR><TD>c</TABLE>");
    EXPECT_EQ(p.At(p.All(DOC_EL_CELL)[0]).endRow, 2);
    // A per-column WIDTH lands on the cell's first column.
    Page w("<TABLE><TD>a<TD WIDTH=25% COLSPAN=2>b</TABLE>");
    EXPECT_EQ(w.Table().columnWidthKinds.data[1], TABLE_WIDTH_PERCENT);
    EXPECT_EQ(w.Table().columnWidthValues.data[1], 25);
    EXPECT_EQ(w.Table().columnWidthKinds.data[0], TABLE_WIDTH_NONE);
}

TEST(TableBuild, CaptionsOnly)
{
    // A caption alone: no columns, and the caption spans none.
    Page one("<TABLE><CAPTION>alone</CAPTION></TABLE>");
    EXPECT_EQ(one.Table().columnCount, 0);
    std::vector<int32_t> cells = one.All(DOC_EL_CELL);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(one.At(cells[0]).endColumn, 0);
    EXPECT_EQ(one.Table().columnEdges.count, 1);

    // A second caption is a cell of its own: the table gets its column.
    Page two("<TABLE><CAPTION>one</CAPTION><CAPTION>two</CAPTION></TABLE>");
    EXPECT_EQ(two.Table().columnCount, 1);
    EXPECT_EQ(two.Table().rowCount, 2);
    cells = two.All(DOC_EL_CELL);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(two.At(cells[0]).endColumn, 1);
    EXPECT_EQ(two.At(cells[1]).firstRow, 1);

    // One arriving while a row holds cells starts a row of its own rather
    // than covering the row's first cell.
    Page mid("<TABLE><CAPTION>c</CAPTION><TR><TD>a<TD>b<CAPTION>d</CAPTION><TD>e</TABLE>");
    cells = mid.All(DOC_EL_CELL);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(mid.At(cells[1]).firstRow, 1);
    EXPECT_EQ(mid.At(cells[3]).firstRow, 2);
    EXPECT_EQ(mid.At(cells[3]).firstColumn, 0);
    EXPECT_EQ(mid.At(cells[4]).firstColumn, 1);
}

TEST(TableBuild, MarkupOutsideTablesIsIgnored)
{
    Page p("<TR><TD>a</TD><CAPTION>b</CAPTION></TR></TABLE>c");
    EXPECT_EQ(p.doc->tables.count, 0);
    EXPECT_TRUE(p.All(DOC_EL_CELL).empty());
    EXPECT_TRUE(p.All(DOC_EL_TABLE_END).empty());
    EXPECT_TRUE(IntArray_IsEmpty(&p.doc->containerStack));
}

TEST(TableBuild, UnfinishedTableStaysOpen)
{
    Page p("<TABLE><TR><TD>a<TABLE><TD>b");
    EXPECT_EQ(p.doc->containerStack.count, 4); // two tables, two cells
    EXPECT_TRUE(p.All(DOC_EL_TABLE_END).empty());
    EXPECT_EQ(p.At(p.All(DOC_EL_TABLE)[0]).detail2.index, 0); // no table end named
}

TEST(TableBuild, TableCompleteAfterTheLayoutWaited)
{
    // The layout stopped at the open table: its end adds the marker once
    // the outermost table closes.
    DocDump_InstallHost();
    DocDumpLoad load;
    HTMLDoc *d = HTMLDoc_New(nullptr, &load.request, 0, 0, 0, nullptr);
    ASSERT_NE(d, nullptr);
    FormattedDoc *doc = DocDump_Log().current;
    SGMLParser *parser = SGML_NewWithLength(nullptr, &HTML_Dtd, (StructuredStream *)d, 0);
    ASSERT_NE(parser, nullptr);
    std::string start = "<TABLE><TD><TABLE><TD>x</TABLE>";
    SGML_Write((Stream *)parser, start.data(), (int32_t)start.size());
    doc->openTable = 1;
    std::string rest = "</TABLE>after";
    SGML_Write((Stream *)parser, rest.data(), (int32_t)rest.size());
    SGML_Free((Stream *)parser);
    int32_t completes = 0, ends = 0;
    for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next) {
        if (doc->elements.data[i].type == DOC_EL_TABLE_END) ends++;
        if (doc->elements.data[i].type == DOC_EL_TABLE_COMPLETE) {
            completes++;
            EXPECT_EQ(ends, 2); // after the outer table's end only
        }
    }
    EXPECT_EQ(completes, 1);
    DocDump_FreeDoc(doc);
}

TEST(TableBuild, BlankElementsAndTrimming)
{
    Page p("<TABLE><TR><TD>x<B> </B>y<BR></TABLE>");
    // "x", a blank run and "y": the blank between two words stays; the
    // break before the cell end leaves the chain but not the array.
    std::vector<int32_t> runs = p.All(DOC_EL_TEXT);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(DocBuilder_IsBlankElement(p.doc, runs[1]), 1);
    EXPECT_EQ(DocBuilder_IsBlankElement(p.doc, runs[0]), 0);
    int32_t cellEnd = p.All(DOC_EL_CELL_END)[0];
    EXPECT_EQ(p.At(cellEnd).previous, runs[2]);
    EXPECT_EQ(p.At(runs[2]).next, cellEnd);
    int32_t breaks = 0;
    for (int32_t i = 0; i < p.doc->elements.count; i++)
        if (p.At(i).type == DOC_EL_BREAK && p.At(i).previous == runs[2]) breaks++;
    EXPECT_EQ(breaks, 1);
}

TEST(TableBuild, CopyForPrintingIsDeep)
{
    Page p("<TABLE BGCOLOR=#00ff00 BORDER=2 WIDTH=300><TR><TD WIDTH=40>a<TD>b</TABLE>"
           "<TABLE><TD>open", 1);
    TableRecord &source = p.doc->tables.data[0];
    IntArray_Set(&source.widest, 0, 77); // as a layout would have left it
    source.widestGeneration = source.narrowestGeneration = 42;
    source.passState = 4;

    FormattedDoc copy;
    memset(&copy, 0, sizeof copy);
    ASSERT_EQ(DocTables_Copy(p.doc, &copy), 1);
    ASSERT_EQ(copy.tables.count, 2);
    EXPECT_EQ(copy.containerStack.count, p.doc->containerStack.count);
    const TableRecord &t = copy.tables.data[0];
    EXPECT_EQ(t.hasBackground, 1);
    EXPECT_EQ(t.background, source.background);
    EXPECT_EQ(t.widthKind, TABLE_WIDTH_PIXELS);
    EXPECT_EQ(t.widthValue, 300);
    EXPECT_EQ(t.columnCount, 2);
    EXPECT_EQ(t.passState, 4);
    EXPECT_EQ(t.outerBorderBefore, 2);
    EXPECT_EQ(t.spacing, 2);
    EXPECT_EQ(t.threeD, 1);
    // The copy measures its widths again, for its own resolution.
    EXPECT_EQ(t.widestGeneration, 0u);
    EXPECT_EQ(t.narrowestGeneration, 0u);
    // Its arrays are its own.
    ASSERT_EQ(t.widest.count, source.widest.count);
    EXPECT_NE(t.widest.data, source.widest.data);
    EXPECT_EQ(t.widest.data[0], 77);
    EXPECT_EQ(t.columnWidthValues.data[0], 40);
    source.widest.data[0] = 1;
    EXPECT_EQ(t.widest.data[0], 77);
    // What the builder alone needs is not carried over.
    EXPECT_EQ(t.rowState, 0);
    EXPECT_EQ(t.ruleStyle, 0);
    DocTables_Free(&copy);
    EXPECT_EQ(copy.tables.count, 0);
    EXPECT_EQ(copy.tables.data, nullptr);

    // A document without tables copies to none.
    Page plain("just text");
    FormattedDoc empty;
    memset(&empty, 0, sizeof empty);
    EXPECT_EQ(DocTables_Copy(plain.doc, &empty), 1);
    EXPECT_EQ(empty.tables.count, 0);
    DocTables_Free(&empty);
}

TEST(TableBuild, ParseLength)
{
    struct Case {
        const char *value;
        int32_t kind, number;
    } cases[] = {
        {"50%", TABLE_WIDTH_PERCENT, 50}, {"120", TABLE_WIDTH_PIXELS, 120},
        {"%", TABLE_WIDTH_NONE, 0},       {"", TABLE_WIDTH_NONE, 0},
        {"5 0", TABLE_WIDTH_NONE, 0},     {"-5", TABLE_WIDTH_NONE, 0},
        {nullptr, TABLE_WIDTH_NONE, 0},   {"40%x", TABLE_WIDTH_PERCENT, 40},
        // Only the first 19 characters count: the '%' at 20 is not seen.
        {"0000000000000000005%", TABLE_WIDTH_PIXELS, 5},
    };
    for (const Case &c : cases) {
        int32_t kind = -1, number = -1;
        DocTables_ParseLength(c.value, &kind, &number);
        EXPECT_EQ(kind, c.kind) << (c.value ? c.value : "(none)");
        EXPECT_EQ(number, c.number) << (c.value ? c.value : "(none)");
    }
}

} // namespace
