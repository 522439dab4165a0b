// Image viewer windows opened from file URLs under Wine: placement and
// scrolling, Save As (a byte copy or a BMP of the decode), Copy as a DIB,
// a second request for an open image, and images that do not decode. Run
// by viewer_test.sh, which writes a JPEG with Pillow (VIEWER_JPEG).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <winspool.h>

#include <string>
#include <thread>
#include <vector>

#include "gif_write.h"
#include "viewer_util.h"
#include "core/modalsem.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/errwin.h"

namespace {

using filetest::ReadAll;

std::string TempDir()
{
    return filetest::TempSubdir("corvex_viewer");
}

std::string WriteGif(const std::string &name, int w, int h)
{
    // The picture has coloured bands 16 pixels wide, which the pixel and colour table checks below
    // rely on.
    std::string path = TempDir() + name;
    filetest::WriteAll(path, giftest::MakeGif(w, h));
    return path;
}

std::string ErrorsOf(LoadContext *context)
{
    WindowRecord *record = Win_FromContext(context);
    if (!record || !record->errorsWindow) return "";
    return dlgtest::ItemText(record->errorsWindow, IDC_ERRORS_TEXT);
}

class Viewers : public viewertest::ViewerEnv {
protected:
    ImageViewer *Open(const std::string &path)
    {
        // The further 100 ms lets queued sizing and paint messages run, so tests see the window
        // settled. A failed open still returns nullptr.
        ImageViewer *v = OpenViewer(path, 1000);
        dlgtest::PumpFor(100);
        return v;
    }
    static RECT Client(ImageViewer *v)
    {
        RECT c;
        // A client rectangle starts at 0,0, so right and bottom are its width and height.
        GetClientRect(v->window, &c);
        return c;
    }
    static SCROLLINFO Bar(ImageViewer *v, int bar)
    {
        SCROLLINFO info = {};
        // The size and mask have to be set before the call; they tell the system which fields to
        // fill.
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(v->window, bar, &info);
        return info;
    }
    // The bar's arrows answer: enabled when the image is larger.
    static bool BarEnabled(ImageViewer *v, int bar)
    {
        SCROLLBARINFO info = {};
        info.cbSize = sizeof info;
        GetScrollBarInfo(v->window, bar == SB_HORZ ? OBJID_HSCROLL : OBJID_VSCROLL, &info);
        // Entry 0 is the state of the bar as a whole; the later entries are for its arrows and the
        // parts between them.
        return !(info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    }
};

TEST_F(Viewers, ASmallGifOpensAtItsOwnSize)
{
    std::string path = WriteGif("small.gif", 200, 120);
    ImageViewer *v = Open(path);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(IsWindowVisible(v->window));
    EXPECT_TRUE(ImageViewer_IsViewerWindow(v->window));
    EXPECT_EQ(dlgtest::Text(v->window), Str_ShortenURL(v->url));
    RECT c = Client(v);
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(c.bottom, 120);
    EXPECT_FALSE(BarEnabled(v, SB_HORZ));
    EXPECT_FALSE(BarEnabled(v, SB_VERT));
    dlgtest::Shot(v->window, "image_viewer");
    // What the window shows is the image: one pixel of each band.
    RedrawWindow(v->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(v->window);
    const COLORREF want[4] = {RGB(200, 30, 30), RGB(30, 160, 30), RGB(30, 30, 200), RGB(240, 220, 40)};
    // The four columns fall in four different bands: 5 / 16 is 0, 20 / 16 is 1, 40 / 16 is 2 and
    // 60 / 16 is 3.
    for (int x : {5, 20, 40, 60})
        EXPECT_EQ(GetPixel(dc, x, 5), want[(x / 16) % 4]) << x;
    // The bands move on with the rows as well: 16 rows down, the left edge has the second colour.
    // A picture drawn upside down or shifted would fail here.
    EXPECT_EQ(GetPixel(dc, 5, 20), want[1]);
    ReleaseDC(v->window, dc);
    // The Window menu of a browser window lists it.
    std::vector<HWND> listed;
    // The callback is a plain function pointer and its lambda can capture nothing, so the list
    // travels through the context argument.
    ImageViewer_EnumWindows([](HWND w, void *c) { ((std::vector<HWND> *)c)->push_back(w); }, &listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], v->window);
    // Asked again, the open viewer comes forward and nothing is loaded.
    Nav_LoadURL(win, filetest::FileURL(path).c_str(), 1, 0, 0, 0, nullptr, 0, nullptr);
    Settle();
    EXPECT_EQ(ImageViewer_Count(), 1);
    // Closing keeps the user's own file.
    SendMessageA(v->window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ImageViewer_Count(), 0);
    EXPECT_TRUE(filetest::Exists(path));
}

TEST_F(Viewers, ShrinkingEnablesTheBarsAndStepsAreFractionsOfTheHiddenPart)
{
    ImageViewer *v = Open(WriteGif("shrink.gif", 300, 200));
    ASSERT_NE(v, nullptr);
    RECT w;
    // The outer size at which the image just fits. Both resizes below are taken from it, so the
    // second one replaces the first and does not add to it.
    GetWindowRect(v->window, &w);
    RECT c = Client(v);
    // 100 pixels of width and 50 of height hidden.
    SetWindowPos(v->window, nullptr, 0, 0, (w.right - w.left) - 100, (w.bottom - w.top) - 50,
                 SWP_NOMOVE | SWP_NOZORDER);
    c = Client(v);
    // The client area loses exactly what the window loses, 300 - 100 and 200 - 50. The bars
    // already had their room while greyed, so enabling them takes nothing from the picture.
    ASSERT_EQ(c.right, 200);
    ASSERT_EQ(c.bottom, 150);
    EXPECT_TRUE(BarEnabled(v, SB_HORZ));
    EXPECT_TRUE(BarEnabled(v, SB_VERT));
    // The page is the visible part, which makes the thumb's share of the bar match the share of
    // the image on view.
    EXPECT_EQ(Bar(v, SB_HORZ).nPage, 200u);
    EXPECT_EQ(Bar(v, SB_VERT).nPage, 150u);
    SendMessageA(v->window, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(v->scrollX, 20); // a fifth of 100
    SendMessageA(v->window, WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(v->scrollX, 70); // and half of it
    SendMessageA(v->window, WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(v->scrollX, 100); // not past the end
    EXPECT_EQ(Bar(v, SB_HORZ).nPos, 100);
    SendMessageA(v->window, WM_KEYDOWN, VK_DOWN, 0);
    // The arrow key moves by the same fifth, here of the 50 hidden rows.
    EXPECT_EQ(v->scrollY, 10);
    // Three pixels hidden: every step is one.
    SetWindowPos(v->window, nullptr, 0, 0, (w.right - w.left) - 3, (w.bottom - w.top),
                 SWP_NOMOVE | SWP_NOZORDER);
    // The larger window hides only 3 columns, so the old offset of 100 has to be pulled back to 3,
    // or the view would run past the image's right edge.
    EXPECT_EQ(v->scrollX, 3);
    SendMessageA(v->window, WM_HSCROLL, SB_LINEUP, 0);
    // A fifth of 3 is 0.6, which would round down to no movement at all; a step is at least 1.
    EXPECT_EQ(v->scrollX, 2);
    SendMessageA(v->window, WM_HSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(v->scrollX, 1);
    // Half of the 3 hidden pixels is 1.5, and the fraction is dropped.
    EXPECT_EQ(ImageViewer_ScrollStep(103, 100, 0.5), 1);
}

// The part of the screen windows may take.
RECT WorkArea()
{
    RECT work;
    // Leaves out the taskbar, unlike the full screen size, so window edges are compared with this.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

TEST_F(Viewers, AnImageWiderThanTheScreenStartsAtItsLeftEdge)
{
    // Adding to the screen's own width keeps the image too wide on any display the test runs on.
    int screen = GetSystemMetrics(SM_CXFULLSCREEN);
    ImageViewer *v = Open(WriteGif("wide.gif", screen + 400, 60));
    ASSERT_NE(v, nullptr);
    RECT w;
    GetWindowRect(v->window, &w);
    EXPECT_LE(w.left, 0);
    // As wide as the screen, its vertical bar included.
    EXPECT_EQ(w.right, WorkArea().right);
    EXPECT_TRUE(BarEnabled(v, SB_HORZ));
    // A height of 60 fits, so only the horizontal bar comes alive; each direction is judged by
    // itself.
    EXPECT_FALSE(BarEnabled(v, SB_VERT));
}

// A picture far larger than the screen (8000 by 8000, written by the driver):
// the whole window, both scroll bars included, lies on the screen.
TEST_F(Viewers, AHugeImageKeepsTheWholeWindowOnTheScreen)
{
    const char *huge = getenv("VIEWER_HUGE_GIF");
    if (!huge) GTEST_SKIP() << "no huge GIF made (run by viewer_test.sh)";
    // Calls OpenViewer directly for a wait of up to 60 seconds: 64 million pixels may take far
    // longer to decode than the one second that Open allows.
    ImageViewer *v = OpenViewer(filetest::WinPath(huge), 60000);
    ASSERT_NE(v, nullptr);
    dlgtest::PumpFor(100);
    ASSERT_EQ(v->width, 8000);
    ASSERT_EQ(v->height, 8000);
    RECT work = WorkArea(), w;
    GetWindowRect(v->window, &w);
    printf("work area %ld,%ld-%ld,%ld; viewer %ld,%ld-%ld,%ld\n", work.left, work.top, work.right,
           work.bottom, w.left, w.top, w.right, w.bottom);
    EXPECT_GE(w.left, work.left);
    EXPECT_GE(w.top, work.top);
    EXPECT_EQ(w.right, work.right);
    EXPECT_EQ(w.bottom, work.bottom);
    // The window's edges alone don't prove that the bars can be reached, so each bar's own state
    // and rectangle are checked too.
    for (LONG id : {OBJID_HSCROLL, OBJID_VSCROLL}) {
        SCROLLBARINFO bar = {};
        bar.cbSize = sizeof bar;
        ASSERT_TRUE(GetScrollBarInfo(v->window, id, &bar));
        EXPECT_FALSE(bar.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) << id;
        EXPECT_LE(bar.rcScrollBar.right, work.right) << id;
        EXPECT_LE(bar.rcScrollBar.bottom, work.bottom) << id;
        // An empty rectangle would satisfy the two limits above, so the bar must also have some
        // width.
        EXPECT_GT(bar.rcScrollBar.right - bar.rcScrollBar.left, 0) << id;
    }
    EXPECT_TRUE(BarEnabled(v, SB_HORZ));
    EXPECT_TRUE(BarEnabled(v, SB_VERT));
    dlgtest::Shot(v->window, "image_viewer_8000");
}

TEST_F(Viewers, SaveAsGivesACopyOrABitmapOfTheDecode)
{
    std::string path = WriteGif("save.gif", 40, 24);
    ImageViewer *v = Open(path);
    ASSERT_NE(v, nullptr);
    std::string dir = TempDir();
    // Clears the results of earlier runs, which could hide a save that wrote nothing.
    for (const char *name : {"copy.GIF", "pic.BMP", "odd.png"}) DeleteFileA((dir + name).c_str());
    // The last argument picks the file type: 0 is the image's own format, copied byte for byte,
    // and 1 is a bitmap. A name without a suffix gets the one that belongs to the type.
    std::thread a(dlgtest::AnswerSaveAs, dir + "copy", 0);
    SendMessageA(v->window, WM_COMMAND, CMD_SAVE_AS, 0);
    a.join();
    EXPECT_EQ(ReadAll(dir + "copy.GIF"), ReadAll(path));

    std::thread b(dlgtest::AnswerSaveAs, dir + "pic", 1);
    SendMessageA(v->window, WM_COMMAND, CMD_SAVE_AS, 0);
    b.join();
    std::string bmp = ReadAll(dir + "pic.BMP");
    // 1078 is the 14-byte file header, the 40-byte info header and 256 colours of 4 bytes. The
    // check comes before the reads below, which need at least that much.
    ASSERT_GT(bmp.size(), 1078u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // 8-bit rows after the 256-colour table: the decoded rows exactly.
    size_t rows = (size_t)((40 + 3) / 4 * 4) * 24;
    ASSERT_EQ(bmp.size(), 1078 + rows);
    // The viewer keeps its pixels in the row order and padding of a BMP, so they can be compared
    // as one block.
    EXPECT_EQ(memcmp(bmp.data() + 1078, v->pixels, rows), 0);
    // The colour table follows the two headers, 14 + 40 bytes in. Entry 2 is the blue band, which
    // would show red and blue being swapped.
    const RGBQUAD *table = (const RGBQUAD *)(bmp.data() + 54);
    EXPECT_EQ(table[2].rgbBlue, 200);
    EXPECT_EQ(table[2].rgbRed, 30);

    // A suffix that is neither format is refused, saying which can be.
    for (const char *name : {"odd.png", "photo.jpeg"}) {
        DeleteFileA((dir + name).c_str());
        std::thread c(dlgtest::AnswerSaveAs, dir + name, 0);
        SendMessageA(v->window, WM_COMMAND, CMD_SAVE_AS, 0);
        c.join();
        EXPECT_FALSE(filetest::Exists(dir + name));
        std::string errors;
        // Holds the full name, so the message for the first file can't satisfy the wait for the
        // second; the errors window may still show both.
        std::string want = "Unable to save '" + dir + name + "'.  Only .BMP and .GIF files can be written.";
        dlgtest::PumpUntil([&] { return (errors = ErrorsOf(v->viewerWindow)).find(want) != std::string::npos; }, 3000);
        EXPECT_NE(errors.find(want), std::string::npos) << errors;
        // The refusal must stand alone, without the message for a failed write: nothing was wrong
        // with the disk.
        EXPECT_EQ(errors.find("Disk may be full"), std::string::npos) << errors;
    }
}

TEST_F(Viewers, CopyPlacesADibThatReadsBack)
{
    ImageViewer *v = Open(WriteGif("copy.gif", 33, 17));
    ASSERT_NE(v, nullptr);
    SendMessageA(v->window, WM_COMMAND, CMD_COPY, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The block still belongs to the clipboard: it is only locked and read here, never freed, and
    // must not be used after the clipboard is closed.
    HANDLE block = GetClipboardData(CF_DIB);
    ASSERT_NE(block, nullptr);
    const uint8_t *p = (const uint8_t *)GlobalLock(block);
    const BITMAPINFOHEADER *h = (const BITMAPINFOHEADER *)p;
    EXPECT_EQ(h->biWidth, 33);
    EXPECT_EQ(h->biHeight, 17);
    EXPECT_EQ(h->biBitCount, 8);
    // A colour count of 0 means the full table for the bit depth, 256 entries at 8 bits.
    int entries = h->biClrUsed ? (int)h->biClrUsed : 256;
    // A width of 33 is padded to 36 bytes a row, so a copy that forgot the padding would fail
    // here, unlike with the 40-pixel image above.
    size_t rows = (size_t)36 * 17;
    // At least, because the system may round a global block up to more than was asked for.
    EXPECT_GE(GlobalSize(block), sizeof *h + entries * 4 + rows);
    EXPECT_EQ(memcmp(p + sizeof *h + entries * 4, v->pixels, rows), 0);
    const RGBQUAD *table = (const RGBQUAD *)(p + sizeof *h);
    EXPECT_EQ(table[1].rgbGreen, 160);
    GlobalUnlock(block);
    CloseClipboard();
}

TEST_F(Viewers, AnImageThatDoesNotDecodeGetsNoWindow)
{
    // A good viewer is opened first, to show that a failed one neither disturbs it nor leaves an
    // entry of its own behind.
    ImageViewer *good = Open(WriteGif("good.gif", 20, 20));
    ASSERT_NE(good, nullptr);
    std::string path = TempDir() + "bad.gif";
    filetest::WriteAll(path, "GIF89a\x10\0\x10\0garbage");
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_EQ(ImageViewer_Count(), 1);
    // The failed image has no window to show errors in, so the message is looked for among the
    // pending ones.
    EXPECT_NE(filetest::Pending().find("The image could not be shown"), std::string::npos)
        << filetest::Pending();
    std::vector<HWND> listed;
    ImageViewer_EnumWindows([](HWND w, void *c) { ((std::vector<HWND> *)c)->push_back(w); }, &listed);
    EXPECT_EQ(listed.size(), 1u);
}

// The driver gives this run no print server, so the print dialog finds no
// printer: the system says so itself, once, and everything is usable again.
TEST_F(Viewers, PrintWithoutAPrinterLeavesItToTheSystemsMessage)
{
    DWORD needed = 0, count = 0;
    // Asks only for the size: with no buffer, a needed size above 0 means that some printer
    // exists. The call's own result says nothing more and is ignored.
    EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed,
                  &count);
    if (needed > 0) GTEST_SKIP() << "a printer is installed";
    ImageViewer *v = Open(WriteGif("noprinter.gif", 40, 24));
    ASSERT_NE(v, nullptr);
    // Drops messages left from before, so the checks at the end see only what printing added.
    ErrWin_FreePending();
    std::string shown;
    // Starts as true, the failing value, so the check below also fails if the helper never gets to
    // look at the window.
    bool enabledMeanwhile = true;
    // The message blocks this thread inside the command, so a helper thread has to find it by this
    // thread's id, read its text and close it.
    std::thread answer(dlgtest::AnswerPrinterMessage, GetCurrentThreadId(), v->window, &shown,
                       &enabledMeanwhile);
    SendMessageA(v->window, WM_COMMAND, CMD_PRINT, 0); // the menu command
    // The helper writes to shown and enabledMeanwhile, so both may be read only after the join.
    answer.join();
    EXPECT_NE(shown.find("install a printer"), std::string::npos) << shown;
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_EQ(ErrorsOf(v->viewerWindow), "");
    EXPECT_EQ(filetest::Pending(), "");
    EXPECT_TRUE(IsWindowEnabled(v->window));
    // Taking the lock proves that the print command gave it back on this path. It is released at
    // once, or later dialogs in this process would find it held.
    EXPECT_TRUE(ModalSem_TryLock(&g_ModalSem));
    ModalSem_Release(&g_ModalSem);
}

TEST_F(Viewers, AJpegOpensAndSavesAsACopy)
{
    const char *jpeg = getenv("VIEWER_JPEG");
    if (!jpeg) GTEST_SKIP() << "no JPEG made (run by viewer_test.sh)";
    std::string path = filetest::WinPath(jpeg);
    ImageViewer *v = Open(path);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, VIEWER_KIND_JPEG);
    EXPECT_EQ(v->width, 160);
    EXPECT_EQ(v->height, 120);
    // The client area is the picture's exact size, as for a small GIF: both formats share the same
    // placement.
    EXPECT_EQ(Client(v).right, 160);
    EXPECT_EQ(Client(v).bottom, 120);
    dlgtest::Shot(v->window, "image_viewer_jpeg");
    std::string copy = TempDir() + "photo";
    DeleteFileA((copy + ".JPG").c_str());
    std::thread a(dlgtest::AnswerSaveAs, copy, 0);
    SendMessageA(v->window, WM_COMMAND, CMD_SAVE_AS, 0);
    a.join();
    // Equal bytes show that the file was copied and not encoded again, which would change a JPEG.
    EXPECT_EQ(ReadAll(copy + ".JPG"), ReadAll(path));
}

} // namespace
