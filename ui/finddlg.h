// The modeless Find dialog and the searches it starts in a window's
// current document.
#ifndef CORVEX_UI_FINDDLG_H
#define CORVEX_UI_FINDDLG_H

struct WindowRecord;

// Searches for the dialog's text from after the selection start -> 1 when
// found (selected and scrolled to), else 0.
int Find_Text(WindowRecord *window);
// Selects the next (direction 0) or previous (1) highlighted stretch.
int Find_Highlight(WindowRecord *window, int direction);
void FindDlg_Show(WindowRecord *window);

#endif
