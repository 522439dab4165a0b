// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/master.h"
#include "ui/progress.h"
#include "ui/tbar.h"
#include "ui/winrec.h"

// --- errors and busy state ---

static void App_ShowError(LoadContext *context, const char *text)
{
    ErrWin_AddText(Win_FromContext(context), text);
}

static int App_NotifyBusy(LoadContext *context, int busy)
{
    return TBar_NotifyBusy(Win_FromContext(context), busy);
}

void App_FillFrontend(void)
{
    FrontendTable table = {};

    // --- errors and busy state ---
    table.showError = App_ShowError;
    table.notifyBusy = App_NotifyBusy;

    // --- progress drawing ---
    table.progressShow = Progress_Show;
    table.progressMeter = Progress_DrawMeter;
    table.progressText = Progress_DrawText;
    table.progressCursor = Progress_DrawCursor;
    table.progressBegun = Progress_NotifyBegun;
    table.progressEnded = Progress_NotifyEnded;

    // --- sockets ---
    table.noticeWindow = Master_Window;

    // --- images ---

    // --- documents ---

    // --- protocols ---

    Frontend_Set(&table);
}
