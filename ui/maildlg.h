// The Send Mail window: a modeless, resizable window that composes a mail
// and hands it to the mail task, showing the task's progress in its caption.
#ifndef CORVEX_UI_MAILDLG_H
#define CORVEX_UI_MAILDLG_H

#include <windows.h>

struct WindowRecord;

// Opens a Send Mail window with the recipient filled in; none when it
// cannot be made.
HWND MailDlg_Open(WindowRecord *window, const char *to);
// The caption's status text ("" restores the caption).
void MailDlg_SetStatus(HWND dialog, const char *text);
// Closes the window once its mail has gone.
void MailDlg_Close(HWND dialog);

#endif
