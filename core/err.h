// Telling the user about failures. Every text is a string-table message
// chosen by number, filled with up to two strings; it goes to the window's
// Errors window and never stops the tasks. For a window driven by a DDE
// client nothing is shown and an error code is kept for the client instead.
#ifndef CORVEX_CORE_ERR_H
#define CORVEX_CORE_ERR_H

struct LoadContext;

enum {
    ERR_TEXT_MAX = 4095,        // longest formatted message
    ERR_SYSTEM_TEXT_MAX = 1023, // longest system failure report
};

// Codes kept in a DDE-driven window for the client's open result.
enum {
    ERR_DDE_NOT_FOUND = -3,
    ERR_DDE_SAVE_FAILED = -4,
    ERR_DDE_FAILED = -16
};

// The one way to tell a failure. Window, first and second may be none.
void Err_Report(LoadContext *window, int id, const char *first, const char *second);
// Shows the message at once (Err_FormatAndShow).
void Err_Show(LoadContext *window, int id, const char *first, const char *second);
// Formats the message and hands it to the Errors window of the window, or of
// the running task's window when none is given.
void Err_FormatAndShow(LoadContext *window, int id, const char *first, const char *second);
// A failure of the system itself: the message prefixed with the last system
// error code (message 143); message 20054 gets no prefix.
void Err_ReportWithLastError(LoadContext *window, int id, const char *first,
                             const char *second);

#endif
