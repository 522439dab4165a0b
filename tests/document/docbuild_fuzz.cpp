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

#include "docdump.h"

static void DocFuzz_Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "docbuild_fuzz: %s\n", what);
        abort();
    }
}

static bool DocFuzz_InPool(const FormattedDoc *doc, uint32_t offset, uint32_t length)
{
    return length == 0 || (uint64_t)offset + length <= (uint64_t)doc->text.used;
}

static void DocFuzz_CheckChain(const FormattedDoc *doc)
{
    const DocElements &el = doc->elements;
    DocFuzz_Check(el.count > 0, "no elements");
    DocFuzz_Check(el.data[el.last].type == DOC_EL_END, "last element is not the end");
    int32_t seen = 0, previous = -1;
    for (int32_t i = 0; i >= 0; i = el.data[i].next) {
        DocFuzz_Check(i < el.count, "next out of range");
        DocFuzz_Check(++seen <= el.count, "chain loops");
        const DocElement &e = el.data[i];
        if (previous >= 0) DocFuzz_Check(e.previous == previous, "previous link broken");
        DocFuzz_Check(e.style < STYLE_COUNT, "style out of range");
        if (e.type == DOC_EL_TEXT || e.type == DOC_EL_IMAGE)
            DocFuzz_Check(DocFuzz_InPool(doc, e.textOffset, e.textLength), "text outside pool");
        if (e.flags & DOC_FLAG_LINK)
            DocFuzz_Check(DocFuzz_InPool(doc, e.linkOffset, e.linkLength), "link outside pool");
        if (e.flags & DOC_FLAG_NAMED)
            DocFuzz_Check(DocFuzz_InPool(doc, e.nameOffset, e.nameLength), "name outside pool");
        if (e.type == DOC_EL_END) DocFuzz_Check(e.next == -1, "end is not last");
        previous = i;
    }
    DocFuzz_Check(seen == el.count, "chain misses elements");
    DocFuzz_Check(doc->complete == 1, "not complete");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    std::vector<size_t> blocks;
    for (size_t i = 0; i < 4 && i < size; i++) blocks.push_back(1 + data[i] % 64);
    if (blocks.empty()) blocks.push_back(1);

    DocDump_InstallHost();
    DocDumpLoad load("http://host/dir/page.html", "a1");
    FormattedDoc *whole = DocDump_BuildHTML(input, load);
    DocFuzz_Check(whole != nullptr, "no document");
    DocFuzz_CheckChain(whole);
    FormattedDoc *split = DocDump_BuildHTML(input, load, blocks);
    DocFuzz_Check(split != nullptr, "no split document");
    DocFuzz_Check(DocDump_Format(whole) == DocDump_Format(split), "dumps differ between splits");
    DocDump_FreeDoc(whole);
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
    "<MAP NAME=m>", "<AREA HREF=x>", "</MAP>", "<STYLE>", "</STYLE>", "<FOO>", "&amp;",
    "&eacute;", "&#150;", "<COMMENT>", "</COMMENT>",
};

std::string DocFuzz_RandomInput(std::mt19937 &random)
{
    std::string input;
    size_t pieces = random() % 120;
    const size_t count = sizeof kPieces / sizeof kPieces[0];
    for (size_t i = 0; i < pieces; i++) {
        if (random() % 12 == 0) input += (char)(random() % 256);
        else input += kPieces[random() % count];
    }
    return input;
}

TEST(DocBuildFuzz, BoundedSeededRun)
{
    std::mt19937 random(20250107u);
    for (int i = 0; i < 1500; i++) {
        std::string input = DocFuzz_RandomInput(random);
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
    }
}

TEST(DocBuildFuzz, DeepAndLongInputs)
{
    const char *const shapes[] = {"<UL><LI>", "<A NAME=n>", "<FONT SIZE=+1>", "<PRE><B>",
                                  "<DL><DD>"};
    for (const char *shape : shapes) {
        std::string deep;
        for (int i = 0; i < 300; i++) deep += shape + std::string("t ");
        LLVMFuzzerTestOneInput((const uint8_t *)deep.data(), deep.size());
    }
    // Values longer than every fixed buffer they pass through.
    std::string big(5000, 'n');
    std::string values = "<BASE HREF=\" " + big + "\"><A NAME=" + big + " HREF=" + big + ">a</A>" +
                         "<IMG SRC=" + big + " ALT=" + big + " USEMAP=#" + big + "><TITLE>" + big +
                         "</TITLE>x";
    LLVMFuzzerTestOneInput((const uint8_t *)values.data(), values.size());
    // One run longer than an element's 16-bit length.
    std::string wide = "<PRE>" + std::string(70000, 'w') + "</PRE>" + std::string(70000, 'v');
    LLVMFuzzerTestOneInput((const uint8_t *)wide.data(), wide.size());
}

} // namespace

#endif
