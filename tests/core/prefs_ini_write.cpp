// Writes the settings file for prefs_ini_check.py, which reads it back with
// another ini reader. Prints the file's path; leaves the file in place.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "core/prefs.h"
#include "protocols/mime.h"
#include "tests/core/prefs_test_util.h"

namespace {

TEST(PrefsIniFile, SaveLeavesAFileOtherReadersCanRead)
{
    Ini_Remove();
    Pref_SetDefaults();
    // A registry of known types only, so the check knows every line.
    MIME_FreeAll();
    ASSERT_NE(MIME_Register("text/html", "HTML Documents", ".htm .html", "8bit", nullptr, nullptr,
                            ""),
              nullptr);
    ASSERT_NE(MIME_Register("image/x-pic", "Pictures", ".pic", "binary", "picview.exe %s", nullptr,
                            "PicServ"),
              nullptr);

    Prefs &p = g_Prefs;
    p.diskCacheSizeKB = 4096;
    p.verifyPolicy = 1;
    p.clearCacheOnExit = 1;
    strcpy(p.diskCacheDirectory, "C:\\cache dir\\");
    p.useSystemColors = 0;
    p.ignoreDocumentAttributes = 1;
    p.reformatHandling = 2;
    p.maxConnections = 7;
    p.displayTextSize = 3;
    p.printTextSize = 0;
    strcpy(p.fontMain, "Book Antiqua");
    strcpy(p.fontHeader, "Arial");
    strcpy(p.fontMonospace, "Courier New");
    p.showServerErrors = 1;
    p.displayInlineImages = 0;
    p.ditherColors = 1;
    p.progressiveImages = 0;
    p.anchorUnderline = 1;
    p.deleteTempFiles = 0;
    p.historyExpireDays = -1;
    p.visitationHorizonDays = 30;
    // Characters other readers treat specially: '%', '=', ';', '#', ':'.
    strcpy(p.acceptLanguage, "en;q=0.8, fr");
    strcpy(p.emailAddress, "me@mail.example");
    strcpy(p.mailServer, "smtp.example:25");
    strcpy(p.httpProxy, "http://proxy:8080/");
    strcpy(p.gopherProxy, "");
    strcpy(p.ftpProxy, "http://ftpgate/");
    strcpy(p.nntpServer, "news.example");
    strcpy(p.noProxy, "local, intra:81 #x");
    strcpy(p.homePage, "http://home.example/%7Euser/?a=1&b=%s");
    p.anchorColor = RGB(0, 0, 255);
    p.visitedAnchorColor = RGB(0, 128, 128);
    p.textColor = RGB(1, 2, 3);
    p.backgroundColor = RGB(255, 255, 254);
    p.showToolbar = 0;
    p.pageSetup.marginLeft = 0.5f;
    p.pageSetup.marginRight = 1.25f;
    p.pageSetup.marginTop = 0.75f;
    p.pageSetup.marginBottom = 2.0f;
    strcpy(p.pageSetup.headerLeft, "&w");
    strcpy(p.pageSetup.headerRight, "Page &p of &P");
    strcpy(p.pageSetup.footerLeft, "");
    strcpy(p.pageSetup.footerRight, "&t");
    strcpy(p.mailtoHelper, "mailer.exe -to %s");
    strcpy(p.telnetHelper, "");

    ASSERT_EQ(Pref_Save(), 0);
    // The system keeps profile files cached: make it write this one out.
    Ini_DropCache();
    ASSERT_NE(GetFileAttributesA(Pref_IniPath()), INVALID_FILE_ATTRIBUTES);
    printf("ini: %s\n", Pref_IniPath());
    fflush(stdout);
    Pref_Free();
}

} // namespace
