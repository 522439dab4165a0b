// Printing and page setup.
#ifndef CORVEX_UI_PRINT_H
#define CORVEX_UI_PRINT_H

#include <windows.h>

struct WindowRecord;

// Prints the window's document, the pages drawn by the callback.
typedef void (*PrintPagesFn)(HDC printer, WindowRecord *window);
void Print_Document(WindowRecord *window, PrintPagesFn pages);
void Print_Pages(HDC printer, WindowRecord *window);
// The Page Setup dialog.
void PageSetup_Open(HWND frame);

#endif
