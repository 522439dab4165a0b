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
#include "core/prefs.h"
#include "core/prefs_ini.h"
#include "core/str.h"
#include "core/strtab.h"
#include "protocols/mime.h"

static const char kViewers[] = "Viewers";
static const char kServices[] = "QVI_Viewers";
static const char kSuffixes[] = "Suffixes";
static const char kEncodings[] = "Encodings";
static const char kDescriptions[] = "MIME Descriptions";
static const char kHelpers[] = "Helpers";
static const char kCustomMenu[] = "Custom_URL_Menu";

void Pref_LoadFileTypes(void)
{
    int failed = 0;
    for (int n = 0;; n++) {
        char name[24];
        snprintf(name, sizeof name, "TYPE%d", n);
        char type[63];
        Pref_ReadString(kViewers, name, "", type, sizeof type);
        if (!type[0]) break;

        char command[260];
        Pref_ReadString(kViewers, type, "", command, sizeof command);
        // A long-string conversion in the command becomes a plain "%s".
        char *percent = strchr(command, '%');
        if (percent && percent[1] == 'l') memmove(percent + 1, percent + 2, strlen(percent + 2) + 1);

        char service[255], suffixes[255], encoding[31], description[255];
        Pref_ReadString(kServices, type, "", service, sizeof service);
        Pref_ReadString(kSuffixes, type, "", suffixes, sizeof suffixes);
        Pref_ReadString(kEncodings, type, "", encoding, sizeof encoding);
        if (!encoding[0]) Str_Copy(encoding, "binary", sizeof encoding - 1);
        Pref_ReadString(kDescriptions, type, "", description, sizeof description);

        if (!MIME_Register(type, description, suffixes, encoding, command, nullptr, service))
            failed = 1;
    }
    // The rewrite would drop a type that could not be registered.
    if (!failed) Pref_SaveFileTypes();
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
            const char *encoding = Atom_Name(m->encoding);
            // A description equal to the type is not written; an older one
            // is removed so that it does not come back.
            const char *description = strcmp(m->description, type) ? m->description : nullptr;
            if (Pref_WriteString(kViewers, name, type) < 0) result = -1;
            if (Pref_WriteString(kViewers, type, m->command[0] ? m->command : nullptr) < 0) result = -1;
            if (Pref_WriteString(kSuffixes, type, m->suffixes) < 0) result = -1;
            if (Pref_WriteString(kEncodings, type, encoding ? encoding : "") < 0) result = -1;
            if (Pref_WriteString(kDescriptions, type, description) < 0) result = -1;
            if (Pref_WriteString(kServices, type, m->qviService) < 0) result = -1;
        }
        // The first missing number ends the list for the reader.
        snprintf(name, sizeof name, "TYPE%d", written);
        if (Pref_WriteString(kViewers, name, nullptr) < 0) result = -1;
    }
    if (Pref_WriteString(kHelpers, "mailto", g_Prefs.mailtoHelper) < 0) result = -1;
    if (Pref_WriteString(kHelpers, "telnet", g_Prefs.telnetHelper) < 0) result = -1;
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
