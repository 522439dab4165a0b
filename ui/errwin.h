// Where reported messages go: the window's Errors window, or the pending
// text while no browser window can show them.
#ifndef CORVEX_UI_ERRWIN_H
#define CORVEX_UI_ERRWIN_H

struct WindowRecord;

// Shows one formatted message for the window (none: the active browser).
void ErrWin_AddText(WindowRecord *window, const char *text);
// The record that receives messages reported without a window, or none.
WindowRecord *ErrWin_ActiveBrowser(void);

// Messages kept while no window shows them, each followed by CR LF; none
// when empty.
const char *ErrWin_PendingText(void);
// Drops the pending text.
void ErrWin_FreePending(void);
// The record the last message was meant for (none for no window).
WindowRecord *ErrWin_LastTarget(void);

#endif
