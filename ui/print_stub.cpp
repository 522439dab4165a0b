// Stand-in until printing exists: there is no printer, and page setup does
// not open.
#include "ui/print.h"

void Print_Document(WindowRecord *, PrintPagesFn) {}
void Print_Pages(HDC, WindowRecord *) {}
void PageSetup_Open(HWND) {}
