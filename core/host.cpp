/*
 * Resolves host text to IPv4 address records in two cooperating task steps. The outer step cuts
 * off a port, tries the text as a dotted address, then the cache, and only then pushes the inner
 * step, which answers from the test table, a blocking call or an asynchronous request. The inner
 * step leaves its outcome in a result word and the caller's record; the outer one resumes
 * afterwards, reads them, fills the cache or reports the failure. The cache and the test table are
 * plain static arrays without a lock.
 */
#include "core/host.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/task.h"
#include "resources/strings.h"

// Both task steps use HOST_STATE_LOOKING for the call after their lookup has been started.
enum {
    HOST_STATE_LOOKING = 1,
    HOST_TEST_NAMES = 16,
    HOST_PORT_MAX = 65535
};

// Entries stand in no particular order; lastUse alone tells empty ones from filled ones and picks
// the one to replace.
static HostCacheEntry g_cache[HOST_CACHE_ENTRIES];
static uint32_t (*g_clock)(void);

// An entry whose name is empty is free.
struct HostTestName {
    char name[HOST_CACHE_NAME_SIZE];
    HostAddr addr;
};
static HostTestName g_testNames[HOST_TEST_NAMES];

static uint32_t Host_Now(void)
{
    if (g_clock) return g_clock();
    return (uint32_t)time(nullptr);
}

// ------------------------------------------------------------------ records

int HostAddr_Contains(uint32_t address, const HostAddr *host)
{
    if (!host) return 0;
    // The second bound keeps the loop inside the array even when count is larger than
    // HOSTADDR_MAX.
    for (int i = 0; i < host->count && i < HOSTADDR_MAX; i++)
        if (host->addr[i] == address) return 1;
    return 0;
}

// Gives a pointer into the table itself, so callers renew the time or replace the record in place.
// Entries with lastUse 0 are passed over whatever their name holds.
static HostCacheEntry *Host_CacheFind(const char *name)
{
    if (!name || !*name) return nullptr;
    for (int i = 0; i < HOST_CACHE_ENTRIES; i++)
        if (g_cache[i].lastUse != 0 && Str_CaseCmp(g_cache[i].name, name) == 0) return &g_cache[i];
    return nullptr;
}

void Host_CacheUpdate(const char *name, const HostAddr *host)
{
    HostCacheEntry *e = Host_CacheFind(name);
    if (!e || !host) return;
    e->addr = *host;
    e->lastUse = Host_Now();
}

// The least recently used entry takes the name; entries never filled have
// time 0 and go first. Names that do not fit are not cached: a cut name
// could stand for another host.
static void Host_CacheAdd(const char *name, const HostAddr *host)
{
    if (strlen(name) >= HOST_CACHE_NAME_SIZE) return;
    HostCacheEntry *oldest = &g_cache[0];
    // With equal times the lowest index wins, because only a strictly smaller time replaces the
    // choice. In an empty cache the first name therefore goes into entry 0, the next into entry 1.
    for (int i = 1; i < HOST_CACHE_ENTRIES; i++)
        if (g_cache[i].lastUse < oldest->lastUse) oldest = &g_cache[i];
    Str_Copy(oldest->name, name, HOST_CACHE_NAME_SIZE - 1);
    oldest->addr = *host;
    oldest->lastUse = Host_Now();
    if (oldest->lastUse == 0) oldest->lastUse = 1; // 0 marks an empty entry
}

const HostCacheEntry *Host_CacheEntries(void)
{
    return g_cache;
}

void Host_CacheClear(void)
{
    memset(g_cache, 0, sizeof g_cache);
}

void Host_SetClock(uint32_t (*clock)(void))
{
    g_clock = clock;
}

// Adds, replaces or removes a test name. Gives -1 for no name, one of 132 characters or more, or a
// full table; removing an unknown name counts as success.
int Host_SetTestName(const char *name, const HostAddr *host)
{
    if (!name || strlen(name) >= HOST_CACHE_NAME_SIZE) return -1;
    HostTestName *freeEntry = nullptr;
    for (int i = 0; i < HOST_TEST_NAMES; i++) {
        HostTestName *t = &g_testNames[i];
        if (t->name[0] && Str_CaseCmp(t->name, name) == 0) {
            if (host) {
                t->addr = *host;
            } else {
                memset(t, 0, sizeof *t);
            }
            return 0;
        }
        // The free entry is only remembered here: the same name may stand further on, since
        // removals leave gaps, and taking the gap at once would store it twice.
        if (!t->name[0] && !freeEntry) freeEntry = t;
    }
    if (!host) return 0;
    if (!freeEntry) return -1;
    Str_Copy(freeEntry->name, name, HOST_CACHE_NAME_SIZE - 1);
    freeEntry->addr = *host;
    return 0;
}

void Host_ClearTestNames(void)
{
    memset(g_testNames, 0, sizeof g_testNames);
}

static const HostTestName *Host_FindTestName(const char *name)
{
    for (int i = 0; i < HOST_TEST_NAMES; i++)
        if (g_testNames[i].name[0] && Str_CaseCmp(g_testNames[i].name, name) == 0)
            return &g_testNames[i];
    return nullptr;
}

// ---------------------------------------------------------- Sock_LookupTask

// Copies up to 8 IPv4 addresses of the answer, index 0. 0, or -1 when the
// answer holds none.
static int32_t Host_CopyAnswer(const hostent *answer, HostAddr *host)
{
    // Each address is copied as exactly 4 bytes, so any other family or length is refused before
    // the list is read.
    if (!answer || answer->h_addrtype != AF_INET || answer->h_length != 4 || !answer->h_addr_list)
        return -1;
    int16_t count = 0;
    // The library ends the list with a null pointer. A host with 10 addresses keeps its first 8;
    // an empty list fails below and leaves the record untouched.
    while (count < HOSTADDR_MAX && answer->h_addr_list[count]) {
        memcpy(&host->addr[count], answer->h_addr_list[count], 4);
        count++;
    }
    if (count == 0) return -1;
    host->count = count;
    host->lastIndex = 0;
    return 0;
}

// An asynchronous lookup that will not be waited for: the answer buffer may
// be freed only once the library is known not to write it any more.
static void Host_AbandonLookup(SockLookupArgs *a)
{
    // Without a handle no request is running, so nothing else can write to the buffer.
    if (!a->handle) {
        Mem_Free(a->answer);
    } else {
        uint32_t word = 0;
        if (SockWait_TakeLookupEvent(a->handle, &word) == 1) {
            Mem_Free(a->answer); // its notice has arrived
        } else {
            SockWait_RemoveLookup(a->handle);
            // Some socket libraries report the cancel as done and answer
            // anyway, into the buffer: it waits for a notice that may come.
            WSock_WSACancelAsyncRequest((HANDLE)a->handle);
            // The buffer is handed over here instead of being freed, which is why the pointer
            // below can be dropped.
            SockWait_KeepLookupBuffer(a->handle, a->answer);
        }
    }
    a->answer = nullptr;
    a->handle = nullptr;
}

static int32_t SockLookup_Finish(SockLookupArgs *a, int32_t result)
{
    if (a->result) *a->result = result;
    return TASK_DONE;
}

// Resolves one name into a->host. In the asynchronous case it starts the request, then returns to
// the waiting state until its notice is there; every ending goes through SockLookup_Finish, so the
// result is set on failure and abort too.
int32_t Sock_LookupTask(LoadContext *, int32_t state, void **params)
{
    SockLookupArgs *a = (SockLookupArgs *)*params;
    switch (state) {
    case TASK_START: {
        if (!a->name || !a->host) return SockLookup_Finish(a, -1);
        const HostTestName *test = Host_FindTestName(a->name);
        if (test) {
            if (test->addr.count < 1) return SockLookup_Finish(a, -1);
            *a->host = test->addr;
            a->host->lastIndex = 0;
            return SockLookup_Finish(a, 0);
        }
        if (!g_Prefs.useAsyncDNS) {
            // Blocks the whole program until the library answers.
            return SockLookup_Finish(a, Host_CopyAnswer(WSock_gethostbyname(a->name), a->host));
        }
        // The answer is announced by a message to this window, so without one the request could
        // never be seen to finish.
        HWND master = Sock_NoticeWindow();
        if (!master) return SockLookup_Finish(a, -1);
        a->answer = (char *)Mem_Alloc(HOST_ANSWER_SIZE);
        if (!a->answer) return SockLookup_Finish(a, -1);
        a->handle = WSock_WSAAsyncGetHostByName(master, MASTER_MSG_LOOKUP, a->name, a->answer,
                                                HOST_ANSWER_SIZE);
        if (!a->handle) {
            Mem_Free(a->answer);
            a->answer = nullptr;
            return SockLookup_Finish(a, -1);
        }
        // The request is already running at this point, so the buffer can't simply be freed as in
        // the branch above.
        if (SockWait_AddLookup(a->handle) != 0) {
            Host_AbandonLookup(a);
            return SockLookup_Finish(a, -1);
        }
        return HOST_STATE_LOOKING;
    }
    case HOST_STATE_LOOKING: {
        uint32_t word = 0;
        int taken = SockWait_TakeLookupEvent(a->handle, &word);
        if (taken == 0) {
            Task_BlockOnEvent(Task_Current()); // not its notice yet
            return HOST_STATE_LOOKING;
        }
        if (taken < 0) {
            Host_AbandonLookup(a);
            return SockLookup_Finish(a, -1);
        }
        int32_t result = -1;
        // The hostent lies at the start of the answer buffer and its pointers lead into that same
        // buffer, so the addresses must be copied out before it is freed.
        if (WSAGETASYNCERROR(word) == 0) result = Host_CopyAnswer((const hostent *)a->answer, a->host);
        Mem_Free(a->answer);
        a->answer = nullptr;
        a->handle = nullptr;
        return SockLookup_Finish(a, result);
    }
    case TASK_ABORT:
        Host_AbandonLookup(a);
        return SockLookup_Finish(a, -1);
    default:
        return TASK_DONE;
    }
}

// ---------------------------------------------------------- Host_LookupTask

static int32_t HostLookup_Finish(HostLookupArgs *a, int32_t result)
{
    if (a->result) *a->result = result;
    return TASK_DONE;
}

// Cuts "name:port" at the colon. 0, or -1 for a port beyond 65535 (it is
// refused rather than cut to 16 bits).
static int Host_SplitPort(char *text, uint16_t *port)
{
    // "host:80" becomes "host" with port 80; "host:" and "host:abc" are cut as well but leave the
    // port as it was. Digits end at the first other character, so "host:80x" gives 80.
    char *colon = strchr(text, ':');
    if (!colon) return 0;
    *colon = '\0';
    const char *p = colon + 1;
    if (*p < '0' || *p > '9') return 0;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (uint32_t)(*p - '0');
        // Testing after every digit also prevents overflow: value is at most 65535 before a step,
        // so it can't exceed 655359. "65536" is refused at its last digit.
        if (value > HOST_PORT_MAX) return -1;
    }
    if (port) *port = WSock_htons((u_short)value);
    return 0;
}

// Runs in two calls when a lookup is needed, in one when the text is dotted, cached or unusable.
// The progress frame pushed before the lookup must be popped on each way out after that.
int32_t Host_LookupTask(LoadContext *window, int32_t state, void **params)
{
    HostLookupArgs *a = (HostLookupArgs *)*params;
    switch (state) {
    case TASK_START: {
        if (!a->host || !a->hostText || !*a->hostText) return HostLookup_Finish(a, -1);
        Str_Copy(a->copy, a->hostText, HOST_TEXT_SIZE - 1);
        if (Host_SplitPort(a->copy, a->port) != 0) {
            // Reports the caller's text, because the copy has already been cut at the colon.
            Err_Report(window, MSG_NO_ADDRESS, a->hostText, nullptr);
            return HostLookup_Finish(a, -1);
        }
        // Text such as ":80" leaves no name; it fails without a message, though the port has been
        // stored by then.
        if (!a->copy[0]) return HostLookup_Finish(a, -1);

        unsigned long dotted = WSock_inet_addr(a->copy);
        if (dotted != INADDR_NONE) {
            memset(a->host, 0, sizeof *a->host);
            a->host->count = 1;
            a->host->addr[0] = (uint32_t)dotted;
            return HostLookup_Finish(a, 0);
        }

        HostCacheEntry *hit = Host_CacheFind(a->copy);
        // The copied record includes lastIndex, so the caller learns which address connected last.
        if (hit) {
            *a->host = hit->addr;
            hit->lastUse = Host_Now();
            return HostLookup_Finish(a, 0);
        }

        SockLookupArgs *lookup = (SockLookupArgs *)Mem_Calloc(1, sizeof *lookup);
        if (!lookup) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HostLookup_Finish(a, -1);
        }
        // The inner step works on the name in this task's own block and writes straight into the
        // caller's record, so both must stay in place until it ends.
        lookup->name = a->copy;
        lookup->host = a->host;
        // The next call reads the outcome through a->result, so it needs a place even when the
        // caller wants none. It starts as -1, so only a lookup that reports success counts as one.
        if (!a->result) a->result = &a->ownResult;
        lookup->result = a->result;
        *a->result = -1;

        char format[RES_STRING_SIZE];
        char text[RES_STRING_SIZE + HOST_TEXT_SIZE];
        Res_LoadString(MSG_FINDING_ADDRESS, format, (int)sizeof format);
        snprintf(text, sizeof text, format, a->copy);
        text[sizeof text - 1] = '\0';
        Progress_Push(window, -1, text);
        // The block is freed here only when the push failed; after a successful push the inner
        // step uses it.
        if (!Task_PushCall(Sock_LookupTask, lookup)) {
            Mem_Free(lookup);
            Progress_Pop(window);
            return HostLookup_Finish(a, -1);
        }
        return HOST_STATE_LOOKING;
    }
    case HOST_STATE_LOOKING: {
        Progress_Pop(window);
        int32_t result = *a->result;
        if (result == 0) {
            // The name is stored without its port, so "host:80" and "host:8080" share one entry.
            Host_CacheAdd(a->copy, a->host);
        } else {
            Err_Report(window, a->notFoundMessage ? a->notFoundMessage : MSG_NO_ADDRESS, a->copy,
                       nullptr);
        }
        return HostLookup_Finish(a, result);
    }
    case TASK_ABORT:
        // Aborting takes the progress text down but reports no error and caches nothing.
        Progress_Pop(window);
        return HostLookup_Finish(a, -1);
    default:
        return TASK_DONE;
    }
}
