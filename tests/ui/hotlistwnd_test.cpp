// The hotlist and history windows driven by real clicks and keys, with the
// program's own loop: list order, Go To, the delete-selection rules, Edit,
// Export then open, and positions kept in the ini file and clamped.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "../protocols/file_test_util.h"
#include "core/prefs_ini.h"
#include "core/strtab.h"
#include "dialog_util.h"
#include "document/style.h"
#include "input_util.h"
#include "resources/dlgids.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/hotlistwnd.h"
#include "ui/view.h"

namespace {

using dlgtest::ItemText;
using dlgtest::PumpUntil;
using dlgtest::Text;

std::vector<std::string> Lines(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_HOTLIST_LIST);
    std::vector<std::string> lines;
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[1100] = "";
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        lines.push_back(text);
    }
    return lines;
}

int Selection(HWND dialog)
{
    return (int)SendDlgItemMessageA(dialog, IDC_HOTLIST_LIST, LB_GETCURSEL, 0, 0);
}

// A real click on a line of the list.
void ClickLine(HWND dialog, int line, bool twice = false)
{
    HWND list = GetDlgItem(dialog, IDC_HOTLIST_LIST);
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, (WPARAM)line, (LPARAM)&r);
    POINT at = inputtest::MouseTo(list, 20, (r.top + r.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return inputtest::PointerAt(at); }, 3000));
    for (int n = 0; n < (twice ? 2 : 1); n++) {
        inputtest::MouseButton(false);
        inputtest::MouseButton(true);
    }
    ASSERT_TRUE(PumpUntil([&] { return Selection(dialog) == line; }, 3000)) << line;
}

void Click(HWND dialog, int id)
{
    dlgtest::ClickControl(GetDlgItem(dialog, id));
    dlgtest::PumpFor(200);
}

class HotlistWnd : public filetest::BrowserEnv {
protected:
    HWND frame = nullptr;
    std::string dir;

    void SetUp() override
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        BrowserEnv::SetUp();
        // Pages opened by Go To and Export are laid out and painted.
        App_InstallDocumentHosts();
        if (!Style_Get()) {
            ASSERT_EQ(0, Style_CreateDefault());
        }
        ASSERT_TRUE(Win_CreateFrameAndDoc(win));
        frame = win->frame;
        // Beside the tool windows, which open at the top left: a click meant
        // for them must not land on the frame.
        SetWindowPos(frame, nullptr, 520, 0, 640, 560, SWP_NOZORDER);
        ShowWindow(frame, SW_SHOW);
        SetForegroundWindow(frame);
        dir = "C:\\hotlist windows";
        CreateDirectoryA(dir.c_str(), nullptr);
        strcpy(g_Prefs.hotlistFile, (dir + "\\hotlist.htm").c_str());
        Hotlist_FreeFolder(nullptr);
        GHist_Free();
        Hotlist_SetChangeHooks(HotlistWnd_RefreshHotlist, HotlistWnd_RefreshHistory);
        for (const char *section : {"Hotlist Window", "History Window"}) {
            Pref_WriteString(section, "x", nullptr);
            Pref_WriteString(section, "y", nullptr);
        }
    }
    void TearDown() override
    {
        for (HWND w : {HotlistWnd_Hotlist(), HotlistWnd_History()})
            if (w) SendMessageA(w, WM_CLOSE, 0, 0);
        BrowserEnv::TearDown();
    }
    HWND Open(int kind)
    {
        HotlistWnd_Open(kind);
        HWND w = kind ? HotlistWnd_History() : HotlistWnd_Hotlist();
        EXPECT_NE(w, nullptr);
        if (w) {
            SetForegroundWindow(w);
            PumpUntil([w] { return GetForegroundWindow() == w; }, 3000);
        }
        return w;
    }
    std::string PageURL(const std::string &name)
    {
        filetest::WriteAll(dir + "\\" + name, "<title>" + name + "</title><p>" + name);
        return "file:///C|/hotlist%20windows/" + name;
    }
};

} // namespace

TEST_F(HotlistWnd, NewestItemOnTopAndTheDeleteSelectionRules)
{
    Hotlist_Add("First", PageURL("a.htm").c_str());
    Hotlist_Add("Second", PageURL("b.htm").c_str());
    HWND w = Open(HOTLISTWND_HOTLIST);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(w), "Hotlist");
    // Added while open: on top at once.
    Hotlist_Add("Third", PageURL("c.htm").c_str());
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_EQ(Selection(w), 0);
    EXPECT_EQ(ItemText(w, IDC_HOTLIST_URL), "file:///C|/hotlist%20windows/c.htm");
    dlgtest::Shot(w, "hotlist_window");

    ClickLine(w, 2);
    EXPECT_EQ(ItemText(w, IDC_HOTLIST_URL), "file:///C|/hotlist%20windows/a.htm");
    Click(w, IDC_HOTLIST_DELETE);
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Third", "Second"}));
    EXPECT_EQ(Selection(w), 1); // the new last line
    EXPECT_EQ(filetest::ReadAll(g_Prefs.hotlistFile).find("a.htm"), std::string::npos);

    ClickLine(w, 0);
    Click(w, IDC_HOTLIST_DELETE);
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Second"}));
    Click(w, IDC_HOTLIST_DELETE);
    EXPECT_TRUE(Lines(w).empty());
    EXPECT_EQ(Selection(w), LB_ERR);
    for (int id : {IDC_HOTLIST_DELETE, IDC_HOTLIST_GOTO, IDC_HOTLIST_EDIT, IDC_HOTLIST_EXPORT})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, id))) << id;
    EXPECT_EQ(ItemText(w, IDC_HOTLIST_URL), "");
}

TEST_F(HotlistWnd, GoToByDoubleClickAndByEnter)
{
    Hotlist_Add("Page A", PageURL("a.htm").c_str());
    Hotlist_Add("Page B", PageURL("b.htm").c_str());
    HWND w = Open(HOTLISTWND_HOTLIST);
    ASSERT_NE(w, nullptr);
    ClickLine(w, 1, true);
    ASSERT_TRUE(PumpUntil([&] { return win->currentDoc && !win->loading; }));
    EXPECT_STREQ(win->currentDoc->url, "file:///C|/hotlist%20windows/a.htm");

    SetForegroundWindow(w);
    PumpUntil([w] { return GetForegroundWindow() == w; }, 3000);
    ClickLine(w, 0);
    dlgtest::PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] {
        return win->currentDoc && !win->loading &&
               strcmp(win->currentDoc->url, "file:///C|/hotlist%20windows/b.htm") == 0;
    }));
    EXPECT_EQ(GetForegroundWindow(), frame);
}

TEST_F(HotlistWnd, EditReplacesTheEntryInPlace)
{
    Hotlist_Add("Old title", "http://old.example/");
    Hotlist_Add("Other", "http://other.example/");
    HWND w = Open(HOTLISTWND_HOTLIST);
    ASSERT_NE(w, nullptr);
    ClickLine(w, 1);
    Click(w, IDC_HOTLIST_EDIT);
    HWND edit = dlgtest::WaitForCaption("Edit Hotlist Entry");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_EQ(ItemText(edit, IDC_EDIT_HOTLIST_TITLE), "Old title");
    EXPECT_EQ(ItemText(edit, IDC_EDIT_HOTLIST_URL), "http://old.example/");
    EXPECT_EQ(SendDlgItemMessageA(edit, IDC_EDIT_HOTLIST_TITLE, EM_GETLIMITTEXT, 0, 0), 256);
    EXPECT_EQ(SendDlgItemMessageA(edit, IDC_EDIT_HOTLIST_URL, EM_GETLIMITTEXT, 0, 0), 1025);
    dlgtest::Shot(edit, "edit_hotlist_entry");
    // The title field has the focus with its text selected: typing replaces it.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(edit, IDC_EDIT_HOTLIST_TITLE); }));
    dlgtest::TypeText("New & \"title\"");
    dlgtest::PressKey(VK_TAB);
    dlgtest::TypeText("http://new.example/");
    dlgtest::PumpFor(200);
    dlgtest::PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(edit) && Lines(w)[1] == "New & \"title\""; }));
    EXPECT_TRUE(IsWindowEnabled(w));
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Other", "New & \"title\""}));
    EXPECT_EQ(Selection(w), 1);
    StrTab *folder = Hotlist_CurrentFolder();
    EXPECT_EQ(StrTab_Find(folder, "http://new.example/", nullptr, nullptr), 0); // same place
    EXPECT_NE(filetest::ReadAll(g_Prefs.hotlistFile)
                  .find("<a href=\"http://new.example/\">New &amp; &quot;title&quot;</a><br>"),
              std::string::npos);

    // The second line's URL edited to another and OK pressed.
    auto editURL = [&](const char *url) {
        ClickLine(w, 1);
        Click(w, IDC_HOTLIST_EDIT);
        HWND dialog = dlgtest::WaitForCaption("Edit Hotlist Entry");
        ASSERT_NE(dialog, nullptr);
        SetDlgItemTextA(dialog, IDC_EDIT_HOTLIST_URL, url);
        Click(dialog, IDOK);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog) && IsWindowEnabled(w); }));
    };
    // Edited to the URL of another entry: nothing changes.
    editURL("http://other.example/");
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Other", "New & \"title\""}));
    EXPECT_EQ(StrTab_Find(folder, "http://new.example/", nullptr, nullptr), 0);

    // An edited URL keeps its user name but no password, in the list and the file.
    editURL("ftp://tester:s3cr3t@host/file");
    EXPECT_EQ(StrTab_Find(folder, "ftp://tester@host/file", nullptr, nullptr), 0);
    EXPECT_EQ(filetest::ReadAll(g_Prefs.hotlistFile).find("s3cr3t"), std::string::npos);

    // Cancel changes nothing either.
    Click(w, IDC_HOTLIST_EDIT);
    edit = dlgtest::WaitForCaption("Edit Hotlist Entry");
    ASSERT_NE(edit, nullptr);
    Click(edit, IDCANCEL);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(edit) && IsWindowEnabled(w); }));
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Other", "New & \"title\""}));
}

TEST_F(HotlistWnd, HistoryNewestFirstWithoutEdit)
{
    GHist_Add("http://one.example/", "One", 1000);
    GHist_Add("http://two.example/", "Two", 3000);
    GHist_Add("http://three.example/", "Three", 2000);
    HWND w = Open(HOTLISTWND_HISTORY);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(w), "History");
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Two", "Three", "One"}));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, IDC_HOTLIST_EDIT)));
    RECT editAt, exportAt;
    GetWindowRect(GetDlgItem(w, IDC_HOTLIST_EDIT), &editAt);
    GetWindowRect(GetDlgItem(w, IDC_HOTLIST_EXPORT), &exportAt);
    EXPECT_EQ(exportAt.left, editAt.left);
    // A visit while it is open comes first.
    GHist_Add("http://four.example/", "Four", 4000);
    EXPECT_EQ(Lines(w)[0], "Four");
    dlgtest::Shot(w, "history_window");
    ClickLine(w, 3);
    Click(w, IDC_HOTLIST_DELETE);
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"Four", "Two", "Three"}));
    EXPECT_EQ(Selection(w), 2);
    EXPECT_EQ(StrTab_Find(GHist_Table(), "http://one.example/", nullptr, nullptr), -1);
}

// Export answers the Save As dialog from another thread, once its name box
// is there; the files are removed first, as an overwrite prompt would wait.
TEST_F(HotlistWnd, ExportThenOpen)
{
    Hotlist_Add("Exported <item>", "http://exported.example/");
    HWND w = Open(HOTLISTWND_HOTLIST);
    ASSERT_NE(w, nullptr);
    std::string path = dir + "\\exported.htm";
    DeleteFileA(path.c_str());
    bool answered = false;
    std::thread answer([&] { answered = dlgtest::AnswerFileDialog("Export Hotlist", path, -1); });
    Click(w, IDC_HOTLIST_EXPORT);
    answer.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(PumpUntil([&] {
        return win->currentDoc && !win->loading &&
               strcmp(win->currentDoc->url, "file:///C|/hotlist%20windows/exported.htm") == 0;
    }));
    EXPECT_STREQ(win->currentDoc->title, "Hotlist");
    EXPECT_NE(filetest::ReadAll(path).find("Exported &lt;item&gt;"), std::string::npos);
    dlgtest::Shot(frame, "exported_hotlist_page");

    // The whole history, expired entries too.
    GHist_Add("http://ancient.example/", "Ancient", 1);
    HWND h = Open(HOTLISTWND_HISTORY);
    ASSERT_NE(h, nullptr);
    path = dir + "\\history.htm";
    DeleteFileA(path.c_str());
    answered = false;
    std::thread again([&] { answered = dlgtest::AnswerFileDialog("Export History", path, -1); });
    Click(h, IDC_HOTLIST_EXPORT);
    again.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(PumpUntil([&] {
        return win->currentDoc && !win->loading &&
               strcmp(win->currentDoc->url, "file:///C|/hotlist%20windows/history.htm") == 0;
    }));
    EXPECT_NE(filetest::ReadAll(path).find("name=\"1\">Ancient</a>"), std::string::npos);
}

TEST_F(HotlistWnd, PositionsAreKeptAndPulledOntoTheScreen)
{
    HWND w = Open(HOTLISTWND_HOTLIST);
    ASSERT_NE(w, nullptr);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0); // first open: top left
    EXPECT_EQ(r.top, 0);
    // Moved (a caption drag needs a window manager, which this display has
    // not): the window remembers where it went.
    SetWindowPos(w, nullptr, 170, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(PumpUntil([&] {
        RECT now;
        GetWindowRect(w, &now);
        return now.left == 170;
    }));
    GetWindowRect(w, &r);
    Click(w, IDCANCEL);
    ASSERT_TRUE(PumpUntil([] { return HotlistWnd_Hotlist() == nullptr; }));
    char text[16];
    Pref_ReadString("Hotlist Window", "x", "", text, sizeof text);
    EXPECT_EQ(atoi(text), r.left);
    Pref_ReadString("Hotlist Window", "y", "", text, sizeof text);
    EXPECT_EQ(atoi(text), r.top);
    w = Open(HOTLISTWND_HOTLIST);
    RECT again;
    GetWindowRect(w, &again);
    EXPECT_EQ(again.left, r.left);
    EXPECT_EQ(again.top, r.top);
    SendMessageA(w, WM_CLOSE, 0, 0);

    // Off the right edge and below the screen: pulled back inside.
    Pref_WriteString("History Window", "x", "5000");
    Pref_WriteString("History Window", "y", "4000");
    HWND h = Open(HOTLISTWND_HISTORY);
    ASSERT_NE(h, nullptr);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    SendMessageA(h, WM_CLOSE, 0, 0);
    Pref_WriteString("History Window", "x", "-40");
    Pref_WriteString("History Window", "y", "");
    h = Open(HOTLISTWND_HISTORY);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Opening again brings the same window forward.
    HotlistWnd_Open(HOTLISTWND_HISTORY);
    EXPECT_EQ(HotlistWnd_History(), h);
}

TEST(HotlistWndRules, LineMappingDeleteSelectionAndClamping)
{
    EXPECT_EQ(HotlistWnd_FolderIndex(3, 0), 2);
    EXPECT_EQ(HotlistWnd_FolderIndex(3, 2), 0);
    struct {
        int line, count, after;
    } deletes[] = {{2, 3, 1}, {0, 3, 0}, {1, 3, 1}, {0, 1, 0}};
    for (auto &d : deletes)
        EXPECT_EQ(HotlistWnd_SelectionAfterDelete(d.line, d.count), d.after) << d.line;
    struct {
        int position, size, screen, placed;
    } clamps[] = {{-100, 300, 1024, 0}, {900, 300, 1024, 724}, {10, 300, 1024, 10}, {0, 300, 1024, 0}};
    for (auto &c : clamps)
        EXPECT_EQ(HotlistWnd_ClampPosition(c.position, c.size, c.screen), c.placed) << c.position;
}
