// The Save As and open-file dialogs, each starting where the last choice
// left off: its directory and, for the document kinds, its filter.
#include "ui/saveas.h"

#include <commdlg.h>
#include <string.h>

#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "resources/strings.h"
#include "ui/master.h"

namespace {

// Runs the common file dialogs and remembers where the user ended up. Dlg_SaveAs keeps its
// directory and filter index in this file's variables, while Dlg_OpenFile keeps them in the
// caller's. Both build their filter list through Dlg_LoadFilter, and both work out the directory
// by cutting the chosen path at its last backslash.
char g_lastDirectory[MAX_PATH + 1];
int g_lastFilter = 1;

// A kind not listed here gets the HTML filter.
int FilterMessage(int kind)
{
    switch (kind) {
    case SAVEAS_ALL_FILES: return MSG_FILTER_ALL;
    case SAVEAS_HTML_OR_TEXT: return MSG_FILTER_HTML_OR_TEXT;
    case SAVEAS_GIF: return MSG_FILTER_GIF;
    case SAVEAS_JPEG: return MSG_FILTER_JPEG;
    case SAVEAS_AU: return MSG_FILTER_AU;
    case SAVEAS_AIFF: return MSG_FILTER_AIFF;
    case SAVEAS_TEXT: return MSG_FILTER_TEXT;
    default: return MSG_FILTER_HTML;
    }
}

} // namespace

const char *Dlg_SaveAsFilter(int kind, char *buffer, size_t size)
{
    return Dlg_LoadFilter(FilterMessage(kind), buffer, size);
}

// Turns "Text|*.txt|" into "Text", NUL, "*.txt", NUL, NUL, the form the common dialogs expect. A
// buffer of fewer than two bytes is returned untouched.
const char *Dlg_LoadFilter(int id, char *buffer, size_t size)
{
    if (size < 2) return buffer;
    // Two bytes are held back for the closing NULs.
    Str_Copy(buffer, Res_GetString(id), size - 2);
    // Measured before the bars are replaced, since strlen would afterwards stop at the first one.
    size_t length = strlen(buffer);
    for (size_t i = 0; i < length; i++)
        if (buffer[i] == '|') buffer[i] = 0;
    buffer[length] = 0;
    buffer[length + 1] = 0;
    return buffer;
}

DWORD Dlg_SaveAsFlags(void)
{
    // A save names a file that need not exist yet; only its folder must.
    return OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
}

int Dlg_SaveAs(HWND owner, const char *directory, char *fileName, int kind, const char *title)
{
    if (!fileName) return -1;
    // Fails when the windows cannot be disabled, which refuses the dialog. From here on each path
    // must reach the matching Win_EnableAll(1, 1).
    if (!Win_EnableAll(0, 1)) return -1;
    char caption[256];
    Str_Copy(caption, title ? title : "", sizeof caption - 1);
    // A given directory replaces the remembered one even if the user then cancels. The temporary
    // directory serves only while nothing is remembered.
    if (directory) Str_Copy(g_lastDirectory, directory, sizeof g_lastDirectory - 1);
    else if (!g_lastDirectory[0]) Path_GetTempDir(sizeof g_lastDirectory, g_lastDirectory);
    char filter[512];
    Dlg_SaveAsFilter(kind, filter, sizeof filter);
    // The dialog edits this copy, so cancelling leaves the caller's name as it was.
    char name[SAVEAS_NAME_SIZE];
    Str_Copy(name, fileName, sizeof name - 1);

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    // The kinds from GIF to plain text start at their first filter; the others start at the
    // remembered one.
    ofn.nFilterIndex = (kind >= SAVEAS_GIF && kind <= SAVEAS_TEXT) ? 1 : (DWORD)g_lastFilter;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrInitialDir = g_lastDirectory[0] ? g_lastDirectory : nullptr;
    ofn.lpstrTitle = caption;
    ofn.Flags = Dlg_SaveAsFlags();
    BOOL ok = GetSaveFileNameA(&ofn);
    Win_EnableAll(1, 1);
    if (!ok) return -1;
    g_lastFilter = (int)ofn.nFilterIndex;
    char *slash = strrchr(name, '\\');
    if (slash) {
        // For "C:\docs\a.htm" the last backslash is at 7, so the first 7 characters, "C:\docs",
        // are kept.
        size_t n = (size_t)(slash - name);
        if (n > sizeof g_lastDirectory - 1) n = sizeof g_lastDirectory - 1;
        memcpy(g_lastDirectory, name, n);
        g_lastDirectory[n] = 0;
    }
    Str_Copy(fileName, name, SAVEAS_NAME_SIZE - 1);
    return (int)ofn.nFilterIndex;
}

int Dlg_OpenFile(HWND owner, int filterId, int titleId, char *directory, int *filterIndex,
                 char *file)
{
    if (!directory[0]) {
        Path_GetProgramDir(directory);
        size_t n = strlen(directory);
        // Drops the closing backslash but leaves a root such as "C:\", whose length is 3.
        if (n > 3 && directory[n - 1] == '\\') directory[n - 1] = '\0';
    }
    char filter[512];
    Dlg_LoadFilter(filterId, filter, sizeof filter);
    char title[RES_STRING_SIZE];
    Res_LoadString(titleId, title, sizeof title);
    // The dialog takes the buffer's content as the initial name, so it must be an empty string.
    file[0] = '\0';

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = (DWORD)*filterIndex;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = directory;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // On cancel the filter index is untouched, but a directory filled in above stays.
    if (!GetOpenFileNameA(&ofn)) return 0;
    *filterIndex = (int)ofn.nFilterIndex;
    // The directory without its last backslash, except at a drive's root:
    // "C:" alone would name the drive's current directory.
    const char *slash = strrchr(file, '\\');
    if (slash) {
        size_t n = (size_t)(slash - file);
        // For "C:\a.htm" the backslash is at 2; a length of 3 keeps "C:\".
        if (n == 2 && file[1] == ':') n = 3;
        if (n < MAX_PATH) {
            memcpy(directory, file, n);
            directory[n] = '\0';
        }
    }
    return 1;
}
