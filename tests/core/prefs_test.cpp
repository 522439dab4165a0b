/*
 * Checks how the global settings record g_Prefs is filled from an ini file, written back to one,
 * and turned into paths and URLs. Most tests either load a small ini text with LoadFrom or set
 * fields directly, then call the function under test and compare fields, file values or buffers.
 * The tables use Field, which turns a member of any kind into text, so one loop can check numbers,
 * strings, colours and margins alike. All tests share g_Prefs and the same ini file, so a test
 * that calls LoadFrom again first releases the record with Pref_Free. Expected values that depend
 * on the machine, such as screen sizes and system directories, are asked from the system at run
 * time.
 */
#include "core/prefs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/prefs_ini.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "tests/core/prefs_test_util.h"

namespace {

std::string Num(long long v)
{
    return std::to_string(v);
}

// Red is in the lowest byte and blue in the third, as in a Windows COLORREF: 0x00FF0000 gives
// "0,0,255".
std::string Rgb(uint32_t c)
{
    char t[40];
    snprintf(t, sizeof t, "%u,%u,%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return t;
}

// %g drops trailing zeros, so 0.75f gives "0.75" and the tables can hold margins in their short
// form.
std::string Real(float v)
{
    char t[40];
    snprintf(t, sizeof t, "%g", (double)v);
    return t;
}

using Getter = std::function<std::string(const Prefs &)>;

// One field of the record shown as text, so a table can hold any kind.
struct Field {
    // The member's spelling, made by the macros below and printed when a check fails.
    const char *name;
    // Takes the record as an argument, so the same field can be read from g_Prefs and from a saved
    // copy of it.
    Getter get;
};

// The argument is pasted behind "p.", so it may be a nested member such as pageSetup.marginLeft.
// The same spelling becomes the name.
#define INT_FIELD(f) Field{#f, [](const Prefs &p) { return Num(p.f); }}
#define TEXT_FIELD(f) Field{#f, [](const Prefs &p) { return std::string(p.f); }}
#define COLOR_FIELD(f) Field{#f, [](const Prefs &p) { return Rgb(p.f); }}
#define REAL_FIELD(f) Field{#f, [](const Prefs &p) { return Real(p.f); }}

// Having no ini file is not an error: Pref_Load returns 0 and the record keeps its defaults.
TEST_F(PrefsTest, DefaultsStandWithoutIniFile)
{
    ASSERT_EQ(Pref_Load(), 0);
    const Prefs &p = g_Prefs;
    // Text and background colour have no fixed default. They follow the system's window colours,
    // so their rows ask GetSysColor.
    struct {
        Field field;
        std::string expected;
    } cases[] = {
        {INT_FIELD(displayInlineImages), "1"},
        {INT_FIELD(reformatHandling), "1"},
        {INT_FIELD(anchorUnderline), "1"},
        {TEXT_FIELD(httpProxy), ""},
        {INT_FIELD(docCacheNumber), "4"},
        {INT_FIELD(imageCacheNumber), "50"},
        {INT_FIELD(visitationHorizonDays), "1"},
        {INT_FIELD(historyExpireDays), "60"},
        {TEXT_FIELD(homePage), "initial.htm"},
        {COLOR_FIELD(anchorColor), "0,0,255"},
        {COLOR_FIELD(visitedAnchorColor), "0,128,128"},
        {COLOR_FIELD(activeAnchorColor), "0,0,0"},
        {COLOR_FIELD(textColor), Rgb(GetSysColor(COLOR_WINDOWTEXT))},
        {COLOR_FIELD(backgroundColor), Rgb(GetSysColor(COLOR_WINDOW))},
        {INT_FIELD(maxConnections), "5"},
        {COLOR_FIELD(highlightColor), "0,128,0"},
        {INT_FIELD(connectTimeout), "120"},
        {INT_FIELD(useSystemColors), "0"},
        {INT_FIELD(customURLMenuEnabled), "0"},
        {INT_FIELD(useKXGate), "0"},
        {INT_FIELD(useAsyncDNS), "1"},
        {INT_FIELD(showToolbar), "1"},
        {INT_FIELD(toolbarButtonSize), "24"},
        {INT_FIELD(toolbarButtonCount), "15"},
        {TEXT_FIELD(fontMain), "Times New Roman"},
        {TEXT_FIELD(fontHeader), "Arial"},
        {TEXT_FIELD(fontMonospace), "Courier New"},
        {INT_FIELD(saveSessionHistory), "0"},
        {INT_FIELD(deleteTempFiles), "1"},
        {TEXT_FIELD(tempDirectory), ""},
        {REAL_FIELD(pageSetup.marginLeft), "0.75"},
        {REAL_FIELD(pageSetup.marginTop), "0.75"},
        {REAL_FIELD(pageSetup.marginRight), "0.75"},
        {REAL_FIELD(pageSetup.marginBottom), "0.75"},
        {TEXT_FIELD(pageSetup.headerLeft), "&w"},
        {TEXT_FIELD(pageSetup.headerRight), "Page &p of &P"},
        {TEXT_FIELD(pageSetup.footerLeft), "&D"},
        {TEXT_FIELD(pageSetup.footerRight), "&t"},
        {TEXT_FIELD(helpFile), "help/topics.htm"},
        {TEXT_FIELD(hotlistFile), "hotlist.htm"},
        {TEXT_FIELD(globHistFile), "globhist.htm"},
        {INT_FIELD(docWindowWidth), "500"},
        {INT_FIELD(docWindowHeight), "400"},
        {INT_FIELD(docWindowX), Num(PREF_CW_USEDEFAULT)},
        {INT_FIELD(docWindowY), "0"},
        {INT_FIELD(printTextSize), "1"},
        {INT_FIELD(displayTextSize), "2"},
        {INT_FIELD(diskCacheEnabled), "0"},
        {INT_FIELD(showServerErrors), "0"},
        {INT_FIELD(strictHTML), "0"},
        {INT_FIELD(diskCacheSizeKB), "2048"},
        {INT_FIELD(verifyPolicy), "0"},
        {INT_FIELD(clearCacheOnExit), "0"},
        {TEXT_FIELD(acceptLanguage), ""},
        {INT_FIELD(ditherColors), "1"},
        {INT_FIELD(progressiveImages), "1"},
        {TEXT_FIELD(defaultCharset), "iso-8859-1"},
        {INT_FIELD(disableKeepAlive), "0"},
        {TEXT_FIELD(mailServer), ""},
        {INT_FIELD(ignoreDocumentAttributes), "0"},
        {INT_FIELD(showTitle), "1"},
        {INT_FIELD(showMenuBar), "1"},
        {INT_FIELD(showURLBar), "1"},
        {INT_FIELD(showStatusBar), "1"},
        {INT_FIELD(showMasterWindow), "1"},
        {INT_FIELD(defaultWindowX), Num(PREF_CW_USEDEFAULT)},
        {INT_FIELD(defaultWindowHeight), Num(PREF_CW_USEDEFAULT)},
        {INT_FIELD(defaultWindowCentered), "0"},
        {INT_FIELD(defaultWindowMaximized), "0"},
        {INT_FIELD(allowShiftClick), "1"},
        {INT_FIELD(allowCtrlClick), "1"},
        {INT_FIELD(tableStyle), "0"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.field.get(p), c.expected) << c.field.name;

    // An ASSERT, because the lines below index the array. toolbarButtonCount is checked as 15
    // above, so index 14 is the last button.
    ASSERT_NE(p.toolbarButtons, nullptr);
    EXPECT_EQ(p.toolbarButtons[0].command, 22);
    EXPECT_EQ(p.toolbarButtons[12].command, 43);
    EXPECT_EQ(p.toolbarButtons[12].gapAfter, 36);
    EXPECT_EQ(p.toolbarButtons[14].command, 53);
    // The registry starts with the built-in types, in their order.
    const char *builtIn[] = {"text/html", "text/plain", "image/jpeg",
                             "image/gif", "audio/basic", "audio/x-aiff"};
    // The exact count comes first, so an added or missing type is reported before the loop reads
    // six entries.
    ASSERT_EQ(StrTab_Count(p.mimeTypes), 6);
    for (int i = 0; i < 6; i++) {
        const char *key = nullptr;
        ASSERT_EQ(StrTab_GetAt(p.mimeTypes, i, &key, nullptr, nullptr), 0);
        EXPECT_STREQ(key, builtIn[i]);
    }
}

// Each row becomes an ini file with a single key, and one field is checked after loading it. An
// empty value is not the same as a missing key: the flag displayInlineImages is on by default, yet
// "Display Inline Images=" turns it off.
TEST_F(PrefsTest, KeysAreReadByKind)
{
    // Longer than the fields they go into: 1100 characters are cut to 1024 for the home page, and
    // 300 to 255 for the news server. These strings are named variables because the rows keep only
    // their c_str() pointers, which must stay valid through the loop.
    const std::string longText(1100, 'h');
    const std::string longServer(300, 'n');
    // A maximised window reaches a little past the screen: its size is kept.
    const std::string maxWidth = Num(GetSystemMetrics(SM_CXMAXIMIZED));
    const std::string maxHeight = Num(GetSystemMetrics(SM_CYMAXIMIZED));
    // One pixel more than a maximised window is the first width refused, so this row expects the
    // default 500 while maxWidth itself is kept.
    const std::string wider = Num(GetSystemMetrics(SM_CXMAXIMIZED) + 1);
    // The upper bounds leave room for a later multiplication in 32 signed bits: 2097151 * 1024 is
    // 2147482624, which fits, while 2097152 * 1024 does not. In the same way 2147483 is the
    // largest number that can be multiplied by 1000.
    struct {
        const char *section, *key, *value;
        Field field;
        std::string expected;
    } cases[] = {
        // Flags: "yes" and "true" in any case; anything else is off.
        {"Main", "Display Inline Images", "yes", INT_FIELD(displayInlineImages), "1"},
        {"Main", "Display Inline Images", "TRUE", INT_FIELD(displayInlineImages), "1"},
        {"Main", "Display Inline Images", "YeS", INT_FIELD(displayInlineImages), "1"},
        {"Main", "Display Inline Images", "1", INT_FIELD(displayInlineImages), "0"},
        {"Main", "Display Inline Images", "on", INT_FIELD(displayInlineImages), "0"},
        {"Main", "Display Inline Images", "no", INT_FIELD(displayInlineImages), "0"},
        {"Main", "Display Inline Images", "", INT_FIELD(displayInlineImages), "0"},
        {"Main", "Display Inline Images", "yes please", INT_FIELD(displayInlineImages), "0"},
        {"Main", "Use_System_Colors", "True", INT_FIELD(useSystemColors), "1"},
        {"Main", "ShowTitle", "no", INT_FIELD(showTitle), "0"},
        {"DefaultWindowPos", "Maximized", "yes", INT_FIELD(defaultWindowMaximized), "1"},
        {"Services", "Use_Async_DNS", "off", INT_FIELD(useAsyncDNS), "0"},
        {"MainDiskCache", "Clear_On_Exit", "true", INT_FIELD(clearCacheOnExit), "1"},
        // Integers: no number keeps the default, leading digits count, the
        // bounds hold.
        {"Main", "Max_Connections", "8", INT_FIELD(maxConnections), "8"},
        {"Main", "Max_Connections", "12abc", INT_FIELD(maxConnections), "12"},
        {"Main", "Max_Connections", "abc", INT_FIELD(maxConnections), "5"},
        {"Main", "Max_Connections", "0", INT_FIELD(maxConnections), "1"},
        {"Main", "Max_Connections", "-4", INT_FIELD(maxConnections), "1"},
        {"Main", "History_Expire_Days", "-3", INT_FIELD(historyExpireDays), "-3"},
        {"Main", "History_Expire_Days", "99999999999999999999", INT_FIELD(historyExpireDays), "2147483647"},
        {"Main", "Socket_Connect_Timeout", "99999999", INT_FIELD(connectTimeout), "2147483"},
        {"MainDiskCache", "Size_Kilobytes", "99999999999", INT_FIELD(diskCacheSizeKB), "2097151"},
        {"MainDiskCache", "Size_Kilobytes", "-1", INT_FIELD(diskCacheSizeKB), "0"},
        {"Document Caching", "Number", "7", INT_FIELD(docCacheNumber), "7"},
        {"Image Caching", "Number", " 20", INT_FIELD(imageCacheNumber), "20"},
        // Texts, cut to their longest length.
        {"Main", "Home Page", "http://example.com/", TEXT_FIELD(homePage), "http://example.com/"},
        {"Main", "Home Page", longText.c_str(), TEXT_FIELD(homePage), longText.substr(0, 1024)},
        {"Main", "Accept_Language_Header", "en-gb, en;q=0.8, fr;q=0.5, de;q=0.2",
         TEXT_FIELD(acceptLanguage), std::string("en-gb, en;q=0.8, fr;q=0.5, de;q=0.2").substr(0, 30)},
        {"Services", "NNTP_Server", longServer.c_str(), TEXT_FIELD(nntpServer), longServer.substr(0, 255)},
        {"Fonts", "Main", "Georgia", TEXT_FIELD(fontMain), "Georgia"},
        {"Helpers", "telnet", "telnet.exe %s", TEXT_FIELD(telnetHelper), "telnet.exe %s"},
        {"Search", "Application", "finder.exe", TEXT_FIELD(searchApplication), "finder.exe"},
        // Colours: red and green out of range become 0, blue 255; missing
        // components keep the default.
        {"Settings", "Anchor Color", "300,-5,999", COLOR_FIELD(anchorColor), "0,0,255"},
        {"Settings", "Anchor Color", "10,20,30", COLOR_FIELD(anchorColor), "10,20,30"},
        {"Settings", "Anchor Color", "10, 20, 30", COLOR_FIELD(anchorColor), "10,20,30"},
        {"Settings", "Anchor Color", "1,2", COLOR_FIELD(anchorColor), "1,2,255"},
        {"Settings", "Anchor Color Visited", "red", COLOR_FIELD(visitedAnchorColor), "0,128,128"},
        {"Settings", "Text_Color", "255,255,255", COLOR_FIELD(textColor), "255,255,255"},
        {"Search", "Highlight_Color", "1,2,-1", COLOR_FIELD(highlightColor), "1,2,255"},
        // Margins: a number, else the default.
        {"PageSetup", "margin_left", "1.5", REAL_FIELD(pageSetup.marginLeft), "1.5"},
        {"PageSetup", "margin_right", "abc", REAL_FIELD(pageSetup.marginRight), "0.75"},
        {"PageSetup", "margin_top", "-2", REAL_FIELD(pageSetup.marginTop), "0.75"},
        {"PageSetup", "margin_bottom", "inf", REAL_FIELD(pageSetup.marginBottom), "0.75"},
        {"PageSetup", "header_left", "&p/&P", TEXT_FIELD(pageSetup.headerLeft), "&p/&P"},
        // A remembered window position off the screen is dropped.
        {"Document Windows", "x", "-5", INT_FIELD(docWindowX), Num(PREF_CW_USEDEFAULT)},
        {"Document Windows", "x", "100000", INT_FIELD(docWindowX), Num(PREF_CW_USEDEFAULT)},
        {"Document Windows", "x", "10", INT_FIELD(docWindowX), "10"},
        {"Document Windows", "width", "640", INT_FIELD(docWindowWidth), "640"},
        // A size no window on the screen can have is taken as missing.
        {"Document Windows", "width", "-100", INT_FIELD(docWindowWidth), "500"},
        {"Document Windows", "width", "0", INT_FIELD(docWindowWidth), "500"},
        {"Document Windows", "width", "1", INT_FIELD(docWindowWidth), "500"},
        {"Document Windows", "width", wider.c_str(), INT_FIELD(docWindowWidth), "500"},
        {"Document Windows", "width", maxWidth.c_str(), INT_FIELD(docWindowWidth), maxWidth},
        {"Document Windows", "height", "99999999", INT_FIELD(docWindowHeight), "400"},
        {"Document Windows", "height", "-5", INT_FIELD(docWindowHeight), "400"},
        {"Document Windows", "height", maxHeight.c_str(), INT_FIELD(docWindowHeight), maxHeight},
        {"Document Windows", "height", "300", INT_FIELD(docWindowHeight), "300"},
    };
    for (const auto &c : cases) {
        // The file holds nothing but this key, so every other setting stays at its default and
        // cannot affect the row.
        LoadFrom(std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        EXPECT_EQ(c.field.get(g_Prefs), c.expected)
            << "[" << c.section << "] " << c.key << "=" << c.value << " -> " << c.field.name;
        // Releases the loaded record before the next row loads its own.
        Pref_Free();
    }
}

// Position is taken as a pair. If either coordinate is missing or off the screen, x becomes
// PREF_CW_USEDEFAULT and y becomes 0, so a good half is not combined with a made-up one.
TEST_F(PrefsTest, WindowPositionNeedsBothCoordinatesOnScreen)
{
    LoadFrom("[Document Windows]\r\nx=40\r\ny=30\r\n");
    EXPECT_EQ(g_Prefs.docWindowX, 40);
    EXPECT_EQ(g_Prefs.docWindowY, 30);
    Pref_Free();

    // x=40 would be valid alone, but y=-1 makes both go.
    LoadFrom("[Document Windows]\r\nx=40\r\ny=-1\r\n");
    EXPECT_EQ(g_Prefs.docWindowX, PREF_CW_USEDEFAULT);
    EXPECT_EQ(g_Prefs.docWindowY, 0);
    Pref_Free();

    // A size without a position does not count as a remembered place.
    LoadFrom("[Document Windows]\r\nwidth=300\r\n");
    EXPECT_EQ(g_Prefs.docWindowX, PREF_CW_USEDEFAULT);
    EXPECT_EQ(g_Prefs.docWindowY, 0);
}

// Proxy_Server is a fallback for the HTTP, Gopher and FTP fields at once; a key for one scheme
// replaces it for that scheme and leaves the other two.
TEST_F(PrefsTest, LegacyProxyFillsEverySchemeUntilASpecificKeyWins)
{
    LoadFrom("[Services]\r\nProxy_Server=http://proxy:8080/\r\n");
    EXPECT_STREQ(g_Prefs.httpProxy, "http://proxy:8080/");
    EXPECT_STREQ(g_Prefs.gopherProxy, "http://proxy:8080/");
    EXPECT_STREQ(g_Prefs.ftpProxy, "http://proxy:8080/");
    Pref_Free();

    LoadFrom("[Services]\r\nProxy_Server=http://proxy:8080/\r\nFTP_Proxy_Server=http://ftpgate/\r\n");
    EXPECT_STREQ(g_Prefs.httpProxy, "http://proxy:8080/");
    EXPECT_STREQ(g_Prefs.gopherProxy, "http://proxy:8080/");
    EXPECT_STREQ(g_Prefs.ftpProxy, "http://ftpgate/");
}

// The address can stand under two keys. Saving writes the same text under both, so a reader that
// knows only one of them still finds it.
TEST_F(PrefsTest, EitherMailServerKeyFillsTheFieldAndSavingWritesBoth)
{
    LoadFrom("[Mailto]\r\nSMTP_Server=smtp.example\r\n");
    EXPECT_STREQ(g_Prefs.mailServer, "smtp.example");
    ASSERT_EQ(Pref_Save(), 0);
    EXPECT_EQ(Ini_Value("Mailto", "Email_Server"), "smtp.example");
    EXPECT_EQ(Ini_Value("Mailto", "SMTP_Server"), "smtp.example");
    Pref_Free();

    // With both keys present SMTP_Server wins; Email_Server counts when it stands alone, as in the
    // last load.
    LoadFrom("[Mailto]\r\nEmail_Server=old.example\r\nSMTP_Server=new.example\r\n");
    EXPECT_STREQ(g_Prefs.mailServer, "new.example");
    Pref_Free();

    LoadFrom("[Mailto]\r\nEmail_Server=old.example\r\n");
    EXPECT_STREQ(g_Prefs.mailServer, "old.example");
}

// Saves changed settings, resets the record and loads the file again. Written fields must come
// back as set, and fields that are not written must come back as defaults.
TEST_F(PrefsTest, SavedSettingsComeBackAndUnsavedOnesKeepTheirDefaults)
{
    Prefs &p = g_Prefs;
    // The values set here differ from the defaults checked in the first test, system colours
    // aside, so a setting that was not saved or not read shows up as its default.
    p.diskCacheSizeKB = 4096;
    p.verifyPolicy = 2;
    p.clearCacheOnExit = 1;
    strcpy(p.diskCacheDirectory, "C:\\cache\\");
    p.useSystemColors = 1;
    p.ignoreDocumentAttributes = 1;
    p.reformatHandling = 2;
    p.maxConnections = 3;
    p.displayTextSize = 4;
    p.printTextSize = 0;
    strcpy(p.fontMain, "Georgia");
    strcpy(p.fontHeader, "Verdana");
    strcpy(p.fontMonospace, "Lucida Console");
    p.showServerErrors = 1;
    p.displayInlineImages = 0;
    p.ditherColors = 0;
    p.progressiveImages = 0;
    p.anchorUnderline = 0;
    p.deleteTempFiles = 0;
    p.historyExpireDays = 9;
    p.visitationHorizonDays = 3;
    strcpy(p.acceptLanguage, "en, fr");
    strcpy(p.emailAddress, "me@example");
    strcpy(p.mailServer, "mail.example");
    strcpy(p.httpProxy, "http://h/");
    strcpy(p.gopherProxy, "http://g/");
    strcpy(p.ftpProxy, "http://f/");
    strcpy(p.nntpServer, "news.example");
    strcpy(p.noProxy, "local, intranet:8080");
    strcpy(p.homePage, "http://home.example/start.htm");
    p.anchorColor = RGB(1, 2, 3);
    p.visitedAnchorColor = RGB(4, 5, 6);
    p.textColor = RGB(7, 8, 9);
    p.backgroundColor = RGB(250, 251, 252);
    p.showToolbar = 0;
    // The margins are sums of powers of two with few decimals, so writing them as text with six
    // decimals and reading them back gives the same float.
    p.pageSetup.marginLeft = 0.5f;
    p.pageSetup.marginRight = 1.25f;
    p.pageSetup.marginTop = 2.0f;
    p.pageSetup.marginBottom = 0.125f;
    strcpy(p.pageSetup.headerLeft, "&t");
    strcpy(p.pageSetup.headerRight, "&p");
    // Empty on purpose: the default is "&D", so this checks that an empty value in the file is
    // read as empty and not as missing.
    strcpy(p.pageSetup.footerLeft, "");
    strcpy(p.pageSetup.footerRight, "&w &D");
    // Not written: these must come back as defaults.
    p.useKXGate = 1;
    p.tableStyle = 1;
    p.connectTimeout = 7;
    strcpy(p.tempDirectory, "C:\\t");
    // A copy has to be taken here, because p refers to g_Prefs itself and the reset and reload
    // below change it.
    const Prefs saved = p;

    ASSERT_EQ(Pref_Save(), 0);
    // Wipes the changed values from memory, so what matches afterwards can only have come from the
    // file.
    Pref_SetDefaults();
    ASSERT_EQ(Pref_Load(), 0);

    const Field savedFields[] = {
        INT_FIELD(diskCacheSizeKB), INT_FIELD(verifyPolicy), INT_FIELD(clearCacheOnExit),
        TEXT_FIELD(diskCacheDirectory), INT_FIELD(useSystemColors),
        INT_FIELD(ignoreDocumentAttributes), INT_FIELD(reformatHandling),
        INT_FIELD(maxConnections), INT_FIELD(displayTextSize), INT_FIELD(printTextSize),
        TEXT_FIELD(fontMain), TEXT_FIELD(fontHeader), TEXT_FIELD(fontMonospace),
        INT_FIELD(showServerErrors), INT_FIELD(displayInlineImages), INT_FIELD(ditherColors),
        INT_FIELD(progressiveImages), INT_FIELD(anchorUnderline), INT_FIELD(deleteTempFiles),
        INT_FIELD(historyExpireDays), INT_FIELD(visitationHorizonDays),
        TEXT_FIELD(acceptLanguage), TEXT_FIELD(emailAddress), TEXT_FIELD(mailServer),
        TEXT_FIELD(httpProxy), TEXT_FIELD(gopherProxy), TEXT_FIELD(ftpProxy),
        TEXT_FIELD(nntpServer), TEXT_FIELD(noProxy), TEXT_FIELD(homePage),
        COLOR_FIELD(anchorColor), COLOR_FIELD(visitedAnchorColor), COLOR_FIELD(textColor),
        COLOR_FIELD(backgroundColor), INT_FIELD(showToolbar),
        REAL_FIELD(pageSetup.marginLeft), REAL_FIELD(pageSetup.marginRight),
        REAL_FIELD(pageSetup.marginTop), REAL_FIELD(pageSetup.marginBottom),
        TEXT_FIELD(pageSetup.headerLeft), TEXT_FIELD(pageSetup.headerRight),
        TEXT_FIELD(pageSetup.footerLeft), TEXT_FIELD(pageSetup.footerRight),
    };
    // Both sides go through the same getter, so colours and margins are compared in their text
    // form.
    for (const Field &f : savedFields) EXPECT_EQ(f.get(g_Prefs), f.get(saved)) << f.name;

    // Had these been written, they would come back as 1, 1, 7 and "C:\t".
    EXPECT_EQ(g_Prefs.useKXGate, 0);
    EXPECT_EQ(g_Prefs.tableStyle, 0);
    EXPECT_EQ(g_Prefs.connectTimeout, 120);
    EXPECT_STREQ(g_Prefs.tempDirectory, "");
}

// Pins the order of the keys as well as the spelling of their values. A key added to the saved
// settings has to be added to the list below at the place where it is written.
TEST_F(PrefsTest, SaveWritesInItsFixedOrderAndForms)
{
    // The file-type sections are checked with the file types; here only the
    // settings are written.
    MIME_FreeAll();
    // Two settings are moved off their defaults to show the form of a flag that is on and of a
    // colour; the other values checked at the end are defaults.
    g_Prefs.clearCacheOnExit = 1;
    g_Prefs.anchorColor = RGB(1, 2, 3);
    ASSERT_EQ(Pref_Save(), 0);

    // The order of the write calls, not of the lines in the file: Main is left for Fonts and
    // returned to several times.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"MainDiskCache", "Size_Kilobytes"}, {"MainDiskCache", "Verify_Policy"},
        {"MainDiskCache", "Clear_On_Exit"}, {"MainDiskCache", "Directory"},
        {"Main", "Use_System_Colors"}, {"Main", "Ignore_Document_Attributes"},
        {"Main", "Reformat_Handling"}, {"Main", "Max_Connections"},
        {"Main", "Display_Text_Size"}, {"Main", "Print_Text_Size"},
        {"Fonts", "Main"}, {"Fonts", "Header"}, {"Fonts", "Monospace"},
        {"Main", "Show Server Errors"}, {"Main", "Display Inline Images"},
        {"Main", "Dither_Colors"}, {"Main", "Display_Images_Progressively"},
        {"Main", "Anchor Underline"}, {"Main", "Delete_Temp_Files_On_Exit"},
        {"Main", "History_Expire_Days"}, {"Main", "Anchor_Visitation_Horizon"},
        {"Main", "Accept_Language_Header"},
        {"Mailto", "Email_Address"}, {"Mailto", "Email_Server"}, {"Mailto", "SMTP_Server"},
        {"Services", "HTTP_Proxy_Server"}, {"Services", "Gopher_Proxy_Server"},
        {"Services", "FTP_Proxy_Server"}, {"Services", "NNTP_Server"}, {"Services", "No_Proxy"},
        {"Main", "Home Page"},
        {"Settings", "Anchor Color"}, {"Settings", "Anchor Color Visited"},
        {"Settings", "Text_Color"}, {"Settings", "Background_Color"},
        {"Main", "Show Toolbar"},
        {"PageSetup", "margin_left"}, {"PageSetup", "margin_right"},
        {"PageSetup", "margin_top"}, {"PageSetup", "margin_bottom"},
        {"PageSetup", "header_left"}, {"PageSetup", "header_right"},
        {"PageSetup", "footer_left"}, {"PageSetup", "footer_right"},
        {"Helpers", "mailto"}, {"Helpers", "telnet"},
    };
    // A fresh file lists sections in the order they were first written and
    // keys within a section in the order they were written.
    std::vector<std::string> sections;
    // Collects each section at its first use, which begins MainDiskCache, Main, Fonts.
    for (const auto &k : order)
        if (std::find(sections.begin(), sections.end(), k.first) == sections.end())
            sections.push_back(k.first);
    std::vector<std::pair<std::string, std::string>> expected;
    // Regroups the keys by section. "Show Server Errors" is written after the three Fonts keys but
    // belongs to Main, so it is expected right behind Print_Text_Size and ahead of the Fonts
    // section.
    for (const std::string &s : sections)
        for (const auto &k : order)
            if (k.first == s) expected.push_back(k);

    std::vector<std::pair<std::string, std::string>> written;
    for (const IniLine &l : Ini_Lines()) written.push_back({l.section, l.key});
    // Whole lists are compared, so an extra key fails the test just as a missing or moved one
    // does.
    EXPECT_EQ(written, expected);

    // Flags are written as yes and no, and "yes" is one of the two words the loader takes as on.
    EXPECT_EQ(Ini_Value("MainDiskCache", "Clear_On_Exit"), "yes");
    EXPECT_EQ(Ini_Value("Main", "Use_System_Colors"), "no");
    EXPECT_EQ(Ini_Value("MainDiskCache", "Size_Kilobytes"), "2048");
    EXPECT_EQ(Ini_Value("Settings", "Anchor Color"), "1,2,3");
    // Margins are written with six decimals, unlike the short form that Real gives.
    EXPECT_EQ(Ini_Value("PageSetup", "margin_left"), "0.750000");
    EXPECT_EQ(Ini_Value("PageSetup", "header_right"), "Page &p of &P");
}

// Covers three starts in turn: no ini file but one beside the program, an ini file already there,
// and neither of them.
TEST_F(PrefsTest, MissingIniIsCopiedFromTheProgramDirectory)
{
    // The program directory is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    char savedDir[PREF_PATH_SIZE];
    Path_GetProgramDir(savedDir);

    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    char progDir[MAX_PATH];
    // The process id keeps test runs going on at the same time out of each other's directory.
    snprintf(progDir, sizeof progDir, "%sprefs_test_%lu", temp, (unsigned long)GetCurrentProcessId());
    CreateDirectoryA(progDir, nullptr);
    std::string shipped = std::string(progDir) + "\\" + PREF_INI_NAME;
    File_WriteText(shipped.c_str(), "[Main]\r\nMax_Connections=9\r\n");
    // Copying a file on Windows carries its attributes along. A read-only original thus shows
    // whether the attribute is taken off the copy, which must be writable for settings to be
    // saved.
    SetFileAttributesA(shipped.c_str(), FILE_ATTRIBUTE_READONLY);
    Path_SetProgramDir(progDir);

    ASSERT_EQ(Pref_InitIniPath(), 0);
    EXPECT_EQ(Ini_Read(), "[Main]\r\nMax_Connections=9\r\n");
    DWORD attributes = GetFileAttributesA(Pref_IniPath());
    // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before a single bit is
    // tested.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_EQ(Pref_Load(), 0);
    EXPECT_EQ(g_Prefs.maxConnections, 9);

    // An existing file is never replaced.
    Ini_Write("[Main]\r\nMax_Connections=3\r\n");
    // The shipped file with 9 is still in place, so keeping 3 shows that it was not copied again.
    ASSERT_EQ(Pref_InitIniPath(), 0);
    EXPECT_EQ(Ini_Read(), "[Main]\r\nMax_Connections=3\r\n");

    // Nothing to copy: no file, and the defaults stand.
    Ini_Remove();
    // Windows refuses to delete a read-only file, so the attribute has to go first.
    SetFileAttributesA(shipped.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(shipped.c_str());
    // Having nothing to copy still counts as success, and no empty file is created.
    ASSERT_EQ(Pref_InitIniPath(), 0);
    EXPECT_EQ(GetFileAttributesA(Pref_IniPath()), INVALID_FILE_ATTRIBUTES);

    // Works only on an empty directory, so it has to come after the shipped file is deleted.
    RemoveDirectoryA(progDir);
    Path_SetProgramDir(savedDir);
}

// The length test comes first, so an empty string gives false and s[n - 1] is not read.
bool EndsWithBackslash(const char *s)
{
    size_t n = strlen(s);
    return n > 0 && s[n - 1] == '\\';
}

// Callers can append a file name directly to these directories. The returned length leaves out the
// final NUL.
TEST_F(PrefsTest, DerivedDirectoriesEndWithABackslash)
{
    char buf[PREF_PATH_SIZE];
    int n = Path_GetWindowsDir(buf);
    EXPECT_TRUE(EndsWithBackslash(buf)) << buf;
    EXPECT_EQ(n, (int)strlen(buf));
    std::string ini = std::string(buf) + PREF_INI_NAME;
    EXPECT_STREQ(Pref_IniPath(), ini.c_str());

    Path_GetProgramDir(buf);
    EXPECT_TRUE(EndsWithBackslash(buf)) << buf;

    // The setting gets the backslash in the result, not in itself, so every
    // call gives the same text.
    strcpy(g_Prefs.tempDirectory, "C:\\work\\tmp");
    for (int i = 0; i < 2; i++) {
        // The setting has 11 characters and the added backslash makes 12.
        EXPECT_EQ(Path_GetTempDir(sizeof buf, buf), 12);
        EXPECT_STREQ(buf, "C:\\work\\tmp\\");
    }
    EXPECT_STREQ(g_Prefs.tempDirectory, "C:\\work\\tmp");
    strcpy(g_Prefs.tempDirectory, "C:\\work\\tmp\\");
    // A setting that already ends in a backslash gets no second one, so the length is 12 again.
    EXPECT_EQ(Path_GetTempDir(sizeof buf, buf), 12);
    EXPECT_STREQ(buf, "C:\\work\\tmp\\");

    // A setting that does not fit gives the system's directory.
    char small[12];
    strcpy(g_Prefs.tempDirectory, "C:\\work\\tmp");
    // The setting needs 11 characters, a backslash and a NUL, 13 bytes in all, and the buffer has
    // 12. The system's directory may not fit either, so an empty result with length 0 is accepted
    // too.
    int len = Path_GetTempDir(sizeof small, small);
    EXPECT_LT(len, (int)sizeof small);
    EXPECT_EQ(len, (int)strlen(small));
    EXPECT_TRUE(len == 0 || EndsWithBackslash(small)) << small;

    // An empty setting means the system's temporary directory.
    g_Prefs.tempDirectory[0] = '\0';
    len = Path_GetTempDir(sizeof buf, buf);
    EXPECT_GT(len, 0);
    EXPECT_TRUE(EndsWithBackslash(buf)) << buf;
    char tiny[2] = {'x', 'x'};
    // The size passed is 1 although the array has 2 bytes. There is room for the NUL alone, and
    // the second byte shows that nothing was written past the given size.
    EXPECT_EQ(Path_GetTempDir(1, tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_EQ(tiny[1], 'x');
}

// A setting with a backslash or a drive colon is used as it stands, even when it is relative like
// "lists\hot.htm" or "E:hot.htm". A bare file name is put behind the Windows directory. Both files
// follow the same rule.
TEST_F(PrefsTest, HotlistAndHistoryFilesLieInTheWindowsDirectoryUnlessAPath)
{
    char winDir[PREF_PATH_SIZE];
    Path_GetWindowsDir(winDir);
    struct {
        const char *setting;
        std::string expected;
    } cases[] = {
        {"D:\\lists\\hot.htm", "D:\\lists\\hot.htm"},
        {"E:hot.htm", "E:hot.htm"},
        {"lists\\hot.htm", "lists\\hot.htm"},
        {"hot.htm", std::string(winDir) + "hot.htm"},
    };
    char buf[PREF_PATH_SIZE];
    for (const auto &c : cases) {
        strcpy(g_Prefs.hotlistFile, c.setting);
        strcpy(g_Prefs.globHistFile, c.setting);
        EXPECT_EQ(Path_HotlistFile(buf, sizeof buf), 0);
        EXPECT_EQ(buf, c.expected);
        EXPECT_EQ(Path_HistoryFile(buf, sizeof buf), 0);
        EXPECT_EQ(buf, c.expected);
    }

    // The longest setting in the Windows directory does not overflow.
    memset(g_Prefs.globHistFile, 'g', 259);
    g_Prefs.globHistFile[259] = '\0';
    // Eight bytes more than the size passed below, filled with a mark that shows a write past the
    // end.
    char guarded[PREF_PATH_SIZE + 8];
    memset(guarded, '#', sizeof guarded);
    // The 259 characters and the directory together do not fit. The answer is -1 and an empty
    // string, not a shortened path that could name another file.
    EXPECT_EQ(Path_HistoryFile(guarded, PREF_PATH_SIZE), -1);
    EXPECT_EQ(guarded[0], '\0');
    for (size_t i = PREF_PATH_SIZE; i < sizeof guarded; i++) EXPECT_EQ(guarded[i], '#');
}

TEST_F(PrefsTest, HomePageBecomesAURLWithinTheBuffer)
{
    char progDir[PREF_PATH_SIZE];
    Path_GetProgramDir(progDir);
    // Escaping turns one byte into three, as a space into %20, so three times the path size is
    // enough for the conversion, which is done in this same buffer.
    char progURL[PREF_PATH_SIZE * 3];
    strcpy(progURL, progDir);
    Url_FromLocalPath(progURL, sizeof progURL);

    struct {
        const char *setting;
        std::string expected;
    } cases[] = {
        {"http://home.example/index.htm", "http://home.example/index.htm"},
        {"C:\\My Pages\\start.htm", "file:///C|/My%20Pages/start.htm"},
        {"\\\\server\\share\\a.htm", "file://///server/share/a.htm"},
        {"initial.htm", std::string("file:///") + progURL + "initial.htm"},
        {"C:start.htm", std::string("file:///") + progURL + "C:start.htm"},
    };
    char buf[2048];
    for (const auto &c : cases) {
        strcpy(g_Prefs.homePage, c.setting);
        EXPECT_EQ(Pref_HomePageURL(buf, sizeof buf), 0) << c.setting;
        EXPECT_EQ(buf, c.expected) << c.setting;
    }

    // The home page setting is still "C:start.htm" from the last row, so this also shows that the
    // initial page does not depend on it.
    char initial[2048];
    EXPECT_EQ(Pref_InitialPageURL(initial, sizeof initial), 0);
    EXPECT_EQ(initial, std::string("file:///") + progURL + "initial.htm");

    // The longest setting, escaped to three times its length, is cut to the
    // buffer and reported.
    std::string longPath = "C:\\";
    while (longPath.size() < 1024) longPath += ' ';
    strcpy(g_Prefs.homePage, longPath.c_str());
    for (size_t size : {(size_t)1025, (size_t)9, (size_t)4, (size_t)1}) {
        std::vector<char> guarded(size + 16, '#');
        EXPECT_EQ(Pref_HomePageURL(guarded.data(), size), -1) << size;
        // Besides the length this checks that the cut text is still closed with a NUL inside the
        // given size.
        EXPECT_LT(strlen(guarded.data()), size);
        for (size_t i = size; i < guarded.size(); i++) ASSERT_EQ(guarded[i], '#') << size;
    }
    // A bare name takes the other way, behind the program directory. It has nothing to escape, but
    // its 1024 characters alone fill the buffer and leave no room for the NUL.
    std::string longName(1024, 'p');
    strcpy(g_Prefs.homePage, longName.c_str());
    std::vector<char> guarded(1040, '#');
    EXPECT_EQ(Pref_HomePageURL(guarded.data(), 1024), -1);
    for (size_t i = 1024; i < guarded.size(); i++) ASSERT_EQ(guarded[i], '#');
}

TEST_F(PrefsTest, WindowGeometryIsStoredUnlessMinimised)
{
    HWND w = CreateWindowExA(0, "STATIC", "geometry", WS_OVERLAPPEDWINDOW, 30, 40, 320, 240,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    RECT r;
    // Compares with the rectangle the window really got, since the system may not place it exactly
    // as asked.
    GetWindowRect(w, &r);
    Pref_SaveWindowGeometry(w);
    EXPECT_EQ(g_Prefs.docWindowX, r.left);
    EXPECT_EQ(g_Prefs.docWindowY, r.top);
    EXPECT_EQ(g_Prefs.docWindowWidth, r.right - r.left);
    EXPECT_EQ(g_Prefs.docWindowHeight, r.bottom - r.top);
    // The geometry is already in the ini file without a call of Pref_Save.
    EXPECT_EQ(Ini_Value("Document Windows", "x"), Num(r.left));
    EXPECT_EQ(Ini_Value("Document Windows", "width"), Num(r.right - r.left));

    ShowWindow(w, SW_MINIMIZE);
    // Checked only if the window really became minimised, as this is up to the system the test
    // runs on.
    if (IsIconic(w)) {
        // A mark that storing the geometry would overwrite. Its staying at 1, with the earlier
        // width still in the file, shows that the call left both alone.
        g_Prefs.docWindowWidth = 1;
        Pref_SaveWindowGeometry(w);
        EXPECT_EQ(g_Prefs.docWindowWidth, 1);
        EXPECT_EQ(Ini_Value("Document Windows", "width"), Num(r.right - r.left));
    }
    DestroyWindow(w);
}

// The same array is passed as default and as output, so the default has to survive being copied
// onto itself.
TEST_F(PrefsTest, ReadingAFieldIntoItselfKeepsItsValueWhenTheKeyIsMissing)
{
    char field[1025];
    std::string text(1024, 'f');
    strcpy(field, text.c_str());
    // The text is 1024 characters and the array 1025, so it fits exactly with its NUL. The answer
    // is the length without the NUL.
    EXPECT_EQ(Pref_ReadString("Main", "No Such Key", field, field, sizeof field), 1024u);
    EXPECT_EQ(std::string(field), text);

    // Cut to the output, never past it.
    char small[8];
    memset(small, '#', sizeof small);
    strcpy(field, "0123456789");
    // The default has ten characters and the output size is 5, so four characters and the NUL are
    // kept. The byte at index 5 is the first one outside and must still hold its mark.
    Pref_ReadString("Main", "No Such Key", field, small, 5);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(small[5], '#');
}

} // namespace
