// The FTP load task against real servers on loopback (started by
// tests/net/ftp_test.sh):
//   FTPLOAD_PORTS  "name port," pairs: pyftp (pyftpdlib: anonymous, alice,
//                  bob), vsftpd (anonymous), and the scripted peers
//   FTPLOAD_DIR    the run's folder (Windows path): anon\, alice\, bob\,
//                  pyftp.log ("SESSION COMMAND") and script-NAME.log
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/textpool.h"
#include "load_util.h"
#include "protocols/ftp.h"
#include "protocols/mime.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using loadtest::Lines;
using loadtest::Load;
using loadtest::ReadAll;
using nettest::Pending;
using nettest::PumpUntil;

// Runs FTP loads against live and scripted servers and checks the bytes that arrive, the load's
// result and the commands the servers logged. SetUp turns the environment into a port map and a
// folder; Url builds addresses from the map, and Served reads files from the folder. The pyftp log
// also holds the commands of earlier loads, so a test takes LogMark before its own loads and hands
// it to Sessions, which groups the later commands by session. Loads in one window share its
// keepAlive session, so the order of loads decides how many logins a test sees.
class FtpLoad : public loadtest::LoadEnv {
protected:
    // Ports stay text because they are only pasted into URLs.
    std::map<std::string, std::string> ports;
    std::string dir;

    void SetUp() override
    {
        LoadEnv::SetUp();
        const char *list = getenv("FTPLOAD_PORTS");
        const char *d = getenv("FTPLOAD_DIR");
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // with an empty port map.
        ASSERT_TRUE(list && d) << "run through tests/net/ftp_test.sh";
        dir = d;
        std::istringstream in(list);
        std::string pair;
        // "pyftp 2001,vsftpd 2002," is cut at the commas, then each piece at its first blank: the
        // key is pyftp and the value 2001. A piece without a blank is skipped.
        while (std::getline(in, pair, ',')) {
            size_t blank = pair.find(' ');
            if (blank != std::string::npos) ports[pair.substr(0, blank)] = pair.substr(blank + 1);
        }
    }
    std::string Url(const std::string &server, const std::string &path,
                    const std::string &login = "") const
    {
        // A login of the form user:password gets an '@' behind it, and an empty one adds nothing.
        // A server name that is not in the map makes at() throw.
        return "ftp://" + login + (login.empty() ? "" : "@") + "127.0.0.1:" +
               ports.at(server) + path;
    }
    std::string Served(const std::string &path) const { return ReadAll(dir + "\\" + path); }
    // The mark is a line count, which serves as the index of the first line logged after it.
    size_t LogMark() const { return Lines(Served("pyftp.log")).size(); }
    // The commands pyftpdlib received after the mark, by session number.
    std::map<int, std::vector<std::string>> Sessions(size_t mark) const
    {
        // The map is ordered, so walking it visits the sessions by ascending number; tests rely on
        // this to read logins in sequence.
        std::map<int, std::vector<std::string>> sessions;
        std::vector<std::string> lines = Lines(Served("pyftp.log"));
        for (size_t i = mark; i < lines.size(); i++) {
            const std::string &line = lines[i];
            size_t blank = line.find(' ');
            if (blank == std::string::npos) continue;
            // atoi stops at the blank, so "12 USER bob" files "USER bob" under session 12.
            sessions[atoi(line.c_str())].push_back(line.substr(blank + 1));
        }
        return sessions;
    }
    // There is no mark here: the result is the peer's whole log, so a test sees everything that
    // peer has written so far.
    std::vector<std::string> ScriptLog(const std::string &name) const
    {
        return Lines(Served("script-" + name + ".log"));
    }
};

TEST_F(FtpLoad, ReplyTextHelpers)
{
    // The last two numbers are the high and low byte of the port: 4,1 gives 4 * 256 + 1 = 1025,
    // and 200,10 gives 51210. The parentheses are optional, but all six numbers must be present
    // and a value such as 300 is refused.
    struct Case {
        const char *text;
        int ok;
        uint16_t port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,1)", 0, 1025},
        {"227 =127,0,0,1,200,10", 0, 51210},
        {"227 Entering Passive Mode", -1, 0},
        {"227 (127,0,0,1,4)", -1, 0},
        {"227 (127,0,0,1,300,1)", -1, 0},
    };
    for (const Case &k : cases) {
        uint16_t port = 0;
        EXPECT_EQ(FTP_ParsePassive(k.text, &port), k.ok) << k.text;
        if (k.ok == 0) {
            // The port is compared only after a successful parse; the 0 in the failing rows is
            // just a filler.
            EXPECT_EQ(port, k.port) << k.text;
        }
    }
    EXPECT_EQ(FTP_ReplyLength("150 Opening BINARY mode (5000 bytes)"), 5000);
    // The first parenthesis holds no size, so the search has to go on to the one with the byte
    // count. Without any count the length is 0, as the next check shows.
    EXPECT_EQ(FTP_ReplyLength("150 Opening (x) data (1234 bytes)."), 1234);
    EXPECT_EQ(FTP_ReplyLength("150 Opening data connection"), 0);
    EXPECT_EQ(FTP_ReplyCode("226 Done"), 226);
    EXPECT_EQ(FTP_ReplyCode("hello"), 0);
}

TEST_F(FtpLoad, FilesArriveWholeFromBothServers)
{
    for (const char *server : {"pyftp", "vsftpd"}) {
        // Each server serves its own tree, so the reference copy must come from the matching root.
        const char *root = strcmp(server, "pyftp") == 0 ? "anon" : "vs\\anon";
        for (const char *name : {"readme.txt", "big.bin"}) {
            Load load(Url(server, std::string("/pub/") + name));
            ASSERT_TRUE(load.Run(win)) << server << " " << name;
            EXPECT_EQ(load.result, LOAD_OK) << server << " " << name;
            std::string expected = Served(std::string(root) + "\\pub\\" + name);
            // Without this, an empty reference would match a load that delivered nothing.
            ASSERT_FALSE(expected.empty());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary file;
            // the message gives the two sizes instead.
            EXPECT_TRUE(load.sink.data == expected)
                << server << " " << name << ": " << load.sink.data.size() << " of "
                << expected.size() << " bytes";
        }
    }
}

TEST_F(FtpLoad, TypeFollowsTheSuffixExceptForDownloads)
{
    MIME_RegisterDefaults();
    size_t mark = LogMark();
    {
        // This block ends before the next load starts, so the two loads run one after the other
        // and their TYPE commands are logged in that order.
        Load text(Url("pyftp", "/pub/readme.txt"), false);
        ASSERT_TRUE(text.Run(win));
        EXPECT_EQ(text.result, LOAD_OK);
    }
    {
        Load raw(Url("pyftp", "/pub/noext"));
        ASSERT_TRUE(raw.Run(win));
        EXPECT_EQ(raw.result, LOAD_OK);
        EXPECT_TRUE(raw.sink.data == Served("anon\\pub\\noext"));
    }
    std::vector<std::string> types;
    // Both loads may travel on one kept session or on two, so the TYPE commands are gathered from
    // every session after the mark.
    for (auto &session : Sessions(mark))
        for (const std::string &command : session.second)
            if (command.compare(0, 4, "TYPE") == 0) types.push_back(command);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], "TYPE A");
    EXPECT_EQ(types[1], "TYPE I");
}

TEST_F(FtpLoad, KeptSessionServesOnlyTheSameLogin)
{
    size_t mark = LogMark();
    // This load logs in as anonymous and leaves its session behind for the next one.
    Load first(Url("pyftp", "/pub/readme.txt"));
    ASSERT_TRUE(first.Run(win));
    Load second(Url("pyftp", "/pub/big.bin"));
    ASSERT_TRUE(second.Run(win));
    EXPECT_EQ(second.result, LOAD_OK);
    // The path is the same for both users but the content differs, so a load that wrongly reused
    // another login's session would show up in the data as well as in the log.
    Load alice(Url("pyftp", "/pub/mine.txt", "alice:secret"));
    ASSERT_TRUE(alice.Run(win));
    EXPECT_EQ(alice.result, LOAD_OK);
    EXPECT_EQ(alice.sink.data, "alice only\n");
    Load bob(Url("pyftp", "/pub/mine.txt", "bob:pw"));
    ASSERT_TRUE(bob.Run(win));
    EXPECT_EQ(bob.sink.data, "bob only\n");
    // The same login as the load just before, so it must not cause another USER command.
    Load bobAgain(Url("pyftp", "/pub/mine.txt", "bob:pw"));
    ASSERT_TRUE(bobAgain.Run(win));
    EXPECT_EQ(bobAgain.sink.data, "bob only\n");

    auto sessions = Sessions(mark);
    // The first command of a session is its USER line, so this list shows who logged in and in
    // which order.
    std::vector<std::string> users;
    for (auto &s : sessions) {
        ASSERT_FALSE(s.second.empty());
        users.push_back(s.second[0]);
    }
    // Three logins: anonymous (kept for the second file), alice, bob (kept).
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0], "USER anonymous");
    EXPECT_EQ(users[1], "USER alice");
    EXPECT_EQ(users[2], "USER bob");
    // The lowest session number belongs to the first login, the anonymous one.
    const std::vector<std::string> &anon = sessions.begin()->second;
    EXPECT_EQ(anon[1], "PASS webanon@");
    // The comparisons add 0 or 1. Two files over one login must show two PASV and two RETR, since
    // each transfer asks for a data connection of its own.
    int pasv = 0, retr = 0;
    for (const std::string &command : anon) {
        pasv += command == "PASV";
        retr += command.compare(0, 4, "RETR") == 0;
    }
    EXPECT_EQ(pasv, 2);
    EXPECT_EQ(retr, 2);
}

// Two loads of one window at once (as its images load): the kept session
// carries one of them, the other logs in on a connection of its own.
TEST_F(FtpLoad, TwoLoadsAtOnceNeverShareTheKeptSession)
{
    Load warm(Url("pyftp", "/pub/readme.txt"));
    ASSERT_TRUE(warm.Run(win));
    // The test means nothing without a kept session to compete for, so it stops here if the first
    // load left none.
    ASSERT_EQ(KEEP_FTP, win->keepAlive.kind);
    // Taken after the warm-up load, so that load's login is not counted below.
    size_t mark = LogMark();
    Load big(Url("pyftp", "/pub/big.bin")), small(Url("pyftp", "/pub/readme.txt"));
    ASSERT_TRUE(big.Start(win));
    // Both loads are started before any messages are pumped, so the second begins while the first
    // is still under way.
    ASSERT_TRUE(small.Start(win));
    ASSERT_TRUE(PumpUntil([&] { return big.Done() && small.Done(); }, 30000));
    EXPECT_EQ(LOAD_OK, big.result);
    EXPECT_TRUE(big.sink.data == Served("anon\\pub\\big.bin")) << big.sink.data.size();
    EXPECT_EQ(LOAD_OK, small.result);
    EXPECT_TRUE(small.sink.data == Served("anon\\pub\\readme.txt")) << small.sink.data.size();
    // Whichever load borrowed the kept session must have given it back.
    EXPECT_EQ(0, win->keepAlive.inUse);
    // One new login: the kept session needed none.
    int logins = 0;
    for (auto &session : Sessions(mark))
        for (const std::string &command : session.second) logins += command == "USER anonymous";
    // Zero would mean that both loads ran over the kept session, two that neither used it.
    EXPECT_EQ(1, logins);
}

TEST_F(FtpLoad, PathsEndingInASlashLoadAgainWithout)
{
    Load load(Url("pyftp", "/pub/docs/"));
    ASSERT_TRUE(load.Run(win));
    // The load does not fetch the directory itself: it reports a redirect and leaves the address
    // without the slash in its URL record, for the caller to load.
    EXPECT_EQ(load.result, LOAD_REDIRECT);
    EXPECT_EQ(std::string(load.url->currentURL), Url("pyftp", "/pub/docs"));
}

TEST_F(FtpLoad, ScriptedReplies)
{
    // The two command columns pin down how far the dialogue got: pasv-bare must reach PASV and
    // give up before RETR, and closing must stop after USER without sending PASS.
    struct Case {
        const char *server;
        int32_t result;
        const char *message;     // in the pending error text, or none
        const char *mustSend;    // a command the peer must have received, or none
        const char *mustNotSend; // a command it must not have received, or none
    } cases[] = {
        {"packets", LOAD_OK, nullptr, "RETR /file.txt", nullptr},
        {"nopass", LOAD_OK, nullptr, "RETR /file.txt", "PASS"},
        {"acct", LOAD_OK, nullptr, "ACCT noaccount", nullptr},
        {"pasv-bare", LOAD_FAILED, "does not support passive mode", "PASV", "RETR"},
        {"pasv-elsewhere", LOAD_OK, nullptr, "RETR /file.txt", nullptr},
        {"closing", LOAD_FAILED, nullptr, "USER anonymous", "PASS"},
    };
    for (const Case &k : cases) {
        // Messages left by an earlier row would otherwise satisfy the search for this row's text.
        ErrWin_FreePending();
        Load load(Url(k.server, "/file.txt"));
        ASSERT_TRUE(load.Run(win)) << k.server << " hung";
        EXPECT_EQ(load.result, k.result) << k.server;
        if (k.result == LOAD_OK) {
            EXPECT_EQ(load.sink.data.size(), 1000u) << k.server;
        }
        if (k.message) {
            EXPECT_NE(Pending().find(k.message), std::string::npos) << k.server;
        }
        std::vector<std::string> log = ScriptLog(k.server);
        // Matches by prefix, so "PASS" also finds a line that carries an argument.
        auto sent = [&log](const char *prefix) {
            for (const std::string &line : log)
                if (line.compare(0, strlen(prefix), prefix) == 0) return true;
            return false;
        };
        if (k.mustSend) {
            EXPECT_TRUE(sent(k.mustSend)) << k.server << " " << k.mustSend;
        }
        if (k.mustNotSend) {
            EXPECT_FALSE(sent(k.mustNotSend)) << k.server << " " << k.mustNotSend;
        }
        // Every case uses a fresh connection.
        KeepAlive_Close(&win->keepAlive);
    }
}

TEST_F(FtpLoad, LineEndsInAPathAreNeverSent)
{
    // Unescaped, %0D%0A is a line end, and the rest would reach the server as a second command,
    // "DELE file.txt".
    Load load(Url("crlf", "/file.txt%0D%0ADELE%20file.txt"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_EQ(load.result, LOAD_FAILED);
    std::vector<std::string> log = ScriptLog("crlf");
    // Shows that the peer was reached and spoken to; with an empty log the loop below would check
    // nothing.
    EXPECT_FALSE(log.empty());
    for (const std::string &line : log) {
        EXPECT_EQ(line.find("DELE"), std::string::npos) << line;
        // The RETR must be missing altogether: the path is refused as a whole, not cut at the line
        // end and sent.
        EXPECT_NE(line.compare(0, 4, "RETR"), 0) << "sent after the refused one: " << line;
    }
    // After the refusal the session is not kept, so no later load can pick it up.
    EXPECT_EQ(win->keepAlive.kind, KEEP_FREE);
}

// Loads go through Nav_LoadURL into the window here, so the MIME types and the document builder's
// host have to be installed before the first test of the suite.
class FtpNav : public FtpLoad {
protected:
    static void SetUpTestSuite()
    {
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    bool Settle() const
    {
        // Both conditions are needed for a finished page: no task left for the window and its
        // loading flag clear. A false result means the wait ran out.
        return PumpUntil([this] { return !Task_WindowHasTasks(win) && !win->loading; }, 30000);
    }
    std::vector<std::string> Links() const { return loadtest::DocLinks(win->currentDoc); }
};

TEST_F(FtpNav, DirectoryListingPage)
{
    std::string url = Url("pyftp", "/pub/docs");
    ASSERT_GE(Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    std::vector<std::string> links = Links();
    // The parent first, then the names without regard to case.
    std::vector<std::string> expected = {Url("pyftp", "/pub"), url + "/a.txt", url + "/README",
                                         url + "/Zeta"};
    // Plain byte order would put README and Zeta before a.txt, so this order shows that case is
    // ignored.
    EXPECT_EQ(links, expected);

    std::string root = Url("vsftpd", "/");
    ASSERT_GE(Nav_LoadURL(win, root.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    ASSERT_NE(win->currentDoc, nullptr);
    ASSERT_NE(win->currentDoc->title, nullptr);
    EXPECT_STREQ(win->currentDoc->title, "Top Level Directory");
    links = Links();
    // The root has no parent, so unlike the listing above, its links start with the first entry.
    EXPECT_EQ(links, std::vector<std::string>{Url("vsftpd", "/pub")});
}

} // namespace
