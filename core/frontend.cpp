// The user interface's table, as it was filled in.
#include "core/frontend.h"

FrontendTable g_Frontend;

void Frontend_Set(const FrontendTable *table)
{
    if (!table) {
        g_Frontend = FrontendTable();
        return;
    }
    g_Frontend = *table;
    g_Frontend.filled = 1;
}
