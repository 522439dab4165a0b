// The small dialogs of the browser window: Prompt, Open Local, About,
// Copyright Information and Support Information, driven as a user would
// through their controls, with the program's own loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <string>

#include "../protocols/file_test_util.h"
#include "core/modalsem.h"
#include "core/sockbind.h"
#include "dialog_util.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/about.h"
#include "ui/frame.h"
#include "ui/openlocal.h"
#include "ui/prompt.h"

namespace {

using dlgtest::ItemText;
using dlgtest::PumpUntil;
using dlgtest::Text;

HWND g_DoneParent;
int g_DoneCalls;

// Given to Prompt_Show as its completion callback. OK is expected to call it once and Cancel not
// at all, which the counter tells apart.
void PromptDone(HWND parent)
{
    g_DoneParent = parent;
    g_DoneCalls++;
}

// Callers append names directly, so the directory has to come with its trailing separator.
std::string ProgramDir()
{
    char dir[PREF_PATH_SIZE];
    Path_GetProgramDir(dir);
    return dir;
}

std::string CopyrightPath()
{
    return ProgramDir() + ABOUT_COPYRIGHT_FILE;
}

class Dialogs : public filetest::FrameEnv {
protected:
    void SetUp() override
    {
        FrameEnv::SetUp();
        g_DoneParent = nullptr;
        g_DoneCalls = 0;
        // Support Information also runs with the network off, so the flag is set again for every
        // test.
        g_Startup.network = 1;
    }
    void TearDown() override
    {
        // The box is closed while the frame it was opened on still exists. The wait ends after 3
        // seconds, so a box that stays up cannot hang the run.
        if (About_Window()) SendMessageA(About_Window(), WM_CLOSE, 0, 0);
        PumpUntil([] { return About_Window() == nullptr; }, 3000);
        FrameEnv::TearDown();
        DeleteFileA(CopyrightPath().c_str());
    }
    // Opens a Prompt and gives its dialog.
    HWND OpenPrompt(const char *title, const char *prompt, const char *initial, char *result,
                    int size)
    {
        // Cleared first, so a prompt that fails to open gives null and not the handle of an
        // earlier dialog. The prompt is still open on return and writes to result on OK, so the
        // caller's buffer must outlive it.
        App_ActiveDialog = nullptr;
        Prompt_Show(frame, title, prompt, initial, result, size, PromptDone);
        return App_ActiveDialog;
    }
    // Sends the command a button would give and pumps messages until the window is gone. After 5
    // seconds it returns without reporting a failure, so callers check what they need themselves.
    static void Close(HWND dialog, int command)
    {
        SendMessageA(dialog, WM_COMMAND, (WPARAM)command, 0);
        PumpUntil([dialog] { return !IsWindow(dialog); }, 5000);
    }
    static RECT ClientRectOf(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // A RECT is passed as its two corner points, hence the 2. Client coordinates let the
        // layout be compared with plain sums of widths and gaps.
        MapWindowPoints(nullptr, dialog, (POINT *)&r, 2);
        return r;
    }
};

// At opening, OK follows the prompt text and not the field: with "Enter URL" it is enabled over an
// empty field, while an empty prompt leaves it disabled although the field holds "text". A null
// title gives the caption "Corvex".
TEST_F(Dialogs, PromptOpensWithItsCaptionTextAndOKState)
{
    struct Case {
        const char *title, *prompt, *initial, *caption;
        bool okEnabled;
    } cases[] = {
        {nullptr, "Enter URL", "", "Corvex", true},
        {"Open URL", "Enter URL", "http://a.example/", "Open URL", true},
        {"Empty prompt", "", "text", "Empty prompt", false},
    };
    for (const Case &c : cases) {
        // A recognisable content shows that Cancel leaves the caller's buffer alone.
        char result[64] = "untouched";
        HWND dialog = OpenPrompt(c.title, c.prompt, c.initial, result, sizeof result);
        ASSERT_NE(dialog, nullptr) << c.caption;
        EXPECT_EQ(Text(dialog), c.caption);
        EXPECT_EQ(ItemText(dialog, IDC_PROMPT_TEXT), c.prompt);
        EXPECT_EQ(ItemText(dialog, IDC_PROMPT_EDIT), c.initial);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != 0, c.okEnabled) << c.caption;
        // The 64-byte buffer leaves 63 characters beside the terminating null.
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_PROMPT_EDIT, EM_GETLIMITTEXT, 0, 0), 63);
        EXPECT_FALSE(IsWindowEnabled(frame));
        dlgtest::Shot(dialog, std::string("prompt_") + (c.title ? "titled" : "untitled"));
        Close(dialog, IDCANCEL);
        EXPECT_TRUE(IsWindowEnabled(frame));
        EXPECT_STREQ(result, "untouched");
    }
    EXPECT_EQ(g_DoneCalls, 0);
}

// Once the user edits, the field decides: the first character enables OK and deleting it disables
// OK again.
TEST_F(Dialogs, PromptEnablesOKOnlyWhileTheFieldHoldsText)
{
    char result[64] = "";
    HWND dialog = OpenPrompt("Open URL", "Enter URL", "", result, sizeof result);
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, IDC_PROMPT_EDIT), ok = GetDlgItem(dialog, IDOK);
    SetFocus(edit);
    // Sent straight to the field, so its change notice has been handled before the next line looks
    // at the button.
    SendMessageA(edit, WM_CHAR, 'a', 0);
    EXPECT_TRUE(IsWindowEnabled(ok));
    SendMessageA(edit, WM_CHAR, VK_BACK, 0);
    EXPECT_FALSE(IsWindowEnabled(ok));
    // Enter on the default button while it is disabled does nothing.
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    // Gives a dialog that did accept the command time to disappear before the check.
    dlgtest::PumpFor(100);
    EXPECT_TRUE(IsWindow(dialog));
    Close(dialog, IDCANCEL);
    EXPECT_EQ(g_DoneCalls, 0);
}

TEST_F(Dialogs, PromptOKStoresTheTextWithoutTrailingBlanks)
{
    // Only blanks at the end go; the one inside "two words" stays. A size of 6 keeps "abcde" and
    // the null. Two blanks store an empty string, yet still count as an answer and call
    // PromptDone.
    struct Case {
        const char *typed;
        int size;
        const char *stored;
    } cases[] = {
        {"http://x.example/   ", 64, "http://x.example/"},
        {"two words", 64, "two words"},
        {"abcdefgh", 6, "abcde"},
        {"  ", 64, ""},
    };
    for (const Case &c : cases) {
        char result[64] = "";
        g_DoneCalls = 0;
        HWND dialog = OpenPrompt("Open URL", "Enter URL", "", result, c.size);
        ASSERT_NE(dialog, nullptr);
        // Setting the text by program is not held to the field's typing limit, so "abcdefgh"
        // arrives whole and must be cut when it is stored.
        SetDlgItemTextA(dialog, IDC_PROMPT_EDIT, c.typed);
        Close(dialog, IDOK);
        EXPECT_STREQ(result, c.stored) << c.typed;
        EXPECT_EQ(g_DoneCalls, 1) << c.typed;
        EXPECT_EQ(g_DoneParent, frame);
    }
}

TEST_F(Dialogs, OpenLocalLoadsAFileURLAndRemembersTheDirectory)
{
    // The blanks in the folder and file names make the escaping visible: each becomes %20 in the
    // URL.
    const std::string dir = "C:\\open local dir";
    CreateDirectoryA(dir.c_str(), nullptr);
    filetest::WriteAll(dir + "\\first page.htm", "<title>First</title>one");
    filetest::WriteAll(dir + "\\second.htm", "<title>Second</title>two");
    {
        // Set up before the dialog opens, because OpenLocal_Show returns only after it has closed;
        // the timer runs the action inside the dialog's own loop. The block ends this waiter
        // before a second one looks for the same caption.
        dlgtest::WhenUp up("Open Local", [&](HWND d) {
            dlgtest::Shot(d, "open_local");
            dlgtest::ChooseFile(d, dir + "\\first page.htm");
        });
        OpenLocal_Show(frame);
        EXPECT_TRUE(up.ran());
    }
    EXPECT_FALSE(g_ModalSem.locked);
    EXPECT_TRUE(IsWindowEnabled(frame));
    // The page has to finish loading before the current document can be compared.
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    EXPECT_STREQ(win->currentDoc->url, "file:///C|/open%20local%20dir/first%20page.htm");
    EXPECT_STREQ(OpenLocal_LastDirectory(), dir.c_str());

    // A bare name is taken in the remembered directory.
    {
        // No folder is given, so the page is found only if the directory of the first choice was
        // kept.
        dlgtest::WhenUp up("Open Local", [&](HWND d) { dlgtest::ChooseFile(d, "second.htm"); });
        OpenLocal_Show(frame);
        EXPECT_TRUE(up.ran());
    }
    ASSERT_TRUE(Settle());
    EXPECT_STREQ(win->currentDoc->url, "file:///C|/open%20local%20dir/second.htm");
}

TEST_F(Dialogs, OpenLocalCancelledOrRefusedLoadsNothing)
{
    FormattedDoc *before = win->currentDoc;
    {
        dlgtest::WhenUp up("Open Local",
                           [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); });
        OpenLocal_Show(frame);
        EXPECT_TRUE(up.ran());
    }
    EXPECT_FALSE(g_ModalSem.locked);
    // While another dialog holds the semaphore nothing opens at all.
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem));
    // No waiter is set here, so a dialog that opened would stay up unanswered; the call has to
    // return at once.
    OpenLocal_Show(frame);
    // The refused call must leave the lock with its holder, since it did not take it.
    EXPECT_TRUE(g_ModalSem.locked);
    EXPECT_TRUE(IsWindowEnabled(frame));
    ModalSem_Release(&g_ModalSem);
    // Lets a load that was started by mistake finish, so that it would show as a changed document.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(win->currentDoc, before);
}

// The About box shows the program's picture (dark title letters on the
// panel) but not the splash's "Starting..." line below the subtitle: that
// band is the panel colour throughout.
void ExpectPictureWithoutStatusLine(HWND about)
{
    // Painted at once, because the pixels are read from the window directly below.
    RedrawWindow(about, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(about);
    // The first pixel of the band serves as the panel colour, so the check needs no fixed colour
    // value.
    COLORREF panel = GetPixel(dc, 4, 86);
    int title = 0, band = 0;
    // Looks at 40 rows of 232 pixels and counts a pixel as dark when its green part is below 120.
    // More than 200 such pixels are taken as the title being drawn.
    for (int y = 20; y < 60; y++)
        for (int x = 4; x < 236; x++)
            if (GetGValue(GetPixel(dc, x, y)) < 120) title++;
    for (int y = 86; y < 106; y++)
        for (int x = 4; x < 236; x++)
            if (GetPixel(dc, x, y) != panel) band++;
    ReleaseDC(about, dc);
    EXPECT_GT(title, 200);
    EXPECT_EQ(band, 0) << "pixels of the status line";
}

TEST_F(Dialogs, AboutLaysItsButtonsOutBesideThePicture)
{
    CreateDirectoryA((ProgramDir() + "help").c_str(), nullptr);
    BITMAP picture;
    HBITMAP b = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_ABOUT));
    ASSERT_NE(b, nullptr);
    // The size comes from the picture resource itself, so the expected layout follows if the
    // picture changes.
    GetObjectA(b, sizeof picture, &picture);
    DeleteObject(b);
    const int W = picture.bmWidth, H = picture.bmHeight;
    // The box is opened afresh for each state of the file, as the button's visibility is settled
    // when it opens.
    for (bool withCopyright : {false, true}) {
        if (withCopyright) filetest::WriteAll(CopyrightPath(), "Copyright text\r\n");
        else DeleteFileA(CopyrightPath().c_str());
        About_Show(frame);
        HWND about = About_Window();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(Text(about), "About Ombrel Corvex");
        EXPECT_TRUE(g_ModalSem.locked);
        EXPECT_FALSE(IsWindowEnabled(frame));
        RECT client, ok = ClientRectOf(about, IDOK);
        GetClientRect(about, &client);
        int w = ok.right - ok.left, h = ok.bottom - ok.top;
        // The picture, a gap of 6, the button and a margin of 6 make up the width.
        EXPECT_EQ(client.right, W + w + 12);
        EXPECT_EQ(client.bottom, H);
        EXPECT_EQ(ok.left, W + 6);
        EXPECT_EQ(ok.top, 6);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(about, IDC_ABOUT_COPYRIGHT)) != 0, withCopyright);
        RECT support = ClientRectOf(about, IDC_ABOUT_SUPPORT);
        EXPECT_EQ(support.left, W + 6);
        EXPECT_EQ(support.top, withCopyright ? 2 * h + 18 : h + 12);
        EXPECT_EQ(support.right - support.left, w);
        if (withCopyright) {
            EXPECT_EQ(ClientRectOf(about, IDC_ABOUT_COPYRIGHT).top, h + 12);
        }
        RECT version = ClientRectOf(about, IDC_ABOUT_VERSION);
        // The version line is placed from the bottom, 6 above the picture's lower edge when it is
        // as high as a button.
        EXPECT_EQ(version.top, H - 6 - h);
        EXPECT_EQ(ItemText(about, IDC_ABOUT_VERSION), "Version: 2.11");
        dlgtest::Shot(about, withCopyright ? "about_copyright" : "about");
        ExpectPictureWithoutStatusLine(about);
        // A second request brings the same box forward.
        About_Show(frame);
        EXPECT_EQ(About_Window(), about);
        Close(about, IDOK);
        EXPECT_EQ(About_Window(), nullptr);
        EXPECT_FALSE(g_ModalSem.locked);
        EXPECT_TRUE(IsWindowEnabled(frame));
    }
}

TEST_F(Dialogs, CopyrightShowsTheFileAndEndsOnlyWithOK)
{
    CreateDirectoryA((ProgramDir() + "help").c_str(), nullptr);
    std::string text = "Copyright (c) the authors.\r\nSecond line.\r\n";
    filetest::WriteAll(CopyrightPath(), text);
    About_Show(frame);
    HWND about = About_Window();
    ASSERT_NE(about, nullptr);
    std::string seen;
    // Starts as false, so the test also fails if the action never runs.
    bool stillUpAfterEsc = false;
    dlgtest::WhenUp up("Copyright Information", [&](HWND d) {
        seen = ItemText(d, IDC_COPYRIGHT_TEXT);
        dlgtest::Shot(d, "copyright");
        // Esc reaches a dialog as IDCANCEL. Sending it means it has been handled before the next
        // line checks that the box is still there.
        SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
        stillUpAfterEsc = IsWindow(d) && IsWindowVisible(d);
        // Posted, so the box ends only after this action has returned to its loop.
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(about, WM_COMMAND, IDC_ABOUT_COPYRIGHT, 0);
    EXPECT_TRUE(up.ran());
    EXPECT_EQ(seen, text);
    EXPECT_TRUE(stillUpAfterEsc);
    EXPECT_EQ(About_Window(), about);
}

TEST_F(Dialogs, SupportInformationFillsItsFields)
{
    // The expected network line for the enabled case holds only while no socket library is
    // available.
    ASSERT_FALSE(WSock_IsAvailable());
    for (int network : {1, 0}) {
        g_Startup.network = network;
        About_Show(frame);
        HWND about = About_Window();
        ASSERT_NE(about, nullptr);
        HWND support = SupportInfo_Show(about);
        ASSERT_NE(support, nullptr);
        // Support Information disables the About box, as About does the frame, and its closing
        // must enable that box again.
        EXPECT_FALSE(IsWindowEnabled(about));
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_VERSION_LABEL), "Corvex Version:");
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_VERSION),
                  "Tarnwell_Corvex/2.11 Win32 Dunly/3 (May  7 1996)");
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_EXPLAIN),
                  "This dialog contains essential hardware and software configuration "
                  "information that describes your computer system.  This information is "
                  "needed by Technical Support to assist in resolving any problems you may "
                  "encounter.  Please have this information available when you call or include "
                  "it in your FAX or EMAIL correspondence.");
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_NETWORK),
                  network ? "No appropriate network support is available"
                          : "Network access disabled");
        HDC screen = GetDC(nullptr);
        char mode[128];
        int depth = GetDeviceCaps(screen, BITSPIXEL);
        snprintf(mode, sizeof mode, "%d x %d at %d bits", GetDeviceCaps(screen, HORZRES),
                 GetDeviceCaps(screen, VERTRES), depth);
        ReleaseDC(nullptr, screen);
        // Only the beginning is compared, so the field may carry more after the colour depth.
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_VIDEO_MODE).rfind(mode, 0), size_t(0));
        char os[128];
        // The expected text comes from the program's own function, so this shows that it reaches
        // the field; its wording is covered by the comparison of the saved file.
        SupportInfo_OSText(os, sizeof os);
        EXPECT_EQ(ItemText(support, IDC_SUPPORT_OS), os);
        if (network) dlgtest::Shot(support, "support_information");
        Close(support, IDOK);
        EXPECT_TRUE(IsWindowEnabled(about));
        Close(about, IDOK);
    }
}

// Run by SupportFileIsByteExact in a process of its own (Wine takes the
// Windows version at start-up): saves the file through the Save button.
TEST_F(Dialogs, SupportFileChild)
{
    const char *out = getenv("CORVEX_SUPPORT_OUT");
    if (!out) GTEST_SKIP() << "run by SupportFileIsByteExact";
    // An old file is removed first, so finding one at the end proves that this run saved it.
    DeleteFileA(out);
    About_Show(frame);
    HWND support = SupportInfo_Show(About_Window());
    ASSERT_NE(support, nullptr);
    // The save dialog runs inside the message sent below, so its answer is arranged beforehand.
    dlgtest::WhenUp up("Save Support Information", [&](HWND d) { dlgtest::ChooseFile(d, out); });
    SendMessageA(support, WM_COMMAND, IDC_SUPPORT_SAVE, 0);
    EXPECT_TRUE(up.ran());
    Close(support, IDOK);
    EXPECT_TRUE(filetest::Exists(out));
    EXPECT_EQ(filetest::Pending(), "");
}

// Fixes the Windows version for this executable, starts it again with only SupportFileChild
// selected, and compares the file that child saves with the stored fixture.
TEST_F(Dialogs, SupportFileIsByteExact)
{
    // The variable marks the child process, which must not start another child.
    if (getenv("CORVEX_SUPPORT_OUT")) GTEST_SKIP();
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    // The registry key is per program and takes the bare file name without its folder.
    const char *name = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    // The operating-system line follows Wine's Windows version for the
    // program: fixed here so that the expected file can name it.
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + name;
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The 5 bytes are the four characters of "win7" and the null that a REG_SZ value includes.
    RegSetValueExA(k, "Version", 0, REG_SZ, (const BYTE *)"win7", 5);
    RegCloseKey(k);

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string out = std::string(temp) + "support info.txt";
    // The child inherits the environment, so this hands it the output path and tells it to run. It
    // is removed again once the child has started, so that SupportFileChild still skips itself in
    // this process.
    SetEnvironmentVariableA("CORVEX_SUPPORT_OUT", out.c_str());
    // The quotes keep a path with blanks together, since CreateProcessA gets no separate program
    // name and takes it from this line.
    std::string line = std::string("\"") + exe + "\" --gtest_filter=Dialogs.SupportFileChild";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    SetEnvironmentVariableA("CORVEX_SUPPORT_OUT", nullptr);
    DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
    // Starts as a failure code, so a failed query cannot pass for success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    // Both handles are closed before the checks, because a failed ASSERT leaves the test at once.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
    std::string expected =
        filetest::ReadAll(filetest::WinPath(CORVEX_TEST_DIR "/ui/fixtures/support_info.txt"));
    // An empty expected text is refused first, so that two empty results cannot count as a match.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(filetest::ReadAll(out), expected);
}

} // namespace
