// Open Local: the system's open-file dialog, remembering the directory and
// the filter for the rest of the run.
#include "ui/openlocal.h"

#include <commdlg.h>
#include <string.h>

#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/saveas.h"

static char g_lastDirectory[MAX_PATH];
static int g_lastFilter = 1;

const char *OpenLocal_LastDirectory(void)
{
    return g_lastDirectory[0] ? g_lastDirectory : nullptr;
}

// The directory of a chosen path, without its last backslash, except at a
// drive's root: "C:" alone would name the drive's current directory.
static void OpenLocal_KeepDirectory(const char *path)
{
    const char *slash = strrchr(path, '\\');
    if (!slash) return;
    size_t n = (size_t)(slash - path);
    if (n == 2 && path[1] == ':') n = 3;
    if (n >= sizeof g_lastDirectory) return;
    memcpy(g_lastDirectory, path, n);
    g_lastDirectory[n] = '\0';
}

void OpenLocal_Show(HWND frame)
{
    if (!Win_EnableAll(0, 1)) return;
    if (!g_lastDirectory[0]) {
        Path_GetProgramDir(g_lastDirectory);
        size_t n = strlen(g_lastDirectory);
        if (n > 3 && g_lastDirectory[n - 1] == '\\') g_lastDirectory[n - 1] = '\0';
    }
    char filter[512];
    Dlg_LoadFilter(MSG_FILTER_OPEN_LOCAL, filter, sizeof filter);
    char title[RES_STRING_SIZE];
    Res_LoadString(MSG_OPEN_LOCAL, title, sizeof title);
    char file[MAX_PATH] = "";

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = frame;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = (DWORD)g_lastFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = g_lastDirectory;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    BOOL chosen = GetOpenFileNameA(&ofn);
    Win_EnableAll(1, 1);
    if (!chosen) return;
    g_lastFilter = (int)ofn.nFilterIndex;
    OpenLocal_KeepDirectory(file);
    Win_OpenLocalFile(frame, file);
}
