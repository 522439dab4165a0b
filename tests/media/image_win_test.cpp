// Image records, the cache, the GIF stream, the display palette, drawing
// with a transparent colour, tiling and BMP files, under Wine.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/doc.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/image.h"
#include "media/palette.h"
#include "media/xbm.h"
#include "ui/app.h"
#include "ui/winrec.h"

namespace {

// Exercises the image records and what draws or saves them, through real GDI calls on memory
// bitmaps. The ImageWin fixture gives every test the same preferences, true-colour depth and a
// cache limit, which TestLimit hands to the cache from g_Limit. Fetch ties a record to a request,
// a stream made for that request writes into the record, and the test then reads the record's
// flags, size and rows. A stream is ended by either free or abort before its Fetch goes out of
// scope. Surface holds the pixels that the drawing tests probe.
int32_t g_Limit = 3;
int32_t TestLimit(void)
{
    return g_Limit;
}

// Sets the shared globals before each test, so a test may change the preferences or the limit
// without touching the next one, and empties the cache afterwards.
class ImageWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so the pointer handed over stays good after SetUp returns.
        static const ImageCacheHooks hooks = {DIB_FreeImage, TestLimit};
        Image_SetCacheHooks(&hooks);
        g_Limit = 3;
        Palette_SetDisplayDepth(24);
        g_Prefs.progressiveImages = 1;
        g_Prefs.reformatHandling = 1;
        g_Prefs.ditherColors = 1;
    }
    void TearDown() override { Image_FreeCache(); }
};

// A 4 x 3 GIF with colours 0..3 (index 2 transparent when asked), written
// with clear + pixel code pairs of 3 bits.
std::vector<uint8_t> SmallGif(bool transparent, bool interlaced = false)
{
    // In 0x81 the top bit announces a global colour table and the low bits give 2 << 1 = 4
    // entries, the 12 bytes that follow. The size is 4 x 3, low bytes first.
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x81, 0, 0};
    const uint8_t colors[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    f.insert(f.end(), colors, colors + 12);
    if (transparent) {
        const uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, 2, 0};
        f.insert(f.end(), gce, gce + sizeof gce);
    }
    const uint8_t desc[] = {',', 0, 0, 0, 0, 4, 0, 3, 0, (uint8_t)(interlaced ? 0x40 : 0)};
    f.insert(f.end(), desc, desc + sizeof desc);
    const uint8_t pixels[12] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    // Codes are packed low bit first. With a code size of 2, clear is 4 and end is 5, and the
    // clear before each pixel keeps the width at 3 bits. The 12 pixels make 25 codes, or 75 bits,
    // which fill 10 bytes.
    auto emit = [&](uint32_t code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back((uint8_t)acc);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (uint8_t p : pixels) {
        emit(4);
        emit(p);
    }
    emit(5);
    if (bits) data.push_back((uint8_t)acc);
    // Sub-blocks of two bytes, so that a cut file still holds whole ones.
    f.push_back(2);
    for (size_t i = 0; i < data.size(); i += 2) {
        size_t n = data.size() - i < 2 ? data.size() - i : 2;
        f.push_back((uint8_t)n);
        f.insert(f.end(), data.begin() + (long)i, data.begin() + (long)(i + n));
    }
    f.push_back(0);
    f.push_back(';');
    return f;
}

// Stands in for one running load: a record, a request and its URL, bound so that a result given
// for the request finds the record. The record is marked as being fetched by hand, and that mark
// stays until the test clears it, which is why many checks mask it out.
struct Fetch {
    ImageRecord *image;
    Request *request;
    UrlRecord *url;
    explicit Fetch(const char *address)
    {
        image = Image_FindOrCreate(address, 0, 0, nullptr, -1);
        request = Req_New();
        url = UrlRec_New(address);
        request->url = url;
        Image_BindFetch(url, image);
        image->flags |= IMAGE_FETCHING;
    }
    ~Fetch()
    {
        // The binding is undone while the URL still exists. The request's pointer is cleared
        // before the request is freed, so it cannot reach the URL that is already gone.
        Image_UnbindFetch(url);
        UrlRec_Free(url);
        request->url = nullptr;
        Req_Free(request);
        if (image) Image_Release(image);
    }
};

TEST_F(ImageWin, RecordsAreSharedAndCountTheirHolders)
{
    // No document exists at this address. It serves only to tell users apart and must never be
    // followed.
    FormattedDoc *doc = reinterpret_cast<FormattedDoc *>(0x1000);
    ImageRecord *a = Image_FindOrCreate("http://h/a.gif", 10, 20, doc, 3);
    // The same document asks a second time with another number and other size hints. Both calls
    // must give one record with two holders, each removed later by its own pair of document and
    // number.
    ImageRecord *b = Image_FindOrCreate("http://h/a.gif", 30, 40, doc, 7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(a->flags, (uint32_t)IMAGE_NOT_LOADED);
    EXPECT_EQ(a->width, 10); // the first hints stay
    // The document is known but the number 5 is not, so nothing may be removed and the count must
    // stay at 2.
    EXPECT_EQ(Image_RemoveUser(a, doc, 5), -1);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(Image_RemoveUser(a, doc, 7), 0);
    EXPECT_EQ(Image_RemoveUser(a, doc, 3), 0);
    // With its last holder gone the record is still there to be read; it stays in the cache until
    // it is evicted or the cache is freed.
    EXPECT_EQ(a->refCount, 0);

    // Keys longer than a record's URL are cut to it, so they meet.
    std::string longURL = "http://h/" + std::string(1100, 'x') + ".gif";
    // The first key is 9 + 1100 + 4 = 1113 characters and the second is its first 1024, so the two
    // differ only past the length a record keeps.
    ImageRecord *l1 = Image_FindOrCreate(longURL.c_str(), 0, 0, nullptr, -1);
    ImageRecord *l2 = Image_FindOrCreate(longURL.substr(0, 1024).c_str(), 0, 0, nullptr, -1);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(strlen(l1->url), 1024u);
}

TEST_F(ImageWin, TheCacheEvictsOnlyUnreferencedRecordsNotBeingFetched)
{
    ImageRecord *held[3];
    for (int i = 0; i < 3; i++) {
        char url[32];
        snprintf(url, sizeof url, "http://h/%d.gif", i);
        // Every call leaves one reference, so these three fill the limit of 3 and none of them may
        // go.
        held[i] = Image_FindOrCreate(url, 0, 0, nullptr, -1);
    }
    // All referenced: the fourth is added beyond the limit.
    ImageRecord *fourth = Image_FindOrCreate("http://h/3.gif", 0, 0, nullptr, -1);
    EXPECT_EQ(Image_CacheCount(), 4);
    // The oldest unreferenced goes, unless a decoder still writes into it.
    Image_Release(held[0]);
    held[0]->flags |= IMAGE_FETCHING;
    Image_Release(held[1]);
    // Four records are present, of which the first is unreferenced but being fetched, the second
    // is unreferenced and the others are held. Only the second can go, so the count is 4 - 1 + 1 =
    // 4, still above the limit. From here on held[1] must not be used.
    Image_FindOrCreate("http://h/4.gif", 0, 0, nullptr, -1);
    EXPECT_EQ(Image_CacheCount(), 4);
    EXPECT_EQ(Image_CacheAt(0), held[0]);
    EXPECT_EQ(Image_CacheAt(1), held[2]);
    (void)fourth;
}

TEST_F(ImageWin, ResultsReachTheRecordThroughTheFetchWhateverItsURL)
{
    std::string longURL = "http://h/" + std::string(1200, 'y') + ".gif";
    // Neither address is a plain cache key: one carries a fragment and the other, 1213 characters
    // long, is cut in its record. Finding the record by the request's URL could miss it; the
    // binding cannot.
    for (std::string url : {std::string("http://h/pic.gif#part"), longURL}) {
        Fetch fetch(url.c_str());
        // The rows, 4 x 4 bytes, are handed over to the record: the test does not free them, and
        // after the failed result the record has none.
        uint8_t *rows = (uint8_t *)Mem_Calloc(1, 16);
        ImageRecord *got = Image_SetResult(fetch.request, rows, 4, 4, nullptr, 3, 0);
        EXPECT_EQ(got, fetch.image) << url.size();
        EXPECT_EQ(fetch.image->width, 4);
        EXPECT_EQ(fetch.image->transparent, 3);
        EXPECT_EQ(fetch.image->flags, (uint32_t)IMAGE_FETCHING); // the mark stays
        // A result without rows or size means failure. It must also clear the earlier success,
        // leaving the failed flag and no rows.
        Image_SetResult(fetch.request, nullptr, 0, 0, nullptr, -1, 0);
        EXPECT_EQ(fetch.image->flags & ~(uint32_t)IMAGE_FETCHING, (uint32_t)IMAGE_FAILED);
        EXPECT_EQ(fetch.image->rows, nullptr);
    }
    Request *stranger = Req_New();
    // The URL is never bound to a record, so the result has nowhere to go and the call must return
    // null.
    stranger->url = UrlRec_New("http://h/pic.gif");
    EXPECT_EQ(Image_SetResult(stranger, nullptr, 0, 1, nullptr, -1, 0), nullptr);
    UrlRec_Free(stranger->url);
    stranger->url = nullptr;
    Req_Free(stranger);
}

TEST_F(ImageWin, OnlyFetchingSchemesAreImageURLs)
{
    struct {
        const char *url;
        int ok;
    } cases[] = {{"http://h/a.gif", 1}, {"HTTPS://h/a.gif", 1}, {"ftp://h/a.gif", 1},
                 {"gopher://h/Ia", 1},  {"file:///c:/a.gif", 1}, {"telnet://h", 0},
                 {"mailto:x@h", 0},     {"qsr:foo", 0},          {"news:a.b", 0},
                 {"rlogin://h", 0}};
    // The capitals in the second address check that the scheme is matched without regard to case.
    for (const auto &c : cases) EXPECT_EQ(Image_IsFetchScheme(c.url), c.ok) << c.url;
}

TEST_F(ImageWin, GifStreamShowsRowsAsTheyComeAndEndsByOutcome)
{
    std::vector<uint8_t> gif = SmallGif(true);
    struct Case {
        const char *name;
        size_t fed;
        int abortCode; // 1: free
        uint32_t flags;
        int32_t width;
    } cases[] = {
        {"whole", gif.size(), 1, 0, 4},
        {"truncated", gif.size() - 8, 1, 0, 4},
        {"stopped mid-way", gif.size() - 8, STREAM_ABORT_STOPPED, IMAGE_PARTIAL, 4},
        {"stopped before rows", 20, STREAM_ABORT_STOPPED, IMAGE_NOT_LOADED, 0},
        {"failed", gif.size() - 8, STREAM_ABORT_FAILED, IMAGE_FAILED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fetch fetch("http://h/s.gif");
        // Set outright rather than added to, so each case starts from a record that is not loaded
        // and is being fetched, and the flags at the end come from the stream alone.
        fetch.image->flags = IMAGE_NOT_LOADED | IMAGE_FETCHING;
        Stream *s = GIF_NewStream(nullptr, fetch.request, 0, 0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        // The transparent file has 61 bytes. Leaving off 8 removes the two closing bytes and two
        // sub-blocks of 3 bytes; the 6 data bytes left hold 16 codes, or 8 pixels, so two rows are
        // complete. The 20-byte case stops within the colour table, before any size is known.
        for (size_t at = 0; at < c.fed; at += 5) {
            int32_t n = (int32_t)(c.fed - at < 5 ? c.fed - at : 5);
            EXPECT_EQ(s->cls->write(s, (const char *)gif.data() + at, n), 1);
        }
        if (c.abortCode == 1) s->cls->free(s);
        else s->cls->abort(s, c.abortCode);
        // The same cut file ends in three ways: freed, it counts as a finished picture; stopped,
        // it is kept and marked partial; failed, its rows and size are dropped. A stop before the
        // first row leaves the record as if it had never been loaded.
        EXPECT_EQ(fetch.image->flags & ~(uint32_t)IMAGE_FETCHING, c.flags);
        EXPECT_EQ(fetch.image->width, c.width);
        if (c.width) {
            ASSERT_NE(fetch.image->rows, nullptr);
            EXPECT_EQ(fetch.image->transparent, 2);
            EXPECT_NE(fetch.image->header, nullptr);
            EXPECT_NE(fetch.image->palette, nullptr);
            // Top row first: 0 1 2 3, stored as the bottom row.
            const uint8_t *top = fetch.image->rows + 2 * 4;
            // The second pixel of the top row has index 1, while that of the bottom row has index
            // 3, so a picture stored the other way up would fail here.
            EXPECT_EQ(top[1], 1);
        }
        Image_FreeCache();
    }

    // An error page served as a GIF stops the load at the first write.
    Fetch fetch("http://h/e.gif");
    Stream *s = GIF_NewStream(nullptr, fetch.request, 0, 0, 0, nullptr);
    const char page[] = "<html>not found</html>";
    // The return value 0 tells the caller to send no more. The stream still has to be freed, and
    // that must leave the record marked as failed.
    EXPECT_EQ(s->cls->write(s, page, (int32_t)strlen(page)), 0);
    s->cls->free(s);
    EXPECT_EQ(fetch.image->flags & ~(uint32_t)IMAGE_FETCHING, (uint32_t)IMAGE_FAILED);
}

// The decoder does not walk the windows: it tells the user interface's
// table which image changed and how, and counts the rows as painted even
// when no user interface is there to tell.
TEST_F(ImageWin, AChangedImageIsToldThroughTheFrontendTable)
{
    // Static because the table takes a plain function, so the lambda cannot capture; it is emptied
    // at the start of every case.
    static std::vector<std::pair<ImageRecord *, int32_t>> told;
    // The frontend table is shared by the whole program, so it is copied here and put back at the
    // end.
    const FrontendTable saved = g_Frontend;
    FrontendTable table = saved;
    table.imageChanged = [](ImageRecord *image, int32_t how) { told.push_back({image, how}); };
    struct Case {
        const char *name;
        bool filled;
        int passOverDocless;
        int32_t how;
    } cases[] = {
        {"rows, a docless user ends the walk", true, 0, FrontendTable::IMAGE_ROWS},
        {"rows, docless users passed over", true, 1,
         FrontendTable::IMAGE_ROWS | FrontendTable::IMAGE_PASS_DOCLESS},
        {"no user interface", false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        if (c.filled) Frontend_Set(&table);
        else Frontend_Set(nullptr);
        Fetch fetch("http://h/p.gif");
        ImageRecord *image = fetch.image;
        ASSERT_NE(image, nullptr);
        // Plays the part of the decoder: five rows are ready in pass 2 and none of this is marked
        // as painted yet. Image_PaintShown must bring the painted counters up to these values in
        // every case, including the one with no table set.
        image->rowsReady = 5;
        image->pass = 2;
        Image_PaintShown(image, c.passOverDocless);
        EXPECT_EQ(image->rowsPainted, 5);
        EXPECT_EQ(image->passPainted, 2);
        if (c.filled) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].first, image);
            // The flag for passing over docless users is added to the rows flag only when the
            // caller asks for it.
            EXPECT_EQ(told[0].second, c.how);
        } else {
            EXPECT_TRUE(told.empty());
        }
        Image_FreeCache();
    }
    g_Frontend = saved;
}

TEST_F(ImageWin, XbmStreamStoresOneBitRowsOrFails)
{
    const std::string text =
        "#define a_width 13\n#define a_height 2\nstatic char a_bits[] = {\n0x01, 0x10, 0xff, 0x1f};\n";
    struct Case {
        const char *name;
        std::string body;
        int abortCode; // 1: free
        uint32_t flags;
        int32_t width;
    } cases[] = {
        {"bitmap", text, 1, IMAGE_ONE_BIT, 13},
        {"no bitmap", "<html>not found</html>", 1, IMAGE_FAILED, 0},
        {"stopped", text, STREAM_ABORT_STOPPED, IMAGE_NOT_LOADED, 0},
        {"failed", text, STREAM_ABORT_FAILED, IMAGE_FAILED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fetch fetch("http://h/x.xbm");
        fetch.request->contentLength = 10; // a hint only: the text is longer
        Stream *s = XBM_NewStream(nullptr, fetch.request, 0, 0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        // Pieces of 7 characters cut through names and numbers, so the stream has to join the text
        // before reading it.
        for (size_t at = 0; at < c.body.size(); at += 7) {
            std::string part = c.body.substr(at, 7);
            EXPECT_EQ(s->cls->write(s, part.data(), (int32_t)part.size()), 1);
        }
        if (c.abortCode == 1) s->cls->free(s);
        else s->cls->abort(s, c.abortCode);
        // Only a normal end turns the text into rows. The stopped case has received the whole
        // bitmap, yet its record stays unloaded with width 0.
        EXPECT_EQ(fetch.image->flags & ~(uint32_t)IMAGE_FETCHING, c.flags);
        EXPECT_EQ(fetch.image->width, c.width);
        if (c.width) {
            // Rows are 4 bytes apart and stored bottom first, so byte 4 starts the top row. XBM
            // keeps the leftmost pixel in the low bit and a bitmap keeps it in the high bit, so
            // 0x01 is turned round to 0x80; 0xff reads the same both ways.
            EXPECT_EQ(fetch.image->rows[4], 0x80);
            EXPECT_EQ(fetch.image->rows[0], 0xFF);
        }
        Image_FreeCache();
    }
}

TEST_F(ImageWin, DisplayPaletteAndTheSixteenColours)
{
    g_Prefs.backgroundColor = RGB(1, 2, 3);
    g_Prefs.textColor = RGB(4, 5, 6);
    ASSERT_EQ(Palette_CreateForDepth(8), 1);
    HPALETTE palette = Palette_Handle();
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY e[218];
    // The 216 cube colours are followed by the background colour at 216 and the text colour at
    // 217.
    ASSERT_EQ(GetPaletteEntries(palette, 0, 218, e), 218u);
    for (int gray : {0, 43, 86, 129, 172, 215}) {
        // Equal levels of red, green and blue lie 36 + 6 + 1 = 43 entries apart. Entry 129 is
        // level 3 and must be 153 in all three channels.
        int level = gray / 43 * 51;
        EXPECT_EQ(e[gray].peRed, level);
        EXPECT_EQ(e[gray].peGreen, level);
        EXPECT_EQ(e[gray].peBlue, level);
        EXPECT_EQ(e[gray].peFlags, 0);
    }
    EXPECT_EQ(RGB(e[216].peRed, e[216].peGreen, e[216].peBlue), RGB(1, 2, 3));
    EXPECT_EQ(RGB(e[217].peRed, e[217].peGreen, e[217].peBlue), RGB(4, 5, 6));
    g_Prefs.backgroundColor = RGB(9, 9, 9);
    // The handle fetched earlier is used again below, so the new background must go into the
    // existing palette and not into a fresh one.
    Palette_UpdateColors();
    GetPaletteEntries(palette, 216, 1, e);
    EXPECT_EQ(e[0].peRed, 9);
    Palette_Destroy();
    // Undoes the 8-bit depth, which would otherwise still hold after this test.
    Palette_SetDisplayDepth(24);

    // The darker gray comes first in this table, at 7, and the lighter one at 8; swapping them
    // would change every picture that uses either.
    EXPECT_EQ(RGB(DIB_VGA16[7][0], DIB_VGA16[7][1], DIB_VGA16[7][2]), RGB(128, 128, 128));
    EXPECT_EQ(RGB(DIB_VGA16[8][0], DIB_VGA16[8][1], DIB_VGA16[8][2]), RGB(192, 192, 192));
}

// A 24-bit memory surface to draw on and probe.
struct Surface {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    uint32_t *pixels;
    int w, h;
    Surface(int width, int height, COLORREF fill) : w(width), h(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height makes the bitmap top-down, so row y starts at pixels[y * w].
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is one uint32_t and rows need no padding, which the indexing in At
        // relies on.
        info.bmiHeader.biBitCount = 32;
        void *bits = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The bitmap that came with the device context is kept, because ours has to be selected
        // out again before it can be deleted.
        old = SelectObject(dc, bitmap);
        pixels = (uint32_t *)bits;
        HBRUSH brush = CreateSolidBrush(fill);
        RECT r = {0, 0, w, h};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const
    {
        // GDI may hold drawing calls back in a batch; without the flush the memory could still
        // show the picture from before them.
        GdiFlush();
        uint32_t p = pixels[y * w + x];
        // The bitmap keeps red in bits 16 to 23 and blue in the lowest byte, while a COLORREF has
        // them the other way round.
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
};

TEST_F(ImageWin, TransparentPixelsShowTheBackgroundColour)
{
    // Set before the stream runs, since the background colour takes the place of the transparent
    // entry in the colour table made for the image.
    g_Prefs.backgroundColor = RGB(200, 100, 50);
    Fetch fetch("http://h/t.gif");
    Stream *s = GIF_NewStream(nullptr, fetch.request, 0, 0, 0, nullptr);
    std::vector<uint8_t> gif = SmallGif(true);
    s->cls->write(s, (const char *)gif.data(), (int32_t)gif.size());
    s->cls->free(s);
    ImageRecord *image = fetch.image;
    ASSERT_NE(image->header, nullptr);
    Surface surface(20, 20, RGB(255, 255, 255));
    // Twice the size, from (2, 2), with no border.
    DIB_DrawImage(nullptr, surface.dc, 2, 2, 10, 8, 0, 0, 0, 4, 3, image->rows, image->header,
                  DIB_RGB_COLORS, SRCCOPY, image->transparent);
    // Row 0: red green [transparent] (10,20,30)
    EXPECT_EQ(surface.At(2, 2), RGB(255, 0, 0));
    // Image pixel (x, y) covers a 2 x 2 square from (2 + 2x, 2 + 2y), so index 1 in the second
    // column starts at x = 4.
    EXPECT_EQ(surface.At(4, 2), RGB(0, 255, 0));
    EXPECT_EQ(surface.At(6, 2), RGB(200, 100, 50));
    EXPECT_EQ(surface.At(8, 3), RGB(10, 20, 30));
    // Row 2 starts with the transparent index.
    EXPECT_EQ(surface.At(2, 6), RGB(200, 100, 50));
    EXPECT_EQ(surface.At(1, 1), RGB(255, 255, 255)); // outside is untouched
    // The numbers 10 and 8 in the call are the far corner, 2 + 4 x 2 and 2 + 3 x 2, and the corner
    // itself is not drawn.
    EXPECT_EQ(surface.At(10, 8), RGB(255, 255, 255));
    // The header's table is as it was after the mask passes.
    EXPECT_EQ(image->header->bmiColors[2].rgbRed, 200);
}

TEST_F(ImageWin, TilesStartAtMultiplesOfTheImageSize)
{
    // Records on the stack, zeroed and given only the fields this test needs. The tile never
    // enters the cache, so its rows and header are freed by hand at the end.
    WindowRecord window = {};
    FormattedDoc doc = {};
    window.currentDoc = &doc;
    ImageRecord tile = {};
    tile.width = tile.height = 10;
    tile.transparent = -1;
    // Ten bytes of pixels are padded to 12, since bitmap rows end on a multiple of four bytes.
    tile.rows = (uint8_t *)Mem_Calloc(1, 12 * 10);
    tile.header = DIB_HeaderVGA16(10, 10, nullptr);
    memset(tile.rows, 12, 12 * 10); // blue
    doc.backgroundImage = &tile;
    Surface surface(100, 100, RGB(255, 255, 255));
    DIB_TileBackground(&window, surface.dc, 25, 37, 60, 61, 0, 0);
    const COLORREF blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
    // The area runs from (25, 37) to (60, 61). Its start is rounded down to the tile at (20, 30),
    // and both 60 and 61 lie in tiles that reach to 69, so blue covers 20 to 69 across and 30 to
    // 69 down.
    EXPECT_EQ(surface.At(20, 30), blue);
    EXPECT_EQ(surface.At(69, 69), blue);
    EXPECT_EQ(surface.At(19, 30), white);
    EXPECT_EQ(surface.At(20, 29), white);
    EXPECT_EQ(surface.At(70, 70), white);
    // The origin moves every tile.
    Surface moved(100, 100, white);
    // The last two arguments are taken off every tile position, so the same tiles now cover 0 to
    // 49 across and 0 to 39 down.
    DIB_TileBackground(&window, moved.dc, 25, 37, 60, 61, 20, 30);
    EXPECT_EQ(moved.At(0, 0), blue);
    EXPECT_EQ(moved.At(49, 39), blue);
    EXPECT_EQ(moved.At(50, 40), white);
    Mem_Free(tile.rows);
    Mem_Free(tile.header);
}

// Writes BMP files for the Pillow check: 8-bit from a GIF, 24-bit and
// 1-bit of odd widths, each with the RGB it must read back as.
TEST_F(ImageWin, BmpFilesForTheReadBack)
{
    CreateDirectoryA("bmp_out", nullptr);
    // Writes the size as a line of text and then the plain RGB bytes, top row first. A failed
    // ASSERT in here leaves only the lambda, not the test.
    auto expect = [](const char *name, int w, int h, const std::vector<uint8_t> &rgb) {
        std::string path = std::string("bmp_out\\") + name + ".rgb";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fprintf(f, "%d %d\n", w, h);
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
    };
    // 8-bit: the GIF's rows with the palette header.
    {
        Fetch fetch("http://h/b.gif");
        Stream *s = GIF_NewStream(nullptr, fetch.request, 0, 0, 0, nullptr);
        std::vector<uint8_t> gif = SmallGif(false);
        s->cls->write(s, (const char *)gif.data(), (int32_t)gif.size());
        s->cls->free(s);
        ImageRecord *image = fetch.image;
        // The width is passed beside the header because a header may hold a rounded one, as the
        // 1-bit case below shows.
        ASSERT_EQ(DIB_WriteBMP("bmp_out\\gif8.bmp", image->header, image->rows, image->width), 1);
        const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
        const uint8_t pixels[12] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
        std::vector<uint8_t> rgb;
        for (uint8_t p : pixels) rgb.insert(rgb.end(), colors[p], colors[p] + 3);
        expect("gif8", 4, 3, rgb);
    }
    // 24-bit, 5 x 3 (rows padded to 16 bytes).
    {
        BITMAPINFO *header = DIB_Header24(5, 3, nullptr);
        std::vector<uint8_t> rows(16 * 3), rgb;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                uint8_t r = (uint8_t)(x * 50), g = (uint8_t)(y * 100), b = (uint8_t)(x * y * 20 + 7);
                // Five pixels take 15 bytes, padded to 16. Row 0 is the top of the picture and so
                // goes into the last row of the buffer, with its bytes in the order blue, green,
                // red.
                uint8_t *p = &rows[(size_t)(2 - y) * 16 + x * 3];
                p[0] = b;
                p[1] = g;
                p[2] = r;
                rgb.push_back(r);
                rgb.push_back(g);
                rgb.push_back(b);
            }
        ASSERT_EQ(DIB_WriteBMP("bmp_out\\rgb24.bmp", header, rows.data(), 5), 1);
        expect("rgb24", 5, 3, rgb);
        Mem_Free(header);
    }
    // 1-bit, 13 x 4: the true width, not the header's 16.
    {
        // In a one-bit picture the set bits take the text colour and the clear ones the
        // background, so with these settings a set bit must read back as 0 and a clear one as 255.
        g_Prefs.backgroundColor = RGB(255, 255, 255);
        g_Prefs.textColor = RGB(0, 0, 0);
        BITMAPINFO *header = DIB_HeaderFromPalette(13, 4, nullptr, nullptr, -1, IMAGE_ONE_BIT);
        // The header rounds 13 up to 16. Both widths need 4 bytes per row, so the file can state
        // 13 without any change to the rows.
        EXPECT_EQ(header->bmiHeader.biWidth, 16);
        std::vector<uint8_t> rows(4 * 4, 0), rgb;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 13; x++) {
                bool set = (x + y) % 3 == 0;
                // The leftmost pixel is the high bit: x = 9 goes into byte 1 as 0x40.
                if (set) rows[(size_t)(3 - y) * 4 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
                uint8_t v = set ? 0 : 255;
                rgb.insert(rgb.end(), {v, v, v});
            }
        ASSERT_EQ(DIB_WriteBMP("bmp_out\\mono1.bmp", header, rows.data(), 13), 1);
        expect("mono1", 13, 4, rgb);
        Mem_Free(header);
    }
}

TEST_F(ImageWin, AShortWriteFailsAndLeavesNoFile)
{
    BITMAPINFO *header = DIB_Header24(64, 64, nullptr);
    // A row of 64 x 3 = 192 bytes is already a multiple of four, so the buffer needs no padding.
    std::vector<uint8_t> rows(64 * 3 * 64, 1);
    // The device that is always full.
    EXPECT_EQ(DIB_WriteBMP("Z:\\dev\\full", header, rows.data(), 64), 0);
    // A directory cannot be made into a file.
    EXPECT_EQ(DIB_WriteBMP("C:\\windows", header, rows.data(), 64), 0);
    Mem_Free(header);
}

} // namespace
