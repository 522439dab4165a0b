#include "core/host.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "../ui/progress_log.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/sockbind.h"
#include "net_test_util.h"
#include "ui/errwin.h"

namespace {

using nettest::Addr;

uint32_t g_now;
uint32_t FakeClock(void) { return g_now; }

class Host : public nettest::NetEnv {
protected:
    void SetUp() override
    {
        NetEnv::SetUp();
        Host_CacheClear();
        Host_ClearTestNames();
        Host_SetClock(FakeClock);
        g_now = 1000;
        progresslog::Reset();
        ErrWin_FreePending();
    }
    void TearDown() override
    {
        Host_SetClock(nullptr);
        Host_ClearTestNames();
        NetEnv::TearDown();
    }

    HostAddr host = {};
    uint16_t port = 0xBEEF;
    int32_t result = 99;

    bool Lookup(const char *text, DWORD ms = 10000)
    {
        HostLookupArgs *a = (HostLookupArgs *)Mem_Calloc(1, sizeof(HostLookupArgs));
        a->host = &host;
        a->port = &port;
        a->hostText = text;
        a->result = &result;
        return nettest::RunTask(Host_LookupTask, a, ms);
    }
    static HostAddr Addrs(std::initializer_list<const char *> list)
    {
        HostAddr h = {};
        for (const char *a : list) h.addr[h.count++] = Addr(a);
        return h;
    }
    int CachedCount()
    {
        int n = 0;
        for (int i = 0; i < HOST_CACHE_ENTRIES; i++) n += Host_CacheEntries()[i].lastUse != 0;
        return n;
    }
};

TEST_F(Host, HostTextAndPort)
{
    HostAddr srv = Addrs({"127.0.0.9"});
    ASSERT_EQ(0, Host_SetTestName("srv", &srv));
    struct { const char *text; int32_t result; int port; } cases[] = {
        {"srv:81", 0, 81},     {"srv:", 0, -1},     {"srv:x", 0, -1},
        {"srv:65535", 0, 65535}, {"srv:65536", -1, -1}, {"srv:4294967377", -1, -1},
        {"", -1, -1},          {":80", -1, 80},
    };
    for (const auto &c : cases) {
        port = 0xBEEF;
        result = 99;
        ASSERT_TRUE(Lookup(c.text)) << c.text;
        EXPECT_EQ(c.result, result) << c.text;
        uint16_t want = c.port < 0 ? 0xBEEF : WSock_htons((u_short)c.port);
        EXPECT_EQ(want, port) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(Addr("127.0.0.9"), host.addr[0]) << c.text;
        }
    }
}

TEST_F(Host, DottedAddressIsNeitherLookedUpNorCached)
{
    ASSERT_TRUE(Lookup("127.0.0.1:8080"));
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, host.count);
    EXPECT_EQ(Addr("127.0.0.1"), host.addr[0]);
    EXPECT_EQ(WSock_htons(8080), port);
    EXPECT_EQ(0, progresslog::State()->pushes);
    EXPECT_EQ(0, CachedCount());
}

// An eleventh name replaces the entry used least recently; a cache hit
// renews its entry.
TEST_F(Host, LeastRecentlyUsedEntryIsReplaced)
{
    char names[11][16];
    for (int i = 0; i < 11; i++) {
        snprintf(names[i], sizeof names[i], "host%d", i);
        char dotted[16];
        snprintf(dotted, sizeof dotted, "127.0.1.%d", i + 1);
        HostAddr h = Addrs({dotted});
        ASSERT_EQ(0, Host_SetTestName(names[i], &h));
    }
    for (int i = 0; i < 10; i++) {
        g_now++;
        ASSERT_TRUE(Lookup(names[i]));
        ASSERT_EQ(0, result);
    }
    EXPECT_EQ(10, progresslog::State()->pushes);
    EXPECT_EQ(0, progresslog::State()->depth);
    g_now++;
    ASSERT_TRUE(Lookup("HOST0")); // a hit, in any case
    EXPECT_EQ(10, progresslog::State()->pushes);
    g_now++;
    ASSERT_TRUE(Lookup(names[10]));
    bool has0 = false, has1 = false, has10 = false;
    for (int i = 0; i < HOST_CACHE_ENTRIES; i++) {
        const HostCacheEntry &e = Host_CacheEntries()[i];
        has0 |= strcmp(e.name, "host0") == 0;
        has1 |= strcmp(e.name, "host1") == 0;
        has10 |= strcmp(e.name, "host10") == 0;
    }
    EXPECT_TRUE(has0);
    EXPECT_FALSE(has1);
    EXPECT_TRUE(has10);
}

// Two names that share their first address keep their own entries when the
// address that connected is recorded.
TEST_F(Host, CacheUpdateIsKeyedByName)
{
    HostAddr a = Addrs({"127.0.2.1", "127.0.2.2"});
    HostAddr b = Addrs({"127.0.2.1", "127.0.2.3"});
    ASSERT_EQ(0, Host_SetTestName("alpha", &a));
    ASSERT_EQ(0, Host_SetTestName("beta", &b));
    ASSERT_TRUE(Lookup("alpha"));
    ASSERT_TRUE(Lookup("beta"));
    HostAddr connected = b;
    connected.lastIndex = 1;
    Host_CacheUpdate("BETA", &connected);

    ASSERT_TRUE(Lookup("alpha"));
    EXPECT_EQ(Addr("127.0.2.2"), host.addr[1]);
    EXPECT_EQ(0, host.lastIndex);
    ASSERT_TRUE(Lookup("beta"));
    EXPECT_EQ(Addr("127.0.2.3"), host.addr[1]);
    EXPECT_EQ(1, host.lastIndex);
    Host_CacheUpdate("gamma", &connected); // not cached: nothing happens
    EXPECT_EQ(2, CachedCount());
}

TEST_F(Host, OverlongNamesAreNotCached)
{
    std::string name(HOST_CACHE_NAME_SIZE, 'n');
    HostAddr h = Addrs({"127.0.0.7"});
    ASSERT_EQ(-1, Host_SetTestName(name.c_str(), &h)); // the test table has the same limit
    std::string fits(HOST_CACHE_NAME_SIZE - 1, 'n');
    ASSERT_EQ(0, Host_SetTestName(fits.c_str(), &h));
    ASSERT_TRUE(Lookup(fits.c_str()));
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, CachedCount());
}

// Through the system's resolver: the asynchronous lookup answered by the
// master window, and the blocking one.
TEST_F(Host, RealLookupsOfLocalhost)
{
    for (int async = 1; async >= 0; async--) {
        Host_CacheClear();
        progresslog::Reset();
        g_Prefs.useAsyncDNS = async;
        result = 99;
        ASSERT_TRUE(Lookup("localhost:8000")) << async;
        EXPECT_EQ(0, result) << async;
        EXPECT_TRUE(HostAddr_Contains(Addr("127.0.0.1"), &host)) << async;
        EXPECT_EQ(0, host.lastIndex);
        EXPECT_EQ(1, progresslog::State()->pushes);
        EXPECT_EQ(0, progresslog::State()->depth);
        EXPECT_STREQ("Finding the address for the system 'localhost'", progresslog::State()->lastText);
        EXPECT_EQ(1, CachedCount());
        EXPECT_EQ(0, SockWait_Used());
    }
}

// Stopped while the asynchronous lookup runs: the task ends at once, and the
// notice that may still come finds nothing to wake.
TEST_F(Host, StoppedLookupLetsGoSafely)
{
    for (int round = 0; round < 20; round++) {
        HostLookupArgs *a = (HostLookupArgs *)Mem_Calloc(1, sizeof(HostLookupArgs));
        a->host = &host;
        a->hostText = "localhost";
        a->result = &result;
        Task *t = Task_Start(Host_LookupTask, a, nullptr);
        uint32_t id = t->id;
        ASSERT_EQ(1, Task_RunOnce()); // pushes the lookup
        ASSERT_EQ(1, Task_RunOnce()); // starts it
        EXPECT_EQ(1, SockWait_Used());
        Task_KillDeferred(Task_FromId(id));
        EXPECT_EQ(-1, result);
        EXPECT_EQ(0, SockWait_Used());
        EXPECT_EQ(0, progresslog::State()->depth);
    }
    // Each stopped lookup's buffer is kept until its notice comes; the
    // notices come and find no task to wake.
    // Wine reports every cancel as done and answers anyway: a buffer freed
    // at the stop would be written after it was freed.
    EXPECT_EQ(20, SockWait_KeptLookupBuffers());
    EXPECT_TRUE(nettest::PumpUntil([] { return SockWait_KeptLookupBuffers() == 0; }));
    EXPECT_EQ(0, SockWait_Used());
}

} // namespace
