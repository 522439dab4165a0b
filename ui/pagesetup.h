// The modeless Page Setup dialog: margins and header and footer texts.
#ifndef CORVEX_UI_PAGESETUP_H
#define CORVEX_UI_PAGESETUP_H

#include <windows.h>

struct PageSetup;

// Opens the dialog on the record (OK copies the edits over it and saves the
// settings), or brings the open one to the front.
void PageSetup_Open(HWND owner, PageSetup *setup);
// The open dialog, or none.
HWND PageSetup_Window(void);

#endif
