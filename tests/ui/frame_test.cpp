// The frame: menu bar, accelerators, menu help, caption, the progress stack
// and the status bar, and the hand-off from a second start.
#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/task.h"
#include "document/doc.h"
#include "program_util.h"
#include "resources/cmdids.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Each test gets its own browser window record with a real frame, while the program around it
// starts once for the whole suite. TearDown reads the window member, so a test that closes that
// window must set it to null or to a new window.
class Frame : public ::testing::Test {
protected:
    WindowRecord *window = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartWindowedProgram());
    }
    void SetUp() override
    {
        window = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(Frame_Create(window));
    }
    // Progress frames go first, while their window still exists. Win_Close is then repeated on the
    // list head until the list is empty, which also catches windows the test opened itself.
    void TearDown() override
    {
        while (window && window->progress) Progress_Pop(window);
        while (g_WindowList) Win_Close(g_WindowList);
        // Messages left in the thread's queue would reach the next test. A WM_QUIT is taken out
        // but not passed on, so it cannot end a later message loop early.
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        }
    }
};

// Looks the item up by position, not by command id, so popups on the bar can be read too. Text
// beyond 127 characters is cut.
static std::string MenuText(HMENU menu, int position)
{
    char text[128] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// Item texts of a popup; "-" for a separator.
static std::vector<std::string> Items(HMENU popup)
{
    std::vector<std::string> items;
    // GetMenuItemCount gives -1 for a null popup, so a missing submenu yields an empty list and a
    // plain mismatch in the comparing test.
    for (int i = 0; i < GetMenuItemCount(popup); i++) {
        UINT state = GetMenuState(popup, i, MF_BYPOSITION);
        items.push_back(state & MF_SEPARATOR ? "-" : MenuText(popup, i));
    }
    return items;
}

TEST_F(Frame, MenuBarHoldsItsPopupsInOrder)
{
    HMENU bar = GetMenu(window->frame);
    ASSERT_NE(nullptr, bar);
    std::vector<std::string> names;
    for (int i = 0; i < GetMenuItemCount(bar); i++) names.push_back(MenuText(bar, i));
    EXPECT_EQ((std::vector<std::string>{"&File", "&Edit", "&Search", "&Navigate", "&Window",
                                        "&Help"}),
              names);
    EXPECT_EQ((std::vector<std::string>{"&New Window\tCtrl+N", "Open &URL...\tCtrl+U",
                                        "&Open Local...\tCtrl+O", "&Close\tAlt+F4",
                                        "&Save As...\tCtrl+S", "-", "Pa&ge Setup...",
                                        "&Print...\tCtrl+P", "-", "E&xit"}),
              Items(GetSubMenu(bar, 0)));
    EXPECT_EQ((std::vector<std::string>{"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V",
                                        "Select &All\tCtrl+A", "-", "&Find...\tCtrl+F",
                                        "Find A&gain\tCtrl+G", "-", "&View Source", "-",
                                        "P&references...", "&Helpers..."}),
              Items(GetSubMenu(bar, 1)));
    EXPECT_EQ((std::vector<std::string>{"Find Previous Highlight", "Find Next Highlight"}),
              Items(GetSubMenu(bar, 2)));
    EXPECT_EQ((std::vector<std::string>{"&Back\tCtrl+B", "&Forward", "Ho&me", "-",
                                        "H&istory...\tCtrl+Y", "&Hotlist...\tCtrl+H",
                                        "&Add Current to Hotlist", "-", "&Load Missing Images",
                                        "&Reload\tCtrl+R"}),
              Items(GetSubMenu(bar, 3)));
    EXPECT_EQ((std::vector<std::string>{"Corvex &Help Page\tF1", "-", "&About Corvex..."}),
              Items(GetSubMenu(bar, 5)));
    // The Window popup is not compared item by item; the test checks that the frame's own search
    // finds it at position 4.
    EXPECT_EQ(GetSubMenu(bar, 4), Frame_FindWindowMenu(bar));
    // Command ids of a few items.
    EXPECT_EQ(10u, GetMenuItemID(GetSubMenu(bar, 0), 9));
    // Ids are fixed numbers here rather than CMD_ names, so renumbering a command shows up as a
    // failure.
    EXPECT_EQ(54u, GetMenuItemID(GetSubMenu(bar, 2), 0));
    EXPECT_EQ(29u, GetMenuItemID(GetSubMenu(bar, 4), 1));
}

TEST_F(Frame, AcceleratorTable)
{
    HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(32513));
    ASSERT_NE(nullptr, table);
    ACCEL entries[64];
    int count = CopyAcceleratorTableA(table, entries, 64);
    // A fatal check, because the loop below indexes both arrays by count and wants has exactly 20
    // entries. Entries are compared by index, so their order in the resource counts too.
    ASSERT_EQ(20, count);
    // With flags 0 the key is a character code: 'N' - 64 is 78 - 64 = 14, the character that
    // Ctrl+N types. Ctrl+H is listed as a virtual key instead; its character would be 8, which
    // Backspace types as well.
    struct Want {
        BYTE flags;
        WORD key;
        WORD command;
    } wants[] = {
        {0, 'N' - 64, 2},     {0, 'U' - 64, 3},  {0, 'O' - 64, 4},  {0, 'S' - 64, 6},
        {0, 'P' - 64, 7},     {0, 'X' - 64, 11}, {FVIRTKEY | FSHIFT, VK_DELETE, 11},
        {0, 'C' - 64, 12},    {FVIRTKEY | FCONTROL, VK_INSERT, 12},
        {0, 'V' - 64, 13},    {FVIRTKEY | FSHIFT, VK_INSERT, 13},
        {0, 'A' - 64, 14},    {0, 'F' - 64, 15}, {0, 'G' - 64, 16}, {0, 'B' - 64, 20},
        {0, 'Y' - 64, 23},    {FVIRTKEY | FCONTROL, 'H', 24},       {0, 'R' - 64, 27},
        {FVIRTKEY, VK_F1, 30}, {FVIRTKEY | FCONTROL, VK_TAB, 44},
    };
    for (int i = 0; i < count; i++) {
        // Bit 0x80 only marks the last entry of an accelerator resource and is masked out, so the
        // final entry compares like the others.
        EXPECT_EQ(wants[i].flags, entries[i].fVirt & ~0x80) << i;
        EXPECT_EQ(wants[i].key, entries[i].key) << i;
        EXPECT_EQ(wants[i].command, entries[i].cmd) << i;
    }
    DestroyAcceleratorTable(table);
}

TEST_F(Frame, MenuHelpShowsEachItemsTextOnceAndClearsOnClose)
{
    HMENU bar = GetMenu(window->frame);
    struct Case {
        int item;
        const char *text;
    } cases[] = {
        {2, "Open a new window"},
        {15, "Search for a word or phrase in the current document"},
        {43, "Interrupt current operation"},
        {60, "Activate this window"}, // every window entry
        {57, "Activate this window"},
        {52, "Find the first <HL> in document"},
    };
    for (const Case &c : cases) {
        // MF_STRING is 0, so the high word carries no flags and the low word is read as a command
        // id. The message is sent, not posted, so the text is already set when the next line reads
        // it.
        SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(c.item, MF_STRING), (LPARAM)bar);
        EXPECT_STREQ(c.text, BHBar_CurrentText(window)) << c.item;
    }
    // The same key again draws nothing.
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(CMD_OPEN_URL, MF_STRING), (LPARAM)bar);
    // The draw counter is the only way to tell a skipped redraw from a repeated one, as the text
    // reads the same in both cases.
    int draws = BHBar_TextDraws();
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(CMD_OPEN_URL, MF_STRING), (LPARAM)bar);
    EXPECT_EQ(draws, BHBar_TextDraws());
    // A popup and the closing menu clear the text.
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(0, MF_POPUP), (LPARAM)bar);
    EXPECT_STREQ("", BHBar_CurrentText(window));
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(CMD_OPEN_URL, MF_STRING), (LPARAM)bar);
    // Flags of 0xFFFF with a null menu handle are how Windows reports that the menu has closed.
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(FRAME_HELP_NONE, Frame_LastHelpKey());
    EXPECT_STREQ("", BHBar_CurrentText(window));
}

TEST_F(Frame, BlockedWindowGreysItsCommands)
{
    HMENU bar = GetMenu(window->frame);
    // Level 3 is the level that blocks input. Greying is worked out when the menu is about to
    // open, so WM_INITMENU has to be sent before the states are read.
    Progress_Push(window, 3, "Accessing URL: http://h/");
    SendMessageA(window->frame, WM_INITMENU, (WPARAM)bar, 0);
    for (UINT id : {2u, 10u, 12u, 27u, 31u, 53u})
        EXPECT_TRUE(GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) << id;
    // For an id that is not in the menu GetMenuState returns all bits set, so this loop also fails
    // when one of these items is missing.
    for (UINT id : {11u, 19u, 28u, 54u})
        EXPECT_FALSE(GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) << id;
    // The menu bar cannot be opened meanwhile.
    RECT r;
    GetWindowRect(window->frame, &r);
    // WM_NCHITTEST takes screen coordinates, hence the window rectangle as the base. With a
    // caption of 23 and a menu of 20 pixels, the point lies 23 + 10 + 4 = 37 pixels below the top
    // edge, inside the menu bar.
    POINT menu = {r.left + 20, r.top + GetSystemMetrics(SM_CYCAPTION) +
                                   GetSystemMetrics(SM_CYMENU) / 2 + 4};
    EXPECT_EQ(HTERROR,
              SendMessageA(window->frame, WM_NCHITTEST, 0, MAKELPARAM(menu.x, menu.y)));
    // The same point must answer normally once the blocking frame is gone, which shows that the
    // level and not the position caused HTERROR.
    Progress_Pop(window);
    EXPECT_NE(HTERROR,
              SendMessageA(window->frame, WM_NCHITTEST, 0, MAKELPARAM(menu.x, menu.y)));
}

TEST_F(Frame, CaptionText)
{
    EXPECT_STREQ("(No Document)", Win_TitleText(window));
    FormattedDoc *doc = new FormattedDoc();
    // The two sides of the length limit: 48 characters stay whole, while 49 are cut to the first
    // 45 plus three dots, which is 48 again.
    std::string t48(48, 't'), t49 = std::string(45, 'a') + "bcde";
    char url[] = "http://example.com/page.html";
    // The order of choice is title, then URL, then "Untitled". An empty title counts as none, as
    // the third case shows.
    struct Case {
        const char *title;
        char *url;
        std::string want;
    } cases[] = {
        {t48.c_str(), nullptr, t48},
        {t49.c_str(), nullptr, std::string(45, 'a') + "..."},
        {"", url, "http://example.com/page.html"},
        {nullptr, nullptr, "Untitled"},
    };
    window->currentDoc = doc;
    for (const Case &c : cases) {
        doc->title = (char *)c.title;
        doc->url = c.url;
        EXPECT_EQ(c.want, Win_TitleText(window));
    }
    doc->title = (char *)"Short";
    Win_UpdateTitle(window);
    char caption[64];
    GetWindowTextA(window->frame, caption, sizeof caption);
    EXPECT_STREQ("Short", caption);
    // The title and URL point at literals and local buffers that the document does not own, so
    // they are detached before the delete. The window lets go of the document first, or TearDown
    // would close a window with a dangling pointer.
    window->currentDoc = nullptr;
    doc->title = nullptr;
    doc->url = nullptr;
    delete doc;
}

TEST_F(Frame, HidingTheCaptionRemovesTheSizingBorderToo)
{
    LONG_PTR style = GetWindowLongPtrA(window->frame, GWL_STYLE);
    EXPECT_EQ((LONG_PTR)(WS_CAPTION | WS_THICKFRAME), style & (WS_CAPTION | WS_THICKFRAME));
    // The call returns 1 for a window and 0 for null, as the last line of this test checks. The
    // style bits are read again after each call because the earlier value is only a copy.
    EXPECT_EQ(1, Frame_ShowTitleBar(window, 0));
    style = GetWindowLongPtrA(window->frame, GWL_STYLE);
    EXPECT_EQ(0, style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_EQ(0, window->showTitle);
    Frame_ShowTitleBar(window, 1);
    style = GetWindowLongPtrA(window->frame, GWL_STYLE);
    EXPECT_EQ((LONG_PTR)(WS_CAPTION | WS_THICKFRAME), style & (WS_CAPTION | WS_THICKFRAME));
    // The menu bar comes back as the frame's own menu.
    HMENU menu = GetMenu(window->frame);
    // Hiding only detaches the menu. The handle taken before must come back, so a menu destroyed
    // and built anew would fail here.
    Frame_ShowMenu(window, 0);
    EXPECT_EQ(nullptr, GetMenu(window->frame));
    Frame_ShowMenu(window, 1);
    EXPECT_EQ(menu, GetMenu(window->frame));
    EXPECT_EQ(0, Frame_ShowTitleBar(nullptr, 1));
}

// ------------------------------------------------------------ progress

static std::vector<UINT> g_barMessages;

// Stands in for the URL bar and records only the busy and idle notices, in the order they arrive.
// Everything else, window creation included, goes to the default procedure.
static LRESULT CALLBACK FakeURLBar(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == FRAME_MSG_BUSY || m == FRAME_MSG_IDLE) {
        g_barMessages.push_back(m);
        return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(Frame, ProgressStackDrivesTheStatusBar)
{
    ASSERT_NE(nullptr, window->statusBar);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FakeURLBar;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ShellTestURLBar";
    RegisterClassA(&wc);
    // A message-only window receives sent messages but never shows or takes part in the frame's
    // layout.
    window->urlBar = CreateWindowA("ShellTestURLBar", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
    g_barMessages.clear();

    Progress_Push(window, 3, "Accessing URL: http://h/");
    EXPECT_STREQ("Accessing URL: http://h/", BHBar_CurrentText(window));
    EXPECT_EQ(3, Progress_GetLevel(window));
    Progress_Push(window, 1, nullptr); // inherits the text, keeps the higher level
    EXPECT_STREQ("Accessing URL: http://h/", BHBar_CurrentText(window));
    EXPECT_EQ(3, Progress_GetLevel(window));
    Progress_SetText(window, -1, "Receiving HTML document: http://h/");
    EXPECT_STREQ("Receiving HTML document: http://h/", BHBar_CurrentText(window));
    // The last argument is how many frames to change, counted from the top. With 2 both the inner
    // and the outer frame drop from 3 to 1; with 1 the outer frame would still hold 3.
    Progress_SetLevel(window, 1, 2);
    EXPECT_EQ(1, Progress_GetLevel(window));
    EXPECT_EQ(1, window->progress->previous->level);
    // The new text was set on the top frame only, so the pop brings back the outer frame's own
    // text.
    Progress_Pop(window);
    EXPECT_STREQ("Accessing URL: http://h/", BHBar_CurrentText(window));
    Progress_Pop(window);
    EXPECT_STREQ("", BHBar_CurrentText(window));
    EXPECT_EQ(0, Progress_GetLevel(window));
    EXPECT_EQ(nullptr, window->progress);
    // Busy on every push and refresh, idle after the last pop.
    ASSERT_FALSE(g_barMessages.empty());
    EXPECT_EQ((UINT)FRAME_MSG_BUSY, g_barMessages.front());
    EXPECT_EQ((UINT)FRAME_MSG_IDLE, g_barMessages.back());
    // The fake bar is removed and the pointer cleared before TearDown closes the window, which
    // would otherwise still refer to it.
    DestroyWindow(window->urlBar);
    window->urlBar = nullptr;
}

TEST_F(Frame, MeterMovesForwardOnlyAndNestedFramesStartWhereTheParentStands)
{
    Progress_Push(window, 1, "a");
    // The arguments are start percent, end percent and the scale of the positions. Position 1000
    // of 2000 across 0 to 100 gives 50.
    Progress_SetRange(window, 0, 100, 2000);
    Progress_SetPosition(window, 1000);
    EXPECT_EQ(50, window->statusMeter);
    // 999 of 2000 comes to 49, below the 50 already shown. The call is dropped whole: the stored
    // position stays at 1000 as well.
    Progress_SetPosition(window, 999); // a lower percent draws nothing
    EXPECT_EQ(50, window->statusMeter);
    EXPECT_EQ(1000, window->progress->position);
    // A new range starts the meter afresh, so it may fall from 50 to 40. Only positions within one
    // range are held to moving forward.
    Progress_SetRange(window, 0, 100, 10);
    Progress_SetPosition(window, 4);
    EXPECT_EQ(40, window->statusMeter);
    Progress_Push(window, -1, "b");
    EXPECT_EQ(40, window->progress->start);
    EXPECT_EQ(100, window->progress->end);
    // The 0 to 100 given here is laid over the part the parent has left, 40 to 100. Position 1 of
    // 2 is therefore 40 + 60 * 1 / 2 = 70.
    Progress_SetRange(window, 0, 100, 2);
    Progress_SetPosition(window, 1);
    EXPECT_EQ(70, window->statusMeter);
    EXPECT_EQ(70, Progress_MapPosition(window->progress, 1));
    Progress_Pop(window);
    Progress_Pop(window);
    // Nothing to do without a window or without frames.
    Progress_SetPosition(nullptr, 5);
    Progress_SetPosition(window, 5);
    Progress_Pop(window);
    EXPECT_EQ(0, Progress_GetLevel(nullptr));
}

TEST_F(Frame, MeterAdvancesForContentLengthsBeyondThirtyTwoBitProducts)
{
    // 21474838 is the first even length whose product with 100 passes the 32-bit limit: 2147483800
    // against 2147483647. For the larger two even half the length overflows, so the percent needs
    // a wider type.
    const int32_t lengths[] = {21474838, 50000000, 2000000000}; // even: half is exact
    for (int32_t length : lengths) {
        SCOPED_TRACE(length);
        Progress_Push(window, 1, "big");
        Progress_SetRange(window, 0, 100, length);
        Progress_SetPosition(window, length / 2);
        EXPECT_EQ(50, window->statusMeter);
        Progress_SetPosition(window, length);
        EXPECT_EQ(100, window->statusMeter);
        Progress_Pop(window);
    }
}

// The meter follows a position moved one unit at a time (as the parser
// moves it after every character) exactly as the percent formula says, for
// scales below, at and above the meter's span and for nested frames.
TEST_F(Frame, MeterFollowsEveryUnitStep)
{
    struct Case {
        int32_t outerStart, scale;
    } cases[] = {{0, 1}, {0, 7}, {0, 100}, {0, 101}, {0, 4097}, {40, 3}, {40, 1000}, {99, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.outerStart << " " << c.scale);
        Progress_Push(window, 1, "outer");
        Progress_SetRange(window, 0, 100, 100);
        // The outer scale is 100, so the position equals the percent, and the inner frame starts
        // at exactly outerStart.
        Progress_SetPosition(window, c.outerStart);
        Progress_Push(window, -1, "inner");
        Progress_SetRange(window, 0, 100, c.scale);
        int32_t start = window->progress->start;
        for (int32_t p = 1; p <= c.scale; p++) {
            Progress_SetPosition(window, p);
            // Integer division rounds down. With start 40 and scale 3 the steps are 60, 80, 100;
            // with start 99 and scale 50 the meter stays at 99 until the last step reaches 100.
            ASSERT_EQ(window->statusMeter, start + (100 - start) * p / c.scale) << "position " << p;
        }
        Progress_Pop(window);
        Progress_Pop(window);
    }
}

TEST_F(Frame, FailedPushLeavesTheDdeDepthBalanced)
{
    window->ddeProgressDepth = 0;
    Progress_Push(window, 1, "outer");
    EXPECT_EQ(1, window->ddeProgressDepth);
    for (int n = 0; n < 2; n++) { // the frame, then its text
        // The number picks which of the coming allocations fails, 0 being the next one. The call
        // with -1 after the push disarms it, so no later allocation is hit.
        Mem_FailOnce(n);
        Progress_Push(window, 1, "inner");
        Mem_FailOnce(-1);
        EXPECT_EQ(1, window->ddeProgressDepth) << n;
        EXPECT_STREQ("outer", window->progress->text);
        // Callers pop once for each push without knowing whether it succeeded. This pop must use
        // up the failed push and leave both the outer frame and the depth of 1 alone.
        Progress_Pop(window); // its own pop
        EXPECT_EQ(1, window->ddeProgressDepth) << n;
    }
    Progress_Pop(window);
    EXPECT_EQ(0, window->ddeProgressDepth);
    EXPECT_EQ(nullptr, window->progress);
    Progress_Pop(window); // nothing left: the count stays at 0
    EXPECT_EQ(0, window->ddeProgressDepth);
}

// A pop matches the push it pairs with: the pop of a push that made no
// frame leaves the frame below in place, also with frames pushed over it.
TEST_F(Frame, PopOfAFailedPushKeepsTheFrameBelow)
{
    for (int n = 0; n < 2; n++) { // the frame, then its text
        SCOPED_TRACE(n);
        Progress_Push(window, 3, "outer");
        Mem_FailOnce(n);
        Progress_Push(window, 3, "failed");
        Mem_FailOnce(-1);
        // A good push on top of the failed one: the first pop must remove "inner" and the second
        // only settle the failure. A failure forgotten at this point would make the second pop
        // take "outer" and unblock input.
        Progress_Push(window, 1, "inner");
        ASSERT_NE(nullptr, window->progress);
        EXPECT_STREQ("inner", window->progress->text);
        Progress_Pop(window);
        Progress_Pop(window); // the failed push's own pop
        ASSERT_NE(nullptr, window->progress);
        EXPECT_STREQ("outer", window->progress->text);
        EXPECT_EQ(3, Progress_GetLevel(window)); // input stays blocked
        EXPECT_EQ(1, window->ddeProgressDepth);
        Progress_Pop(window);
        EXPECT_EQ(nullptr, window->progress);
        EXPECT_EQ(0, window->ddeProgressDepth);
        // With no frame below there is nothing to keep.
        Mem_FailOnce(n);
        Progress_Push(window, 1, "alone");
        Mem_FailOnce(-1);
        Progress_Pop(window);
        EXPECT_EQ(nullptr, window->progress);
        EXPECT_EQ(0, window->ddeProgressDepth);
    }
}

TEST_F(Frame, OverrideTextWinsUntilClearedAndTheSameTextDrawsOnce)
{
    Progress_Push(window, 1, "loading");
    // Text set directly on the bar lies over the progress text without replacing it, so an empty
    // string uncovers "loading" again.
    BHBar_SetText(window, "http://h/link");
    EXPECT_STREQ("http://h/link", BHBar_CurrentText(window));
    int draws = BHBar_TextDraws();
    BHBar_SetText(window, "http://h/link");
    EXPECT_EQ(draws, BHBar_TextDraws());
    BHBar_SetText(window, "");
    EXPECT_STREQ("loading", BHBar_CurrentText(window));
    // Level 3 clears the override.
    BHBar_SetText(window, "http://h/link");
    Progress_SetLevel(window, 3, 1);
    EXPECT_STREQ("loading", BHBar_CurrentText(window));
    // Hiding the bar forgets it.
    BHBar_Show(window, 0);
    EXPECT_EQ(nullptr, window->statusBar);
    EXPECT_EQ(0, window->showStatusBar);
    // With the bar hidden there is nowhere to keep an override, so the text is dropped and the
    // progress text remains the current one.
    BHBar_SetText(window, "ignored");
    EXPECT_STREQ("loading", BHBar_CurrentText(window));
    BHBar_Show(window, 1);
    EXPECT_NE(nullptr, window->statusBar);
    Progress_Pop(window);
}

// ------------------------------------------------------------ second start

TEST_F(Frame, ASecondStartHandsItsDocumentToTheRunningCopy)
{
    int before = Win_Count();
    // The running copy is this very process, found through the fixture's window. The line is an
    // array because the function takes a writable string.
    char line[] = "-nosplash http://example.com/second";
    EXPECT_EQ(1, App_ActivatePrevInstance(line));
    EXPECT_EQ(before + 1, Win_Count()); // a new window on the document
    // Without a document only the frame comes forward.
    char empty[] = "-nosplash";
    // Cleared so that nothing the first command line may have left there counts as a document of
    // the second.
    memset(&g_Startup, 0, sizeof g_Startup);
    EXPECT_EQ(1, App_ActivatePrevInstance(empty));
    EXPECT_EQ(before + 1, Win_Count());
    while (g_WindowList) Win_Close(g_WindowList);
    // With all windows closed there is no copy to hand over to, and the result 0 tells the caller
    // to go on starting.
    EXPECT_EQ(0, App_ActivatePrevInstance(line));
}

// ------------------------------------------------------------ commands

#include "core/strtab.h"
#include "ui/errwin.h"

// The parameter is the std::string to append to. Returning TRUE keeps the enumeration going
// through the remaining children.
static BOOL CALLBACK AppendChildText(HWND child, LPARAM out)
{
    char text[4096];
    GetWindowTextA(child, text, sizeof text);
    *(std::string *)out += text;
    return TRUE;
}

// Everything the Errors windows and the pending text hold.
static std::string ReportedText(void)
{
    // A reported error may sit in the pending text or already in an Errors window, so both are
    // gathered and the tests need not know which.
    std::string all = ErrWin_PendingText() ? ErrWin_PendingText() : "";
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->errorsWindow) EnumChildWindows(w->errorsWindow, AppendChildText, (LPARAM)&all);
    return all;
}

TEST_F(Frame, CustomURLMenuAndLaunchFailures)
{
    // The menu bar is built when the frame is created, so the fixture's window is replaced by one
    // made after the preferences are set.
    Win_Close(window);
    g_Prefs.customURLMenuEnabled = 1;
    strcpy(g_Prefs.customURLMenuName, "&Places");
    ASSERT_EQ(0, StrTab_Init(&g_Prefs.customURLs));
    StrTab_Add(&g_Prefs.customURLs, "Home", "http://h/", 0);
    StrTab_Add(&g_Prefs.customURLs, "Line", "-", 0);
    StrTab_Add(&g_Prefs.customURLs, "Run", "+no_such_program_7q.exe", 0);
    StrTab_Add(&g_Prefs.customURLs, "RunDir", "+C:\\nowhere\\no_such_7q.exe", 0);
    window = Win_New(WIN_KIND_BROWSER);
    ASSERT_TRUE(Frame_Create(window));
    // Switched off at once, also ahead of any fatal check below, so that frames of later tests
    // have the plain menu bar. The frame just made keeps its menu.
    g_Prefs.customURLMenuEnabled = 0;

    HMENU bar = GetMenu(window->frame);
    EXPECT_EQ("&Places", MenuText(bar, 3));
    EXPECT_EQ("&Navigate", MenuText(bar, 4));
    HMENU places = GetSubMenu(bar, 3);
    EXPECT_EQ((std::vector<std::string>{"Home", "-", "Run", "RunDir"}), Items(places));
    // An id is the first custom id plus the entry's index. The separator uses up an index too, so
    // the fourth entry has 32544 + 3 = 32547.
    EXPECT_EQ(32544u, GetMenuItemID(places, 0));
    EXPECT_EQ(32547u, GetMenuItemID(places, 3));

    // An entry's help is its value.
    SendMessageA(window->frame, WM_MENUSELECT, MAKEWPARAM(CMD_CUSTOM_FIRST + 2, MF_STRING),
                 (LPARAM)bar);
    EXPECT_STREQ("+no_such_program_7q.exe", BHBar_CurrentText(window));

    // A leading plus sign makes the value a program to run and is left out of the message. A bare
    // name gets the advice about the path, a name with a directory the one about that directory.
    SendMessageA(window->frame, WM_COMMAND, CMD_CUSTOM_FIRST + 2, 0);
    EXPECT_NE(std::string::npos,
              ReportedText().find("Unable to launch program 'no_such_program_7q.exe'.  Please "
                                  "make sure it is in your path."));
    SendMessageA(window->frame, WM_COMMAND, CMD_CUSTOM_FIRST + 3, 0);
    EXPECT_NE(std::string::npos,
              ReportedText().find("Unable to launch program 'C:\\nowhere\\no_such_7q.exe'.  "
                                  "Please make sure it exists in the specified directory."));
    // A document command without a document window cannot be forwarded.
    SendMessageA(window->frame, WM_COMMAND, CMD_COPY, 0);
    EXPECT_NE(std::string::npos,
              ReportedText().find("CC_Forward: unable to forward message 0xc."));
    // Zeroed after the free, so the global preferences hold no pointers to released entries.
    StrTab_Free(&g_Prefs.customURLs);
    memset(&g_Prefs.customURLs, 0, sizeof g_Prefs.customURLs);
}

TEST_F(Frame, CloseCommandClosesTheWindow)
{
    HWND frame = window->frame;
    Win_New(WIN_KIND_BROWSER); // a second record keeps the program from exiting
    // The window may go only after further messages are handled, so the loop below pumps them for
    // up to ten seconds. The handle was saved because the record cannot be read once the window
    // has closed.
    SendMessageA(frame, WM_COMMAND, CMD_CLOSE, 0);
    MSG m;
    DWORD start = GetTickCount();
    while (IsWindow(frame) && GetTickCount() - start < 10000) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        // Sleeps until a message arrives or 20 ms pass, so the loop neither spins nor misses its
        // deadline.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_FALSE(IsWindow(frame));
    // The record is gone, and TearDown would otherwise read its progress field.
    window = nullptr;
}

TEST_F(Frame, ProgramIconAndBusyCursorAreResources)
{
    EXPECT_NE(nullptr, LoadIconA(g_App.instance, MAKEINTRESOURCEA(IDI_PROGRAM)));
    EXPECT_NE(nullptr, LoadCursorA(g_App.instance, MAKEINTRESOURCEA(IDCUR_BUSY)));
    EXPECT_NE(0, (LONG_PTR)GetClassLongPtrA(window->frame, GCLP_HICON));
}

static int g_menuSteps;
static bool g_inMenu;
static bool g_ranInMenu;

// Finishes after one step, so the expected count is exactly 1. A call with TASK_ABORT is a
// cancellation and is not counted as a run.
static int32_t MenuStep(LoadContext *, int32_t state, void **)
{
    if (state == TASK_ABORT) return TASK_DONE;
    g_menuSteps++;
    g_ranInMenu = g_inMenu;
    return TASK_DONE;
}

static void CALLBACK CloseMenuTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EndMenu();
}

// A menu held open runs its own loop; the frame's idle notice keeps the
// tasks going meanwhile.
TEST_F(Frame, TasksRunWhileAMenuIsHeldOpen)
{
    ShowWindow(window->frame, SW_SHOWNORMAL);
    g_menuSteps = 0;
    g_ranInMenu = false;
    ASSERT_NE(nullptr, Task_Start(MenuStep, nullptr, window));
    HMENU popup = GetSubMenu(GetMenu(window->frame), 0);
    ASSERT_NE(nullptr, popup);
    SetForegroundWindow(window->frame);
    // Nothing may wait when the menu goes idle, or the pump leaves at once.
    MSG m;
    UpdateWindow(window->frame);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    // The timer has no window, so its callback is called when the menu's own loop dispatches
    // WM_TIMER. It ends the menu after a second; without it TrackPopupMenu would wait for a user.
    UINT_PTR closer = SetTimer(nullptr, 0, 1000, CloseMenuTimer);
    g_inMenu = true;
    TrackPopupMenu(popup, TPM_RETURNCMD | TPM_LEFTALIGN, 10, 10, 0, window->frame, nullptr);
    g_inMenu = false;
    KillTimer(nullptr, closer);
    EXPECT_EQ(1, g_menuSteps);
    EXPECT_TRUE(g_ranInMenu);
}

static WNDPROC g_frameProc;
static std::vector<int> g_frameCommands;

// Takes the commands away from the frame, so that command 2 is only noted and no new window opens.
// Other messages go on to the frame's own procedure.
static LRESULT CALLBACK RecordCommands(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_COMMAND) {
        g_frameCommands.push_back(LOWORD(wp));
        return 0;
    }
    return CallWindowProcA(g_frameProc, w, m, wp, lp);
}

static INT_PTR CALLBACK PlainDialog(HWND, UINT m, WPARAM, LPARAM)
{
    return m == WM_INITDIALOG;
}

// Keys typed in a modeless dialog: its accelerators go to the frame that
// owns it. Ctrl+N is command 2, which the dialog itself would take as
// IDCANCEL.
TEST_F(Frame, ModelessDialogKeysGoToItsFrame)
{
    // The three zero words must follow the template directly: no menu, the standard dialog class
    // and an empty title. The item count is zero too, so the dialog has no controls.
    struct {
        DLGTEMPLATE t;
        WORD menu, cls, title;
    } tmpl = {};
    tmpl.t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    tmpl.t.cx = 100;
    tmpl.t.cy = 50;
    // The frame is given as the owner, which is how the message loop can tell where the dialog's
    // accelerators belong.
    HWND dialog = CreateDialogIndirectParamA(g_App.instance, &tmpl.t, window->frame, PlainDialog, 0);
    ASSERT_NE(nullptr, dialog);
    g_frameCommands.clear();
    g_frameProc = (WNDPROC)SetWindowLongPtrA(window->frame, GWLP_WNDPROC, (LONG_PTR)RecordCommands);
    HACCEL saved = g_App.accelerators;
    g_App.accelerators = LoadAcceleratorsA(g_App.instance, MAKEINTRESOURCEA(IDR_FRAME_ACCEL));
    App_ActiveDialog = dialog;
    PostMessageA(dialog, WM_CHAR, 'N' - '@', 0);
    // WM_QUIT is delivered only once the posted messages are used up, so the loop handles the key
    // first and then returns.
    PostQuitMessage(0);
    App_MessageLoop();
    App_ActiveDialog = nullptr;
    g_App.accelerators = saved;
    SetWindowLongPtrA(window->frame, GWLP_WNDPROC, (LONG_PTR)g_frameProc);
    // Had the key been taken as IDCANCEL, the frame would have seen no command. The list must hold
    // exactly one entry, so a key handled twice fails as well.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(std::vector<int>{2}, g_frameCommands);
    DestroyWindow(dialog);
}
