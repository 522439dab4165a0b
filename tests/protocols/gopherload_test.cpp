// The gopher load task against gophernicus and a scripted CSO peer on
// loopback (started by tests/net/gopher_test.sh):
//   GOPHERLOAD_PORT      gophernicus
//   GOPHERLOAD_CSO_PORT  the CSO peer
//   GOPHERLOAD_DIR       the run's folder (Windows path): root\ (the served
//                        files), ref\ (the items as curl got them), cso.log
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/builder.h"
#include "document/doc.h"
#include "load_util.h"
#include "protocols/gopher.h"
#include "protocols/mime.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using loadtest::DocLinks;
using loadtest::DocText;
using loadtest::Lines;
using loadtest::Load;
using loadtest::ReadAll;
using nettest::PumpUntil;

// Loads gopher items, menus and searches, and checks them against reference copies, the text and
// links of the built page, or the log of the CSO peer. Raw items go through Load into a sink,
// while pages go through Show, which navigates the window, waits until it is idle and returns its
// document. Url addresses gophernicus unless a test passes the CSO port. The CSO log is never
// cleared here, so a test has to know, or count, what earlier ones put into it.
class GopherLoad : public loadtest::LoadEnv {
protected:
    std::string port, cso, dir;

    static void SetUpTestSuite()
    {
        // These installations are needed once for the suite, before any test asks the window to
        // build a page.
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    void SetUp() override
    {
        LoadEnv::SetUp();
        const char *p = getenv("GOPHERLOAD_PORT"), *c = getenv("GOPHERLOAD_CSO_PORT"),
                   *d = getenv("GOPHERLOAD_DIR");
        // All three settings are required; a failure here keeps the test body from running.
        ASSERT_TRUE(p && c && d) << "run through tests/net/gopher_test.sh";
        port = p;
        cso = c;
        dir = d;
    }
    std::string Url(const std::string &path, const std::string &p = "") const
    {
        return "gopher://127.0.0.1:" + (p.empty() ? port : p) + path;
    }
    std::string Served(const std::string &path) const { return ReadAll(dir + "\\" + path); }
    // Loads the URL into the window as a page.
    const FormattedDoc *Show(const std::string &url)
    {
        // A load that cannot start and one that does not settle in time both give null, so one
        // ASSERT_NE in the caller covers both.
        if (Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr) < 0) return nullptr;
        if (!PumpUntil([this] { return !Task_WindowHasTasks(win) && !win->loading; }, 30000))
            return nullptr;
        // The document still belongs to the window: tests do not free it, and they take a new
        // pointer from each Show.
        return win->currentDoc;
    }
};

TEST_F(GopherLoad, ItemsArriveAsAnotherClientGetsThem)
{
    for (const char *item : {"/0/hello.txt", "/9/blob.bin"}) {
        Load load(Url(item));
        ASSERT_TRUE(load.Run(win)) << item;
        EXPECT_EQ(load.result, LOAD_OK) << item;
        // Drops the slash, the type character and the second slash, so "/0/hello.txt" becomes
        // "hello.txt".
        std::string name = std::string(item).substr(3);
        std::string expected = Served("ref\\" + name);
        // An empty reference would otherwise match an empty load.
        ASSERT_FALSE(expected.empty()) << item;
        EXPECT_TRUE(load.sink.data == expected)
            << item << ": " << load.sink.data.size() << " of " << expected.size() << " bytes";
    }
    // The binary item must also equal the served file itself, which shows that the reference is an
    // unaltered copy.
    EXPECT_TRUE(Served("ref\\blob.bin") == Served("root\\blob.bin"));
}

TEST_F(GopherLoad, RootMenuLinksEveryItem)
{
    const FormattedDoc *doc = Show(Url("/"));
    ASSERT_NE(doc, nullptr);
    // The server names itself "localhost" in its menus.
    std::string at = "gopher://localhost:" + port;
    std::vector<std::string> links = DocLinks(doc);
    std::vector<std::string> expected = {at + "/0/hello.txt", at + "/9/blob.bin", at + "/1/docs",
                                         at + "/7/cgi-bin/search.sh", "telnet://localhost:23/"};
    // The order matters beyond this check, because links[2] is used next as the docs folder.
    EXPECT_EQ(links, expected);
    std::string text = DocText(doc);
    EXPECT_NE(text.find("Welcome to the test gopher"), std::string::npos) << text;

    // The menu's links lead on: a folder, then a file in it.
    doc = Show(links[2]);
    ASSERT_NE(doc, nullptr);
    links = DocLinks(doc);
    std::string inner = at + "/0/docs/inner.txt";
    // The file's link has to be on the folder's page before it is loaded, so the path really leads
    // from menu to menu to file.
    ASSERT_NE(std::find(links.begin(), links.end(), inner), links.end());
    doc = Show(inner);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(DocText(doc).find("in a folder"), std::string::npos);
}

TEST_F(GopherLoad, SearchPageThenResults)
{
    const FormattedDoc *doc = Show(Url("/7/cgi-bin/search.sh"));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->title, nullptr);
    // Without a query the URL yields a search page, titled with the address itself and " index".
    EXPECT_EQ(std::string(doc->title), Url("/7/cgi-bin/search.sh") + " index");
    EXPECT_NE(DocText(doc).find("searchable Gopher index"), std::string::npos);

    doc = Show(Url("/7/cgi-bin/search.sh?hello+world"));
    ASSERT_NE(doc, nullptr);
    std::string text = DocText(doc);
    // The '+' in the URL must reach the server's script as a blank.
    EXPECT_NE(text.find("You searched for: hello world"), std::string::npos) << text;
    EXPECT_NE(text.find("The hello file"), std::string::npos) << text;
}

TEST_F(GopherLoad, CSOEntriesBecomeHeadingsAndTheFinalStatusEndsThePage)
{
    const FormattedDoc *doc = Show(Url("/2/", cso));
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(DocText(doc).find("searchable index of a CSO database"), std::string::npos);
    // This holds only while no earlier test has sent the peer a query, so a new CSO test placed
    // before this one must not send any.
    EXPECT_TRUE(Served("cso.log").empty()) << "the search page sends nothing";

    // The peer keeps the connection open after "200:Ok.": the page ends anyway.
    doc = Show(Url("/2/?smith", cso));
    ASSERT_NE(doc, nullptr);
    std::string text = DocText(doc);
    EXPECT_NE(text.find("CSO Search Results"), std::string::npos) << text;
    // The positions are compared below to show that each mail address stands after its own name
    // and before the next entry.
    size_t jane = text.find("name: Jane Smith"), jaMail = text.find("email: jane@example.org");
    size_t john = text.find("name: John Smith"), joMail = text.find("email: john@example.org");
    ASSERT_NE(jane, std::string::npos) << text;
    ASSERT_NE(john, std::string::npos) << text;
    EXPECT_LT(jane, jaMail);
    EXPECT_LT(jaMail, john);
    EXPECT_LT(john, joMail);
    // The whole log is one line: the search page sent nothing, and the search sent its query
    // exactly once.
    EXPECT_EQ(Lines(Served("cso.log")), std::vector<std::string>{"query smith"});

    doc = Show(Url("/2/?nobody", cso));
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(DocText(doc).find("No matches to your query."), std::string::npos);
}

TEST_F(GopherLoad, LineEndsInASelectorAreNeverSent)
{
    // Earlier tests may have left queries in the log, so the test compares line counts and does
    // not expect an empty file.
    size_t before = Lines(Served("cso.log")).size();
    // One path for each way a selector is built: plain item, index search and CSO query. All go to
    // the CSO peer because it logs what it receives, and a line end that got through would show up
    // there as an extra "query smith".
    for (const char *path : {"/0/a%0D%0Aquery%20smith", "/7/x?a%0D%0Aquery+smith",
                             "/2/?a%0Aquery+smith"}) {
        Load load(Url(path, cso));
        ASSERT_TRUE(load.Run(win)) << path;
        EXPECT_EQ(load.result, LOAD_FAILED) << path;
    }
    EXPECT_EQ(Lines(Served("cso.log")).size(), before);
}

} // namespace
