// The Send Mail window: a modeless, resizable form that composes a mail and
// hands it to the mail task, showing the task's progress in its caption.
#ifndef CORVEX_UI_MAILDLG_H
#define CORVEX_UI_MAILDLG_H

#include <stdint.h>
#include <windows.h>

struct MailRecipient;
struct WindowRecord;

enum { MAILDLG_CAPTION_MAX = 32 };

// Opens a Send Mail window with the recipient filled in; none when it
// cannot be made.
HWND MailDlg_Open(WindowRecord *window, const char *to);
INT_PTR CALLBACK MailDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Starts a mail task for the form: 1 when one was started.
int MailDlg_Send(HWND dialog);
// The caption's status text ("" puts the caption back).
void MailDlg_SetStatus(HWND dialog, const char *text);
// Closes the window once its mail has gone.
void MailDlg_Close(HWND dialog);
// Stretches a one-line field to the window's width.
void MailDlg_Resize(HWND dialog, int id);
char *MailDlg_GetAttachment(HWND dialog);
// The recipients of To and Cc; none when there are none (*status 0), or
// after reporting an invalid one (*status -1).
MailRecipient *MailDlg_GetRecipients(HWND dialog, int32_t *status);
char *MailDlg_BuildMessage(HWND dialog);

#endif
