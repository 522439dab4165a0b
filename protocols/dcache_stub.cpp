// Stand-in until the disk cache exists: an empty cache, so every load goes
// to its own protocol. Tests may plant one entry and one mapping.
#include "protocols/dcache.h"

#include <string.h>

#include "core/proto.h"
#include "core/str.h"
#include "protocols/file.h"

// Answers cache lookups from one planted URL and entry and one planted prefix, held in globals by
// the setters at the end. The pointers are borrowed, not copied, so whoever plants them must keep
// them alive until they are replaced or cleared. The two load steps ignore what is planted and
// finish with not found.
static const char *g_entryURL;
static CacheEntry *g_entry;
static const char *g_mappedPrefix;
// Counts Cache_Lookup calls, misses included; mapped lookups are not counted.
static int g_lookups;

int Cache_Init(void)
{
    return 1;
}

void Cache_Shutdown(void) {}

// Runs before the match tests, so a miss leaves zeros instead of the caller's old values.
static void Cache_StubClearOuts(Atom *type, uint32_t *size, char **file)
{
    if (type) *type = 0;
    if (size) *size = 0;
    if (file) *file = nullptr;
}

CacheEntry *Cache_Lookup(const char *url, Atom *type, uint32_t *size, char **file)
{
    g_lookups++;
    Cache_StubClearOuts(type, size, file);
    if (!url || !g_entry || !g_entryURL || strcmp(url, g_entryURL) != 0) return nullptr;
    if (type) *type = g_entry->type;
    if (size) *size = g_entry->size;
    // The caller gets a heap copy of the name, but the returned entry is the planted one itself.
    if (file) *file = Str_Dup(g_entry->file);
    return g_entry;
}

char *Cache_LookupMapped(const char *url, Atom *type, uint32_t *size, char **path)
{
    Cache_StubClearOuts(type, size, path);
    if (!url || !g_mappedPrefix || strncmp(url, g_mappedPrefix, strlen(g_mappedPrefix)) != 0)
        return nullptr;
    // A hit leaves type and size at 0.
    return Str_Dup("file:///mapped");
}

int32_t DCache_Load(WindowRecord *, int32_t, void **params)
{
    LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
    if (args && args->result) *args->result = LOAD_NOT_FOUND;
    return TASK_DONE;
}

// TASK_DONE makes File_Open stop at once, before it needs a path.
int32_t Cache_OpenLocalCopy(WindowRecord *, FileLoadContext *context, const char *, char **path)
{
    if (path) *path = nullptr;
    if (context && context->result) *context->result = LOAD_NOT_FOUND;
    return TASK_DONE;
}

void Cache_StubSetEntry(const char *url, CacheEntry *entry)
{
    // A null on either side clears both, so URL and entry are set or absent together.
    g_entryURL = entry ? url : nullptr;
    g_entry = url ? entry : nullptr;
}

void Cache_StubSetMappedPrefix(const char *prefix)
{
    g_mappedPrefix = prefix;
}

int Cache_StubLookupCount(void)
{
    return g_lookups;
}

void Cache_StubReset(void)
{
    g_entryURL = nullptr;
    g_entry = nullptr;
    g_mappedPrefix = nullptr;
    g_lookups = 0;
}

// The planted entry is all the placeholder holds.
void Cache_Restart(void)
{
    // The mapped prefix and the lookup count survive a restart; Cache_StubReset clears them too.
    g_entryURL = nullptr;
    g_entry = nullptr;
}

uint32_t Cache_UsedBytes(void)
{
    return g_entry ? g_entry->size : 0;
}
