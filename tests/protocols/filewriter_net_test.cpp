// Bodies that nothing shows, from nginx on loopback (started by
// tests/net/filewriter_test.sh), saved through the writer:
//   FWTEST_PORT  the server
//   FWTEST_DIR   the run's folder (Windows path): www\ holds what is served,
//                saved\ what the test saves, "tmp dir\" the temporary files
// The driver compares the SHA-256 of the saved files with the served ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <string>

#include "core/str.h"
#include "core/url.h"
#include "file_test_util.h"
#include "protocols/filewriter.h"
#include "../ui/dialog_util.h"
#include "resources/dlgids.h"

namespace {

using filetest::CountOf;
using filetest::Pending;

using nettest::Env;

int g_Asked;
std::string g_AskText;

// The Unhandled File Type dialog as a user meets it: brought to the front
// and its text read before real input answers it.
HWND FrontDialog(HWND dialog)
{
    g_Asked++;
    g_AskText = dlgtest::ItemText(dialog, IDC_UNKNOWN_TYPE_TEXT);
    SetForegroundWindow(dialog);
    dlgtest::PumpUntil([dialog] { return GetForegroundWindow() == dialog; }, 3000);
    return dialog;
}

class FileWriterNet : public filetest::BrowserEnv {
protected:
    std::string port, dir;
    filetest::Recorder rec;

    static void SetUpTestSuite()
    {
        BrowserEnv::SetUpTestSuite();
        ASSERT_EQ(0, WSock_Load(1));
    }
    void SetUp() override
    {
        port = Env("FWTEST_PORT");
        dir = Env("FWTEST_DIR");
        ASSERT_FALSE(port.empty()) << "run through tests/net/filewriter_test.sh";
        BrowserEnv::SetUp();
        SockWait_Init();
        Url_SetProxySettings(nullptr);
        rec.Use(dir + "\\helper.log");
        Str_Copy(g_Prefs.tempDirectory, (dir + "\\tmp dir\\").c_str(),
                 sizeof g_Prefs.tempDirectory - 1);
        std::string command = rec.exe + " %s";
        MIME_Register("application/x-helped", "Helped", ".xhelp", "binary", command.c_str(),
                      nullptr, nullptr);
        MIME_Register("text/x-helped", "Helped text", ".xtxt", "8bit", command.c_str(), nullptr,
                      nullptr);
        g_Asked = 0;
    }
    void TearDown() override
    {
        // A helper configured by one case must not answer the next one.
        if (MimeType *m = MIME_FindByType("application/x-test")) {
            m->command[0] = '\0';
            m->presentMode = MIME_PRESENT_ASK;
        }
        BrowserEnv::TearDown();
    }
    std::string Url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }
    void Load(const std::string &url)
    {
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        // The program's own loop: the dialogs see their keys first.
        ASSERT_TRUE(dlgtest::PumpUntil(
            [this] { return !Task_WindowHasTasks(win) && !win->loading; }, 30000))
            << url;
    }
};

TEST_F(FileWriterNet, UnhandledTypeIsSavedWhereTheUserSays)
{
    std::string saveAs = dir + "\\saved\\blob.xtest";
    std::string proposed;
    // Enter takes the default button, Save As...; the file dialog gets the
    // path and another Enter.
    dlgtest::WhenUp ask("Unhandled File Type", [](HWND d) {
        FrontDialog(d);
        dlgtest::PressKey(VK_RETURN);
    });
    dlgtest::WhenUp save("Save As", [&](HWND d) {
        HWND name = GetDlgItem(d, 0x47c) ? GetDlgItem(d, 0x47c) : GetDlgItem(d, 0x480);
        proposed = dlgtest::Text(name);
        dlgtest::Shot(d, "unhandled_save_as");
        SetWindowTextA(name, saveAs.c_str());
        SetForegroundWindow(d);
        dlgtest::PressKey(VK_RETURN);
    });
    FormattedDoc *before = win->currentDoc;
    Load(Url("/blob.xtest"));
    EXPECT_TRUE(ask.ran());
    EXPECT_TRUE(save.ran());
    EXPECT_EQ(g_Asked, 1);
    EXPECT_EQ(g_AskText, "Choose How to Handle:\r\n\r\napplication/x-test -- 1.4 MB");
    EXPECT_EQ(proposed, "blob.xtest");
    EXPECT_EQ(win->currentDoc, before);
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(filetest::ReadAll(saveAs).size(), filetest::ReadAll(dir + "\\www\\blob.xtest").size());
}

TEST_F(FileWriterNet, ConfiguredHelperGetsTheQuotedPath)
{
    // A click on Configure Helper..., the helper typed into its field, Enter.
    std::string command = rec.exe + " %s";
    dlgtest::WhenUp ask("Unhandled File Type", [](HWND d) {
        FrontDialog(d);
        dlgtest::Shot(d, "unhandled_file_type");
        dlgtest::ClickControl(GetDlgItem(d, IDC_UNKNOWN_TYPE_CONFIGURE));
    });
    dlgtest::WhenUp configure("Configure File Type", [&](HWND d) {
        SetForegroundWindow(d);
        dlgtest::PumpUntil([d] { return GetForegroundWindow() == d; }, 3000);
        dlgtest::ClickControl(GetDlgItem(d, IDC_FILETYPE_HELPER));
        dlgtest::TypeText(command);
        dlgtest::PumpUntil([&] { return dlgtest::ItemText(d, IDC_FILETYPE_HELPER) == command; },
                           5000);
        dlgtest::Shot(d, "configure_file_type");
        dlgtest::PressKey(VK_RETURN);
    });
    Load(Url("/configured.xtest"));
    EXPECT_TRUE(ask.ran());
    EXPECT_TRUE(configure.ran());
    ASSERT_TRUE(rec.WaitFor(1)) << Pending();
    std::string path = dir + "\\tmp dir\\configured.xtest";
    std::string line = rec.Lines()[0];
    EXPECT_EQ(line.substr(line.size() - path.size() - 2), "\"" + path + "\"") << line;
    MimeType *m = MIME_FindByType("application/x-test");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->command, command.c_str());
    EXPECT_EQ(m->presentMode, MIME_PRESENT_HELPER);
    EXPECT_EQ(filetest::ReadAll(path), filetest::ReadAll(dir + "\\www\\configured.xtest"));
    EXPECT_EQ(Pending(), "");
}

TEST_F(FileWriterNet, HelperGetsTheQuotedTemporaryPath)
{
    Load(Url("/helped.xhelp"));
    ASSERT_TRUE(rec.WaitFor(1)) << Pending();
    std::string path = dir + "\\tmp dir\\helped.xhelp";
    std::string line = rec.Lines()[0];
    EXPECT_EQ(line.substr(line.size() - path.size() - 2), "\"" + path + "\"") << line;
    EXPECT_EQ(g_Asked, 0);
    EXPECT_EQ(Pending(), "");
}

// A text body reaches the helper's file with the line ends of Windows text,
// whatever the server sent.
TEST_F(FileWriterNet, TextBodyIsSavedWithCrLfLineEnds)
{
    Load(Url("/notes.xtxt"));
    ASSERT_TRUE(rec.WaitFor(1)) << Pending();
    EXPECT_EQ(filetest::ReadAll(dir + "\\tmp dir\\notes.xtxt"),
              "one\r\ntwo\r\nthree\r\nfour\r\n\r\nlast");
    EXPECT_EQ(Pending(), "");
}

TEST_F(FileWriterNet, CancelShowsNoErrorAndLeavesNoFile)
{
    dlgtest::WhenUp ask("Unhandled File Type", [](HWND d) {
        FrontDialog(d);
        dlgtest::PressKey(VK_ESCAPE);
    });
    Load(Url("/cancelled.xtest"));
    EXPECT_TRUE(ask.ran());
    EXPECT_EQ(g_Asked, 1);
    EXPECT_EQ(Pending(), "");
    EXPECT_FALSE(filetest::Exists(dir + "\\saved\\cancelled.xtest"));
    EXPECT_FALSE(filetest::Exists(dir + "\\tmp dir\\cancelled.xtest"));
}

TEST_F(FileWriterNet, NamesFromURLsAreMadeSafe)
{
    // The server gives helped.xhelp for every name under /any/. A ':' would
    // open a stream of another file, a long name overflow the path.
    const std::string paths[] = {"/any/ads:stream.xhelp", "/any/" + std::string(300, 'n') + ".xhelp",
                                 "/any/q.xhelp?name=a:b\\c"};
    std::string served = filetest::ReadAll(dir + "\\www\\helped.xhelp");
    size_t n = 0;
    for (const std::string &p : paths) {
        Load(Url(p));
        ASSERT_TRUE(rec.WaitFor(++n)) << p << Pending();
        std::string line = rec.Lines()[n - 1];
        std::string folder = "\"" + dir + "\\tmp dir\\";
        size_t at = line.find(folder);
        ASSERT_NE(at, std::string::npos) << line;
        std::string name = line.substr(at + folder.size());
        ASSERT_FALSE(name.empty());
        name.pop_back(); // the closing quote
        EXPECT_EQ(name.find_first_of("\\/:?\" "), std::string::npos) << name;
        std::string path = dir + "\\tmp dir\\" + name;
        EXPECT_LT(path.size(), (size_t)MAX_PATH) << path;
        EXPECT_EQ(filetest::ReadAll(path), served) << p;
    }
    EXPECT_EQ(Pending(), "");
}

} // namespace
