// The disk cache's table and files without a network: eviction, the index
// across a restart, stray files, Flush, read-only caches, expiry and the
// cache writer's commit rules.
#include "../core/file_util.h"
#include "protocols/dcache.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../core/test_sink.h"
#include "cache_test_util.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/prefs_ini.h"
#include "core/url.h"
#include "core/stream.h"
#include "protocols/dcachetext.h"

namespace {

// Runs the disk cache in a fresh folder for each test and checks its table and its files side by
// side. Tests plant entries or write them through the cache writer, then look them up, evict them
// or restart the cache. A restart is a shutdown, which writes the index, followed by an init,
// which reads it back; files changed between the two show what the index check accepts. Size limit
// and read-only caches come from global preferences, so the fixture sets them up and clears them
// around each test.
bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteFile(const std::string &path, const std::string &text)
{
    // Binary mode keeps the byte count equal to the text's length, which the sizes in the index
    // lines rely on.
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(f) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

class DiskCache : public ::testing::Test {
protected:
    // Ends in a backslash, so file names are appended directly.
    std::string dir;
    void SetUp() override
    {
        // Tests lower the size limit to 0, so the defaults must be back before the cache starts.
        Pref_SetDefaults();
        Pref_WriteString("DiskCaches", nullptr, nullptr);
        dir = cachetest::FreshDir("dcache");
        ASSERT_TRUE(cachetest::Start(dir));
    }
    void TearDown() override
    {
        cachetest::Stop();
        Pref_WriteString("DiskCaches", nullptr, nullptr);
        Pref_WriteString("disc", nullptr, nullptr);
        // Preferences outlive the fixture; later tests must not find the cache switched on.
        g_Prefs.diskCacheEnabled = 0;
    }
    static std::string UrlAt(int i)
    {
        // Stays null if no entry is reported, and the result is then an empty string.
        const char *url = nullptr;
        Cache_EntryAt(i, &url);
        return url ? url : "";
    }
    // Ends the cache as at exit and starts it again.
    static void Restart()
    {
        Cache_Shutdown();
        ASSERT_TRUE(Cache_Init());
    }
};

TEST_F(DiskCache, EvictsFewestHitsThenOldestUseThenTableOrder)
{
    // "c" has the fewest hits and goes first although it was used last. The others tie on hits, so
    // "b" and "d" with the older use precede "a", and between those two the table order decides.
    struct {
        const char *url;
        uint32_t hits, lastUse;
    } plants[] = {{"http://h/a", 3, 100}, {"http://h/b", 3, 50}, {"http://h/c", 2, 200}, {"http://h/d", 3, 50}};
    // Names are copied, because the entries are gone by the time the files are checked.
    std::vector<std::string> files;
    for (const auto &p : plants) {
        CacheEntry *e = cachetest::PlantMain(p.url, std::string(1000, 'x'));
        ASSERT_TRUE(e);
        e->hits = p.hits;
        e->lastUse = p.lastUse;
        files.push_back(e->file);
    }
    EXPECT_EQ(Cache_UsedBytes(), 4000u);
    std::vector<std::string> order;
    // A negative index means the table is empty. The URL is read before the loop step removes the
    // entry.
    for (int v; (v = Cache_ChooseVictim()) >= 0; Cache_RemoveAt(v)) order.push_back(UrlAt(v));
    EXPECT_EQ(order, (std::vector<std::string>{"http://h/c", "http://h/b", "http://h/d", "http://h/a"}));
    for (const std::string &f : files) EXPECT_FALSE(Exists(f)) << f;
    EXPECT_EQ(Cache_UsedBytes(), 0u);

    // The limit makes room by the same order; a limit of 0 has room for none.
    for (const auto &p : plants) ASSERT_TRUE(cachetest::PlantMain(p.url, std::string(1000, 'x')));
    // The limit is 3072 bytes. With 4000 in use and 1000 wanted, one eviction leaves 3000 + 1000,
    // still too much; two leave 2000 + 1000, which fits.
    g_Prefs.diskCacheSizeKB = 3;
    ASSERT_EQ(Cache_MakeRoom(1000), 1);
    EXPECT_EQ(Cache_EntryCount(), 2);
    g_Prefs.diskCacheSizeKB = 0;
    // Even one byte cannot fit, so the call fails, but only after it has evicted everything.
    EXPECT_EQ(Cache_MakeRoom(1), 0);
    EXPECT_EQ(Cache_EntryCount(), 0);
    EXPECT_EQ(Cache_NewEntry("http://h/new", 0, 10), nullptr);
}

TEST_F(DiskCache, IndexSurvivesARestartWithItsSizeCheck)
{
    CacheEntry *kept = cachetest::PlantMain("http://h/kept", "kept copy", "text/plain");
    ASSERT_TRUE(kept);
    // Values unlike the defaults, so that a field lost on the way through the index would show.
    kept->lastModified = 784111777;
    kept->hits = 5;
    kept->reserved = 42;
    std::string grown = cachetest::PlantMain("http://h/grown", "grown")->file;
    std::string gone = cachetest::PlantMain("http://h/gone", "gone")->file;
    Cache_Shutdown();
    std::string index = testfile::ReadAll(dir + CACHE_INDEX_NAME);
    // The fields after F are URL, size, last modification and expiry; 9 is the length of "kept
    // copy".
    EXPECT_NE(index.find("F\thttp://h/kept\t9\t784111777\t0\t"), std::string::npos) << index;
    EXPECT_FALSE(Exists(dir + "MAIN.NEW"));

    // Now 12 bytes where the index says 5, so the entry must be dropped at the next start.
    WriteFile(grown, "grown longer");
    DeleteFileA(gone.c_str());
    // A line naming a file outside the cache must never lead eviction there.
    std::string outside = dir + "..\\outside.txt";
    // Five bytes, just as the forged line says, so the size check cannot be what rejects it; only
    // its place can.
    WriteFile(outside, "12345");
    // Appended after the shutdown, which writes the index, and before the init that reads it.
    FILE *f = fopen((dir + CACHE_INDEX_NAME).c_str(), "a");
    fprintf(f, "F\thttp://h/outside\t5\t0\t0\t0\ttext/plain\t%s\t0\t0\n", outside.c_str());
    fprintf(f, "F\thttp://h/short\t5\n");
    fclose(f);

    ASSERT_TRUE(Cache_Init());
    ASSERT_EQ(Cache_EntryCount(), 1);
    EXPECT_EQ(UrlAt(0), "http://h/kept");
    Atom type = 0;
    uint32_t size = 0;
    CacheEntry *e = Cache_Lookup("http://h/kept", &type, &size, nullptr);
    ASSERT_TRUE(e);
    EXPECT_STREQ(Atom_Name(type), "text/plain");
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(e->lastModified, 784111777u);
    EXPECT_EQ(e->hits, 5u);
    EXPECT_EQ(e->reserved, 42u);
    EXPECT_EQ(e->mainCache, 1);
    EXPECT_EQ(e->verified, 0) << "a new session has verified nothing yet";
    EXPECT_EQ(Cache_UsedBytes(), 9u);
    // With no room allowed every entry is evicted; had the outside file been taken into the table,
    // it would be deleted here.
    g_Prefs.diskCacheSizeKB = 0;
    Cache_MakeRoom(0);
    EXPECT_TRUE(Exists(outside));
    DeleteFileA(outside.c_str());
}

TEST_F(DiskCache, StrayFilesGoAtExitWhateverTheSuffixCase)
{
    std::string own = cachetest::PlantMain("http://h/own", "own")->file;
    // Both the prefix "zel" and the suffix ".tmp" are needed; each of the names in the next line
    // lacks one of them.
    for (const char *name : {"zelAB12.tmp", "zel99.TMP", "zel7.Tmp"}) WriteFile(dir + name, "stray");
    for (const char *name : {"other.tmp", "zelkeep.txt", "notes.TMP"}) WriteFile(dir + name, "keep");
    Cache_Shutdown();
    for (const char *name : {"zelAB12.tmp", "zel99.TMP", "zel7.Tmp"}) EXPECT_FALSE(Exists(dir + name)) << name;
    for (const char *name : {"other.tmp", "zelkeep.txt", "notes.TMP"}) EXPECT_TRUE(Exists(dir + name)) << name;
    // A file that the table knows is no stray.
    EXPECT_TRUE(Exists(own));
    ASSERT_TRUE(Cache_Init());
}

TEST_F(DiskCache, ReadOnlyCachesServeThroughFlushAndStayInside)
{
    std::string ro = cachetest::FreshDir("readonly");
    std::string site = cachetest::FreshDir("site");
    WriteFile(ro + "beside.htm", "<p>beside the index");
    WriteFile(site + "macro.htm", "<p>through a macro");
    WriteFile(site + "page.html", "<p>mapped");
    CreateDirectoryA((site + "sub").c_str(), nullptr);
    WriteFile(site + "sub\\deep.txt", "deep");
    WriteFile(ro + "secret.txt", "outside the mapping");
    // The sizes 19 and 18 are the real lengths of the two files. A bare name is looked for beside
    // the index, $(SITE) is replaced from the preferences, and the R line maps a URL prefix to a
    // folder.
    WriteFile(ro + "ro.ndx", "F\thttp://cd/beside\t19\t0\t0\t0\ttext/html\tbeside.htm\n"
                             "F\thttp://cd/macro\t18\t0\t1\t0\ttext/html\t$(SITE)/macro.htm\n"
                             "R\thttp://cd/site/\t$(SITE)\n");
    // The index writes the slash itself after $(SITE).
    std::string siteNoSlash = site.substr(0, site.size() - 1);
    Pref_WriteString("DiskCaches", "disc", (ro + "ro.ndx").c_str());
    Pref_WriteString("disc", "SITE", siteNoSlash.c_str());
    // The read-only caches are read at start, so the new preferences need a restart.
    Restart();

    char *file = nullptr;
    CacheEntry *e = Cache_Lookup("http://cd/beside", nullptr, nullptr, &file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->mainCache, 0);
    EXPECT_EQ(Str_CompareNoCase(file, (ro + "beside.htm").c_str()), 0) << file;
    Mem_Free(file);
    // This line's expiry is 1, a second after the start of 1970, and it is still served: read-only
    // copies do not expire.
    ASSERT_TRUE(Cache_Lookup("http://cd/macro", nullptr, nullptr, &file));
    EXPECT_EQ(Str_CompareNoCase(file, (site + "macro.htm").c_str()), 0) << file;
    Mem_Free(file);
    EXPECT_EQ(Cache_UsedBytes(), 0u) << "read-only copies take no room";

    char *path = nullptr;
    char *url = Cache_LookupMapped("http://cd/site/sub/deep.txt", nullptr, nullptr, &path);
    ASSERT_TRUE(url);
    EXPECT_EQ(testfile::ReadAll(path), "deep");
    EXPECT_EQ(std::string(url).compare(0, 8, "file:///"), 0) << url;
    // The drive's colon is written as a bar in the file URL.
    EXPECT_NE(std::string(url).find('|'), std::string::npos) << url;
    Mem_Free(url);
    Mem_Free(path);
    // %2f, %2e and %5C stand for slash, dot and backslash, so the climb must be found in the
    // decoded text too.
    for (const char *escape : {"http://cd/site/..%2fsecret.txt", "http://cd/site/../secret.txt",
                               "http://cd/site/%2e%2e/secret.txt", "http://cd/site/%2E%2E%5Csecret.txt"})
        EXPECT_EQ(Cache_LookupMapped(escape, nullptr, nullptr, nullptr), nullptr) << escape;

    // Never removed, never replaced, and still there after a flush.
    Cache_Remove("http://cd/beside");
    EXPECT_EQ(Cache_NewEntry("http://cd/beside", 0, 1), nullptr);
    ASSERT_TRUE(cachetest::PlantMain("http://h/main", "main copy"));
    WriteFile(dir + "zelFF.TMP", "stray");
    // The flush empties the main cache and deletes its index, while the read-only entries and the
    // mapping stay in use.
    Cache_Restart();
    EXPECT_EQ(Cache_UsedBytes(), 0u);
    EXPECT_FALSE(Exists(dir + CACHE_INDEX_NAME));
    EXPECT_EQ(Cache_Lookup("http://h/main", nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Cache_Lookup("http://cd/beside", nullptr, nullptr, nullptr));
    EXPECT_TRUE(Exists(ro + "beside.htm"));
    url = Cache_LookupMapped("http://cd/site/page.html", nullptr, nullptr, nullptr);
    EXPECT_TRUE(url);
    Mem_Free(url);
}

TEST_F(DiskCache, ExpiredCopiesGoAtTheirNextLookup)
{
    CacheEntry *e = cachetest::PlantMain("http://h/old", "old");
    ASSERT_TRUE(e);
    // Copied first, because the lookup below removes the entry.
    std::string file = e->file;
    // 1000 seconds after the start of 1970, long past.
    e->expires = 1000;
    EXPECT_EQ(Cache_Lookup("http://h/old", nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(Cache_UsedBytes(), 0u);
    e = cachetest::PlantMain("http://h/fresh", "fresh");
    e->expires = 0x7FFFFFFF;
    EXPECT_TRUE(Cache_Lookup("http://h/fresh", nullptr, nullptr, nullptr));
}

TEST_F(DiskCache, TheWriterCommitsOnlyWholeBodies)
{
    // An expected length of 0 means unknown, so any body with bytes in it is whole; with 20
    // expected, the 10 bytes written are too few.
    struct {
        const char *name;
        uint32_t expected;
        int abort, downStops;
        bool kept;
    } cases[] = {
        {"whole", 10, 0, 0, true},
        {"no length", 0, 0, 0, true},
        {"short of its length", 20, 0, 0, false},
        {"aborted", 10, 1, 0, false},
        {"stack stopped", 10, 0, 1, false},
    };
    for (const auto &c : cases) {
        std::string url = std::string("http://h/") + c.name;
        CacheEntry *e = Cache_NewEntry(url.c_str(), Atom_Intern("text/plain"), c.expected);
        ASSERT_TRUE(e) << c.name;
        std::string file = e->file;
        testsink::Sink sink;
        // A private copy of the class, so that replacing write leaves other sinks alone. It has to
        // outlive the writer, which calls through it.
        StreamClass stopping = *sink.base.cls;
        if (c.downStops) {
            // Taking 0 of the bytes offered tells the writer that the stream below has stopped.
            stopping.write = [](Stream *, const char *, int32_t) -> int32_t { return 0; };
            sink.base.cls = &stopping;
        }
        Stream *w = CacheWriter_New(&sink.base, e, url.c_str());
        ASSERT_TRUE(w) << c.name;
        // The three ways to write add up to 5 + 4 + 1 = 10 bytes and must reach the same file in
        // order.
        w->cls->write(w, "01234", 5);
        w->cls->putString(w, "5678");
        w->cls->putChar(w, '9');
        if (c.abort)
            w->cls->abort(w, STREAM_ABORT_STOPPED);
        else
            w->cls->free(w);
        if (!c.downStops) {
            EXPECT_EQ(sink.data, "0123456789") << c.name;
        }
        // The end is passed down exactly once, either as a free or as an abort.
        EXPECT_EQ(sink.freed + sink.aborted, 1) << c.name;
        CacheEntry *got = Cache_Lookup(url.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(got != nullptr, c.kept) << c.name;
        EXPECT_EQ(Exists(file), c.kept) << c.name;
        if (got) {
            EXPECT_EQ(got->size, 10u);
            // Fetched in this session, so it counts as verified, unlike an entry read from the
            // index.
            EXPECT_EQ(got->verified, 1);
            EXPECT_EQ(testfile::ReadAll(file), "0123456789");
        }
    }
    // An empty body is no copy.
    CacheEntry *e = Cache_NewEntry("http://h/empty", 0, 0);
    testsink::Sink sink;
    Stream *w = CacheWriter_New(&sink.base, e, "http://h/empty");
    w->cls->free(w);
    EXPECT_EQ(Cache_Lookup("http://h/empty", nullptr, nullptr, nullptr), nullptr);
}

} // namespace
