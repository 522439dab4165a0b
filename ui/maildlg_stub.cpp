// Stand-in until the Send Mail window exists: no window can be opened, and
// a mail task without one has no caption to show its progress in.
#include "ui/maildlg.h"

HWND MailDlg_Open(WindowRecord *, const char *)
{
    return nullptr;
}

void MailDlg_SetStatus(HWND, const char *) {}

void MailDlg_Close(HWND) {}
