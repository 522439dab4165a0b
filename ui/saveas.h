// The common Save As dialog with a filter list per kind of file, and the
// open-file dialog.
#ifndef CORVEX_UI_SAVEAS_H
#define CORVEX_UI_SAVEAS_H

#include <windows.h>

enum {
    SAVEAS_HTML = 1,
    SAVEAS_ALL_FILES = 2,
    SAVEAS_HTML_OR_TEXT = 3,
    SAVEAS_GIF = 4,
    SAVEAS_JPEG = 5,
    SAVEAS_AU = 6,
    SAVEAS_AIFF = 7,
    SAVEAS_TEXT = 8,
    SAVEAS_NAME_SIZE = 261  // characters of a file name buffer
};

// Asks for a file name to save to: fileName (at least 261 characters) holds
// the initial name and receives the chosen path -> the chosen filter index
// (from 1), or -1 when cancelled or refused. directory: none for the one
// remembered from the last dialog.
int Dlg_SaveAs(HWND owner, const char *directory, char *fileName, int kind, const char *title);
// A filter string resource ("name|pattern|" pairs) with its separators
// made NULs and a final double NUL, in buffer (size bytes) -> the buffer.
const char *Dlg_LoadFilter(int id, char *buffer, size_t size);
// The filter resource of a kind, with its separators made NULs and a final
// double NUL, in buffer (size bytes) -> the buffer.
const char *Dlg_SaveAsFilter(int kind, char *buffer, size_t size);
// The flags the dialog is run with.
DWORD Dlg_SaveAsFlags(void);

// Asks for an existing file with the filter and title string resources,
// starting in directory (MAX_PATH bytes; the program's directory while
// empty) with the filter at *filterIndex (from 1) -> 1 with the path in file
// (MAX_PATH bytes) and its directory and filter kept for the next time, or 0
// when cancelled.
int Dlg_OpenFile(HWND owner, int filterId, int titleId, char *directory, int *filterIndex,
                 char *file);

#endif
