// Builds every fixture under golden/ and compares the element chain with
// its .dump file. The dumps are written by the docdump tool.

#include <string>

#include <gtest/gtest.h>

#include "../core/file_util.h"
#include "docdump.h"

namespace {

std::string GoldenDir()
{
    return std::string(CORVEX_TEST_DIR) + "/document/golden/";
}

// The dumps are text files; a checkout may have given them CR LF.
std::string WithoutCR(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

class DocGolden : public ::testing::TestWithParam<const char *> {};

TEST_P(DocGolden, MatchesDump)
{
    std::string name = GetParam();
    std::string input, expected;
    ASSERT_TRUE(testfile::ReadAll(GoldenDir() + name, &input)) << name;
    std::string base = name.substr(0, name.find_last_of('.'));
    ASSERT_TRUE(testfile::ReadAll(GoldenDir() + base + ".dump", &expected)) << base << ".dump";

    DocDump_InstallHost();
    DocDumpLoad load;
    bool text = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
    FormattedDoc *doc = text ? DocDump_BuildText(input, load) : DocDump_BuildHTML(input, load);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(DocDump_Format(doc), WithoutCR(expected)) << name;

    // Split into small blocks the page must come out the same.
    if (!text) {
        FormattedDoc *split = DocDump_BuildHTML(input, load, {1, 3, 7});
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(DocDump_Format(split), DocDump_Format(doc)) << name;
        DocDump_FreeDoc(split);
    }
    DocDump_FreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocGolden,
                         ::testing::Values("lists.html", "paragraphs.html", "pre.html",
                                           "anchors.html", "images.html", "rules.html",
                                           "fonts.html", "entities.html", "tables.html",
                                           "plain.txt"));

} // namespace
