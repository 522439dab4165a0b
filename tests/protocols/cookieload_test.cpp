// Cookies over real HTTP: nginx sets them (tests/net/cookie_test.sh) and
// logs the Cookie header of every request.
//   COOKIE_PORT  the server
//   COOKIE_DIR   the run's folder (Windows path) with cookies.log
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "load_util.h"
#include "core/sockbind.h"
#include "protocols/cookie.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

class CookieLoad : public loadtest::LoadEnv {
protected:
    std::string port, dir;

    void SetUp() override
    {
        LoadEnv::SetUp();
        port = Env("COOKIE_PORT");
        dir = Env("COOKIE_DIR");
        ASSERT_FALSE(port.empty()) << "run through tests/net/cookie_test.sh";
        Cookie_FreeAll();
    }
    void TearDown() override
    {
        LoadEnv::TearDown();
        Cookie_FreeAll();
    }
    // Loads the path and gives the Cookie header nginx logged for it.
    std::string Sent(const std::string &path)
    {
        loadtest::Load load("http://127.0.0.1:" + port + path);
        EXPECT_TRUE(load.Run(win)) << path;
        EXPECT_EQ(load.result, LOAD_OK) << path;
        std::string last;
        for (const std::string &line : loadtest::Lines(loadtest::ReadAll(dir + "\\cookies.log")))
            if (line.compare(0, path.size() + 2, path + " [") == 0) last = line.substr(path.size() + 2);
        if (!last.empty()) last.pop_back(); // "]"
        return last == "-" ? "" : last;        // nginx's word for none
    }
};

TEST_F(CookieLoad, SetByResponsesSentBackInPathOrderAndKeptAcrossARestart)
{
    EXPECT_EQ(Sent("/set/a/b/page"), "");
    // Longest path first; within a path the newest first. The secure cookie
    // stays home over http, the expired and the nameless ones were never kept.
    EXPECT_EQ(Sent("/set/a/b/c"), "deep=1; mid=3; long=6; keep=5; root=2");
    EXPECT_EQ(Sent("/set/x"), "mid=3; long=6; keep=5; root=2");
    EXPECT_EQ(Sent("/elsewhere"), "long=6; keep=5; root=2");

    // Exit: the jar gets the persistent cookies only, one line each.
    char path[300];
    ASSERT_EQ(Cookie_JarPath(path, sizeof path), 1);
    ASSERT_EQ(Cookie_SaveJar(), 1);
    EXPECT_EQ(Cookie_StoreHead(), nullptr);
    std::vector<std::string> lines = loadtest::Lines(loadtest::ReadAll(path));
    std::vector<std::string> expected = {
        "long=6; expires=Tue, 19-Jan-38 03:14:07 GMT; path=/; domain=127.0.0.1",
        "keep=5; expires=Wed,  9-Jun-32 10:18:14 GMT; path=/; domain=127.0.0.1",
    };
    // "safe" has no expiry: a session cookie like the others.
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(loadtest::ReadAll(path + std::string(".new")), "") << "the temporary file stays";

    // Start-up: read back, the four- and two-digit years alike.
    ASSERT_EQ(Cookie_LoadJar(), 1);
    EXPECT_EQ(Sent("/after/restart"), "keep=5; long=6");
    // A second exit keeps the jar whole and equal in content.
    ASSERT_EQ(Cookie_SaveJar(), 1);
    EXPECT_EQ(loadtest::Lines(loadtest::ReadAll(path)).size(), 2u);
    ASSERT_EQ(Cookie_LoadJar(), 1);
}

// Three names on three loopback addresses (scripts/setup puts them in the
// hosts file), each with a server of its own; hosts.log has
// "$server_addr $uri [$http_cookie]".
TEST_F(CookieLoad, DomainsMatchWholeLabelsAcrossHosts)
{
    ASSERT_NE(WSock_gethostbyname("evilmybank.corvex.test"), nullptr)
        << "the test names are missing from the hosts file: run scripts/setup";
    auto sent = [&](const std::string &host, const std::string &path) {
        loadtest::Load load("http://" + host + ":" + port + path);
        EXPECT_TRUE(load.Run(win)) << host << path;
        EXPECT_EQ(load.result, LOAD_OK) << host << path;
        std::string last;
        for (const std::string &line : loadtest::Lines(loadtest::ReadAll(dir + "\\hosts.log"))) {
            size_t blank = line.find(' ');
            if (blank != std::string::npos && line.compare(blank + 1, path.size() + 2, path + " [") == 0)
                last = line.substr(blank + path.size() + 3);
        }
        if (!last.empty()) last.pop_back();
        return last == "-" ? std::string() : last;
    };
    const std::string www = "www.mybank.corvex.test", bank = "mybank.corvex.test",
                      evil = "evilmybank.corvex.test";
    // ".mybank.corvex.test" is kept (the host lies in it, three dots);
    // ".corvex.test" has too few dots and becomes the host's own.
    EXPECT_EQ(sent(www, "/set-domain/a"), "");
    EXPECT_EQ(sent(www, "/seen/1"), "tld=4; host=2; wide=1");
    EXPECT_EQ(sent(bank, "/seen/2"), "");
    EXPECT_EQ(sent(bank, "/set-host/b"), "");
    // A cookie of "mybank.corvex.test" goes to its sub-domain, never to a
    // host that only ends with the same letters.
    EXPECT_EQ(sent(www, "/seen/3"), "tld=4; host=2; bank=3; wide=1");
    EXPECT_EQ(sent(bank, "/seen/4"), "bank=3");
    EXPECT_EQ(sent(evil, "/seen/5"), "");
}

} // namespace
