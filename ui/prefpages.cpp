// The six pages of the Preferences dialog: each loads its controls from the
// settings when made and writes them back on PREF_MSG_APPLY.
#include "ui/prefdlg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/prefs.h"
#include "core/str.h"
#include "document/font.h"
#include "protocols/dcache.h"
#include "resources/dlgids.h"
#include "ui/frame.h"
#include "ui/prefpage_text.h"
#include "ui/winrec.h"

static const char *const k_Sizes[5] = {"Very Small", "Small", "Medium", "Large", "Very Large"};
static const char *const k_Verify[3] = {"Never", "Once Per Session", "Always"};

static void Page_Check(HWND page, int id, int on)
{
    CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
}

static int32_t Page_Checked(HWND page, int id)
{
    return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

static void Page_Text(HWND page, int id, const char *text, int limit)
{
    SendDlgItemMessageA(page, id, EM_LIMITTEXT, (WPARAM)limit, 0);
    SetDlgItemTextA(page, id, text);
}

static void Page_Fill(HWND page, int id, const char *const *names, int count, int selected)
{
    for (int i = 0; i < count; i++) SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, (LPARAM)names[i]);
    if (selected < 0 || selected >= count) selected = 0;
    SendDlgItemMessageA(page, id, CB_SETCURSEL, (WPARAM)selected, 0);
}

static int32_t Page_Selected(HWND page, int id)
{
    LRESULT n = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
    return n == CB_ERR ? 0 : (int32_t)n;
}


// ------------------------------------------------------------------ Display

INT_PTR CALLBACK PrefPage_DisplayProc(HWND page, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(page, IDC_DISPLAY_REFORMAT_ONCE, IDC_DISPLAY_REFORMAT_EACH,
                         g_Prefs.reformatHandling == 1 ? IDC_DISPLAY_REFORMAT_ONCE
                                                       : IDC_DISPLAY_REFORMAT_EACH);
        Page_Check(page, IDC_DISPLAY_LOAD_IMAGES, g_Prefs.displayInlineImages);
        Page_Check(page, IDC_DISPLAY_PROGRESSIVE, g_Prefs.progressiveImages);
        Page_Check(page, IDC_DISPLAY_DITHER, g_Prefs.ditherColors);
        return FALSE;
    case PREF_MSG_APPLY:
        g_Prefs.reformatHandling = Page_Checked(page, IDC_DISPLAY_REFORMAT_ONCE) ? 1 : 2;
        g_Prefs.displayInlineImages = Page_Checked(page, IDC_DISPLAY_LOAD_IMAGES);
        g_Prefs.progressiveImages = Page_Checked(page, IDC_DISPLAY_PROGRESSIVE);
        g_Prefs.ditherColors = Page_Checked(page, IDC_DISPLAY_DITHER);
        return TRUE;
    default: return FALSE;
    }
}

// -------------------------------------------------------------------- Fonts

static int CALLBACK Fonts_AddFace(const LOGFONTA *font, const TEXTMETRICA *, DWORD type,
                                  LPARAM page)
{
    if (!(type & TRUETYPE_FONTTYPE) || font->lfCharSet != ANSI_CHARSET) return 1;
    const int lists[3] = {IDC_FONTS_MAIN, IDC_FONTS_HEADER, IDC_FONTS_MONOSPACE};
    if (font->lfFaceName[0] == '@') return 1;
    if (SendDlgItemMessageA((HWND)page, lists[0], CB_FINDSTRINGEXACT, (WPARAM)-1,
                            (LPARAM)font->lfFaceName) != CB_ERR)
        return 1;
    for (int id : lists) SendDlgItemMessageA((HWND)page, id, CB_ADDSTRING, 0, (LPARAM)font->lfFaceName);
    return 1;
}

static void Fonts_SelectFace(HWND page, int id, const char *face)
{
    HWND list = GetDlgItem(page, id);
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0), found = 0;
    char text[LF_FACESIZE + 1];
    for (int i = 0; i < count; i++) {
        if (SendMessageA(list, CB_GETLBTEXTLEN, (WPARAM)i, 0) >= (LRESULT)sizeof text) continue;
        SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        if (strcmp(text, face) == 0) {
            found = i;
            break;
        }
    }
    SendMessageA(list, CB_SETCURSEL, (WPARAM)found, 0);
}

static void Fonts_ReadFace(HWND page, int id, char *face, size_t size)
{
    HWND list = GetDlgItem(page, id);
    LRESULT i = SendMessageA(list, CB_GETCURSEL, 0, 0);
    char text[LF_FACESIZE + 1] = "";
    if (i == CB_ERR || SendMessageA(list, CB_GETLBTEXTLEN, (WPARAM)i, 0) >= (LRESULT)sizeof text)
        return;
    SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
    Str_Copy(face, text, size - 1);
}

INT_PTR CALLBACK PrefPage_FontsProc(HWND page, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        Page_Fill(page, IDC_FONTS_DISPLAY_SIZE, k_Sizes, 5, g_Prefs.displayTextSize);
        Page_Fill(page, IDC_FONTS_PRINT_SIZE, k_Sizes, 5, g_Prefs.printTextSize);
        HDC dc = GetDC(nullptr);
        LOGFONTA want;
        memset(&want, 0, sizeof want);
        want.lfCharSet = ANSI_CHARSET;
        EnumFontFamiliesExA(dc, &want, (FONTENUMPROCA)Fonts_AddFace, (LPARAM)page, 0);
        ReleaseDC(nullptr, dc);
        Fonts_SelectFace(page, IDC_FONTS_MAIN, g_Prefs.fontMain);
        Fonts_SelectFace(page, IDC_FONTS_HEADER, g_Prefs.fontHeader);
        Fonts_SelectFace(page, IDC_FONTS_MONOSPACE, g_Prefs.fontMonospace);
        return FALSE;
    }
    case PREF_MSG_APPLY:
        g_Prefs.displayTextSize = Page_Selected(page, IDC_FONTS_DISPLAY_SIZE);
        g_Prefs.printTextSize = Page_Selected(page, IDC_FONTS_PRINT_SIZE);
        Fonts_ReadFace(page, IDC_FONTS_MAIN, g_Prefs.fontMain, sizeof g_Prefs.fontMain);
        Fonts_ReadFace(page, IDC_FONTS_HEADER, g_Prefs.fontHeader, sizeof g_Prefs.fontHeader);
        Fonts_ReadFace(page, IDC_FONTS_MONOSPACE, g_Prefs.fontMonospace,
                       sizeof g_Prefs.fontMonospace);
        Font_FreeAll();
        Win_ReformatAllDocs();
        return TRUE;
    default: return FALSE;
    }
}

// ------------------------------------------------------------------- Colors

// The page's own copies, changed by Set Color; one Preferences dialog at a
// time.
static uint32_t g_colors[4];

static int Colors_Index(int id)
{
    // Swatches 1088, 1090, 1092, 1094; their Set... buttons one above each.
    int i = (id - IDC_COLORS_LINK) / 2;
    return i >= 0 && i < 4 ? i : -1;
}

static void Colors_DrawSwatch(const DRAWITEMSTRUCT *item)
{
    int i = Colors_Index((int)item->CtlID);
    RECT r = item->rcItem;
    FrameRect(item->hDC, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
    InflateRect(&r, -1, -1);
    FrameRect(item->hDC, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    InflateRect(&r, -2, -2);
    HBRUSH brush = CreateSolidBrush(i >= 0 ? g_colors[i] : 0);
    FillRect(item->hDC, &r, brush);
    DeleteObject(brush);
}

INT_PTR CALLBACK PrefPage_ColorsProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_colors[0] = g_Prefs.anchorColor;
        g_colors[1] = g_Prefs.visitedAnchorColor;
        g_colors[2] = g_Prefs.backgroundColor;
        g_colors[3] = g_Prefs.textColor;
        Page_Check(page, IDC_COLORS_IGNORE_DOC, g_Prefs.ignoreDocumentAttributes);
        Page_Check(page, IDC_COLORS_SYSTEM, g_Prefs.useSystemColors);
        return FALSE;
    case WM_DRAWITEM: Colors_DrawSwatch((const DRAWITEMSTRUCT *)lParam); return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDC_COLORS_LINK_SET || id == IDC_COLORS_VISITED_SET ||
            id == IDC_COLORS_BACKGROUND_SET || id == IDC_COLORS_TEXT_SET)
            ColorDlg_Show(page, id, g_colors[Colors_Index(id - 1)]);
        return TRUE;
    }
    case DLG_MSG_ANSWER: {
        int id = (int)wParam;
        if (id == 0) return TRUE;
        int i = Colors_Index(id - 1);
        if (i >= 0) {
            g_colors[i] = (uint32_t)lParam;
            InvalidateRect(GetDlgItem(page, id - 1), nullptr, TRUE);
        }
        return TRUE;
    }
    case PREF_MSG_APPLY:
        g_Prefs.anchorColor = g_colors[0];
        g_Prefs.visitedAnchorColor = g_colors[1];
        g_Prefs.backgroundColor = g_colors[2];
        g_Prefs.textColor = g_colors[3];
        g_Prefs.ignoreDocumentAttributes = Page_Checked(page, IDC_COLORS_IGNORE_DOC);
        g_Prefs.useSystemColors = Page_Checked(page, IDC_COLORS_SYSTEM);
        return TRUE;
    default: return FALSE;
    }
}

// -------------------------------------------------------------------- Cache

static void Cache_ShowUsed(HWND page)
{
    char text[32];
    snprintf(text, sizeof text, "%lu", (unsigned long)(Cache_UsedBytes() / 1024));
    SetDlgItemTextA(page, IDC_CACHE_CURRENT, text);
}

INT_PTR CALLBACK PrefPage_CacheProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        Page_Text(page, IDC_CACHE_DIRECTORY, g_Prefs.diskCacheDirectory, 260);
        char text[32];
        snprintf(text, sizeof text, "%d", (int)g_Prefs.diskCacheSizeKB);
        Page_Text(page, IDC_CACHE_LIMIT, text, 24);
        Cache_ShowUsed(page);
        Page_Fill(page, IDC_CACHE_VERIFY, k_Verify, 3, g_Prefs.verifyPolicy);
        Page_Check(page, IDC_CACHE_FLUSH_ON_EXIT, g_Prefs.clearCacheOnExit);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CACHE_FLUSH) {
            Cache_Restart();
            SetDlgItemTextA(page, IDC_CACHE_CURRENT, "0");
        } else if (LOWORD(wParam) == IDC_CACHE_BROWSE) {
            char directory[MAX_PATH];
            GetDlgItemTextA(page, IDC_CACHE_DIRECTORY, directory, sizeof directory);
            if (Dir_Choose(page, directory)) SetDlgItemTextA(page, IDC_CACHE_DIRECTORY, directory);
        }
        return TRUE;
    case PREF_MSG_APPLY: {
        GetDlgItemTextA(page, IDC_CACHE_DIRECTORY, g_Prefs.diskCacheDirectory,
                        sizeof g_Prefs.diskCacheDirectory);
        g_Prefs.verifyPolicy = Page_Selected(page, IDC_CACHE_VERIFY);
        g_Prefs.clearCacheOnExit = Page_Checked(page, IDC_CACHE_FLUSH_ON_EXIT);
        char text[25];
        GetDlgItemTextA(page, IDC_CACHE_LIMIT, text, sizeof text);
        g_Prefs.diskCacheSizeKB = (int32_t)strtol(text, nullptr, 10);
        return TRUE;
    }
    default: return FALSE;
    }
}

// ------------------------------------------------------------------ Proxies

static char *const k_ProxySettings[3] = {g_Prefs.httpProxy, g_Prefs.gopherProxy,
                                         g_Prefs.ftpProxy};

INT_PTR CALLBACK PrefPage_ProxiesProc(HWND page, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < 3; i++) {
            char host[1025], port[1025];
            PrefPage_SplitProxy(k_ProxySettings[i], host, sizeof host, port, sizeof port);
            Page_Text(page, IDC_PROXY_HTTP_HOST + 2 * i, host, 1000);
            Page_Text(page, IDC_PROXY_HTTP_PORT + 2 * i, port, 5);
        }
        Page_Text(page, IDC_PROXY_BYPASS, g_Prefs.noProxy, 1024);
        return FALSE;
    case PREF_MSG_APPLY:
        for (int i = 0; i < 3; i++) {
            char host[1025], port[32];
            GetDlgItemTextA(page, IDC_PROXY_HTTP_HOST + 2 * i, host, sizeof host);
            GetDlgItemTextA(page, IDC_PROXY_HTTP_PORT + 2 * i, port, sizeof port);
            PrefPage_ComposeProxy(k_ProxySettings[i], sizeof g_Prefs.httpProxy, host, port);
        }
        GetDlgItemTextA(page, IDC_PROXY_BYPASS, g_Prefs.noProxy, sizeof g_Prefs.noProxy);
        return TRUE;
    default: return FALSE;
    }
}

// ------------------------------------------------------------ Miscellaneous

INT_PTR CALLBACK PrefPage_MiscProc(HWND page, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        Page_Text(page, IDC_MISC_HOME, g_Prefs.homePage, 1024);
        Page_Text(page, IDC_MISC_EMAIL, g_Prefs.emailAddress, 260);
        Page_Text(page, IDC_MISC_EMAIL_SERVER, g_Prefs.mailServer, 260);
        Page_Text(page, IDC_MISC_NEWS_SERVER, g_Prefs.nntpServer, 256);
        const char *names[PREF_LANGUAGE_COUNT];
        for (int i = 0; i < PREF_LANGUAGE_COUNT; i++) names[i] = PrefPage_LanguageName(i);
        Page_Fill(page, IDC_MISC_LANGUAGE, names, PREF_LANGUAGE_COUNT,
                  PrefPage_LanguageIndex(g_Prefs.acceptLanguage));
        Page_Check(page, IDC_MISC_TOOLBAR, g_Prefs.showToolbar);
        Page_Check(page, IDC_MISC_SERVER_MESSAGES, g_Prefs.showServerErrors);
        Page_Check(page, IDC_MISC_UNDERLINE, g_Prefs.anchorUnderline);
        Page_Check(page, IDC_MISC_MULTIPLE, g_Prefs.maxConnections > 1);
        return FALSE;
    }
    case PREF_MSG_APPLY: {
        GetDlgItemTextA(page, IDC_MISC_HOME, g_Prefs.homePage, sizeof g_Prefs.homePage);
        GetDlgItemTextA(page, IDC_MISC_EMAIL, g_Prefs.emailAddress, sizeof g_Prefs.emailAddress);
        GetDlgItemTextA(page, IDC_MISC_EMAIL_SERVER, g_Prefs.mailServer,
                        sizeof g_Prefs.mailServer);
        GetDlgItemTextA(page, IDC_MISC_NEWS_SERVER, g_Prefs.nntpServer, sizeof g_Prefs.nntpServer);
        PrefPage_LanguageCode(Page_Selected(page, IDC_MISC_LANGUAGE), g_Prefs.acceptLanguage,
                              sizeof g_Prefs.acceptLanguage);
        g_Prefs.showToolbar = Page_Checked(page, IDC_MISC_TOOLBAR);
        Frame_ShowButtonBarAll(g_Prefs.showToolbar);
        g_Prefs.showServerErrors = Page_Checked(page, IDC_MISC_SERVER_MESSAGES);
        g_Prefs.anchorUnderline = Page_Checked(page, IDC_MISC_UNDERLINE);
        g_Prefs.maxConnections = Page_Checked(page, IDC_MISC_MULTIPLE) ? 5 : 1;
        return TRUE;
    }
    default: return FALSE;
    }
}
