/*
 * Feeds markup to the SGML parser with the HTML document type and compares what reaches a
 * recording target, mostly as one line of events. The recorder joins neighbouring characters into
 * one text event, so how the parser cuts text into calls does not show. The lookup tables are
 * checked first, then parsing rules, recovery at the end of data and the stream calls, and at the
 * end the same inputs are written in different block sizes. The tests on host calls and allocation
 * failure share the global g_host and a global failure counter, which their fixture puts back
 * after each test.
 */
#include "document/sgml.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "core/request.h"
#include "document/htmldtd.h"
#include "sgml_recorder.h"

namespace {

// The input is a C string and ends at its first NUL, so cases with NUL bytes build a std::string
// with a length instead.
struct Case {
    const char *input;
    const char *events;
};

// Each case gets a new recorder and a new parser, so nothing left open in one input can reach the
// next. A mismatch does not stop the table; the rest still runs.
void ExpectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) EXPECT_EQ(SgmlParse(c.input), c.events) << "input: " << c.input;
}

// ---- the document type

TEST(HtmlDtd, TagTableKeepsItsNumbersKindsAndOrder)
{
    // This is fatal because the checks below index the table with the HTML_ constants, which mean
    // nothing if the table has another size.
    ASSERT_EQ(HTML_Dtd.tagCount, 77);
    struct {
        int number;
        const char *name;
        int kind;
        int attributes;
    } spots[] = {
        {HTML_A, "A", DTD_NORMAL, 11},          {HTML_AREA, "AREA", DTD_EMPTY, 4},
        {HTML_B, "B", DTD_UNSTACKED, 0},        {HTML_BODY, "BODY", DTD_NORMAL, 6},
        {HTML_DD, "DD", DTD_EMPTY, 3},          {HTML_DL, "DL", DTD_NORMAL, 3},
        {HTML_H7, "H7", DTD_NORMAL, 2},         {HTML_IMG, "IMG", DTD_EMPTY, 11},
        {HTML_INPUT, "INPUT", DTD_EMPTY, 12},   {HTML_LISTING, "LISTING", DTD_LITERAL, 0},
        {HTML_P, "P", DTD_UNSTACKED, 1},        {HTML_PLAINTEXT, "PLAINTEXT", DTD_LITERAL, 0},
        {HTML_TABLE, "TABLE", DTD_NORMAL, 8},   {HTML_TD, "TD", DTD_EMPTY, 7},
        {HTML_TEXTAREA, "TEXTAREA", DTD_LITERAL, 9}, {HTML_TR, "TR", DTD_UNSTACKED, 3},
        {HTML_UL, "UL", DTD_NORMAL, 6},         {HTML_XMP, "XMP", DTD_LITERAL, 0},
    };
    // The order of the table is the interface: a tag's constant is its index, so a tag inserted in
    // the wrong place shifts the names found here.
    for (const auto &s : spots) {
        const DtdTag &tag = HTML_Dtd.tags[s.number];
        EXPECT_STREQ(tag.name, s.name);
        EXPECT_EQ(tag.kind, s.kind) << s.name;
        EXPECT_EQ(tag.attributeCount, s.attributes) << s.name;
    }
    EXPECT_STREQ(HTML_Dtd.tags[HTML_IMG].attributes[HTML_IMG_USEMAP], "USEMAP");
    EXPECT_STREQ(HTML_Dtd.tags[HTML_INPUT].attributes[HTML_INPUT_VALUE], "VALUE");
    EXPECT_STREQ(HTML_Dtd.tags[HTML_TD].attributes[HTML_TD_ROWSPAN], "ROWSPAN");
    // The blank at the end belongs to the declared name for DL and also shows in the events as
    // [COMPACT ]. OL declares COMPACT without it.
    EXPECT_STREQ(HTML_Dtd.tags[HTML_DL].attributes[HTML_DL_COMPACT], "COMPACT ");
    EXPECT_STREQ(HTML_Dtd.tags[HTML_LI].attributes[HTML_LI_INDEX], "INDEX");
    EXPECT_STREQ(HTML_Dtd.tags[HTML_META].attributes[HTML_META_HTTP_EQUIV], "HTTP-EQUIV");

    // Every tag is found by its own name in any case, as its own number.
    for (int32_t i = 0; i < HTML_Dtd.tagCount; i++) {
        std::string lower = HTML_Dtd.tags[i].name;
        for (char &c : lower) c = (char)tolower((unsigned char)c);
        // The found entry is turned back into its index, so a tag that is missed and a tag found
        // at a different place both fail.
        EXPECT_EQ(SGML_TagNumber(&HTML_Dtd, SGML_FindTag(&HTML_Dtd, lower.c_str())), i) << lower;
        EXPECT_LE(HTML_Dtd.tags[i].attributeCount, SGML_MAX_ATTRIBUTES);
        // ... and so is every attribute, at its number.
        for (int32_t a = 0; a < HTML_Dtd.tags[i].attributeCount; a++) {
            // Blanks at the end of a declared name are cut before the search, because a name in a
            // document never carries them. DL's "COMPACT " is looked up as "compact" and must
            // still give its own number.
            std::string name = HTML_Dtd.tags[i].attributes[a];
            while (!name.empty() && name.back() == ' ') name.pop_back();
            for (char &c : name) c = (char)tolower((unsigned char)c);
            EXPECT_EQ(SGML_FindTagAttribute(&HTML_Dtd.tags[i], name.c_str()), a)
                << HTML_Dtd.tags[i].name << " " << name;
        }
    }
    EXPECT_EQ(SGML_FindTag(&HTML_Dtd, "BLINK"), nullptr);
    EXPECT_EQ(SGML_FindTag(&HTML_Dtd, ""), nullptr);
    // A name that merely begins with a declared one is no match. B declares no attributes, so the
    // next check searches an empty list.
    EXPECT_EQ(SGML_FindTagAttribute(&HTML_Dtd.tags[HTML_A], "HREFX"), -1);
    EXPECT_EQ(SGML_FindTagAttribute(&HTML_Dtd.tags[HTML_B], "ID"), -1);
}

TEST(HtmlDtd, EntityTableIsSortedWithLatin1Bytes)
{
    ASSERT_EQ(HTML_Dtd.entityCount, 71);
    // The comparison is strict and by byte value, so it also rejects a name entered twice.
    // Capitals come before small letters: "AElig" stands before "aelig".
    for (int32_t i = 1; i < HTML_Dtd.entityCount; i++)
        EXPECT_LT(strcmp(HTML_Dtd.entityNames[i - 1], HTML_Dtd.entityNames[i]), 0) << i;
    // An entity may have an empty text and still be found: shy yields E:shy in running text, but
    // adds nothing to an attribute value, so "a&shy;b" becomes "ab". The byte for trade is from
    // Windows code page 1252, as Latin-1 has no such sign.
    struct {
        const char *name;
        const char *text;
    } spots[] = {
        {"AElig", "\xC6"}, {"aelig", "\xE6"}, {"Eacute", "\xC9"}, {"eth", "\xF0"},
        {"THORN", "\xDE"}, {"szlig", "\xDF"}, {"yuml", "\xFF"},   {"amp", "&"},
        {"gt", ">"},       {"lt", "<"},       {"quot", "\""},     {"copy", "\xA9"},
        {"reg", "\xAE"},   {"nbsp", "\xA0"},  {"shy", ""},        {"trade", "\x99"},
    };
    for (const auto &s : spots) {
        int32_t n = SGML_FindEntity(&HTML_Dtd, s.name, (int32_t)strlen(s.name));
        ASSERT_GE(n, 0) << s.name;
        EXPECT_STREQ(HTML_Dtd.entityTexts[n], s.text) << s.name;
    }
    // The lookup itself is exact in case and length. That "&EACUTE;" or "&ampere" still match in
    // text is not its doing, so it must not be loosened for them.
    EXPECT_EQ(SGML_FindEntity(&HTML_Dtd, "AMP", 3), -1);
    EXPECT_EQ(SGML_FindEntity(&HTML_Dtd, "am", 2), -1);
    EXPECT_EQ(SGML_FindEntity(&HTML_Dtd, "ampx", 4), -1);
    // The length bounds the name, not the NUL: three bytes of "ampx" are "amp". The loop above has
    // already found amp, so the two sides cannot agree by both being -1.
    EXPECT_EQ(SGML_FindEntity(&HTML_Dtd, "ampx", 3), SGML_FindEntity(&HTML_Dtd, "amp", 3));
}

TEST(HtmlDtd, UnsortedAttributeListsAreSearchedLinearlyWithoutCase)
{
    // Attributes come out in the order of their slots, not as written: "compact id=x index=2"
    // gives ID, COMPACT, INDEX, since that is how DL declares them.
    ExpectCases({
        {"<DL compact id=x index=2>", "S:DL[ID=x][COMPACT ][INDEX=2]"},
        {"<OL Index=3 lang=en COMPACT>", "S:OL[COMPACT][LANG=en][INDEX=3]"},
        {"<L index=1 align=left>", "S:L[ALIGN=left][INDEX=1]"},
        {"<LI src=dot.gif lang=fr index=4 id=i>", "S:LI[ID=i][LANG=fr][INDEX=4][SRC=dot.gif]"},
    });
}

// ---- the tokenizer, state by state

TEST(SgmlTokenizer, TextTagsAndAttributes)
{
    // The numbers in the table's comments are tokenizer states. Some results depend on how states
    // meet. In "HREF=a&amp b" the blank ends both the reference and the unquoted value, so b
    // becomes an undeclared attribute, while inside quotes the blank stays in the value. End tags
    // of unstacked elements such as B are passed on even if nothing is open, those of empty ones
    // such as TD are not. "<!-- a -> b" never closes its comment; the " b" comes from the recovery
    // at the end of data.
    ExpectCases({
        // 0 text, 2 tag names, undeclared tags skipped with their content shown
        {"plain text", "T:plain text"},
        {"<B>bold</b> <i>it</I>", "S:B|T:bold|/B|T: |S:I|T:it|/I"},
        {"<BLINK>shown</BLINK>", "T:shown"},
        {"<FOO bar=\"<\">shown", "T:shown"},
        // '<' that cannot begin a name is text, up to the end of the data
        {"a < b > c", "T:a < b > c"},
        {"x<>y", "T:x<>y"},
        {"1 <2 and 3<=4", "T:1 <2 and 3<=4"},
        {"<TD>a<\r\n</TD>b", "S:TD|T:a<\r\nb"},
        {"a <<B>b", "T:a <|S:B|T:b"},
        {"a <&amp;", "T:a <|E:amp"},
        {"a <", "T:a <"},
        {"x <3 y", "T:x <3 y"},
        // '<?' opens a processing instruction, skipped to the next '>'
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>t", "T:t"},
        {"a<?pi x?>b", "T:ab"},
        {"<?>t", "T:t"},
        {"<?xml version=\"1.0\"?><HTML><B>x</B>", "S:HTML|S:B|T:x|/B"},
        // 3 inside a tag, 4 attribute names, 5 after a name
        {"<HR  NOSHADE  >", "S:HR[NOSHADE]"},
        {"<hr noshade size=2 width = 50%>", "S:HR[NOSHADE][SIZE=2][WIDTH=50%]"},
        {"<HR\rSIZE\r=\r3\r>", "S:HR[SIZE=3]"},
        // 6 after '=': a '>' leaves the attribute without a value
        {"<HR SIZE=>", "S:HR[SIZE]"},
        {"<HR SIZE= >", "S:HR[SIZE]"},
        // 7 unquoted values keep '=' and end at blanks or '>'
        {"<A HREF=a.html?x=1 NAME=n>t", "S:A[HREF=a.html?x=1][NAME=n]|T:t"},
        {"<A HREF=a&amp;b>", "S:A[HREF=a&b]"},
        {"<A HREF=a&amp b>", "S:A[HREF=a&]{b}"},
        {"<A HREF=\"a&amp b\">", "S:A[HREF=a& b]"},
        {"<IMG ALT=\"&copy\r1996\">", "S:IMG[ALT=\xA9" "1996]"},
        // 10 and 11 quoted values
        {"<IMG ALT='say \"hi\"' SRC=\"a b.gif\">", "S:IMG[ALT=say \"hi\"][SRC=a b.gif]"},
        {"<IMG ALT=\"\">", "S:IMG[ALT=]"},
        {"<IMG ALT=\"a\rb\">", "S:IMG[ALT=a\rb]"},
        // 12 references in values
        {"<A HREF=\"a?x=1&amp;y=2\">", "S:A[HREF=a?x=1&y=2]"},
        {"<A HREF=\"&#66;&lt;&gt;&quot;\">", "S:A[HREF=B<>\"]"},
        {"<A HREF=\"&foo;&AMP;&#0;&#x41;\">", "S:A[HREF=&foo;&AMP;&#0;&#x41;]"},
        {"<A HREF=\"&amp&lt\">", "S:A[HREF=&<]"},
        {"<A HREF=\"x&amp\" NAME=\"y\">", "S:A[HREF=x&][NAME=y]"},
        {"<A HREF='x&amp'>", "S:A[HREF=x&]"},
        {"<A HREF=x&amp>t", "S:A[HREF=x&]|T:t"},
        {"<A HREF=\"a&shy;b\">", "S:A[HREF=ab]"},
        // 13 end tags
        {"<UL>x</>y", "S:UL|T:x|/UL|T:y"},
        {"<UL>x</UL  junk>y", "S:UL|T:x|/UL|T:y"},
        {"</FOO>x</UL>y", "T:xy"},
        {"</TD></TH></LI></DD></DT></OPTION>", ""},
        {"</B></I></P>", "/B|/I|/P"},
        // 15 skipping, 16 and 17 '<!' forms
        {"<!DOCTYPE html PUBLIC \"x\">t", "T:t"},
        {"<!>t", "T:t"},
        {"<!->t", "T:t"},
        {"<!-x>t", "T:t"},
        // 18 to 21 comments
        {"<!-- <B> -->t", "T:t"},
        {"<!-- a -> b", "T: b"},
        {"<!-- a -- b -->t", "T:t"},
        {"<!-- a --!>t", "T:t"},
        {"<!----->t", "T:t"},
        {"<!-- a --! b -->t", "T:t"},
    });
    // 22: NUL bytes are skipped wherever they come.
    EXPECT_EQ(SgmlParse(std::string("a\0b<B\0>c&am\0p;<HR SIZE=\"1\0\"\0>", 29)),
              "T:ab|S:B|T:c|E:amp|S:HR[SIZE=1]");
}

TEST(SgmlTokenizer, LiteralElements)
{
    // Inside a literal element tags are text but entities still count. Only the element's own end
    // tag closes it, in any case but with '>' right after the name, so "</XMP >" is text.
    // Characters held back while comparing must come out again when the match fails, as in "</X
    // b", when a second '<' starts a new attempt, and when the data ends at "</LIS".
    ExpectCases({
        {"<XMP>a<B>b&lt;</XMP>c", "S:XMP|T:a<B>b|E:lt|/XMP|T:c"},
        {"<XMP>x</XMP >y</xmp>z", "S:XMP|T:x</XMP >y|/XMP|T:z"},
        {"<xmp>x</Xmp>z", "S:XMP|T:x|/XMP|T:z"},
        {"<XMP>a</X b</XM>", "S:XMP|T:a</X b</XM>"},
        {"<XMP><</XMP>", "S:XMP|T:<|/XMP"},
        {"<PLAINTEXT><HTML></PLAINTEXT>x", "S:PLAINTEXT|T:<HTML>|/PLAINTEXT|T:x"},
        {"<TEXTAREA NAME=t>a <B> b</TEXTAREA>", "S:TEXTAREA[NAME=t]|T:a <B> b|/TEXTAREA"},
        {"<LISTING>end</LIS", "S:LISTING|T:end</LIS"},
    });
}

TEST(SgmlTokenizer, OpenElementsCloseInnermostFirst)
{
    // An end tag closes everything opened inside its element, so "</UL>" first ends MENU and DIR.
    // If its element is not open it does nothing: the second "</TITLE>" leaves UL alone. Elements
    // still open at the end of the data get no end event, as "<UL>x" shows.
    ExpectCases({
        {"<UL><DIR><MENU>x</UL>y", "S:UL|S:DIR|S:MENU|T:x|/MENU|/DIR|/UL|T:y"},
        {"<UL><B><DIR>x</DIR></B></UL>", "S:UL|S:B|S:DIR|T:x|/DIR|/B|/UL"},
        {"<UL>x", "S:UL|T:x"},
        {"<BR>a</BR><IMG SRC=x></IMG>", "S:BR|T:a|S:IMG[SRC=x]"},
        {"<TITLE>t</TITLE><UL></TITLE>", "S:TITLE|T:t|/TITLE|S:UL"},
    });
}

// ---- entities and numeric references

TEST(SgmlEntities, MatchingInTextTriesCaseVariantsAndPrefixes)
{
    // An exact name comes before a change of case: "&ETH;" is ETH, while "&Eth;" falls back to
    // eth. If the whole word is unknown, a declared name at its front is taken and the rest is
    // text, so "&ampere" gives amp and "ere". With no match the reference is shown as written,
    // including its ';'. Attribute values are stricter about case: there "&AMP;" stays as it is.
    ExpectCases({
        {"&amp;", "E:amp"},
        // only ';' or a line end closes a reference and goes with it
        {"&copy 1996", "E:copy|T: 1996"},
        {"&copy\r1996", "E:copy|T:1996"},
        {"&copy\n1996", "E:copy|T:1996"},
        {"&copy, 1996", "E:copy|T:, 1996"},
        {"&EACUTE;", "E:eacute"},
        {"&Eacute;", "E:Eacute"},
        {"&eACUTE;", "E:eacute"},
        {"&AELIG;", "E:aelig"},
        {"&ETH;&Eth;", "E:ETH|E:eth"},
        {"&ampere", "E:amp|T:ere"},
        {"&Ampere;", "E:amp|T:ere;"},
        {"&ltx;", "E:lt|T:x;"},
        {"&foo;", "T:&foo;"},
        {"a & b", "T:a & b"},
        {"a &; b", "T:a &; b"},
        {"&lt;B&gt;", "E:lt|T:B|E:gt"},
        {"&shy;", "E:shy"},
        {"&nbsp&nbsp;", "E:nbsp|E:nbsp"},
        {"&amp<B>x", "E:amp|S:B|T:x"},
        {"AT&T", "T:AT&T"},
        {"x&amp", "T:x|E:amp"},
        {"x&", "T:x&"},
        {"&aacutex;", "E:aacute|T:x;"},
    });
}

TEST(SgmlEntities, NumericReferencesMapToTheAnsiCodePage)
{
    // In text a reference without a usable decimal number vanishes: "&#;", "&#0;" and "&#x41;"
    // leave nothing, whereas an attribute value keeps "&#0;" and "&#x41;" as written. The large
    // numbers guard against narrowing: 321 is 256 + 65 and 4294967361 is 2^32 + 65, so either
    // would turn into 'A' if it were cut to fewer bits before the range check.
    ExpectCases({
        {"&#65;", "T:A"},
        {"&#65&#66;", "T:AB"},
        {"&#65<B>", "T:A|S:B"},
        {"&#x41;B", "T:B"},
        {"&#;x", "T:x"},
        {"&#0;x", "T:x"},
        {"&#97 b", "T:a b"},
        {"&#97\rb", "T:ab"},
        {"&#97.", "T:a."},
        {"x&#66", "T:xB"},
        {"&#255;", "T:\xFF"},
        {"&#128;&#150;", "T:\x80\x96"},
        {"&#8364;", "T:\x80"},
        {"&#8220;q&#8221;", "T:\x93q\x94"},
        {"&#8212;&#8230;&#8482;", "T:\x97\x85\x99"},
        {"&#256;", "T:?"},
        {"&#321;", "T:?"},                   // would cut to 65
        {"&#4294967361;", "T:?"},            // would wrap to 65
        {"&#99999999999999999999999;", "T:?"},
        {"&#12345678901234567890123456789012345678901234567890;", "T:?"},
        {"<IMG ALT=\"&#8364;5 &#321; &#65;\">", "S:IMG[ALT=\x80" "5 ? A]"},
    });
    // Codes up to 255 map to themselves. Above that only characters of the Windows code page have
    // a byte, such as 0x20AC at 0x80, and the rest give '?'. 0x10000 would come out as 0 if the
    // code were cut to 16 bits. Code 0 maps to 0 here; dropping "&#0;" is done before this
    // function matters.
    struct {
        uint32_t code;
        int byte;
    } codes[] = {
        {0, 0},       {1, 1},       {200, 200},   {255, 255},   {256, '?'},   {0x152, 0x8C},
        {0x192, 0x83}, {0x2013, 0x96}, {0x2018, 0x91}, {0x2022, 0x95}, {0x20AC, 0x80},
        {0x2122, 0x99}, {0x2123, '?'}, {0xFFFF, '?'}, {0x10000, '?'}, {0xFFFFFFFFu, '?'},
    };
    for (const auto &c : codes) EXPECT_EQ(SGML_CharFromCode(c.code), c.byte) << c.code;
}

// ---- attributes

TEST(SgmlAttributes, SlotsBelongToOneTagOnly)
{
    // Both halves of a slot have to be reset, the present flag and the value. In "<HR SIZE=1
    // SIZE>" the second SIZE must clear the 1, and in the INPUT pair the second VALUE must not
    // show the first tag's x. In the last case the event line cannot tell an empty name with value
    // y from a name "=y".
    ExpectCases({
        // A later occurrence wins, also when it has no value.
        {"<HR SIZE=1 SIZE=2>", "S:HR[SIZE=2]"},
        {"<HR SIZE=1 SIZE>", "S:HR[SIZE]"},
        // A value never carries over to a later tag's slot.
        {"<INPUT VALUE=x><INPUT VALUE>", "S:INPUT[VALUE=x]|S:INPUT[VALUE]"},
        {"<INPUT NAME=a VALUE=v><INPUT TYPE=b>", "S:INPUT[NAME=a][VALUE=v]|S:INPUT[TYPE=b]"},
        {"<IMG SRC=a><IMAGE ALT>", "S:IMG[SRC=a]|S:IMAGE[ALT]"},
        // Undeclared attributes are passed on, with or without values.
        {"<A FOO=1 BAR HREF=x baz = \"q\">", "S:A[HREF=x]{FOO=1}{BAR}{baz=q}"},
        {"<A FOO=1><B>", "S:A{FOO=1}|S:B"},
        {"<B STYLE=x>", "S:B{STYLE=x}"},
        {"<A HREF=x =y>", "S:A[HREF=x]{=y}"},
    });
}

TEST(SgmlAttributes, AtMostTwentyUndeclaredAndQuotedValuesAreCut)
{
    std::string tag = "<B";
    std::string expected = "S:B";
    // Names a1 to a22 go into the tag but only the first twenty into the expected events, so the
    // limit is passed by two.
    for (int i = 1; i <= 22; i++) {
        tag += " a" + std::to_string(i);
        if (i <= 20) expected += "{a" + std::to_string(i) + "}";
    }
    tag += "=v>"; // the 22nd is dropped and its value must not go to the 20th
    EXPECT_EQ(SgmlParse(tag), expected);

    // The value must be longer than SGML_MAX_QUOTED, or there is nothing to cut. If that limit
    // grows past 3000, make this string longer too.
    std::string longValue(3000, 'x');
    EXPECT_EQ(SgmlParse("<IMG ALT=\"" + longValue + "\">"),
              "S:IMG[ALT=" + std::string(SGML_MAX_QUOTED, 'x') + "]");
    // Unquoted values are not cut.
    EXPECT_EQ(SgmlParse("<IMG ALT=" + longValue + ">"), "S:IMG[ALT=" + longValue + "]");
}

TEST(SgmlAttributes, UrlValueWithoutClosingQuoteIsRepaired)
{
    // A '>' ends a quoted value too, so a missing quote swallows the attributes up to it. For
    // these URL attributes the value is cut at the blank when a declared attribute name follows:
    // "x.html NAME=y" becomes "x.html", and the swallowed NAME is lost, not set. With "x.html y"
    // nothing is cut, as y is not declared for A. Other attributes, such as ALT and ALIGN, keep
    // the whole text, and so does SRC on IMAGE.
    ExpectCases({
        {"<A HREF=\"x.html NAME=y>t", "S:A[HREF=x.html]|T:t"},
        {"<A HREF=\"x.html   name = y>t", "S:A[HREF=x.html]|T:t"},
        {"<A HREF=\"x.html title>t", "S:A[HREF=x.html]|T:t"},
        {"<A HREF=\"x.html y>t", "S:A[HREF=x.html y]|T:t"},
        {"<A HREF=\"x.html\" NAME=\"y>t", "S:A[HREF=x.html][NAME=y]|T:t"},
        {"<A HREF=\" x NAME=y>", "S:A[HREF= x NAME=y]"},
        {"<IMG SRC='a.gif ALT=b>", "S:IMG[SRC=a.gif]"},
        {"<IMG ALT=\"a SRC=b>", "S:IMG[ALT=a SRC=b]"},
        {"<IMAGE SRC=\"a.gif ALT=b>", "S:IMAGE[SRC=a.gif ALT=b]"},
        {"<INPUT SRC=\"i.gif TYPE=image>", "S:INPUT[SRC=i.gif]"},
        {"<FORM ACTION=\"/cgi METHOD=post>", "S:FORM[ACTION=/cgi]"},
        {"<ISINDEX ACTION=\"/s ACTION>", "S:ISINDEX[ACTION=/s]"},
        {"<BODY BACKGROUND=\"b.gif TEXT=red>", "S:BODY[BACKGROUND=b.gif]"},
        {"<P ALIGN=\"center NAME=x>", "S:P[ALIGN=center NAME=x]"},
    });
}

// ---- end of data: recovery from a comment that never ends

std::string ParseWith(const StructuredClass *cls, const std::string &input,
                      std::string *source = nullptr)
{
    // The recorder ends with this function, so the source copy is handed out as a string of its
    // own.
    SgmlRecorder r(cls);
    std::string line = SgmlParse(input, r);
    if (source) *source = r.Source();
    return line;
}

TEST(SgmlRecovery, OpenCommentIsReplayedFromTheSource)
{
    // The parse resumes after a '>' or a line end inside the open comment. A '>' that closes a tag
    // does not count: "<B>x</B> > y" resumes at " y", and "a <B> b" offers no place at all. In
    // ">x> b" the later '>' is the one used. The replayed text may open another comment, which is
    // recovered in turn, so "> b <!-- c > d" gives " b " and " d". If that one offers no place,
    // the parse ends there instead of starting over.
    struct {
        const char *input;
        const char *events;
    } cases[] = {
        {"a<!-- note > <B>bold</B>", "T:a |S:B|T:bold|/B"},
        {"<!-- a >> b", "T: b"},
        {"<!-- a >x> b <c", "T: b "},
        {"<!-- <B>x</B> > y", "T: y"},
        {"<!-- a\r<B>x", "S:B|T:x"},
        {"<!-- a\n\rb", "T:b"},
        {"<!-- a > b <!-- c > d", "T: b  d"},
        {"<!-- a > b <!-- c", "T: b "},
        {"<!-- no end at all", ""},
        {"<!-- a <B> b", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseWith(SgmlRecorder::FullClass(), c.input), c.events) << c.input;
    // Without a source copy the comment swallows the rest.
    EXPECT_EQ(ParseWith(SgmlRecorder::PlainClass(), "a<!-- note > <B>bold</B>"), "T:a");
}

// The copy reaches the target in runs: a comment that opens after many runs
// (line ends doubled on the way) is still found where it begins, not at an
// earlier '>'.
TEST(SgmlRecovery, OpenCommentAfterManyRunsOfSource)
{
    // The two strings drift apart by one byte a line: 3000 lines are 12000 bytes of input but
    // 15000 bytes of copy. A comment start counted in input bytes would point back into the "a>b"
    // lines and resume at one of their '>'.
    std::string text, copy;
    for (int i = 0; i < 3000; i++) {
        text += "a>b\n";
        copy += "a>b\r\n";
    }
    std::string input = text + "<!-- note > <B>bold</B>";
    SgmlRecorder one(SgmlRecorder::FullClass());
    // Writing byte by byte gives the reference for the larger blocks below.
    std::string expect = SgmlParse(input, one, {1});
    const std::string tail = "a>b\n |S:B|T:bold|/B";
    // Without this check a short result would make the subtraction below wrap around, and substr
    // would throw instead of reporting a mismatch.
    ASSERT_GE(expect.size(), tail.size());
    EXPECT_EQ(expect.substr(expect.size() - tail.size()), tail);
    // A line has 4 bytes and 4095 is 4 * 1023 + 3, so the first block ends between a 'b' and its
    // line end.
    for (size_t block : {(size_t)4095, input.size()}) {
        SgmlRecorder r(SgmlRecorder::FullClass());
        EXPECT_EQ(SgmlParse(input, r, {block}), expect) << "block " << block;
        EXPECT_EQ(r.Source(), copy + "<!-- note > <B>bold</B>") << "block " << block;
    }
}

TEST(SgmlRecovery, ReplayIsNeitherCountedNorCopiedAgain)
{
    // The replayed characters are read back out of the copy. If they were appended to it again,
    // the text after '>' would stand in it twice.
    std::string source;
    ParseWith(SgmlRecorder::FullClass(), "<!-- x > y\rz", &source);
    EXPECT_EQ(source, "<!-- x > y\r\nz");
}

// ---- the source copy, progress and the stream's life

TEST(SgmlStream, SourceCopyWritesEveryLineEndAsCrLf)
{
    // CR LF and LF CR each count as one line end, while two equal characters count as two. NUL
    // bytes stay in the copy although the tokenizer skips them.
    struct {
        std::string input, source;
    } cases[] = {
        {"a\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\r\rb", "a\r\n\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &c : cases) {
        // With one byte per write the two halves of a line end arrive in separate calls, so the
        // parser has to remember the last character from one call to the next.
        for (size_t block : {(size_t)1, c.input.size()}) {
            SgmlRecorder r;
            SgmlParse(c.input, r, {block});
            EXPECT_EQ(r.Source(), c.source) << "block " << block;
        }
    }
}

// The -1 values mean that no range was reported yet, since 0 is a valid start.
struct HostLog {
    int reports = 0, lastId = 0;
    int rangeCalls = 0, rangeStart = -1, rangeEnd = -1, rangeScale = -1;
    std::vector<int32_t> positions;
};
// It is global because the host functions receive no pointer to the running test.
HostLog g_host;

void HostReport(LoadContext *, int id, const char *, const char *)
{
    g_host.reports++;
    g_host.lastId = id;
}
void HostRange(LoadContext *, int32_t start, int32_t end, int32_t scale)
{
    g_host.rangeCalls++;
    g_host.rangeStart = start;
    g_host.rangeEnd = end;
    g_host.rangeScale = scale;
}
// Every position is kept, not just the last, so that a missing or doubled call also shows.
void HostPosition(LoadContext *, int32_t position)
{
    g_host.positions.push_back(position);
}

class SgmlHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = HostLog();
        // The host is static, so the pointer passed on stays valid after SetUp returns.
        static const SGML_Host host = {HostReport, HostRange, HostPosition};
        SGML_SetHost(&host);
    }
    // This also runs when a failed ASSERT leaves a test early, so neither the host nor an armed
    // allocation failure can leak into later tests.
    void TearDown() override
    {
        SGML_SetHost(nullptr);
        Mem_FailAfter(-1);
    }
};

TEST_F(SgmlHost, ProgressFollowsTheCharactersWhenTheLengthIsKnown)
{
    SgmlRecorder r;
    SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, &r.base, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_host.rangeCalls, 1);
    EXPECT_EQ(g_host.rangeStart, 0);
    EXPECT_EQ(g_host.rangeEnd, 100);
    EXPECT_EQ(g_host.rangeScale, 10);
    Stream *s = (Stream *)p;
    EXPECT_STREQ(s->cls->name, "SGMLParser");
    EXPECT_STREQ(s->cls->statusFormat, "Receiving HTML document: %s");
    EXPECT_STREQ(s->cls->statusFormatLength, "Receiving HTML document (%s): %s");
    EXPECT_EQ(s->cls->write(s, "ab", 2), 1);
    EXPECT_EQ(s->cls->putChar(s, 'c'), 1);
    EXPECT_EQ(s->cls->putString(s, "de"), 1);
    // Only write counts as a block. The putChar and putString calls above move the position but
    // cause no progress call.
    EXPECT_EQ(r.progressCalls, 1); // one per written block
    // This has to be read before the free below, which ends the parser. The recorder belongs to
    // the test and can still be asked afterwards.
    EXPECT_EQ(p->received, 5);
    s->cls->free(s);
    EXPECT_EQ(r.freed, 1);
    // The position follows each call from outside, the end sets the length.
    EXPECT_EQ(g_host.positions, (std::vector<int32_t>{2, 3, 5, 10}));
    EXPECT_EQ(r.Line(), "T:abcde");

    // Unknown length: no range and no positions.
    g_host = HostLog();
    SgmlRecorder r2;
    SgmlParse("<B>x", r2);
    EXPECT_EQ(g_host.rangeCalls, 0);
    EXPECT_TRUE(g_host.positions.empty());
}

TEST_F(SgmlHost, NoMemoryForTheParserIsReported)
{
    SgmlRecorder r;
    for (int n = 0; n < 2; n++) {
        g_host = HostLog();
        // The failure is armed only around the creation. The recorder has set up its buffer
        // before, and the checks run with allocation working again. Creation must fail cleanly at
        // both points tried, with a single report each time.
        Mem_FailAfter(n);
        SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, &r.base, 0);
        Mem_FailAfter(-1);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(g_host.reports, 1);
        EXPECT_EQ(g_host.lastId, 20055);
    }
}

TEST_F(SgmlHost, AllocationFailuresMidParseLoseDataButNothingElse)
{
    // The input is chosen to reach many places that may need memory: a reference inside a value,
    // an undeclared attribute, nested elements, and an open comment that is recovered at the end.
    const std::string input = "<HTML><A HREF=\"a&amp;b\" FOO=1>x&lt;</A><UL><LI>y</UL>"
                              "<!-- c > <IMG SRC=q.gif ALT='z'>";
    // Each round moves the failure one allocation further on. Events are not compared, because
    // lost data is allowed; what must hold at every point is that the parse ends and frees its
    // target exactly once.
    for (int n = 0; n < 60; n++) {
        SgmlRecorder r;
        SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, &r.base, 0);
        ASSERT_NE(p, nullptr);
        Mem_FailAfter(n);
        Stream *s = (Stream *)p;
        s->cls->write(s, input.data(), (int32_t)input.size());
        // The failure stays armed during free, because the end of the data, and with it the replay
        // of the open comment, is only known there.
        s->cls->free(s);
        Mem_FailAfter(-1);
        EXPECT_EQ(r.freed, 1);
    }
}

TEST(SgmlStream, AbortEndsTheTargetWithTheCode)
{
    SgmlRecorder r;
    SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, &r.base, 0);
    ASSERT_NE(p, nullptr);
    Stream *s = (Stream *)p;
    s->cls->putString(s, "<UL><DIR><A HREF=x>t");
    // An abort replaces free: the target gets the code and no free call as well, which would end
    // it twice. The open UL, DIR and A get no end events, but text already sent stays.
    s->cls->abort(s, STREAM_ABORT_STOPPED);
    EXPECT_EQ(r.aborted, 1);
    EXPECT_EQ(r.abortCode, -10000);
    EXPECT_EQ(r.freed, 0);
    EXPECT_EQ(r.Line(), "S:UL|S:DIR|S:A[HREF=x]|T:t");
}

TEST(SgmlStream, NewTakesTheLengthFromTheRequest)
{
    Request request;
    // Zeroing the request leaves contentLength as the one field with a value, so the 42 can have
    // no other origin.
    memset(&request, 0, sizeof request);
    request.contentLength = 42;
    SgmlRecorder r;
    SGMLParser *p = SGML_New(nullptr, &HTML_Dtd, &r.base, &request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->contentLength, 42);
    EXPECT_EQ(p->request, &request);
    // The parser uses the target's own buffer, not a copy, so the target has to outlive the
    // parser.
    EXPECT_EQ(p->source, &r.source);
    SGML_Free((Stream *)p);

    // Neither a request nor a source copy is required: a null request means length 0, and a class
    // without getSource leaves the source null.
    SgmlRecorder plain(SgmlRecorder::PlainClass());
    p = SGML_New(nullptr, &HTML_Dtd, &plain.base, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->contentLength, 0);
    EXPECT_EQ(p->source, nullptr);
    SGML_Free((Stream *)p);
}

// ---- the same events for every split of the input

const char *const kFixtures[] = {
    "<HTML><HEAD><TITLE>T &amp; t</TITLE></HEAD>\r<BODY BGCOLOR=\"#ffffff\" TEXT=black>\r"
    "<H1 ALIGN=center>Head&eacute;</H1><P>Para &copy 1996 &#8364;5 &#65;&#x41;\r"
    "<A HREF=\"a?x=1&amp;y=2\" NAME=top>link</A> <IMG SRC=\"i.gif\" ALT='alt &lt;' ISMAP>\r"
    "<!-- comment <B> -- still --> after <!DOCTYPE x> <!-> \r"
    "<XMP>lit <B> &amp; </XMP > </xmp>\r<UL><LI>one<LI>two</UL></>\r"
    "<FORM ACTION=\"/cgi METHOD=post><INPUT NAME=q VALUE><INPUT TYPE=submit></FORM>\r"
    "<TABLE BORDER><TR><TD COLSPAN=2>c</TD></TR></TABLE>&ampere&foo; a < b > c\r",
    "<DL COMPACT><DT>t<DD>d</DL><OL LANG=en COMPACT><LI SRC=x>i</OL>"
    "<PRE>  pre\r  text</PRE><TEXTAREA NAME=t ROWS=2>a <b> c</TEXTAREA>"
    "<A HREF=\"x&amp\" NAME=\"y\">q</A>&#99999999999999; &#321;&#256;",
    "text <!-- never closed > <B>recovered</B>\r more <!-- again\r<I>i</I>",
    "<A HREF=x.html>unterminated &lt",
};

// Turns CR LF and a lone LF into CR, so "a\r\nb\nc" becomes "a\rb\rc". At a CR LF pair the index
// steps onto the LF, which the next line then writes as the pair's single CR.
std::string ToCrLineEnds(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

// The ASSERTs in here leave only this function. A caller that loops over inputs goes on after a
// failure unless it checks HasFatalFailure itself.
void ExpectSameForEverySplit(const std::string &input, const std::string &label)
{
    SgmlRecorder whole;
    std::string expected = SgmlParse(input, whole);
    // The seed depends only on the input's length, so a failing split comes back the same on the
    // next run.
    std::mt19937 random(0x5EED ^ (uint32_t)input.size());
    std::vector<size_t> randomBlocks;
    for (int i = 0; i < 64; i++) randomBlocks.push_back(1 + random() % 300);
    // Blocks of one byte cut every tag, reference and line end at each possible place. The random
    // list holds 64 sizes from 1 to 300 and is repeated until the input is used up. A failure
    // message names just the first size of the list.
    const std::vector<std::vector<size_t>> splits = {{1}, {7}, {4096}, randomBlocks};
    for (const auto &blocks : splits) {
        SgmlRecorder r;
        std::string got = SgmlParse(input, r, blocks);
        ASSERT_EQ(got, expected) << label << " in blocks of " << blocks[0];
        ASSERT_EQ(r.Source(), whole.Source()) << label;
    }
}

TEST(SgmlSplits, FixturesGiveTheSameEventsForEverySplit)
{
    for (const char *f : kFixtures) ExpectSameForEverySplit(f, f);
    // The first fixture, spot-checked whole.
    std::string line = SgmlParse(kFixtures[0]);
    // Searching for parts keeps the check readable. They cover a reference in a value, the
    // repaired ACTION that swallows METHOD=post, and a literal element in which "</XMP >" is text
    // and "</xmp>" closes.
    EXPECT_NE(line.find("S:A[HREF=a?x=1&y=2][NAME=top]|T:link|/A"), std::string::npos);
    EXPECT_NE(line.find("S:FORM[ACTION=/cgi]|S:INPUT[NAME=q][VALUE]|S:INPUT[TYPE=submit]"),
              std::string::npos);
    EXPECT_NE(line.find("S:XMP|T:lit <B> |E:amp|T: </XMP > |/XMP"), std::string::npos);
    // Joining the two fixtures lets the second start from whatever the first left behind, such as
    // filled attribute slots.
    SgmlRecorder r;
    SgmlParse(std::string(kFixtures[0]) + kFixtures[1], r);
    EXPECT_EQ(r.staleValues, 0);
}

// Looks exactly one level down, at files lying directly in a subdirectory of the root. A missing
// root gives an empty list, which makes the caller skip its test.
std::vector<std::filesystem::path> DebianHtmlFiles()
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::path root = "/usr/share/doc";
    if (!std::filesystem::is_directory(root, ec)) return files;
    for (std::filesystem::directory_iterator d(root, ec), end; !ec && d != end; d.increment(ec)) {
        if (!d->is_directory(ec)) continue;
        // The inner loop has its own error code, so a directory that cannot be read ends only its
        // own listing and not the outer loop.
        std::error_code ec2;
        for (std::filesystem::directory_iterator f(d->path(), ec2), fend; !ec2 && f != fend;
             f.increment(ec2)) {
            std::string ext = f->path().extension().string();
            if ((ext == ".html" || ext == ".htm") && f->is_regular_file(ec2)) files.push_back(f->path());
        }
    }
    // Directory order is unspecified and the caller stops after a limited number of files, so
    // without sorting different runs could test different files.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SgmlSplits, RealHtmlGivesTheSameEventsForEverySplit)
{
    std::vector<std::filesystem::path> files = DebianHtmlFiles();
    if (files.empty()) GTEST_SKIP() << "no HTML files under /usr/share/doc";
    size_t total = 0;
    int used = 0;
    for (const auto &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        // Every file is parsed five times, once whole and once for each split, so very large files
        // are left out to bound the run time.
        if (body.empty() || body.size() > 300000) continue;
        ExpectSameForEverySplit(ToCrLineEnds(body), path.string());
        // The helper's ASSERT does not end this test, so without this line each further file would
        // be parsed after a failure.
        if (HasFatalFailure()) return;
        used++;
        total += body.size();
        // The total is checked after adding a file of at most 300000 bytes, so it can reach
        // 1800000 before the loop stops.
        if (total > 1500000 || used >= 40) break;
    }
    // Files may exist and still all be empty or too large. The test is then skipped, so that it
    // does not pass without having compared anything.
    if (used == 0) GTEST_SKIP() << "no HTML file of a usable size";
}

} // namespace
