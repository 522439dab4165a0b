// The Open Local dialog: opens a local file in the frame.
#ifndef CORVEX_UI_OPENLOCAL_H
#define CORVEX_UI_OPENLOCAL_H

#include <windows.h>

// A file of the computer opened in the frame's window (a new window for
// none). Holds the modal-dialog semaphore while the chooser is up.
void OpenLocal_Show(HWND frame);
// The directory the next chooser starts in (none before the first use).
const char *OpenLocal_LastDirectory(void);

#endif
