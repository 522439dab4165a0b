// The disk cache's table and files: start-up and exit, the indexes, macros,
// read-only mappings, new entries, commits, eviction and clean-up.
#include "protocols/dcache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <windows.h>

#include "core/err.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/url.h"
#include "protocols/dcachetext.h"
#include "resources/strings.h"

namespace {

// Maps URLs to cached files through one table that owns its entries, main-cache copies beside
// read-only ones. Start-up builds the macros, settles the cache directory, reads the main index
// and then the read-only caches' indexes. A new copy is made outside the table by Cache_NewEntry,
// filled by its caller and handed over with Cache_CommitEntry, which may evict others to keep the
// byte count within the limit. Lookups try the table first and the URL prefix mappings second.
// Exit writes the index while the table is still full, or deletes the main cache, and then frees
// everything.
struct CacheMacro {
    char *name;  // "$(NAME)"
    char *value;
    CacheMacro *next;
};

// Set even with the cache off, so that Cache_Stop does its work at most once per Cache_Init.
int g_started;
int g_running;           // started with the cache on: there is a table
// Sum of the sizes of the main entries in the table; read-only entries are not counted, as they
// take nothing from the limit.
uint32_t g_used;
// The data words are plain pointers to entries, so an entry has to be freed by hand when its row
// or the table goes.
StrTab *g_table;
CacheMapping *g_mappings;
CacheMacro *g_builtinMacros;
// Holds the macros of one read-only cache at a time; Cache_ReadDiskCaches empties it before each
// cache.
CacheMacro *g_cacheMacros;

} // namespace

static uint32_t Cache_Now(void)
{
    return (uint32_t)time(nullptr);
}

static char *Cache_Dir(void)
{
    return g_Prefs.diskCacheDirectory;
}

// ------------------------------------------------------------- macros

static void Cache_FreeMacros(CacheMacro **list)
{
    while (*list) {
        CacheMacro *next = (*list)->next;
        Mem_Free((*list)->name);
        Mem_Free((*list)->value);
        Mem_Free(*list);
        *list = next;
    }
}

// Pushes "$(name)" = value at the front of the list; 0 after reporting when
// memory ran out.
static int Cache_AddMacro(CacheMacro **list, const char *name, const char *value)
{
    CacheMacro *m = (CacheMacro *)Mem_Calloc(1, sizeof *m);
    // Four more bytes for "$(", ")" and the NUL: "EXEDIR" needs 6 + 4 = 10.
    size_t n = strlen(name) + 4;
    if (m) m->name = (char *)Mem_Alloc(n);
    if (m && m->name) snprintf(m->name, n, "$(%s)", name);
    if (m && m->name) m->value = Str_Dup(value);
    // The block is zeroed, so a step that was not reached shows up here as a null pointer and one
    // test covers all three allocations.
    if (!m || !m->name || !m->value) {
        if (m) Mem_Free(m->name);
        Mem_Free(m);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    m->next = *list;
    *list = m;
    return 1;
}

// CD-ROM drives are numbered in letter order, not by letter: with drives D: and F:, "$(CDROM1)" is
// "D:\" and "$(CDROM2)" is "F:\".
static void Cache_MakeBuiltinMacros(void)
{
    char dir[PREF_PATH_SIZE];
    Path_GetProgramDir(dir);
    Cache_AddMacro(&g_builtinMacros, "EXEDIR", dir);
    int number = 0;
    for (char letter = 'C'; letter <= 'Z'; letter++) {
        char root[4] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
        char name[16];
        snprintf(name, sizeof name, "CDROM%d", ++number);
        Cache_AddMacro(&g_builtinMacros, name, root);
    }
}

// The name is compared with its closing bracket, so "$(CDROM1)" does not match a path that starts
// with "$(CDROM10)". Case counts, and of two equal names the one added last is found.
static const CacheMacro *Cache_FindMacro(const CacheMacro *list, const char *path)
{
    for (; list; list = list->next)
        if (strncmp(path, list->name, strlen(list->name)) == 0) return list;
    return nullptr;
}

char *Cache_ExpandMacros(const char *path)
{
    if (!path) return nullptr;
    // Built-in macros come first, so an ini section cannot redefine "EXEDIR" or a drive. Only one
    // macro at the very start is replaced, and its value is not expanded again.
    const CacheMacro *m = Cache_FindMacro(g_builtinMacros, path);
    if (!m) m = Cache_FindMacro(g_cacheMacros, path);
    if (!m) return Str_Dup(path);
    const char *rest = path + strlen(m->name);
    size_t v = strlen(m->value);
    // "$(CDROM1)\dir" with the value "D:\" names "D:\dir".
    if (v > 0 && (m->value[v - 1] == '\\' || m->value[v - 1] == '/') && (*rest == '\\' || *rest == '/'))
        rest++;
    // For "$(CDROM1)\dir" with the value "D:\", v is 3 and rest has moved on to "dir", so 3 + 3 +
    // 1 = 7 bytes hold "D:\dir".
    size_t n = v + strlen(rest) + 1;
    char *out = (char *)Mem_Alloc(n);
    if (!out) return nullptr;
    snprintf(out, n, "%s%s", m->value, rest);
    for (char *p = out; *p; p++)
        if (*p == '/') *p = '\\';
    return out;
}

// ------------------------------------------------------------ entries

void CacheEntry_Free(CacheEntry *e)
{
    if (!e) return;
    Mem_Free(e->file);
    Mem_Free(e);
}

// Both values steer Cache_ChooseVictim: an entry touched more often, or more recently at equal
// hits, stays longer.
void CacheEntry_Touch(CacheEntry *e)
{
    if (!e) return;
    e->hits++;
    e->lastUse = Cache_Now();
}

int Cache_EntryCount(void)
{
    return StrTab_Count(g_table);
}

CacheEntry *Cache_EntryAt(int index, const char **url)
{
    StrTabData data = 0;
    if (!g_table || StrTab_GetAt(g_table, index, url, nullptr, &data) < 0) return nullptr;
    return (CacheEntry *)data;
}

uint32_t Cache_UsedBytes(void)
{
    return g_used;
}

void Cache_RemoveAt(int index)
{
    CacheEntry *e = Cache_EntryAt(index, nullptr);
    // Read-only entries are refused here, which keeps every caller from deleting files that belong
    // to another cache.
    if (!e || !e->mainCache) return;
    // Stops at 0, since an unsigned difference would wrap: 100 - 150 would give 4294967246 and
    // make the cache look full.
    g_used = g_used >= e->size ? g_used - e->size : 0;
    if (e->file) DeleteFileA(e->file);
    // From here until the row is deleted the table holds a dangling pointer, so nothing may look
    // the entry up in between.
    CacheEntry_Free(e);
    StrTab_DeleteAt(g_table, index);
}

void Cache_Remove(const char *url)
{
    if (!g_table || !url) return;
    int index = StrTab_Find(g_table, url, nullptr, nullptr);
    if (index >= 0) Cache_RemoveAt(index);
}

CacheEntry *Cache_Lookup(const char *url, Atom *type, uint32_t *size, char **file)
{
    // The outs are cleared first, so every return without an entry leaves them at 0 or none.
    if (type) *type = 0;
    if (size) *size = 0;
    if (file) *file = nullptr;
    if (!g_table || !url) return nullptr;
    StrTabData data = 0;
    int index = StrTab_Find(g_table, url, nullptr, &data);
    if (index < 0) return nullptr;
    CacheEntry *e = (CacheEntry *)data;
    // An expiry of 0 means none, and read-only entries are served whatever their expiry. An entry
    // that expires in this very second still counts as fresh.
    if (e->mainCache && e->expires && e->expires < Cache_Now()) {
        Cache_RemoveAt(index);
        return nullptr;
    }
    // A failed copy of the path counts as a miss; type and size are filled in only after it, so
    // they stay 0.
    if (file && !(*file = Str_Dup(e->file))) return nullptr;
    if (type) *type = e->type;
    if (size) *size = e->size;
    return e;
}

// Scans the whole table. With hits and last use of 2/50, 1/90 and 1/70 the third entry is chosen:
// fewest hits, then the older use. The strict comparisons let the earlier row win a full tie.
int Cache_ChooseVictim(void)
{
    int victim = -1;
    const CacheEntry *best = nullptr;
    for (int i = 0; i < Cache_EntryCount(); i++) {
        const CacheEntry *e = Cache_EntryAt(i, nullptr);
        if (!e || !e->mainCache) continue;
        if (!best || e->hits < best->hits || (e->hits == best->hits && e->lastUse < best->lastUse)) {
            best = e;
            victim = i;
        }
    }
    return victim;
}

int Cache_MakeRoom(uint32_t needed)
{
    // Computed in 64 bits because 4194304 KB already overflows 32 bits; a negative setting counts
    // as 0.
    uint64_t limit = (uint64_t)(g_Prefs.diskCacheSizeKB > 0 ? g_Prefs.diskCacheSizeKB : 0) * 1024;
    // With a limit of 1024 bytes, 900 used and 200 needed, 1100 is too much; evicting a 300-byte
    // file gives 800 and ends the loop. Each pass removes one main entry, so it ends at the latest
    // when none is left. Evictions made before a return of 0 are not undone.
    while ((uint64_t)g_used + needed > limit) {
        int victim = Cache_ChooseVictim();
        if (victim < 0) return 0;
        Cache_RemoveAt(victim);
    }
    return 1;
}

CacheEntry *Cache_NewEntry(const char *url, Atom type, uint32_t expectedSize)
{
    if (!g_table || !url || !Cache_Dir()[0]) return nullptr;
    StrTabData data = 0;
    // The table keeps one entry per URL and a read-only one cannot be replaced, so a new copy
    // could not be committed. An older main copy is no obstacle; it stays in use until the commit.
    if (StrTab_Find(g_table, url, nullptr, &data) >= 0 && !((CacheEntry *)data)->mainCache)
        return nullptr;
    if (!Cache_MakeRoom(expectedSize)) return nullptr;
    char name[MAX_PATH + 16];
    // With a unique number of 0 the system picks a free name and also creates the empty file, so
    // the failure path below has to delete it. Cache_DeleteStrayFiles recognises these files by
    // the same "zel" prefix.
    if (!GetTempFileNameA(Cache_Dir(), "zel", 0, name)) return nullptr;
    CacheEntry *e = (CacheEntry *)Mem_Calloc(1, sizeof *e);
    if (e) e->file = Str_Dup(name);
    if (!e || !e->file) {
        Mem_Free(e);
        DeleteFileA(name);
        return nullptr;
    }
    // Only the announced size, not yet counted in g_used; Cache_CommitEntry puts the real one in
    // its place.
    e->size = expectedSize;
    e->type = type;
    e->mainCache = 1;
    return e;
}

// The file's size: 1, or 0 when it cannot be read.
static int Cache_FileSize(const char *path, uint32_t *size)
{
    // Asks for the attributes without opening the file. A size of 4 GB or more is given as
    // 0xFFFFFFFF, the most that 32 bits hold.
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return 0;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    *size = a.nFileSizeHigh ? 0xFFFFFFFFu : a.nFileSizeLow;
    return 1;
}

// Takes over the entry in every case, so the caller must not use or free it after the call.
void Cache_CommitEntry(CacheEntry *e, const char *url)
{
    if (!e) return;
    uint32_t size = 0;
    if (!g_table || !url || !Cache_FileSize(e->file, &size) || size == 0) {
        if (e->file) DeleteFileA(e->file);
        CacheEntry_Free(e);
        return;
    }
    e->size = size;
    e->verified = 1;
    // The old row must go first, as adding a URL that is already in the table fails. A read-only
    // entry survives this call, and the new copy is then dropped below.
    Cache_Remove(url);
    if (StrTab_Add(g_table, url, nullptr, (StrTabData)e) < 0) {
        DeleteFileA(e->file);
        CacheEntry_Free(e);
        return;
    }
    // Counted only once the entry is in the table, to match what Cache_RemoveAt takes off. The
    // eviction that follows may pick this very entry, so e is not to be used after it.
    g_used += size;
    // A copy of unannounced length may have taken the cache past its limit.
    Cache_MakeRoom(0);
}

// ----------------------------------------------------------- mappings

static void Cache_FreeMappings(void)
{
    while (g_mappings) {
        CacheMapping *next = g_mappings->next;
        Mem_Free(g_mappings->prefix);
        Mem_Free(g_mappings->directory);
        Mem_Free(g_mappings);
        g_mappings = next;
    }
}

char *Cache_PathToFileURL(const char *path)
{
    if (!path) return nullptr;
    size_t n = strlen(path);
    char *url = (char *)Mem_Alloc(n + 9);
    if (!url) return nullptr;
    memcpy(url, "file:///", 8);
    memcpy(url + 8, path, n + 1);
    char *colon = strrchr(url + 8, ':');
    if (colon) *colon = '|';
    for (char *p = url + 8; *p; p++)
        if (*p == '\\') *p = '/';
    return url;
}

char *Cache_LookupMapped(const char *url, Atom *type, uint32_t *size, char **path)
{
    if (type) *type = 0;
    if (size) *size = 0;
    if (path) *path = nullptr;
    if (!url) return nullptr;
    // Takes the first prefix that matches, not the longest. Cache_TakeMapping adds at the front,
    // so the mapping read last wins.
    const CacheMapping *m = g_mappings;
    while (m && strncmp(url, m->prefix, strlen(m->prefix)) != 0) m = m->next;
    if (!m) return nullptr;
    const char *rest = url + strlen(m->prefix);
    // The rest is the URL's: it must not lead out of the mapped directory.
    if (!CacheText_IsSafeRest(rest)) return nullptr;
    size_t d = strlen(m->directory);
    // "D:\docs" and "a.htm" need a backslash between them; "/a.htm" brings its own separator,
    // which the loop below turns into '\'.
    int slash = d > 0 && m->directory[d - 1] != '\\' && *rest != '/';
    size_t n = d + slash + strlen(rest) + 1;
    char *local = (char *)Mem_Alloc(n);
    if (!local) return nullptr;
    snprintf(local, n, "%s%s%s", m->directory, slash ? "\\" : "", rest);
    for (char *p = local; *p; p++)
        if (*p == '/') *p = '\\';
    char *fileURL = Cache_PathToFileURL(local);
    // The path passes to the caller only when it was asked for and the URL could be made;
    // otherwise it is freed here.
    if (path && fileURL)
        *path = local;
    else
        Mem_Free(local);
    return fileURL;
}

char *Cache_GetFileURL(const char *url, Atom *type, uint32_t *size, char **path)
{
    char *file = nullptr;
    CacheEntry *e = Cache_Lookup(url, type, size, &file);
    if (e) {
        // Serving counts as a use, unlike a bare Cache_Lookup, which leaves hits and last use
        // alone.
        CacheEntry_Touch(e);
        char *fileURL = Cache_PathToFileURL(file);
        if (path && fileURL)
            *path = file;
        else
            Mem_Free(file);
        return fileURL;
    }
    char *mapped = Cache_LookupMapped(url, type, size, path);
    if (mapped) return mapped;
    return Str_Dup(url ? url : "");
}

// -------------------------------------------------------------- indexes

// The directory part of a path, with its backslash (heap).
static char *Cache_DirectoryOf(const char *path)
{
    const char *slash = strrchr(path, '\\');
    const char *other = strrchr(path, '/');
    if (other > slash) slash = other;
    // Keeps the separator, so "D:\cache\MAIN.NDX" gives "D:\cache\" and a file name can be
    // appended directly. A path without a separator gives an empty text.
    return Str_NDup(path, slash ? (size_t)(slash - path + 1) : 0);
}

// 1 when a main index's file lies directly in the cache directory: a broken
// or foreign index must not make eviction delete files elsewhere.
static int Cache_IsInCacheDir(const char *file)
{
    const char *dir = Cache_Dir();
    // The comparison relies on the directory ending with its separator. For "C:\cache\",
    // "c:\CACHE\zel1.tmp" passes, while "C:\cache\sub\x" fails on the separator left in its rest.
    size_t n = strlen(dir);
    return n > 0 && Str_CompareNoCaseN(file, dir, n) == 0 && file[n] &&
           !strpbrk(file + n, "\\/") && strcmp(file + n, ".") != 0 && strcmp(file + n, "..") != 0;
}

static void Cache_TakeFileLine(const CacheIndexLine *line, const char *indexDir, int mainCache)
{
    char *file = nullptr;
    // A bare name lies beside the index; a macro or any separator makes a path.
    if (!strpbrk(line->file, "\\/") && strncmp(line->file, "$(", 2) != 0) {
        size_t n = strlen(indexDir) + strlen(line->file) + 1;
        file = (char *)Mem_Alloc(n);
        if (file) snprintf(file, n, "%s%s", indexDir, line->file);
    } else {
        file = Cache_ExpandMacros(line->file);
    }
    CacheEntry *e = file ? (CacheEntry *)Mem_Calloc(1, sizeof *e) : nullptr;
    if (!e) {
        Mem_Free(file);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    // The entry owns the path from here on, so the refusals below free both with CacheEntry_Free.
    e->file = file;
    e->size = line->size;
    e->type = Atom_Intern(line->type);
    e->lastModified = line->lastModified;
    e->expires = line->expires;
    e->lastUse = line->lastUse;
    e->mainCache = mainCache;
    e->hits = line->hits;
    e->reserved = line->reserved;
    // A main entry is dropped when its file lies elsewhere, does not exist or has a known size
    // other than the index gives. Only the entry is freed; the file is left alone here. Read-only
    // entries are taken without these checks, so their files may turn out to be missing.
    if (mainCache) {
        uint32_t real = 0;
        int known = Cache_FileSize(file, &real);
        int exists = known || GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES;
        if (!Cache_IsInCacheDir(file) || !exists || (known && real != line->size)) {
            CacheEntry_Free(e);
            return;
        }
    }
    // A URL already in the table keeps its first entry.
    if (StrTab_Add(g_table, line->url, nullptr, (StrTabData)e) < 0) {
        CacheEntry_Free(e);
        return;
    }
    if (mainCache) g_used += e->size;
}

static void Cache_TakeMapping(char **fields, int count)
{
    if (count < 3) return;
    CacheMapping *m = (CacheMapping *)Mem_Calloc(1, sizeof *m);
    if (m) m->prefix = Str_Dup(fields[1]);
    // Expanded now and not at lookup, because the macros of this cache are gone once the next one
    // is read.
    if (m && m->prefix) m->directory = Cache_ExpandMacros(fields[2]);
    if (!m || !m->prefix || !m->directory) {
        if (m) Mem_Free(m->prefix);
        Mem_Free(m);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    m->next = g_mappings;
    g_mappings = m;
}

void Cache_ReadIndex(const char *path, int mainCache)
{
    if (!g_table || !path) return;
    char *expanded = Cache_ExpandMacros(path);
    if (!expanded) return;
    FILE *f = fopen(expanded, "r");
    // Taken from the expanded path, so bare file names resolve beside the index even when its own
    // path began with a macro.
    char *indexDir = f ? Cache_DirectoryOf(expanded) : nullptr;
    Mem_Free(expanded);
    if (!f || !indexDir) {
        if (f) fclose(f);
        return;
    }
    char line[CACHE_LINE_MAX + 2];
    int skipping = 0; // the rest of a line longer than an index allows
    while (fgets(line, sizeof line, f)) {
        // The last line may lack a newline, so the end of the file also completes a line.
        int whole = strchr(line, '\n') != nullptr || feof(f);
        // A line that arrives in three pieces is dropped whole: the first two set skipping, and
        // the third, which has the newline, clears it but is still passed over. The next line is
        // read normally.
        if (skipping || !whole) {
            skipping = !whole;
            continue;
        }
        char *fields[CACHE_FIELDS_MAX];
        int count = CacheText_SplitFields(line, fields, CACHE_FIELDS_MAX);
        CacheIndexLine entry;
        if (CacheText_ParseFileLine(fields, count, &entry))
            Cache_TakeFileLine(&entry, indexDir, mainCache);
        else if (count > 0 && strcmp(fields[0], "R") == 0)
            Cache_TakeMapping(fields, count);
    }
    fclose(f);
    Mem_Free(indexDir);
}

int Cache_WriteIndex(void)
{
    const char *dir = Cache_Dir();
    if (!g_table || !dir[0]) return 0;
    char path[MAX_PATH + 16], temp[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s%s", dir, CACHE_INDEX_NAME);
    // Written beside the index under another name, so a failure on the way leaves the old index as
    // it was.
    snprintf(temp, sizeof temp, "%sMAIN.NEW", dir);
    FILE *f = fopen(temp, "w");
    if (!f) return 0;
    int ok = 1;
    for (int i = 0; i < Cache_EntryCount(); i++) {
        const char *url = nullptr;
        const CacheEntry *e = Cache_EntryAt(i, &url);
        if (!e || !e->mainCache) continue;
        // An entry without a type gets a general one, so the field between its two tabs is not
        // empty.
        const char *type = Atom_Name(e->type);
        if (fprintf(f, "F\t%s\t%lu\t%lu\t%lu\t%lu\t%s\t%s\t%lu\t%lu\n", url, (unsigned long)e->size,
                    (unsigned long)e->lastModified, (unsigned long)e->expires,
                    (unsigned long)e->lastUse, type && *type ? type : "application/octet-stream",
                    e->file, (unsigned long)e->hits, (unsigned long)e->reserved) < 0)
            ok = 0;
    }
    // Buffered text may fail to reach the disk only at the flush or the close, so both results
    // count before the old index is replaced.
    if (fflush(f) != 0) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (!ok) {
        DeleteFileA(temp);
        return 0;
    }
    return File_ReplaceWith(temp, path);
}

// Looks through the whole table for each call, read-only entries included, and ignores case as
// Windows file names do.
static int Cache_IsNamedByEntry(const char *path)
{
    for (int i = 0; i < Cache_EntryCount(); i++) {
        const CacheEntry *e = Cache_EntryAt(i, nullptr);
        if (e && e->file && Str_CompareNoCase(e->file, path) == 0) return 1;
    }
    return 0;
}

// Needs the table still filled, as a file no entry names is deleted. The file of an entry not yet
// committed counts as stray too.
void Cache_DeleteStrayFiles(void)
{
    const char *dir = Cache_Dir();
    if (!dir[0]) return;
    DirHandle *d = Dir_Open(dir);
    if (!d) return;
    DirEntry entry;
    while (Dir_Next(d, &entry)) {
        if (!(entry.flags & DIR_ENTRY_FILE)) continue;
        // The shortest name that fits is "zel.tmp" with 7 characters; the length test also keeps n
        // - 4 from going below 0.
        size_t n = strlen(entry.name);
        // The system's temporary names end ".TMP" or, under Wine, ".tmp".
        if (n < 7 || strncmp(entry.name, "zel", 3) != 0 || Str_CompareNoCase(entry.name + n - 4, ".tmp") != 0)
            continue;
        char path[MAX_PATH + 16];
        snprintf(path, sizeof path, "%s%s", dir, entry.name);
        if (!Cache_IsNamedByEntry(path)) DeleteFileA(path);
    }
    Dir_Close(d);
}

// ------------------------------------------------------------- lifecycle

// The setting with a backslash at its end, when it has a text and room.
static void Cache_EndDirWithBackslash(void)
{
    char *dir = Cache_Dir();
    size_t n = strlen(dir);
    if (n == 0 || dir[n - 1] == '\\' || dir[n - 1] == '/') return;
    // Room is needed for the backslash and the NUL, so n + 2 may be at most the size of the
    // setting.
    if (n + 1 < sizeof g_Prefs.diskCacheDirectory) Path_AddBackslash(dir);
}

static void Cache_MakeDirectory(void)
{
    char *dir = Cache_Dir();
    if (!dir[0]) return;
    char *expanded = Cache_ExpandMacros(dir);
    if (expanded) {
        // The setting itself is overwritten with the expanded path, so all later code sees a path
        // without macros.
        Str_Copy(dir, expanded, sizeof g_Prefs.diskCacheDirectory - 1);
        Mem_Free(expanded);
    }
    if (!File_IsDirectory(dir)) {
        // Every missing level from the root down; a drive alone is never made.
        char level[sizeof g_Prefs.diskCacheDirectory];
        size_t n = strlen(dir);
        // For "C:\a\b\" the levels are "C:", which is skipped, then "C:\a", "C:\a\b" and the full
        // text. Starting at 1 avoids an empty level for a path that begins with a separator.
        for (size_t i = 1; i <= n; i++) {
            if (i < n && dir[i] != '\\' && dir[i] != '/') continue;
            memcpy(level, dir, i);
            level[i] = '\0';
            if (i == 2 && level[1] == ':') continue;
            if (!File_IsDirectory(level)) CreateDirectoryA(level, nullptr);
        }
    }
    // An empty setting stands for "no main cache": no index is read or written and no new entries
    // are made, while read-only caches still work.
    if (!File_IsDirectory(dir)) dir[0] = '\0';
}

// A whole ini section as NUL-separated "key=value" lines (heap), or none.
static char *Cache_ReadSection(const char *section)
{
    const char *ini = Pref_IniPath();
    if (!ini || !*ini) return nullptr;
    // Doubles the buffer from 1 KB up to 8 MB and gives up beyond that.
    for (DWORD size = 1024; size < 0x1000000; size *= 2) {
        char *buffer = (char *)Mem_Alloc(size);
        if (!buffer) return nullptr;
        DWORD n = GetPrivateProfileSectionA(section, buffer, size, ini);
        // A section that does not fit is cut and reported as size - 2: 1022 for a buffer of 1024,
        // which fails this test and leads to a larger buffer.
        if (n + 2 < size) return buffer;
        Mem_Free(buffer);
    }
    return nullptr;
}

static void Cache_ReadDiskCaches(void)
{
    char *caches = Cache_ReadSection("DiskCaches");
    if (!caches) return;
    // Each line is "section=index path". The '=' is overwritten with a NUL for use and has to be
    // put back before the step, as strlen would otherwise stop at the key and take the value for
    // the next line.
    for (char *line = caches; *line; line += strlen(line) + 1) {
        char *equals = strchr(line, '=');
        if (!equals || equals == line) continue;
        *equals = '\0';
        Cache_FreeMacros(&g_cacheMacros);
        char *macros = Cache_ReadSection(line);
        for (char *m = macros; m && *m; m += strlen(m) + 1) {
            char *eq = strchr(m, '=');
            if (!eq || eq == m) continue;
            *eq = '\0';
            Cache_AddMacro(&g_cacheMacros, m, eq + 1);
            *eq = '=';
        }
        Mem_Free(macros);
        // Has to follow the macros, since both the index path and the paths inside the index may
        // start with one.
        Cache_ReadIndex(equals + 1, 0);
        *equals = '=';
    }
    Mem_Free(caches);
}

int Cache_Init(void)
{
    g_started = 1;
    g_used = 0;
    if (!g_Prefs.diskCacheEnabled) return 1;
    g_table = StrTab_New();
    if (!g_table) return 0;
    g_running = 1;
    Cache_FreeMappings();
    Cache_FreeMacros(&g_builtinMacros);
    Cache_FreeMacros(&g_cacheMacros);
    Cache_MakeBuiltinMacros();
    Cache_EndDirWithBackslash();
    Cache_MakeDirectory();
    // Repeated because the expansion has rewritten the setting; file names are appended to it
    // without a separator of their own.
    Cache_EndDirWithBackslash();
    if (Cache_Dir()[0]) {
        char index[MAX_PATH + 16];
        snprintf(index, sizeof index, "%s%s", Cache_Dir(), CACHE_INDEX_NAME);
        // Read before the read-only caches, so a URL that both hold keeps its main entry.
        Cache_ReadIndex(index, 1);
    }
    Cache_ReadDiskCaches();
    // The entries just read may add up to more than the present limit.
    Cache_MakeRoom(0);
    return 1;
}

static void Cache_Stop(int clear)
{
    if (!g_started) return;
    g_started = 0;
    if (!g_running) return;
    g_running = 0;
    if (!clear) {
        // The index comes first and both steps need the entries, so they run before anything is
        // freed.
        Cache_WriteIndex();
        Cache_DeleteStrayFiles();
    } else {
        // Goes downwards so that a deleted row cannot shift the ones still to visit. Read-only
        // entries stay and are freed further down.
        for (int i = Cache_EntryCount() - 1; i >= 0; i--) Cache_RemoveAt(i);
        if (Cache_Dir()[0]) {
            char index[MAX_PATH + 16];
            snprintf(index, sizeof index, "%s%s", Cache_Dir(), CACHE_INDEX_NAME);
            DeleteFileA(index);
        }
    }
    Cache_FreeMacros(&g_builtinMacros);
    Cache_FreeMacros(&g_cacheMacros);
    // Frees the entries but leaves their files on disk; it must come before the table is
    // destroyed, which holds the only pointers to them.
    for (int i = 0; i < Cache_EntryCount(); i++) CacheEntry_Free(Cache_EntryAt(i, nullptr));
    StrTab_Destroy(g_table);
    g_table = nullptr;
    Cache_FreeMappings();
    g_used = 0;
}

void Cache_Shutdown(void)
{
    Cache_Stop(g_Prefs.clearCacheOnExit);
}

// Starting again reads the settings afresh, so a changed directory or size takes effect here. When
// nothing was started the first call does nothing and the cache is simply started.
void Cache_Restart(void)
{
    Cache_Stop(1);
    Cache_Init();
}
