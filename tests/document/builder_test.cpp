// The document builder and the HTML and plain-text streams, beyond what the
// golden dumps show: numeric attribute limits, deep nesting, the title and
// history, progressive layout, memory failure and plain-text progress.
#include <string.h>

#include <algorithm>

#include <string>

#include <gtest/gtest.h>

#include "docdump.h"
#include "document/layout.h"

namespace {

struct Doc {
    FormattedDoc *doc;
    explicit Doc(FormattedDoc *d) : doc(d) {}
    ~Doc() { DocDump_FreeDoc(doc); }
};

// The text runs of the document joined with '|' between runs and '/' for
// each line break.
std::string Runs(const FormattedDoc *doc)
{
    std::string out;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_TEXT) {
            if (!out.empty() && out.back() != '/') out += '|';
            out.append(doc->text.data + e.textOffset, e.textLength);
        } else if (e.type == DOC_EL_BREAK && !out.empty()) {
            out += '/';
        }
    }
    return out;
}

TEST(DocBuilderNumber, SaturatesAndClamps)
{
    struct Case {
        const char *text;
        int32_t min, max, want;
        int found;
    } cases[] = {
        {"12", 0, 255, 12, 1},
        {"  7px", 0, 255, 7, 1},
        {"+3", 0, 255, 3, 1},
        {"-3", 0, 255, 0, 1},
        {"256", 0, 255, 255, 1},
        {"99999999999999999999", 0, 1000, 1000, 1},
        {"-99999999999999999999", -5, 5, -5, 1},
        {"2147483648", 0, 2147483647, 2147483647, 1},
        {"abc", 0, 255, 0, 0},
        {"", 1, 7, 1, 0},
        {nullptr, 0, 9, 0, 0},
    };
    for (const Case &c : cases) {
        int found = -1;
        EXPECT_EQ(DocBuilder_ParseNumber(c.text, c.min, c.max, &found), c.want)
            << (c.text ? c.text : "(none)");
        EXPECT_EQ(found, c.found) << (c.text ? c.text : "(none)");
    }
}

TEST(HTMLDocResolve, StripsAndResolves)
{
    struct Case {
        const char *value, *base, *want;
    } cases[] = {
        {" a.html\r\n", "http://h/d/p.html", "http://h/d/a.html"},
        {"\t/x ", "http://h/d/p.html", "http://h/x"},
        {nullptr, "http://h/d/p.html", "http://h/d/p.html"},
        {" plain ", nullptr, "plain"},
    };
    for (const Case &c : cases) {
        char *got = HTMLDoc_ResolveURL(c.value, c.base);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want);
        Mem_Free(got);
    }
}

// More nested elements than the style stack records: their end tags must
// not pop the entries of the elements around them.
TEST(HTMLDocStyleStack, DeepNestingKeepsOuterElement)
{
    DocDump_InstallHost();
    DocDumpLoad load;
    HTMLDoc *d = HTMLDoc_New(nullptr, &load.request, 0, 0, 0, nullptr);
    ASSERT_NE(d, nullptr);
    FormattedDoc *doc = DocDump_Log().current;
    StructuredStream *s = (StructuredStream *)d;
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    present[HTML_A_NAME] = 1;
    values[HTML_A_NAME] = "n";
    s->cls->startElement(s, HTML_PRE, nullptr, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < 100; i++) s->cls->startElement(s, HTML_A, present, values, nullptr, nullptr, 0);
    s->cls->putString(s, "deep");
    for (int i = 0; i < 100; i++) s->cls->endElement(s, HTML_A);
    // Back in PRE: a line end is a line break, not a blank.
    s->cls->putString(s, "a\rb");
    s->cls->endElement(s, HTML_PRE);
    s->cls->putString(s, "c\rd");
    s->cls->free(s);
    Doc hold(doc);
    EXPECT_EQ(Runs(doc), "deepa/b/c d");
}

// Line ends in preformatted text stay line breaks inside the elements
// opened within it; outside it they are blanks.
TEST(HTMLDocPreformatted, AnyOpenPreformattedElementKeepsLineEnds)
{
    DocDump_InstallHost();
    struct Case {
        const char *html, *runs;
    } cases[] = {
        {"<PRE>a\nb</PRE>", "a/b/"},
        {"<PRE><CODE>a\nb\nc</CODE></PRE>", "a/b/c/"},
        {"<PRE><A HREF=x>a\nb</A>\nc</PRE>", "a/b/c/"},
        {"<PRE><KBD><VAR>a&amp;\nb</VAR></KBD></PRE>", "a&/b/"},
        {"<XMP>a<CODE>\nb</XMP>", "a<CODE>/b/"},
        {"<CODE>a\nb</CODE>", "a b"},
        {"<PRE><CODE>a</CODE></PRE>b\nc", "a/b c"},
    };
    for (const Case &c : cases) {
        Doc hold(DocDump_BuildHTML(c.html));
        ASSERT_NE(hold.doc, nullptr) << c.html;
        EXPECT_EQ(Runs(hold.doc), c.runs) << c.html;
    }
}

// Ending an inline element gives back the paragraph style's own face: the
// rest of a PRE stays fixed pitch after </CODE>, a quotation italic after </I>.
TEST(DocBuilderFonts, EndingAnInlineElementKeepsTheStyleFace)
{
    DocDump_InstallHost();
    struct Case {
        const char *html;
        uint8_t set, clear; // flags the last text run has, and has not
    } cases[] = {
        {"<PRE><CODE>a</CODE>b</PRE>", FONT_FIXED, 0},
        {"<PRE><TT><KBD>a</KBD></TT>b</PRE>", FONT_FIXED, FONT_BOLD},
        {"<BLOCKQUOTE><I>a</I>b</BLOCKQUOTE>", FONT_ITALIC, 0},
        {"<P><CODE>a</CODE>b", 0, FONT_FIXED},
        {"<P><B><I>a</I>b", FONT_BOLD, FONT_ITALIC},
    };
    for (const Case &c : cases) {
        Doc hold(DocDump_BuildHTML(c.html));
        ASSERT_NE(hold.doc, nullptr) << c.html;
        const DocElement *last = nullptr;
        for (int32_t i = 0; i >= 0 && i < hold.doc->elements.count;
             i = hold.doc->elements.data[i].next)
            if (hold.doc->elements.data[i].type == DOC_EL_TEXT) last = &hold.doc->elements.data[i];
        ASSERT_NE(last, nullptr) << c.html;
        uint8_t flags = last->detail2.font.fontFlags;
        EXPECT_EQ(flags & c.set, c.set) << c.html;
        EXPECT_EQ(flags & c.clear, 0) << c.html;
    }
}

TEST(DocBuilderLists, NestingBeyondTheStackStaysBalanced)
{
    DocDump_InstallHost();
    std::string html;
    for (int i = 0; i < 40; i++) html += "<OL><LI>x";
    for (int i = 0; i < 40; i++) html += "</OL>";
    html += "<LI>after";
    Doc d(DocDump_BuildHTML(html));
    ASSERT_NE(d.doc, nullptr);
    int begins = 0, ends = 0;
    std::string lastMarker;
    for (int32_t i = 0; i < d.doc->elements.count; i++) {
        const DocElement &e = d.doc->elements.data[i];
        begins += e.type == DOC_EL_LIST_BEGIN;
        ends += e.type == DOC_EL_LIST_END;
    }
    // 40 closed lists, then a new implicit UL for the stray LI (open at the end).
    EXPECT_EQ(begins, 41);
    EXPECT_EQ(ends, 40);
    std::string runs = Runs(d.doc);
    EXPECT_NE(runs.find("\x95|after"), std::string::npos) << runs;
}

TEST(DocBuilderAnchors, LongNameIsCutAndSourceKeepsCRLF)
{
    DocDump_InstallHost();
    std::string name(600, 'q');
    Doc d(DocDump_BuildHTML("<A NAME=" + name + ">x</A>\ny"));
    ASSERT_NE(d.doc, nullptr);
    int named = 0;
    for (int32_t i = 0; i < d.doc->elements.count; i++) {
        const DocElement &e = d.doc->elements.data[i];
        if (!(e.flags & DOC_FLAG_NAMED)) continue;
        named++;
        EXPECT_EQ(e.nameLength, BUILDER_NAME_MAX);
    }
    EXPECT_EQ(named, 1);
    // The body came with CR line ends; the source copy has CR LF.
    ASSERT_NE(d.doc->source, nullptr);
    std::string source(Buf_Data(d.doc->source), Buf_Length(d.doc->source));
    EXPECT_EQ(source, "<A NAME=" + name + ">x</A>\r\ny");
}

TEST(DocBuilderTitle, ReplacedTwiceRecordedOnce)
{
    DocDump_InstallHost();
    DocDumpLoad load("http://h/t.html", nullptr, REQ_FLAG_HISTORY);
    Doc d(DocDump_BuildHTML("<TITLE>First</TITLE><TITLE>Second\r\nline</TITLE>x", load));
    ASSERT_NE(d.doc, nullptr);
    EXPECT_STREQ(d.doc->title, "Second line");
    EXPECT_EQ(DocDump_Log().titleUpdates, 2);
    ASSERT_EQ(DocDump_Log().history.size(), 1u);
    EXPECT_EQ(DocDump_Log().history[0], "http://h/t.html|First|1000");
}

TEST(DocBuilderTitle, WithoutHistoryFlagNothingRecorded)
{
    DocDump_InstallHost();
    Doc d(DocDump_BuildHTML("<TITLE>T</TITLE>"));
    EXPECT_TRUE(DocDump_Log().history.empty());
}

// Progressive layout: each written block is one progress call.
TEST(DocBuilderProgress, AnchorDecidesWhenToLayOut)
{
    struct Case {
        const char *anchor;
        int32_t handling;
        bool reformatsWhileLoading;
    } cases[] = {
        {nullptr, 2, true},    // no anchor: every block
        {nullptr, 0, false},   // setting off: never
        {"missing", 2, false}, // anchor not there yet: nothing laid out
        {"here", 2, true},     // anchor found before the end
    };
    for (const Case &c : cases) {
        DocDump_InstallHost(c.handling);
        DocDump_Log().level = 3;
        DocDumpLoad load("http://h/p.html", c.anchor);
        std::string html = "<A NAME=here>x</A>";
        for (int i = 0; i < 50; i++) html += "<P>paragraph text";
        // The layout asks its host for the document once per reformat.
        static int32_t reformats;
        LayoutHost counting = {};
        counting.currentDoc = [](LoadContext *) -> FormattedDoc * {
            reformats++;
            return nullptr;
        };
        Layout_SetHost(&counting);
        int32_t before = reformats;
        HTMLDoc *d = HTMLDoc_New(nullptr, &load.request, 0, 0, 0, nullptr);
        ASSERT_NE(d, nullptr);
        FormattedDoc *doc = DocDump_Log().current;
        SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, (StructuredStream *)d, 0);
        ASSERT_NE(p, nullptr);
        std::string body = DocDump_NetToText(html);
        for (size_t at = 0; at < body.size(); at += 64)
            SGML_Write((Stream *)p, body.data() + at,
                       (int32_t)std::min<size_t>(64, body.size() - at));
        int32_t during = reformats - before;
        Layout_SetHost(nullptr);
        int32_t levelDuring = DocDump_Log().level;
        SGML_Free((Stream *)p);
        Doc hold(doc);
        EXPECT_EQ(during > 0, c.reformatsWhileLoading) << (c.anchor ? c.anchor : "(none)");
        if (c.anchor && !strcmp(c.anchor, "here")) {
            // The view cannot scroll yet: the layout is asked to start over.
            EXPECT_EQ(doc->lastValidLine, -1);
            EXPECT_EQ(levelDuring, 3);
        } else if (c.handling && !c.anchor) {
            EXPECT_EQ(levelDuring, 2);
        }
        EXPECT_EQ(doc->complete, 1);
    }
}

TEST(DocBuilderLife, NoDocumentMeansNoStream)
{
    DocDump_InstallHost();
    DocDump_Log().failNewDoc = 1;
    DocDumpLoad load;
    EXPECT_EQ(HTMLDoc_New(nullptr, &load.request, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(PlainText_New(nullptr, &load.request, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(HTMLDoc_Present(nullptr, &load.request, 0, 0, 0, nullptr), nullptr);
    ASSERT_EQ(DocDump_Log().reports.size(), 1u);
    EXPECT_EQ(DocDump_Log().reports[0], 20055);
}

// Every allocation in turn fails: no crash, and (under the sanitizers) no
// leak; a page that comes is ended, finished or abandoned.
TEST(DocBuilderLife, FailingMemoryAtEveryStep)
{
    const std::string html =
        "<TITLE>t</TITLE><A NAME=n HREF=x.html>a</A><IMG SRC=i.gif ALIGN=left ALT=alt>"
        "<UL><LI>b</UL><HR WIDTH=5%><ISINDEX><PRE>p\r\tq</PRE>";
    for (int n = 0; n < 400; n++) {
        DocDump_InstallHost();
        Mem_FailAfter(n);
        FormattedDoc *doc = DocDump_BuildHTML(html);
        Mem_FailAfter(-1);
        if (doc) {
            if (doc->complete) {
                ASSERT_GT(doc->elements.count, 0) << n;
                EXPECT_EQ(doc->elements.data[doc->elements.last].type, DOC_EL_END) << n;
            }
            DocDump_FreeDoc(doc);
        }
    }
}

TEST(PlainTextStream, ProgressFollowsContentLength)
{
    DocDump_InstallHost();
    DocDumpLoad load;
    load.request.contentLength = 10;
    Stream *s = PlainText_New(nullptr, &load.request, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    FormattedDoc *doc = DocDump_Log().current;
    EXPECT_STREQ(s->cls->name, "PlainText");
    EXPECT_EQ(DocDump_Log().rangeScale, 10);
    s->cls->write(s, "ab\r", 3);
    s->cls->putChar(s, 'c');
    s->cls->putString(s, "de");
    EXPECT_EQ(DocDump_Log().lastPosition, 6);
    EXPECT_EQ(DocDump_Log().positions, 3);
    s->cls->free(s);
    Doc hold(doc);
    EXPECT_EQ(Runs(doc), "ab/cde");
}

TEST(PlainTextStream, AbortLeavesDocumentIncomplete)
{
    DocDump_InstallHost();
    DocDumpLoad load;
    Stream *s = PlainText_New(nullptr, &load.request, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    FormattedDoc *doc = DocDump_Log().current;
    s->cls->write(s, "partial", 7);
    s->cls->abort(s, STREAM_ABORT_STOPPED);
    Doc hold(doc);
    EXPECT_EQ(doc->complete, 0);
    EXPECT_EQ(doc->elements.data[doc->elements.last].type, DOC_EL_END);
}

} // namespace
