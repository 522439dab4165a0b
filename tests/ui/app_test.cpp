// Start-up as a whole, the command line and the start document.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "document/textpool.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/winlist.h"

// Runs the program once from start to shutdown through App_Main, then checks the command-line
// parser, path stripping, start document, exit hooks and splash separately. In the full run a hook
// records each step name here and closes the window when the loop is reached, and the list is
// compared afterwards. The other tests write the globals g_Startup and g_App directly, so they set
// the fields they depend on before calling the code.
static std::vector<std::string> g_steps;

// Answers at once without showing anything, so an unattended run cannot stall on the question.
static int ConfirmExit(void)
{
    return 1;
}

// Called from inside App_Main at each step. The name is copied into a string, so the pointer need
// not outlive the call.
static void RecordStep(const char *step)
{
    g_steps.push_back(step);
    // The first window is open: close it as a user would.
    if (std::string(step) == "loop") {
        HWND frame = FindWindowA(FRAME_CLASS_NAME, nullptr);
        // Posted, not sent: the close waits in the queue until the message loop takes it, instead
        // of being handled inside this hook.
        if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
    }
}

TEST(AppMain, StartsInOrderRunsAndShutsDownWhenTheFirstWindowCloses)
{
    // RecordStep finds the window by class alone, so a frame left open by an earlier test could be
    // closed in place of the new one.
    ASSERT_EQ(nullptr, FindWindowA(FRAME_CLASS_NAME, nullptr));
    App_SetStepHook(RecordStep);
    // The home page may still be loading when the window is closed: the
    // user says yes to exiting.
    WinList_SetConfirmHook(ConfirmExit);
    char line[] = "-nosplash -local";
    int result = App_Main(GetModuleHandleA(nullptr), line, SW_SHOWNORMAL);
    // Both hooks are global; they come off before the checks so that later tests are neither
    // answered nor recorded.
    WinList_SetConfirmHook(nullptr);
    App_SetStepHook(nullptr);
    EXPECT_EQ(0, result);
    // The comparison is exact in order and number, so a step added to start-up needs its name here
    // too. "splash" is listed although -nosplash was given: the name marks the stage, not a window
    // shown.
    const std::vector<std::string> expected = {
        "prev-instance", "modalsem", "program-dir", "ini", "command-line", "prefs",
        "secmod", "ssl", "start-document", "splash", "classes", "master", "sockets",
        "cookies", "history", "hotlist", "style", "first-window", "loop", "shutdown",
        "master-destroy", "exit-hooks", "ended"};
    EXPECT_EQ(expected, g_steps);
    // The document modules were connected to the windows code.
    EXPECT_EQ(TextPool_Ops()->draw, TextPool_Draw);
    EXPECT_EQ(1, g_Startup.noSplash);
    EXPECT_EQ(0, g_Startup.network);
    EXPECT_EQ(nullptr, FindWindowA(FRAME_CLASS_NAME, nullptr));
    EXPECT_EQ(nullptr, FindWindowA("Corvex_Hidden", nullptr));
    // The home page, as no document was named.
    EXPECT_EQ(0, strncmp(g_Startup.startDocument, "file:///", 8)) << g_Startup.startDocument;
}

TEST(AppCommandLine, FlagsAndTheStartDocument)
{
    struct Case {
        const char *line;
        int network, grab, noSplash;
        const char *document;
    } cases[] = {
        {"", 1, 0, 0, ""},
        {"-nosplash -local page.htm", 0, 0, 1, "page.htm"},
        {"-localhost", 0, 0, 0, ""},        // a prefix counts
        {"-Local -NOSPLASH", 1, 0, 0, ""},  // case matters
        {"-x -grab a b  c", 1, 1, 0, "a b  c"},
        {"  \t-grab\t http://h/", 1, 1, 0, "http://h/"},
        {"doc -local", 1, 0, 0, "doc -local"}, // the rest of the line is the document
    };
    // Every line is parsed from a fresh state, so a flag set by one cannot pass for the result of
    // the next. Network begins at 1 because -local is seen by its turning to 0.
    for (const Case &c : cases) {
        memset(&g_Startup, 0, sizeof g_Startup);
        g_Startup.network = 1;
        App_ParseCommandLine(c.line);
        EXPECT_EQ(c.network, g_Startup.network) << c.line;
        EXPECT_EQ(c.grab, g_Startup.grab) << c.line;
        EXPECT_EQ(c.noSplash, g_Startup.noSplash) << c.line;
        EXPECT_STREQ(c.document, g_Startup.startDocument) << c.line;
    }
    // A start document is kept up to 1024 characters.
    std::string longName(1500, 'x');
    memset(&g_Startup, 0, sizeof g_Startup);
    App_ParseCommandLine(longName.c_str());
    // The 1500 characters are cut to 1024 and still terminated, so the field needs room for 1025.
    EXPECT_EQ(1024u, strlen(g_Startup.startDocument));
}

// The result points at whatever follows the first token and its blanks, with the rest of the line
// uncut. It is null when only blanks are left.
TEST(AppCommandLine, NextToken)
{
    EXPECT_EQ(nullptr, App_NextToken(nullptr));
    EXPECT_EQ(nullptr, App_NextToken("one"));
    EXPECT_EQ(nullptr, App_NextToken("one   "));
    EXPECT_STREQ("two three", App_NextToken("one \t two three"));
}

// The name is cut off in place together with the backslash before it; a string without a backslash
// stays whole.
TEST(AppPaths, StripFileName)
{
    char a[] = "C:\\prog\\corvex.exe";
    App_StripFileName(a);
    EXPECT_STREQ("C:\\prog", a);
    char b[] = "corvex.exe";
    App_StripFileName(b);
    EXPECT_STREQ("corvex.exe", b);
}

static std::string TempPath(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // GetTempPathA ends its result with a backslash, so the name follows directly.
    return std::string(dir) + name;
}

static void WriteFile(const std::string &path, const char *text)
{
    // Binary mode keeps the "\r\n" of the shortcut text as given; text mode would write "\r\r\n".
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs(text, f);
    fclose(f);
}

// The path as the start document shows it: drive colon as '|', slashes.
static std::string AsURL(std::string path)
{
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    if (path.size() > 1 && path[1] == ':') path[1] = '|';
    return "file:///" + path;
}

TEST(AppStartDocument, ShortcutsFilesAndURLs)
{
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, sizeof module);
    App_StripFileName(module);
    // The folder of the test executable serves as the program directory, so the local file written
    // there below can be found by its bare name.
    strcpy(g_App.programDir, module);

    std::string shortcut = TempPath("corvex_start.url");
    WriteFile(shortcut, "[InternetShortcut]\r\nURL=http://example.com/x\r\n");
    std::string plain = TempPath("corvex_start.htm");
    WriteFile(plain, "<p>x</p>");
    std::string local = std::string(module) + "\\corvex_start_local.htm";
    WriteFile(local, "<p>y</p>");

    struct Case {
        std::string in, out;
    } cases[] = {
        {shortcut, "http://example.com/x"},
        {plain, AsURL(plain)},                    // drive path without the section
        {"corvex_start_local.htm", AsURL(local)}, // from the program directory
        {"http://h/p", "http://h/p"},             // a URL as it stands
        {"no_such_file.htm", "no_such_file.htm"},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The document is rewritten in place, so each case first copies its input in.
        strcpy(g_Startup.startDocument, c.in.c_str());
        Startup_StartDocument();
        EXPECT_STREQ(c.out.c_str(), g_Startup.startDocument) << c.in;
    }
    DeleteFileA(shortcut.c_str());
    DeleteFileA(plain.c_str());
    DeleteFileA(local.c_str());
}

static std::vector<int> g_hookOrder;
static void HookA() { g_hookOrder.push_back(1); }
static void HookB() { g_hookOrder.push_back(2); }

// HookA is registered first and HookB second, so one run gives 2, 1. The second run must add
// nothing, or the list would be 2, 1, 2, 1.
TEST(AppExitHooks, RunLastRegisteredFirstAndOnce)
{
    g_hookOrder.clear();
    ASSERT_TRUE(App_AddExitHook(HookA));
    ASSERT_TRUE(App_AddExitHook(HookB));
    App_RunExitHooks();
    App_RunExitHooks();
    EXPECT_EQ((std::vector<int>{2, 1}), g_hookOrder);
}

#include "ui/splash.h"

TEST(AppSplash, ShowsCentredAndGoesAfterItsTimer)
{
    g_App.instance = GetModuleHandleA(nullptr);
    memset(&g_Startup, 0, sizeof g_Startup);
    g_Startup.noSplash = 1;
    Splash_Show();
    EXPECT_EQ(nullptr, Splash_Window());

    g_Startup.noSplash = 0;
    // Taken before the window exists, so the measured time cannot come out shorter than the time
    // the splash was up.
    DWORD shown = GetTickCount();
    Splash_Show();
    HWND splash = Splash_Window();
    ASSERT_NE(nullptr, splash);
    RECT r;
    GetWindowRect(splash, &r);
    EXPECT_EQ(242, r.right - r.left);
    EXPECT_EQ(122, r.bottom - r.top);
    // On a screen 1024 wide the left edge is 512 - 120 = 392.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - 120, r.left);
    EXPECT_TRUE(GetWindowLongPtrA(splash, GWL_EXSTYLE) & WS_EX_TOPMOST);
    char title[32];
    GetWindowTextA(splash, title, sizeof title);
    EXPECT_STREQ("Ombrel Corvex", title);
    // The timer can only end the splash while messages are dispatched. The wait wakes at least
    // every 50 ms, so the 20-second limit is tested even when no message comes.
    while (Splash_Window() && GetTickCount() - shown < 20000) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    EXPECT_EQ(nullptr, Splash_Window());
    EXPECT_FALSE(IsWindow(splash));
    EXPECT_GE(GetTickCount() - shown, 2900u);
}
