// The hotlist tree and the global history: their file text, read back
// through the SGML parser, and the rules of both lists.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/buf.h"
#include "core/strtab.h"
#include "document/sgml.h"
#include "ui/hotlist.h"

namespace {

const char kTitle[] = "<title>Hotlist</title>\n";
const char kHeading[] = "\n<h1>Hotlist Page</h1>\n";
const char kHistTitle[] = "<title>Global History</title>\n";
const char kHistHeading[] = "\n<h1>Global History Page</h1>\n";
const char kFileURL[] = "file:///C|/corvex/hotlist.htm";

std::string FormatHotlist(StrTab *root)
{
    Buf *out = Buf_New();
    EXPECT_EQ(Hotlist_Format(out, root, kTitle, kHeading), 0);
    std::string text(Buf_Data(out), Buf_Length(out));
    Buf_Free(out);
    return text;
}

std::string FormatHistory(int32_t days, uint32_t now)
{
    Buf *out = Buf_New();
    EXPECT_EQ(GHist_Format(out, days, now, kHistTitle, kHistHeading), 0);
    std::string text(Buf_Data(out), Buf_Length(out));
    Buf_Free(out);
    return text;
}

// Feeds text to the parser in small pieces, as the network does.
void Parse(StructuredStream *reader, const std::string &text)
{
    SGMLParser *parser = SGML_NewWithLength(nullptr, &HTML_Dtd, reader, 0);
    ASSERT_NE(parser, nullptr);
    for (size_t at = 0; at < text.size(); at += 7) {
        size_t n = text.size() - at < 7 ? text.size() - at : 7;
        SGML_Write((Stream *)parser, text.data() + at, (int32_t)n);
    }
    SGML_Free((Stream *)parser);
}

StrTab *ReadHotlist(const std::string &text)
{
    StrTab *root = StrTab_New();
    Parse((StructuredStream *)Hotlist_NewReader(root, kFileURL), text);
    return root;
}

void ReadHistory(const std::string &text)
{
    GHist_Free();
    Parse((StructuredStream *)GHist_NewReader("file:///C|/corvex/globhist.htm"), text);
}

// The tree as text: items as "url=title", folders as "name{...}".
std::string Dump(const StrTab *folder)
{
    std::string out;
    for (int i = 0; i < StrTab_Count(folder); i++) {
        const char *key, *value;
        StrTabData data;
        StrTab_GetAt(folder, i, &key, &value, &data);
        if (Hotlist_IsFolderAt(folder, i)) {
            out += std::string(key) + "{" + Dump((const StrTab *)data) + "}";
        } else if (value) {
            out += std::string(key) + "=" + value + ";";
        }
    }
    return out;
}

struct HistEntry {
    std::string url, title;
    uint32_t time;
    bool operator==(const HistEntry &o) const
    {
        return url == o.url && title == o.title && time == o.time;
    }
};

std::vector<HistEntry> HistoryList()
{
    std::vector<HistEntry> list;
    StrTab *t = GHist_Table();
    for (int i = 0; i < StrTab_Count(t); i++) {
        const char *key, *value;
        StrTabData data;
        StrTab_GetAt(t, i, &key, &value, &data);
        list.push_back({key, value ? value : "", (uint32_t)data});
    }
    return list;
}

class HotlistTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Hotlist_FreeFolder(nullptr);
        GHist_Free();
    }
};

} // namespace

TEST_F(HotlistTest, WriterProducesTheExactLines)
{
    StrTab *root = Hotlist_RootFolder();
    ASSERT_TRUE(Hotlist_AddItem(root, "http://a/", "A"));
    StrTab *f = Hotlist_NewFolder(root, "Tools");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Hotlist_AddItem(f, "http://b/", "B"));
    StrTab *g = Hotlist_NewFolder(f, "Deep");
    ASSERT_TRUE(Hotlist_AddItem(g, "http://c/", "C"));
    EXPECT_EQ(FormatHotlist(root),
              "<title>Hotlist</title>\r\n"
              "\r\n<h1>Hotlist Page</h1>\r\n"
              "<a href=\"http://a/\">A</a><br>\r\n"
              "<h3>Tools</h3>\r\n"
              "<dl><br>\r\n"
              "    <dt><a href=\"http://b/\">B</a><br>\r\n"
              "    <dt><h3>Deep</h3>\r\n"
              "    <dl><br>\r\n"
              "        <dt><a href=\"http://c/\">C</a><br>\r\n"
              "    </dl><br>\r\n"
              "</dl><br>\r\n");

    GHist_Replace("http://x/", "X", 1000);
    GHist_Replace("http://y/", "Y", 2000);
    EXPECT_EQ(FormatHistory(-1, 3000),
              "<title>Global History</title>\r\n"
              "\r\n<h1>Global History Page</h1>\r\n"
              "<a href=\"http://y/\" name=\"2000\">Y</a><p>\r\n"
              "<a href=\"http://x/\" name=\"1000\">X</a><p>\r\n");
}

// Titles from remote pages are hostile: markup and quotes in them must come
// back as the same text and add nothing.
TEST_F(HotlistTest, TreeRoundTripsWithHostileTitlesAndNames)
{
    StrTab *root = Hotlist_RootFolder();
    const char *titles[] = {
        "Tom & Jerry <3",
        "</a><a href=\"http://evil/\">injected",
        "say \"hi\" > bye",
        "&amp; stays &amp;",
        "caf\xe9 \xa0 end",
    };
    for (int i = 0; i < 5; i++) {
        std::string url = "http://h/" + std::to_string(i) + "?a=1&b=\"2\"";
        ASSERT_TRUE(Hotlist_AddItem(root, url.c_str(), titles[i]));
    }
    StrTab *f = Hotlist_NewFolder(root, "R&D </h3><dl>");
    Hotlist_AddItem(f, "http://in/folder", "inside");
    Hotlist_NewFolder(f, "empty one");
    Hotlist_AddItem(root, "http://after/", "after the folder");
    std::string expected = Dump(root);
    std::string text = FormatHotlist(root);

    StrTab *back = ReadHotlist(text);
    EXPECT_EQ(Dump(back), expected);
    EXPECT_EQ(text.find("http://evil/\""), std::string::npos);
    // And the file it writes is the same file.
    EXPECT_EQ(FormatHotlist(back), text);
    Hotlist_FreeFolder(back);
}

TEST_F(HotlistTest, ReaderRules)
{
    struct Case {
        const char *name;
        const char *file;
        const char *tree;
    } cases[] = {
        {"relative link resolved against the file", "<a href=\"sub/../page.htm\">P</a>",
         "file:///C|/corvex/page.htm=P;"},
        {"first of two links to one URL stays",
         "<a href=\"http://a/\">first</a><a href=\"http://a/\">second</a>", "http://a/=first;"},
        {"empty title is not read back", "<a href=\"http://a/\"></a><a href=\"http://b/\"> b </a>",
         "http://b/=b ;"},
        {"white space in titles becomes blanks", "<a href=\"http://a/\">\n\tx\ty\r\nz</a>",
         "http://a/=x y  z;"},
        {"entities and numeric references decoded",
         "<a href=\"http://a/?x=1&amp;y=2\">&lt;b&gt; &amp; &quot;q&quot; &#233;</a>",
         "http://a/?x=1&y=2=<b> & \"q\" \xe9;"},
        {"anchor without a link adds nothing", "<a name=\"top\">Top</a><a href=\"http://a/\">A</a>",
         "http://a/=A;"},
        {"other elements and their text are ignored",
         "<p>text <b>bold</b></p><ul><li><a href=\"http://a/\">A <i>it</i></a></ul>",
         "http://a/=A it;"},
        {"a DL without a heading makes no folder",
         "<dl><dt><a href=\"http://a/\">A</a></dl><a href=\"http://b/\">B</a>",
         "http://a/=A;http://b/=B;"},
        {"folders from headings", "<h3>F</h3><dl><dt><a href=\"http://a/\">A</a></dl><a href=\"http://b/\">B</a>",
         "F{http://a/=A;}http://b/=B;"},
    };
    for (const Case &c : cases) {
        StrTab *tree = ReadHotlist(c.file);
        EXPECT_EQ(Dump(tree), c.tree) << c.name;
        Hotlist_FreeFolder(tree);
    }
    std::string longTitle(600, 'x');
    StrTab *tree = ReadHotlist("<a href=\"http://a/\">" + longTitle + "</a>");
    const char *value = nullptr;
    ASSERT_GE(StrTab_Find(tree, "http://a/", &value, nullptr), 0);
    EXPECT_EQ(strlen(value), (size_t)HOTLIST_TEXT_MAX);
    Hotlist_FreeFolder(tree);
}

// Folders nest 15 levels below the root; the items of a deeper DL go to the
// deepest folder, and what follows its end stays where it was written.
TEST_F(HotlistTest, FifteenLevelsOfFolders)
{
    std::string file;
    for (int level = 1; level <= 17; level++)
        file += "<dt><h3>L" + std::to_string(level) + "</h3><dl><dt><a href=\"http://in/" +
                std::to_string(level) + "\">in " + std::to_string(level) + "</a>";
    for (int level = 17; level >= 1; level--)
        file += "</dl><dt><a href=\"http://after/" + std::to_string(level) + "\">after " +
                std::to_string(level) + "</a>";
    StrTab *root = ReadHotlist(file);
    StrTab *folder = root;
    int depth = 0;
    while (StrTab_Count(folder) > 0) {
        StrTab *next = nullptr;
        for (int i = 0; i < StrTab_Count(folder); i++) {
            StrTabData data;
            StrTab_GetAt(folder, i, nullptr, nullptr, &data);
            if (Hotlist_IsFolderAt(folder, i)) next = (StrTab *)data;
        }
        if (!next) break;
        folder = next;
        depth++;
        std::string in = "http://in/" + std::to_string(depth);
        EXPECT_GE(StrTab_Find(folder, in.c_str(), nullptr, nullptr), 0) << depth;
    }
    EXPECT_EQ(depth, HOTLIST_MAX_DEPTH);
    // The deepest folder holds its own items and those of the two deeper
    // levels, with what followed their ends.
    for (const char *url : {"http://in/16", "http://in/17", "http://after/17", "http://after/16"})
        EXPECT_GE(StrTab_Find(folder, url, nullptr, nullptr), 0) << url;
    EXPECT_GE(StrTab_Find(root, "http://after/1", nullptr, nullptr), 0);

    // The tree reads back the same from its own file.
    std::string text = FormatHotlist(root);
    StrTab *back = ReadHotlist(text);
    EXPECT_EQ(Dump(back), Dump(root));
    Hotlist_FreeFolder(back);
    Hotlist_FreeFolder(root);
}

TEST_F(HotlistTest, DeletingAFolderFreesItsSubtree)
{
    StrTab *root = Hotlist_RootFolder();
    Hotlist_AddItem(root, "http://a/", "A");
    StrTab *f = Hotlist_NewFolder(root, "F");
    StrTab *g = Hotlist_NewFolder(f, "G");
    Hotlist_AddItem(g, "http://g/", "in g");
    EXPECT_EQ(Hotlist_NewFolder(root, "F"), nullptr); // name taken
    EXPECT_EQ(Hotlist_DeleteFrom(root, 1), 0);          // leak-checked by the sanitizer
    EXPECT_EQ(Dump(root), "http://a/=A;");
    EXPECT_EQ(Hotlist_DeleteFrom(root, 5), -1);
}

TEST_F(HotlistTest, TitleForAnItem)
{
    EXPECT_STREQ(Hotlist_TitleFor(" ", "http://u/"), "http://u/");
    EXPECT_STREQ(Hotlist_TitleFor(" \t\r\n", "http://u/"), "http://u/");
    EXPECT_STREQ(Hotlist_TitleFor(nullptr, "http://u/"), "http://u/");
    EXPECT_STREQ(Hotlist_TitleFor("", "http://u/"), "http://u/");
    EXPECT_STREQ(Hotlist_TitleFor("x", "http://u/"), "x");
}

TEST_F(HotlistTest, HistoryRecordsOneEntryPerURL)
{
    GHist_Replace("http://a/", "  \tA", 10);
    GHist_Replace("http://b/", "", 20);
    GHist_Replace("http://c/", nullptr, 30);
    GHist_Replace("http://a/", "A again", 40);
    std::vector<HistEntry> want = {
        {"http://b/", "http://b/", 20}, {"http://c/", "http://c/", 30}, {"http://a/", "A again", 40}};
    EXPECT_EQ(HistoryList(), want);

    // Same second: the later recording first.
    GHist_Replace("http://d/", "D", 40);
    ASSERT_EQ(GHist_SortByTime(), 0);
    want = {{"http://d/", "D", 40},
            {"http://a/", "A again", 40},
            {"http://c/", "http://c/", 30},
            {"http://b/", "http://b/", 20}};
    EXPECT_EQ(HistoryList(), want);
    EXPECT_EQ(GHist_DeleteAt(0), 0);
    EXPECT_EQ(StrTab_Find(GHist_Table(), "http://d/", nullptr, nullptr), -1);

    // A title taken from the table itself survives the replacement.
    const char *title = nullptr;
    StrTab_Find(GHist_Table(), "http://a/", &title, nullptr);
    EXPECT_EQ(GHist_Replace("http://a/", title, 50), 0);
    StrTab_Find(GHist_Table(), "http://a/", &title, nullptr);
    EXPECT_STREQ(title, "A again");
}

TEST_F(HotlistTest, ExpiryByDays)
{
    const uint32_t now = 1800000000u;
    const uint32_t day = 86400u;
    struct Case {
        int32_t days;
        uint32_t age;
        int passes;
    } cases[] = {
        {0, 0, 0},
        {60, 0, 1},
        {60, 60 * day + 23 * 3600, 1},
        {60, 61 * day, 0},
        {60, 61 * day - 1, 1},
        {1, day, 1},
        {1, 2 * day, 0},
        {-1, 5000 * day, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GHist_PassesExpiry(now - c.age, c.days, now), c.passes) << c.days << " " << c.age;
    EXPECT_EQ(GHist_PassesExpiry(now + 100, 60, now), 1); // clock set back

    GHist_Replace("http://new/", "new", now);
    GHist_Replace("http://old/", "old", now - 60 * day - 23 * 3600);
    GHist_Replace("http://gone/", "gone", now - 61 * day);
    EXPECT_EQ(FormatHistory(0, now), "<title>Global History</title>\r\n\r\n<h1>Global History Page</h1>\r\n");
    std::string text = FormatHistory(GHIST_EXPIRE_DEFAULT, now);
    EXPECT_NE(text.find("http://new/"), std::string::npos);
    EXPECT_NE(text.find("http://old/"), std::string::npos);
    EXPECT_EQ(text.find("http://gone/"), std::string::npos);
}

// The history file is for anyone to read: a visited URL's password stays
// out of it, in the link and in a title made of the URL.
TEST_F(HotlistTest, HistoryFileKeepsNoPassword)
{
    const uint32_t now = 1800000000u;
    GHist_Replace("ftp://tester:s3cr3t@host/file", nullptr, now);
    GHist_Replace("ftp://tester:s3cr3t@host/dir/", "FTP directory", now - 1);
    std::string text = FormatHistory(-1, now);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_NE(text.find("<a href=\"ftp://tester@host/file\" name=\"1800000000\">ftp://tester@host/file</a>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<a href=\"ftp://tester@host/dir/\" name=\"1799999999\">FTP directory</a>"),
              std::string::npos)
        << text;
}

TEST_F(HotlistTest, HistoryRoundTrips)
{
    const char *titles[] = {"plain", "a & b", "</a><a href=\"http://evil/\" name=\"9\">x", "\"q\" <>",
                            "caf\xe9"};
    for (uint32_t i = 0; i < 5; i++) {
        std::string url = "http://h/" + std::to_string(i) + "?a=1&b=<" + std::to_string(i) + ">";
        GHist_Replace(url.c_str(), titles[i], 1000000000u + i * 1000);
    }
    std::string text = FormatHistory(-1, 1000000000u);
    std::vector<HistEntry> written = HistoryList(); // sorted by the writer
    ReadHistory(text);
    EXPECT_EQ(HistoryList(), written);
    EXPECT_EQ(StrTab_Count(GHist_Table()), 5);
    EXPECT_EQ(FormatHistory(-1, 1000000000u), text);

    // A link without NAME has time 0; an A without HREF adds nothing.
    ReadHistory("<a href=\"http://x/\">X</a><a name=\"5\">none</a><a href=\"rel.htm\" name=\"7\">R</a>");
    std::vector<HistEntry> want = {{"http://x/", "X", 0}, {"file:///C|/corvex/rel.htm", "R", 7}};
    EXPECT_EQ(HistoryList(), want);
}
