// Hand-edited settings files from tests/core/fixtures, each loaded the way
// start-up loads it: defaults, then the file read over them.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/prefs.h"
#include "core/strtab.h"
#include "protocols/mime.h"
#include "tests/core/prefs_test_util.h"

namespace {

// The fixture directory is a host path; Wine shows the host's root as Z:.
std::string FixturePath(const char *name)
{
    std::string path = std::string("Z:") + CORVEX_FIXTURE_DIR + "/" + name;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string Rgb(uint32_t c)
{
    char t[40];
    snprintf(t, sizeof t, "%u,%u,%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return t;
}

class PrefsFixtureTest : public PrefsTest {
protected:
    void LoadFixture(const char *name)
    {
        std::string text = File_ReadText(FixturePath(name).c_str());
        ASSERT_FALSE(text.empty()) << FixturePath(name);
        LoadFrom(text);
    }
};

TEST_F(PrefsFixtureTest, FlagsAndColoursAsTyped)
{
    LoadFixture("flags_colours.ini");
    const Prefs &p = g_Prefs;
    // Only "yes" and "true" in any case turn a flag on; "1" turns it off.
    EXPECT_EQ(p.displayInlineImages, 1);
    EXPECT_EQ(p.anchorUnderline, 0);
    EXPECT_EQ(p.useSystemColors, 1);
    EXPECT_EQ(p.showToolbar, 1);
    // Red and green out of range become 0, blue 255.
    EXPECT_EQ(Rgb(p.anchorColor), "0,0,255");
    EXPECT_EQ(Rgb(p.visitedAnchorColor), "10,20,30");
    EXPECT_EQ(Rgb(p.highlightColor), "0,0,255");
}

TEST_F(PrefsFixtureTest, LegacyKeysFillTheirFieldsAndSavingWritesBothMailKeys)
{
    LoadFixture("legacy_keys.ini");
    const Prefs &p = g_Prefs;
    EXPECT_STREQ(p.httpProxy, "http://old-proxy:3128/");
    EXPECT_STREQ(p.gopherProxy, "http://old-proxy:3128/");
    EXPECT_STREQ(p.ftpProxy, "http://ftpgate:21/");
    EXPECT_STREQ(p.mailServer, "smtp.example");

    ASSERT_EQ(Pref_Save(), 0);
    EXPECT_EQ(Ini_Value("Mailto", "Email_Server"), "smtp.example");
    EXPECT_EQ(Ini_Value("Mailto", "SMTP_Server"), "smtp.example");
    // The legacy key is read, never written: the three specific ones are.
    EXPECT_EQ(Ini_Value("Services", "Proxy_Server"), "http://old-proxy:3128/");
    EXPECT_EQ(Ini_Value("Services", "Gopher_Proxy_Server"), "http://old-proxy:3128/");
    EXPECT_EQ(Ini_Value("Services", "FTP_Proxy_Server"), "http://ftpgate:21/");
}

TEST_F(PrefsFixtureTest, MissingPositionLetsTheSystemPlaceTheFirstWindow)
{
    LoadFixture("no_position.ini");
    EXPECT_EQ(g_Prefs.docWindowX, PREF_CW_USEDEFAULT);
    EXPECT_EQ(g_Prefs.docWindowY, 0);
    EXPECT_EQ(g_Prefs.docWindowWidth, 640);
    EXPECT_EQ(g_Prefs.docWindowHeight, 480);
    EXPECT_EQ(g_Prefs.maxConnections, 3);
}

TEST_F(PrefsFixtureTest, FileTypesEndAtTheGapAndTheMenuKeepsFirstTitles)
{
    LoadFixture("filetypes_gap.ini");

    const MimeType *one = MIME_FindByType("application/x-one");
    const MimeType *two = MIME_FindByType("application/x-two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one->command, "one.exe %s");
    EXPECT_STREQ(two->command, "two.exe %u %ls");
    EXPECT_STREQ(one->description, "One Files");
    EXPECT_EQ(MIME_FindByType("application/x-after-gap"), nullptr);

    // The list was written back at once: numbered without gaps, the type
    // after the gap gone from it, the built-in types first.
    std::vector<std::string> listed;
    for (int n = 0;; n++) {
        bool found = false;
        std::string type = Ini_Value("Viewers", ("TYPE" + std::to_string(n)).c_str(), &found);
        if (!found) break;
        listed.push_back(type);
    }
    ASSERT_EQ((int)listed.size(), StrTab_Count(g_Prefs.mimeTypes));
    EXPECT_EQ(listed[0], "text/html");
    EXPECT_EQ(listed[listed.size() - 2], "application/x-one");
    EXPECT_EQ(listed.back(), "application/x-two");
    for (const std::string &t : listed) EXPECT_NE(t, "application/x-after-gap");
    EXPECT_EQ(Ini_Value("Viewers", "application/x-one"), "one.exe %s");

    // Custom menu: the second "Home" is dropped; a program entry keeps its
    // command as written.
    ASSERT_EQ(g_Prefs.customURLMenuEnabled, 1);
    EXPECT_STREQ(g_Prefs.customURLMenuName, "Sites");
    struct {
        const char *key, *value;
    } expected[] = {{"Home", "http://first.example/"}, {"Editor", "+edit.exe %ls"}};
    ASSERT_EQ(StrTab_Count(&g_Prefs.customURLs), 2);
    for (int i = 0; i < 2; i++) {
        const char *key = nullptr, *value = nullptr;
        ASSERT_EQ(StrTab_GetAt(&g_Prefs.customURLs, i, &key, &value, nullptr), 0);
        EXPECT_STREQ(key, expected[i].key);
        EXPECT_STREQ(value, expected[i].value);
    }
}

} // namespace
