// The hotlist and history files: read at start-up by window-less tasks
// through the file protocol, the converter registry and the SGML parser;
// written through a temporary file; failures reported.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "program_util.h"
#include "../core/file_util.h"
#include "pump_util.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/strtab.h"
#include "core/task.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/hotlist.h"
#include "ui/master.h"

namespace {

std::string g_Dir;

using testfile::ReadAll;

void WriteAll(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

using testpump::RunAll;

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class HotlistFileTest : public ::testing::Test {
protected:
    std::string hotlist, history;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartWindowedProgram());
        Proto_RegisterAll();
        MIME_RegisterDefaults();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        g_Dir = std::string(temp) + "hotlist test " + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(g_Dir.c_str(), nullptr);
    }
    void SetUp() override
    {
        ErrWin_FreePending();
        hotlist = g_Dir + "\\hot list.htm";
        history = g_Dir + "\\globhist.htm";
        DeleteFileA(hotlist.c_str());
        DeleteFileA(history.c_str());
        Str(g_Prefs.hotlistFile, hotlist);
        Str(g_Prefs.globHistFile, history);
        g_Prefs.historyExpireDays = GHIST_EXPIRE_DEFAULT;
        Hotlist_FreeFolder(nullptr);
        GHist_Free();
    }
    void TearDown() override
    {
        Task_KillWindowTasks(nullptr);
        ErrWin_FreePending();
    }
    static void Str(char *setting, const std::string &value)
    {
        strncpy(setting, value.c_str(), 259);
        setting[259] = '\0';
    }
};

} // namespace

TEST_F(HotlistFileTest, BothFilesLoadAsTasksAndChangesDuringTheLoadAreNotWritten)
{
    const std::string hotText =
        "<title>Hotlist</title>\r\n\r\n<h1>Hotlist Page</h1>\r\n"
        "<a href=\"http://a.example/\">A &amp; B</a><br>\r\n"
        "<a href=\"notes/../notes.htm\">relative</a><br>\r\n"
        "<h3>Folder</h3>\r\n<dl><br>\r\n    <dt><a href=\"http://in.example/\">inside</a><br>\r\n"
        "</dl><br>\r\n";
    WriteAll(hotlist, hotText);
    uint32_t now = (uint32_t)time(nullptr);
    WriteAll(history, "<a href=\"http://h.example/\" name=\"" + std::to_string(now - 100) +
                          "\">&lt;H&gt;</a><p>\r\n<a href=\"http://old.example/\" name=\"" +
                          std::to_string(now - 61 * 86400) + "\">old</a><p>\r\n");

    ASSERT_TRUE(Hotlist_Load());
    ASSERT_TRUE(GHist_Load());
    ASSERT_TRUE(Task_RunOnce());
    ASSERT_TRUE(Task_RunOnce());
    EXPECT_TRUE(Hotlist_IsLoading());
    EXPECT_TRUE(GHist_IsLoading());
    // Added while the file is read: kept, not written.
    EXPECT_EQ(Hotlist_Add(" ", "http://early.example/"), HOTLIST_ADD_OK);
    EXPECT_EQ(ReadAll(hotlist), hotText);
    ASSERT_TRUE(RunAll());
    EXPECT_FALSE(Hotlist_IsLoading());
    EXPECT_FALSE(GHist_IsLoading());

    StrTab *root = Hotlist_RootFolder();
    const char *title = nullptr;
    EXPECT_GE(StrTab_Find(root, "http://a.example/", &title, nullptr), 0);
    EXPECT_STREQ(title, "A & B");
    EXPECT_GE(StrTab_Find(root, "http://early.example/", &title, nullptr), 0);
    EXPECT_STREQ(title, "http://early.example/");
    // Relative to the file's own "file:///" URL.
    char local[MAX_PATH * 3];
    snprintf(local, sizeof local, "%s\\notes.htm", g_Dir.c_str());
    ASSERT_TRUE(Url_FromLocalPath(local, sizeof local));
    std::string dirURL = std::string("file:///") + local;
    EXPECT_GE(StrTab_Find(root, dirURL.c_str(), nullptr, nullptr), 0) << dirURL;
    int folder = StrTab_Find(root, "Folder", nullptr, nullptr);
    ASSERT_GE(folder, 0);
    EXPECT_TRUE(Hotlist_IsFolderAt(root, folder));

    EXPECT_GE(StrTab_Find(GHist_Table(), "http://h.example/", &title, nullptr), 0);
    EXPECT_STREQ(title, "<H>");
    EXPECT_EQ(StrTab_Count(GHist_Table()), 2);

    // The next change writes everything, through a temporary file that is
    // gone afterwards.
    EXPECT_EQ(Hotlist_Add("Later", "http://later.example/"), HOTLIST_ADD_OK);
    EXPECT_EQ(Hotlist_Add("Again", "http://later.example/"), HOTLIST_ADD_EXISTS);
    std::string written = ReadAll(hotlist);
    EXPECT_NE(written.find("<a href=\"http://early.example/\">http://early.example/</a><br>\r\n"),
              std::string::npos);
    EXPECT_NE(written.find("<a href=\"http://later.example/\">Later</a><br>\r\n"), std::string::npos);
    EXPECT_NE(written.find("<a href=\"http://a.example/\">A &amp; B</a>"), std::string::npos);
    EXPECT_NE(written.find("    <dt><a href=\"http://in.example/\">inside</a><br>\r\n"),
              std::string::npos);
    EXPECT_FALSE(Exists(hotlist + ".new"));

    // The history at exit leaves out what expired.
    EXPECT_EQ(GHist_Save(), 0);
    written = ReadAll(history);
    EXPECT_NE(written.find("&lt;H&gt;"), std::string::npos);
    EXPECT_EQ(written.find("old.example"), std::string::npos);
    EXPECT_EQ(std::string(ErrWin_PendingText() ? ErrWin_PendingText() : ""), "");

    // Deleting the folder writes the file without it.
    EXPECT_EQ(Hotlist_Delete(folder), 0);
    EXPECT_EQ(ReadAll(hotlist).find("inside"), std::string::npos);
}

// A URL added to the hotlist keeps its user name and loses its password,
// also in a title made of the URL; the history written at exit has none.
TEST_F(HotlistFileTest, NoPasswordIsWrittenToEitherFile)
{
    struct Case {
        const char *title;
        const char *url;
        const char *line;
    } cases[] = {
        {"", "ftp://tester:s3cr3t@host/file",
         "<a href=\"ftp://tester@host/file\">ftp://tester@host/file</a><br>\r\n"},
        // The sound player adds a sound's URL as its own title.
        {"ftp://tester:s3cr3t@host/a.au", "ftp://tester:s3cr3t@host/a.au",
         "<a href=\"ftp://tester@host/a.au\">ftp://tester@host/a.au</a><br>\r\n"},
        {"Files", "ftp://tester:s3cr3t@host/dir/",
         "<a href=\"ftp://tester@host/dir/\">Files</a><br>\r\n"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(Hotlist_Add(k.title, k.url), HOTLIST_ADD_OK) << k.url;
        std::string written = ReadAll(hotlist);
        EXPECT_EQ(written.find("s3cr3t"), std::string::npos) << written;
        EXPECT_NE(written.find(k.line), std::string::npos) << written;
    }
    // The same page again, with or without its password, is already there.
    EXPECT_EQ(Hotlist_Add("Again", "ftp://tester@host/dir/"), HOTLIST_ADD_EXISTS);

    GHist_Add("ftp://tester:s3cr3t@host/file", nullptr, (uint32_t)time(nullptr));
    EXPECT_EQ(GHist_Save(), 0);
    std::string written = ReadAll(history);
    EXPECT_EQ(written.find("s3cr3t"), std::string::npos) << written;
    EXPECT_NE(written.find("ftp://tester@host/file"), std::string::npos) << written;
}

TEST_F(HotlistFileTest, MissingFilesLeaveTheListsEmpty)
{
    ASSERT_TRUE(Hotlist_Load());
    ASSERT_TRUE(GHist_Load());
    ASSERT_TRUE(RunAll());
    EXPECT_EQ(StrTab_Count(Hotlist_RootFolder()), 0);
    EXPECT_EQ(StrTab_Count(GHist_Table()), 0);
}

TEST_F(HotlistFileTest, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    // A directory where the file should be: it cannot be replaced.
    CreateDirectoryA(hotlist.c_str(), nullptr);
    EXPECT_EQ(Hotlist_Add("T", "http://t.example/"), HOTLIST_ADD_OK);
    const char *pending = ErrWin_PendingText();
    ASSERT_NE(pending, nullptr);
    EXPECT_NE(strstr(pending, "Unable to save"), nullptr) << pending;
    EXPECT_NE(strstr(pending, "hot list.htm"), nullptr) << pending;
    EXPECT_FALSE(Exists(hotlist + ".new"));
    RemoveDirectoryA(hotlist.c_str());

    // A folder that does not exist.
    ErrWin_FreePending();
    Str(g_Prefs.globHistFile, g_Dir + "\\no such folder\\globhist.htm");
    GHist_Add("http://x.example/", "X", (uint32_t)time(nullptr));
    EXPECT_EQ(GHist_Save(), -1);
    pending = ErrWin_PendingText();
    ASSERT_NE(pending, nullptr);
    EXPECT_NE(strstr(pending, "Unable to save"), nullptr);

    // An old file stays whole when the new one cannot be made.
    ErrWin_FreePending();
    Str(g_Prefs.globHistFile, history);
    EXPECT_EQ(GHist_Save(), 0);
    std::string before = ReadAll(history);
    HANDLE lock = CreateFileA((history + ".new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    GHist_Add("http://y.example/", "Y", (uint32_t)time(nullptr));
    EXPECT_EQ(GHist_Save(), -1);
    CloseHandle(lock);
    EXPECT_EQ(ReadAll(history), before);
}
