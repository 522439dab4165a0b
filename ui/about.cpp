// The About box and the Copyright Information dialog.
#include "ui/about.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/winlist.h"

enum { COPYRIGHT_MAX = 32000 };

// Null exactly while no box is open, which is how About_Show tells whether to make one or bring
// the present one forward.
static HWND g_about;
// Owned here from About_Show until the box is destroyed, or until opening it fails. Null when the
// bitmap could not be loaded, in which case both sizes are 0.
static HBITMAP g_picture;
static int g_pictureWidth, g_pictureHeight;

HWND About_Window(void)
{
    return g_about;
}

// Appends the file name directly, without adding a separator. Returns 0 when the two do not fit;
// the test is >= because the closing NUL needs a byte too. The caller's buffer must hold
// PREF_PATH_SIZE bytes.
static int About_CopyrightPath(char *path)
{
    Path_GetProgramDir(path);
    if (strlen(path) + strlen(ABOUT_COPYRIGHT_FILE) >= PREF_PATH_SIZE) return 0;
    strcat(path, ABOUT_COPYRIGHT_FILE);
    return 1;
}

static int About_HasCopyright(void)
{
    char path[PREF_PATH_SIZE];
    if (!About_CopyrightPath(path)) return 0;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void About_Show(HWND owner)
{
    if (g_about) {
        Win_Activate(g_about);
        return;
    }
    // Loaded before the dialog exists, because WM_INITDIALOG runs inside CreateDialogParamA and
    // lays out the box from the picture's size.
    g_picture = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_ABOUT));
    BITMAP info;
    if (g_picture && GetObjectA(g_picture, sizeof info, &info)) {
        g_pictureWidth = info.bmWidth;
        g_pictureHeight = info.bmHeight;
    } else {
        g_pictureWidth = g_pictureHeight = 0;
    }
    // The box is modeless, so the other windows are disabled to make it behave as a modal one.
    // Every way out from here on must enable them again.
    if (!Win_EnableAll(0, 1)) {
        if (g_picture) DeleteObject(g_picture);
        g_picture = nullptr;
        return;
    }
    g_about = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT), owner,
                                 About_DlgProc, 0);
    if (!g_about) {
        Err_Report(nullptr, MSG_NO_DIALOG, "About ___VENDOR___ ___APP___", nullptr);
        Win_EnableAll(1, 1);
        if (g_picture) DeleteObject(g_picture);
        g_picture = nullptr;
    }
}

static void About_Place(HWND dialog, int id, int x, int y, int w, int h)
{
    SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Lays out the picture on the left and a column of controls to its right, 6 pixels from the
// picture and from the edge. With a picture 200 wide and buttons 75 wide the client area is 287,
// and the buttons run from 206 to 281.
BOOL About_OnInitDialog(HWND dialog)
{
    // Set here already, as CreateDialogParamA has not returned yet.
    g_about = dialog;
    App_ActiveDialog = dialog;
    char text[RES_STRING_SIZE + 64];
    snprintf(text, sizeof text, Res_GetString(MSG_ABOUT_CAPTION), APP_TITLE);
    SetWindowTextA(dialog, text);

    int W = g_pictureWidth, H = g_pictureHeight;
    RECT ok;
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    int w = ok.right - ok.left, h = ok.bottom - ok.top;
    // The version line and the buttons need room even without a picture.
    if (H < 3 * h + 24) H = 3 * h + 24;
    RECT outer = {0, 0, W + w + 12, H};
    // Turns the client size into the window size for the dialog's own styles. Left and top become
    // negative, so the size has to be taken as a difference.
    AdjustWindowRectEx(&outer, (DWORD)GetWindowLongA(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(dialog, GWL_EXSTYLE));
    int cx = outer.right - outer.left, cy = outer.bottom - outer.top;
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - cx) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - cy) / 2, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);

    About_Place(dialog, IDOK, W + 6, 6, w, h);
    if (About_HasCopyright()) {
        About_Place(dialog, IDC_ABOUT_COPYRIGHT, W + 6, h + 12, w, h);
        About_Place(dialog, IDC_ABOUT_SUPPORT, W + 6, 2 * h + 18, w, h);
    } else {
        // Without the file there is nothing to open, so the button is hidden and the support
        // button moves up into its place.
        ShowWindow(GetDlgItem(dialog, IDC_ABOUT_COPYRIGHT), SW_HIDE);
        About_Place(dialog, IDC_ABOUT_SUPPORT, W + 6, h + 12, w, h);
    }
    About_Place(dialog, IDC_ABOUT_VERSION, W + 6, H - 6 - h, w, h);
    snprintf(text, sizeof text, Res_GetString(MSG_ABOUT_VERSION), ABOUT_VERSION);
    SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, text);
    return TRUE;
}

void About_DrawBitmap(HDC dc)
{
    if (!g_picture) return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, g_picture);
    BitBlt(dc, 0, 0, g_pictureWidth, g_pictureHeight, memory, 0, 0, SRCCOPY);
    // The bitmap must be out of the device context again, since DeleteObject fails on one that is
    // still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void About_OnPaint(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    About_DrawBitmap(dc);
    EndPaint(dialog, &ps);
}

void About_OnCommand(HWND dialog, int id)
{
    switch (id) {
    case IDOK:
    // Posted, not sent, so the box is destroyed only after this command has been handled.
    case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    case IDC_ABOUT_SUPPORT: SupportInfo_Show(dialog); break;
    case IDC_ABOUT_COPYRIGHT: CopyrightDlg_Show(dialog); break;
    }
}

INT_PTR CALLBACK About_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return About_OnInitDialog(dialog);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    // Claims the erasing as done, because WM_PAINT fills the whole client area itself; erasing
    // first would only flicker.
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT: About_OnPaint(dialog); return TRUE;
    case WM_CTLCOLORSTATIC:
        SetBkMode((HDC)wParam, TRANSPARENT);
        // For this message the dialog procedure returns the brush itself. It is the one the
        // background is painted with, and as a stock object it needs no freeing.
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_SETCURSOR:
        // A click on the box while Support Information holds it disabled.
        if (!IsWindowEnabled(dialog) && LOWORD(lParam) == (WORD)HTERROR &&
            (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN)) {
            Win_BringEnabledForward(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND: About_OnCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_CLOSE:
        EnableWindow(dialog, FALSE);
        // Before DestroyWindow, so that Windows finds an enabled window of this program to
        // activate and does not turn to another program.
        Win_EnableAll(1, 1);
        DestroyWindow(dialog);
        return TRUE;
    // Comes at the end of the window's life however it was destroyed, so the picture is freed and
    // the pointers are cleared here and not in WM_CLOSE. About_Show can then open a new box.
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (g_picture) DeleteObject(g_picture);
        g_picture = nullptr;
        g_about = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

// ---------------------------------------------------------------- Copyright

BOOL CopyrightDlg_OnInitDialog(HWND dialog, const char *text)
{
    SetDlgItemTextA(dialog, IDC_COPYRIGHT_TEXT, text ? text : "");
    SetFocus(GetDlgItem(dialog, IDOK));
    // FALSE tells the dialog manager to keep the focus that was just set.
    return FALSE;
}

void CopyrightDlg_OnCommand(HWND dialog, int id)
{
    if (id == IDOK) EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK CopyrightDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return CopyrightDlg_OnInitDialog(dialog, (const char *)lParam);
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_COMMAND: CopyrightDlg_OnCommand(dialog, LOWORD(wParam)); return TRUE;
    default: return FALSE;
    }
}

void CopyrightDlg_Show(HWND owner)
{
    char path[PREF_PATH_SIZE];
    // Binary mode keeps the CR LF pairs as they are in the file. A path that is too long and a
    // file that will not open end in the same message.
    FILE *file = About_CopyrightPath(path) ? fopen(path, "rb") : nullptr;
    if (!file) {
        MessageBoxA(owner, "The copyright information file could not be opened.",
                    "Copyright Information", MB_OK | MB_ICONSTOP);
        return;
    }
    // Zeroed and one byte longer than the most that is read, so the text is terminated even when
    // the file fills it.
    char *text = (char *)Mem_Calloc(1, COPYRIGHT_MAX + 1);
    if (!text) {
        fclose(file);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    fread(text, 1, COPYRIGHT_MAX, file);
    fclose(file);
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_COPYRIGHT), owner,
                    CopyrightDlg_Proc, (LPARAM)text);
    // DialogBoxParamA returns only when the dialog has ended, so nothing in it uses the text any
    // more.
    Mem_Free(text);
}
