// Helpers of the tests that need the disk cache to hold something: a cache
// of its own in a fresh folder, main entries stored as the HTTP client
// stores them, and read-only indexes.
#ifndef CORVEX_TESTS_PROTOCOLS_CACHE_TEST_UTIL_H
#define CORVEX_TESTS_PROTOCOLS_CACHE_TEST_UTIL_H

#include <stdio.h>
#include <windows.h>

#include <string>

#include "core/atom.h"
#include "core/prefs.h"
#include "core/str.h"
#include "protocols/dcache.h"

namespace cachetest {

// A folder of its own under the system's temporary folder, with its
// backslash.
inline std::string FreshDir(const char *name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    static int serial;
    char dir[MAX_PATH + 64];
    snprintf(dir, sizeof dir, "%scorvex-%s-%lu-%d\\", temp, name, GetCurrentProcessId(), ++serial);
    CreateDirectoryA(dir, nullptr);
    return dir;
}

// Ends any running cache (its files deleted) and starts an empty one on in
// dir with the limit.
inline bool Start(const std::string &dir, int32_t limitKB = 2048)
{
    int32_t clear = g_Prefs.clearCacheOnExit;
    g_Prefs.clearCacheOnExit = 1;
    Cache_Shutdown();
    g_Prefs.clearCacheOnExit = clear;
    g_Prefs.diskCacheEnabled = 1;
    Str_Copy(g_Prefs.diskCacheDirectory, dir.c_str(), sizeof g_Prefs.diskCacheDirectory - 1);
    g_Prefs.diskCacheSizeKB = limitKB;
    return Cache_Init() != 0;
}

// Ends the cache, deleting its files.
inline void Stop()
{
    int32_t clear = g_Prefs.clearCacheOnExit;
    g_Prefs.clearCacheOnExit = 1;
    Cache_Shutdown();
    g_Prefs.clearCacheOnExit = clear;
}

// Stores body as the main copy of the URL; the stored entry, or none.
inline CacheEntry *PlantMain(const char *url, const std::string &body, const char *type = "text/html")
{
    CacheEntry *e = Cache_NewEntry(url, Atom_Intern(type), (uint32_t)body.size());
    if (!e) return nullptr;
    FILE *f = fopen(e->file, "wb");
    if (f) {
        fwrite(body.data(), 1, body.size(), f);
        fclose(f);
    }
    CacheEntry_Touch(e);
    Cache_CommitEntry(e, url);
    return Cache_Lookup(url, nullptr, nullptr, nullptr);
}

// Writes text as a read-only index in dir and reads it.
inline void PlantIndex(const std::string &dir, const std::string &text)
{
    std::string path = dir + "readonly.ndx";
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
    Cache_ReadIndex(path.c_str(), 0);
}

} // namespace cachetest

#endif
