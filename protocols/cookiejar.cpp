// The cookie file "cookie.jar" in the Windows directory: read into the store
// at start-up, rewritten at exit through a temporary file and a rename, so a
// crash while it is written leaves the old jar whole.
#include "protocols/cookie.h"

#include <stdio.h>
#include <string.h>

#include "core/file.h"
#include "core/prefs.h"
#include "core/str.h"

int Cookie_JarPath(char *buffer, size_t size)
{
    char dir[PREF_PATH_SIZE];
    Path_WinDir(dir);
    if (strlen(dir) + sizeof "cookie.jar" > size) return 0;
    strcpy(buffer, dir);
    strcat(buffer, "cookie.jar");
    return 1;
}

int Cookie_LoadJar(void)
{
    Cookie_FreeAll();
    char path[PREF_PATH_SIZE + 16];
    if (!Cookie_JarPath(path, sizeof path)) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    Cookie_ReadJar(f);
    fclose(f);
    return 1;
}

int Cookie_SaveJar(void)
{
    char path[PREF_PATH_SIZE + 16], temp[PREF_PATH_SIZE + 24];
    int ok = Cookie_JarPath(path, sizeof path);
    if (ok) {
        snprintf(temp, sizeof temp, "%s.new", path);
        FILE *f = fopen(temp, "wb");
        ok = f != nullptr;
        if (f) {
            ok = Cookie_WriteJar(f);
            ok = fclose(f) == 0 && ok;
            ok = ok ? File_ReplaceWith(temp, path) : (remove(temp), 0);
        }
    }
    Cookie_FreeAll();
    return ok;
}
