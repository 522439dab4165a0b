// The news load task against INN on loopback (started by
// tests/net/news_test.sh, with 60 articles in local.test):
//   NEWSLOAD_PORT         innd (readers handed to nnrpd)
//   NEWSLOAD_NOXHDR_PORT  a scripted peer that knows no XHDR
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "load_util.h"
#include "core/prefs.h"
#include "core/str.h"
#include "document/builder.h"
#include "document/style.h"
#include "protocols/mime.h"
#include "protocols/news.h"
#include "ui/doc.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using loadtest::DocLinks;
using loadtest::DocText;
using nettest::Env;
using nettest::Pending;
using nettest::PumpUntil;

class NewsLoad : public loadtest::LoadEnv {
protected:
    std::string port, noXhdr;

    static void SetUpTestSuite()
    {
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
        // The program's paragraph styles: an article's body is preformatted.
        ASSERT_EQ(Style_CreateDefaultUnmeasured(), 0);
    }
    static void TearDownTestSuite() { Style_Destroy(); }
    void SetUp() override
    {
        LoadEnv::SetUp();
        const char *p = getenv("NEWSLOAD_PORT"), *n = getenv("NEWSLOAD_NOXHDR_PORT");
        ASSERT_TRUE(p && n) << "run through tests/net/news_test.sh";
        port = p;
        noXhdr = n;
        UseServer(port);
    }
    static void UseServer(const std::string &p)
    {
        std::string setting = "127.0.0.1:" + p;
        Str_Copy(g_Prefs.nntpServer, setting.c_str(), sizeof g_Prefs.nntpServer - 1);
    }
    bool Settle() const
    {
        return PumpUntil([this] { return !Task_WindowHasTasks(win) && !win->loading; }, 30000);
    }
    const FormattedDoc *Show(const std::string &url)
    {
        if (Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr) < 0) return nullptr;
        return Settle() ? win->currentDoc : nullptr;
    }
    static bool Has(const std::vector<std::string> &v, const std::string &s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

TEST_F(NewsLoad, GroupListLinksEveryGroup)
{
    const FormattedDoc *doc = Show("news:*");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->title, nullptr);
    EXPECT_STREQ(doc->title, "Available Newsgroups");
    std::vector<std::string> links = DocLinks(doc);
    EXPECT_TRUE(Has(links, "news:local.test")) << ::testing::PrintToString(links);
    EXPECT_TRUE(Has(links, "news:local.empty"));
    std::string text = DocText(doc);
    EXPECT_NE(text.find("Test articles for the browser."), std::string::npos) << text;
    EXPECT_EQ(text.find("?"), std::string::npos) << "a '?' description is not shown";
    // The setting is read, never rewritten.
    EXPECT_EQ(std::string(g_Prefs.nntpServer), "127.0.0.1:" + port);
}

TEST_F(NewsLoad, GroupShowsTheLastTwentyAndLinksToTheRest)
{
    const FormattedDoc *doc = Show("news:local.test");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->title, nullptr);
    EXPECT_STREQ(doc->title, "Newsgroup local.test (Articles 41 - 60)");
    std::vector<std::string> links = DocLinks(doc);
    ASSERT_FALSE(links.empty());
    // Earlier articles reach back 20 numbers past the 40 before the shown
    // ones, so here to the first.
    EXPECT_EQ(links[0], "news:local.test/1-40");
    std::vector<std::string> articles(links.begin() + 1, links.end());
    ASSERT_EQ(articles.size(), 20u);
    EXPECT_EQ(articles.front(), "news:art41@test.localdomain");
    EXPECT_EQ(articles.back(), "news:art60@test.localdomain");
    std::string text = DocText(doc);
    EXPECT_NE(text.find("There are 60 articles in local.test."), std::string::npos) << text;
    EXPECT_NE(text.find("#41 \"Article number 41\" - Poster 41"), std::string::npos) << text;

    doc = Show(links[0]);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->title, "Newsgroup local.test (Articles 1 - 40)");
    links = DocLinks(doc);
    EXPECT_EQ(links[0], "news:local.test/41-60") << "a later link, and no earlier one";
    EXPECT_EQ(links.size(), 41u);
}

TEST_F(NewsLoad, ArticlePageLinksGroupsReferencesAndIds)
{
    const FormattedDoc *doc = Show("news:art30@test.localdomain");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->title, nullptr);
    EXPECT_STREQ(doc->title, "Article number 30");
    std::vector<std::string> links = DocLinks(doc);
    for (const char *want : {"news:local.test", "news:art10@test.localdomain",
                             "news:art20@test.localdomain", "news:art5@test.localdomain"})
        EXPECT_TRUE(Has(links, want)) << want << " in " << ::testing::PrintToString(links);
    std::string text = DocText(doc);
    // From was folded onto a second line; INN folds its Injection-Info: both
    // stay headers, and the body begins with the body.
    EXPECT_NE(text.find("Poster 30 <poster30@example.org>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Xref:"), std::string::npos) << text;
    EXPECT_EQ(text.find("posting-host"), std::string::npos) << text;
    std::string plain = text;
    plain.erase(std::remove(plain.begin(), plain.end(), '\r'), plain.end());
    std::vector<std::string> lines = loadtest::Lines(plain);
    auto body = std::find(lines.begin(), lines.end(), "Body of article 30.");
    ASSERT_NE(body, lines.end()) << text;
    // The dot the wire put before a line's leading dot is gone.
    std::vector<std::string> rest(body + 1, lines.end());
    std::vector<std::string> expected = {"See <art5@test.localdomain> too.", ".a line with one dot",
                                         ".", "..two dots"};
    rest.resize(std::min(rest.size(), expected.size()));
    EXPECT_EQ(rest, expected) << text;
}

TEST_F(NewsLoad, KeptConnectionServesOnlyTheSameServer)
{
    ASSERT_NE(Show("news:local.test/1-5"), nullptr);
    ASSERT_EQ(win->keepAlive.kind, KEEP_NEWS);
    SOCKET kept = win->keepAlive.socket;
    // The next load goes straight to its command on the same connection.
    ASSERT_NE(Show("news:art3@test.localdomain"), nullptr);
    EXPECT_EQ(win->keepAlive.socket, kept);
    EXPECT_STREQ(win->currentDoc->title, "Article number 3");

    ErrWin_FreePending();
    UseServer(noXhdr);
    const FormattedDoc *doc = Show("news:local.peer");
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(win->keepAlive.socket, kept);
    EXPECT_NE(Pending().find("doesn't support the XHDR command"), std::string::npos) << Pending();
}

// Near the last article number the links still name ranges inside the
// group's (the scripted peer's page ends at its XHDR refusal).
TEST_F(NewsLoad, RangesAtTheEndOfTheNumbersStayInTheGroup)
{
    UseServer(noXhdr);
    KeepAlive_Close(&win->keepAlive);
    const FormattedDoc *doc = Show("news:h.wrap/2147483610-2147483646");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->title, nullptr);
    EXPECT_STREQ(doc->title, "Newsgroup h.wrap (Articles 2147483610 - 2147483646)");
    std::vector<std::string> expected = {"news:h.wrap/2147483600-2147483609",
                                         "news:h.wrap/2147483647-2147483647"};
    EXPECT_EQ(DocLinks(doc), expected);
}

// A news load beside another load of the window (a download while the
// page's images come in): the slot the other load uses is never closed or
// taken; the news load connects on its own.
TEST_F(NewsLoad, ASlotInUseByAnotherLoadIsLeftAlone)
{
    KeepAlive_Close(&win->keepAlive);
    std::string file = "http://127.0.0.1:" + Env("NEWSLOAD_HTTP_PORT") + "/slow.bin";
    loadtest::Load page(file), article("news:art3@test.localdomain");
    ASSERT_TRUE(page.Start(win));
    // The body is on its way over a kept connection in the window's slot.
    ASSERT_TRUE(PumpUntil([this] { return win->keepAlive.kind == KEEP_HTTP; }, 30000));
    ASSERT_EQ(1, win->keepAlive.inUse);
    ASSERT_TRUE(article.Run(win));
    EXPECT_EQ(LOAD_OK, article.result) << Pending();
    const FormattedDoc *doc = Doc_FindInCache(win, "news:art3@test.localdomain", 0, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(DocText(doc).find("Body of article 3."), std::string::npos);
    ASSERT_TRUE(PumpUntil([&page] { return page.Done(); }, 60000));
    EXPECT_EQ(LOAD_OK, page.result) << Pending();
    EXPECT_EQ(loadtest::ReadAll(Env("NEWSLOAD_DIR") + "\\www\\slow.bin").size(),
              page.sink.data.size());
}

TEST_F(NewsLoad, StopMidAnswerLeavesTheNextLoadClean)
{
    ASSERT_GE(Nav_LoadURL(win, "news:*", 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(PumpUntil([this] { return win->keepAlive.kind == KEEP_NEWS; }, 30000));
    Task_KillWindowTasks(win);
    ASSERT_TRUE(Settle());
    const FormattedDoc *doc = Show("news:local.test/10-12");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->title, "Newsgroup local.test (Articles 10 - 12)");
    std::vector<std::string> links = DocLinks(doc);
    std::vector<std::string> expected = {"news:local.test/1-9", "news:local.test/13-32",
                                         "news:art10@test.localdomain", "news:art11@test.localdomain",
                                         "news:art12@test.localdomain"};
    EXPECT_EQ(links, expected);
}

TEST_F(NewsLoad, MessagesForMissingThings)
{
    struct Case {
        const char *url;
        const char *message;
    } cases[] = {
        {"news:local.empty", "There are no articles in the group 'local.empty'."},
        {"news:no.such.group", "Your news server doesn't carry that group."},
        {"news:local.test/200-300", "The selected range of articles was invalid."},
    };
    for (const Case &k : cases) {
        ErrWin_FreePending();
        Show(k.url);
        EXPECT_NE(Pending().find(k.message), std::string::npos) << k.url << ": " << Pending();
    }
    ErrWin_FreePending();
    g_Prefs.nntpServer[0] = '\0';
    KeepAlive_Close(&win->keepAlive);
    Show("news:local.test");
    EXPECT_NE(Pending().find("This program is not configured to read news."), std::string::npos);
}

} // namespace
