// Reading and writing the settings: the key table, Pref_Load and Pref_Save.
#include <float.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/filetypes.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/prefs_ini.h"
#include "core/str.h"

// ---------------------------------------------------------------------------
// Single keys

// Scans an optionally signed decimal number after blanks and tabs; values
// beyond 32 bits saturate. 1 when there were digits.
static int Pref_ParseInt(const char **text, int32_t *value)
{
    const char *p = *text;
    while (*p == ' ' || *p == '\t') p++;
    int negative = 0;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return 0;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (v <= (int64_t)INT32_MAX + 1) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = (int32_t)v;
    *text = p;
    return 1;
}

size_t Pref_ReadString(const char *section, const char *key, const char *def,
                       char *out, size_t size)
{
    if (!out || size == 0) return 0;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
    if (!def) def = "";

    // The system's reader must not get a default that overlaps its output,
    // and the default is the field's own value for most keys.
    char local[1100];
    char *copy = local;
    size_t defLen = strnlen(def, size - 1);
    if (defLen >= sizeof local) {
        copy = (char *)Mem_Alloc(defLen + 1);
        if (!copy) {
            // Keep the current text rather than lose it.
            if (def != out) Str_Copy(out, def, defLen);
            return strlen(out);
        }
    }
    memcpy(copy, def, defLen);
    copy[defLen] = '\0';

    const char *ini = Pref_IniPath();
    size_t n;
    if (ini && *ini) {
        n = GetPrivateProfileStringA(section, key, copy, out, (DWORD)size, ini);
        out[size - 1] = '\0';
        if (n >= size) n = strlen(out);
    } else {
        memcpy(out, copy, defLen + 1);
        n = defLen;
    }
    if (copy != local) Mem_Free(copy);
    return n;
}

int32_t Pref_ReadFlag(const char *section, const char *key, int32_t def)
{
    // Long enough that a longer value cannot be cut down to "yes".
    char text[64];
    Pref_ReadString(section, key, def ? "yes" : "no", text, sizeof text);
    return Str_IsTrue(text) ? 1 : 0;
}

int32_t Pref_ReadInt(const char *section, const char *key, int32_t def, int32_t low,
                     int32_t high)
{
    char text[64];
    Pref_ReadString(section, key, "", text, sizeof text);
    const char *p = text;
    int32_t v;
    if (!Pref_ParseInt(&p, &v)) return def;
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

char *Pref_ReadStringAlloc(const char *section, const char *key)
{
    const char *ini = Pref_IniPath();
    // The system's reader says only that it filled the buffer: grow it
    // until the value leaves room.
    for (DWORD size = 512;; size *= 2) {
        char *out = (char *)Mem_Alloc(size);
        if (!out) return nullptr;
        out[0] = '\0';
        if (!ini || !*ini) return out;
        DWORD n = GetPrivateProfileStringA(section, key, "", out, size, ini);
        if (n + 1 < size || size >= 0x40000000) return out;
        Mem_Free(out);
    }
}

int Pref_WriteString(const char *section, const char *key, const char *value)
{
    const char *ini = Pref_IniPath();
    if (!ini || !*ini) return -1;
    return WritePrivateProfileStringA(section, key, value, ini) ? 0 : -1;
}

int Pref_WriteFlag(const char *section, const char *key, int32_t value)
{
    return Pref_WriteString(section, key, value ? "yes" : "no");
}

int Pref_WriteInt(const char *section, const char *key, int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", (int)value);
    return Pref_WriteString(section, key, text);
}

static uint32_t Pref_ReadColor(const char *section, const char *key, uint32_t current)
{
    int32_t c[3] = {(int32_t)(current & 0xFF), (int32_t)((current >> 8) & 0xFF),
                    (int32_t)((current >> 16) & 0xFF)};
    char def[40], text[64];
    snprintf(def, sizeof def, "%d,%d,%d", (int)c[0], (int)c[1], (int)c[2]);
    Pref_ReadString(section, key, def, text, sizeof text);

    // "%d,%d,%d": a component that is not there keeps its current value.
    const char *p = text;
    for (int i = 0; i < 3; i++) {
        if (!Pref_ParseInt(&p, &c[i])) break;
        if (i < 2) {
            if (*p != ',') break;
            p++;
        }
    }
    if (c[0] < 0 || c[0] > 255) c[0] = 0;
    if (c[1] < 0 || c[1] > 255) c[1] = 0;
    if (c[2] < 0 || c[2] > 255) c[2] = 255;
    return (uint32_t)c[0] | ((uint32_t)c[1] << 8) | ((uint32_t)c[2] << 16);
}

static int Pref_WriteColor(const char *section, const char *key, uint32_t color)
{
    char text[40];
    snprintf(text, sizeof text, "%d,%d,%d", (int)(color & 0xFF), (int)((color >> 8) & 0xFF),
             (int)((color >> 16) & 0xFF));
    return Pref_WriteString(section, key, text);
}

static float Pref_ReadMargin(const char *section, const char *key, float current)
{
    char def[40], text[64];
    snprintf(def, sizeof def, "%g", (double)current);
    Pref_ReadString(section, key, def, text, sizeof text);
    char *end = nullptr;
    double v = strtod(text, &end);
    // No number, or one no page could have, keeps the current margin.
    if (end == text || !(v >= 0.0 && v <= FLT_MAX)) return current;
    return (float)v;
}

// ---------------------------------------------------------------------------
// The key table

enum PrefKind { PK_FLAG, PK_INT, PK_TEXT, PK_COLOR, PK_MARGIN };

enum {
    PKF_SAVE = 1,         // Pref_Save writes it: a setting the dialogs edit
    PKF_GEOMETRY = 2,     // Pref_SaveWindowGeometry writes it
    PKF_DEFAULT_YES = 4,  // flag read with "yes" as its default whatever the field holds
    PKF_DEFAULT_NO = 8,   // likewise "no"
    PKF_ALL_PROXIES = 16  // a non-empty value also fills the Gopher and FTP proxies
};

struct PrefKey {
    const char *section;
    const char *key;
    uint8_t kind;
    uint8_t flags;
    uint16_t maxLen;  // longest text read
    uint32_t offset;  // of the field in Prefs
    uint32_t size;    // of a text field
    int32_t low, high; // accepted integers
};

#define PF_SIZE(field) ((uint32_t)sizeof(((Prefs *)0)->field))
#define PF_OFFSET(field) ((uint32_t)offsetof(Prefs, field))
#define K_FLAG(s, k, f, fl) {s, k, PK_FLAG, fl, 0, PF_OFFSET(f), 0, 0, 0}
#define K_INT_RANGE(s, k, f, lo, hi, fl) {s, k, PK_INT, fl, 0, PF_OFFSET(f), 0, lo, hi}
#define K_INT(s, k, f, fl) K_INT_RANGE(s, k, f, INT32_MIN, INT32_MAX, fl)
#define K_TEXT(s, k, f, n, fl) {s, k, PK_TEXT, fl, n, PF_OFFSET(f), PF_SIZE(f), 0, 0}
#define K_COLOR(s, k, f, fl) {s, k, PK_COLOR, fl, 0, PF_OFFSET(f), 0, 0, 0}
#define K_MARGIN(s, k, f, fl) {s, k, PK_MARGIN, fl, 0, PF_OFFSET(f), 0, 0, 0}

static const char kMain[] = "Main";
static const char kServices[] = "Services";
static const char kSettings[] = "Settings";
static const char kFonts[] = "Fonts";
static const char kDocWindows[] = "Document Windows";
static const char kWindowPos[] = "DefaultWindowPos";
static const char kDiskCache[] = "MainDiskCache";
static const char kMailto[] = "Mailto";
static const char kHelpers[] = "Helpers";
static const char kPageSetup[] = "PageSetup";
static const char kSearch[] = "Search";

// Limits that keep later arithmetic in 32 bits: the time-out is taken in
// milliseconds, the cache size in bytes.
#define MAX_TIMEOUT_SECONDS (INT32_MAX / 1000)
#define MAX_CACHE_KB (INT32_MAX / 1024)

enum { SAVE = PKF_SAVE, GEOMETRY = PKF_GEOMETRY, YES = PKF_DEFAULT_YES, NO = PKF_DEFAULT_NO };

// Every key, read at start-up in this order. The rows marked SAVE are
// written in this order too: a new file gets its sections in the order they
// are first written, so the saved rows come first, in the dialogs' order.
// The helpers are written with the file types (filetypes.cpp).
static const PrefKey kKeys[] = {
    K_INT_RANGE(kDiskCache, "Size_Kilobytes", diskCacheSizeKB, 0, MAX_CACHE_KB, SAVE),
    K_INT(kDiskCache, "Verify_Policy", verifyPolicy, SAVE),
    K_FLAG(kDiskCache, "Clear_On_Exit", clearCacheOnExit, SAVE),
    K_TEXT(kDiskCache, "Directory", diskCacheDirectory, 259, SAVE),
    K_FLAG(kMain, "Use_System_Colors", useSystemColors, SAVE),
    K_FLAG(kMain, "Ignore_Document_Attributes", ignoreDocumentAttributes, SAVE),
    K_INT(kMain, "Reformat_Handling", reformatHandling, SAVE),
    // At least one connection, or image loads would wait for ever.
    K_INT_RANGE(kMain, "Max_Connections", maxConnections, 1, INT32_MAX, SAVE),
    K_INT(kMain, "Display_Text_Size", displayTextSize, SAVE),
    K_INT(kMain, "Print_Text_Size", printTextSize, SAVE),
    K_TEXT(kFonts, "Main", fontMain, 62, SAVE),
    K_TEXT(kFonts, "Header", fontHeader, 62, SAVE),
    K_TEXT(kFonts, "Monospace", fontMonospace, 62, SAVE),
    K_FLAG(kMain, "Show Server Errors", showServerErrors, SAVE),
    K_FLAG(kMain, "Display Inline Images", displayInlineImages, SAVE),
    K_FLAG(kMain, "Dither_Colors", ditherColors, SAVE),
    K_FLAG(kMain, "Display_Images_Progressively", progressiveImages, SAVE),
    K_FLAG(kMain, "Anchor Underline", anchorUnderline, SAVE),
    K_FLAG(kMain, "Delete_Temp_Files_On_Exit", deleteTempFiles, SAVE),
    K_INT(kMain, "History_Expire_Days", historyExpireDays, SAVE),
    K_INT(kMain, "Anchor_Visitation_Horizon", visitationHorizonDays, SAVE),
    K_TEXT(kMain, "Accept_Language_Header", acceptLanguage, 30, SAVE),
    K_TEXT(kMailto, "Email_Address", emailAddress, 254, SAVE),
    // Two names for one server; the second wins when present.
    K_TEXT(kMailto, "Email_Server", mailServer, 254, SAVE),
    K_TEXT(kMailto, "SMTP_Server", mailServer, 254, SAVE),
    // The legacy key first, so that the specific ones win.
    K_TEXT(kServices, "Proxy_Server", httpProxy, 1023, PKF_ALL_PROXIES),
    K_TEXT(kServices, "HTTP_Proxy_Server", httpProxy, 1023, SAVE),
    K_TEXT(kServices, "Gopher_Proxy_Server", gopherProxy, 1023, SAVE),
    K_TEXT(kServices, "FTP_Proxy_Server", ftpProxy, 1023, SAVE),
    K_TEXT(kServices, "NNTP_Server", nntpServer, 255, SAVE),
    K_TEXT(kServices, "No_Proxy", noProxy, 1023, SAVE),
    K_TEXT(kMain, "Home Page", homePage, 1024, SAVE),
    K_COLOR(kSettings, "Anchor Color", anchorColor, SAVE),
    K_COLOR(kSettings, "Anchor Color Visited", visitedAnchorColor, SAVE),
    K_COLOR(kSettings, "Text_Color", textColor, SAVE),
    K_COLOR(kSettings, "Background_Color", backgroundColor, SAVE),
    K_FLAG(kMain, "Show Toolbar", showToolbar, SAVE),
    K_MARGIN(kPageSetup, "margin_left", pageSetup.marginLeft, SAVE),
    K_MARGIN(kPageSetup, "margin_right", pageSetup.marginRight, SAVE),
    K_MARGIN(kPageSetup, "margin_top", pageSetup.marginTop, SAVE),
    K_MARGIN(kPageSetup, "margin_bottom", pageSetup.marginBottom, SAVE),
    K_TEXT(kPageSetup, "header_left", pageSetup.headerLeft, 63, SAVE),
    K_TEXT(kPageSetup, "header_right", pageSetup.headerRight, 63, SAVE),
    K_TEXT(kPageSetup, "footer_left", pageSetup.footerLeft, 63, SAVE),
    K_TEXT(kPageSetup, "footer_right", pageSetup.footerRight, 63, SAVE),

    // Read only.
    K_INT_RANGE(kMain, "Socket_Connect_Timeout", connectTimeout, 0, MAX_TIMEOUT_SECONDS, 0),
    K_FLAG(kMain, "Enable_Disk_Cache", diskCacheEnabled, 0),
    K_FLAG(kMain, "Save_Session_History_On_Exit", saveSessionHistory, 0),
    K_FLAG(kMain, "Strict_HTML", strictHTML, 0),
    K_TEXT(kMain, "Temp_Directory", tempDirectory, 259, 0),
    K_TEXT(kMain, "Help_File", helpFile, 259, 0),
    K_TEXT(kMain, "Hotlist_File", hotlistFile, 259, 0),
    K_TEXT(kMain, "GlobHist_File", globHistFile, 259, 0),
    K_TEXT(kMain, "Default_Character_Set", defaultCharset, 62, 0),
    K_FLAG(kMain, "Disable_KeepAlive", disableKeepAlive, 0),
    K_FLAG(kMain, "ShowTitle", showTitle, YES),
    K_FLAG(kMain, "ShowMenuBar", showMenuBar, YES),
    K_FLAG(kMain, "ShowURLBar", showURLBar, YES),
    K_FLAG(kMain, "ShowStatusBar", showStatusBar, YES),
    K_FLAG(kMain, "ShowMasterWindow", showMasterWindow, YES),
    K_FLAG(kMain, "AllowShiftClick", allowShiftClick, YES),
    K_FLAG(kMain, "AllowCtrlClick", allowCtrlClick, YES),
    K_INT(kMain, "TableStyle", tableStyle, 0),
    K_FLAG(kServices, "Use_KX_Gate", useKXGate, 0),
    K_FLAG(kServices, "Use_Async_DNS", useAsyncDNS, 0),
    K_INT("Document Caching", "Number", docCacheNumber, 0),
    K_INT("Image Caching", "Number", imageCacheNumber, 0),
    // Bounded by the screen after reading (Pref_Load).
    K_INT(kDocWindows, "width", docWindowWidth, GEOMETRY),
    K_INT(kDocWindows, "height", docWindowHeight, GEOMETRY),
    K_INT(kDocWindows, "x", docWindowX, GEOMETRY),
    K_INT(kDocWindows, "y", docWindowY, GEOMETRY),
    K_INT(kWindowPos, "X", defaultWindowX, 0),
    K_INT(kWindowPos, "Y", defaultWindowY, 0),
    K_INT(kWindowPos, "Width", defaultWindowWidth, 0),
    K_INT(kWindowPos, "Height", defaultWindowHeight, 0),
    K_FLAG(kWindowPos, "Centered", defaultWindowCentered, NO),
    K_FLAG(kWindowPos, "Maximized", defaultWindowMaximized, NO),
    K_TEXT(kHelpers, "mailto", mailtoHelper, 259, 0),
    K_TEXT(kHelpers, "telnet", telnetHelper, 259, 0),
    K_TEXT(kSearch, "Application", searchApplication, 259, 0),
    K_COLOR(kSearch, "Highlight_Color", highlightColor, 0),
};

enum { PREF_KEY_COUNT = sizeof kKeys / sizeof kKeys[0] };

#define PREF_FIELD(type, k) ((type *)((char *)&g_Prefs + (k)->offset))

static void Pref_LoadKey(const PrefKey *k)
{
    switch (k->kind) {
    case PK_FLAG: {
        int32_t *f = PREF_FIELD(int32_t, k);
        int32_t def = (k->flags & PKF_DEFAULT_YES) ? 1 : (k->flags & PKF_DEFAULT_NO) ? 0 : *f;
        *f = Pref_ReadFlag(k->section, k->key, def);
        break;
    }
    case PK_INT: {
        int32_t *f = PREF_FIELD(int32_t, k);
        *f = Pref_ReadInt(k->section, k->key, *f, k->low, k->high);
        break;
    }
    case PK_TEXT: {
        char *f = PREF_FIELD(char, k);
        size_t size = (size_t)k->maxLen + 1;
        if (size > k->size) size = k->size;
        Pref_ReadString(k->section, k->key, f, f, size);
        if ((k->flags & PKF_ALL_PROXIES) && *f) {
            Str_Copy(g_Prefs.gopherProxy, f, sizeof g_Prefs.gopherProxy - 1);
            Str_Copy(g_Prefs.ftpProxy, f, sizeof g_Prefs.ftpProxy - 1);
        }
        break;
    }
    case PK_COLOR: {
        uint32_t *f = PREF_FIELD(uint32_t, k);
        *f = Pref_ReadColor(k->section, k->key, *f);
        break;
    }
    case PK_MARGIN: {
        float *f = PREF_FIELD(float, k);
        *f = Pref_ReadMargin(k->section, k->key, *f);
        break;
    }
    }
}

static int Pref_SaveKey(const PrefKey *k)
{
    switch (k->kind) {
    case PK_FLAG:
        return Pref_WriteFlag(k->section, k->key, *PREF_FIELD(int32_t, k));
    case PK_INT:
        return Pref_WriteInt(k->section, k->key, *PREF_FIELD(int32_t, k));
    case PK_TEXT:
        return Pref_WriteString(k->section, k->key, PREF_FIELD(char, k));
    case PK_COLOR:
        return Pref_WriteColor(k->section, k->key, *PREF_FIELD(uint32_t, k));
    case PK_MARGIN: {
        char text[64];
        snprintf(text, sizeof text, "%f", (double)*PREF_FIELD(float, k));
        return Pref_WriteString(k->section, k->key, text);
    }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The record

int Pref_Load(void)
{
    const char *ini = Pref_IniPath();
    if (!ini || !*ini) return -1;

    for (size_t i = 0; i < PREF_KEY_COUNT; i++) Pref_LoadKey(&kKeys[i]);

    // A remembered position off the screen lets the system choose.
    int32_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    Prefs *p = &g_Prefs;
    if (p->docWindowX < 0 || p->docWindowX > cx || p->docWindowY < 0 || p->docWindowY > cy) {
        p->docWindowX = PREF_CW_USEDEFAULT;
        p->docWindowY = 0;
    }
    // So is a size no window on this screen can have: smaller than the
    // system allows or larger than a maximised window, which is the screen
    // and its frame.
    int32_t maxW = GetSystemMetrics(SM_CXMAXIMIZED), maxH = GetSystemMetrics(SM_CYMAXIMIZED);
    if (maxW < cx) maxW = cx;
    if (maxH < cy) maxH = cy;
    if (p->docWindowWidth < GetSystemMetrics(SM_CXMIN) || p->docWindowWidth > maxW)
        p->docWindowWidth = PREF_DOC_WINDOW_WIDTH;
    if (p->docWindowHeight < GetSystemMetrics(SM_CYMIN) || p->docWindowHeight > maxH)
        p->docWindowHeight = PREF_DOC_WINDOW_HEIGHT;

    Pref_LoadFileTypes();
    Pref_LoadCustomURLMenu();
    return 0;
}

int Pref_Save(void)
{
    int result = 0;
    for (size_t i = 0; i < PREF_KEY_COUNT; i++)
        if ((kKeys[i].flags & PKF_SAVE) && Pref_SaveKey(&kKeys[i]) < 0) result = -1;
    if (Pref_SaveFileTypes() < 0) result = -1;
    return result;
}

void Pref_SaveWindowGeometry(HWND frame)
{
    RECT r;
    if (!frame || IsIconic(frame) || !GetWindowRect(frame, &r)) return;
    Prefs *p = &g_Prefs;
    p->docWindowWidth = r.right - r.left;
    p->docWindowHeight = r.bottom - r.top;
    p->docWindowX = r.left;
    p->docWindowY = r.top;
    for (size_t i = 0; i < PREF_KEY_COUNT; i++)
        if (kKeys[i].flags & PKF_GEOMETRY) Pref_SaveKey(&kKeys[i]);
}
