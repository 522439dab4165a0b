// The disk cache.
#ifndef CORVEX_PROTOCOLS_DCACHE_H
#define CORVEX_PROTOCOLS_DCACHE_H

#include <stdint.h>

#include "core/atom.h"

struct WindowRecord;

// One cached document.
struct CacheEntry {
    uint32_t size;         // bytes of the cached file
    char *file;            // full path of the cached file
    Atom type;
    uint32_t lastModified; // seconds since 1970
    uint32_t expires;      // 0 when none
    uint32_t lastUse;
    int32_t mainCache;     // 1 main cache, 0 a read-only cache
    uint32_t reserved;
    uint32_t hits;
    int32_t verified;      // stored or confirmed current in this session
};

// Start-up (1, or 0 when the cache cannot be used) and exit.
int Cache_Init(void);
void Cache_Shutdown(void);

// The entry of the URL, or none; each out may be none. *file receives a heap
// copy of the file's path.
CacheEntry *Cache_Lookup(const char *url, Atom *type, uint32_t *size, char **file);
// A "file:///" URL (heap) of the file a read-only cache maps the URL to, or
// none; *path receives the local path (heap) when given.
char *Cache_LookupMapped(const char *url, Atom *type, uint32_t *size, char **path);

// Load step of the "dcache" record (a LoadArgs block).
int32_t DCache_Load(WindowRecord *window, int32_t state, void **params);

// The cached copy's path for a file load of the URL (heap, into *path) with
// the request's type set: 0, or TASK_DONE when the load is already finished
// (its result word says how).
struct FileLoadContext;
int32_t Cache_OpenLocalCopy(WindowRecord *window, FileLoadContext *context, const char *url,
                            char **path);

// Deletes every main-cache file and the index and starts the cache again.
void Cache_Restart(void);
// Bytes the main cache's files take.
uint32_t Cache_UsedBytes(void);

// Placeholder until the cache is built: it holds nothing, unless a test puts
// one entry (for exactly that URL; none removes it) and one read-only URL
// prefix (none removes it) into it. Neither is copied or freed.
void Cache_StubSetEntry(const char *url, CacheEntry *entry);
void Cache_StubSetMappedPrefix(const char *prefix);
// Cache_Lookup calls since the last reset.
int Cache_StubLookupCount(void);
void Cache_StubReset(void);

#endif
