// Fuzz target for the parser and the document builder together. Each input
// is built whole and again in blocks whose sizes come from its first bytes;
// both must give the same element chain, and the chain must be sound:
// linked both ways, ending in one end element, every text inside the pool.
//
// With libFuzzer:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -DCORVEX_LIBFUZZER
//     -I. -Itests/document tests/document/docbuild_fuzz.cpp <the pure sources> -o docbuild_fuzz
// Otherwise it is a test that runs a bounded loop of seeded random inputs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "document/table_layout.h"
#include "tablehost.h"

// Aborts instead of using a test assertion, so a failure stops libFuzzer and the test program
// alike. The condition is worked out before the call, so a check that protects a later read has to
// be a separate, earlier call.
static void DocFuzz_Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "docbuild_fuzz: %s\n", what);
        abort();
    }
}

// The sum is made in 64 bits: offset 0xfffffff0 with length 0x20 would wrap to 0x10 in 32 bits and
// seem to fit. An empty range passes whatever its offset is.
static bool DocFuzz_InPool(const FormattedDoc *doc, uint32_t offset, uint32_t length)
{
    return length == 0 || (uint64_t)offset + length <= (uint64_t)doc->text.used;
}

// Every table that ended: its record, its arrays of one entry more than
// columns and rows, and its own cells inside its grid.
static void DocFuzz_CheckTables(const FormattedDoc *doc)
{
    // This walk has no guard against loops or bad links. DocFuzz_CheckChain calls it last, after
    // proving that the chain is finite and in range.
    const DocElements &el = doc->elements;
    for (int32_t i = 0; i >= 0; i = el.data[i].next) {
        const DocElement &e = el.data[i];
        if (e.type != DOC_EL_TABLE) continue;
        // In a table element detail1 is the index of its record and detail2 the index of its end
        // element.
        const TableRecord *t = DocTables_At(&doc->tables, e.detail1.index);
        DocFuzz_Check(t != nullptr, "table without a record");
        int32_t end = e.detail2.index;
        // Zero can stand for this because an end element comes after its table and so never has
        // index 0.
        if (end == 0) continue; // never ended
        DocFuzz_Check(end > i && end < el.count && el.data[end].type == DOC_EL_TABLE_END &&
                          el.data[end].detail1.index == i,
                      "table end does not name its table");
        DocFuzz_Check(t->columnCount >= 0 && t->columnCount <= TABLE_GRID_MAX, "column count");
        DocFuzz_Check(t->rowCount >= 0 && t->rowCount <= TABLE_GRID_MAX + 1, "row count");
        // A table with no columns still has one entry in each of these arrays; one with 3 columns
        // has 4.
        DocFuzz_Check(t->columnEdges.count == t->columnCount + 1 &&
                          t->widest.count == t->columnCount + 1 &&
                          t->narrowest.count == t->columnCount + 1,
                      "column arrays");
        DocFuzz_Check(t->rowEdges.count == t->rowCount + 1 && t->rowHeights.count == t->rowCount + 1,
                      "row arrays");
        // Limits the walk to as many steps as there are elements, even if the end element is never
        // met.
        int32_t guard = el.count;
        for (int32_t c = e.next; c >= 0 && c != end && guard-- > 0; c = el.data[c].next) {
            const DocElement &cell = el.data[c];
            // A cell names its table in detail2. Cells of a table nested in this one are passed
            // over here and checked when the outer loop reaches their own table.
            if (cell.type != DOC_EL_CELL || cell.detail2.index != i) continue;
            // The end is exclusive and may equal the column count: in a table of 3 columns, a cell
            // from 1 to 3 takes columns 1 and 2. Rows work the same way.
            DocFuzz_Check(cell.firstColumn <= cell.endColumn && cell.endColumn <= t->columnCount,
                          "cell columns outside the grid");
            DocFuzz_Check(cell.firstRow <= cell.endRow && cell.endRow <= t->rowCount,
                          "cell rows outside the grid");
            const DocElement *cellEnd = DocElements_At(&el, cell.detail1.index);
            DocFuzz_Check(cellEnd && cellEnd->type == DOC_EL_CELL_END, "cell without its end");
        }
    }
}

// After a layout the cells of one table never cover each other.
static void DocFuzz_CheckCellsApart(const FormattedDoc *doc)
{
    const DocElements &el = doc->elements;
    for (int32_t i = 0; i >= 0; i = el.data[i].next) {
        // Also passes over tables that never ended, whose end index is 0.
        if (el.data[i].type != DOC_EL_TABLE || el.data[i].detail2.index <= i) continue;
        std::vector<int32_t> cells;
        int32_t guard = el.count;
        for (int32_t c = el.data[i].next; c >= 0 && c != el.data[i].detail2.index && guard-- > 0;
             c = el.data[c].next)
            if (el.data[c].type == DOC_EL_CELL && el.data[c].detail2.index == i) cells.push_back(c);
        // Each pair is compared, which is 2016 pairs for 64 cells. Larger tables are left out to
        // keep a run short, and they skip the border call below as well.
        if (cells.size() > 64) continue;
        for (size_t a = 0; a < cells.size(); a++)
            for (size_t b = a + 1; b < cells.size(); b++) {
                const DocRect &x = el.data[cells[a]].rect, &y = el.data[cells[b]].rect;
                // The comparisons are strict, so cells that only share an edge, such as 0 to 50
                // and 50 to 90, are apart.
                DocFuzz_Check(!(x.left < y.right && y.left < x.right && x.top < y.bottom &&
                                y.top < x.bottom),
                              "cells overlap");
            }
        DocRect frame;
        // The rectangle itself is not examined; the call is there to run the border code on
        // whatever table the input produced.
        Layout_CellBorderRect(doc, i, &frame);
    }
}

static void DocFuzz_CheckChain(const FormattedDoc *doc)
{
    const DocElements &el = doc->elements;
    // Has to come before the next check, which reads an element.
    DocFuzz_Check(el.count > 0, "no elements");
    DocFuzz_Check(el.data[el.last].type == DOC_EL_END, "last element is not the end");
    int32_t seen = 0, previous = -1;
    std::vector<char> inChain((size_t)el.count, 0);
    for (int32_t i = 0; i >= 0; i = el.data[i].next) {
        // Comes before anything reads or marks element i; the loop's own step to the next element
        // relies on it too.
        DocFuzz_Check(i < el.count, "next out of range");
        // A chain without repeats visits at most count elements, so one visit more proves a loop
        // and ends the walk.
        DocFuzz_Check(++seen <= el.count, "chain loops");
        inChain[(size_t)i] = 1;
        const DocElement &e = el.data[i];
        if (previous >= 0) DocFuzz_Check(e.previous == previous, "previous link broken");
        DocFuzz_Check(e.style < STYLE_COUNT, "style out of range");
        if (e.type == DOC_EL_TEXT || e.type == DOC_EL_IMAGE)
            DocFuzz_Check(DocFuzz_InPool(doc, e.textOffset, e.textLength), "text outside pool");
        if (e.flags & DOC_FLAG_LINK)
            DocFuzz_Check(DocFuzz_InPool(doc, e.linkOffset, e.linkLength), "link outside pool");
        if (e.flags & DOC_FLAG_NAMED)
            DocFuzz_Check(DocFuzz_InPool(doc, e.nameOffset, e.nameLength), "name outside pool");
        // As the walk stops at -1, this allows no second end element in the chain.
        if (e.type == DOC_EL_END) DocFuzz_Check(e.next == -1, "end is not last");
        previous = i;
    }
    // Only blanks that table building unlinked are left out of the chain.
    for (int32_t i = 0; i < el.count; i++)
        DocFuzz_Check(inChain[(size_t)i] || DocBuilder_IsBlankElement(doc, i),
                      "chain misses elements");
    DocFuzz_Check(doc->complete == 1, "not complete");
    // Left to the end because it follows the links without checking them.
    DocFuzz_CheckTables(doc);
}

// Called by libFuzzer for each input and by the tests below with their own. A broken rule aborts,
// so a return always means that the input passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built with an explicit length, so zero bytes inside the input are kept.
    std::string input((const char *)data, size);
    std::vector<size_t> blocks;
    // The same bytes are markup and split plan at once. Sizes run from 1 to 64, byte 0 giving 1
    // and byte 63 giving 64; the added one rules out an empty block.
    for (size_t i = 0; i < 4 && i < size; i++) blocks.push_back(1 + data[i] % 64);
    if (blocks.empty()) blocks.push_back(1);

    DocDump_InstallHost();
    // The anchor a1 is also a name among the random pieces, so some inputs contain the place being
    // looked for and others do not.
    DocDumpLoad load("http://host/dir/page.html", "a1");
    FormattedDoc *whole = DocDump_BuildHTML(input, load);
    DocFuzz_Check(whole != nullptr, "no document");
    DocFuzz_CheckChain(whole);
    FormattedDoc *split = DocDump_BuildHTML(input, load, blocks);
    DocFuzz_Check(split != nullptr, "no split document");
    // Compares the written dumps, so a difference counts only if DocDump_Format shows it.
    DocFuzz_Check(DocDump_Format(whole) == DocDump_Format(split), "dumps differ between splits");

    // The copy for printing, freed on its own.
    FormattedDoc copy;
    memset(&copy, 0, sizeof copy);
    DocFuzz_Check(DocTables_Copy(whole, &copy) == 1, "tables not copied");
    DocFuzz_Check(copy.tables.count == whole->tables.count, "copy lost tables");
    // Freed before the original is laid out, so an array shared by the two would show up under the
    // address sanitizer.
    DocTables_Free(&copy);

    // Laid out in a window whose width comes from the input.
    TableHost_Install();
    // The fifth byte is the first one not used for block sizes. Widths run from 120 to 120 + 255 *
    // 3 = 885, and inputs of four bytes or fewer get 120.
    TableHost_Layout(whole, 120 + (size > 4 ? data[4] * 3 : 0));
    DocFuzz_CheckCellsApart(whole);
    // Freed while the table host is still installed; only then is the host taken away, before the
    // plain-text build.
    TableHost_FreeDoc(whole);
    Layout_SetHost(nullptr);
    DocDump_FreeDoc(split);

    // The same bytes as plain text.
    FormattedDoc *text = DocDump_BuildText(input, load);
    DocFuzz_Check(text != nullptr, "no text document");
    DocFuzz_CheckChain(text);
    DocDump_FreeDoc(text);
    return 0;
}

#ifndef CORVEX_LIBFUZZER

#include <random>

#include <gtest/gtest.h>

namespace {

// Markup that reaches every builder path when strung together at random.
const char *const kPieces[] = {
    "<", ">", "</", "<!--", "-->", "&", ";", "=", "\"", " ", "\r", "\n", "\r\n", "\t", "x",
    "word", "<P>", "<P ALIGN=center>", "<P ALIGN=right>", "</P>", "<H1>", "</H1>",
    "<H3 ALIGN=right>", "</H3>", "<PRE>", "</PRE>", "<XMP>", "</XMP>", "<PLAINTEXT>",
    "<LISTING>", "<UL>", "</UL>", "<OL>", "</OL>", "<LI>", "<DL>", "</DL>", "<DT>", "<DD>",
    "<MENU>", "<DIR>", "<A HREF=a.html>", "<A HREF=#a1>", "<A NAME=a1>", "<A NAME=", "</A>",
    "<IMG SRC=i.gif>", "<IMG SRC=j.gif ALIGN=left ALT=", "<IMG SRC=k ALIGN=right DOCK=top>",
    "<IMG SRC=m USEMAP=#m WIDTH=99999999999 HEIGHT=-5 BORDER=70000 HSPACE=-1>", "<IMG>",
    "<HR>", "<HR SIZE=99999999999 WIDTH=150%>", "<HR WIDTH=", "<ISINDEX>", "<BR>",
    "<BR CLEAR=all>", "<B>", "</B>", "<I>", "<KBD>", "</KBD>", "<TT>", "<U>", "<STRIKE>",
    "<HL>", "</HL>", "<CENTER>", "</CENTER>", "<FONT SIZE=+2 COLOR=red>", "<FONT SIZE=-9>",
    "</FONT>", "<BASEFONT SIZE=9>", "<BODY BGCOLOR=#123456 TEXT=navy>", "<TITLE>", "</TITLE>",
    "<BASE HREF=http://b/>", "<BLOCKQUOTE>", "</BLOCKQUOTE>", "<ADDRESS>", "<FORM>",
    "</FORM>", "<INPUT SIZE=99999>", "<SELECT>", "<OPTION>", "</SELECT>",
    "<TEXTAREA COLS=99999>", "</TEXTAREA>", "<TABLE>", "<TR>", "<TD>", "</TABLE>",
    "<TABLE BORDER=300 CELLPADDING=999 CELLSPACING=7 WIDTH=50%>", "<TABLE WIDTH=120 BORDER>",
    "<TABLE BGCOLOR=red BORDERSTYLE=none>", "<TD COLSPAN=2000000000>", "<TD ROWSPAN=99999>",
    "<TD COLSPAN=3 ROWSPAN=2 WIDTH=30%>", "<TD WIDTH=44 VALIGN=bottom ALIGN=right>", "<TH>",
    "</TD>", "</TR>", "<TR ALIGN=center VALIGN=middle>", "<CAPTION>", "<CAPTION ALIGN=bottom>",
    "</CAPTION>",
    "<MAP NAME=m>", "<AREA HREF=x>", "</MAP>", "<STYLE>", "</STYLE>", "<FOO>", "&amp;",
    "&eacute;", "&#150;", "<COMMENT>", "</COMMENT>",
};

// Takes the generator by reference so that each call carries on the sequence; a copy would give
// the same input each time.
std::string DocFuzz_RandomInput(std::mt19937 &random)
{
    std::string input;
    size_t pieces = random() % 120;
    const size_t count = sizeof kPieces / sizeof kPieces[0];
    for (size_t i = 0; i < pieces; i++) {
        // About one step in twelve adds a raw byte, zero included, which breaks up tags and
        // entities that the whole pieces would leave intact.
        if (random() % 12 == 0) input += (char)(random() % 256);
        else input += kPieces[random() % count];
    }
    return input;
}

TEST(DocBuildFuzz, BoundedSeededRun)
{
    // The fixed seed gives the same 1500 inputs on each run, so a failure can be repeated. The
    // numbers are reduced with % because the results of the library's distributions may differ
    // between platforms.
    std::mt19937 random(20250107u);
    for (int i = 0; i < 1500; i++) {
        std::string input = DocFuzz_RandomInput(random);
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
    }
}

TEST(DocBuildFuzz, DeepAndLongInputs)
{
    const char *const shapes[] = {"<UL><LI>", "<A NAME=n>", "<FONT SIZE=+1>", "<PRE><B>",
                                  "<DL><DD>", "<TABLE><TR><TD>", "<TD ROWSPAN=3><CAPTION>"};
    for (const char *shape : shapes) {
        std::string deep;
        // Nothing is closed, so 300 levels stay open until the input ends, each with a little text
        // of its own.
        for (int i = 0; i < 300; i++) deep += shape + std::string("t ");
        LLVMFuzzerTestOneInput((const uint8_t *)deep.data(), deep.size());
    }
    // Values longer than every fixed buffer they pass through.
    std::string big(5000, 'n');
    // The quotes make the leading blank part of the BASE value, so the long address also needs its
    // blank dealt with.
    std::string values = "<BASE HREF=\" " + big + "\"><A NAME=" + big + " HREF=" + big + ">a</A>" +
                         "<IMG SRC=" + big + " ALT=" + big + " USEMAP=#" + big + "><TITLE>" + big +
                         "</TITLE>x";
    LLVMFuzzerTestOneInput((const uint8_t *)values.data(), values.size());
    // One run longer than an element's 16-bit length.
    std::string wide = "<PRE>" + std::string(70000, 'w') + "</PRE>" + std::string(70000, 'v');
    // 70000 is 4465 more than a 16-bit length can hold. The run comes once inside PRE and once
    // outside it, and the text of each element made from it must still lie inside the pool.
    LLVMFuzzerTestOneInput((const uint8_t *)wide.data(), wide.size());
}

} // namespace

#endif
