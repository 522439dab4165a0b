// The user interface's table, as it was filled in.
#include "core/frontend.h"

FrontendTable g_Frontend;

void Frontend_Set(const FrontendTable *table)
{
    g_Frontend = table ? *table : FrontendTable();
}
