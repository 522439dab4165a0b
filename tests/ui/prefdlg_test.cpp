// The Preferences dialog: every page loads its settings, every control is
// written on OK (read back by tests/ui/prefdlg_ini_check.py with Python's
// ini reader), Cancel keeps the settings, Set Color and Select Directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../protocols/file_test_util.h"
#include "core/modalsem.h"
#include "dialog_util.h"
#include "protocols/dcache.h"
#include "../protocols/cache_test_util.h"
#include "resources/dlgids.h"
#include "ui/frame.h"
#include "ui/prefdlg.h"

namespace {

using dlgtest::ItemText;
using dlgtest::PumpUntil;

// Drives the real Preferences dialog through window messages: each test opens it over the
// fixture's frame, reads or sets controls by page index and control ID, and ends it with OK or
// Cancel. The results are then read from the global g_Prefs, from the windows or from the disk
// cache. PrefDlg_Show returns while the dialog is still up, so a test can work on the pages before
// it calls Close. The global g_ModalSem is held from opening to closing, so one dialog must be
// gone before the next can open.
class Preferences : public filetest::FrameEnv {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test at once, perhaps with the dialog still up. It is closed
        // here, before the base class clears away its own windows.
        if (PrefDlg_Window()) SendMessageA(PrefDlg_Window(), WM_CLOSE, 0, 0);
        PumpUntil([] { return PrefDlg_Window() == nullptr; }, 3000);
        cachetest::Stop();
        g_Prefs.diskCacheEnabled = 0;
        FrameEnv::TearDown();
    }
    // Takes IDOK or IDCANCEL and sends it as if the button had been pressed, then pumps messages
    // until the dialog window is gone, for at most five seconds. Checks on g_Prefs belong after
    // this call.
    static void Close(int command)
    {
        SendMessageA(PrefDlg_Window(), WM_COMMAND, (WPARAM)command, 0);
        PumpUntil([] { return PrefDlg_Window() == nullptr; }, 5000);
    }
    static bool Checked(int page, int id)
    {
        return IsDlgButtonChecked(PrefDlg_Page(page), id) == BST_CHECKED;
    }
    // CheckDlgButton sets the state without a click notification, so the dialog learns of the
    // change only by reading the button.
    static void Check(int page, int id, bool on)
    {
        CheckDlgButton(PrefDlg_Page(page), id, on ? BST_CHECKED : BST_UNCHECKED);
    }
    // The text must be a whole entry, not just its beginning; case does not matter. The start
    // index -1 searches from the top. Text that is not found gives CB_ERR, also -1, which clears
    // the selection.
    static void Choose(int page, int id, const char *text)
    {
        HWND list = GetDlgItem(PrefDlg_Page(page), id);
        SendMessageA(list, CB_SETCURSEL,
                     (WPARAM)SendMessageA(list, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text), 0);
    }
    static std::string Chosen(int page, int id) { return ItemText(PrefDlg_Page(page), id); }
    static void Type(int page, int id, const char *text)
    {
        SetDlgItemTextA(PrefDlg_Page(page), id, text);
    }
};

TEST_F(Preferences, PagesShowTheSettings)
{
    g_Prefs.reformatHandling = 0;
    g_Prefs.maxConnections = 2;
    Str_Copy(g_Prefs.acceptLanguage, "de", sizeof g_Prefs.acceptLanguage - 1);
    Str_Copy(g_Prefs.httpProxy, "http://proxy.example:3128/", 1024);
    // Has no port on purpose: the page shows 80 for it, and OK writes the address back with the
    // port spelled out.
    Str_Copy(g_Prefs.ftpProxy, "http://ftpgate/", 1024);
    g_Prefs.gopherProxy[0] = '\0';
    g_Prefs.verifyPolicy = 1;
    g_Prefs.displayTextSize = 3;
    PrefDlg_Show(frame);
    ASSERT_NE(PrefDlg_Window(), nullptr);
    // The dialog is modal by its own means: it takes the semaphore and disables its owner frame,
    // and both must be undone on closing.
    EXPECT_TRUE(g_ModalSem.locked);
    EXPECT_FALSE(IsWindowEnabled(frame));
    // In page order, the same indexes that the helpers take; used only to name the screenshots.
    const char *names[PREF_PAGE_COUNT] = {"display", "fonts", "colors",
                                          "cache", "proxies", "misc"};
    for (int i = 0; i < PREF_PAGE_COUNT; i++) {
        ASSERT_NE(PrefDlg_Page(i), nullptr) << i;
        PrefDlg_ShowPage(i);
        EXPECT_TRUE(IsWindowVisible(PrefDlg_Page(i)));
        dlgtest::Shot(PrefDlg_Window(), std::string("preferences_") + names[i]);
    }
    EXPECT_TRUE(Checked(0, IDC_DISPLAY_REFORMAT_EACH));
    EXPECT_FALSE(Checked(0, IDC_DISPLAY_REFORMAT_ONCE));
    EXPECT_EQ(Chosen(1, IDC_FONTS_DISPLAY_SIZE), "Large");
    EXPECT_EQ(Chosen(3, IDC_CACHE_VERIFY), "Once Per Session");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(PrefDlg_Page(3), IDC_CACHE_DIRECTORY)));
    EXPECT_EQ(ItemText(PrefDlg_Page(4), IDC_PROXY_HTTP_HOST), "proxy.example");
    EXPECT_EQ(ItemText(PrefDlg_Page(4), IDC_PROXY_HTTP_PORT), "3128");
    EXPECT_EQ(ItemText(PrefDlg_Page(4), IDC_PROXY_FTP_PORT), "80");
    EXPECT_EQ(ItemText(PrefDlg_Page(4), IDC_PROXY_GOPHER_HOST), "");
    EXPECT_EQ(Chosen(5, IDC_MISC_LANGUAGE), "German (de)");
    EXPECT_TRUE(Checked(5, IDC_MISC_MULTIPLE));
    // OK without a change: multiple connections become 5, the rest stays.
    Close(IDOK);
    EXPECT_EQ(g_Prefs.maxConnections, 5);
    // The setting went in as 0, which checked the "each" button; OK writes 2 for that button.
    EXPECT_EQ(g_Prefs.reformatHandling, 2);
    EXPECT_STREQ(g_Prefs.httpProxy, "http://proxy.example:3128/");
    EXPECT_STREQ(g_Prefs.ftpProxy, "http://ftpgate:80/");
    EXPECT_STREQ(g_Prefs.acceptLanguage, "de");
    EXPECT_FALSE(g_ModalSem.locked);
    EXPECT_TRUE(IsWindowEnabled(frame));
    // It reopens on the page shown last.
    PrefDlg_Show(frame);
    // The loop above showed page 5 last, so both the page list and the visible page must be 5.
    EXPECT_EQ(SendDlgItemMessageA(PrefDlg_Window(), IDC_PREF_PAGES, CB_GETCURSEL, 0, 0), 5);
    EXPECT_TRUE(IsWindowVisible(PrefDlg_Page(5)));
    Close(IDCANCEL);
}

TEST_F(Preferences, EveryControlIsWrittenOnOK)
{
    // Starts from known values, whatever an earlier test left in g_Prefs.
    Pref_SetDefaults();
    PrefDlg_Show(frame);
    ASSERT_NE(PrefDlg_Window(), nullptr);
    // Checks the last button and clears the others in the ID range, as radio buttons need.
    CheckRadioButton(PrefDlg_Page(0), IDC_DISPLAY_REFORMAT_ONCE, IDC_DISPLAY_REFORMAT_EACH,
                     IDC_DISPLAY_REFORMAT_EACH);
    Check(0, IDC_DISPLAY_LOAD_IMAGES, false);
    Check(0, IDC_DISPLAY_PROGRESSIVE, false);
    Check(0, IDC_DISPLAY_DITHER, false);
    Choose(1, IDC_FONTS_DISPLAY_SIZE, "Very Large");
    Choose(1, IDC_FONTS_PRINT_SIZE, "Very Small");
    for (int id : {IDC_FONTS_MAIN, IDC_FONTS_HEADER, IDC_FONTS_MONOSPACE}) {
        HWND list = GetDlgItem(PrefDlg_Page(1), id);
        int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
        ASSERT_GT(count, 0);
        // Counts back from the end of the list so that the boxes can get different faces. With 10
        // faces, the main font gets 10 - 1 - 0 = 9, and an ID two higher gets 10 - 1 - 1 = 8. The
        // remainder keeps the index from going below zero in a short list.
        SendMessageA(list, CB_SETCURSEL, (WPARAM)(count - 1 - (id - IDC_FONTS_MAIN) / 2 % count), 0);
    }
    // The faces depend on the fonts installed, so they are printed rather than compared with fixed
    // names.
    printf("faces: %s|%s|%s\n", Chosen(1, IDC_FONTS_MAIN).c_str(),
           Chosen(1, IDC_FONTS_HEADER).c_str(), Chosen(1, IDC_FONTS_MONOSPACE).c_str());
    // The link colour through Set Color: dark red.
    HWND colors = PrefDlg_Page(2);
    HWND palette = ColorDlg_Show(colors, IDC_COLORS_LINK_SET, g_Prefs.anchorColor);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(palette, 1293)); // blue, the colour it had
    // The palette disables the page that opened it, just as the dialog disables the frame.
    EXPECT_FALSE(IsWindowEnabled(colors));
    dlgtest::Shot(palette, "set_color");
    SendMessageA(palette, WM_COMMAND, IDC_SET_COLOR_FIRST + 1, 0);
    SendMessageA(palette, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([palette] { return !IsWindow(palette); }));
    // Pumps on after the palette is gone, so that messages still queued are handled before the
    // page is checked.
    dlgtest::PumpFor(100);
    EXPECT_TRUE(IsWindowEnabled(colors));
    // A cancelled palette changes nothing.
    palette = ColorDlg_Show(colors, IDC_COLORS_TEXT_SET, g_Prefs.textColor);
    // Picks another colour first, so that Cancel has a choice to discard.
    SendMessageA(palette, WM_COMMAND, IDC_SET_COLOR_FIRST + 9, 0);
    SendMessageA(palette, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([palette] { return !IsWindow(palette); }));
    dlgtest::PumpFor(100);
    Check(2, IDC_COLORS_IGNORE_DOC, true);
    Check(2, IDC_COLORS_SYSTEM, true);
    Type(3, IDC_CACHE_LIMIT, "4096");
    Choose(3, IDC_CACHE_VERIFY, "Always");
    Check(3, IDC_CACHE_FLUSH_ON_EXIT, true);
    Type(4, IDC_PROXY_HTTP_HOST, "proxy.example");
    // The three proxies cover different input: a host with an empty port, a host with its own
    // port, and no host at all.
    Type(4, IDC_PROXY_HTTP_PORT, "");
    Type(4, IDC_PROXY_GOPHER_HOST, "gopher.example");
    Type(4, IDC_PROXY_GOPHER_PORT, "70");
    Type(4, IDC_PROXY_FTP_HOST, "");
    Type(4, IDC_PROXY_BYPASS, "local, intra");
    Type(5, IDC_MISC_HOME, "http://home.example/");
    Type(5, IDC_MISC_EMAIL, "me@example.org");
    Type(5, IDC_MISC_EMAIL_SERVER, "smtp.example");
    Type(5, IDC_MISC_NEWS_SERVER, "news.example");
    Choose(5, IDC_MISC_LANGUAGE, "French (fr)");
    Check(5, IDC_MISC_TOOLBAR, false);
    Check(5, IDC_MISC_SERVER_MESSAGES, true);
    Check(5, IDC_MISC_UNDERLINE, false);
    Check(5, IDC_MISC_MULTIPLE, false);
    // Taken before OK writes the pages to g_Prefs: a colour left behind on the page by the
    // cancelled palette would show up as a difference afterwards.
    uint32_t textColor = g_Prefs.textColor;
    Close(IDOK);
    EXPECT_EQ(g_Prefs.anchorColor, (uint32_t)RGB(128, 0, 0));
    EXPECT_EQ(g_Prefs.textColor, textColor);
    EXPECT_EQ(g_Prefs.showToolbar, 0);
    printf("ini: %s\n", Pref_IniPath());
}

TEST_F(Preferences, ShowToolbarReachesEveryWindow)
{
    WindowRecord *second = Win_New(WIN_KIND_BROWSER);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Frame_Create(second));
    // Off first, then on, so that both hiding and showing the bar are tried on windows that
    // already exist.
    for (bool show : {false, true}) {
        PrefDlg_Show(frame);
        ASSERT_NE(PrefDlg_Window(), nullptr);
        Check(5, IDC_MISC_TOOLBAR, show);
        Close(IDOK);
        EXPECT_EQ(g_Prefs.showToolbar, show ? 1 : 0);
        int frames = 0;
        for (WindowRecord *w = g_WindowList; w; w = w->next) {
            if (!w->frame) continue;
            frames++;
            EXPECT_EQ(w->showButtonBar, show ? 1 : 0);
            if (!show) {
                EXPECT_EQ(w->buttonBar, nullptr);
            }
        }
        // The fixture's frame and the second one; without this count, the loop could pass without
        // having checked either.
        EXPECT_EQ(frames, 2);
    }
}

TEST_F(Preferences, CancelKeepsTheSettingsButNotTheCache)
{
    ASSERT_TRUE(cachetest::Start(cachetest::FreshDir("prefs")));
    // Planted before the dialog opens, so that the cache page has something to show: 8192 bytes
    // are 8 KB.
    ASSERT_NE(cachetest::PlantMain("http://cached.example/", std::string(8192, 'x')), nullptr);
    PrefDlg_Show(frame);
    ASSERT_NE(PrefDlg_Window(), nullptr);
    EXPECT_EQ(ItemText(PrefDlg_Page(3), IDC_CACHE_CURRENT), "8");
    // Flushing acts at once, not on OK, so the Cancel below can drop the typed limit but cannot
    // bring the entry back.
    SendMessageA(PrefDlg_Page(3), WM_COMMAND, IDC_CACHE_FLUSH, 0);
    EXPECT_EQ(ItemText(PrefDlg_Page(3), IDC_CACHE_CURRENT), "0");
    Type(3, IDC_CACHE_LIMIT, "99");
    Close(IDCANCEL);
    EXPECT_EQ(g_Prefs.diskCacheSizeKB, 2048);
    EXPECT_EQ(Cache_Lookup("http://cached.example/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Cache_UsedBytes(), 0u);
}

TEST_F(Preferences, OpensOnlyWithTheSemaphoreAndGivesBackOnlyItsOwn)
{
    // The test itself plays the other holder of the semaphore. The refused dialog must neither
    // disable the frame nor release a lock it did not take.
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem));
    PrefDlg_Show(frame);
    EXPECT_EQ(PrefDlg_Window(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_TRUE(g_ModalSem.locked); // the other holder keeps it
    ModalSem_Release(&g_ModalSem);
    PrefDlg_Show(frame);
    ASSERT_NE(PrefDlg_Window(), nullptr);
    EXPECT_TRUE(g_ModalSem.locked);
    Close(IDCANCEL);
    EXPECT_FALSE(g_ModalSem.locked);
}

TEST_F(Preferences, SelectDirectoryGivesTheFolderWithoutItsName)
{
    char directory[MAX_PATH] = "C:\\windows";
    // Set up before Dir_Choose, which does not return until its dialog has ended; the callback
    // does its work while that call is waiting.
    dlgtest::WhenUp up("Select Directory", [](HWND d) {
        dlgtest::Shot(d, "select_directory");
        SetDlgItemTextA(d, 0x480, "C:\\windows\\system32\\not.txt");
        // Posted rather than sent, so that the callback returns before the dialog handles OK and
        // closes.
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Dir_Choose(frame, directory), 1);
    EXPECT_TRUE(up.ran());
    // The path typed above ended in not.txt; only the folder part comes back.
    EXPECT_STREQ(directory, "C:\\windows\\system32");
    dlgtest::WhenUp cancel("Select Directory",
                           [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); });
    // Cancel returns 0 and leaves the buffer as it was, here still holding the folder from the
    // first call.
    EXPECT_EQ(Dir_Choose(frame, directory), 0);
    EXPECT_STREQ(directory, "C:\\windows\\system32");
}

} // namespace
