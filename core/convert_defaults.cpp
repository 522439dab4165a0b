// The built-in conversions every request gets its own copy of.
#include "core/convert.h"

// Keeps a pointer to one table of conversions and adds its entries to a given list, going on past
// any that fail.
static const ConvDefault *g_defaults;
static size_t g_defaultCount;

void Conv_SetDefaults(const ConvDefault *defaults, size_t count)
{
    g_defaults = defaults;
    // A null table counts as empty, so the loop never reads it.
    g_defaultCount = defaults ? count : 0;
}

int Conv_RegisterDefaults(List *list)
{
    int result = 0;
    for (size_t i = 0; i < g_defaultCount; i++) {
        const ConvDefault &d = g_defaults[i];
        if (Conv_Add(list, d.inType, d.outType, d.converter, d.quality) < 0) result = -1;
    }
    return result;
}
