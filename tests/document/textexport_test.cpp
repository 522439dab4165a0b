// Plain-text export: wrapping at 72 columns, rules, preformatted text,
// indentation, selections, and a fixture page against its expected text.

#include <string>

#include <gtest/gtest.h>

#include "../core/file_util.h"
#include "docdump.h"
#include "document/textexport.h"

namespace {

std::string Export(const FormattedDoc *doc)
{
    Buf *b = TextExport_DocumentText(doc, nullptr, nullptr);
    if (!b) return "(none)";
    std::string s(Buf_Data(b), Buf_Length(b));
    Buf_Free(b);
    return s;
}

std::string ExportHTML(const std::string &html)
{
    DocDump_InstallHost();
    FormattedDoc *doc = DocDump_BuildHTML(html);
    if (!doc) return "(no doc)";
    std::string s = Export(doc);
    DocDump_FreeDoc(doc);
    return s;
}

// The export without its leading and trailing line ends.
std::string Body(const std::string &s)
{
    size_t a = s.find_first_not_of("\r\n");
    size_t z = s.find_last_not_of("\r\n");
    return a == std::string::npos ? "" : s.substr(a, z - a + 1);
}

// The text runs along the chain.
std::vector<int32_t> TextRuns(const FormattedDoc *doc)
{
    std::vector<int32_t> runs;
    for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next)
        if (doc->elements.data[i].type == DOC_EL_TEXT) runs.push_back(i);
    return runs;
}

TEST(TextExport, WrapsFilledTextAt72)
{
    std::string word(100, 'w');
    EXPECT_EQ(Body(ExportHTML("<P>" + word)), std::string(72, 'w') + "\r\n" + std::string(28, 'w'));

    // Words of 9 characters and a blank: seven fit (70), the eighth would
    // end at column 79, so the line breaks after the seventh blank.
    std::string words;
    for (int i = 0; i < 10; i++) words += "abcdefghi ";
    std::string seven;
    for (int i = 0; i < 7; i++) seven += "abcdefghi ";
    std::string out = Body(ExportHTML("<P>" + words));
    EXPECT_EQ(out.substr(0, out.find("\r\n")), seven); // the blank stays at the line end
    EXPECT_EQ(out.substr(out.find("\r\n") + 2), "abcdefghi abcdefghi abcdefghi ");
}

TEST(TextExport, LinesAlreadyHoldingTextBreakBeforeALongWord)
{
    // "ab " then a 80-character bold word: no blank fits, the line holds
    // text, so the word starts a new line and is cut there.
    std::string word(80, 'x');
    std::string out = Body(ExportHTML("<P>ab <B>" + word + "</B>"));
    EXPECT_EQ(out, "ab \r\n" + std::string(72, 'x') + "\r\n" + std::string(8, 'x'));
}

TEST(TextExport, RulePreAndTabs)
{
    std::string rule = Body(ExportHTML("<HR>"));
    EXPECT_EQ(rule, std::string(72, '-'));
    std::string full = ExportHTML("a<HR>b");
    EXPECT_NE(full.find("a\r\n" + std::string(72, '-') + "\r\n"), std::string::npos) << full;

    std::string longLine(90, 'p');
    std::string pre = Body(ExportHTML("<PRE>one\n\ttab\n" + longLine + "</PRE>"));
    EXPECT_EQ(pre, "one\r\n\ttab\r\n" + longLine);
}

TEST(TextExport, OneTabPerTwoIndentLevels)
{
    DocDump_InstallHost();
    FormattedDoc *doc = DocDump_BuildHTML("<UL><LI>top<UL><LI>inner</UL></UL>");
    ASSERT_NE(doc, nullptr);
    // The layout sets indent levels; give the list elements theirs by hand:
    // depth 1 for the outer list, 2 for the inner.
    int depth = 0;
    for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next) {
        DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_LIST_BEGIN) depth++;
        if (e.type == DOC_EL_LIST_BEGIN || e.type == DOC_EL_ITEM_BODY || e.type == DOC_EL_ITEM_END)
            e.indentLevel = (int16_t)depth;
        if (e.type == DOC_EL_LIST_END) e.indentLevel = (int16_t)--depth;
    }
    std::string out = Export(doc);
    DocDump_FreeDoc(doc);
    size_t top = out.find("top"), inner = out.find("inner");
    ASSERT_NE(top, std::string::npos) << out;
    ASSERT_NE(inner, std::string::npos) << out;
    // The first-level item has no tab; the second-level one has one.
    size_t lineTop = out.rfind('\n', top);
    size_t lineInner = out.rfind('\n', inner);
    std::string beforeTop = out.substr(lineTop + 1, top - lineTop - 1);
    std::string beforeInner = out.substr(lineInner + 1, inner - lineInner - 1);
    EXPECT_EQ(beforeTop.find('\t'), std::string::npos) << out;
    EXPECT_EQ(beforeInner.substr(0, 1), "\t") << out;
    EXPECT_EQ(beforeInner.find("\t\t"), std::string::npos) << out;
}

TEST(TextExport, TableCellsAreKeptApartAndRowsEndTheirLines)
{
    struct {
        const char *html, *text;
    } cases[] = {
        {"<TABLE><TR><TD>Hyperlink Operations<TD>GOTO_LINK</TABLE>",
         "Hyperlink Operations GOTO_LINK"},
        {"<TABLE><TR><TD>network-manager<TD>V:363, I:428<TD>14803</TABLE>",
         "network-manager V:363, I:428 14803"},
        {"<TABLE><TR><TD>a<TD>b<TR><TD>c<TD>d</TABLE>after", "a b\r\nc d\r\nafter"},
        // A first cell after text on its line, and a table inside a cell.
        {"Intro<TABLE><TR><TD>x<TABLE><TR><TD>in1<TD>in2</TABLE><TD>y</TABLE>",
         "Intro x in1 in2\r\ny"},
        // Captions and headers are rows of their own; a row that a cell from
        // above still covers starts its own line.
        {"<TABLE><CAPTION>Cap</CAPTION><TR><TH>h1<TH>h2<TR><TD ROWSPAN=2>r<TD>s<TR><TD>t</TABLE>",
         "Cap\r\nh1 h2\r\nr s\r\nt"},
        // Cells that end their own lines get no extra blank line.
        {"<TABLE><TR><TD>a<BR><TR><TD>z</TABLE>", "a\r\nz"},
    };
    for (const auto &c : cases) EXPECT_EQ(Body(ExportHTML(c.html)), c.text) << c.html;

    // A selection from the second cell on.
    DocDump_InstallHost();
    FormattedDoc *doc = DocDump_BuildHTML("<TABLE><TR><TD>one<TD>two<TD>three<TR><TD>four</TABLE>");
    ASSERT_NE(doc, nullptr);
    std::vector<int32_t> runs = TextRuns(doc);
    ASSERT_GE(runs.size(), 4u);
    DocPos s{runs[1], 1}, e{runs[3], 1};
    Buf *b = TextExport_SelectionText(doc, &s, &e, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(Buf_Data(b), Buf_Length(b)), "wo three\r\nfo");
    Buf_Free(b);
    DocDump_FreeDoc(doc);
}

TEST(TextExport, SelectionPartsAndWholeElements)
{
    DocDump_InstallHost();
    FormattedDoc *doc = DocDump_BuildHTML("<P>first run<BR>second <B>bold</B> end");
    ASSERT_NE(doc, nullptr);
    std::vector<int32_t> runs = TextRuns(doc);
    ASSERT_GE(runs.size(), 3u);
    struct Case {
        DocPos s, e;
        const char *text;
    } cases[] = {
        {{runs[0], 6}, {runs[0], 8}, "run"},
        {{runs[0], 0}, {runs[0], 0}, "f"},              // collapsed: one character
        {{runs[0], 6}, {runs[2], 0}, "run\r\nsecond b"}, // the break between, 'b' included
        {{runs[1], 3}, {runs[2], 3}, "ond bold"},
    };
    for (const Case &c : cases) {
        Buf *b = TextExport_SelectionText(doc, &c.s, &c.e, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(Buf_Data(b), Buf_Length(b)), c.text);
        Buf_Free(b);
    }
    DocPos none{-1, -1};
    EXPECT_EQ(TextExport_SelectionText(doc, &none, &none, nullptr, nullptr), nullptr);
    DocDump_FreeDoc(doc);
}

std::string FixtureDir()
{
    return std::string(CORVEX_TEST_DIR) + "/document/fixtures/textexport/";
}

// The expected files are kept with LF line ends; the export has CR LF.
std::string ToCRLF(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(TextExport, FixturePage)
{
    std::string html, expected;
    ASSERT_TRUE(testfile::ReadAll(FixtureDir() + "page.html", &html));
    ASSERT_TRUE(testfile::ReadAll(FixtureDir() + "page.txt", &expected));
    EXPECT_EQ(ExportHTML(html), ToCRLF(expected));
}

} // namespace
