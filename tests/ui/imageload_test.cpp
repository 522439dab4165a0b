// Inline images loaded into browser windows from nginx and from a recording
// peer: shared records and the pixels they show, parallel fetches up to
// Max_Connections, and a throttled image that is stopped (Esc) and loaded
// again. Run by tests/net/image_test.sh, which starts the servers.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../core/net_test_util.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/task.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/style.h"
#include "media/image.h"
#include "media/map.h"
#include "media/palette.h"
#include "program_util.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

std::string Url(const char *server, const std::string &path)
{
    return "http://127.0.0.1:" + Env(server) + path;
}

// Each round drains the message queue, tests the condition, then the deadline, then runs one task
// step. So the condition is tested at least once, and a true condition wins over a deadline that
// has passed. A condition that is always false makes this a plain wait of ms milliseconds.
template <class F> bool PumpUntil(F done, DWORD ms = 20000)
{
    DWORD deadline = GetTickCount() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (done()) return true;
        if (GetTickCount() > deadline) return false;
        // Sleeps when no task had a step to run. The cap of 10 ms is needed because the condition
        // may come true without a message arriving; any input ends the sleep sooner.
        if (!Task_RunOnce()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The peer's answer to a plain GET, through a blocking socket of its own.
std::string Fetch(const std::string &path)
{
    // While this socket blocks, neither messages nor task steps run, so the browser stands still
    // until the answer is in.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)atoi(Env("IMAGES_PEER").c_str()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        send(s, request.data(), (int)request.size(), 0);
        char block[512];
        // Nothing here reads a length from the headers: the answer ends when the peer closes the
        // connection (0) or on an error (-1).
        int n;
        while ((n = recv(s, block, sizeof block, 0)) > 0) out.append(block, (size_t)n);
    }
    closesocket(s);
    // Skips the blank line after the headers, 4 bytes. Text without one comes back whole, and a
    // failed connection gives an empty string.
    size_t body = out.find("\r\n\r\n");
    return body == std::string::npos ? out : out.substr(body + 4);
}

COLORREF Pixel(HWND window, int x, int y)
{
    // Reads what is on the screen now, not what a later paint would bring, so callers must have
    // pending painting done first. A point outside the visible part of the window gives
    // CLR_INVALID.
    HDC dc = GetDC(window);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}

// With IMAGES_SHOTS set, a 24-bit BMP of the window's client area there.
void Shot(HWND window, const char *name)
{
    std::string folder = Env("IMAGES_SHOTS");
    if (folder.empty()) return;
    // Does the pending painting at once; otherwise the copy below could show an older state.
    UpdateWindow(window);
    RECT r;
    GetClientRect(window, &r);
    int w = r.right, h = r.bottom;
    HDC dc = GetDC(window);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // GetDIBits wants a bitmap that is not selected into any device context, so the old one goes
    // back before the pixels are read.
    SelectObject(mem, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = w;
    // A positive height means rows from the bottom up, the order a BMP file uses, so the buffer
    // can be written out unchanged.
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // BMP rows are padded to a multiple of 4 bytes: a width of 65 needs 195 bytes, and (195 + 3) &
    // ~3 makes it 196.
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> rows((size_t)stride * h);
    GetDIBits(mem, bitmap, 0, h, rows.data(), (BITMAPINFO *)&info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(window, dc);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, since a 24-bit bitmap has no colour table.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + (DWORD)rows.size();
    // The folder is taken from the root of drive Z: and must exist already, as fopen creates none.
    // If the file can't be opened, the picture is dropped and the test goes on.
    FILE *f = fopen(("Z:" + folder + "/" + name + ".bmp").c_str(), "wb");
    if (!f) return;
    fwrite(&file, sizeof file, 1, f);
    fwrite(&info, sizeof info, 1, f);
    fwrite(rows.data(), 1, rows.size(), f);
    fclose(f);
}

// The limit holds for each channel by itself and includes the slack: with 12, a red of 208 still
// matches 220, and 207 does not.
bool Near(COLORREF got, COLORREF want, int slack)
{
    return abs(GetRValue(got) - GetRValue(want)) <= slack &&
           abs(GetGValue(got) - GetGValue(want)) <= slack &&
           abs(GetBValue(got) - GetBValue(want)) <= slack;
}

class ImageLoad : public ::testing::Test {
protected:
    // Set by Open to the window it made and not owned here. A test that closes the window itself
    // sets this back to null, so that it doesn't point at a closed record.
    WindowRecord *w = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartNetworkedProgram());
        Palette_Create();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. The preferences are set again
        // for each test because one of them changes maxConnections.
        ASSERT_FALSE(Env("IMAGES_NGINX").empty()) << "run through tests/net/image_test.sh";
        g_Prefs.displayInlineImages = 1;
        g_Prefs.progressiveImages = 1;
        g_Prefs.maxConnections = 5;
    }
    void TearDown() override
    {
        // Also closes the windows of a test that left early at a failed ASSERT.
        testpump::CloseAllWindows();
    }
    void Open(const std::string &url)
    {
        // Success means that the load was started; the page arrives later through task steps, so
        // callers go on with Settle or PumpUntil. The new window is expected at the head of the
        // list. A failed ASSERT leaves this function, not the test that called it.
        ASSERT_GE(Win_NewWindow(url.c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr), 0);
        w = g_WindowList;
        ASSERT_NE(w, nullptr);
    }
    bool Settle()
    {
        // A complete document is not enough, since tasks may still be at work for the window, and
        // no tasks is not enough without a document. The order of the tests guards the read of
        // complete while currentDoc is null.
        return PumpUntil([&] { return !Task_Any() && w->currentDoc && w->currentDoc->complete; },
                         30000);
    }
    std::vector<int32_t> Images()
    {
        std::vector<int32_t> out;
        FormattedDoc *doc = w->currentDoc;
        // Follows the next links from element 0, not the order of the array; a negative link ends
        // the walk, and the count check covers an empty document. The results are indices into
        // elements.data.
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next)
            if (doc->elements.data[i].type == DOC_EL_IMAGE) out.push_back(i);
        return out;
    }
    // A pixel of the element's picture (x, y from its top-left inside the border).
    COLORREF At(int32_t element, int x, int y)
    {
        UpdateWindow(w->docWindow);
        const DocElement &e = w->currentDoc->elements.data[element];
        // From document to client coordinates: with rect.left 10, border 2, x 5 and scrollX 4 the
        // pixel is read at 13. The point must be scrolled into view.
        return Pixel(w->docWindow, e.rect.left + e.border + x - w->scrollX,
                     e.rect.top + e.border + y - w->scrollY);
    }
};

TEST_F(ImageLoad, OneRecordForFiveUsesAndThePixelsItShows)
{
    Open(Url("IMAGES_NGINX", "/five.html"));
    ASSERT_TRUE(Settle());
    std::vector<int32_t> images = Images();
    // Five uses of the checker picture and, last, the disc at index 5.
    ASSERT_EQ(images.size(), 6u);
    ImageRecord *checker = w->currentDoc->elements.data[images[0]].detail2.image;
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->flags, 0u);
    EXPECT_EQ(checker->width, 64);
    EXPECT_EQ(checker->height, 48);
    // One reference for each element that uses the picture, although they all share one record.
    EXPECT_EQ(checker->refCount, 5);
    EXPECT_EQ(w->currentDoc->missingImages, 0);
    for (int k = 0; k < 5; k++) {
        int32_t e = images[(size_t)k];
        EXPECT_EQ(w->currentDoc->elements.data[e].detail2.image, checker);
        EXPECT_EQ(w->currentDoc->elements.data[e].rect.right - w->currentDoc->elements.data[e].rect.left, 64);
        // Squares of 8 pixels: colours 0, 1 across, 1 below.
        EXPECT_EQ(At(e, 1, 1), RGB(200, 30, 30)) << k;
        EXPECT_EQ(At(e, 9, 1), RGB(30, 160, 30)) << k;
        EXPECT_EQ(At(e, 1, 9), RGB(30, 160, 30)) << k;
        // The last pixel of the 64 by 48 picture, square 7 across and 5 down, has the colour of
        // the first square again.
        EXPECT_EQ(At(e, 63, 47), RGB(200, 30, 30)) << k;
    }
    // The disc: yellow inside, the BGCOLOR through its transparent corners.
    int32_t disc = images[5];
    EXPECT_EQ(At(disc, 30, 30), RGB(240, 220, 40));
    EXPECT_EQ(At(disc, 1, 1), RGB(0x99, 0xcc, 0xff));
    EXPECT_EQ(At(disc, 58, 58), RGB(0x99, 0xcc, 0xff));
}

TEST_F(ImageLoad, ParallelFetchesFollowMaxConnections)
{
    for (int max : {1, 5}) {
        SCOPED_TRACE(max);
        // Must be set before Open, as the page's fetches run under this limit.
        g_Prefs.maxConnections = max;
        Fetch("/peak");
        Open(Url("IMAGES_PEER", "/many" + std::to_string(max) + ".html"));
        ASSERT_TRUE(Settle());
        for (int32_t e : Images())
            EXPECT_EQ(w->currentDoc->elements.data[e].detail2.image->flags, 0u);
        // Equality checks both sides: a higher peak would break the limit, a lower one would mean
        // that the fetches did not run side by side.
        EXPECT_EQ(Fetch("/peak"), "peak " + std::to_string(max));
        EXPECT_EQ(w->imageFetches, 0);
        // Closed inside the loop, so that the next round starts without this window.
        Plan_close(w);
        w = nullptr;
    }
}

TEST_F(ImageLoad, AStoppedImageKeepsItsTopAndLoadsAgainOnRequest)
{
    Open(Url("IMAGES_PEER", "/slow.html"));
    // The peer sends half of the file and holds the rest.
    ASSERT_TRUE(PumpUntil([&] {
        // The condition runs from the first round on, when there may be no document, no image
        // element, no record or no rows yet; each of these stages needs its own check before the
        // next pointer is followed.
        if (!w->currentDoc) return false;
        std::vector<int32_t> images = Images();
        if (images.empty()) return false;
        ImageRecord *r = w->currentDoc->elements.data[images[0]].detail2.image;
        return r && r->rows && r->rowsReady >= 40;
    }));
    int32_t element = Images()[0];
    // This pointer is kept across the stop and the second load: the checks at the end expect the
    // same record to have been filled again.
    ImageRecord *image = w->currentDoc->elements.data[element].detail2.image;
    // Rows that are ready in the record may not be painted yet, so the pixel gets a wait of its
    // own.
    ASSERT_TRUE(PumpUntil([&] { return At(element, 5, 5) == RGB(30, 160, 30); }, 5000));
    EXPECT_LT(image->rowsReady, 200);
    // Rows 5 and 195 lie in bands of the same colour, as (5 / 20) % 3 + 1 is 1 too. A different
    // pixel here therefore means that the row is missing, not that it belongs to another band.
    EXPECT_NE(At(element, 5, 195), RGB(30, 160, 30)); // row 195 has not come

    Task_KillWindowTasks(w); // what Esc does
    PumpUntil([&] { return !Task_Any(); }, 5000);
    EXPECT_TRUE(image->flags & IMAGE_PARTIAL);
    EXPECT_NE(image->rows, nullptr);
    EXPECT_EQ(w->currentDoc->missingImages, 1);
    // Erases and repaints the whole client area, so the next pixel must come from the rows the
    // record kept and not from what was left on the screen.
    InvalidateRect(w->docWindow, nullptr, TRUE);
    EXPECT_EQ(At(element, 5, 5), RGB(30, 160, 30)); // still on the screen

    // Load Missing Images fetches it again, whole this time.
    ImageLoadJob *job = (ImageLoadJob *)Mem_Calloc(1, sizeof *job);
    // Mem_Calloc zeroed the job, so the fields not set here are 0. Once Task_Start has it, the
    // test doesn't touch it again.
    job->window = w;
    job->autoLoad = 1;
    ASSERT_NE(Task_Start(Nav_LoadImagesTask, job, w), nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(image->flags, 0u);
    EXPECT_EQ(image->rowsReady, 200);
    EXPECT_EQ(w->currentDoc->missingImages, 0);
    EXPECT_EQ(At(element, 5, 195), RGB(30, 160, 30)); // row 195: (195 / 20) % 3 + 1 = 1
}

// A real left click at a point of an image element's picture.
void ClickImage(WindowRecord *w, int32_t element, int x, int y)
{
    // The point is worked out before any pumping, and the element is not read after that.
    const DocElement &e = w->currentDoc->elements.data[element];
    POINT p = {e.rect.left + e.border + x - w->scrollX, e.rect.top + e.border + y - w->scrollY};
    // SendInput names no window: the click goes to whatever lies under the pointer, so the frame
    // has to be in front.
    SetForegroundWindow(w->frame);
    ClientToScreen(w->docWindow, &p);
    SetCursorPos(p.x, p.y);
    // The pointer's move can show up late. The result is not checked: after 2 seconds the click is
    // sent anyway.
    PumpUntil([&] {
        POINT now;
        return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
    }, 2000);
    // Press and release go in one SendInput call, so no other input gets between them. Without a
    // move flag they happen where the pointer is. The click is still unhandled on return; the
    // caller has to pump.
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof in[0]);
}

bool EndsWith(const std::string &text, const std::string &tail)
{
    // The sizes are compared first because their difference is unsigned and would wrap for a tail
    // longer than the text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ImageLoad, ClicksOnMappedImagesFollowTheirAreas)
{
    // The image number counts in the order of Images(), and x and y start at the picture's
    // top-left corner inside the border.
    struct Case {
        const char *page;
        int image, x, y;
        const char *target; // none: the click follows nothing
    } cases[] = {
        {"/map.html", 0, 5, 5, "/left.html"},
        {"/map.html", 0, 31, 47, "/left.html"},         // the rectangle's corner
        {"/map.html", 0, 50, 30, "/sub/right.html"},    // inside the circle
        {"/map.html", 0, 62, 2, nullptr},               // in no area
        {"/map.html", 1, 5, 5, "/elsewhere/ext-target.html"}, // the other file's map and BASE
        {"/map.html", 1, 60, 44, nullptr},              // below the polygon's diagonal
        {"/map.html", 2, 10, 10, nullptr},              // the map nobody defines
        {"/based.html", 0, 10, 10, "/based/b-target.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " image " + std::to_string(c.image) + " at " +
                     std::to_string(c.x) + "," + std::to_string(c.y));
        Open(Url("IMAGES_NGINX", c.page));
        ASSERT_TRUE(Settle());
        std::vector<int32_t> images = Images();
        ASSERT_GT(images.size(), (size_t)c.image);
        const DocElement &e = w->currentDoc->elements.data[images[(size_t)c.image]];
        ASSERT_TRUE(e.flags & DOC_FLAG_USEMAP);
        ASSERT_NE(e.detail3.map, nullptr);
        if (std::string(c.page) == "/map.html") {
            ImageMap *inpage = w->currentDoc->elements.data[images[0]].detail3.map;
            ImageMap *ext = w->currentDoc->elements.data[images[1]].detail3.map;
            ImageMap *absent = w->currentDoc->elements.data[images[2]].detail3.map;
            EXPECT_EQ(inpage->state, MAP_STATE_LOADED);
            EXPECT_EQ(ext->state, MAP_STATE_LOADED);
            EXPECT_EQ(absent->state, MAP_STATE_MISSING);
        }
        // A copy, because a click that starts a load can replace the document that owns the
        // string.
        std::string before = w->currentDoc->url;
        // Compares addresses, which works because c is a reference into the array; a copy would
        // never match.
        bool first = &c == &cases[0];
        if (first) Shot(w->docWindow, "map_page");
        ClickImage(w, images[(size_t)c.image], c.x, c.y);
        if (c.target) {
            // Waits for the tasks too, so that the picture shows a finished page and the window
            // isn't closed in the middle of a load.
            EXPECT_TRUE(PumpUntil([&] {
                return w->currentDoc && EndsWith(w->currentDoc->url, c.target) && !Task_Any();
            }, 10000)) << (w->currentDoc ? w->currentDoc->url : "(none)");
            if (first) Shot(w->docWindow, "map_followed");
        } else {
            // Nothing may start: no load within a second and a half.
            EXPECT_FALSE(PumpUntil([&] { return Task_Any() || w->currentDoc->url != before; }, 1500));
            EXPECT_EQ(w->currentDoc->url, before);
        }
        Plan_close(w);
        w = nullptr;
        // The condition is never true, so this pumps for the full 50 ms and lets messages left by
        // the close be handled before the next window opens.
        PumpUntil([] { return false; }, 50);
    }
}

TEST_F(ImageLoad, JpegImagesShowTheirPixelsAndABrokenOneFails)
{
    Open(Url("IMAGES_NGINX", "/jpeg.html"));
    ASSERT_TRUE(Settle());
    std::vector<int32_t> images = Images();
    ASSERT_EQ(images.size(), 3u);
    ImageRecord *quads = w->currentDoc->elements.data[images[0]].detail2.image;
    ImageRecord *gray = w->currentDoc->elements.data[images[1]].detail2.image;
    ImageRecord *broken = w->currentDoc->elements.data[images[2]].detail2.image;
    // Equality, not a bit test: a failed, partial or fetching bit next to this one would show up
    // here.
    EXPECT_EQ(quads->flags, (uint32_t)IMAGE_JPEG_ROWS);
    EXPECT_EQ(quads->width, 64);
    EXPECT_EQ(quads->height, 48);
    EXPECT_EQ(gray->flags, (uint32_t)IMAGE_JPEG_ROWS);
    EXPECT_TRUE(broken->flags & IMAGE_FAILED);
    // A failed picture has no rows, unlike a stopped one, which keeps those that came.
    EXPECT_EQ(broken->rows, nullptr);
    Shot(w->docWindow, "jpeg_page");
    // On an 8-bit display the cube dithers: only the mean colour is close.
    int slack = Palette_DisplayDepth() > 8 ? 12 : 60;
    // One point in each quarter of the 64 by 48 picture, well away from the middle lines, where
    // JPEG blurs neighbouring colours into each other.
    struct {
        int x, y;
        COLORREF colour;
    } points[] = {{8, 6, RGB(220, 40, 40)}, {50, 6, RGB(40, 200, 40)},
                  {8, 40, RGB(40, 40, 220)}, {50, 40, RGB(240, 240, 240)}};
    for (auto &p : points) {
        // A COLORREF holds red in its lowest byte, so in the hex output of a failure RGB(220, 40,
        // 40) reads 2828dc.
        COLORREF got = At(images[0], p.x, p.y);
        EXPECT_TRUE(Near(got, p.colour, slack)) << p.x << "," << p.y << " " << std::hex << got;
        // The gray copy: the same light over the four quadrants, R = G = B.
        COLORREF g = At(images[1], p.x, p.y);
        EXPECT_EQ(GetRValue(g), GetGValue(g)) << std::hex << g;
        EXPECT_EQ(GetGValue(g), GetBValue(g)) << std::hex << g;
    }
}

// A picture that fails (it says it is 65535 by 65535) shows its
// placeholder, the ALT text in a frame, on every page that uses its record.
TEST_F(ImageLoad, AFailedImageShowsItsPlaceholderOnEveryPage)
{
    for (int n = 1; n <= 3; n++) {
        std::string url = Url("IMAGES_NGINX", "/huge" + std::to_string(n) + ".html");
        // The first page opens the window and the other two load into the same one, so the record
        // is met again by later documents.
        if (n == 1) Open(url);
        else ASSERT_GE(Nav_LoadURL(w, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle()) << n;
        std::vector<int32_t> images = Images();
        ASSERT_EQ(images.size(), 2u) << n;
        // Looked up again on each page, since every document has its own elements.
        const DocElement &e = w->currentDoc->elements.data[images[1]];
        ASSERT_NE(e.detail2.image, nullptr);
        printf("page %d: flags 0x%x size %dx%d, rectangle %d wide, %d high\n", n,
               (unsigned)e.detail2.image->flags, e.detail2.image->width, e.detail2.image->height,
               e.rect.right - e.rect.left, e.rect.bottom - e.rect.top);
        EXPECT_TRUE(e.detail2.image->flags & IMAGE_FAILED) << n;
        // The claimed size must not reach the record; the rectangle tested below comes from the
        // placeholder.
        EXPECT_EQ(e.detail2.image->width, 0) << n;
        // Wide enough for "HUGE PICTURE" in the body font, as the first page.
        EXPECT_GT(e.rect.right - e.rect.left, 40) << n;
        EXPECT_GT(e.rect.bottom - e.rect.top, 8) << n;
        Shot(w->docWindow, ("huge_page" + std::to_string(n)).c_str());
    }
}

TEST_F(ImageLoad, AProgressiveJpegIsShownPassByPass)
{
    Open(Url("IMAGES_PEER", "/prog.html"));
    // The peer sends half of the file: the pass of the scan under way
    // paints what has come.
    ASSERT_TRUE(PumpUntil([&] {
        if (!w->currentDoc) return false;
        std::vector<int32_t> images = Images();
        if (images.empty()) return false;
        ImageRecord *r = w->currentDoc->elements.data[images[0]].detail2.image;
        return r && r->rows && r->pass >= 1 && r->rowsReady >= 16;
    }));
    int32_t element = Images()[0];
    ImageRecord *image = w->currentDoc->elements.data[element].detail2.image;
    EXPECT_TRUE(image->flags & IMAGE_FETCHING);
    EXPECT_LT(image->rowsReady, 180);
    // Saved by value, since the second load goes on changing the record.
    int32_t midPass = image->pass;
    // Wider than at the end of the test, because an early pass carries just part of the picture's
    // detail.
    int slack = Palette_DisplayDepth() > 8 ? 40 : 80;
    EXPECT_TRUE(Near(At(element, 45, 5), RGB(48, 7, 255), slack)) << std::hex << At(element, 45, 5);
    Shot(w->docWindow, "jpeg_progressive_mid");

    Task_KillWindowTasks(w); // Esc
    PumpUntil([&] { return !Task_Any(); }, 5000);
    EXPECT_TRUE(image->flags & IMAGE_PARTIAL);
    EXPECT_NE(image->rows, nullptr);

    ImageLoadJob *job = (ImageLoadJob *)Mem_Calloc(1, sizeof *job);
    job->window = w;
    job->autoLoad = 1;
    ASSERT_NE(Task_Start(Nav_LoadImagesTask, job, w), nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(image->flags, (uint32_t)IMAGE_JPEG_ROWS);
    EXPECT_GT(image->pass, midPass);
    EXPECT_EQ(image->rowsReady, 180);
    slack = Palette_DisplayDepth() > 8 ? 16 : 70;
    // Red follows x and green follows y: column 45 has red 48 in rows 5 and 15, and row 15 has
    // green 21 in both columns.
    EXPECT_TRUE(Near(At(element, 15, 15), RGB(16, 21, 60), slack)) << std::hex << At(element, 15, 15);
    EXPECT_TRUE(Near(At(element, 45, 15), RGB(48, 21, 255), slack)) << std::hex << At(element, 45, 15);
    Shot(w->docWindow, "jpeg_progressive_end");
}

} // namespace
