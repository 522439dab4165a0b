/*
 * Collects file paths in one string table and deletes the files in a final pass if the preference
 * allows; paths are accepted only between TempFiles_Init and TempFiles_DeleteAll.
 */
#include "core/tempfiles.h"

#include <windows.h>

#include "core/prefs.h"
#include "core/strtab.h"

static StrTab *g_tempFiles; // keys are file paths

int TempFiles_Init(void)
{
    StrTab_Destroy(g_tempFiles);
    g_tempFiles = StrTab_New();
    return g_tempFiles ? 0 : -1;
}

int TempFiles_Add(const char *path)
{
    if (!g_tempFiles || !path || !*path) return -1;
    return StrTab_Add(g_tempFiles, path, nullptr, 0);
}

void TempFiles_DeleteAll(void)
{
    if (!g_tempFiles) return;
    // Read only at this point, so the current setting also decides for paths recorded earlier.
    if (g_Prefs.deleteTempFiles) {
        int count = StrTab_Count(g_tempFiles);
        for (int i = 0; i < count; i++) {
            const char *path = nullptr;
            if (StrTab_GetAt(g_tempFiles, i, &path, nullptr, nullptr) == 0 && path) {
                DeleteFileA(path);
            }
        }
    }
    StrTab_Destroy(g_tempFiles);
    // With no table, later adds return -1 and a repeated call does nothing.
    g_tempFiles = nullptr;
}
