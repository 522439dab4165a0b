#include "core/prefs.h"

#include <string.h>
#include <windows.h>

#include "core/filetypes.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "resources/cmdids.h"
#include "resources/strings.h"

Prefs g_Prefs;

// The button bar: command, up, down and disabled pictures, gap after.
static const ToolbarButton kToolbarButtons[PREF_TOOLBAR_BUTTONS] = {
    {CMD_HOME, IDB_HOME_UP, IDB_HOME_DOWN, IDB_HOME_OFF, 1, 0},
    {CMD_OPEN_URL, IDB_OPEN_URL_UP, IDB_OPEN_URL_DOWN, IDB_OPEN_URL_OFF, 1, 0},
    {CMD_OPEN_LOCAL, IDB_OPEN_LOCAL_UP, IDB_OPEN_LOCAL_DOWN, IDB_OPEN_LOCAL_OFF, 12, 0},
    {CMD_RELOAD, IDB_RELOAD_UP, IDB_RELOAD_DOWN, IDB_RELOAD_OFF, 1, 0},
    {CMD_LOAD_IMAGES, IDB_LOAD_IMAGES_UP, IDB_LOAD_IMAGES_DOWN, IDB_LOAD_IMAGES_OFF, 12, 0},
    {CMD_FIND, IDB_FIND_UP, IDB_FIND_DOWN, IDB_FIND_OFF, 1, 0},
    {CMD_FIND_AGAIN, IDB_FIND_AGAIN_UP, IDB_FIND_AGAIN_DOWN, IDB_FIND_AGAIN_OFF, 12, 0},
    {CMD_PRINT, IDB_PRINT_UP, IDB_PRINT_DOWN, IDB_PRINT_OFF, 1, 0},
    {CMD_SAVE_AS, IDB_SAVE_AS_UP, IDB_SAVE_AS_DOWN, IDB_SAVE_AS_OFF, 12, 0},
    {CMD_HOTLIST, IDB_HOTLIST_UP, IDB_HOTLIST_DOWN, IDB_HOTLIST_OFF, 1, 0},
    {CMD_ADD_TO_HOTLIST, IDB_ADD_TO_HOTLIST_UP, IDB_ADD_TO_HOTLIST_DOWN, IDB_ADD_TO_HOTLIST_OFF, 12,
     0},
    {CMD_HELP, IDB_HELP_UP, IDB_HELP_DOWN, IDB_HELP_OFF, 1, 0},
    {CMD_STOP, IDB_STOP_UP, IDB_STOP_DOWN, IDB_STOP_OFF, 36, 0},
    {CMD_FIND_PREV_HIGHLIGHT, IDB_FIND_PREV_UP, IDB_FIND_PREV_DOWN, IDB_FIND_PREV_OFF, 1, 0},
    {CMD_FIND_NEXT_HIGHLIGHT, IDB_FIND_NEXT_UP, IDB_FIND_NEXT_DOWN, IDB_FIND_NEXT_OFF, 0, 0},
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

    p->docWindowWidth = PREF_DOC_WINDOW_WIDTH;
    p->docWindowHeight = PREF_DOC_WINDOW_HEIGHT;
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
