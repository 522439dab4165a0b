// The Save As dialog: remembers the directory and, for the document kinds,
// the filter last chosen.
#include "ui/saveas.h"

#include <commdlg.h>
#include <string.h>

#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "resources/strings.h"
#include "ui/master.h"

namespace {

char g_lastDirectory[MAX_PATH + 1];
int g_lastFilter = 1;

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

const char *Dlg_LoadFilter(int id, char *buffer, size_t size)
{
    if (size < 2) return buffer;
    Str_Copy(buffer, Res_GetString(id), size - 2);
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
    if (!Win_EnableAll(0, 1)) return -1;
    char caption[256];
    Str_Copy(caption, title ? title : "", sizeof caption - 1);
    if (directory) Str_Copy(g_lastDirectory, directory, sizeof g_lastDirectory - 1);
    else if (!g_lastDirectory[0]) Path_GetTempDir(sizeof g_lastDirectory, g_lastDirectory);
    char filter[512];
    Dlg_SaveAsFilter(kind, filter, sizeof filter);
    char name[SAVEAS_NAME_SIZE];
    Str_Copy(name, fileName, sizeof name - 1);

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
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
        size_t n = (size_t)(slash - name);
        if (n > sizeof g_lastDirectory - 1) n = sizeof g_lastDirectory - 1;
        memcpy(g_lastDirectory, name, n);
        g_lastDirectory[n] = 0;
    }
    Str_Copy(fileName, name, SAVEAS_NAME_SIZE - 1);
    return (int)ofn.nFilterIndex;
}
