// What the user interface answers for the lower layers (core/frontend.h).
#include "core/frontend.h"
#include "ui/app.h"
#include "ui/dochost.h"

void App_FillFrontend(void)
{
    FrontendTable table = {};

    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---

    // --- documents ---
    // Painting reads the window record through its host from the first
    // paint on, in the program and in every test program alike.
    Paint_InstallWindowsHost();

    // --- protocols ---

    Frontend_Set(&table);
}
