/*
 * Checks colour parsing, the colours and background that a BODY element gives a document, and the
 * stack of open FONT elements. Expected colours are packed by one helper and compared as whole
 * numbers, so the top byte counts too. The BODY tests make several calls on one document, and each
 * step relies on what the calls before it left there. The font tests share a fixture whose stack
 * is fresh for each test, and their tables set it up again for each row so that no size leaks into
 * the next.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "document/color.h"
#include "document/doc.h"
#include "media/image.h"

namespace {

// Red goes in the lowest byte and blue in the third, so Palette(0x12, 0x34, 0x56) is 0x02563412.
// Nothing is masked: each argument must stay below 256 or it spills into the next colour. Black is
// 0x02000000 and not 0, which tells a parsed black from a zeroed field.
uint32_t Palette(uint32_t r, uint32_t g, uint32_t b)
{
    return 0x02000000u | (b << 16) | (g << 8) | r;
}

TEST(Color, NamesGiveTheirColourTextInAnyCase)
{
    // The texts are compared with their case, so yellow must come back with its capital digits,
    // not merely as the same colour.
    const char *names[][2] = {
        {"aqua", "#00ffff"},   {"black", "#000000"}, {"blue", "#0000ff"},
        {"fuchsia", "#ff00ff"}, {"gray", "#808080"},  {"green", "#008000"},
        {"lime", "#00ff00"},   {"maroon", "#800000"}, {"navy", "#000080"},
        {"olive", "#808000"},  {"purple", "#800080"}, {"red", "#ff0000"},
        {"silver", "#c0c0c0"}, {"teal", "#008080"},  {"white", "#ffffff"},
        {"yellow", "#FFFF00"},
    };
    for (const auto &n : names) {
        std::string upper = n[0];
        // The shift holds only because each name in the table is all lower-case letters; a digit
        // or blank would turn into some other character.
        for (char &c : upper) c = (char)(c - 'a' + 'A');
        std::string mixed = upper.substr(0, 1) + std::string(n[0]).substr(1);
        for (const std::string &name : {std::string(n[0]), upper, mixed}) {
            const char *text = Color_LookupName(name.c_str());
            ASSERT_NE(text, nullptr) << name;
            EXPECT_STREQ(text, n[1]) << name;
        }
    }
    // Not names: before the first, between two, after the last, prefixes,
    // extensions, nothing.
    for (const char *other : {"", "a", "aquamarine", "bl", "grey", "navyblue", "zebra", "#f00"})
        EXPECT_EQ(Color_LookupName(other), nullptr) << other;
    EXPECT_EQ(Color_LookupName(nullptr), nullptr);
}

TEST(Color, HexDigits)
{
    int count = 0;
    // Covers each value a byte can have, so characters above 127 must be refused as well.
    for (int c = 0; c < 256; c++) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(Color_IsHexDigit(c) != 0, hex) << c;
        count += Color_IsHexDigit(c) != 0;
    }
    // Ten digits and six letters in two cases. The fixed total also guards the expression above,
    // which could otherwise be wrong in the same way as the function.
    EXPECT_EQ(count, 22);
}

TEST(Color, ParseReadsUpToSixDigitsAsOneNumber)
{
    struct Case {
        const char *value;
        uint32_t expected;
    };
    // Names come first: read as digits, "navy" would give only its a. Otherwise each hex digit
    // shifts the number up by four bits and the rest is skipped, so "fff" is 0x000fff, with red 0,
    // green 0x0f and blue 0xff, and "rgb(1,2,3)" is 0x00b123.
    const Case cases[] = {
        {"navy", Palette(0, 0, 0x80)},
        {"Navy", Palette(0, 0, 0x80)},
        {"NAVY", Palette(0, 0, 0x80)},
        {"yellow", Palette(0xff, 0xff, 0)},
        {"#ff0000", Palette(0xff, 0, 0)},
        {"ff0000", Palette(0xff, 0, 0)},
        {"#C0c0C0", Palette(0xc0, 0xc0, 0xc0)},
        {"12 34 56", Palette(0x12, 0x34, 0x56)},  // blanks are skipped
        {"#1234567", Palette(0x12, 0x34, 0x56)},  // a seventh digit is not read
        {"fff", Palette(0, 0x0f, 0xff)},           // short values fill from blue
        {"#1", Palette(0, 0, 1)},
        {"xyz#a1gb2", Palette(0, 0xa1, 0xb2)},     // letters past f are skipped
        {"rgb(1,2,3)", Palette(0, 0xb1, 0x23)},    // b is a digit
        {"", Palette(0, 0, 0)},
        {"not a colour", Palette(0, 0, 0xac)},     // a, c
        {"zzz", Palette(0, 0, 0)},
        {"#", Palette(0, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Color_Parse(c.value), c.expected) << '"' << c.value << '"';
    EXPECT_EQ(Color_Parse(nullptr), Palette(0, 0, 0));
}

TEST(Color, BodySetsOnlyTheColoursItNames)
{
    FormattedDoc doc;
    memset(&doc, 0, sizeof doc);
    // Five different small values, none with the top byte of a parsed colour, so a field that is
    // overwritten or swapped with another shows at once.
    doc.visitedColor = 1;
    doc.activeColor = 2;
    doc.linkColor = 3;
    doc.textColor = 4;
    doc.backgroundColor = 5;
    // A flag that has nothing to do with colours; it must survive each call, so new flags have to
    // be added and not assigned.
    doc.flags = DOC_FROM_DISK_CACHE;

    // After the document come the active colour, background image, background colour, link colour,
    // text colour and visited colour. Null means that the attribute was absent, and its field and
    // flag stay as they were.
    Color_ApplyBody(&doc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(doc.visitedColor, 1u);
    EXPECT_EQ(doc.activeColor, 2u);
    EXPECT_EQ(doc.linkColor, 3u);
    EXPECT_EQ(doc.textColor, 4u);
    EXPECT_EQ(doc.backgroundColor, 5u);
    EXPECT_EQ(doc.flags, (uint32_t)DOC_FROM_DISK_CACHE);
    EXPECT_EQ(doc.backgroundImage, nullptr);

    Color_ApplyBody(&doc, nullptr, nullptr, "white", nullptr, "#000080", nullptr);
    EXPECT_EQ(doc.backgroundColor, Palette(0xff, 0xff, 0xff));
    EXPECT_EQ(doc.textColor, Palette(0, 0, 0x80));
    EXPECT_EQ(doc.linkColor, 3u);
    EXPECT_EQ(doc.flags, DOC_FROM_DISK_CACHE | COLOR_SET_BACKGROUND | COLOR_SET_TEXT);

    Color_ApplyBody(&doc, "red", nullptr, nullptr, "blue", nullptr, "purple");
    EXPECT_EQ(doc.activeColor, Palette(0xff, 0, 0));
    EXPECT_EQ(doc.linkColor, Palette(0, 0, 0xff));
    EXPECT_EQ(doc.visitedColor, Palette(0x80, 0, 0x80));
    EXPECT_EQ(doc.backgroundColor, Palette(0xff, 0xff, 0xff)); // kept from before
    // 31 is the five colour bits together: background and text from the call before, the other
    // three from this one.
    EXPECT_EQ(doc.flags, DOC_FROM_DISK_CACHE | 31u);

    // Present but empty still counts as given: black.
    Color_ApplyBody(&doc, nullptr, nullptr, "", nullptr, nullptr, nullptr);
    EXPECT_EQ(doc.backgroundColor, Palette(0, 0, 0));

    // There is nothing to compare; the call only has to return.
    Color_ApplyBody(nullptr, "red", nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(Color, BodyBackgroundTakesOneImageReference)
{
    FormattedDoc doc;
    // The image pointer has to start as null, since a page that already has a background ignores a
    // new one.
    memset(&doc, 0, sizeof doc);
    // The record of the cache, held once and by no element.
    Color_ApplyBody(&doc, nullptr, "http://host/bg.gif", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(doc.backgroundImage, nullptr);
    EXPECT_STREQ(doc.backgroundImage->url, "http://host/bg.gif");
    EXPECT_EQ(doc.backgroundImage->refCount, 1);
    EXPECT_EQ(doc.backgroundImage->users, nullptr);
    EXPECT_EQ(doc.flags, 0u);
    // Gives back the document's one reference; the pointer is cleared next so that it does not go
    // on naming a released record.
    Image_Release(doc.backgroundImage);
    doc.backgroundImage = nullptr;

    // A page that already holds its background keeps it (and its one
    // reference) when a later BODY names another.
    ImageRecord *held = reinterpret_cast<ImageRecord *>(&doc);
    // Only a recognisable address, not a real record. It is compared and never released, so the
    // call must leave it alone too.
    doc.backgroundImage = held;
    Color_ApplyBody(&doc, nullptr, "http://host/other.gif", "red", nullptr, nullptr, nullptr);
    EXPECT_EQ(doc.backgroundImage, held);
    // Keeping the old image does not stop the colours of the same BODY from being applied.
    EXPECT_EQ(doc.backgroundColor, Palette(0xff, 0, 0));
}

class FontStackTest : public ::testing::Test {
protected:
    void SetUp() override { FontStack_Init(&stack); }
    FontStack stack;
};

TEST_F(FontStackTest, StartsAtBaseThreeWithNothingOpen)
{
    EXPECT_EQ(stack.baseSize, 3);
    EXPECT_EQ(stack.depth, 0);
    EXPECT_EQ(FontStack_Top(&stack), nullptr);
    // Popping an empty stack reports 0 and must not take the depth below zero.
    EXPECT_EQ(FontStack_Pop(&stack), 0);
    EXPECT_EQ(stack.depth, 0);
}

TEST_F(FontStackTest, SizeIsAbsoluteOrRelativeToTheBaseAndClamped)
{
    struct Case {
        const char *base; // BASEFONT SIZE first, or none
        const char *size;
        int expected;
    };
    // Without a BASEFONT the base is 3: "+1" gives 4, "-5" gives -2 and is raised to 1, "+9" gives
    // 12 and is cut to 7. Text without a number counts as 0 and so becomes 1.
    const Case cases[] = {
        {nullptr, "+1", 4},  {nullptr, "+9", 7},  {nullptr, "-5", 1},  {nullptr, "5", 5},
        {nullptr, "-1", 2},  {nullptr, "0", 1},   {nullptr, "8", 7},   {nullptr, "", 1},
        {nullptr, "big", 1}, {nullptr, " 6", 6},  {nullptr, "2x", 2},  {nullptr, "+0", 3},
        {nullptr, "3-", 6},  // any sign in the value makes it relative
        {"5", "+1", 6},      {"7", "+3", 7},      {"1", "-2", 1},      {"6", "4", 4},
        // Values beyond any integer saturate instead of overflowing.
        {nullptr, "99999999999999999999", 7},
        {nullptr, "-99999999999999999999", 1},
        {nullptr, "+2147483647", 7},
    };
    for (const Case &c : cases) {
        FontStack_Init(&stack);
        if (c.base) FontStack_SetBase(&stack, c.base);
        ASSERT_EQ(FontStack_Push(&stack, nullptr, c.size), 1);
        const FontStackEntry *top = FontStack_Top(&stack);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->flags, FONT_ENTRY_SIZE) << c.size;
        EXPECT_EQ(top->size, c.expected) << (c.base ? c.base : "-") << " " << c.size;
    }
}

TEST_F(FontStackTest, BaseFontIsClampedAndNeedsASize)
{
    struct Case {
        const char *size;
        int expected;
    };
    // "+2" gives 2 here, where FONT would make it 3 + 2 = 5. 4000000000 does not fit a signed
    // 32-bit number and must end at 7, not wrap to a negative value and so to 1.
    const Case cases[] = {{"5", 5},  {"0", 1},  {"9", 7},   {"-4", 1},
                          {"+2", 2}, // BASEFONT reads the number as it stands
                          {"x", 1},  {"4000000000", 7}};
    for (const Case &c : cases) {
        FontStack_Init(&stack);
        FontStack_SetBase(&stack, c.size);
        EXPECT_EQ(stack.baseSize, c.expected) << c.size;
    }
    FontStack_SetBase(&stack, "4");
    FontStack_SetBase(&stack, nullptr);
    EXPECT_EQ(stack.baseSize, 4);
}

TEST_F(FontStackTest, InnerEntriesInheritWhatTheyDoNotSet)
{
    ASSERT_EQ(FontStack_Push(&stack, nullptr, "6"), 1);
    ASSERT_EQ(FontStack_Push(&stack, nullptr, nullptr), 1); // no SIZE: keeps 6
    // The top entry alone holds the whole result of the open elements, so nobody has to search the
    // entries below it. It is fetched again after each push, as the old pointer still names the
    // outer entry.
    const FontStackEntry *top = FontStack_Top(&stack);
    EXPECT_EQ(top->flags, FONT_ENTRY_SIZE);
    EXPECT_EQ(top->size, 6);

    FontStack_Init(&stack);
    ASSERT_EQ(FontStack_Push(&stack, "red", nullptr), 1);
    top = FontStack_Top(&stack);
    EXPECT_EQ(top->flags, FONT_ENTRY_COLOR);
    EXPECT_EQ(top->color, Palette(0xff, 0, 0));
    ASSERT_EQ(FontStack_Push(&stack, nullptr, "2"), 1); // only SIZE: keeps red
    top = FontStack_Top(&stack);
    EXPECT_EQ(top->flags, FONT_ENTRY_SIZE | FONT_ENTRY_COLOR);
    EXPECT_EQ(top->color, Palette(0xff, 0, 0));
    EXPECT_EQ(top->size, 2);
    ASSERT_EQ(FontStack_Push(&stack, "#00ff00", nullptr), 1); // own colour, size 2 kept
    top = FontStack_Top(&stack);
    EXPECT_EQ(top->color, Palette(0, 0xff, 0));
    EXPECT_EQ(top->size, 2);

    // Popping uncovers the outer entries unchanged.
    EXPECT_EQ(FontStack_Pop(&stack), 1);
    EXPECT_EQ(FontStack_Top(&stack)->color, Palette(0xff, 0, 0));
    EXPECT_EQ(FontStack_Pop(&stack), 1);
    EXPECT_EQ(FontStack_Top(&stack)->flags, FONT_ENTRY_COLOR);
    EXPECT_EQ(FontStack_Pop(&stack), 1);
    EXPECT_EQ(FontStack_Top(&stack), nullptr);

    // A FONT with neither sets nothing.
    ASSERT_EQ(FontStack_Push(&stack, nullptr, nullptr), 1);
    EXPECT_EQ(FontStack_Top(&stack)->flags, 0);
}

TEST_F(FontStackTest, TheThirtyThirdFontIsIgnoredAndItsEndPopsAnOuterOne)
{
    for (int i = 0; i < FONT_STACK_MAX; i++) {
        char size[8];
        // Sizes run from 1 to 7 and start over, so neighbouring entries always differ and a pop
        // that removes too many or too few is noticed.
        snprintf(size, sizeof size, "%d", 1 + i % 7);
        ASSERT_EQ(FontStack_Push(&stack, nullptr, size), 1) << i;
    }
    EXPECT_EQ(stack.depth, 32);
    EXPECT_EQ(FontStack_Push(&stack, "red", "7"), 0);
    EXPECT_EQ(stack.depth, 32);
    // The last accepted push had i = 31, which gives size 4; after one pop the top is i = 30, with
    // size 3.
    EXPECT_EQ(FontStack_Top(&stack)->size, 1 + 31 % 7);
    EXPECT_EQ(FontStack_Top(&stack)->flags, FONT_ENTRY_SIZE); // no red

    // The refused FONT's end tag still pops.
    EXPECT_EQ(FontStack_Pop(&stack), 1);
    EXPECT_EQ(stack.depth, 31);
    EXPECT_EQ(FontStack_Top(&stack)->size, 1 + 30 % 7);
    while (FontStack_Pop(&stack)) {
    }
    EXPECT_EQ(stack.depth, 0);
    EXPECT_EQ(FontStack_Pop(&stack), 0); // stray end tags do nothing
}

} // namespace
