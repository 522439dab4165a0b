// Real print jobs to the PDF printer that tests/net/print_test.sh sets up:
// the whole document, a page range chosen in the print dialog, and a job
// cancelled from its progress dialog. The driver reads the PDFs back.
#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <atomic>
#include <string>
#include <thread>

#include "../protocols/file_test_util.h"
#include "core/modalsem.h"
#include "dialog_util.h"
#include "document/style.h"
#include "print_page.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/frame.h"
#include "ui/print.h"
#include "ui/print_layout.h"
#include "ui/view.h"

namespace {

using dlgtest::PumpUntil;

const int kLines = 430; // seven pages at 300 dots per inch

std::string Token()
{
    const char *t = getenv("PRINT_TOKEN");
    return t ? t : "";
}

class PrintJob : public filetest::BrowserEnv {
protected:
    HWND frame = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(Token().empty()) << "run through tests/net/print_test.sh";
        BrowserEnv::SetUp();
        App_InstallDocumentHosts();
        if (!Style_Get()) {
            ASSERT_EQ(0, Style_CreateDefault());
        }
        PageSetup_SetDefaults(&g_Prefs.pageSetup);
    }
    // A browser window showing a page titled kind-token.
    FormattedDoc *OpenPage(const std::string &kind)
    {
        std::string title = kind + "-" + Token();
        std::string url = printtest::WritePage(kind + ".htm", printtest::PageHtml(title, kLines));
        if (Win_NewWindow(url.c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr) < 0) return nullptr;
        win = g_WindowList;
        frame = win->frame;
        bool settled = PumpUntil([&] {
            return !Task_Any() && win->currentDoc && win->currentDoc->complete && !win->loading;
        }, 30000);
        return settled ? win->currentDoc : nullptr;
    }
    static bool SemaphoreFree()
    {
        if (!ModalSem_TryLock(&g_ModalSem)) return false;
        ModalSem_Release(&g_ModalSem);
        return true;
    }
    // After a job: nothing reported, every window usable, nothing left.
    void ExpectSettled()
    {
        EXPECT_EQ(nullptr, win->errorsWindow);
        EXPECT_EQ("", filetest::Pending());
        EXPECT_TRUE(IsWindowEnabled(frame));
        EXPECT_TRUE(SemaphoreFree());
        EXPECT_EQ(nullptr, FindWindowA("#32770", "Printing"));
        EXPECT_EQ(nullptr, g_App.printerDialog);
        EXPECT_EQ(0, win->printing);
    }
};

// What the answering thread saw.
struct Seen {
    std::atomic<bool> dialog{false};
    std::atomic<bool> frameEnabled{true};
    std::atomic<bool> cancelled{false};
    std::string pageTexts; // the progress dialog's page lines, as they came
};

HWND WaitFor(const char *caption, DWORD ms = 20000)
{
    DWORD start = GetTickCount();
    HWND w = nullptr;
    while (!(w = FindWindowA("#32770", caption)) && GetTickCount() - start < ms) Sleep(20);
    return w;
}

// Confirms the print dialog (with a page range when from > 0), then
// follows the progress dialog, pressing its Cancel once cancelAt shows.
void Answer(HWND frame, int from, int to, const char *cancelAt, Seen *seen)
{
    HWND dialog = dlgtest::WaitForDialogItem("Print", edt2, 20000);
    if (!dialog) return;
    seen->dialog = true;
    seen->frameEnabled = IsWindowEnabled(frame) != 0;
    if (from > 0) {
        SendMessageA(GetDlgItem(dialog, rad3), BM_CLICK, 0, 0);
        SetDlgItemInt(dialog, edt1, (UINT)from, FALSE);
        SetDlgItemInt(dialog, edt2, (UINT)to, FALSE);
    }
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    HWND progress = WaitFor("Printing", 10000);
    std::string last;
    while (progress && IsWindow(progress)) {
        char text[128] = "";
        GetDlgItemTextA(progress, IDC_PRINT_PAGE, text, sizeof text);
        if (last != text) {
            last = text;
            seen->pageTexts += last + "|";
            if (!cancelAt && from == 0 && last == "Page 3 of 7...") {
                Sleep(200);
                dlgtest::Grab(GetDesktopWindow(), "print_progress");
            }
        }
        if (cancelAt && last == cancelAt && !seen->cancelled) {
            seen->cancelled = true;
            PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
        }
        Sleep(5);
    }
}

void PrintWithAnswer(HWND frame, int from, int to, const char *cancelAt, Seen *seen)
{
    std::thread answer(Answer, frame, from, to, cancelAt, seen);
    SendMessageA(frame, WM_COMMAND, CMD_PRINT, 0); // the menu command
    answer.join();
}

TEST_F(PrintJob, TheDefaultPrinterMakesSevenPagesOfThePage)
{
    ASSERT_NE(nullptr, OpenPage("Count"));
    HDC dc = CreateDCA("WINSPOOL", "CorvexPDF", nullptr, nullptr);
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(300, GetDeviceCaps(dc, LOGPIXELSY));
    PrintArea area;
    FormattedDoc *copy = Print_LayOutCopy(win, GetDeviceCaps(dc, HORZRES),
                                          GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, LOGPIXELSX),
                                          GetDeviceCaps(dc, LOGPIXELSY), &area);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(7, Print_CountPages(copy, &area));
    Print_FreeCopy(copy);
    DeleteDC(dc);
}

TEST_F(PrintJob, TheWholeDocument)
{
    ASSERT_NE(nullptr, OpenPage("Whole"));
    Seen seen;
    PrintWithAnswer(frame, 0, 0, nullptr, &seen);
    ASSERT_TRUE(seen.dialog);
    EXPECT_FALSE(seen.frameEnabled);
    printf("progress: %s\n", seen.pageTexts.c_str());
    EXPECT_NE(std::string::npos, seen.pageTexts.find("Page 7 of 7...")) << seen.pageTexts;
    ExpectSettled();
}

TEST_F(PrintJob, APageRange)
{
    ASSERT_NE(nullptr, OpenPage("Range"));
    Seen seen;
    PrintWithAnswer(frame, 2, 3, nullptr, &seen);
    ASSERT_TRUE(seen.dialog);
    printf("progress: %s\n", seen.pageTexts.c_str());
    EXPECT_EQ(std::string::npos, seen.pageTexts.find("Page 4 of 7")) << seen.pageTexts;
    ExpectSettled();
}

TEST_F(PrintJob, CancelStopsTheJobAtOnce)
{
    ASSERT_NE(nullptr, OpenPage("Cancel"));
    Seen seen;
    PrintWithAnswer(frame, 0, 0, "Page 2 of 7...", &seen);
    ASSERT_TRUE(seen.cancelled) << seen.pageTexts;
    printf("progress: %s\n", seen.pageTexts.c_str());
    EXPECT_EQ(std::string::npos, seen.pageTexts.find("Page 4 of 7")) << seen.pageTexts;
    ExpectSettled();
}

// A task that asks for the modal-dialog semaphore while the print dialog
// holds it gets it when the dialog ends: the print then does not start, and
// nothing waits on anything.
TEST_F(PrintJob, ATaskHandedTheSemaphoreDuringTheDialogStopsThePrint)
{
    WindowRecord *other = win; // the fixture's window without a frame
    ASSERT_NE(nullptr, OpenPage("Refused"));
    int32_t got = -1;
    bool queued = false;
    dlgtest::WhenUp waiter("Print", [&](HWND dialog) {
        ModalSemWaitArgs *args = (ModalSemWaitArgs *)Mem_Calloc(1, sizeof *args);
        args->result = &got;
        args->sem = &g_ModalSem;
        ASSERT_NE(nullptr, Task_Start(ModalSem_WaitStep, args, other));
        for (int i = 0; i < 20 && !g_ModalSem.first; i++) Task_RunOnce();
        queued = g_ModalSem.first != nullptr;
        PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    SendMessageA(frame, WM_COMMAND, CMD_PRINT, 0);
    ASSERT_TRUE(waiter.ran());
    EXPECT_TRUE(queued);
    EXPECT_EQ(nullptr, FindWindowA("#32770", "Printing"));
    EXPECT_EQ(nullptr, g_App.printerDialog);
    EXPECT_TRUE(IsWindowEnabled(frame));
    ASSERT_TRUE(PumpUntil([&] { return got == 1; }, 5000));
    EXPECT_FALSE(SemaphoreFree()); // the task holds it now
    ModalSem_Release(&g_ModalSem);
    EXPECT_TRUE(SemaphoreFree());
}

} // namespace
