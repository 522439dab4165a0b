// The XBM parser: both array forms, where the values may stand, the texts
// that are no bitmap, and the row layout.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "media/xbm.h"

namespace {

// Parse copies the parser's buffer into a Parsed value and frees it, so the tests compare plain
// vectors. Rows are stored bottom row first, each padded to a multiple of 4 bytes, with the
// leftmost pixel in the highest bit. The accepted texts are checked against exact bytes, the
// refused ones just for a null result.
struct Parsed {
    bool ok;
    int32_t width, height;
    std::vector<uint8_t> rows;
};

Parsed Parse(const std::string &text)
{
    Parsed p;
    uint8_t *rows = XBM_Parse(text.data(), (int32_t)text.size(), &p.width, &p.height);
    p.ok = rows != nullptr;
    // The size must match the parser's padded rows: for 13 by 2, (13 + 7) / 8 = 2 bytes, rounded
    // up to 4, times 2 rows = 8. A failed parse may leave the sizes unset, so they are used just
    // when there are rows.
    if (rows) p.rows.assign(rows, rows + ((p.width + 7) / 8 + 3) / 4 * 4 * p.height);
    Mem_Free(rows);
    return p;
}

// XBM keeps the leftmost pixel in the lowest bit, so each byte comes out mirrored: 0x01, 0x10
// become 0x80, 0x08 and 0xff, 0x1f become 0xFF, 0xF8.
const std::vector<uint8_t> k13x2 = {0xFF, 0xF8, 0, 0, 0x80, 0x08, 0, 0}; // bottom row first

TEST(XbmParse, BothArrayFormsGiveTheSameRows)
{
    // A short gives its low byte first, so 0x1001 equals the chars 0x01, 0x10. Values without 0x
    // are still hexadecimal: 10 is 0x10.
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"char", "#define a_width 13\n#define a_height 2\nstatic unsigned char a_bits[] = {\n0x01, 0x10, 0xff, 0x1f};\n"},
        {"short", "#define a_width 13\r\n#define a_height 2\r\nstatic short a_bits[] = {\r\n 0x1001, 0x1fff};\r\n"},
        {"values on the declaration line", "#define a_width 13\n#define a_height 2\nstatic char a_bits[] = { 0x01, 0x10,\n0xff, 0x1f };"},
        {"blank lines between", "#define x_width 13\n\n#define x_height 2\n   \nstatic char x_bits[] = {\n0x01,0x10,0xff,0x1f}"},
        {"no prefix, CR ends", "#define width 13\r#define height 2\rstatic char b[] = {\r1,10,ff,1f}"},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.text);
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.width, 13) << c.name;
        EXPECT_EQ(p.height, 2) << c.name;
        EXPECT_EQ(p.rows, k13x2) << c.name;
    }
}

TEST(XbmParse, MissingValuesAreZero)
{
    Parsed p = Parse("#define a_width 8\n#define a_height 3\nstatic char a[] = {\n0x81,");
    ASSERT_TRUE(p.ok);
    // The one value given belongs to the top row, which is stored last, at offset 8.
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0, 0, 0}));
}

TEST(XbmParse, TextsThatAreNoBitmapFail)
{
    const char *texts[] = {
        "static char a[] = {0x01};",                                         // no size
        "#define a_width 4\nstatic char a[] = {\n0x01};",                   // no height
        "#define a_width 4\n#define a_height 1\nstatic char *a[] = {\n\"x\"};", // a pixmap
        "#define a_width 4\n#define a_height 1\n",                          // no array
        "#define a_width 70000\n#define a_height 70000\nstatic char a[] = {\n0};", // too big
        "#define a_width 4\n#define a_height 1\n\xff static char a[] = {\n1};",
        "",
    };
    for (const char *t : texts) EXPECT_FALSE(Parse(t).ok) << t;
}

} // namespace
