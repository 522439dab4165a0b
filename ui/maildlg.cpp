// The Send Mail window.
#include "ui/maildlg.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/task.h"
#include "protocols/http.h"
#include "protocols/mail.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/master.h"

// Runs the Send Mail form from creation until its text is handed to a mail task. MailDlg_Open
// creates the dialog, whose procedure fills in the recipient, records the caption and margin
// shared by all such windows, and refits the fields when the size changes. MailDlg_Send collects
// the fields as heap strings into a job; once SMTP_Task has started, the job is no longer freed
// here. MailDlg_SetStatus and MailDlg_Close act on the window from outside, so both check that it
// still exists.
static char g_caption[MAILDLG_CAPTION_MAX + 1];
// Distance from a one-line field's right edge to the client edge; -1 until the first window is set
// up.
static int g_rightMargin = -1; // measured once, used by every window

// The recipient is read during WM_INITDIALOG, before CreateDialogParamA returns, so the caller's
// string need not outlive this call.
HWND MailDlg_Open(WindowRecord *, const char *to)
{
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SENDMAIL),
                                     Master_Window(), MailDlg_Proc, (LPARAM)to);
    if (!dialog) return nullptr;
    ErrWin_SetReturnFocus(dialog);
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

void MailDlg_SetStatus(HWND dialog, const char *text)
{
    if (!dialog || !IsWindow(dialog)) return;
    SetWindowTextA(dialog, text && *text ? text : g_caption);
}

void MailDlg_Close(HWND dialog)
{
    // Posted, so the window is destroyed from the message loop and not inside the caller.
    if (dialog && IsWindow(dialog)) PostMessageA(dialog, WM_CLOSE, 0, 0);
}

// A field's rectangle in the window's client coordinates.
static RECT MailDlg_FieldRect(HWND dialog, int id)
{
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // The rectangle is mapped as two points, from the screen (null) to the dialog.
    MapWindowPoints(nullptr, dialog, (POINT *)&r, 2);
    return r;
}

void MailDlg_Resize(HWND dialog, int id)
{
    RECT client, r = MailDlg_FieldRect(dialog, id);
    GetClientRect(dialog, &client);
    // With a client width of 500, a margin of 10 and a field starting at 60, the width is 430.
    int width = client.right - g_rightMargin - r.left;
    if (width < 1) width = 1;
    SetWindowPos(GetDlgItem(dialog, id), nullptr, 0, 0, width, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(GetDlgItem(dialog, id), nullptr, TRUE);
    UpdateWindow(GetDlgItem(dialog, id));
}

static void MailDlg_OnSize(HWND dialog)
{
    static const int kFields[] = {IDC_MAIL_SUBJECT, IDC_MAIL_ATTACHMENT, IDC_MAIL_TO, IDC_MAIL_CC};
    for (int id : kFields) MailDlg_Resize(dialog, id);
    RECT client, body = MailDlg_FieldRect(dialog, IDC_MAIL_BODY);
    GetClientRect(dialog, &client);
    int width = client.right - 2 * GetSystemMetrics(SM_CXFRAME);
    // The body keeps its top: a client height of 300, a top of 120 and a frame of 4 give 176.
    int height = client.bottom - body.top - GetSystemMetrics(SM_CYFRAME);
    HWND field = GetDlgItem(dialog, IDC_MAIL_BODY);
    SetWindowPos(field, nullptr, 0, 0, width > 1 ? width : 1, height > 1 ? height : 1,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(field, nullptr, TRUE);
    UpdateWindow(field);
}

// A field's text as a heap string; line ends become blanks when asked, so
// that a header field cannot start a header of its own.
static char *MailDlg_Field(HWND dialog, int id, int oneLine)
{
    HWND field = GetDlgItem(dialog, id);
    int n = GetWindowTextLengthA(field);
    // The reported length can exceed the real one but never falls short, so n + 1 bytes suffice.
    // The caller frees the string.
    char *text = (char *)Mem_Alloc((size_t)n + 1);
    if (!text) return nullptr;
    GetWindowTextA(field, text, n + 1);
    if (oneLine)
        for (char *p = text; *p; p++)
            if (*p == '\r' || *p == '\n') *p = ' ';
    return text;
}

char *MailDlg_GetAttachment(HWND dialog)
{
    return MailDlg_Field(dialog, IDC_MAIL_ATTACHMENT, 1);
}

MailRecipient *MailDlg_GetRecipients(HWND dialog, int32_t *status)
{
    *status = 0;
    char *to = MailDlg_Field(dialog, IDC_MAIL_TO, 1), *cc = MailDlg_Field(dialog, IDC_MAIL_CC, 1);
    // The 2 is for the comma and the terminator: "abc" and "de" need 7 bytes. An empty Cc leaves a
    // trailing comma for the parser.
    size_t n = (to ? strlen(to) : 0) + (cc ? strlen(cc) : 0) + 2;
    char *both = to && cc ? (char *)Mem_Alloc(n) : nullptr;
    MailRecipient *list = nullptr;
    if (both) {
        snprintf(both, n, "%s,%s", to, cc);
        list = Mail_ParseRecipients(both, status);
    }
    Mem_Free(to);
    Mem_Free(cc);
    Mem_Free(both);
    return list;
}

char *MailDlg_BuildMessage(HWND dialog)
{
    char *to = MailDlg_Field(dialog, IDC_MAIL_TO, 1), *cc = MailDlg_Field(dialog, IDC_MAIL_CC, 1);
    char *subject = MailDlg_Field(dialog, IDC_MAIL_SUBJECT, 1);
    char *body = MailDlg_Field(dialog, IDC_MAIL_BODY, 0);
    char *text = nullptr;
    if (to && cc && subject && body) {
        // The fixed header text and line ends come to 39 characters, so the 100 spare bytes also
        // cover the terminator.
        size_t size = strlen(to) + strlen(cc) + strlen(subject) + strlen(body) +
                      strlen(HTTP_USER_AGENT) + 100;
        text = (char *)Mem_Alloc(size);
        if (text) {
            // SMTP ends every line with CR LF, the headers' too.
            int n = snprintf(text, size, "To: %s\r\n", to);
            // n is the offset where the next header starts; an empty Cc writes no header at all.
            if (*cc) n += snprintf(text + n, size - (size_t)n, "Cc: %s\r\n", cc);
            // The empty line after X-Mailer separates the headers from the body.
            snprintf(text + n, size - (size_t)n, "Subject: %s\r\nX-Mailer: %s\r\n\r\n%s\r\n",
                     subject, HTTP_USER_AGENT, body);
        }
    }
    Mem_Free(to);
    Mem_Free(cc);
    Mem_Free(subject);
    Mem_Free(body);
    return text;
}

int MailDlg_Send(HWND dialog)
{
    int32_t status = 0;
    MailRecipient *recipients = MailDlg_GetRecipients(dialog, &status);
    if (!recipients) return 0; // none, or an invalid one already reported
    MailJob *job = (MailJob *)Mem_Calloc(1, sizeof *job);
    if (job) {
        job->result = (int32_t *)Mem_Calloc(1, sizeof *job->result);
        job->sender = Str_Dup(g_Prefs.emailAddress);
        job->server = Str_Dup(g_Prefs.mailServer);
        job->text = MailDlg_BuildMessage(dialog);
        job->fileName = MailDlg_GetAttachment(dialog);
        // From here the recipients belong to the job and are released with its fields.
        job->recipients = recipients;
        job->dialog = dialog;
    }
    // Task_Start is tested last, so a task is tried only with a complete job.
    if (!job || !job->result || !job->sender || !job->server || !job->text || !job->fileName ||
        !Task_Start(SMTP_Task, job, nullptr)) {
        if (job) {
            // The form stays open after a failed start, so the job forgets it before its fields
            // are released.
            job->dialog = nullptr;
            SMTP_FreeJobFields(nullptr, job);
        } else {
            // Without a job nothing else owns the list.
            Mail_FreeRecipients(recipients);
        }
        Mem_Free(job);
        return 0;
    }
    return 1;
}

static BOOL MailDlg_OnInitDialog(HWND dialog, const char *to)
{
    App_ActiveDialog = dialog;
    if (to) SetDlgItemTextA(dialog, IDC_MAIL_TO, to);
    if (g_rightMargin < 0) {
        RECT client, subject = MailDlg_FieldRect(dialog, IDC_MAIL_SUBJECT);
        GetClientRect(dialog, &client);
        g_rightMargin = client.right - subject.right;
    }
    // Saved before a status text can replace it, so that MailDlg_SetStatus can put it back.
    GetWindowTextA(dialog, g_caption, (int)sizeof g_caption);
    return TRUE;
}

INT_PTR CALLBACK MailDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return MailDlg_OnInitDialog(dialog, (const char *)lParam);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_SIZE:
        // A minimized window has no client area, and fitting to it would shrink the fields to one
        // pixel.
        if (wParam != SIZE_MINIMIZED) MailDlg_OnSize(dialog);
        return TRUE;
    case WM_PAINT:
        if (!IsIconic(dialog)) return FALSE;
        App_PaintMinimizedIcon(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_MAIL_SEND: MailDlg_Send(dialog); return TRUE;
        case IDCANCEL: DestroyWindow(dialog); return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_NCDESTROY:
        // Another dialog may have become the active one meanwhile; its handle must stay.
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        return FALSE;
    default: return FALSE;
    }
}
