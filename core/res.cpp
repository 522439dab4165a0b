/*
 * Loads a string-table entry into one static buffer shared by both public calls: one returns that
 * buffer, the other copies out of it.
 */
#include "core/res.h"

#include <string.h>
#include <windows.h>

#include "core/str.h"

static char g_resString[RES_STRING_SIZE];

static void Res_LoadShared(int id)
{
    // Cleared first, so an id without an entry gives empty text, not what the previous load left.
    memset(g_resString, 0, sizeof g_resString);
    // Only the low 16 bits name a string resource.
    LoadStringA(GetModuleHandleA(nullptr), (UINT)(id & 0xFFFF), g_resString,
                (int)sizeof g_resString);
    g_resString[sizeof g_resString - 1] = '\0';
}

const char *Res_GetString(int id)
{
    Res_LoadShared(id);
    return g_resString;
}

char *Res_LoadString(int id, char *buffer, int size)
{
    if (buffer && size > 0) memset(buffer, 0, (size_t)size);
    Res_LoadShared(id);
    if (buffer && size > 0) Str_Copy(buffer, g_resString, (size_t)size - 1);
    return buffer;
}
