// Visited links across runs, by the pixels on the screen. visited_test.sh
// runs this program twice in one Wine prefix: the first run visits a page
// and saves the global history as the exit does; the next run reads the
// history file as start-up does and shows a page linking to the visited
// page and to one never visited. A third run follows a link and goes Back
// to the page the window keeps.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "../protocols/file_test_util.h"
#include "core/prefs.h"
#include "core/strtab.h"
#include "dialog_util.h"
#include "document/style.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/sesshist.h"
#include "ui/view.h"

namespace {

const char kDir[] = "C:\\visited pages";
const char kLinks[] = "file:///C|/visited%20pages/links.htm";
const char kVisited[] = "file:///C|/visited%20pages/visited.htm";
const char kNever[] = "file:///C|/visited%20pages/never.htm";
const char kBack[] = "file:///C|/visited%20pages/back.htm";
const char kLater[] = "file:///C|/visited%20pages/later.htm";

struct Counts {
    int width = 0, height = 0;
    int visited = 0, plain = 0;
};

// Pixels of the document window as the screen shows it, of exactly the
// visited and the plain link colour (RGB).
Counts CountColours(HWND window)
{
    Counts counts;
    RECT r;
    GetClientRect(window, &r);
    counts.width = r.right;
    counts.height = r.bottom;
    if (r.right <= 0 || r.bottom <= 0) return counts;
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = r.right;
    bi.bmiHeader.biHeight = -r.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    GdiFlush();
    auto rgb = [](COLORREF c) {
        return ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
    };
    uint32_t visited = rgb(g_Prefs.visitedAnchorColor), plain = rgb(g_Prefs.anchorColor);
    const uint32_t *p = (const uint32_t *)bits;
    for (int i = 0; i < r.right * r.bottom; i++) {
        uint32_t c = p[i] & 0xffffff;
        if (c == visited) counts.visited++;
        else if (c == plain) counts.plain++;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return counts;
}

class Visited : public filetest::BrowserEnv {
protected:
    HWND frame = nullptr;
    void SetUp() override
    {
        BrowserEnv::SetUp();
        // Laid out and painted as the program does.
        App_InstallDocumentHosts();
        if (!Style_Get()) {
            ASSERT_EQ(0, Style_CreateDefault());
        }
        g_Prefs.defaultWindowX = g_Prefs.defaultWindowY = 0;
        g_Prefs.defaultWindowWidth = 700;
        g_Prefs.defaultWindowHeight = 500;
        g_Prefs.defaultWindowMaximized = 0;
        g_Prefs.defaultWindowCentered = 0;
        // The frame with its document window, shown and placed.
        ASSERT_TRUE(Win_CreateFrameAndDoc(win));
        frame = win->frame;
        SetForegroundWindow(frame);
        ASSERT_TRUE(dlgtest::PumpUntil([&] {
            RECT r;
            return IsWindowVisible(win->docWindow) && GetClientRect(win->docWindow, &r) &&
                   r.right > 400 && r.bottom > 200;
        }, 10000));
        CreateDirectoryA(kDir, nullptr);
        std::string dir = kDir;
        filetest::WriteAll(dir + "\\visited.htm", "<title>Visited</title><p>been here");
        filetest::WriteAll(dir + "\\never.htm", "<title>Never</title><p>not yet");
        filetest::WriteAll(dir + "\\links.htm",
                           "<title>Links</title><h1><a href=\"visited.htm\">VISITED LINK</a></h1>"
                           "<h1><a href=\"never.htm\">NEVER VISITED</a></h1>");
        filetest::WriteAll(dir + "\\later.htm", "<title>Later</title><p>followed from back.htm");
        filetest::WriteAll(dir + "\\back.htm",
                           "<title>Back</title><h1><a href=\"later.htm\">FOLLOWED LATER</a></h1>"
                           "<h1><a href=\"never.htm\">NEVER VISITED</a></h1>");
    }
    // The links page shown and painted: polls until the text of the plain
    // link colour is on the screen (every page here has one such link).
    Counts ShowLinks(bool expectVisited, const char *url = kLinks)
    {
        Counts counts;
        if (!Show(url)) return counts;
        return Painted(expectVisited);
    }
    Counts Painted(bool expectVisited)
    {
        Counts counts;
        dlgtest::PumpUntil([&] {
            RedrawWindow(win->docWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            counts = CountColours(win->docWindow);
            return counts.plain > 100 && (!expectVisited || counts.visited > 100);
        }, 10000);
        return counts;
    }
};

} // namespace

TEST_F(Visited, FirstRunVisitsAPage)
{
    char path[PREF_PATH_SIZE];
    ASSERT_EQ(Path_HistoryFile(path, sizeof path), 0);
    DeleteFileA(path);
    // Nothing visited yet: both links in the plain colour.
    Counts before = ShowLinks(false);
    printf("first run: window %dx%d, visited colour %d, link colour %d\n", before.width,
           before.height, before.visited, before.plain);
    EXPECT_EQ(before.visited, 0);
    EXPECT_GT(before.plain, 200);
    dlgtest::Shot(frame, "links_before_visit");
    FormattedDoc *doc = Show(kVisited);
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
    ASSERT_GE(StrTab_Find(GHist_Table(), kVisited, nullptr, nullptr), 0);
    EXPECT_LT(StrTab_Find(GHist_Table(), kNever, nullptr, nullptr), 0);
    ASSERT_NE(g_Prefs.visitedAnchorColor, g_Prefs.anchorColor);
    Counts after = ShowLinks(true);
    printf("next run: window %dx%d, visited colour %d, link colour %d\n", after.width,
           after.height, after.visited, after.plain);
    dlgtest::Shot(frame, "visited_links");
    // Both headings' text is drawn, each in its own colour.
    EXPECT_GT(after.visited, 100);
    EXPECT_GT(after.plain, 100);
}

TEST_F(Visited, BackShowsTheLinkJustFollowedAsVisited)
{
    char path[PREF_PATH_SIZE];
    ASSERT_EQ(Path_HistoryFile(path, sizeof path), 0);
    Counts before = ShowLinks(false, kBack);
    EXPECT_EQ(before.visited, 0);
    FormattedDoc *back = win->currentDoc;
    ASSERT_NE(back, nullptr);
    ASSERT_NE(Show(kLater), nullptr);
    // Back shows the page the window keeps, not a new load of it.
    SessHist_Back(win);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(win->currentDoc, back);
    Counts after = Painted(true);
    printf("after Back: visited colour %d, link colour %d\n", after.visited, after.plain);
    dlgtest::Shot(frame, "visited_after_back");
    EXPECT_GT(after.visited, 100);
    EXPECT_GT(after.plain, 100);
    int visitedLinks = 0;
    for (int32_t i = 0; i < back->elements.count; i++) {
        const DocElement &e = back->elements.data[i];
        if ((e.flags & DOC_FLAG_LINK) && (e.flags & DOC_FLAG_VISITED)) visitedLinks++;
    }
    EXPECT_GT(visitedLinks, 0);
}
