/*
 * Fills the global settings record with start values and releases what hangs off it.
 * Pref_SetDefaults frees the old contents, zeroes the record and then sets fields, calling on the
 * toolbar, page setup, proxy and MIME code for their parts. The toolbar table has to be installed
 * beforehand, because the defaults copy it into a writable table that the record points to.
 */
#include "core/prefs.h"

#include <string.h>
#include <windows.h>

#include "core/filetypes.h"
#include "core/mime.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "resources/strings.h"

Prefs g_Prefs;

// The button bar the program's start-up installed; none until then.
static const ToolbarButton *g_toolbarDefaults;

// The live table: the bar code fills in the x positions.
static ToolbarButton g_toolbarButtons[PREF_TOOLBAR_BUTTONS];

// The limit comes from sizeof, so the field must be a character array; with a pointer it would be
// the size of the pointer.
#define PREF_COPY(field, text) Str_Copy((field), (text), sizeof(field) - 1)

void Pref_SetToolbarTable(const ToolbarButton *buttons)
{
    // Only the pointer is kept: the table must stay in place and hold PREF_TOOLBAR_BUTTONS
    // entries, as many as are copied later.
    g_toolbarDefaults = buttons;
}

void Pref_SetToolbarDefaults(void)
{
    if (g_toolbarDefaults)
        memcpy(g_toolbarButtons, g_toolbarDefaults, sizeof g_toolbarButtons);
    else
        memset(g_toolbarButtons, 0, sizeof g_toolbarButtons);
    g_Prefs.showToolbar = 1;
    g_Prefs.toolbarButtonSize = PREF_TOOLBAR_BUTTON_SIZE;
    // Without an installed table the live one is zeroed and the count is 0, so the bar has no
    // buttons.
    g_Prefs.toolbarButtonCount = g_toolbarDefaults ? PREF_TOOLBAR_BUTTONS : 0;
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
    // Comes after the freeing, which still needs the old pointers. Fields not set below start at
    // 0.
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
    // The system colours are read once here; a later change of the desktop colours does not reach
    // the record by itself.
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

    // Must follow Pref_Free above, whose MIME_FreeAll would otherwise discard these entries.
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

// Also runs at the first Pref_SetDefaults, when the global record is still all zero and the list
// is skipped.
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
