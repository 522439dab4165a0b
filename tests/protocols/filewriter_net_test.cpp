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
#include "ui/unknowntypedlg.h"

namespace {

using filetest::CountOf;
using filetest::Pending;

std::string Env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

std::string g_SaveAs;
std::string g_Proposed;
int g_Asked;

int32_t SaveAnswer(WindowRecord *, FileWriterDownload *d)
{
    g_Asked++;
    g_Proposed = d->fileName;
    Str_Copy(d->fileName, g_SaveAs.c_str(), sizeof d->fileName - 1);
    return FILEWRITER_ANSWER_SAVE;
}

int32_t CancelAnswer(WindowRecord *, FileWriterDownload *)
{
    g_Asked++;
    return FILEWRITER_ANSWER_CANCEL;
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
        UnknownTypeDlg_SetTestHook(nullptr);
        BrowserEnv::TearDown();
    }
    std::string Url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }
    void Load(const std::string &url)
    {
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle(30000)) << url;
    }
};

TEST_F(FileWriterNet, UnhandledTypeIsSavedWhereTheUserSays)
{
    g_SaveAs = dir + "\\saved\\blob.xtest";
    UnknownTypeDlg_SetTestHook(SaveAnswer);
    FormattedDoc *before = win->currentDoc;
    Load(Url("/blob.xtest"));
    EXPECT_EQ(g_Asked, 1);
    EXPECT_EQ(g_Proposed, "blob.xtest");
    EXPECT_EQ(win->currentDoc, before);
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(filetest::ReadAll(g_SaveAs).size(), filetest::ReadAll(dir + "\\www\\blob.xtest").size());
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
    UnknownTypeDlg_SetTestHook(CancelAnswer);
    Load(Url("/cancelled.xtest"));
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
