// Printing a browser window's document: the print dialog, the print job
// with its progress dialog and abort procedure, and the page printer with
// its headers and footers.
#ifndef CORVEX_UI_PRINT_H
#define CORVEX_UI_PRINT_H

#include <stdint.h>
#include <windows.h>

struct FormattedDoc;
struct PrintArea;
struct WindowRecord;

// Prints the window's document, the pages drawn by the callback.
typedef void (*PrintPagesFn)(HDC printer, WindowRecord *window);
void Print_Document(WindowRecord *window, PrintPagesFn pages);
// The page printer for documents.
void Print_Pages(HDC printer, WindowRecord *window);
// A copy of the window's document laid out for a page of width by height
// pixels at the resolutions, with the printable area of the page setup;
// none without a document or memory. Print_FreeCopy frees it.
FormattedDoc *Print_LayOutCopy(WindowRecord *window, int width, int height, int resX, int resY,
                               PrintArea *area);
void Print_FreeCopy(FormattedDoc *copy);
// The printer device context chosen in the print dialog, or none.
HDC Print_GetPrinterDC(WindowRecord *window, HWND owner);
// Runs the print dialog with every window disabled -> nonzero when the user
// confirmed; with returnDC the kept record then holds the device context.
int Print_RunDialog(WindowRecord *window, HWND owner, int returnDC);
// Frees the kept print dialog record and its handles.
void Print_FreeDialogData(void);
// 1 when a printer is installed; else 0, and the Errors window says that
// the window cannot be printed (asked without the print dialog, which
// would hold everything behind a box of its own).
int Print_CheckPrinter(WindowRecord *window);
// Starts and decorates the next page -> 1, 0 when the page lies outside the
// chosen range (nothing started), -1 when the job was cancelled.
int Print_HeaderFooter(WindowRecord *window, int top, int left, int bottom, int right,
                       int pageHeight);
// The text with its codes expanded, in a buffer valid until the next call.
const char *Print_ExpandCodes(WindowRecord *window, const char *text);
// Ends the page -> 1, or 0 when the job was cancelled.
int Print_EndPage(void);

// What a window record shows while one page is painted instead.
struct PrintSavedState {
    int32_t scrollX;
    int32_t scrollY;
    HDC dc;
    FormattedDoc *doc;
};
void Print_SetupPageDC(WindowRecord *window, PrintSavedState *saved, HDC printer, int resX,
                       int resY, FormattedDoc *copy);
void Print_RestoreWindowState(WindowRecord *window, const PrintSavedState *saved);
// The page count of the job, for the progress dialog and "&P".
void Print_SetPageCount(int32_t count);

#endif
