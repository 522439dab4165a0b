// Paths derived from the system and the settings: the ini file, the
// Windows, program and temporary directories, the hotlist and history files
// and the home page URL. Every buffer is written within its size.
#include <string.h>
#include <windows.h>

#include "core/file.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "resources/strings.h"

static const char kFileURL[] = "file:///";

static char g_programDir[PREF_PATH_SIZE]; // with its backslash; empty until known
static char g_iniPath[PREF_PATH_SIZE];    // empty until formed

// Copies text into buffer when it fits whole; 0, or -1 with an empty buffer.
static int Path_CopyWhole(char *buffer, size_t size, const char *text)
{
    size_t n = strlen(text);
    if (n >= size) {
        buffer[0] = '\0';
        return -1;
    }
    memcpy(buffer, text, n + 1);
    return 0;
}

void Path_SetProgramDir(const char *directory)
{
    // Room is kept for the backslash.
    if (!directory || strlen(directory) > PREF_PATH_SIZE - 2) {
        g_programDir[0] = '\0';
        return;
    }
    Str_Copy(g_programDir, directory, PREF_PATH_SIZE - 2);
    Path_AddBackslash(g_programDir);
}

void Path_GetProgramDir(char *buffer)
{
    if (!buffer) return;
    if (!g_programDir[0]) {
        char module[PREF_PATH_SIZE];
        DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
        if (n > 0 && n < sizeof module) {
            char *slash = strrchr(module, '\\');
            if (slash) *slash = '\0';
            Path_SetProgramDir(module);
        }
    }
    memcpy(buffer, g_programDir, sizeof g_programDir);
}

void Path_ProgDir(char *buffer)
{
    Path_GetProgramDir(buffer);
}

int Path_GetWindowsDir(char *buffer)
{
    if (!buffer) return 0;
    UINT n = GetWindowsDirectoryA(buffer, PREF_PATH_SIZE);
    // The backslash must fit as well.
    if (n == 0 || n > PREF_PATH_SIZE - 2) {
        Path_GetProgramDir(buffer);
        return 1;
    }
    Path_AddBackslash(buffer);
    return (int)strlen(buffer);
}

int Path_WinDir(char *buffer)
{
    return Path_GetWindowsDir(buffer);
}

static int Pref_FormIniPath(void)
{
    char dir[PREF_PATH_SIZE];
    Path_WinDir(dir);
    if (strlen(dir) + sizeof PREF_INI_NAME > sizeof g_iniPath) {
        g_iniPath[0] = '\0';
        return -1;
    }
    strcpy(g_iniPath, dir);
    strcat(g_iniPath, PREF_INI_NAME);
    return 0;
}

int Pref_InitIniPath(void)
{
    if (Pref_FormIniPath() < 0) return -1;

    HANDLE file = CreateFileA(g_iniPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 0;
    }
    // First run: start from the copy that ships with the program.
    char source[PREF_PATH_SIZE];
    Path_GetProgramDir(source);
    if (strlen(source) + sizeof PREF_INI_NAME > sizeof source) return 0;
    strcat(source, PREF_INI_NAME);
    if (CopyFileA(source, g_iniPath, TRUE)) SetFileAttributesA(g_iniPath, FILE_ATTRIBUTE_NORMAL);
    return 0;
}

const char *Pref_IniPath(void)
{
    if (!g_iniPath[0]) Pref_FormIniPath();
    return g_iniPath;
}

int Path_GetTempDir(size_t size, char *buffer)
{
    if (!buffer || size == 0) return 0;
    const char *setting = g_Prefs.tempDirectory;
    size_t len = strlen(setting);
    if (len > 0) {
        size_t need = len + (setting[len - 1] == '\\' ? 1 : 2);
        if (need <= size) {
            // Copied, so the setting itself stays as the user wrote it.
            memcpy(buffer, setting, len + 1);
            Path_AddBackslash(buffer);
            return (int)strlen(buffer);
        }
    }
    DWORD n = GetTempPathA(size > 0x7FFFFFFF ? 0x7FFFFFFF : (DWORD)size, buffer);
    if (n == 0 || n >= size || (buffer[n - 1] != '\\' && n + 2 > size)) {
        buffer[0] = '\0';
        return 0;
    }
    Path_AddBackslash(buffer);
    return (int)strlen(buffer);
}

// A file setting as it stands when it is a path of its own, else in the
// Windows directory.
static int Path_SettingFile(const char *setting, char *buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    if (strchr(setting, ':') || strchr(setting, '\\')) return Path_CopyWhole(buffer, size, setting);
    char dir[PREF_PATH_SIZE];
    Path_WinDir(dir);
    if (strlen(dir) + strlen(setting) >= size) {
        buffer[0] = '\0';
        return -1;
    }
    strcpy(buffer, dir);
    strcat(buffer, setting);
    return 0;
}

int Path_HotlistFile(char *buffer, size_t size)
{
    return Path_SettingFile(g_Prefs.hotlistFile, buffer, size);
}

int Path_HistoryFile(char *buffer, size_t size)
{
    return Path_SettingFile(g_Prefs.globHistFile, buffer, size);
}

// "file:///" and the local path made URL-like, then tail as it stands.
static int Pref_FileURL(const char *path, const char *tail, char *buffer, size_t size)
{
    const size_t prefix = sizeof kFileURL - 1;
    if (size <= prefix) {
        Str_Copy(buffer, kFileURL, size - 1);
        return -1;
    }
    memcpy(buffer, kFileURL, prefix + 1);
    char *rest = buffer + prefix;
    size_t restSize = size - prefix;
    int whole = strlen(path) < restSize;
    Str_Copy(rest, path, restSize - 1);
    if (!Url_FromLocalPath(rest, restSize)) whole = 0;
    if (tail) {
        if (strlen(buffer) + strlen(tail) >= size) whole = 0;
        Str_AppendLimit(buffer, tail, size);
    }
    return whole ? 0 : -1;
}

int Pref_HomePageURL(char *buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    const char *home = g_Prefs.homePage;
    if (strchr(home, ':') && strchr(home, '/')) {
        int whole = strlen(home) < size;
        Str_Copy(buffer, home, size - 1);
        return whole ? 0 : -1;
    }
    if (strchr(home, '\\')) return Pref_FileURL(home, nullptr, buffer, size);
    char dir[PREF_PATH_SIZE];
    Path_GetProgramDir(dir);
    return Pref_FileURL(dir, home, buffer, size);
}

int Pref_InitialPageURL(char *buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    char name[RES_STRING_SIZE];
    Res_LoadString(MSG_INITIAL_PAGE, name, sizeof name);
    char dir[PREF_PATH_SIZE];
    Path_GetProgramDir(dir);
    return Pref_FileURL(dir, name, buffer, size);
}
