// Local files, directory listings and the telnet hand-off, loaded through
// navigation into a browser window as a user's click would.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../core/test_sink.h"
#include "core/frontend.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "dde/dde.h"
#include "file_test_util.h"
#include "protocols/file.h"
#include "protocols/filewriter.h"
#include "protocols/telnet.h"
#include "../ui/dialog_util.h"
#include "resources/dlgids.h"
#include "ui/app.h"

namespace {

using filetest::CountOf;
using filetest::Pending;
using filetest::Pieces;

// The test folder on drive C: and its name in URLs.
struct Folder {
    std::string name, path, url;
    Folder()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        name = "cvxfile" + std::to_string(GetCurrentProcessId());
        path = "c:\\" + name;
        url = "file:///c|/" + name;
    }
};
const Folder &F()
{
    // Built at the first call and then shared, so the suites and tests agree on one folder.
    static Folder f;
    return f;
}

// Works from the inside out, because Windows removes a folder only when it is empty.
void RemoveTree(const std::string &dir)
{
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = d.cFileName;
            // Following these two would lead back into the same folder or up out of the tree.
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &d));
        // The open search would keep the folder in use, so it ends before the folder is removed.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

class FileLoad : public filetest::BrowserEnv {
protected:
    // The tree is made once for the suite. LocalHandOff inherits this function and the teardown,
    // so it gets a tree of its own.
    static void SetUpTestSuite()
    {
        BrowserEnv::SetUpTestSuite();
        const std::string &p = F().path;
        CreateDirectoryA(p.c_str(), nullptr);
        CreateDirectoryA((p + "\\list").c_str(), nullptr);
        CreateDirectoryA((p + "\\list\\Sub dir").c_str(), nullptr);
        filetest::WriteAll(p + "\\page.html", "<title>Local Page</title><p>Hello\n");
        // Mixed case tests the sorting; the blank and the # test the escaping of links.
        for (const char *n : {"banana", "Apple", "cherry.txt", "Date", "my file#1"})
            filetest::WriteAll(p + "\\list\\" + n, "x");
        filetest::WriteAll(p + "\\empty.txt", "");
        // One repeated control byte, so any conversion on the way to the sink would show.
        filetest::WriteAll(p + "\\block.bin", std::string(4096, '\x01'));
    }
    static void TearDownTestSuite() { RemoveTree(F().path); }
};

// ------------------------------------------------------------ raw loads

using testsink::Sink;

// One load through the protocol's step, raw into the sink.
struct RawLoad {
    Sink sink;
    Request *req;
    UrlRecord *url;
    // No load result, so a task that ends without reporting one is noticed.
    int32_t result = 12345;
    explicit RawLoad(const std::string &address)
    {
        req = Req_New();
        url = UrlRec_New(address.c_str());
        req->url = url;
        // Any type is accepted and the raw flag is set, so the sink receives the file's bytes
        // instead of a formatted page.
        req->outputFormat = Atom_Intern("*/*");
        req->flags |= REQ_FLAG_RAW;
        req->sink = &sink.base;
    }
    ~RawLoad()
    {
        // The request points to the record, so it goes first.
        Req_Free(req);
        UrlRec_Free(url);
    }
    bool Run()
    {
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = req;
        // The task writes into this object, which must therefore live until the task has ended.
        args->result = &result;
        return nettest::RunTask(Req_LoadOnceTask, args);
    }
};

TEST(FileURL, ToLocalPath)
{
    // A null path means the URL names another host and has no local file. A final slash is
    // dropped, as in "c:/x/", but a root keeps its own: "c:/" gives "c:\".
    struct Case {
        const char *url, *path;
    } cases[] = {
        {"file:///c|/windows/win.ini", "c:\\windows\\win.ini"},
        {"file://localhost/c|/windows/win.ini", "c:\\windows\\win.ini"},
        {"file://LOCALHOST/c:/x/", "c:\\x"},
        {"file:///c:/", "c:\\"},
        {"file:///c|", "c:\\"}, // a bare drive is its root, not its current directory
        {"file:///d:", "d:\\"},
        {"file:///", "\\"},
        {"file:///c|/my%20dir/a%23b.txt", "c:\\my dir\\a#b.txt"},
        {"file://otherhost/pub/x", nullptr},
    };
    for (const Case &c : cases) {
        char *got = File_URLToPath(c.url);
        if (c.path) {
            ASSERT_NE(got, nullptr) << c.url;
            EXPECT_STREQ(got, c.path) << c.url;
        } else {
            EXPECT_EQ(got, nullptr) << c.url;
        }
        Mem_Free(got);
    }
}

TEST(FileURL, RefusedPaths)
{
    // Two leading slashes of either kind mean a share or a device. Device names count in any case,
    // with an extension, in the middle of a path, as in "c:\a\COM1.log\b", and right after the
    // drive's colon.
    const char *refused[] = {"\\\\host\\share\\x", "\\\\.\\PhysicalDrive0", "\\\\?\\c:\\x",
                             "//host/share", "\\/host", "c:\\dir\\nul", "c:\\con.txt",
                             "c:\\a\\COM1.log\\b", "c:lpt1", "aux"};
    for (const char *p : refused) EXPECT_EQ(File_IsRefusedPath(p), 1) << p;
    // "console" and "nulls.txt" only begin like device names, and the whole part must match.
    const char *allowed[] = {"c:\\", "\\", "c:\\windows\\win.ini", "c:\\console\\nulls.txt",
                             "c:\\my dir\\a#b.txt"};
    for (const char *p : allowed) EXPECT_EQ(File_IsRefusedPath(p), 0) << p;
}

TEST_F(FileLoad, RawResultsAndRedirections)
{
    {
        RawLoad l(F().url + "/block.bin");
        ASSERT_TRUE(l.Run());
        EXPECT_EQ(l.result, LOAD_OK);
        EXPECT_EQ(l.sink.data, std::string(4096, '\x01'));
        EXPECT_EQ(l.sink.freed, 1);
        EXPECT_EQ(l.req->contentLength, 4096);
        // The request remembers the file's path, so that a helper program can be given the
        // original.
        ASSERT_NE(l.req->localFile, nullptr);
        EXPECT_STREQ(l.req->localFile, (F().path + "\\block.bin").c_str());
    }
    {
        RawLoad l(F().url + "/empty.txt");
        ASSERT_TRUE(l.Run());
        // An empty file is a success with no data, not an error.
        EXPECT_EQ(l.result, LOAD_OK);
        EXPECT_EQ(l.sink.data, "");
        EXPECT_EQ(l.sink.freed, 1);
    }
    {
        // A directory is loaded again without its final slash.
        RawLoad l(F().url + "/list/");
        ASSERT_TRUE(l.Run());
        // Only one step is run, so the redirection is not followed; the record already holds the
        // address to load next.
        EXPECT_EQ(l.result, LOAD_REDIRECT);
        EXPECT_STREQ(l.url->currentURL, (F().url + "/list").c_str());
    }
    {
        RawLoad l("file://otherhost/pub/x");
        ASSERT_TRUE(l.Run());
        // A file URL of another host is turned into an ftp URL with the same path.
        EXPECT_EQ(l.result, LOAD_REDIRECT);
        EXPECT_STREQ(l.url->currentURL, "ftp://otherhost/pub/x");
    }
    {
        // Earlier messages are dropped, so that the count of 1 belongs to this load.
        ErrWin_FreePending();
        RawLoad l(F().url + "/missing.txt");
        ASSERT_TRUE(l.Run());
        EXPECT_EQ(l.result, LOAD_NOT_FOUND);
        EXPECT_EQ(l.req->localFile, nullptr);
        EXPECT_EQ(CountOf(ErrWin_PendingText(), "'" + F().url + "/missing.txt' could not be found."),
                  1)
            << Pending();
    }
}

TEST_F(FileLoad, FileShowsWhateverTheHostSpelling)
{
    const std::string rest = "/" + F().name + "/page.html";
    // An empty host and "localhost" in any case mean this machine, and the drive may be written
    // with a bar or a colon.
    for (const std::string &url : {"file:///c|" + rest, "file://localhost/c|" + rest,
                                   "file://LocalHost/c:" + rest, "file:///C:" + rest}) {
        FormattedDoc *doc = Show(url);
        ASSERT_NE(doc, nullptr) << url << Pending();
        ASSERT_NE(doc->title, nullptr) << url;
        EXPECT_STREQ(doc->title, "Local Page") << url;
    }
    EXPECT_EQ(Pending(), "");
}

TEST_F(FileLoad, DirectoryListsSortedWithEscapedLinksAndParent)
{
    FormattedDoc *doc = Show(F().url + "/list/");
    ASSERT_NE(doc, nullptr) << Pending();
    // The document carries the address without the final slash, the one reached after the
    // redirection.
    EXPECT_STREQ(doc->url, (F().url + "/list").c_str());
    ASSERT_NE(doc->title, nullptr);
    EXPECT_STREQ(doc->title, "list directory");

    std::vector<std::string> names, links;
    std::string parentLink;
    for (const filetest::Piece &p : Pieces(doc)) {
        // Text without a link is decoration here; entries and the parent line are links.
        if (p.link.empty()) continue;
        // True only when the text begins with "Up to ".
        if (p.text.rfind("Up to ", 0) == 0) {
            EXPECT_EQ(p.text, "Up to " + F().name);
            parentLink = p.link;
            continue;
        }
        names.push_back(p.text);
        links.push_back(p.link);
    }
    // Case is ignored and folders are mixed in with files. By plain byte order "Date" and "Sub
    // dir" would come before "banana".
    const std::vector<std::string> sorted = {"Apple", "banana", "cherry.txt", "Date", "my file#1",
                                             "Sub dir"};
    EXPECT_EQ(names, sorted);
    ASSERT_EQ(links.size(), sorted.size());
    // A bare # would start a fragment and cut the file's name short, so it becomes %23, as the
    // blank becomes %20.
    EXPECT_EQ(links[4], F().url + "/list/my%20file%231");
    EXPECT_EQ(links[5], F().url + "/list/Sub%20dir");

    // The links lead where they say: an entry, and the parent.
    FormattedDoc *sub = Show(links[5]);
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->title, "Sub dir directory");
    ASSERT_FALSE(parentLink.empty());
    FormattedDoc *parent = Show(parentLink);
    ASSERT_NE(parent, nullptr) << parentLink;
    EXPECT_STREQ(parent->title, (F().name + " directory").c_str()) << parentLink;
}

TEST_F(FileLoad, DriveRootListsTheRoot)
{
    // With another current directory on C:, "c:" alone would list that one.
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows"));
    for (const char *url : {"file:///c|/", "file:///c|", "file://localhost/C:/"}) {
        FormattedDoc *doc = Show(url);
        ASSERT_NE(doc, nullptr) << url << Pending();
        EXPECT_STREQ(doc->title, "Top Level Directory") << url;
        bool found = false;
        // What else lies in the root depends on the machine, so only the test folder is looked
        // for.
        for (const filetest::Piece &p : Pieces(doc))
            if (p.text == F().name) {
                found = true;
                EXPECT_EQ(p.link, std::string(doc->url) + "/" + F().name) << url;
            }
        EXPECT_TRUE(found) << url;
    }
}

TEST_F(FileLoad, SharesAndDevicesAreRefused)
{
    // Several are escaped, so the decoded path must be the one checked: "%5c%5c.%5cPhysicalDrive0"
    // turns into "\\.\PhysicalDrive0".
    const std::string urls[] = {
        "file:////host/share/x.txt",         "file:///%5C%5Chost%5Cshare%5Cx.txt",
        "file://localhost//host/share",      "file:///%5c%5c.%5cPhysicalDrive0",
        "file:///%5c%5c%3f%5cc:%5cx",        F().url + "/nul",
        "file:///c|/con.txt",                "file:///c|/dir/COM1.log",
    };
    for (const std::string &url : urls) {
        ErrWin_FreePending();
        FormattedDoc *before = win->currentDoc;
        // Starting the navigation succeeds even for these; the refusal comes later, inside the
        // load.
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle()) << url;
        // A refused load leaves the page on screen untouched.
        EXPECT_EQ(win->currentDoc, before) << url;
        // The message quotes the URL as it was given, escapes included.
        EXPECT_EQ(CountOf(ErrWin_PendingText(),
                          "'" + url + "' names a network share or a device and cannot be opened"),
                  1)
            << url << ": " << Pending();
    }
}

// ------------------------------------------------------------ telnet

class TelnetLoad : public filetest::BrowserEnv {
protected:
    // Stands in for the telnet program: it logs the command line of each run, and the tests read
    // that log.
    filetest::Recorder rec;
    void SetUp() override
    {
        BrowserEnv::SetUp();
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        rec.Use(std::string(dir) + "cvxtelnet" + std::to_string(GetCurrentProcessId()) + ".log");
        // A quoted program part, as for a program under a folder with blanks.
        snprintf(g_Prefs.telnetHelper, sizeof g_Prefs.telnetHelper, "\"%s\" -host %%s -user %%s",
                 rec.exe.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(rec.log.c_str());
        // The preference is global, and a helper left in it would be started by later tests.
        g_Prefs.telnetHelper[0] = '\0';
        BrowserEnv::TearDown();
    }
    // A failed ASSERT ends only this helper, not the test that calls it.
    void Follow(const std::string &url)
    {
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(Settle()) << url;
    }
};

TEST_F(TelnetLoad, ProgramGetsCheckedHostAndUser)
{
    // The port stays with the host, and a URL without a user leaves the second %s empty, so the
    // line ends in a blank.
    struct Case {
        const char *url, *args;
    } cases[] = {
        {"telnet://guest@somehost:23/", "-host somehost:23 -user guest"},
        {"rlogin://somehost/", "-host somehost -user "},
        {"tn3270://main-frame.example_1", "-host main-frame.example_1 -user "},
    };
    size_t n = 0;
    for (const Case &c : cases) {
        Follow(c.url);
        // The log grows over the cases, so the n-th case waits for n lines and reads the last of
        // them.
        ASSERT_TRUE(rec.WaitFor(++n)) << c.url;
        std::string line = rec.Lines()[n - 1];
        EXPECT_NE(line.find(rec.exe), std::string::npos) << line;
        // Only the tail is compared, because the line begins with the program's path.
        EXPECT_EQ(line.substr(line.size() - strlen(c.args)), c.args) << line;
    }
    EXPECT_EQ(Pending(), "");
}

TEST_F(TelnetLoad, UnsafeValuesOnlyTellTheUser)
{
    // A value with a leading dash could be taken for an option by the program. Escapes, a port
    // that is no number and an empty port are turned down too, and the message shows the value
    // undecoded.
    struct Case {
        const char *url, *message;
    } cases[] = {
        {"telnet://-oProxyCommand=calc@host/",
         "connect to 'host'.  Then log in as '-oProxyCommand=calc'."},
        {"telnet://-host/", "connect to '-host'."},
        {"telnet://host%20-x/", "connect to 'host%20-x'."},
        {"telnet://a%26b@host/", "connect to 'host'.  Then log in as 'a%26b'."},
        {"rlogin://host:23x/", "connect to 'host:23x'."},
        {"telnet://host:/", "connect to 'host:'."},
    };
    for (const Case &c : cases) {
        ErrWin_FreePending();
        Follow(c.url);
        EXPECT_EQ(CountOf(ErrWin_PendingText(), c.message), 1) << c.url << ": " << Pending();
    }
    // Nothing was started; a run would have logged by the time a good one does.
    Follow("telnet://goodhost/");
    ASSERT_TRUE(rec.WaitFor(1));
    // Exactly one line: the good host's run, and none from the cases before it.
    ASSERT_EQ(rec.Lines().size(), 1u);
    EXPECT_NE(rec.Lines()[0].find("-host goodhost"), std::string::npos);
}

TEST_F(TelnetLoad, WithoutProgramAndInsideAPage)
{
    g_Prefs.telnetHelper[0] = '\0';
    Follow("telnet://guest@somehost/");
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "This link requires a telnet program.  To follow this "
                                            "link, run your telnet program, and connect to "
                                            "'somehost'.  Then log in as 'guest'."),
              1)
        << Pending();
    ErrWin_FreePending();
    Follow("tn3270://mainframe");
    // Without a user the sentence ends after the host.
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "connect to 'mainframe'."), 1) << Pending();

    // A program that cannot be started says so with the system's error.
    ErrWin_FreePending();
    // The %s is filled in before the start is tried, so the message below shows the finished
    // command.
    strcpy(g_Prefs.telnetHelper, "Z:\\nowhere\\telnet.exe %s");
    Follow("telnet://somehost/");
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "Could not execute command (error "), 1) << Pending();
    // The error number stands between the two checked pieces and is left out of both.
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "): Z:\\nowhere\\telnet.exe somehost"), 1) << Pending();
    g_Prefs.telnetHelper[0] = '\0';

    // An inline load (an image source) is refused and runs nothing.
    ErrWin_FreePending();
    RawLoad l("telnet://somehost/");
    // Called directly, without a navigation, so the request looks like one made from inside a
    // page.
    EXPECT_EQ(Telnet_Load(l.req, win), LOAD_REFUSED);
    EXPECT_EQ(Pending(), "");
}

// ------------------------------------------------------------ hand-off

class LocalHandOff : public FileLoad {
protected:
    filetest::Recorder rec;
    // Ends in a backslash. The blank in its name also puts the quoting of paths to the test.
    std::string tempDir;
    void SetUp() override
    {
        FileLoad::SetUp();
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        rec.Use(std::string(dir) + "cvxhelper" + std::to_string(GetCurrentProcessId()) + ".log");
        tempDir = F().path + "\\temp dir\\";
        // Made empty for the tests, so any entry that turns up in it is a copy made by a load.
        CreateDirectoryA(tempDir.c_str(), nullptr);
        Str_Copy(g_Prefs.tempDirectory, tempDir.c_str(), sizeof g_Prefs.tempDirectory - 1);
        std::string command = rec.exe + " %s";
        MIME_Register("application/x-cvxhelped", "Helped", ".cvxh", "binary", command.c_str(),
                      nullptr, nullptr);
    }
    void TearDown() override
    {
        // Takes back the short wait that the viewer test sets; the setting would last beyond it.
        FileWriter_SetViewerWait(0);
        g_Prefs.tempDirectory[0] = '\0';
        DeleteFileA(rec.log.c_str());
        FileLoad::TearDown();
    }
    // Also true when the folder cannot be listed, since nothing was found in it then.
    bool TempDirEmpty() const
    {
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((tempDir + "*").c_str(), &d);
        bool empty = true;
        if (h != INVALID_HANDLE_VALUE) {
            do
                if (strcmp(d.cFileName, ".") && strcmp(d.cFileName, "..")) empty = false;
            while (FindNextFileA(h, &d));
            FindClose(h);
        }
        return empty;
    }
};

TEST_F(LocalHandOff, HelperGetsTheLocalFileQuotedAndNothingIsCopied)
{
    std::string path = F().path + "\\some file.cvxh";
    filetest::WriteAll(path, "helped body");
    FormattedDoc *before = win->currentDoc;
    ASSERT_GE(Nav_LoadURL(win, (F().url + "/some%20file.cvxh").c_str(), 1, 0, 0, 0, nullptr, 0,
                          nullptr),
              0);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(rec.WaitFor(1)) << Pending();
    std::string line = rec.Lines()[0];
    // The path plus 2 for its quotes. The registered command has a bare %s, so the quotes are
    // added when the path is filled in.
    EXPECT_EQ(line.substr(line.size() - path.size() - 2), "\"" + path + "\"") << line;
    EXPECT_TRUE(TempDirEmpty());
    // The helper works on the user's own file, which must be neither changed nor deleted
    // afterwards.
    EXPECT_EQ(filetest::ReadAll(path), "helped body");
    EXPECT_EQ(win->currentDoc, before);
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "failed"), 0) << Pending();
}

TEST_F(LocalHandOff, UnknownLocalTypeIsCopiedWhereTheUserSays)
{
    std::string body;
    // Steps of 7 run through all 256 byte values before repeating, so zero bytes and line ends
    // occur and a text-mode copy would differ.
    for (int i = 0; i < 20000; i++) body += (char)(i * 7);
    filetest::WriteAll(F().path + "\\blob.cvxunknown", body);
    std::string chosen = F().path + "\\chosen.bin";
    DeleteFileA(chosen.c_str());

    // Save As... with the proposed name replaced by the chosen path.
    std::string proposed;
    {
        // Both watchers are set before the navigation, because the dialogs come up while Settle is
        // waiting.
        dlgtest::WhenUp ask("Unhandled File Type",
                            [](HWND d) { PostMessageA(d, WM_COMMAND, IDOK, 0); });
        dlgtest::WhenUp save("Save As", [&](HWND d) {
            HWND name = GetDlgItem(d, 0x47c) ? GetDlgItem(d, 0x47c) : GetDlgItem(d, 0x480);
            // Read before ChooseFile puts the chosen path in its place.
            proposed = dlgtest::Text(name);
            dlgtest::ChooseFile(d, chosen);
        });
        ASSERT_GE(Nav_LoadURL(win, (F().url + "/blob.cvxunknown").c_str(), 1, 0, 0, 0, nullptr,
                              0, nullptr),
                  0);
        ASSERT_TRUE(Settle());
        // Shows that the Save As dialog really came up and was answered.
        EXPECT_TRUE(save.ran());
    }
    EXPECT_EQ(proposed, "blob.cvxunknown");
    EXPECT_EQ(filetest::ReadAll(chosen), body);
    EXPECT_EQ(Pending(), "");

    // Cancelling is no failure to report, and leaves no file.
    DeleteFileA(chosen.c_str());
    {
        dlgtest::WhenUp ask("Unhandled File Type",
                            [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); });
        ASSERT_GE(Nav_LoadURL(win, (F().url + "/blob.cvxunknown").c_str(), 1, 0, 0, 0, nullptr,
                              0, nullptr),
                  0);
        ASSERT_TRUE(Settle());
        // Without this, a load that never asked would also leave no file and pass.
        EXPECT_TRUE(ask.ran());
    }
    EXPECT_EQ(Pending(), "");
    EXPECT_FALSE(filetest::Exists(chosen));
    EXPECT_TRUE(TempDirEmpty());

    // Stopping the load while the dialog is up closes it unanswered.
    ASSERT_GE(Nav_LoadURL(win, (F().url + "/blob.cvxunknown").c_str(), 1, 0, 0, 0, nullptr, 0,
                          nullptr),
              0);
    // No watcher is set this time, so the dialog stays open until the kill.
    HWND dialog = dlgtest::WaitForCaption("Unhandled File Type");
    ASSERT_NE(dialog, nullptr);
    Task_KillWindowTasks(win);
    // The dialog closes through window messages, so they must be pumped while waiting.
    EXPECT_TRUE(dlgtest::PumpUntil([dialog] { return !IsWindow(dialog); }, 5000));
    EXPECT_FALSE(filetest::Exists(chosen));
}

// Run without the user interface, the file writer's slots empty: nobody is
// asked, nothing is started, and the loads still end.
TEST_F(LocalHandOff, WithoutTheUserInterfaceNothingIsAskedOrStarted)
{
    // Empties three slots for the length of the test. The destructor fills the table again even
    // when a failed ASSERT returns early.
    struct Unwired {
        Unwired()
        {
            // Starts from a copy, so the other slots keep working.
            FrontendTable t = g_Frontend;
            t.askUnknownType = nullptr;
            t.addHistory = nullptr;
            t.launchProgram = nullptr;
            Frontend_Set(&t);
        }
        ~Unwired() { App_FillFrontend(); }
    } unwired;
    filetest::WriteAll(F().path + "\\alone.cvxunknown", "unknown body");
    filetest::WriteAll(F().path + "\\alone.cvxh", "helped body");
    snprintf(g_Prefs.telnetHelper, sizeof g_Prefs.telnetHelper, "\"%s\" %%s", rec.exe.c_str());
    struct Case {
        const char *url, *message;
    } cases[] = {
        {"/alone.cvxunknown", nullptr}, // the load ends as cancelled
        {"/alone.cvxh", nullptr},       // the helper is not run
        {"telnet://somehost/", "connect to 'somehost'."}, // explained instead
    };
    for (const Case &c : cases) {
        // A case that starts with a slash lies in the test folder; the others are whole URLs.
        std::string url = c.url[0] == '/' ? F().url + c.url : c.url;
        ErrWin_FreePending();
        ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0) << url;
        ASSERT_TRUE(Settle()) << url;
        EXPECT_EQ(dlgtest::FindByCaption("Unhandled File Type"), nullptr) << url;
        if (c.message)
            EXPECT_EQ(CountOf(ErrWin_PendingText(), c.message), 1) << url << ": " << Pending();
        else
            EXPECT_EQ(Pending(), "") << url;
    }
    g_Prefs.telnetHelper[0] = '\0';
    EXPECT_TRUE(TempDirEmpty());
    // And no program ran.
    EXPECT_TRUE(rec.Lines().empty());
}

TEST_F(LocalHandOff, ViewerServiceThatNeverAnswersEnds)
{
    std::string command = rec.exe + " %s";
    // The last argument names the DDE service that the load waits for once the viewer has been
    // started.
    MIME_Register("application/x-cvxviewed", "Viewed", ".cvxv", "binary", command.c_str(), nullptr,
                  "CVXVIEWER");
    filetest::WriteAll(F().path + "\\doc.cvxv", "viewed");
    // The recorder starts, but it never registers as a DDE service.
    FileWriter_SetViewerWait(300);
    ASSERT_GE(Nav_LoadURL(win, (F().url + "/doc.cvxv").c_str(), 1, 0, 0, 0, nullptr, 0, nullptr),
              0);
    // The limit is far above the viewer wait of 300, so running into it means the load did not
    // give up by itself.
    ASSERT_TRUE(Settle(10000)) << "the load still waits for the viewer";
    EXPECT_EQ(CountOf(ErrWin_PendingText(), "The viewer 'CVXVIEWER' did not start in time."), 1)
        << Pending();
}

} // namespace
