// Printing without a printer, the page layout of a real document at 300
// dots per inch, the Page Setup dialog and the Save As dialog, driven as a
// user would through their controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <winspool.h>

#include <string>
#include <thread>

#include "../protocols/file_test_util.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "dialog_util.h"
#include "document/layout.h"
#include "document/style.h"
#include "print_page.h"
#include "resources/dlgids.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/pagesetup.h"
#include "ui/print.h"
#include "ui/print_layout.h"
#include "ui/saveas.h"
#include "ui/view.h"

namespace {

using dlgtest::ItemText;
using dlgtest::PumpUntil;
using filetest::Pending;

class Print : public filetest::BrowserEnv {
protected:
    HWND frame = nullptr;

    void SetUp() override
    {
        filetest::DispatchQueuedButQuit();
        BrowserEnv::SetUp();
        App_InstallDocumentHosts();
        if (!Style_Get()) {
            ASSERT_EQ(0, Style_CreateDefault());
        }
        ASSERT_TRUE(Frame_Create(win));
        frame = win->frame;
        ShowWindow(frame, SW_SHOW);
        PageSetup_SetDefaults(&g_Prefs.pageSetup);
    }
    void TearDown() override
    {
        if (PageSetup_Window()) SendMessageA(PageSetup_Window(), WM_CLOSE, 0, 0);
        BrowserEnv::TearDown();
    }
    // A browser window with its document window showing the page; it
    // becomes the window of the test.
    FormattedDoc *OpenPage(const std::string &url)
    {
        if (Win_NewWindow(url.c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr) < 0) return nullptr;
        win = g_WindowList;
        frame = win->frame;
        bool settled = PumpUntil([&] {
            return !Task_Any() && win->currentDoc && win->currentDoc->complete && !win->loading;
        }, 30000);
        return settled ? win->currentDoc : nullptr;
    }
    // What the Errors window of the window shows, after which it is closed.
    std::string TakeErrors()
    {
        std::string text = Pending();
        ErrWin_FreePending();
        if (win->errorsWindow) {
            HWND errors = win->errorsWindow;
            text += ItemText(errors, IDC_ERRORS_TEXT);
            SendMessageA(errors, WM_CLOSE, 0, 0);
            PumpUntil([&] { return !IsWindow(errors); }, 5000);
        }
        return text;
    }
    static bool SemaphoreFree()
    {
        if (!ModalSem_TryLock(&g_ModalSem)) return false;
        ModalSem_Release(&g_ModalSem);
        return true;
    }
};

// --- Printing without a printer ---------------------------------------------

int Printers()
{
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed,
                  &count);
    return needed > 0;
}

TEST_F(Print, WithoutAPrinterTheSystemsErrorIsShownAndWindowsStayUsable)
{
    if (Printers()) GTEST_SKIP() << "a printer is installed";
    ASSERT_NE(nullptr,
              OpenPage(printtest::WritePage("noprinter.htm", printtest::PageHtml("None", 3))));
    ErrWin_FreePending();
    std::string shown;
    bool enabledMeanwhile = true;
    std::thread answer(dlgtest::AnswerPrinterMessage, GetCurrentThreadId(), frame, &shown,
                       &enabledMeanwhile);
    // The menu command, as the user gives it.
    SendMessageA(frame, WM_COMMAND, CMD_PRINT, 0);
    answer.join();
    EXPECT_NE(std::string::npos, shown.find("install a printer")) << shown;
    EXPECT_FALSE(enabledMeanwhile);
    // Told once, by the system; every window usable again.
    EXPECT_EQ("", TakeErrors());
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_TRUE(SemaphoreFree());
    // Another dialog can open at once.
    PageSetup_Open(frame, &g_Prefs.pageSetup);
    EXPECT_NE(nullptr, PageSetup_Window());
}

// --- The page layout at 300 dots per inch --------------------------------------

TEST_F(Print, PagesOfARealDocumentCutNoLine)
{
    ASSERT_NE(nullptr,
              OpenPage(printtest::WritePage("pages.htm", printtest::PageHtml("Pages", 400))));
    int32_t screen = win->currentDoc->resolution;
    struct Case {
        const char *what;
        float left, right;
        int32_t wantLeft, wantRight;
    } cases[] = {
        {"0.75 inch margins", 0.75f, 0.75f, 225, 2325},
        {"margins wider than the page", 5, 5, 0, 2550},
    };
    for (const Case &c : cases) {
        g_Prefs.pageSetup.marginLeft = c.left;
        g_Prefs.pageSetup.marginRight = c.right;
        PrintArea area;
        FormattedDoc *copy = Print_LayOutCopy(win, 2550, 3300, 300, 300, &area);
        ASSERT_NE(nullptr, copy) << c.what;
        EXPECT_EQ(c.wantLeft, area.left) << c.what;
        EXPECT_EQ(c.wantRight, area.right) << c.what;
        EXPECT_EQ(300, copy->resolution);
        EXPECT_LE(copy->width, area.right - area.left) << c.what;
        int32_t pages = Print_CountPages(copy, &area);
        EXPECT_GE(pages, 3) << c.what;
        // Every line lies wholly on one page.
        int32_t offset = area.top, cut = 0, lines = 0;
        for (int32_t p = 0; p < pages; p++) {
            int32_t bottom, height;
            Print_PageEnd(copy, &area, offset, &bottom, &height);
            int32_t end = area.top - offset + height; // document y of the page end
            for (int32_t i = 0; i < copy->elements.count; i++) {
                const DocRect &r = copy->elements.data[i].rect;
                if (copy->elements.data[i].type != DOC_EL_TEXT) continue;
                if (p == 0) lines++;
                if (r.top < end && r.bottom > end) cut++;
            }
            offset -= height;
        }
        EXPECT_GT(lines, 400) << c.what;
        EXPECT_EQ(0, cut) << c.what;
        Print_FreeCopy(copy);
    }
    // The window's own layout is untouched.
    EXPECT_EQ(screen, win->currentDoc->resolution);
}

TEST_F(Print, CodesTakeTheWindowsCaptionAndTheDocumentsURL)
{
    FormattedDoc *doc =
        OpenPage(printtest::WritePage("codes.htm", printtest::PageHtml("Coded", 1)));
    ASSERT_NE(nullptr, doc);
    std::string caption = dlgtest::Text(frame);
    EXPECT_EQ(caption + "|" + doc->url, Print_ExpandCodes(win, "&w|&u"));
}

// --- Page Setup ------------------------------------------------------------

TEST_F(Print, PageSetupShowsTheRecordAndOKSavesIt)
{
    PageSetup_Open(frame, &g_Prefs.pageSetup);
    HWND dialog = PageSetup_Window();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ("Page Setup", dlgtest::Text(dialog));
    struct Field {
        int id;
        const char *shown;
    } fields[] = {
        {IDC_PAGE_MARGIN_LEFT, "0.75"},   {IDC_PAGE_MARGIN_RIGHT, "0.75"},
        {IDC_PAGE_MARGIN_TOP, "0.75"},    {IDC_PAGE_MARGIN_BOTTOM, "0.75"},
        {IDC_PAGE_HEADER_LEFT, "&w"},     {IDC_PAGE_HEADER_RIGHT, "Page &p of &P"},
        {IDC_PAGE_FOOTER_LEFT, "&D"},     {IDC_PAGE_FOOTER_RIGHT, "&t"},
    };
    for (const Field &f : fields) EXPECT_EQ(f.shown, ItemText(dialog, f.id)) << f.id;
    EXPECT_EQ(64, SendDlgItemMessageA(dialog, IDC_PAGE_FOOTER_RIGHT, EM_GETLIMITTEXT, 0, 0));
    // Every browser window waits, and the semaphore is held.
    EXPECT_FALSE(IsWindowEnabled(frame));
    EXPECT_FALSE(SemaphoreFree());
    dlgtest::Shot(dialog, "page_setup");

    // A second open only brings the dialog forward.
    PageSetup_Open(frame, &g_Prefs.pageSetup);
    EXPECT_EQ(dialog, PageSetup_Window());

    SetDlgItemTextA(dialog, IDC_PAGE_MARGIN_LEFT, "1.5");
    SetDlgItemTextA(dialog, IDC_PAGE_MARGIN_TOP, "none");
    SetDlgItemTextA(dialog, IDC_PAGE_HEADER_LEFT, "&u");
    SetDlgItemTextA(dialog, IDC_PAGE_FOOTER_RIGHT, "p. &p");
    dlgtest::Shot(dialog, "page_setup_edited");
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(nullptr, PageSetup_Window());
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_TRUE(SemaphoreFree());
    EXPECT_FLOAT_EQ(1.5f, g_Prefs.pageSetup.marginLeft);
    EXPECT_FLOAT_EQ(0.0f, g_Prefs.pageSetup.marginTop); // no number
    EXPECT_FLOAT_EQ(0.75f, g_Prefs.pageSetup.marginRight);
    EXPECT_STREQ("&u", g_Prefs.pageSetup.headerLeft);
    EXPECT_STREQ("p. &p", g_Prefs.pageSetup.footerRight);

    // Saved: the settings file gives the same back.
    char value[64];
    GetPrivateProfileStringA("PageSetup", "margin_left", "", value, sizeof value, Pref_IniPath());
    EXPECT_STREQ("1.500000", value);
    GetPrivateProfileStringA("PageSetup", "footer_right", "", value, sizeof value, Pref_IniPath());
    EXPECT_STREQ("p. &p", value);
}

TEST_F(Print, PageSetupCancelAndCloseChangeNothing)
{
    PageSetup before = g_Prefs.pageSetup;
    for (int how : {IDCANCEL, 0}) {
        PageSetup_Open(frame, &g_Prefs.pageSetup);
        HWND dialog = PageSetup_Window();
        ASSERT_NE(nullptr, dialog);
        SetDlgItemTextA(dialog, IDC_PAGE_MARGIN_LEFT, "3");
        SetDlgItemTextA(dialog, IDC_PAGE_HEADER_RIGHT, "changed");
        if (how) SendMessageA(GetDlgItem(dialog, how), BM_CLICK, 0, 0);
        else SendMessageA(dialog, WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
        EXPECT_EQ(0, memcmp(&before, &g_Prefs.pageSetup, sizeof before)) << how;
        EXPECT_TRUE(IsWindowEnabled(frame));
        EXPECT_TRUE(SemaphoreFree());
    }
}

TEST_F(Print, PageSetupWaitsForAnotherModalStateAndSurvivesAFailedCreate)
{
    // Held elsewhere: no dialog, nothing disabled.
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem));
    PageSetup_Open(frame, &g_Prefs.pageSetup);
    EXPECT_EQ(nullptr, PageSetup_Window());
    EXPECT_TRUE(IsWindowEnabled(frame));
    ModalSem_Release(&g_ModalSem);

    // An owner that is gone: the dialog cannot be made. The windows and the
    // semaphore come back and the failure is told.
    HWND gone = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
    DestroyWindow(gone);
    ErrWin_FreePending();
    PageSetup_Open(gone, &g_Prefs.pageSetup);
    EXPECT_EQ(nullptr, PageSetup_Window());
    EXPECT_TRUE(SemaphoreFree());
    std::string error = TakeErrors();
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_NE(std::string::npos, error.find("Cannot create dialog 'Page Setup'.")) << error;
    EXPECT_EQ(0u, error.find("ERROR 0x")) << error;
}

// --- Save As ---------------------------------------------------------------

struct SaveAsSeen {
    bool found = false;
    bool ownerEnabled = true;
    std::string folder;
    int filter = -1; // 0-based, as the list shows it
};

// From another thread: waits for the Save As dialog with the caption,
// notes what it shows, then picks the filter (0-based, -1 leaves it) and the
// name and confirms, or cancels when name is empty.
void AnswerSaveAs(const std::string &caption, int filter, const std::string &name, HWND owner,
                  SaveAsSeen *seen)
{
    HWND dialog = dlgtest::WaitForFileDialog(caption);
    if (!dialog) return;
    seen->found = true;
    seen->ownerEnabled = IsWindowEnabled(owner) != 0;
    char folder[MAX_PATH] = "";
    SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof folder, (LPARAM)folder);
    seen->folder = folder;
    HWND types = GetDlgItem(dialog, cmb1);
    seen->filter = (int)SendMessageA(types, CB_GETCURSEL, 0, 0);
    if (name.empty()) {
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (filter >= 0) {
        SendMessageA(types, CB_SETCURSEL, filter, 0);
        // The dialog takes the choice when the list closes on it.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), (LPARAM)types);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), (LPARAM)types);
    }
    SendMessageA(dlgtest::FileDialogNameBox(dialog), WM_SETTEXT, 0, (LPARAM)name.c_str());
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

int RunSaveAs(HWND owner, const char *directory, char *name, int kind, const std::string &caption,
              int filter, const std::string &answer, SaveAsSeen *seen)
{
    std::thread t(AnswerSaveAs, caption, filter, answer, owner, seen);
    int result = Dlg_SaveAs(owner, directory, name, kind, caption.c_str());
    t.join();
    return result;
}

std::string Lower(std::string s)
{
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

TEST_F(Print, SaveAsRemembersTheFolderAndTheDocumentFilter)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string base = std::string(temp) + "saveas_folders";
    std::string sub = base + "\\picked";
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA(sub.c_str(), nullptr);
    DeleteFileA((sub + "\\new.txt").c_str());

    // The folder given, the second filter chosen, a file that does not
    // exist yet.
    char name[SAVEAS_NAME_SIZE] = "start.htm";
    SaveAsSeen seen;
    int r = RunSaveAs(frame, base.c_str(), name, SAVEAS_HTML_OR_TEXT, "Save First", 1,
                      sub + "\\new.txt", &seen);
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_EQ(Lower(base), Lower(seen.folder));
    EXPECT_EQ(2, r);
    EXPECT_EQ(Lower(sub + "\\new.txt"), Lower(name));
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_TRUE(SemaphoreFree());

    // No folder given: the chosen one comes back, and a document kind
    // starts at the filter chosen last.
    SaveAsSeen again;
    char second[SAVEAS_NAME_SIZE] = "";
    EXPECT_EQ(-1, RunSaveAs(frame, nullptr, second, SAVEAS_HTML_OR_TEXT, "Save Second", -1, "",
                            &again));
    EXPECT_EQ(Lower(sub), Lower(again.folder));
    EXPECT_EQ(1, again.filter);
    EXPECT_STREQ("", second);

    // An image kind starts at its first filter whatever was chosen before.
    SaveAsSeen image;
    char third[SAVEAS_NAME_SIZE] = "picture";
    EXPECT_EQ(-1, RunSaveAs(frame, nullptr, third, SAVEAS_GIF, "Save Image", -1, "", &image));
    EXPECT_EQ(0, image.filter);
    EXPECT_STREQ("picture", third);
}

TEST_F(Print, SaveAsIsRefusedWhileAnotherModalStateRuns)
{
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem));
    char name[SAVEAS_NAME_SIZE] = "kept";
    EXPECT_EQ(-1, Dlg_SaveAs(frame, nullptr, name, SAVEAS_TEXT, "Never Shown"));
    EXPECT_STREQ("kept", name);
    EXPECT_TRUE(IsWindowEnabled(frame));
    ModalSem_Release(&g_ModalSem);
}

} // namespace
