// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "ui/app.h"
#include "ui/master.h"

void App_FillFrontend(void)
{
    FrontendTable table = {};

    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---
    table.noticeWindow = Master_Window;

    // --- images ---

    // --- documents ---

    // --- protocols ---

    Frontend_Set(&table);
}
