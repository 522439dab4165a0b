/*
 * Maps content types to their descriptions, suffixes, encodings and presenters, and file names
 * back to types. MIME_Register makes the entries, in a table created on first use, and the lookups
 * by type, atom or suffix return pointers to those same entries. Suffixes are kept as one text
 * such as ".htm .html ", which MIME_AddSuffixes writes and the suffix lookups search. Removed
 * entries move to a side list until MIME_FreeAll, so pointers to them stay valid till then.
 * Default presenters must be set before MIME_RegisterDefaults, which copies them into the entries.
 */
#include "core/mime.h"

#include <stdio.h>
#include <string.h>

#include "core/filetypes.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/strtab.h"

// Longer values than a field holds are cut to it.
#define MIME_COPY(field, text) Str_Copy((field), (text), sizeof(field) - 1)

enum { MIME_SUFFIX_MAX = 32 };

static const MimePresenterDefault *g_presenters;
static size_t g_presenterCount;

void MIME_SetDefaultPresenters(const MimePresenterDefault *presenters, size_t count)
{
    g_presenters = presenters;
    g_presenterCount = presenters ? count : 0;
}

static MIME_PresenterFn MIME_DefaultPresenter(const char *type)
{
    for (size_t i = 0; i < g_presenterCount; i++)
        if (strcmp(g_presenters[i].type, type) == 0) return g_presenters[i].presenter;
    return nullptr;
}

void MIME_RegisterDefaults(void)
{
    static const struct {
        const char *type, *description, *suffixes, *encoding;
    } kDefaults[] = {
        {"text/html", "HTML Documents", ".htm .html", "8bit"},
        {"text/plain", "Text Files", ".txt .c .h .ini", "7bit"},
        {"image/jpeg", "JPEG Images", ".jpeg .jpg", "binary"},
        {"image/gif", "GIF Images", ".gif", "binary"},
        {"audio/basic", "Audio Files", ".au", "binary"},
        {"audio/x-aiff", "AIFF Files", ".aiff", "binary"},
    };
    for (const auto &d : kDefaults)
        MIME_Register(d.type, d.description, d.suffixes, d.encoding, "",
                      MIME_DefaultPresenter(d.type), "");
}

// Null leaves a field as it was; an empty text clears encoding, command and service but not the
// description. Suffixes are added to the old ones and do not replace them.
MimeType *MIME_Register(const char *type, const char *description, const char *suffixes,
                        const char *encoding, const char *command,
                        MIME_PresenterFn presenter, const char *service)
{
    if (!type || !*type) return nullptr;
    // Set from here on, the type is written from the registry again.
    Pref_FileTypeSetAnew(type);
    if (!g_Prefs.mimeTypes) {
        g_Prefs.mimeTypes = StrTab_New();
        if (!g_Prefs.mimeTypes) return nullptr;
    }
    MimeType *m = MIME_FindByType(type);
    if (!m) {
        Atom atom = Atom_Intern(type);
        if (!atom) return nullptr;
        m = (MimeType *)Mem_Calloc(1, sizeof *m);
        if (!m) return nullptr;
        // Until the table takes the entry nothing else points to it, so a failed add must free it
        // here.
        if (StrTab_Add(g_Prefs.mimeTypes, type, nullptr, (StrTabData)m) < 0) {
            Mem_Free(m);
            return nullptr;
        }
        m->type = atom;
    }

    if (description && *description)
        MIME_COPY(m->description, description);
    else if (!m->description[0])
        MIME_COPY(m->description, type);
    if (suffixes) MIME_AddSuffixes(m, suffixes);
    if (encoding) m->encoding = *encoding ? Atom_Intern(encoding) : 0;
    if (command) MIME_COPY(m->command, command);
    if (presenter) m->presenter = presenter;
    if (service) MIME_COPY(m->qviService, service);
    return m;
}

// Entries taken out of the registry, freed with it.
static MimeType **g_removed;
static int g_removedCount;

void MIME_Remove(MimeType *m)
{
    StrTab *registry = g_Prefs.mimeTypes;
    if (!registry || !m) return;
    int index = StrTab_FindByData(registry, nullptr, nullptr, (StrTabData)m);
    if (index < 0) return;
    MimeType **grown =
        (MimeType **)Mem_Realloc(g_removed, sizeof *grown * (size_t)(g_removedCount + 1));
    // Without room to keep it the entry stays listed rather than freed under a load.
    if (!grown) return;
    g_removed = grown;
    // The entry is on the side list before it leaves the registry, so MIME_FreeAll can still reach
    // it. Registering the type again makes a new entry.
    g_removed[g_removedCount++] = m;
    StrTab_DeleteAt(registry, index);
}

void MIME_FreeAll(void)
{
    for (int i = 0; i < g_removedCount; i++) Mem_Free(g_removed[i]);
    Mem_Free(g_removed);
    g_removed = nullptr;
    g_removedCount = 0;
    StrTab *registry = g_Prefs.mimeTypes;
    if (!registry) return;
    int count = StrTab_Count(registry);
    // The table holds the entries only as data words, so they are freed before it is destroyed.
    for (int i = 0; i < count; i++) {
        StrTabData data = 0;
        if (StrTab_GetAt(registry, i, nullptr, nullptr, &data) == 0) Mem_Free((void *)data);
    }
    StrTab_Destroy(registry);
    g_Prefs.mimeTypes = nullptr;
}

MimeType *MIME_FindByType(const char *type)
{
    StrTabData data = 0;
    if (!g_Prefs.mimeTypes || !type) return nullptr;
    if (StrTab_Find(g_Prefs.mimeTypes, type, nullptr, &data) < 0) return nullptr;
    return (MimeType *)data;
}

MimeType *MIME_FindByAtom(Atom type)
{
    return type ? MIME_FindByType(Atom_Name(type)) : nullptr;
}

void MIME_AddSuffixes(MimeType *m, const char *text)
{
    if (!m || !text) return;
    // Text before the first dot is skipped. ".tar.gz" gives two suffixes, since a dot ends one and
    // starts the next; ".a,.b" gives "a" and "b".
    const char *p = strchr(text, '.');
    while (p) {
        p++;
        char suffix[MIME_SUFFIX_MAX + 4];
        size_t n = 0;
        while (*p && *p != ' ' && *p != ',' && *p != '.') {
            char c = *p++;
            // Characters beyond the 32nd are read but dropped. MIME_FindBySuffix cuts at 32 too,
            // so a long suffix still matches itself.
            if (n < MIME_SUFFIX_MAX) suffix[n++] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        suffix[n] = '\0';
        if (n > 0) {
            char entry[MIME_SUFFIX_MAX + 4];
            // The blank at the end is part of the match: without it ".htm" would be found inside
            // ".html " and be taken for listed.
            snprintf(entry, sizeof entry, ".%s ", suffix);
            size_t used = strlen(m->suffixes);
            // A suffix that does not fit is left out rather than cut.
            if (!strstr(m->suffixes, entry) && used + strlen(entry) < sizeof m->suffixes) {
                memcpy(m->suffixes + used, entry, strlen(entry) + 1);
                m->suffixCount++;
            }
        }
        p = *p == '.' ? p : strchr(p, '.');
    }
}

MimeType *MIME_FindBySuffix(const char *suffix)
{
    if (!suffix || !g_Prefs.mimeTypes) return nullptr;
    char wanted[MIME_SUFFIX_MAX + 4];
    size_t n = 0;
    wanted[n++] = '.';
    // n already counts the leading dot, so up to 32 characters are taken. "HTM" becomes ".htm ",
    // the form the entries' lists hold.
    for (const char *p = suffix; *p && n < MIME_SUFFIX_MAX + 1; p++) {
        if (*p == '.') continue;
        wanted[n++] = (*p >= 'A' && *p <= 'Z') ? (char)(*p - 'A' + 'a') : *p;
    }
    if (n == 1) return nullptr;
    wanted[n++] = ' ';
    wanted[n] = '\0';
    int count = StrTab_Count(g_Prefs.mimeTypes);
    for (int i = 0; i < count; i++) {
        StrTabData data = 0;
        if (StrTab_GetAt(g_Prefs.mimeTypes, i, nullptr, nullptr, &data) < 0) continue;
        MimeType *m = (MimeType *)data;
        if (m && m->suffixCount > 0 && strstr(m->suffixes, wanted)) return m;
    }
    return nullptr;
}

int MIME_GetSuffix(char *buffer, int size, const MimeType *m, int index)
{
    if (!buffer || size <= 0) return -1;
    buffer[0] = '\0';
    if (!m || index < 0 || index >= m->suffixCount) return -1;
    const char *p = m->suffixes;
    // Each pass steps over one suffix: for ".htm .html " and index 1 the first pass stops at the
    // blank after "htm" and the second copies "html".
    for (int i = 0;; i++) {
        p = strchr(p, '.');
        if (!p) return -1;
        p++;
        const char *end = strchr(p, ' ');
        if (!end) end = p + strlen(p);
        if (i == index) {
            size_t n = (size_t)(end - p);
            // A suffix longer than the buffer is cut and still counts as found.
            if (n > (size_t)size - 1) n = (size_t)size - 1;
            memcpy(buffer, p, n);
            buffer[n] = '\0';
            return 0;
        }
        p = end;
    }
}

Atom MIME_TypeFromFileName(const char *path, Atom *encoding, int32_t *third)
{
    if (encoding) *encoding = 0;
    if (third) *third = 0;
    if (!path) path = "";
    const char *component = strrchr(path, '/');
    component = component ? component + 1 : path;

    const MimeType *m;
    // A path that is empty or ends in '/' is taken for an HTML page.
    if (!*component) {
        m = MIME_FindBySuffix("html");
    } else {
        // Only the last dot of the last component counts: "v1.2/readme" has none and becomes plain
        // text, while "a.tar.gz" is looked up as "gz".
        const char *dot = strrchr(component, '.');
        if (!dot) {
            if (encoding) *encoding = Atom_Intern("8bit");
            return Atom_Intern("text/plain");
        }
        char suffix[MIME_SUFFIX_MAX + 1];
        Str_Copy(suffix, dot + 1, MIME_SUFFIX_MAX);
        m = MIME_FindBySuffix(suffix);
    }
    // An unknown suffix leaves *encoding at 0.
    if (!m) return Atom_Intern("application/octet-stream");
    if (encoding) *encoding = m->encoding;
    return m->type;
}

Atom MIME_EncodingForType(Atom type)
{
    const MimeType *m = MIME_FindByAtom(type);
    // A registered type without an encoding gives 0, not "binary".
    return m ? m->encoding : Atom_Intern("binary");
}

const char *MIME_SuffixForType(Atom type)
{
    static char s_suffix[MIME_SUFFIXES_SIZE];
    const MimeType *m = MIME_FindByAtom(type);
    if (!m || m->suffixCount <= 0) return nullptr;
    for (int i = 0; i < m->suffixCount; i++) {
        // For ".jpeg .jpg " this passes over "jpeg" and returns "jpg".
        if (MIME_GetSuffix(s_suffix, sizeof s_suffix, m, i) == 0 && strlen(s_suffix) <= 3)
            return s_suffix;
    }
    // The loop left its last try in the buffer, so the first suffix is fetched again: ".aiff "
    // gives "aiff".
    return MIME_GetSuffix(s_suffix, sizeof s_suffix, m, 0) == 0 ? s_suffix : nullptr;
}
