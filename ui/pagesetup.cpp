// The modeless Page Setup dialog. It edits a copy of a page setup record;
// only OK copies the edits over the record and saves the settings.
#include "ui/pagesetup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/err.h"
#include "core/prefs.h"
#include "core/str.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"

namespace {

struct PageSetupDlg {
    PageSetup edit;
    PageSetup *live;
    int confirmed;
    HWND window;
};

PageSetupDlg g_dlg;

const int kMarginIds[4] = {IDC_PAGE_MARGIN_LEFT, IDC_PAGE_MARGIN_RIGHT, IDC_PAGE_MARGIN_TOP,
                           IDC_PAGE_MARGIN_BOTTOM};
const int kTextIds[4] = {IDC_PAGE_HEADER_LEFT, IDC_PAGE_HEADER_RIGHT, IDC_PAGE_FOOTER_LEFT,
                         IDC_PAGE_FOOTER_RIGHT};

float *Margin(PageSetup *s, int i)
{
    float *margins[4] = {&s->marginLeft, &s->marginRight, &s->marginTop, &s->marginBottom};
    return margins[i];
}

char *Text(PageSetup *s, int i)
{
    char *texts[4] = {s->headerLeft, s->headerRight, s->footerLeft, s->footerRight};
    return texts[i];
}

void PageSetup_OnInit(HWND dialog)
{
    g_dlg.window = dialog;
    for (int i = 0; i < 4; i++) {
        char number[64];
        snprintf(number, sizeof number, "%4.2f", (double)*Margin(&g_dlg.edit, i));
        SetDlgItemTextA(dialog, kMarginIds[i], number);
        SendDlgItemMessageA(dialog, kTextIds[i], EM_LIMITTEXT, PREF_PAGE_TEXT_SIZE - 1, 0);
        SetDlgItemTextA(dialog, kTextIds[i], Text(&g_dlg.edit, i));
    }
}

void PageSetup_Read(HWND dialog)
{
    for (int i = 0; i < 4; i++) {
        char number[64] = "";
        GetDlgItemTextA(dialog, kMarginIds[i], number, sizeof number);
        *Margin(&g_dlg.edit, i) = (float)atof(number);
        GetDlgItemTextA(dialog, kTextIds[i], Text(&g_dlg.edit, i), PREF_PAGE_TEXT_SIZE);
    }
}

void PageSetup_Close(HWND dialog)
{
    EnableWindow(dialog, FALSE);
    Win_EnableAll(1, 1);
    DestroyWindow(dialog);
}

INT_PTR CALLBACK PageSetup_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        PageSetup_OnInit(dialog);
        return TRUE;
    case WM_ACTIVATE:
        App_ActiveDialog = LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog;
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            PageSetup_Read(dialog);
            g_dlg.confirmed = 1;
            PageSetup_Close(dialog);
            return TRUE;
        case IDCANCEL:
            g_dlg.confirmed = 0;
            PageSetup_Close(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        g_dlg.confirmed = 0;
        PageSetup_Close(dialog);
        return TRUE;
    case WM_DESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (g_dlg.window == dialog) {
            g_dlg.window = nullptr;
            if (g_dlg.confirmed && g_dlg.live) {
                *g_dlg.live = g_dlg.edit;
                Pref_Save();
            }
            g_dlg.confirmed = 0;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

HWND PageSetup_Window(void)
{
    return g_dlg.window;
}

void PageSetup_Open(HWND owner, PageSetup *setup)
{
    if (!setup) return;
    g_dlg.edit = *setup;
    g_dlg.live = setup;
    if (g_dlg.window) {
        SetActiveWindow(g_dlg.window);
        BringWindowToTop(g_dlg.window);
        return;
    }
    if (!Win_EnableAll(0, 1)) return;
    g_dlg.confirmed = 0;
    HWND dialog = CreateDialogParamA(g_App.instance, MAKEINTRESOURCEA(IDD_PAGE_SETUP), owner,
                                     PageSetup_Proc, 0);
    if (!dialog) {
        // Nothing will close it: give the windows and the semaphore back.
        DWORD code = GetLastError();
        g_dlg.window = nullptr;
        Win_EnableAll(1, 1);
        SetLastError(code);
        Err_ReportWithLastError(nullptr, MSG_NO_DIALOG, "Page Setup", nullptr);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}
