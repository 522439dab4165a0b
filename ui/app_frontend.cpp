// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "ui/app.h"
#include "ui/view.h"

void App_FillFrontend(void)
{
    FrontendTable table = {};

    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---
    table.imageChanged = View_ImageChanged;
    App_FillMediaHost();

    // --- documents ---

    // --- protocols ---

    Frontend_Set(&table);
}
