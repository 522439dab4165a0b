/*
 * Checks how numbered messages are loaded, filled in and delivered, and also covers directory
 * listing and the list of temporary files. A report ends either as a code in the record of a
 * window driven by DDE or as text in the error window, where the tests read it back as pending
 * text. That text, the task state, the allocation limits and the preferences are shared by the
 * whole process, so fixtures and tests reset what they change. The file tests work on real files
 * in a scratch directory of their own.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <map>
#include <string>

#include "core/err.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/task.h"
#include "core/tempfiles.h"
#include "ui/errwin.h"
#include "ui/winrec.h"

namespace {

// Turns a null text into an empty string so that it can be compared directly. Tests that must know
// that nothing at all is pending ask ErrWin_PendingText instead.
std::string Pending()
{
    const char *text = ErrWin_PendingText();
    return text ? text : "";
}

// A fresh directory of this process under the system's temporary directory,
// removed with everything in it at the end.
class ScratchDir {
public:
    // GetTempPathA returns a path that ends in a backslash, so the name follows it directly. The
    // process id separates parallel runs and the counter separates directories within one run: the
    // second one in process 1234 ends in "1234_2".
    ScratchDir()
    {
        static int counter;
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        char name[MAX_PATH + 64];
        snprintf(name, sizeof name, "%scorvex_err_test_%lu_%d", tmp,
                 (unsigned long)GetCurrentProcessId(), ++counter);
        path_ = name;
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // Works one level deep. RemoveDirectoryA removes only empty directories, so a test may create
    // subdirectories here but must leave them empty.
    ~ScratchDir()
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string child = path_ + "\\" + data.cFileName;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    // The search also returns the directory itself and its parent, and neither may
                    // be passed on for removal.
                    if (strcmp(data.cFileName, ".") && strcmp(data.cFileName, ".."))
                        RemoveDirectoryA(child.c_str());
                } else {
                    DeleteFileA(child.c_str());
                }
            } while (FindNextFileA(find, &data));
            // The search handle has to be closed first, because an open one keeps the directory in
            // use and it could not be removed below.
            FindClose(find);
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string &path() const { return path_; }
    // Returns the full path whether or not the file could be created. An existing file is cut to
    // nothing first, and the handle is closed before returning so that the test can open or delete
    // the file.
    std::string File(const std::string &name, const std::string &contents = "") const
    {
        std::string full = path_ + "\\" + name;
        HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (!contents.empty())
                WriteFile(h, contents.data(), (DWORD)contents.size(), &written, nullptr);
            CloseHandle(h);
        }
        return full;
    }

private:
    std::string path_;
};

// True for directories as well as files, since only the presence of attributes is tested.
bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ErrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pending text outlives a test, so it is dropped both before and after each one.
        ErrWin_FreePending();
        Task_Init();
    }
    void TearDown() override { ErrWin_FreePending(); }

    // Builds a live window with no DDE transaction pending. The load result starts at -1, which
    // lets a test tell an untouched record from one that received a code. The record is returned
    // by value, so it must stay in scope for as long as its address is in use.
    static WindowRecord Browser(int32_t serial = 1)
    {
        WindowRecord w;
        memset(&w, 0, sizeof w);
        w.kind = WIN_KIND_BROWSER;
        w.signature = WIN_SIGNATURE_LIVE;
        w.serial = serial;
        w.ddeLoadResult = -1;
        return w;
    }
};

TEST(ResString, LoadsTextsByNumber)
{
    // The placeholders must come back as they are stored, because filling them in is left to the
    // reporting functions.
    const std::map<int, std::string> texts = {
        {74, "Out of Memory!"},
        {143, "ERROR 0x%08lx - "},
        {145, "Cannot register class '%s'."},
        {146, "Cannot create a window of class '%s'."},
        {148, "Cannot create size %d '%s' font."},
        {149, "Cannot create dialog '%s'."},
        {20054, "%s%s"},
        {20055, "Insufficient memory for requested operation.  Close unused applications and "
                "try again."},
        {20056, "'%s' could not be found."},
        {20061, "The program could not find the address for '%s'."},
        {20062, "The attempt to load '%s' failed."},
        {20069, "There was an internal server problem.  As a result, it could not send '%s'."},
        {20074, "Unable to save '%s'.  Disk may be full."},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(std::string(Res_GetString(t.first)), t.second) << t.first;
        char buf[RES_STRING_SIZE];
        EXPECT_EQ(Res_LoadString(t.first, buf, sizeof buf), buf);
        EXPECT_EQ(std::string(buf), t.second) << t.first;
    }
}

TEST(ResString, SharedBufferAndCutCopies)
{
    const char *first = Res_GetString(74);
    const char *second = Res_GetString(20054);
    // The second call overwrites the text of the first, so a caller that needs both must copy one
    // before loading the other.
    EXPECT_EQ(first, second); // one shared buffer
    EXPECT_STREQ(second, "%s%s");
    EXPECT_STREQ(Res_GetString(9999), ""); // no such entry

    char buf[12];
    memset(buf, 'X', sizeof buf);
    // The size counts the terminator: 6 leaves room for the five characters "Out o" and a zero at
    // index 5, so index 6 keeps its 'X'.
    Res_LoadString(74, buf, 6);
    EXPECT_STREQ(buf, "Out o");
    EXPECT_EQ(buf[6], 'X'); // size bytes and no more

    memset(buf, 'X', sizeof buf);
    Res_LoadString(20054, buf, sizeof buf);
    EXPECT_STREQ(buf, "%s%s");
    for (size_t i = 4; i < sizeof buf; i++) EXPECT_EQ(buf[i], '\0') << i; // cleared first

    buf[0] = 'X';
    // With a size of 1 there is room for the terminator only.
    Res_LoadString(74, buf, 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_STREQ(Res_GetString(9999), ""); // a missing entry leaves nothing behind
}

TEST_F(ErrTest, DdeDrivenWindowShowsNothingAndKeepsCode)
{
    struct Case {
        int id;
        int32_t code;
    };
    // Only some messages have a code of their own: three give -3 and one gives -4. The others in
    // the table share -16.
    const Case cases[] = {
        {20056, -3}, {20061, -3}, {20069, -3}, {20074, -4},
        {20055, -16}, {20054, -16}, {145, -16}, {20062, -16},
    };
    for (const Case &c : cases) {
        // A context window records the code through its kind alone, with serial 0 and no
        // transaction pending.
        WindowRecord context = Browser(0);
        context.kind = WIN_KIND_DDE_CONTEXT;
        Err_Report(&context, c.id, "x", nullptr);
        EXPECT_EQ(context.ddeLoadResult, c.code) << c.id;

        // An ordinary browser window takes the same path once a transaction is pending. Its
        // arguments are null here, which does not change the code.
        WindowRecord driven = Browser(7);
        driven.ddePendingTransaction = 42;
        Err_Report(&driven, c.id, nullptr, nullptr);
        EXPECT_EQ(driven.ddeLoadResult, c.code) << c.id;

        WindowRecord gone = Browser(-1);
        gone.ddePendingTransaction = 42;
        Err_Report(&gone, c.id, "x", "y");
        EXPECT_EQ(gone.ddeLoadResult, -1) << c.id; // negative serial: nothing recorded
    }
    // Checked after all the cases, so one text shown by any of them would fail the test.
    EXPECT_EQ(ErrWin_PendingText(), nullptr);
}

TEST_F(ErrTest, PlainWindowGetsTheText)
{
    WindowRecord w = Browser();
    Err_Report(&w, 20056, "a.htm", nullptr);
    EXPECT_EQ(ErrWin_LastTarget(), &w);
    // No transaction is pending, so the report goes to the error window and the load result keeps
    // its starting value.
    EXPECT_EQ(w.ddeLoadResult, -1);
    Err_Report(&w, 20074, "b.htm", nullptr);
    // One message after the other, each ending with CR LF.
    EXPECT_EQ(Pending(), "'a.htm' could not be found.\r\n"
                         "Unable to save 'b.htm'.  Disk may be full.\r\n");
}

// Runs as a task and passes no window, so the target has to come from the task that is running.
static int32_t ReportWithoutWindow(LoadContext *, int32_t, void **)
{
    Err_Report(nullptr, 20061, "host.example", nullptr);
    return TASK_DONE;
}

TEST_F(ErrTest, NoWindowDuringATaskGoesToTheTasksWindow)
{
    WindowRecord w = Browser();
    ASSERT_NE(Task_Start(ReportWithoutWindow, nullptr, &w), nullptr);
    // The report happens inside this call, while the task is current. The window given to
    // Task_Start must still exist at that point.
    ASSERT_EQ(Task_RunOnce(), 1);
    EXPECT_EQ(ErrWin_LastTarget(), &w);
    EXPECT_EQ(Pending(), "The program could not find the address for 'host.example'.\r\n");

    ErrWin_FreePending();
    Err_Report(nullptr, 20055, nullptr, nullptr); // no task, no window
    EXPECT_EQ(ErrWin_LastTarget(), nullptr);
    EXPECT_EQ(Pending(), "Insufficient memory for requested operation.  Close unused "
                         "applications and try again.\r\n");
}

TEST_F(ErrTest, FormatsWithTheArgumentsGiven)
{
    struct Case {
        int id;
        const char *first;
        const char *second;
        const char *expected;
    };
    // A message with one placeholder takes the first argument, or the second if the first is null.
    // With neither, the text stays unformatted, while "%s%s" becomes empty.
    const Case cases[] = {
        {20056, nullptr, nullptr, "'%s' could not be found."}, // "%" kept
        {20056, "one", nullptr, "'one' could not be found."},
        {20056, nullptr, "two", "'two' could not be found."},
        {20056, "one", "two", "'one' could not be found."},
        {20054, "one", nullptr, "one"},
        {20054, nullptr, "two", "two"},
        {20054, "one", "two", "onetwo"},
        {20054, nullptr, nullptr, ""},
        {145, "Corvex_Frame", nullptr, "Cannot register class 'Corvex_Frame'."},
        {9999, "x", "y", ""}, // unknown message
    };
    for (const Case &c : cases) {
        ErrWin_FreePending();
        Err_Report(nullptr, c.id, c.first, c.second);
        // The line end is added even to an empty text, so an unknown message still leaves a bare
        // CR LF.
        EXPECT_EQ(Pending(), std::string(c.expected) + "\r\n")
            << c.id << " " << (c.first ? c.first : "-") << " " << (c.second ? c.second : "-");
    }
}

TEST_F(ErrTest, MissingSecondArgumentIsEmptyEvenWhenShownDirectly)
{
    // Err_Show skips the report's own fill-in; "%s%s" must still not read a
    // second argument that was never given.
    Err_Show(nullptr, 20054, "only", nullptr);
    // The missing argument is now the first one, and it too must add nothing to the text.
    Err_FormatAndShow(nullptr, 20054, nullptr, "second");
    EXPECT_EQ(Pending(), "only\r\nsecond\r\n");
}

TEST_F(ErrTest, LongTextsAreCutAt4095)
{
    const std::string a(5000, 'a');
    const std::string b(3000, 'b');
    struct Case {
        int id;
        const char *first;
        const char *second;
        std::string expected;
    };
    // The limit covers the formatted text and not the CR LF that follows it. Two arguments of 3000
    // leave 4095 - 3000 = 1095 characters for the second. In the last case the opening quote uses
    // one place, so 4094 remain.
    const Case cases[] = {
        {20054, a.c_str(), nullptr, a.substr(0, 4095)},
        {20054, b.c_str(), b.c_str(), b + b.substr(0, 1095)},
        {20056, a.c_str(), nullptr, "'" + a.substr(0, 4094)},
    };
    for (const Case &c : cases) {
        ErrWin_FreePending();
        Err_Report(nullptr, c.id, c.first, c.second);
        EXPECT_EQ(Pending(), c.expected + "\r\n") << c.id;
    }
}

TEST_F(ErrTest, SystemFailureCarriesTheLastErrorCode)
{
    // Set directly before the report, because another system call in between could replace the
    // code.
    SetLastError(0x1234ABCD);
    Err_ReportWithLastError(nullptr, 145, "Corvex_Frame", nullptr);
    EXPECT_EQ(Pending(), "ERROR 0x1234abcd - Cannot register class 'Corvex_Frame'.\r\n");

    ErrWin_FreePending();
    SetLastError(5);
    // The prefixed text is passed on as the argument of message 20054, so a "%s" left in it is not
    // filled in a second time.
    Err_ReportWithLastError(nullptr, 20056, nullptr, nullptr);
    EXPECT_EQ(Pending(), "ERROR 0x00000005 - '%s' could not be found.\r\n");

    ErrWin_FreePending();
    SetLastError(5);
    Err_ReportWithLastError(nullptr, 20054, nullptr, "exactly this");
    Err_ReportWithLastError(nullptr, 20054, "a", "b");
    EXPECT_EQ(Pending(), "exactly this\r\nab\r\n"); // no prefix for 20054

    const std::string longArg(2000, 'x');
    ErrWin_FreePending();
    SetLastError(1);
    Err_ReportWithLastError(nullptr, 20056, longArg.c_str(), nullptr);
    std::string expected = "ERROR 0x00000001 - '" + longArg;
    // This path cuts at 1023 characters, well below the 4095 of a plain report. The prefix takes
    // 19 and the quote one, which leaves 1003 of the 2000 x's.
    EXPECT_EQ(Pending(), expected.substr(0, 1023) + "\r\n");

    ErrWin_FreePending();
    Err_ReportWithLastError(nullptr, 20054, longArg.c_str(), nullptr);
    EXPECT_EQ(Pending(), longArg.substr(0, 1023) + "\r\n");

    // Reported plainly, message 20056 would record -3. Here the code is -16, which shows that the
    // number is replaced before the code is chosen.
    WindowRecord driven = Browser(3);
    driven.ddePendingTransaction = 9;
    ErrWin_FreePending();
    Err_ReportWithLastError(&driven, 20056, "x", nullptr);
    EXPECT_EQ(driven.ddeLoadResult, -16); // goes out as message 20054
    EXPECT_EQ(ErrWin_PendingText(), nullptr);
}

TEST(Dir, ListsEntriesWithDotAndDotDotAsDirectories)
{
    ScratchDir dir;
    dir.File("a.txt", "12345");
    dir.File("B.HTM");
    CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);

    // The path must work with and without a trailing backslash, and both forms must list the same
    // entries.
    for (const std::string &path : {dir.path(), dir.path() + "\\"}) {
        DirHandle *h = Dir_Open(path.c_str());
        ASSERT_NE(h, nullptr) << path;
        std::map<std::string, DirEntry> seen;
        DirEntry e;
        while (Dir_Next(h, &e)) seen[e.name] = e;
        EXPECT_EQ(Dir_Next(h, &e), 0); // stays at the end
        Dir_Close(h);

        // Three files and directories made above, together with "." and "..", make five. Because
        // the map is keyed by name, an entry returned twice would not raise this count.
        ASSERT_EQ(seen.size(), 5u) << path;
        for (const char *d : {".", "..", "sub"}) {
            ASSERT_TRUE(seen.count(d)) << d;
            EXPECT_EQ(seen[d].flags, (uint32_t)DIR_ENTRY_DIRECTORY) << d;
        }
        ASSERT_TRUE(seen.count("a.txt"));
        EXPECT_EQ(seen["a.txt"].flags, (uint32_t)DIR_ENTRY_FILE);
        EXPECT_EQ(seen["a.txt"].size, 5u);
        ASSERT_TRUE(seen.count("B.HTM"));
        EXPECT_EQ(seen["B.HTM"].flags, (uint32_t)DIR_ENTRY_FILE);
        EXPECT_EQ(seen["B.HTM"].size, 0u);
    }

    DirHandle *h = Dir_Open(dir.path().c_str());
    ASSERT_NE(h, nullptr);
    // A null entry ends the call with 0 even though the directory still has names to give.
    EXPECT_EQ(Dir_Next(h, nullptr), 0);
    Dir_Close(h);
    DirEntry e;
    EXPECT_EQ(Dir_Next(nullptr, &e), 0);
    Dir_Close(nullptr);

    EXPECT_EQ(File_IsDirectory(dir.path().c_str()), 1);
    EXPECT_EQ(File_IsDirectory((dir.path() + "\\sub").c_str()), 1);
    EXPECT_EQ(File_IsDirectory((dir.path() + "\\a.txt").c_str()), 0);
    EXPECT_EQ(File_IsDirectory((dir.path() + "\\missing").c_str()), 0);
}

TEST(Dir, MissingDirectoryOrMemoryGivesNone)
{
    ScratchDir dir;
    std::string file = dir.File("plain.txt");
    EXPECT_EQ(Dir_Open((dir.path() + "\\missing").c_str()), nullptr);
    // A path that exists but names a plain file is refused just like a missing one.
    EXPECT_EQ(Dir_Open(file.c_str()), nullptr);

    for (int n = 0; n < 2; n++) { // the pattern, then the handle
        Mem_FailAfter(n);
        DirHandle *h = Dir_Open(dir.path().c_str());
        // The limit is lifted before the check, so that a failed expectation leaves allocation
        // working for the next round.
        Mem_FailAfter(-1);
        EXPECT_EQ(h, nullptr) << n;
        Dir_Close(h);
    }
}

class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override { g_Prefs.deleteTempFiles = 1; }
    // Runs before dir_ is destroyed, so files still listed are handled while their directory
    // exists. It also drops a list left behind by a test that stopped early, then restores the
    // setting for later tests.
    void TearDown() override
    {
        TempFiles_DeleteAll();
        g_Prefs.deleteTempFiles = 1;
    }
    ScratchDir dir_;
};

TEST_F(TempFilesTest, DeletesListedFilesWhenTheSettingIsOn)
{
    std::string one = dir_.File("one.tmp");
    std::string two = dir_.File("two.tmp");
    std::string kept = dir_.File("kept.tmp");
    std::string locked = dir_.File("locked.tmp");

    ASSERT_EQ(TempFiles_Init(), 0);
    // The locked file is listed first, so a failure to delete it comes before the others have had
    // their turn.
    EXPECT_EQ(TempFiles_Add(locked.c_str()), 0);
    EXPECT_EQ(TempFiles_Add(one.c_str()), 0);
    EXPECT_EQ(TempFiles_Add(one.c_str()), -1); // already listed
    // This file was never created. Listing it is accepted, and deleting must pass over it and go
    // on.
    EXPECT_EQ(TempFiles_Add((dir_.path() + "\\gone.tmp").c_str()), 0);
    EXPECT_EQ(TempFiles_Add(two.c_str()), 0);

    // A file held open without delete sharing cannot go; the rest still do.
    HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    TempFiles_DeleteAll();
    CloseHandle(h);

    EXPECT_FALSE(Exists(one));
    EXPECT_FALSE(Exists(two));
    EXPECT_TRUE(Exists(locked));
    EXPECT_TRUE(Exists(kept)); // never listed
    EXPECT_EQ(TempFiles_Add(one.c_str()), -1); // the list is gone
}

TEST_F(TempFilesTest, FilesSurviveWhenTheSettingIsOff)
{
    std::string one = dir_.File("one.tmp");
    ASSERT_EQ(TempFiles_Init(), 0);
    EXPECT_EQ(TempFiles_Add(one.c_str()), 0);
    // Turned off only after the file was listed, so the setting in force at the time of deletion
    // is what counts.
    g_Prefs.deleteTempFiles = 0;
    TempFiles_DeleteAll();
    EXPECT_TRUE(Exists(one));
    // The list is dropped even though the file was kept, so adding needs a new TempFiles_Init.
    EXPECT_EQ(TempFiles_Add(one.c_str()), -1);
}

TEST_F(TempFilesTest, InitFailsCleanlyWithoutMemory)
{
    // With no memory there is no list. Adding then reports -1, just as it does after
    // TempFiles_DeleteAll.
    Mem_FailAfter(0);
    EXPECT_EQ(TempFiles_Init(), -1);
    Mem_FailAfter(-1);
    EXPECT_EQ(TempFiles_Add("x"), -1);
    TempFiles_DeleteAll(); // nothing to do
}

} // namespace
