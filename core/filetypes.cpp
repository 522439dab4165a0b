// The file-type sections and the custom URL menu of the ini file.
//
// A type T is listed as "TYPE%d" = T in "Viewers", numbered from 0 without
// gaps, and described under the key T in "Viewers" (helper command),
// "QVI_Viewers" (viewer service), "Suffixes", "Encodings" and
// "MIME Descriptions". "QVI_Viewer_Flags" and "HowToPresent" may also hold
// T; nothing uses them.
#include "core/filetypes.h"

#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/mime.h"
#include "core/prefs.h"
#include "core/prefs_ini.h"
#include "core/str.h"
#include "core/strtab.h"
#include "resources/strings.h"

static const char kViewers[] = "Viewers";
static const char kServices[] = "QVI_Viewers";
static const char kSuffixes[] = "Suffixes";
static const char kEncodings[] = "Encodings";
static const char kDescriptions[] = "MIME Descriptions";
static const char kHelpers[] = "Helpers";
static const char kCustomMenu[] = "Custom_URL_Menu";

enum {
    FILETYPE_TYPE_MAX = 62,    // longest type text
    FILETYPE_ENCODING_MAX = 30 // longest encoding name
};

// Types whose entry in the file holds a value longer than the registry's
// field for it. They are not registered (a cut helper command would run
// something else), and their keys are left in the file as they were; the
// list keeps their place in the TYPE numbering.
static StrTab g_keptTypes;

static int FileTypes_IsKept(const char *type)
{
    return g_keptTypes.pool && StrTab_Find(&g_keptTypes, type, nullptr, nullptr) >= 0;
}

void Pref_FileTypeSetAnew(const char *type)
{
    if (!type || !g_keptTypes.pool) return;
    int index = StrTab_Find(&g_keptTypes, type, nullptr, nullptr);
    if (index >= 0) StrTab_DeleteAt(&g_keptTypes, index);
}

void Pref_FreeKeptFileTypes(void)
{
    if (g_keptTypes.pool) StrTab_Free(&g_keptTypes);
    memset(&g_keptTypes, 0, sizeof g_keptTypes);
}

// 1 when every suffix of the text has its place in the registry's list.
static int FileTypes_SuffixesFit(const char *text)
{
    MimeType scratch;
    memset(&scratch, 0, sizeof scratch);
    MIME_AddSuffixes(&scratch, text);
    for (const char *p = strchr(text, '.'); p;) {
        p++;
        char entry[MIME_SUFFIXES_SIZE + 2] = ".";
        size_t n = 1;
        while (*p && *p != ' ' && *p != ',' && *p != '.') {
            char c = *p++;
            if (n + 2 >= sizeof entry) return 0;
            entry[n++] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        if (n > 1) {
            entry[n++] = ' ';
            entry[n] = '\0';
            if (!strstr(scratch.suffixes, entry)) return 0;
        }
        p = *p == '.' ? p : strchr(p, '.');
    }
    return 1;
}

struct FileTypeEntry {
    char *type, *command, *service, *suffixes, *encoding, *description;
};

static void FileTypeEntry_Free(FileTypeEntry *e)
{
    Mem_Free(e->type);
    Mem_Free(e->command);
    Mem_Free(e->service);
    Mem_Free(e->suffixes);
    Mem_Free(e->encoding);
    Mem_Free(e->description);
}

// Reads the type's values whole -> 0, or -1 when memory ran out.
static int FileTypeEntry_Read(FileTypeEntry *e)
{
    e->command = Pref_ReadStringAlloc(kViewers, e->type);
    e->service = Pref_ReadStringAlloc(kServices, e->type);
    e->suffixes = Pref_ReadStringAlloc(kSuffixes, e->type);
    e->encoding = Pref_ReadStringAlloc(kEncodings, e->type);
    e->description = Pref_ReadStringAlloc(kDescriptions, e->type);
    if (!e->command || !e->service || !e->suffixes || !e->encoding || !e->description) return -1;
    // A long-string conversion in the command becomes a plain "%s".
    char *percent = strchr(e->command, '%');
    if (percent && percent[1] == 'l') memmove(percent + 1, percent + 2, strlen(percent + 2) + 1);
    return 0;
}

static int FileTypeEntry_Fits(const FileTypeEntry *e)
{
    return strlen(e->type) <= FILETYPE_TYPE_MAX && strlen(e->command) < MIME_COMMAND_SIZE &&
           strlen(e->service) < MIME_SERVICE_SIZE && strlen(e->encoding) <= FILETYPE_ENCODING_MAX &&
           strlen(e->description) < MIME_DESCRIPTION_SIZE && FileTypes_SuffixesFit(e->suffixes);
}

void Pref_LoadFileTypes(void)
{
    int failed = 0;
    Pref_FreeKeptFileTypes();
    char kept[ERR_TEXT_MAX + 1] = "";
    for (int n = 0;; n++) {
        char name[24];
        snprintf(name, sizeof name, "TYPE%d", n);
        FileTypeEntry e = {};
        e.type = Pref_ReadStringAlloc(kViewers, name);
        if (!e.type) {
            failed = 1;
            break;
        }
        if (!e.type[0]) {
            FileTypeEntry_Free(&e);
            break;
        }
        if (FileTypeEntry_Read(&e) < 0) {
            failed = 1;
        } else if (!FileTypeEntry_Fits(&e)) {
            if ((!g_keptTypes.pool && StrTab_Init(&g_keptTypes) < 0) ||
                StrTab_Add(&g_keptTypes, e.type, nullptr, 0) < 0) {
                failed = 1;
            } else {
                if (kept[0]) Str_Append(kept, ", ", sizeof kept - 1);
                Str_Append(kept, e.type, sizeof kept - 1);
            }
        } else {
            const char *encoding = e.encoding[0] ? e.encoding : "binary";
            if (!MIME_Register(e.type, e.description, e.suffixes, encoding, e.command, nullptr,
                               e.service))
                failed = 1;
        }
        FileTypeEntry_Free(&e);
    }
    if (kept[0]) Err_Report(nullptr, MSG_FILETYPE_KEPT, kept, nullptr);
    // The rewrite would drop a type that could not be registered.
    if (!failed) Pref_SaveFileTypes();
}

enum { PREF_HELPER_MAX = 259 }; // longest helper command read into the settings

// Writes a helper's value unless the field holds only the cut beginning of
// a longer one in the file, which is left as the user wrote it.
static int FileTypes_WriteHelper(const char *key, const char *value, size_t limit)
{
    char *current = Pref_ReadStringAlloc(kHelpers, key);
    int cut = current && strlen(current) > limit && strlen(value) == limit &&
              strncmp(current, value, limit) == 0;
    Mem_Free(current);
    return cut ? 0 : Pref_WriteString(kHelpers, key, value);
}

int Pref_SaveFileTypes(void)
{
    int result = 0;
    StrTab *registry = g_Prefs.mimeTypes;
    // Without a registry there is nothing to write, and writing would empty
    // the file's list.
    if (registry) {
        int written = 0;
        int count = StrTab_Count(registry);
        char name[24];
        for (int i = 0; i < count; i++) {
            const char *type = nullptr;
            StrTabData data = 0;
            if (StrTab_GetAt(registry, i, &type, nullptr, &data) < 0 || !type) continue;
            const MimeType *m = (const MimeType *)data;
            // Types that a DDE client registered live only for the session.
            if (!m || m->hidden) continue;

            snprintf(name, sizeof name, "TYPE%d", written++);
            if (Pref_WriteString(kViewers, name, type) < 0) result = -1;
            if (FileTypes_IsKept(type)) continue;
            const char *encoding = Atom_Name(m->encoding);
            // A description equal to the type is not written; an older one
            // is removed so that it does not come back.
            const char *description = strcmp(m->description, type) ? m->description : nullptr;
            if (Pref_WriteString(kViewers, type, m->command[0] ? m->command : nullptr) < 0) result = -1;
            if (Pref_WriteString(kSuffixes, type, m->suffixes) < 0) result = -1;
            if (Pref_WriteString(kEncodings, type, encoding ? encoding : "") < 0) result = -1;
            if (Pref_WriteString(kDescriptions, type, description) < 0) result = -1;
            if (Pref_WriteString(kServices, type, m->qviService) < 0) result = -1;
        }
        // The kept types that the registry does not hold keep their place.
        for (int i = 0; g_keptTypes.pool && i < StrTab_Count(&g_keptTypes); i++) {
            const char *type = nullptr;
            if (StrTab_GetAt(&g_keptTypes, i, &type, nullptr, nullptr) < 0 || !type) continue;
            if (MIME_FindByType(type)) continue;
            snprintf(name, sizeof name, "TYPE%d", written++);
            if (Pref_WriteString(kViewers, name, type) < 0) result = -1;
        }
        // The first missing number ends the list for the reader.
        snprintf(name, sizeof name, "TYPE%d", written);
        if (Pref_WriteString(kViewers, name, nullptr) < 0) result = -1;
    }
    if (FileTypes_WriteHelper("mailto", g_Prefs.mailtoHelper, PREF_HELPER_MAX) < 0)
        result = -1;
    if (FileTypes_WriteHelper("telnet", g_Prefs.telnetHelper, PREF_HELPER_MAX) < 0)
        result = -1;
    return result;
}

void Pref_LoadCustomURLMenu(void)
{
    Prefs *p = &g_Prefs;
    p->customURLMenuEnabled = Pref_ReadFlag(kCustomMenu, "Enable", p->customURLMenuEnabled);
    if (!p->customURLMenuEnabled) return;

    if (p->customURLs.pool) StrTab_Free(&p->customURLs);
    if (StrTab_Init(&p->customURLs) < 0) return;

    Pref_ReadString(kCustomMenu, "Name", "", p->customURLMenuName, 255);
    if (!p->customURLMenuName[0]) Str_Copy(p->customURLMenuName, "URL", 3);

    int32_t count = Pref_ReadInt(kCustomMenu, "Count", 0, INT32_MIN, INT32_MAX);
    if (count > PREF_CUSTOM_URL_MAX) count = PREF_CUSTOM_URL_MAX;
    for (int32_t n = 1; n <= count; n++) {
        char key[32], title[255], url[1024];
        snprintf(key, sizeof key, "Title_%d", (int)n);
        Pref_ReadString(kCustomMenu, key, "", title, sizeof title);
        snprintf(key, sizeof key, "URL_%d", (int)n);
        Pref_ReadString(kCustomMenu, key, "", url, sizeof url);

        // StrTab_Add refuses a key that is already listed: the first wins.
        if (url[0]) {
            char cut[256];
            Str_Copy(cut, title[0] ? title : url, sizeof cut - 1);
            StrTab_Add(&p->customURLs, cut, url, 0);
            continue;
        }
        char command[260], value[262];
        snprintf(key, sizeof key, "command_%d", (int)n);
        Pref_ReadString(kCustomMenu, key, "", command, sizeof command);
        if (command[0]) {
            snprintf(value, sizeof value, "%c%s", PREF_CUSTOM_PROGRAM_MARK, command);
            StrTab_Add(&p->customURLs, title, value, 0);
        } else {
            snprintf(key, sizeof key, "__CustomURLSeparator%d", (int)(n - 1));
            StrTab_Add(&p->customURLs, key, PREF_CUSTOM_SEPARATOR, 0);
        }
    }
}
