// The file-type dialogs: Helpers lists the known types and adds, edits and
// deletes them; Configure File Type edits one type.
#ifndef CORVEX_UI_HELPERSDLG_H
#define CORVEX_UI_HELPERSDLG_H

#include <stddef.h>
#include <windows.h>

struct MimeType;

// Opens Helpers holding the modal-dialog semaphore, or brings the open one
// (or the dialog it waits for) to the front.
void HelpersDlg_Show(HWND frame);
// The open Helpers dialog, or none.
HWND HelpersDlg_Window(void);

// Opens Configure File Type on the record (add mode: a zeroed record). Its
// answer is DLG_MSG_ANSWER to the owner: wParam 1 for OK (the record then
// holds the edited type), 0 for Cancel; lParam the edited working record.
// The record must stay valid until the answer is posted.
void FileTypeDlg_Show(HWND owner, MimeType *record, int add);

// The helper command for a chosen program: its path (quoted when it holds a
// blank) and " %s". 0 when it does not fit size - 1 characters.
int FileTypeDlg_HelperCommand(char *buffer, size_t size, const char *program);

#endif
