// The settings record and its ini storage.
//
// Every setting of the ini file lives in one global record, g_Prefs, which
// every subsystem reads directly. At start-up the built-in defaults are set
// first (Pref_SetDefaults), then every key is read with the field's current
// value as its default (Pref_Load), so a missing key or file keeps the
// defaults. The dialogs change the record and write it back (Pref_Save).
//
// Colours are plain RGB values laid out as COLORREF: red in the low byte,
// then green, then blue.
#ifndef CORVEX_CORE_PREFS_H
#define CORVEX_CORE_PREFS_H

#include <stddef.h>
#include <stdint.h>

#include "core/strtab.h"

enum {
    PREF_PATH_SIZE = 260,     // buffers of the path helpers (MAX_PATH)
    PREF_PAGE_TEXT_SIZE = 65, // header and footer texts of the page setup
    PREF_TOOLBAR_BUTTONS = 15,
    PREF_TOOLBAR_BUTTON_SIZE = 24,
    PREF_CUSTOM_URL_MAX = 32, // entries of the custom URL menu that are used
    PREF_DOC_WINDOW_WIDTH = 500, // a new browser window's size when none is kept
    PREF_DOC_WINDOW_HEIGHT = 400
};

// CW_USEDEFAULT as a 32-bit signed value: the system chooses.
#define PREF_CW_USEDEFAULT ((int32_t)0x80000000)

// The ini file: the internal name and ".ini", in the Windows directory.
#define PREF_INI_NAME "ocorvex.ini"

// Page margins in inches and the page texts (codes such as "&p" and "&w").
struct PageSetup {
    float marginLeft;
    float marginTop;
    float marginRight;
    float marginBottom;
    char headerLeft[PREF_PAGE_TEXT_SIZE];
    char headerRight[PREF_PAGE_TEXT_SIZE];
    char footerLeft[PREF_PAGE_TEXT_SIZE];
    char footerRight[PREF_PAGE_TEXT_SIZE];
};

// One button of the button bar; x is computed at start-up.
struct ToolbarButton {
    int32_t command;
    int32_t upBitmap;
    int32_t downBitmap;
    int32_t disabledBitmap;
    int32_t gapAfter; // in border units
    int32_t x;
};

// The settings. Text fields hold one character less than their size; flags
// are 0 or 1. The comments give the ini section and key.
struct Prefs {
    int32_t displayInlineImages;    // Main "Display Inline Images"
    int32_t reformatHandling;       // Main "Reformat_Handling": 1 after all images, 2 after each
    int32_t anchorUnderline;        // Main "Anchor Underline"

    char httpProxy[1025];           // Services "HTTP_Proxy_Server"
    char gopherProxy[1025];         // Services "Gopher_Proxy_Server"
    char ftpProxy[1025];            // Services "FTP_Proxy_Server"
    char nntpServer[257];           // Services "NNTP_Server"

    int32_t docCacheNumber;         // Document Caching "Number"
    int32_t imageCacheNumber;       // Image Caching "Number"
    int32_t visitationHorizonDays;  // Main "Anchor_Visitation_Horizon"
    int32_t historyExpireDays;      // Main "History_Expire_Days"
    char homePage[1025];            // Main "Home Page"

    uint32_t anchorColor;           // Settings "Anchor Color"
    uint32_t visitedAnchorColor;    // Settings "Anchor Color Visited"
    uint32_t activeAnchorColor;     // no key; black
    uint32_t textColor;             // Settings "Text_Color"
    uint32_t backgroundColor;       // Settings "Background_Color"

    int32_t maxConnections;         // Main "Max_Connections"
    uint32_t highlightColor;        // Search "Highlight_Color"
    char searchApplication[260];    // Search "Application"
    char noProxy[1025];             // Services "No_Proxy"

    int32_t connectTimeout;         // Main "Socket_Connect_Timeout", seconds
    int32_t useSystemColors;        // Main "Use_System_Colors"
    int32_t customURLMenuEnabled;   // Custom_URL_Menu "Enable"
    char customURLMenuName[256];    // Custom_URL_Menu "Name"
    StrTab customURLs;              // the custom URL menu, in menu order (filetypes.h)

    int32_t useKXGate;              // Services "Use_KX_Gate"
    int32_t useAsyncDNS;            // Services "Use_Async_DNS"
    int32_t showToolbar;            // Main "Show Toolbar"
    int32_t toolbarButtonSize;
    int32_t toolbarButtonCount;
    ToolbarButton *toolbarButtons;  // toolbarButtonCount rows

    char mailtoHelper[261];         // Helpers "mailto"
    char telnetHelper[261];         // Helpers "telnet"
    char fontMain[64];              // Fonts "Main"
    char fontHeader[64];            // Fonts "Header"
    char fontMonospace[64];         // Fonts "Monospace"

    StrTab *mimeTypes;              // the MIME type registry (core/mime.h)
    int32_t saveSessionHistory;     // Main "Save_Session_History_On_Exit"
    int32_t deleteTempFiles;        // Main "Delete_Temp_Files_On_Exit"
    char tempDirectory[261];        // Main "Temp_Directory"

    PageSetup pageSetup;            // PageSetup
    char helpFile[261];             // Main "Help_File"
    char hotlistFile[261];          // Main "Hotlist_File"
    char globHistFile[261];         // Main "GlobHist_File"

    int32_t docWindowWidth;         // Document Windows "width"
    int32_t docWindowHeight;        // Document Windows "height"
    int32_t docWindowX;             // Document Windows "x"
    int32_t docWindowY;             // Document Windows "y"
    int32_t printTextSize;          // Main "Print_Text_Size"
    int32_t displayTextSize;        // Main "Display_Text_Size", 0..4
    int32_t diskCacheEnabled;       // Main "Enable_Disk_Cache"
    int32_t showServerErrors;       // Main "Show Server Errors"
    int32_t strictHTML;             // Main "Strict_HTML"

    char diskCacheDirectory[261];   // MainDiskCache "Directory"
    int32_t diskCacheSizeKB;        // MainDiskCache "Size_Kilobytes"
    int32_t verifyPolicy;           // MainDiskCache "Verify_Policy": 0 never, 1 per session, 2 always
    int32_t clearCacheOnExit;       // MainDiskCache "Clear_On_Exit"
    char acceptLanguage[32];        // Main "Accept_Language_Header"
    int32_t ditherColors;           // Main "Dither_Colors"
    int32_t progressiveImages;      // Main "Display_Images_Progressively"
    char defaultCharset[64];        // Main "Default_Character_Set"
    int32_t disableKeepAlive;       // Main "Disable_KeepAlive"

    char emailAddress[261];         // Mailto "Email_Address"
    char mailServer[261];           // Mailto "Email_Server" and "SMTP_Server"
    int32_t ignoreDocumentAttributes; // Main "Ignore_Document_Attributes"

    int32_t showTitle;              // Main "ShowTitle"
    int32_t showMenuBar;            // Main "ShowMenuBar"
    int32_t showURLBar;             // Main "ShowURLBar"
    int32_t showStatusBar;          // Main "ShowStatusBar"
    int32_t showMasterWindow;       // Main "ShowMasterWindow"
    int32_t defaultWindowX;         // DefaultWindowPos "X"
    int32_t defaultWindowY;         // DefaultWindowPos "Y"
    int32_t defaultWindowWidth;     // DefaultWindowPos "Width"
    int32_t defaultWindowHeight;    // DefaultWindowPos "Height"
    int32_t defaultWindowCentered;  // DefaultWindowPos "Centered"
    int32_t defaultWindowMaximized; // DefaultWindowPos "Maximized"
    int32_t allowShiftClick;        // Main "AllowShiftClick"
    int32_t allowCtrlClick;         // Main "AllowCtrlClick"
    int32_t tableStyle;             // Main "TableStyle"
};

extern Prefs g_Prefs;

// Zeroes the record and sets every built-in default, with the built-in MIME
// types, the page setup and the toolbar.
void Pref_SetDefaults(void);
// Keeps the button bar's table (PREF_TOOLBAR_BUTTONS rows, static, not
// copied) that Pref_SetToolbarDefaults sets from now on; until then the bar
// has no buttons.
void Pref_SetToolbarTable(const ToolbarButton *buttons);
void Pref_SetToolbarDefaults(void);
void PageSetup_SetDefaults(PageSetup *setup);

// Reads every key of the ini file over the current values, then the
// file-type sections and the custom URL menu. 0, or -1 when the ini path
// cannot be formed (the record is left as it was).
int Pref_Load(void);
// Writes the settings that the dialogs edit, in a fixed order, then the
// file-type sections. 0, or -1 when a write failed.
int Pref_Save(void);
// Frees the custom URL menu and the MIME type registry.
void Pref_Free(void);

uint32_t Pref_GetTextColor(void);
uint32_t Pref_GetBackgroundColor(void);

// The ini file. Pref_InitIniPath forms the path (Windows directory + the
// name) and, when the file cannot be opened, copies the one of the program
// directory there (never over an existing file, attributes made normal).
// 0, or -1 when the path does not fit. Pref_IniPath forms the path on first
// use when Pref_InitIniPath has not run.
int Pref_InitIniPath(void);
const char *Pref_IniPath(void);

// The program directory; set by start-up from the module's file name. When
// never set, the module's own directory is used.
void Path_SetProgramDir(const char *directory);

// The paths below end with a backslash. Buffers hold PREF_PATH_SIZE bytes.
// The Windows directory; when the system cannot tell it, the program
// directory and the result 1. Otherwise the length of the text.
int Path_GetWindowsDir(char *buffer);
int Path_WinDir(char *buffer);
void Path_GetProgramDir(char *buffer);
void Path_ProgDir(char *buffer);
// The "Temp_Directory" setting when it is set and fits, else the system's
// temporary directory. The length of the text; 0 (empty text) when neither
// fits the buffer.
int Path_GetTempDir(size_t size, char *buffer);

// The hotlist and global-history files: the setting as it stands when it
// holds ':' or a backslash, else in the Windows directory. 0, or -1 with an
// empty buffer when the path does not fit.
int Path_HotlistFile(char *buffer, size_t size);
int Path_HistoryFile(char *buffer, size_t size);

// The "Home Page" setting as a URL: as it stands when it holds ':' and '/';
// a local path (with a backslash) as a file URL; otherwise a file of the
// program directory. 0, or -1 when the URL was cut to fit the buffer.
int Pref_HomePageURL(char *buffer, size_t size);
// The initial page of the program directory as a file URL; 0 or -1 as above.
int Pref_InitialPageURL(char *buffer, size_t size);

#ifdef _WIN32
#include <windows.h>
// Stores the frame's outer size and position in the record and the ini file
// ("Document Windows"), unless the window is minimised.
void Pref_SaveWindowGeometry(HWND frame);
#endif

#endif
