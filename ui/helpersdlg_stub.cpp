// Stand-in until the dialog exists: it does not open.
#include "ui/helpersdlg.h"

void HelpersDlg_Show(HWND) {}
