// Table layout with fixed metrics (tablehost.h): column widths from the
// measured widths, row heights, cell placing and alignment, nested tables
// and their once-per-layout width measures, and pages that are not sound
// tables.
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/table_layout.h"
#include "tablehost.h"

namespace {

// A record of n columns with the given measured widths, flat style,
// border 0 (padding 2, spacing 0) unless changed.
struct Record {
    TableRecord t;
    explicit Record(std::vector<int32_t> narrowest, std::vector<int32_t> widest)
    {
        memset(&t, 0, sizeof t);
        int32_t n = (int32_t)narrowest.size();
        t.columnCount = n;
        t.padding = 2;
        for (int32_t c = 0; c < n; c++) {
            IntArray_Set(&t.narrowest, c, narrowest[c]);
            IntArray_Set(&t.widest, c, widest[c]);
        }
        IntArray *arrays[] = {&t.columnEdges, &t.narrowest, &t.widest, &t.columnWidthKinds,
                              &t.columnWidthValues};
        for (IntArray *a : arrays) IntArray_Set(a, n, 0);
    }
    ~Record() { DocTables_FreeRecord(&t); }
    void Column(int32_t c, int kind, int32_t value)
    {
        IntArray_Set(&t.columnWidthKinds, c, kind);
        IntArray_Set(&t.columnWidthValues, c, value);
    }
    // Widths between the edges, less the cell overhead.
    std::vector<int32_t> Widths() const
    {
        std::vector<int32_t> out;
        int32_t cell = 2 * t.padding + t.cellBorderBefore + t.cellBorderAfter + t.spacing;
        for (int32_t c = 0; c < t.columnCount; c++)
            out.push_back(t.columnEdges.data[c + 1] - t.columnEdges.data[c] - cell);
        return out;
    }
};

TEST(TableColumns, AutomaticWidthsFollowTheRoom)
{
    struct Case {
        int32_t room;
        std::vector<int32_t> want;
    } cases[] = {
        {200, {40, 80}}, // room for the widest widths (Nmax 128)
        {128, {40, 80}},
        {100, {32, 60}}, // narrowest + ceil((widest - narrowest) * 42 / 70)
        {58, {20, 30}},  // Nmin
        {10, {20, 30}},  // less than Nmin: never below the narrowest
    };
    for (const Case &c : cases) {
        Record r({20, 30}, {40, 80});
        Layout_TableColumns(&r.t, 10, 10 + c.room, 72);
        EXPECT_EQ(r.Widths(), c.want) << "room " << c.room;
        EXPECT_EQ(r.t.columnEdges.data[0], 10); // spacing and outer border 0
    }
}

TEST(TableColumns, RequestedWidthIsTheFrameWidth)
{
    // 50 percent of a 600-pixel room, the columns' narrowest widths fit.
    Record r({20, 30, 25}, {50, 90, 25});
    r.t.widthKind = TABLE_WIDTH_PERCENT;
    r.t.widthValue = 50;
    r.t.outerBorderAfter = r.t.cellBorderBefore = 1;
    Layout_TableColumns(&r.t, 10, 610, 72);
    int32_t frameLeft = r.t.columnEdges.data[0] - r.t.outerBorderBefore - r.t.spacing;
    int32_t frameRight = r.t.columnEdges.data[3] + r.t.outerBorderAfter;
    EXPECT_EQ(frameRight - frameLeft, 300);

    // In pixels, scaled for a 300 dpi printer: 150 * 300 / 72 = 625.
    Record p({20, 30}, {20, 30});
    p.t.widthKind = TABLE_WIDTH_PIXELS;
    p.t.widthValue = 150;
    Layout_TableColumns(&p.t, 0, 5000, 300);
    EXPECT_EQ(p.t.columnEdges.data[2] - p.t.columnEdges.data[0], 625);
}

TEST(TableColumns, SizedColumnsShareTheRequestedWidth)
{
    struct Case {
        const char *name;
        int k0, v0, k1, v1;
        int32_t width; // requested table width in pixels
        std::vector<int32_t> want;
    } cases[] = {
        // Overhead 8: K = 208, R = 158 beyond the narrowest widths. The
        // pixel column gets its 100; the automatic one its widest and
        // what is left: 40 + (78 - 10).
        {"pixel and automatic", TABLE_WIDTH_PIXELS, 100, 0, 0, 216, {100, 108}},
        // R (58) is less than the pixel column's extra (80): it gets
        // narrowest + P * R / P.
        {"pixel short of room", TABLE_WIDTH_PIXELS, 100, 0, 0, 116, {78, 30}},
        // Percent of K: 25% of 208 = 52.
        {"percent and automatic", TABLE_WIDTH_PERCENT, 25, 0, 0, 216, {52, 156}},
        // Only sized columns: the rest is shared evenly, the first
        // column taking the odd pixel.
        {"only sized", TABLE_WIDTH_PIXELS, 50, TABLE_WIDTH_PIXELS, 60, 219, {101, 110}},
        // No room beyond the narrowest widths.
        {"narrowest", TABLE_WIDTH_PIXELS, 100, 0, 0, 40, {20, 30}},
    };
    for (const Case &c : cases) {
        Record r({20, 30}, {20, 40});
        r.Column(0, c.k0, c.v0);
        r.Column(1, c.k1, c.v1);
        r.t.widthKind = TABLE_WIDTH_PIXELS;
        r.t.widthValue = c.width;
        Layout_TableColumns(&r.t, 0, 1000, 72);
        EXPECT_EQ(r.Widths(), c.want) << c.name;
    }
}

TEST(TableColumns, PixelColumnWithoutTableWidthIsFixed)
{
    Record r({20, 30}, {200, 40});
    r.Column(0, TABLE_WIDTH_PIXELS, 50);
    Layout_TableColumns(&r.t, 0, 1000, 72);
    EXPECT_EQ(r.Widths(), (std::vector<int32_t>{50, 40}));
    // A column whose content is wider than its WIDTH keeps its narrowest.
    Record wide({80, 30}, {200, 40});
    wide.Column(0, TABLE_WIDTH_PIXELS, 50);
    Layout_TableColumns(&wide.t, 0, 1000, 72);
    EXPECT_EQ(wide.Widths(), (std::vector<int32_t>{80, 40}));
}

TEST(TableColumns, NoColumnsDividesNothing)
{
    Record r({}, {});
    r.t.widthKind = TABLE_WIDTH_PERCENT;
    r.t.widthValue = 100;
    Layout_TableColumns(&r.t, 7, 500, 72);
    EXPECT_EQ(r.t.columnEdges.data[0], 7);
    Layout_AutoColumns(&r.t, 7, 0, 72);
    EXPECT_EQ(r.t.columnEdges.data[0], 7);
}

TEST(TableArrays, FillMoveAndSum)
{
    IntArray a = {};
    for (int32_t v : {5, 9, 20}) IntArray_Push(&a, v);
    Layout_MoveArrayTo(&a, 100);
    EXPECT_EQ(std::vector<int32_t>(a.data, a.data + 3), (std::vector<int32_t>{100, 104, 115}));
    EXPECT_EQ(Layout_SumWidths(&a, 2), 204);
    EXPECT_EQ(Layout_SumWidths(&a, 50), 319); // never beyond the count
    Layout_FillColumnArray(&a, 3);
    EXPECT_EQ(Layout_SumWidths(&a, 3), 9);
    IntArray empty = {};
    Layout_MoveArrayTo(&empty, 4);
    EXPECT_EQ(Layout_SumWidths(&empty, 3), 0);
    IntArray_Free(&a);
}

// A page built and laid out in a window of the given width.
struct Page {
    FormattedDoc *doc;
    Page(const std::string &html, int32_t viewWidth = 620)
    {
        TableHost_Install();
        doc = TableHost_Build(html);
        EXPECT_NE(doc, nullptr);
        if (doc) TableHost_Layout(doc, viewWidth);
    }
    ~Page()
    {
        TableHost_FreeDoc(doc);
        Layout_SetHost(nullptr);
    }
    DocElement &At(int32_t i) { return doc->elements.data[i]; }
    // The n-th element of the type in chain order.
    int32_t Find(int type, int n = 0)
    {
        for (int32_t i = 0; i >= 0; i = At(i).next)
            if (At(i).type == type && n-- == 0) return i;
        return -1;
    }
    // The first text run with this text.
    int32_t Text(const char *text)
    {
        size_t length = strlen(text);
        for (int32_t i = 0; i >= 0; i = At(i).next)
            if (At(i).type == DOC_EL_TEXT && At(i).textLength == length &&
                memcmp(doc->text.data + At(i).textOffset, text, length) == 0)
                return i;
        return -1;
    }
    TableRecord *Record(int n = 0) { return &doc->tables.data[n]; }
};

TEST(TableLayout, PercentTableFrameIsExact)
{
    Page p("<TABLE WIDTH=50% BORDER><TR><TD>one two<TD>three</TABLE>");
    int32_t table = p.Find(DOC_EL_TABLE);
    ASSERT_GE(table, 0);
    const DocRect &frame = p.At(table).rect;
    EXPECT_EQ(frame.right - frame.left, 300);
    EXPECT_EQ(frame.left, 10); // the page margin
    EXPECT_EQ(p.Record()->passState, TABLE_PASS_DONE);
    // The table end has the frame too, and the next text starts below it.
    EXPECT_EQ(p.At(p.Find(DOC_EL_TABLE_END)).rect.bottom, frame.bottom);
}

TEST(TableLayout, BottomAlignedCellStartsBelowItsPadding)
{
    // Left cell: five lines of 12 make the row 60 high; right cell: one
    // bold line 20 high at the bottom: 2 of padding and an offset of 40.
    Page p("<TABLE><TR><TD>a<BR>b<BR>c<BR>d<BR>e<TD VALIGN=bottom><B>x</B></TABLE>");
    TableRecord *t = p.Record();
    ASSERT_EQ(t->rowCount, 1);
    EXPECT_EQ(t->rowHeights.data[0], 60);
    int32_t x = p.Text("x");
    ASSERT_GE(x, 0);
    EXPECT_EQ(p.At(x).rect.top - t->rowEdges.data[0], 42);
    // A middle-aligned cell of the same content sits halfway: offset 20.
    Page m("<TABLE><TR><TD>a<BR>b<BR>c<BR>d<BR>e<TD><B>y</B></TABLE>");
    EXPECT_EQ(m.At(m.Text("y")).rect.top - m.Record()->rowEdges.data[0], 22);
}

TEST(TableLayout, SpanningCellRaisesEveryColumn)
{
    // 101 fixed-pitch characters of 1 pixel over two columns: each column
    // must be at least 51 wide.
    std::string wide(101, 'w');
    Page p("<TABLE><TR><TD COLSPAN=2><TT>" + wide + "</TT><TR><TD>a<TD>b</TABLE>");
    TableRecord *t = p.Record();
    ASSERT_EQ(t->columnCount, 2);
    EXPECT_EQ(t->widest.data[0], 51);
    EXPECT_EQ(t->widest.data[1], 51);
    EXPECT_EQ(t->narrowest.data[0], 51);
}

TEST(TableLayout, EmptyRowHeight)
{
    // Row 1 has no cells: 1 pixel in a flat table, nothing in a 3-D one
    // (whose spacing of 2 remains).
    struct Case {
        int32_t style, want;
    } cases[] = {{0, 1}, {1, 2}};
    for (const Case &c : cases) {
        TableHost_Install();
        DocDump_InstallHost();
        DocBuilderHost host = *DocBuilder_Host();
        static int32_t style;
        style = c.style;
        host.tableStyle = []() { return style; };
        DocBuilder_SetHost(&host);
        DocDumpLoad load;
        FormattedDoc *doc = DocDump_BuildHTML("<TABLE><TR><TD>a<TR></TR><TR><TD>b</TABLE>", load);
        ASSERT_NE(doc, nullptr);
        TableHost_Layout(doc, 620);
        TableRecord *t = &doc->tables.data[0];
        ASSERT_EQ(t->rowCount, 3);
        EXPECT_EQ(t->rowEdges.data[2] - t->rowEdges.data[1], c.want) << "style " << c.style;
        TableHost_FreeDoc(doc);
    }
}

TEST(TableLayout, CellsDoNotOverlapAndKeepTheirContent)
{
    Page p("<TABLE BORDER=1><CAPTION>Caption text</CAPTION>"
           "<TR><TH>head one<TH COLSPAN=2>head two"
           "<TR><TD ROWSPAN=2>tall cell with several words<TD>b<TD>c"
           "<TR><TD COLSPAN=2>wide one"
           "<TR><TD>d<TD>e<TD>f</TABLE>after");
    std::vector<int32_t> cells;
    for (int32_t i = 0; i >= 0; i = p.At(i).next)
        if (p.At(i).type == DOC_EL_CELL) cells.push_back(i);
    ASSERT_EQ(cells.size(), 10u);
    for (size_t a = 0; a < cells.size(); a++) {
        const DocRect &ra = p.At(cells[a]).rect;
        EXPECT_LT(ra.left, ra.right);
        EXPECT_LT(ra.top, ra.bottom);
        for (size_t b = a + 1; b < cells.size(); b++) {
            const DocRect &rb = p.At(cells[b]).rect;
            bool overlap = ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom &&
                           rb.top < ra.bottom;
            EXPECT_FALSE(overlap) << cells[a] << " and " << cells[b];
        }
        // Every run of the cell lies inside it.
        for (int32_t i = p.At(cells[a]).next; p.At(i).type != DOC_EL_CELL_END; i = p.At(i).next) {
            if (p.At(i).type != DOC_EL_TEXT) continue;
            EXPECT_GE(p.At(i).rect.left, ra.left);
            EXPECT_LE(p.At(i).rect.right, ra.right);
            EXPECT_GE(p.At(i).rect.top, ra.top);
            EXPECT_LE(p.At(i).rect.bottom, ra.bottom);
        }
    }
    // The text after the table starts below its frame.
    int32_t table = p.Find(DOC_EL_TABLE);
    EXPECT_GE(p.At(p.Text("after")).rect.top, p.At(table).rect.bottom);
    // The painter's frame leaves out the caption row above.
    DocRect frame;
    Layout_CellBorderRect(p.doc, table, &frame);
    TableRecord *t = p.Record();
    EXPECT_EQ(frame.top, t->rowEdges.data[1] - t->outerBorderBefore - t->spacing);
    EXPECT_EQ(frame.bottom, t->rowEdges.data[t->rowCount] + t->outerBorderAfter - 1);
    EXPECT_EQ(frame.right, t->columnEdges.data[t->columnCount] + t->outerBorderAfter - 1);
}

TEST(TableLayout, CentredCellContent)
{
    // A TH centres its text; a wide second row makes the column 60 wide.
    Page p("<TABLE><TR><TH>ab<TR><TD>0123456789</TABLE>");
    TableRecord *t = p.Record();
    int32_t ab = p.Text("ab");
    ASSERT_GE(ab, 0);
    int32_t left = t->columnEdges.data[0] + t->padding;
    // 16 pixels of bold text in a 60-pixel column: 22 on each side.
    EXPECT_EQ(p.At(ab).rect.left - left, 22);
}

TEST(TableLayout, NestedTableMeasuresWidthsOncePerGeneration)
{
    TableHost_Install();
    FormattedDoc *doc = TableHost_Build(
        "<TABLE><TR><TD>outer<TD><TABLE><TR><TD>innertext</TABLE></TABLE>");
    ASSERT_NE(doc, nullptr);
    int32_t inner = -1, outerCell = -1, cells = 0;
    for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_CELL && ++cells == 2) outerCell = i;
        if (e.type == DOC_EL_TEXT && e.textLength == 9) inner = i;
    }
    ASSERT_GE(inner, 0);
    ASSERT_GE(outerCell, 0);
    TableHost().countOffset = doc->elements.data[inner].textOffset;
    TableHost_Layout(doc, 620);
    // Each pass of the outer table lays the inner one out once.
    for (int pass = 0; pass < 4; pass++) EXPECT_EQ(TableHost().measured[pass], 1) << pass;
    const DocRect innerRect = doc->elements.data[inner].rect;

    // The outer cell measured again in the same generation keeps the inner
    // table's widths; a later generation measures again, even one that an
    // 8-bit counter would take for the same.
    TableRecord *innerTable = &doc->tables.data[1];
    uint32_t generation = innerTable->widestGeneration;
    DocRect box = {0, 0, 32767, 0};
    int32_t w = 0, h = 0;
    memset(TableHost().measured, 0, sizeof TableHost().measured);
    Layout_FormatCell(doc, &box, outerCell, LAYOUT_PASS_WIDEST, generation, &w, &h);
    EXPECT_EQ(TableHost().measured[LAYOUT_PASS_WIDEST], 0);
    EXPECT_EQ(w, 9 * 6 + 4); // the inner frame: its text and the padding
    Layout_FormatCell(doc, &box, outerCell, LAYOUT_PASS_WIDEST, generation + 256, &w, &h);
    EXPECT_EQ(TableHost().measured[LAYOUT_PASS_WIDEST], 1);
    EXPECT_EQ(w, 9 * 6 + 4);

    // A full reformat puts everything back where it was.
    TableHost_Layout(doc, 620);
    EXPECT_EQ(doc->elements.data[inner].rect.left, innerRect.left);
    EXPECT_EQ(doc->elements.data[inner].rect.top, innerRect.top);
    TableHost_FreeDoc(doc);
    Layout_SetHost(nullptr);
}

TEST(TableLayout, UnsoundTablesStayInsideTheirArrays)
{
    // Only a caption: no columns. Two captions. Huge spans. An empty table.
    // Cells whose grid is empty are left out, not laid out past the edges.
    const char *const pages[] = {
        "<TABLE BORDER><CAPTION>only a caption</CAPTION></TABLE>x",
        "<TABLE><CAPTION>one</CAPTION><CAPTION>two</CAPTION></TABLE>x",
        "<TABLE><CAPTION ALIGN=bottom>one</CAPTION><TR><TD>a<CAPTION>two</CAPTION></TABLE>",
        "<TABLE WIDTH=100%><TR><TD COLSPAN=2000000000 ROWSPAN=2000000000>a<TD>b</TABLE>",
        "<TABLE WIDTH=200><TR><TD WIDTH=50%>a<TD WIDTH=500>b</TABLE>",
        "<TABLE></TABLE><TABLE><TR></TR></TABLE>",
        "<TABLE><TD>a<TABLE><TD>b<TABLE><TD>c</TABLE></TABLE></TABLE>",
    };
    for (const char *html : pages) {
        Page p(html, 300);
        for (int32_t i = 0; i >= 0; i = p.At(i).next) {
            const DocElement &e = p.At(i);
            EXPECT_LE(e.rect.left, e.rect.right) << html;
            EXPECT_LE(e.rect.top, e.rect.bottom) << html;
        }
        for (int32_t n = 0; n < p.doc->tables.count; n++)
            EXPECT_EQ(p.Record(n)->passState, TABLE_PASS_DONE) << html;
    }
}

TEST(TableLayout, DeepNestingIsBounded)
{
    std::string html;
    for (int i = 0; i < 200; i++) html += "<TABLE><TR><TD>d";
    for (int i = 0; i < 200; i++) html += "</TABLE>";
    Page p(html, 620);
    int32_t tables = 0;
    for (int32_t i = 0; i >= 0; i = p.At(i).next)
        if (p.At(i).type == DOC_EL_TABLE) tables++;
    EXPECT_EQ(tables, 200);
    EXPECT_EQ(p.Record(0)->passState, TABLE_PASS_DONE);
}

// Building and laying out must cost about the same per level however deep
// the nesting goes: this depth took minutes when each table's end walked
// every level inside it. The deadline is generous; linear work takes a few
// seconds even under the sanitizers.
TEST(TableLayout, DeepNestingCostsTheSamePerLevel)
{
    const int depth = 60000;
    std::string html;
    for (int i = 0; i < depth; i++) html += "<TABLE><TR><TD>d";
    for (int i = 0; i < depth; i++) html += "</TABLE>";
    auto start = std::chrono::steady_clock::now();
    Page p(html, 620);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(p.doc->tables.count, depth);
    EXPECT_EQ(p.Record(0)->passState, TABLE_PASS_DONE);
    // The innermost table ends before every outer one.
    int32_t last = p.Find(DOC_EL_TABLE, depth - 1);
    ASSERT_GE(last, 0);
    EXPECT_LT(p.At(last).detail2.index, p.At(p.Find(DOC_EL_TABLE, depth - 2)).detail2.index);
}

} // namespace
