// The disk cache: copies of received HTTP documents as files in the main
// cache directory, described by its index "MAIN.NDX", and read-only caches
// listed in the ini section "DiskCaches" whose indexes name cached files and
// map whole URL prefixes to local directories.
//
// The entry table is one StrTab keyed by the URL, data word the CacheEntry;
// it holds only complete copies.
#ifndef CORVEX_PROTOCOLS_DCACHE_H
#define CORVEX_PROTOCOLS_DCACHE_H

#include <stdint.h>
#include <stdio.h>

#include "core/atom.h"

struct FileLoadContext;
struct Stream;
struct StreamClass;
struct LoadContext;
struct Request;

// One cached document (zeroed when made).
struct CacheEntry {
    uint32_t size;         // bytes of the cached file
    char *file;            // full path of the cached file
    Atom type;
    uint32_t lastModified; // seconds since 1970
    uint32_t expires;      // 0 when none
    uint32_t lastUse;
    int32_t mainCache;     // 1 main cache, 0 a read-only cache
    uint32_t reserved;     // read from the index, written back unchanged
    uint32_t hits;         // times stored, confirmed or served
    int32_t verified;      // stored or confirmed current in this session
};

// One URL prefix of a read-only cache.
struct CacheMapping {
    char *prefix;          // as written in the index
    char *directory;       // macros expanded
    CacheMapping *next;
};

// The stream in front of a response's stack that copies every byte into the
// entry's file.
struct CacheWriter {
    const StreamClass *cls;
    CacheEntry *entry;
    char *url;
    FILE *file;            // none after a write error
    Stream *down;
    uint32_t written;
    int32_t cut;           // the stack below asked to stop: the copy is partial
};

#define CACHE_INDEX_NAME "MAIN.NDX"

// Start-up (0 only when the table cannot be made) and exit: the index
// written and the stray files removed, or with "Clear_On_Exit" every file
// and the index deleted.
int Cache_Init(void);
void Cache_Shutdown(void);
// "Flush Cache": the main cache cleared and started again.
void Cache_Restart(void);
// Bytes the main cache's files take.
uint32_t Cache_UsedBytes(void);

// The entry of the URL, or none (an expired main entry is removed on the
// way); each out may be none; *file receives a heap copy of the path.
CacheEntry *Cache_Lookup(const char *url, Atom *type, uint32_t *size, char **file);
// A "file:///" URL (heap) of the file a read-only cache maps the URL to, or
// none; *path receives the local path (heap) when given. Type and size are 0.
char *Cache_LookupMapped(const char *url, Atom *type, uint32_t *size, char **path);
// The "file:///" URL of the entry's file (the entry is touched), else the
// mapped URL, else a copy of the URL with every out 0 (none when memory ran
// out).
char *Cache_GetFileURL(const char *url, Atom *type, uint32_t *size, char **path);
// "file:///" and the path, its last ':' as '|', every '\' as '/' (heap).
char *Cache_PathToFileURL(const char *path);

// A new main entry with an empty file for the URL, not yet in the table;
// none when a read-only entry holds the URL, there is no room, no cache
// directory or no file.
CacheEntry *Cache_NewEntry(const char *url, Atom type, uint32_t expectedSize);
void CacheEntry_Touch(CacheEntry *entry);
// Frees an entry that is in no table (its file stays).
void CacheEntry_Free(CacheEntry *entry);
// The entry's file is complete: it goes into the table in place of any
// older copy, or is dropped (file and all) when its file is empty or gone.
void Cache_CommitEntry(CacheEntry *entry, const char *url);
// Removes a main entry with its file; read-only entries stay.
void Cache_Remove(const char *url);
void Cache_RemoveAt(int index);
// Evicts until needed more bytes fit the limit: 1, or 0 when they cannot.
int Cache_MakeRoom(uint32_t needed);
// The next victim: fewest hits, then oldest use, then table order; -1 none.
int Cache_ChooseVictim(void);
// Entries in table order (for the Preferences and the tests).
int Cache_EntryCount(void);
CacheEntry *Cache_EntryAt(int index, const char **url);

// Reads one index (macros in the path expanded); a missing file is skipped.
void Cache_ReadIndex(const char *path, int mainCache);
// Writes "MAIN.NDX" through a temporary file: 1, or 0 when it failed (the
// old index then stays).
int Cache_WriteIndex(void);
// Deletes the cache directory's "zel*.tmp" files that no entry names.
void Cache_DeleteStrayFiles(void);
// The path with a macro at its start replaced and '/' turned into '\'
// (heap); a path without one is copied unchanged.
char *Cache_ExpandMacros(const char *path);

// The cache writer in front of down; none when the URL cannot be copied or
// the file cannot be opened (the entry then stays with the caller).
Stream *CacheWriter_New(Stream *down, CacheEntry *entry, const char *url);
int32_t CacheWriter_Init(LoadContext *window, int32_t state, void **params);
void CacheWriter_Free(Stream *stream);
void CacheWriter_Abort(Stream *stream, int32_t code);
int32_t CacheWriter_PutChar(Stream *stream, int c);
int32_t CacheWriter_PutString(Stream *stream, const char *text);
int32_t CacheWriter_Write(Stream *stream, const char *bytes, int32_t length);

// Load step of the "dcache" record (a LoadArgs block): the file load of the
// cached copy.
int32_t DCache_Load(LoadContext *window, int32_t state, void **params);
// 1 when the "dcache" record should serve the URL: the cache holds a copy
// that the verify policy lets through without asking the server, or a
// read-only cache maps it. Never for a reload, with the cache off, or for an
// "https" URL while SSL has not started.
int DCache_Serves(Request *request, const char *url);
// The cached copy's path for a file load of the URL (heap, into *path) with
// the request's type, encoding and length set: 0, or TASK_DONE when the
// load is already finished (its result word says how).
int32_t Cache_OpenLocalCopy(LoadContext *window, FileLoadContext *context, const char *url,
                            char **path);

#endif
