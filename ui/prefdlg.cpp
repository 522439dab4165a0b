// The Preferences dialog frame, the Set Color palette and Select Directory.
#include "ui/prefdlg.h"

#include <commdlg.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/saveas.h"
#include "ui/winlist.h"

struct PrefDlgState {
    int shown;
    HWND pages[PREF_PAGE_COUNT];
};

static const struct {
    const char *name;
    int dialog;
    DLGPROC proc;
} k_Pages[PREF_PAGE_COUNT] = {
    {"Display", IDD_PREF_DISPLAY, PrefPage_DisplayProc},
    {"Fonts", IDD_PREF_FONTS, PrefPage_FontsProc},
    {"Colors", IDD_PREF_COLORS, PrefPage_ColorsProc},
    {"Cache", IDD_PREF_CACHE, PrefPage_CacheProc},
    {"Proxies", IDD_PREF_PROXIES, PrefPage_ProxiesProc},
    {"Miscellaneous", IDD_PREF_MISC, PrefPage_MiscProc},
};

static HWND g_prefDialog;
static int g_lastPage;

HWND PrefDlg_Window(void)
{
    return g_prefDialog;
}

static PrefDlgState *PrefDlg_State(void)
{
    return g_prefDialog ? (PrefDlgState *)GetWindowLongPtrA(g_prefDialog, DWLP_USER) : nullptr;
}

HWND PrefDlg_Page(int index)
{
    PrefDlgState *s = PrefDlg_State();
    return s && index >= 0 && index < PREF_PAGE_COUNT ? s->pages[index] : nullptr;
}

static void PrefDlg_Switch(PrefDlgState *s, int index)
{
    if (index < 0 || index >= PREF_PAGE_COUNT) return;
    if (s->pages[s->shown]) ShowWindow(s->pages[s->shown], SW_HIDE);
    s->shown = index;
    g_lastPage = index;
    if (s->pages[index]) {
        ShowWindow(s->pages[index], SW_SHOW);
        SetFocus(s->pages[index]);
    }
}

void PrefDlg_ShowPage(int index)
{
    PrefDlgState *s = PrefDlg_State();
    if (!s) return;
    SendDlgItemMessageA(g_prefDialog, IDC_PREF_PAGES, CB_SETCURSEL, (WPARAM)index, 0);
    PrefDlg_Switch(s, index);
}

static BOOL PrefDlg_OnInitDialog(HWND dialog, PrefDlgState *s)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)s);
    g_prefDialog = dialog;
    App_ActiveDialog = dialog;
    HWND list = GetDlgItem(dialog, IDC_PREF_PAGES);
    for (const auto &page : k_Pages) SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)page.name);
    SendMessageA(list, CB_SETCURSEL, (WPARAM)g_lastPage, 0);
    for (int i = 0; i < PREF_PAGE_COUNT; i++) {
        s->pages[i] = CreateDialogParamA(GetModuleHandleA(nullptr),
                                         MAKEINTRESOURCEA(k_Pages[i].dialog), dialog,
                                         k_Pages[i].proc, 0);
        if (!s->pages[i]) break;
        SetWindowPos(s->pages[i], nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    s->shown = g_lastPage;
    if (s->pages[s->shown]) {
        ShowWindow(s->pages[s->shown], SW_SHOW);
        SetFocus(s->pages[s->shown]);
    }
    return FALSE;
}

static INT_PTR CALLBACK PrefDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    PrefDlgState *s = (PrefDlgState *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: return PrefDlg_OnInitDialog(dialog, (PrefDlgState *)lParam);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_COMMAND:
        if (!s) return TRUE;
        switch (LOWORD(wParam)) {
        case IDC_PREF_PAGES:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                PrefDlg_Switch(s, (int)SendMessageA((HWND)lParam, CB_GETCURSEL, 0, 0));
            break;
        case IDOK:
            for (HWND page : s->pages)
                if (page) SendMessageA(page, PREF_MSG_APPLY, 0, 0);
            Pref_Save();
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
        }
        return TRUE;
    case WM_CLOSE:
        EnableWindow(dialog, FALSE);
        Win_EnableAll(1, 1);
        DestroyWindow(dialog);
        return TRUE;
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        Mem_Free(s);
        g_prefDialog = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

void PrefDlg_Show(HWND frame)
{
    if (g_prefDialog) {
        Win_Activate(g_prefDialog);
        return;
    }
    PrefDlgState *s = (PrefDlgState *)Mem_Calloc(1, sizeof *s);
    if (!s) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    // The semaphore is taken here, so that closing has one to give back.
    if (!Win_EnableAll(0, 1)) {
        Mem_Free(s);
        return;
    }
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PREF), frame,
                                     PrefDlg_Proc, (LPARAM)s);
    if (!dialog) {
        Mem_Free(s);
        Win_EnableAll(1, 1);
        Err_Report(nullptr, MSG_NO_DIALOG, "Preferences", nullptr);
    }
}

// ---------------------------------------------------------------- Set Color

static const uint32_t k_Palette[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

struct ColorDlgState {
    HWND owner;
    int buttonId;
    int answerId;
    int selected;
    uint32_t initial;
};

uint32_t ColorDlg_PaletteColor(int buttonId)
{
    int i = buttonId - IDC_SET_COLOR_FIRST;
    return i >= 0 && i < 16 ? k_Palette[i] : 0;
}

static void ColorDlg_Draw(const DRAWITEMSTRUCT *item)
{
    RECT r = item->rcItem;
    FillRect(item->hDC, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    if (item->itemState & ODS_FOCUS) FrameRect(item->hDC, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
    InflateRect(&r, -2, -2);
    HBRUSH brush = CreateSolidBrush(ColorDlg_PaletteColor((int)item->CtlID));
    FillRect(item->hDC, &r, brush);
    DeleteObject(brush);
}

static INT_PTR CALLBACK ColorDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    ColorDlgState *s = (ColorDlgState *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: {
        s = (ColorDlgState *)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)s);
        App_ActiveDialog = dialog;
        if (s->owner) EnableWindow(s->owner, FALSE);
        s->selected = 0;
        for (int i = 0; i < 16; i++)
            if (k_Palette[i] == s->initial) {
                s->selected = i;
                break;
            }
        SetFocus(GetDlgItem(dialog, IDC_SET_COLOR_FIRST + s->selected));
        return FALSE;
    }
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_DRAWITEM: ColorDlg_Draw((const DRAWITEMSTRUCT *)lParam); return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (!s) return TRUE;
        if (id >= IDC_SET_COLOR_FIRST && id <= IDC_SET_COLOR_LAST) {
            s->selected = id - IDC_SET_COLOR_FIRST;
            SetFocus(GetDlgItem(dialog, id));
        } else if (id == IDOK) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else if (id == IDCANCEL) {
            s->answerId = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    }
    case WM_CLOSE:
        if (s && s->owner) EnableWindow(s->owner, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (s) {
            if (s->owner)
                PostMessageA(s->owner, DLG_MSG_ANSWER, (WPARAM)s->answerId,
                             (LPARAM)k_Palette[s->selected]);
            Mem_Free(s);
        }
        return FALSE;
    default: return FALSE;
    }
}

HWND ColorDlg_Show(HWND owner, int buttonId, uint32_t initial)
{
    ColorDlgState *s = (ColorDlgState *)Mem_Calloc(1, sizeof *s);
    HWND dialog = nullptr;
    if (s) {
        s->owner = owner;
        s->buttonId = s->answerId = buttonId;
        s->initial = initial;
        dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SET_COLOR),
                                    GetAncestor(owner, GA_ROOT), ColorDlg_Proc, (LPARAM)s);
        if (!dialog) Mem_Free(s);
    }
    if (!dialog) Err_Report(nullptr, MSG_NO_DIALOG, "Set Color", nullptr);
    return dialog;
}

// --------------------------------------------------------- Select Directory

int Dir_Choose(HWND owner, char *directory)
{
    char filter[128];
    Dlg_LoadFilter(59, filter, sizeof filter);
    char title[RES_STRING_SIZE];
    Res_LoadString(MSG_SELECT_DIRECTORY, title, sizeof title);
    char file[MAX_PATH] = "not.txt";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = directory && directory[0] ? directory : nullptr;
    ofn.lpstrTitle = title;
    ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_SELECT_DIRECTORY);
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLETEMPLATE;
    if (!GetOpenFileNameA(&ofn)) return 0;
    char *slash = strrchr(file, '\\');
    if (slash) *slash = '\0';
    if (directory) Str_Copy(directory, file, MAX_PATH - 1);
    return 1;
}
