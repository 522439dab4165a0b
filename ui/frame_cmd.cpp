// The frame's commands, menu initialisation, menu help and the custom URL
// menu.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "protocols/secmod.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/about.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/frame.h"
#include "ui/helpersdlg.h"
#include "ui/hotlistwnd.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/openlocal.h"
#include "ui/pagesetup.h"
#include "ui/prefdlg.h"
#include "ui/prompt.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Turns menu and accelerator command ids of a browser frame into actions, and keeps the menus and
// their status bar help in step. Frame_OnCommand runs frame-level commands itself, passes document
// commands to the document window through CC_Forward, and sorts the remaining ids by numeric
// range. Custom URL entries are tied to their ids by position in g_Prefs.customURLs, so building
// the menu, running an entry and showing its help all have to count the same way. Frame_OnInitMenu
// sets up a menu before it opens, while Frame_OnMenuSelect follows the highlight and remembers the
// last key shown.
char g_TypedURL[FRAME_TYPED_URL_SIZE];

// No menu item masked to 16 bits can give -1, so the first selection always gets past the equality
// test in Frame_OnMenuSelect.
static int g_lastHelpKey = -1;

int Frame_LastHelpKey(void)
{
    return g_lastHelpKey;
}

// Completion callback that Frame_OnCommand hands to Prompt_Show. The URL is not passed as an
// argument but read from g_TypedURL, the buffer the prompt was given.
void Cmd_OpenURLDone(HWND parent)
{
    WindowRecord *window = Win_FromHwnd(parent);
    Win_LoadURL(window, g_TypedURL, nullptr);
}

// The document window handles the command before this returns, because the message is sent and not
// posted. Without a window record or a document window the command is dropped and an error naming
// its id is reported.
void CC_Forward(HWND frame, int command)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window || !window->docWindow) {
        char text[64];
        snprintf(text, sizeof text, Res_GetString(MSG_CANNOT_FORWARD), (unsigned)command);
        Err_ReportWithLastError(window, MSG_TEXT, text, "");
        return;
    }
    SendMessageA(window->docWindow, WM_COMMAND, (WPARAM)command, 0);
}

// Converts the path in a local copy, so the caller's string stays as it was. A null path does
// nothing, and a null frame loads the URL with no window record.
void Win_OpenLocalFile(HWND frame, const char *path)
{
    if (!path) return;
    char local[FRAME_TYPED_URL_SIZE + 1];
    Str_Copy(local, path, sizeof local - 1);
    Url_FromLocalPath(local, sizeof local);
    // The prefix takes 8 characters and local holds at most 1024, so with the terminator 1033 of
    // the 1040 bytes are needed.
    char url[FRAME_TYPED_URL_SIZE + 16] = "file:///";
    Str_Append(url, local, sizeof url - 1);
    Win_LoadURL(frame ? Win_FromHwnd(frame) : nullptr, url, nullptr);
}

// Recognises the popup by its first item being CMD_TILE, not by title or position, so it is still
// found after CustomMenu_Insert has shifted the bar. Moving Tile from the top of that menu would
// break the lookup.
HMENU Frame_FindWindowMenu(HMENU menu)
{
    if (!menu) return nullptr;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        HMENU popup = GetSubMenu(menu, i);
        if (popup && GetMenuItemID(popup, 0) == CMD_TILE) return popup;
    }
    return nullptr;
}

// Starts a command line shown normally; reports failure for no window.
static void Frame_Launch(const char *commandLine, int messageId)
{
    // WinExec reports success with a value above 31; lower values are error codes.
    if (WinExec(commandLine, SW_SHOWNORMAL) >= 32) return;
    char text[ERR_TEXT_MAX + 1];
    snprintf(text, sizeof text, Res_GetString(messageId), commandLine);
    Err_Report(nullptr, MSG_TEXT, text, "");
}

// Builds the popup from the preferences, giving entry i the id CMD_CUSTOM_FIRST + i. Separators
// use up an index too: for the values A, "-", B the ids are CMD_CUSTOM_FIRST for A and
// CMD_CUSTOM_FIRST + 2 for B, which is what lets CustomMenu_Value go straight from id to table
// index.
void CustomMenu_Insert(HMENU menuBar)
{
    if (!menuBar || !g_Prefs.customURLMenuEnabled || !g_Prefs.customURLs.pool) return;
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    int count = StrTab_Count(&g_Prefs.customURLs);
    if (count > PREF_CUSTOM_URL_MAX) count = PREF_CUSTOM_URL_MAX;
    for (int i = 0; i < count; i++) {
        const char *title = nullptr, *value = nullptr;
        StrTab_GetAt(&g_Prefs.customURLs, i, &title, &value, nullptr);
        if (!value || !value[0] || strcmp(value, "-") == 0)
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(popup, MF_STRING, CMD_CUSTOM_FIRST + i, title ? title : "");
    }
    // Position 3 is zero-based, so the popup becomes the fourth item of the bar. Once inserted it
    // belongs to menuBar and is destroyed along with it.
    InsertMenuA(menuBar, 3, MF_BYPOSITION | MF_POPUP, (UINT_PTR)popup,
                g_Prefs.customURLMenuName);
}

// The value of a custom entry, or none.
static const char *CustomMenu_Value(int index)
{
    // The index is checked against the table as it is now, which may have changed since the menu
    // was built.
    if (index < 0 || index >= PREF_CUSTOM_URL_MAX || !g_Prefs.customURLs.pool) return nullptr;
    if (index >= StrTab_Count(&g_Prefs.customURLs)) return nullptr;
    const char *title = nullptr, *value = nullptr;
    StrTab_GetAt(&g_Prefs.customURLs, index, &title, &value, nullptr);
    return value;
}

// A leading "+" marks a command line to start; any other value is loaded as a URL in the window.
// The separator value "-" is not tested for here, since CustomMenu_Insert gives separators no
// command id.
void CustomMenu_Run(WindowRecord *window, int index)
{
    const char *value = CustomMenu_Value(index);
    if (!value || !value[0]) return;
    if (value[0] == '+') {
        char commandLine[FRAME_TYPED_URL_SIZE + 1];
        Str_Copy(commandLine, value + 1, sizeof commandLine - 1);
        // The backslash only selects the failure message: "+C:\tool.exe" would report
        // MSG_LAUNCH_DIR, "+tool.exe" MSG_LAUNCH_PATH.
        Frame_Launch(commandLine, strchr(commandLine, '\\') ? MSG_LAUNCH_DIR : MSG_LAUNCH_PATH);
        return;
    }
    char url[FRAME_TYPED_URL_SIZE + 1];
    Str_Copy(url, value, sizeof url - 1);
    Win_LoadURL(window, url, nullptr);
}

// Calls the security module between the two Win_EnableAll calls, and not at all if the first
// returns 0. A URL the module hands back is loaded only when the answer is SECMOD_OPEN_URL, but is
// freed here whatever the answer, and only after the load has used it.
static void Frame_SecurityCommand(HWND frame, WindowRecord *window, int command)
{
    if (!Win_EnableAll(0, 1)) return;
    SecModCallContext context = {window, nullptr};
    char *url = nullptr;
    int32_t answer = SecMod_OnMenuCommand(&context, command, &url);
    Win_EnableAll(1, 1);
    if (answer == SECMOD_OPEN_URL && url && url[0]) Win_LoadURL(window, url, nullptr);
    Mem_Free(url);
    (void)frame;
}

// Returns 0 for each command it takes and leaves the rest to DefWindowProcA. Fixed ids are matched
// first, then the ranges.
LRESULT Frame_OnCommand(HWND frame, int command, HWND control, int code)
{
    WindowRecord *window = Win_FromHwnd(frame);
    switch (command) {
    case CMD_NEW_WINDOW:
        Win_NewWindow(nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        return 0;
    case CMD_OPEN_URL:
        Prompt_Show(frame, "Open URL", Res_GetString(MSG_ENTER_URL), g_TypedURL, g_TypedURL,
                    FRAME_TYPED_URL_SIZE, Cmd_OpenURLDone);
        return 0;
    case CMD_OPEN_LOCAL: OpenLocal_Show(frame); return 0;
    // Posting lets this handler return before the frame processes the close.
    case CMD_CLOSE: PostMessageA(frame, WM_CLOSE, 0, 0); return 0;
    case CMD_PAGE_SETUP: PageSetup_Open(frame, &g_Prefs.pageSetup); return 0;
    case CMD_EXIT: Cmd_Exit(frame); return 0;
    case CMD_PREFERENCES: PrefDlg_Show(frame); return 0;
    case CMD_HELPERS: HelpersDlg_Show(frame); return 0;
    case CMD_HISTORY: HotlistWnd_Open(1); return 0;
    case CMD_HOTLIST: HotlistWnd_Open(0); return 0;
    case CMD_TILE: Win_Tile(); return 0;
    case CMD_CASCADE: Win_Cascade(); return 0;
    case CMD_HELP: App_ShowHelp(frame); return 0;
    case CMD_ABOUT: About_Show(frame); return 0;
    case CMD_STOP:
        if (window) Task_KillWindowTasks(window);
        return 0;
    case CMD_NEXT_WINDOW:
        Win_Activate(Win_Next(frame));
        return 0;
    case CMD_LAUNCH_SEARCH:
        Frame_Launch(g_Prefs.searchApplication, MSG_LAUNCH_PATH);
        return 0;
    case CMD_SAVE_AS: case CMD_PRINT: case CMD_CUT: case CMD_COPY: case CMD_PASTE:
    case CMD_SELECT_ALL: case CMD_FIND: case CMD_FIND_AGAIN: case CMD_VIEW_SOURCE:
    case CMD_FIND_PREV_HIGHLIGHT: case CMD_FIND_NEXT_HIGHLIGHT: case CMD_FIND_FIRST_HIGHLIGHT:
    case CMD_BACK: case CMD_FORWARD: case CMD_HOME: case CMD_ADD_TO_HOTLIST:
    case CMD_LOAD_IMAGES: case CMD_RELOAD: case CMD_UNDO:
    case CMD_LOAD_IMAGE: case CMD_VIEW_IMAGE: case CMD_COPY_IMAGE: case CMD_IMAGE_WALLPAPER:
    case CMD_SAVE_IMAGE: case CMD_OPEN_LINK: case CMD_OPEN_LINK_NEW_WINDOW: case CMD_DOWNLOAD_LINK:
    case CMD_ADD_LINK_TO_HOTLIST: case CMD_CLONE_WINDOW: case CMD_SET_HOME_PAGE:
    case CMD_VIEW_BACKGROUND: case CMD_BACKGROUND_WALLPAPER:
        CC_Forward(frame, command);
        return 0;
    default:
        break;
    }
    if (command >= CMD_CUSTOM_FIRST && command <= CMD_CUSTOM_LAST) {
        CustomMenu_Run(window, command - CMD_CUSTOM_FIRST);
        return 0;
    }
    if (command >= CMD_WINDOW_FIRST && command <= CMD_WINDOW_LAST) {
        WinMenu_Activate(command, -1, nullptr);
        return 0;
    }
    if (command == CMD_MORE_WINDOWS) {
        SelectWinDlg_Show(frame);
        return 0;
    }
    // This wide range is tested last, so the window list and CMD_MORE_WINDOWS win should their ids
    // fall inside it.
    if (command > CMD_CUSTOM_LAST && command <= CMD_SECMOD_LAST) {
        Frame_SecurityCommand(frame, window, command);
        return 0;
    }
    return DefWindowProcA(frame, WM_COMMAND, MAKEWPARAM(command, code), (LPARAM)control);
}

// Greyed by the frame itself while input is blocked.
static const int g_blockedCommands[] = {
    CMD_NEW_WINDOW, CMD_OPEN_URL, CMD_OPEN_LOCAL, CMD_CLOSE, CMD_SAVE_AS, CMD_PRINT, CMD_PAGE_SETUP,
    CMD_EXIT, CMD_COPY, CMD_PASTE, CMD_SELECT_ALL, CMD_FIND, CMD_FIND_AGAIN, CMD_VIEW_SOURCE,
    CMD_PREFERENCES, CMD_BACK, CMD_FORWARD, CMD_HOME, CMD_HISTORY, CMD_HOTLIST, CMD_ADD_TO_HOTLIST,
    CMD_LOAD_IMAGES, CMD_RELOAD, CMD_HELP, CMD_ABOUT, CMD_FIND_FIRST_HIGHLIGHT,
    CMD_FIND_NEXT_HIGHLIGHT,
};

// Refills the window list first, then either greys the blocked commands or lets the document
// window set the item states.
LRESULT Frame_OnInitMenu(HWND frame, HMENU menu)
{
    WinMenu_Fill(frame, menu, nullptr);
    DrawMenuBar(frame);
    WindowRecord *window = Win_FromHwnd(frame);
    if (Progress_GetLevel(window) >= PROGRESS_LEVEL_BLOCK) {
        for (int command : g_blockedCommands)
            EnableMenuItem(menu, (UINT)command, MF_BYCOMMAND | MF_GRAYED);
        // Returning here keeps WM_INITMENU from the document window, which therefore cannot change
        // item states after the greying.
        return 0;
    }
    if (window && window->docWindow)
        return SendMessageA(window->docWindow, WM_INITMENU, (WPARAM)menu, 0);
    return 0;
}

// Reduces the selection to one help key and updates the status bar only when that key changes. All
// window list entries share CMD_WINDOW_FIRST, so moving between two of them changes nothing.
void Frame_OnMenuSelect(HWND frame, HMENU menu, int item, int flags)
{
    int key;
    // Windows signals a closed menu with a null menu and flags of 0xFFFF; the mask also accepts
    // that value sign-extended to -1. For a popup, item is a position and not a command id, so it
    // cannot serve as a key.
    if ((!menu && (flags & 0xFFFF) == 0xFFFF) || (flags & MF_SYSMENU) || (flags & MF_POPUP))
        key = FRAME_HELP_NONE;
    else if (item >= CMD_WINDOW_FIRST && item <= CMD_WINDOW_LAST)
        key = CMD_WINDOW_FIRST;
    else
        key = item & 0xFFFF;
    if (key == g_lastHelpKey) return;
    g_lastHelpKey = key;
    WindowRecord *window = Win_FromHwnd(frame);
    if (key == FRAME_HELP_NONE) {
        BHBar_SetText(window, "");
    } else if (key >= CMD_CUSTOM_FIRST && key <= CMD_CUSTOM_LAST) {
        const char *value = CustomMenu_Value(key - CMD_CUSTOM_FIRST);
        // An entry without a value leaves the previous text standing, though its key is already
        // recorded.
        if (value && value[0]) BHBar_SetText(window, value);
    } else if (key > CMD_CUSTOM_LAST && key <= CMD_SECMOD_LAST) {
        const char *help = SecMod_MenuHelp(key);
        if (help && help[0]) BHBar_SetText(window, help);
    } else {
        // For ordinary commands the help string has the same resource id as the command.
        char text[RES_STRING_SIZE];
        BHBar_SetText(window, Res_LoadString(key, text, sizeof text));
    }
}
