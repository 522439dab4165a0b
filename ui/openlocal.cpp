// Open Local: the system's open-file dialog, remembering the directory and
// the filter for the rest of the run.
#include "ui/openlocal.h"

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

void OpenLocal_Show(HWND frame)
{
    if (!Win_EnableAll(0, 1)) return;
    char file[MAX_PATH];
    int chosen = Dlg_OpenFile(frame, MSG_FILTER_OPEN_LOCAL, MSG_OPEN_LOCAL, g_lastDirectory,
                              &g_lastFilter, file);
    Win_EnableAll(1, 1);
    if (chosen) Win_OpenLocalFile(frame, file);
}
