// The program itself: it starts, hands a second start over to the running
// copy, and ends cleanly when its windows are closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "dialog_util.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/frame.h"

static std::string ProgramPath(void)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path);
    p = p.substr(0, p.rfind('\\')); // tests
    p = p.substr(0, p.rfind('\\'));
    return p + "\\corvex.exe";
}

static HANDLE Start(const std::string &arguments)
{
    std::string line = "\"" + ProgramPath() + "\" " + arguments;
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                        &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

static BOOL CALLBACK CountFrames(HWND window, LPARAM count)
{
    char name[32];
    if (GetClassNameA(window, name, sizeof name) && strcmp(name, "Corvex_Frame") == 0)
        (*(int *)count)++;
    return TRUE;
}

static int FrameCount(void)
{
    int count = 0;
    EnumWindows(CountFrames, (LPARAM)&count);
    return count;
}

static bool WaitFor(int frames, DWORD timeoutMs = 60000)
{
    DWORD start = GetTickCount();
    while (FrameCount() != frames) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

static DWORD ExitCode(HANDLE process, DWORD timeoutMs = 60000)
{
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0xBEEF;
    GetExitCodeProcess(process, &code);
    return code;
}

// Answers the program's "Are you sure you want to exit?" with Yes while it
// lives: the load of the home page that every start makes may still be
// running when a test closes the program.
struct AutoYes {
    DWORD process;
    volatile LONG stop;
    HANDLE thread;
};

static BOOL CALLBACK AutoYesWindow(HWND window, LPARAM param)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[16];
    if (owner != ((AutoYes *)param)->process || !GetClassNameA(window, name, sizeof name) ||
        strcmp(name, "#32770") != 0)
        return TRUE;
    HWND yes = GetDlgItem(window, IDYES);
    if (yes) PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), (LPARAM)yes);
    return TRUE;
}

static DWORD WINAPI AutoYesLoop(void *param)
{
    AutoYes *answer = (AutoYes *)param;
    while (!answer->stop) {
        EnumWindows(AutoYesWindow, (LPARAM)answer);
        Sleep(20);
    }
    return 0;
}

static void AutoYes_Start(AutoYes *answer, HANDLE process)
{
    answer->process = GetProcessId(process);
    answer->stop = 0;
    answer->thread = CreateThread(nullptr, 0, AutoYesLoop, answer, 0, nullptr);
}

static void AutoYes_Stop(AutoYes *answer)
{
    answer->stop = 1;
    if (answer->thread) WaitForSingleObject(answer->thread, INFINITE);
    if (answer->thread) CloseHandle(answer->thread);
}

// Closes the window with every question answered Yes; the program must then
// end cleanly. The process handle is closed.
static void CloseAndExpectExit(HANDLE process, HWND window)
{
    AutoYes answer;
    AutoYes_Start(&answer, process);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, ExitCode(process));
    AutoYes_Stop(&answer);
    CloseHandle(process);
}

TEST(Program, StartsHandsOverASecondStartAndExitsCleanly)
{
    ASSERT_EQ(0, FrameCount());
    HANDLE first = Start("-nosplash -local");
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(WaitFor(1));

    // A second start finds the running copy (another process: the name must
    // travel as a copy, not as a handle), which opens it in a new window.
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "cvx", 0, file);
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    DWORD written = 0;
    WriteFile(out, "<title>handed</title>x", 22, &written, nullptr);
    CloseHandle(out);
    HANDLE second = Start(std::string("-nosplash ") + file);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0u, ExitCode(second));
    CloseHandle(second);
    EXPECT_TRUE(WaitFor(2));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0));

    // Without a document the running copy only comes forward.
    HANDLE third = Start("-nosplash");
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(0u, ExitCode(third));
    CloseHandle(third);
    EXPECT_EQ(2, FrameCount());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0));

    // Closing the hidden master window ends the program.
    HWND master = FindWindowA("Corvex_Hidden", nullptr);
    ASSERT_NE(nullptr, master);
    CloseAndExpectExit(first, master);
    EXPECT_EQ(0, FrameCount());
    EXPECT_EQ(nullptr, FindWindowA("Corvex_Hidden", nullptr));
    DeleteFileA(file);
}

TEST(Program, ClosingTheOnlyFrameEndsTheProgram)
{
    HANDLE process = Start("-nosplash -local");
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(WaitFor(1));
    CloseAndExpectExit(process, FindWindowA("Corvex_Frame", nullptr));
}

// The end of the session ends the program the way Exit does; asking first
// changes nothing.
TEST(Program, EndOfSessionEndsTheProgram)
{
    HANDLE process = Start("-nosplash -local");
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(WaitFor(1));
    HWND master = FindWindowA("Corvex_Hidden", nullptr);
    ASSERT_NE(nullptr, master);
    AutoYes yes;
    AutoYes_Start(&yes, process);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(master, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &answer));
    EXPECT_EQ(TRUE, (BOOL)answer);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    EXPECT_EQ(1, FrameCount());
    PostMessageA(master, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(0u, ExitCode(process));
    AutoYes_Stop(&yes);
    CloseHandle(process);
}

// File, Exit chosen from the keyboard: the menu opened by its mnemonic, the
// item by its own.
TEST(Program, ExitFromTheKeyboardEndsTheProgram)
{
    // A start document that exists: the Errors window that a missing home
    // page opens would take the activation, and the menu with it.
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "cvx", 0, file);
    DeleteFileA(file);
    strcat(file, ".htm"); // shown as HTML, not handed to the user
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    DWORD written = 0;
    WriteFile(out, "<title>keys</title>x", 20, &written, nullptr);
    CloseHandle(out);
    HANDLE process = Start(std::string("-nosplash -local ") + file);
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(WaitFor(1));
    HWND frame = FindWindowA("Corvex_Frame", nullptr);
    ASSERT_NE(nullptr, frame);
    // Until the page shows, its load blocks the window and greys Exit.
    DWORD shown = GetTickCount();
    char caption[64] = "";
    while (GetWindowTextA(frame, caption, sizeof caption) >= 0 && strcmp(caption, "keys") != 0 &&
           GetTickCount() - shown < 30000)
        Sleep(20);
    EXPECT_STREQ("keys", caption);
    AutoYes answer;
    AutoYes_Start(&answer, process);
    PostMessageA(frame, WM_SYSCOMMAND, SC_KEYMENU, 'f');
    // The menu loop reads the keys from the frame's queue.
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetTickCount() - start < 30000) {
        PostMessageA(frame, WM_KEYDOWN, 'X', 0);
        PostMessageA(frame, WM_CHAR, 'x', 0);
        PostMessageA(frame, WM_KEYUP, 'X', 0xC0000001);
        if (WaitForSingleObject(process, 500) != WAIT_TIMEOUT) break;
    }
    EXPECT_EQ(0u, ExitCode(process));
    AutoYes_Stop(&answer);
    CloseHandle(process);
    DeleteFileA(file);
}

// A page file in the temporary directory; its path is returned.
static std::string WritePage(const char *body)
{
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "cvx", 0, file);
    DeleteFileA(file);
    strcat(file, ".htm");
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return "";
    DWORD written = 0;
    WriteFile(out, body, (DWORD)strlen(body), &written, nullptr);
    CloseHandle(out);
    return file;
}

static bool WaitForCaption(HWND frame, const char *want, DWORD timeoutMs = 30000)
{
    DWORD start = GetTickCount();
    char caption[128] = "";
    while (GetTickCount() - start < timeoutMs) {
        GetWindowTextA(frame, caption, sizeof caption);
        if (strcmp(caption, want) == 0) return true;
        Sleep(20);
    }
    return false;
}

struct FrameSearch {
    HWND except;
    HWND found;
};

static BOOL CALLBACK OtherFrame(HWND window, LPARAM param)
{
    FrameSearch *search = (FrameSearch *)param;
    char name[32];
    if (window != search->except && GetClassNameA(window, name, sizeof name) &&
        strcmp(name, "Corvex_Frame") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program started on a page file of the body, its frame showing the
// caption: the frame, or none. The file's path is stored.
static HWND StartOnPage(const char *body, const char *caption, HANDLE *process,
                        std::string *file)
{
    *file = WritePage(body);
    *process = file->empty() ? nullptr : Start("-nosplash -local " + *file);
    if (!*process || !WaitFor(1)) return nullptr;
    HWND frame = FindWindowA("Corvex_Frame", nullptr);
    return frame && WaitForCaption(frame, caption) ? frame : nullptr;
}

// Edit, View Source on a shown page opens a second window with the page's
// markup as plain text, and no error.
TEST(Program, ViewSourceFromTheMenuOpensTheSourceWindow)
{
    HANDLE process = nullptr;
    std::string file;
    HWND frame = StartOnPage("<title>source me</title><p>Body <b>bold</b>", "source me", &process,
                             &file);
    ASSERT_NE(nullptr, frame);
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(CMD_VIEW_SOURCE, 0), 0);
    EXPECT_TRUE(WaitFor(2));
    FrameSearch search = {frame, nullptr};
    EnumWindows(OtherFrame, (LPARAM)&search);
    ASSERT_NE(nullptr, search.found);
    // It can be seen, has a document window, and shows the markup as text:
    // the caption is the page's URL, not the title parsed out of it.
    std::string name = file.substr(file.rfind('\\') + 1);
    char caption[512] = "";
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 10000) {
        GetWindowTextA(search.found, caption, sizeof caption);
        if (strstr(caption, name.c_str()) && IsWindowVisible(search.found)) break;
        Sleep(20);
    }
    EXPECT_TRUE(IsWindowVisible(search.found));
    EXPECT_NE(nullptr, FindWindowExA(search.found, nullptr, "Corvex_HTML", nullptr));
    EXPECT_NE(nullptr, strstr(caption, name.c_str())) << caption;
    EXPECT_EQ(nullptr, FindWindowA(nullptr, "Errors"));
    CloseAndExpectExit(process, FindWindowA("Corvex_Hidden", nullptr));
    DeleteFileA(file.c_str());
}

TEST(Program, HelpShowsTheProgramsOwnPages)
{
    HANDLE process = nullptr;
    std::string file;
    HWND frame = StartOnPage("<title>a page</title><p>Text", "a page", &process, &file);
    ASSERT_NE(nullptr, frame);
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(CMD_HELP, 0), 0);
    // The help folder beside the program holds the topics page.
    EXPECT_TRUE(WaitForCaption(frame, "Corvex Help"));
    EXPECT_EQ(nullptr, FindWindowA(nullptr, "Errors"));
    CloseAndExpectExit(process, FindWindowA("Corvex_Hidden", nullptr));
    DeleteFileA(file.c_str());
}

// The copyright text the build puts in the help folder beside the program.
static std::string ShippedCopyright(void)
{
    std::string path = ProgramPath();
    path = path.substr(0, path.rfind('\\')) + "\\help\\_cpyrght.txt";
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return "";
    std::string text(65536, '\0');
    DWORD got = 0;
    ReadFile(in, &text[0], (DWORD)text.size(), &got, nullptr);
    CloseHandle(in);
    text.resize(got);
    return text;
}

// Waits for a top-level dialog of the caption; none at the deadline.
static HWND WaitForDialog(const char *caption, DWORD timeoutMs = 30000)
{
    DWORD start = GetTickCount();
    HWND found;
    while (!(found = FindWindowA("#32770", caption))) {
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(20);
    }
    return found;
}

// Another process's control text, through WM_GETTEXT.
static std::string ControlText(HWND control)
{
    std::string text(65536, '\0');
    LRESULT n = SendMessageA(control, WM_GETTEXT, (WPARAM)text.size(), (LPARAM)&text[0]);
    text.resize(n > 0 ? (size_t)n : 0);
    return text;
}

// With the help folder as the build makes it, About offers Copyright, and
// the dialog shows the program's own copyright and licence text.
TEST(Program, AboutShowsTheShippedCopyrightText)
{
    std::string shipped = ShippedCopyright();
    ASSERT_NE(shipped.find("Copyright"), std::string::npos) << "help\\_cpyrght.txt";
    HANDLE process = nullptr;
    std::string file;
    HWND frame = StartOnPage("<title>a page</title><p>Text", "a page", &process, &file);
    ASSERT_NE(nullptr, frame);
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(CMD_ABOUT, 0), 0);
    HWND about = WaitForDialog("About Ombrel Corvex");
    ASSERT_NE(nullptr, about);
    HWND button = GetDlgItem(about, IDC_ABOUT_COPYRIGHT);
    EXPECT_TRUE(IsWindowVisible(button));
    dlgtest::Shot(about, "about_program");
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDC_ABOUT_COPYRIGHT, BN_CLICKED), (LPARAM)button);
    HWND copyright = WaitForDialog("Copyright Information");
    ASSERT_NE(nullptr, copyright);
    EXPECT_EQ(ControlText(GetDlgItem(copyright, IDC_COPYRIGHT_TEXT)), shipped);
    dlgtest::Shot(copyright, "copyright_program");
    PostMessageA(copyright, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (DWORD start = GetTickCount(); IsWindow(copyright) && GetTickCount() - start < 10000;)
        Sleep(20);
    EXPECT_FALSE(IsWindow(copyright));
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    CloseAndExpectExit(process, FindWindowA("Corvex_Hidden", nullptr));
    DeleteFileA(file.c_str());
}
