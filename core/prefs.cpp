#include "core/prefs.h"

#include <string.h>
#include <windows.h>

#include "core/filetypes.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "resources/strings.h"

Prefs g_Prefs;

// The button bar: command, up, down and disabled pictures, gap after.
static const ToolbarButton kToolbarButtons[PREF_TOOLBAR_BUTTONS] = {
    {22, 20486, 20487, 20488, 1, 0},  // Home
    {3, 20504, 20505, 20506, 1, 0},   // Open URL
    {4, 20513, 20514, 20515, 12, 0},  // Open Local
    {27, 20492, 20493, 20494, 1, 0},  // Reload
    {26, 20516, 20517, 20518, 12, 0}, // Load Missing Images
    {15, 20483, 20484, 20485, 1, 0},  // Find
    {16, 20510, 20511, 20512, 12, 0}, // Find Again
    {7, 20489, 20490, 20491, 1, 0},   // Print
    {6, 20519, 20520, 20521, 12, 0},  // Save As
    {24, 20498, 20499, 20500, 1, 0},  // Hotlist
    {25, 20495, 20496, 20497, 12, 0}, // Add Current to Hotlist
    {30, 20501, 20502, 20503, 1, 0},  // Help
    {43, 20507, 20508, 20509, 36, 0}, // Stop
    {54, 20534, 20535, 20536, 1, 0},  // Find Previous Highlight
    {53, 20537, 20538, 20539, 0, 0},  // Find Next Highlight
};

// The live table: the bar code fills in the x positions.
static ToolbarButton g_toolbarButtons[PREF_TOOLBAR_BUTTONS];

#define PREF_COPY(field, text) Str_Copy((field), (text), sizeof(field) - 1)

void Pref_SetToolbarDefaults(void)
{
    memcpy(g_toolbarButtons, kToolbarButtons, sizeof g_toolbarButtons);
    g_Prefs.showToolbar = 1;
    g_Prefs.toolbarButtonSize = PREF_TOOLBAR_BUTTON_SIZE;
    g_Prefs.toolbarButtonCount = PREF_TOOLBAR_BUTTONS;
    g_Prefs.toolbarButtons = g_toolbarButtons;
}

void PageSetup_SetDefaults(PageSetup *setup)
{
    if (!setup) return;
    setup->marginLeft = 0.75f;
    setup->marginTop = 0.75f;
    setup->marginRight = 0.75f;
    setup->marginBottom = 0.75f;
    PREF_COPY(setup->headerLeft, "&w");
    PREF_COPY(setup->headerRight, Res_GetString(MSG_PAGE_OF_PAGES));
    PREF_COPY(setup->footerLeft, "&D");
    PREF_COPY(setup->footerRight, "&t");
}

void Pref_SetDefaults(void)
{
    // A second call must not leak what the record held.
    Pref_Free();
    memset(&g_Prefs, 0, sizeof g_Prefs);
    Prefs *p = &g_Prefs;

    p->displayInlineImages = 1;
    p->reformatHandling = 1;
    p->anchorUnderline = 1;

    p->docCacheNumber = 4;
    p->imageCacheNumber = 50;
    p->visitationHorizonDays = 1;
    p->historyExpireDays = 60;
    PREF_COPY(p->homePage, "initial.htm");

    p->anchorColor = RGB(0, 0, 255);
    p->visitedAnchorColor = RGB(0, 128, 128);
    p->activeAnchorColor = RGB(0, 0, 0);
    p->textColor = GetSysColor(COLOR_WINDOWTEXT);
    p->backgroundColor = GetSysColor(COLOR_WINDOW);

    p->maxConnections = 5;
    p->highlightColor = RGB(0, 128, 0);

    // The proxy choice reads the proxy texts where they live.
    UrlProxySettings proxies = {p->httpProxy, p->gopherProxy, p->ftpProxy, p->noProxy};
    Url_SetProxySettings(&proxies);

    p->connectTimeout = 120;
    p->useAsyncDNS = 1;
    Pref_SetToolbarDefaults();

    PREF_COPY(p->fontMain, "Times New Roman");
    PREF_COPY(p->fontHeader, "Arial");
    PREF_COPY(p->fontMonospace, "Courier New");

    MIME_RegisterDefaults();
    p->deleteTempFiles = 1;

    PageSetup_SetDefaults(&p->pageSetup);
    PREF_COPY(p->helpFile, "help/topics.htm");
    PREF_COPY(p->hotlistFile, Res_GetString(MSG_HOTLIST_FILE));
    PREF_COPY(p->globHistFile, Res_GetString(MSG_GLOBHIST_FILE));

    p->docWindowWidth = 500;
    p->docWindowHeight = 400;
    p->docWindowX = PREF_CW_USEDEFAULT;
    p->docWindowY = 0;
    p->printTextSize = 1;
    p->displayTextSize = 2;

    p->diskCacheSizeKB = 2048;
    p->ditherColors = 1;
    p->progressiveImages = 1;
    PREF_COPY(p->defaultCharset, "iso-8859-1");

    p->showTitle = 1;
    p->showMenuBar = 1;
    p->showURLBar = 1;
    p->showStatusBar = 1;
    p->showMasterWindow = 1;
    p->defaultWindowX = PREF_CW_USEDEFAULT;
    p->defaultWindowY = PREF_CW_USEDEFAULT;
    p->defaultWindowWidth = PREF_CW_USEDEFAULT;
    p->defaultWindowHeight = PREF_CW_USEDEFAULT;
    p->allowShiftClick = 1;
    p->allowCtrlClick = 1;
}

void Pref_Free(void)
{
    // The list exists only when the menu was read; a zeroed table has no pool.
    if (g_Prefs.customURLs.pool) StrTab_Free(&g_Prefs.customURLs);
    MIME_FreeAll();
    Pref_FreeKeptFileTypes();
}

uint32_t Pref_GetTextColor(void)
{
    return g_Prefs.textColor;
}

uint32_t Pref_GetBackgroundColor(void)
{
    return g_Prefs.backgroundColor;
}
