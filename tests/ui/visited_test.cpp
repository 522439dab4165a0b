// Visited links across runs, by the pixels on the screen. visited_test.sh
// runs this program twice in one Wine prefix: the first run visits a page
// and saves the global history as the exit does; the next run reads the
// history file as start-up does and shows a page linking to the visited
// page and to one never visited.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "../protocols/file_test_util.h"
#include "core/prefs.h"
#include "core/strtab.h"
#include "document/style.h"
#include "dialog_util.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/hotlist.h"

namespace {

const char kDir[] = "C:\\visited pages";

// Pixels of the document window of exactly the colour (RGB).
int CountColour(HWND window, COLORREF colour)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r;
    GetClientRect(window, &r);
    int w = r.right, h = r.bottom;
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    GdiFlush();
    int count = 0;
    const uint32_t *p = (const uint32_t *)bits;
    uint32_t want = ((uint32_t)GetRValue(colour) << 16) | ((uint32_t)GetGValue(colour) << 8) |
                    GetBValue(colour);
    std::map<uint32_t, int> seen;
    for (int i = 0; i < w * h; i++) {
        seen[p[i] & 0xffffff]++;
        if ((p[i] & 0xffffff) == want) count++;
    }
    if (getenv("VISITED_DEBUG")) {
        fprintf(stderr, "want %06x size %dx%d:", want, w, h);
        for (auto &kv : seen) if (kv.second > 20) fprintf(stderr, " %06x=%d", kv.first, kv.second);
        fprintf(stderr, "\n");
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return count;
}

class Visited : public filetest::BrowserEnv {
protected:
    HWND frame = nullptr;
    void SetUp() override
    {
        BrowserEnv::SetUp();
        // Laid out and painted as the program does.
        App_InstallDocumentHosts();
        Style_CreateDefault();
        g_Prefs.defaultWindowX = g_Prefs.defaultWindowY = 0;
        g_Prefs.defaultWindowWidth = 700;
        g_Prefs.defaultWindowHeight = 500;
        g_Prefs.defaultWindowMaximized = 0;
        g_Prefs.defaultWindowCentered = 0;
        ASSERT_TRUE(Frame_Create(win));
        frame = win->frame;
        ShowWindow(frame, SW_SHOW);
        dlgtest::PumpFor(200);
        CreateDirectoryA(kDir, nullptr);
        std::string dir = kDir;
        filetest::WriteAll(dir + "\\visited.htm", "<title>Visited</title><p>been here");
        filetest::WriteAll(dir + "\\never.htm", "<title>Never</title><p>not yet");
        filetest::WriteAll(dir + "\\links.htm",
                           "<title>Links</title><h1><a href=\"visited.htm\">VISITED LINK</a></h1>"
                           "<h1><a href=\"never.htm\">NEVER VISITED</a></h1>");
    }
};

} // namespace

TEST_F(Visited, FirstRunVisitsAPage)
{
    char path[PREF_PATH_SIZE];
    ASSERT_EQ(Path_HistoryFile(path, sizeof path), 0);
    DeleteFileA(path);
    // Nothing visited yet: no link in the visited colour.
    ASSERT_NE(Show("file:///C|/visited%20pages/links.htm"), nullptr);
    dlgtest::PumpFor(300);
    EXPECT_EQ(CountColour(win->docWindow, g_Prefs.visitedAnchorColor), 0);
    EXPECT_GT(CountColour(win->docWindow, g_Prefs.anchorColor), 200);
    FormattedDoc *doc = Show("file:///C|/visited%20pages/visited.htm");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->title, "Visited");
    // What the exit does.
    ASSERT_EQ(GHist_Save(), 0);
    EXPECT_NE(filetest::ReadAll(path).find("visited%20pages/visited.htm"), std::string::npos);
}

TEST_F(Visited, NextRunShowsTheLinkInTheVisitedColour)
{
    // What start-up does.
    ASSERT_TRUE(GHist_Load());
    ASSERT_TRUE(dlgtest::PumpUntil([] { return !Task_Any(); }));
    ASSERT_GE(StrTab_Find(GHist_Table(), "file:///C|/visited%20pages/visited.htm", nullptr, nullptr),
              0);
    EXPECT_LT(StrTab_Find(GHist_Table(), "file:///C|/visited%20pages/never.htm", nullptr, nullptr),
              0);
    ASSERT_NE(g_Prefs.visitedAnchorColor, g_Prefs.anchorColor);
    ASSERT_NE(Show("file:///C|/visited%20pages/links.htm"), nullptr);
    dlgtest::PumpFor(300);
    int visited = CountColour(win->docWindow, g_Prefs.visitedAnchorColor);
    int plain = CountColour(win->docWindow, g_Prefs.anchorColor);
    printf("pixels: visited colour %d, link colour %d\n", visited, plain);
    dlgtest::Shot(frame, "visited_links");
    // Both headings' text is drawn, each in its own colour.
    EXPECT_GT(visited, 100);
    EXPECT_GT(plain, 100);

}
