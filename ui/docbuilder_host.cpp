// The window-side services of the document builder, for the program.
#include <time.h>

#include "core/err.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/res.h"
#include "document/builder.h"
#include "ui/doc.h"
#include "ui/dochost.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/nav.h"
#include "ui/view.h"
#include "ui/winrec.h"

// Fills the table of functions through which the document builder reaches windows, settings,
// history and progress. The small static functions turn a window field, a preference or the clock
// into calls of the shape the table wants; the other entries point at existing functions directly.
// DocBuilder_InstallWindowsHost has to run before the builder needs any of them.
static FormattedDoc *DocBuilderHost_CurrentDoc(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    return window ? window->currentDoc : nullptr;
}

// Read anew at each call, so a changed preference counts without installing the table again.
static int32_t DocBuilderHost_ReformatHandling(void)
{
    return g_Prefs.reformatHandling;
}

static int32_t DocBuilderHost_TableStyle(void)
{
    return g_Prefs.tableStyle;
}

static uint32_t DocBuilderHost_Now(void)
{
    return (uint32_t)time(nullptr);
}

void DocBuilder_InstallWindowsHost(void)
{
    DocBuilderHost host = {};
    host.newDoc = Doc_New;
    host.showDoc = Doc_Show;
    host.releaseDoc = Doc_Release;
    host.dropDoc = Doc_Drop;
    host.currentDoc = DocBuilderHost_CurrentDoc;
    host.getString = Res_GetString;
    host.report = Err_Report;
    host.reformatHandling = DocBuilderHost_ReformatHandling;
    host.updateTitle = Win_UpdateTitle;
    host.addGlobalHistory = GHist_Add;
    host.now = DocBuilderHost_Now;
    host.isVisited = Hist_IsRecentlyVisited;
    host.findAnchor = Nav_FindAnchor;
    host.getLevel = Progress_GetLevel;
    host.setLevel = Progress_SetLevel;
    host.setRange = Progress_SetRange;
    host.setPosition = Progress_SetPosition;
    host.scrollTo = View_ScrollTo;
    host.tableStyle = DocBuilderHost_TableStyle;
    DocBuilder_SetHost(&host);
}
