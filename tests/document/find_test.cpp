// Find across text runs, case folding, Find Again and highlight stepping.
#include <string>

#include <gtest/gtest.h>

#include "docdump.h"
#include "document/find.h"
#include "document/textexport.h"

namespace {

struct Built {
    FormattedDoc *doc;
    explicit Built(const char *html)
    {
        DocDump_InstallHost();
        doc = DocDump_BuildHTML(html);
        if (doc) {
            doc->selStart = doc->selEnd = DocPos{-1, -1};
        }
    }
    ~Built() { DocDump_FreeDoc(doc); }
    // The selected text, through the exporter.
    std::string Selected() const
    {
        Buf *b = TextExport_SelectionText(doc, &doc->selStart, &doc->selEnd, nullptr, nullptr);
        if (!b) return "(none)";
        std::string s(Buf_Data(b), Buf_Length(b));
        Buf_Free(b);
        return s;
    }
};

TEST(Find, CaseFoldingTable)
{
    struct Case {
        const char *html, *text;
        int matchCase;
        const char *selected; // "(none)" when not found
    } cases[] = {
        {"<P>say HELLO there", "hello", 0, "HELLO"},
        {"<P>say Hello there", "hello", 0, "Hello"},
        {"<P>say HELLO there", "hello", 1, "(none)"},
        {"<P>say HELLO and hello", "hello", 1, "hello"},
        {"<P>x <B>hel</B>lo y", "hello", 0, "hello"},       // across adjoining runs
        {"<P>x <B>hel</B>lo y", "ELLO", 0, "ello"},
        {"<P>x hel<IMG SRC=a.gif>lo y", "hello", 0, "(none)"}, // an image splits it
        {"<P>x hel<BR>lo y", "hello", 0, "(none)"},          // so does a break
        {"<P>abc", "abcd", 0, "(none)"},                     // runs into the end
        {"<P>hel<BR>hello", "hello", 0, "hello"},            // restarts after the cut
    };
    for (const Case &c : cases) {
        Built b(c.html);
        ASSERT_NE(b.doc, nullptr);
        int found = Find_InDocument(b.doc, c.text, c.matchCase);
        std::string got = found ? b.Selected() : "(none)";
        EXPECT_EQ(got, c.selected) << c.html << " / " << c.text;
        if (!found) {
            EXPECT_EQ(b.doc->selStart.element, -1) << c.html;
        }
    }
}

TEST(Find, AgainFindsOverlappingAndKeepsSelectionAtTheEnd)
{
    Built b("<P>aaaa");
    ASSERT_TRUE(Find_InDocument(b.doc, "aa", 0));
    EXPECT_EQ(b.doc->selStart.offset, 0);
    ASSERT_TRUE(Find_InDocument(b.doc, "aa", 0));
    EXPECT_EQ(b.doc->selStart.offset, 1); // one character after the last start
    ASSERT_TRUE(Find_InDocument(b.doc, "aa", 0));
    EXPECT_EQ(b.doc->selStart.offset, 2);
    DocPos s = b.doc->selStart, e = b.doc->selEnd;
    EXPECT_FALSE(Find_InDocument(b.doc, "aa", 0));
    EXPECT_EQ(b.doc->selStart.element, s.element);
    EXPECT_EQ(b.doc->selStart.offset, s.offset);
    EXPECT_EQ(b.doc->selEnd.offset, e.offset);
}

TEST(Find, MatchEndCarriedIntoFollowingRun)
{
    Built b("<P>x <B>hel</B>lo y");
    ASSERT_TRUE(Find_InDocument(b.doc, "hello", 0));
    const DocElement &start = b.doc->elements.data[b.doc->selStart.element];
    EXPECT_EQ(b.doc->selStart.offset, 0);
    EXPECT_EQ(start.textLength, 3);
    EXPECT_NE(b.doc->selEnd.element, b.doc->selStart.element);
    EXPECT_EQ(b.doc->selEnd.offset, 1); // "lo y": the 'o'
}

TEST(Find, NextCharReportsAdjacency)
{
    Built b("<P>ab<B>c</B><BR>d");
    int32_t a = 0;
    while (b.doc->elements.data[a].type != DOC_EL_TEXT) a = b.doc->elements.data[a].next;
    DocPos p{a, 0};
    EXPECT_EQ(Find_NextChar(b.doc, &p), 1);
    EXPECT_EQ(p.offset, 1);
    EXPECT_EQ(Find_NextChar(b.doc, &p), 1); // into the directly following "c"
    EXPECT_NE(p.element, a);
    EXPECT_EQ(p.offset, 0);
    int32_t c = p.element;
    EXPECT_EQ(Find_NextChar(b.doc, &p), 0); // past the break, to "d"
    EXPECT_NE(p.element, c);
    EXPECT_EQ(p.offset, 0);
    EXPECT_EQ(Find_NextChar(b.doc, &p), 0);
    EXPECT_EQ(p.element, -1);
}

TEST(FindHighlight, NextAndPreviousStretches)
{
    // The highlight flag is set by hand, so the test does not depend on the
    // markup that makes highlighted runs.
    Built b("<P>a <B>one</B><I>two</I> b <B>three</B> c <B>four</B>");
    std::vector<int32_t> runs;
    for (int32_t i = 0; i >= 0; i = b.doc->elements.data[i].next)
        if (b.doc->elements.data[i].type == DOC_EL_TEXT) runs.push_back(i);
    // "a " "one" "two" " b " "three" " c " "four"
    ASSERT_EQ(runs.size(), 7u);
    for (int k : {1, 2, 4, 6}) b.doc->elements.data[runs[k]].flags |= DOC_FLAG_HIGHLIGHT;

    ASSERT_TRUE(Find_HighlightInDocument(b.doc, 0));
    EXPECT_EQ(b.Selected(), "onetwo"); // one stretch over both runs
    ASSERT_TRUE(Find_HighlightInDocument(b.doc, 0));
    EXPECT_EQ(b.Selected(), "three");
    ASSERT_TRUE(Find_HighlightInDocument(b.doc, 0));
    EXPECT_EQ(b.Selected(), "four");
    EXPECT_FALSE(Find_HighlightInDocument(b.doc, 0));
    EXPECT_EQ(b.Selected(), "four");

    ASSERT_TRUE(Find_HighlightInDocument(b.doc, 1));
    EXPECT_EQ(b.Selected(), "three");
    ASSERT_TRUE(Find_HighlightInDocument(b.doc, 1));
    EXPECT_EQ(b.Selected(), "onetwo");
    EXPECT_FALSE(Find_HighlightInDocument(b.doc, 1));
}

} // namespace
