// Stand-in until the dialog exists: it does not open.
#include "ui/prefdlg.h"

void PrefDlg_Show(HWND) {}
