// Host addresses, the host lookup task and the ten-entry host cache.
//
// Host_LookupTask turns a host text ("name", "name:port" or a dotted
// address) into a HostAddr: dotted addresses directly, names from the cache
// or through Sock_LookupTask (an asynchronous lookup answered by the master
// window's message 1425, or a blocking one with Use_Async_DNS off). The cache
// is keyed by host name (compared without regard to case) and remembers for
// every name which of its addresses last connected, so that the next
// connection starts there.
#ifndef CORVEX_CORE_HOST_H
#define CORVEX_CORE_HOST_H

#include <stdint.h>

struct LoadContext;

enum {
    HOSTADDR_MAX = 8,
    HOST_CACHE_ENTRIES = 10,
    HOST_CACHE_NAME_SIZE = 132, // names of 132 characters or more are not cached
    HOST_TEXT_SIZE = 256,
    HOST_ANSWER_SIZE = 1024,    // answer buffer of an asynchronous lookup
};

// The addresses of one host, in network byte order.
struct HostAddr {
    int16_t count;      // 1 to HOSTADDR_MAX
    uint16_t lastIndex; // the address that last connected
    uint32_t addr[HOSTADDR_MAX];
};

struct HostCacheEntry {
    char name[HOST_CACHE_NAME_SIZE];
    HostAddr addr;
    uint32_t lastUse; // seconds; 0 for an entry never filled
};

// Parameter block of Host_LookupTask (zeroed heap block). host, port and
// result belong to the caller and must outlive the task; hostText is copied
// on the first call.
struct HostLookupArgs {
    HostAddr *host;       // filled on success
    uint16_t *port;       // set (network order) when the text names a port
    const char *hostText; // "name", "name:port" or a dotted address
    int32_t *result;      // 0, or -1; may be none
    char copy[HOST_TEXT_SIZE];
    int32_t ownResult;    // the lookup's result when the caller gave none
    int32_t notFoundMessage; // reported for a name not found; 0 for "could not find the address"
};

// Parameter block of Sock_LookupTask (zeroed heap block). name, host and
// result belong to the caller.
struct SockLookupArgs {
    const char *name;
    HostAddr *host;       // filled on success: at most 8 addresses, index 0
    int32_t *result;      // 0, or -1
    char *answer;         // HOST_ANSWER_SIZE bytes while an asynchronous lookup runs
    void *handle;         // its handle (HANDLE)
};

// Task steps. Host_LookupTask reports message 20061 itself when a name
// cannot be found; its callers only stop.
int32_t Host_LookupTask(LoadContext *window, int32_t state, void **params);
int32_t Sock_LookupTask(LoadContext *window, int32_t state, void **params);

// 1 when one of the record's addresses equals the address (network order).
int HostAddr_Contains(uint32_t address, const HostAddr *host);
// Copies the record over the cache entry of that name (remembering the
// address that connected) and renews its time of use; nothing when the name
// is not cached.
void Host_CacheUpdate(const char *name, const HostAddr *host);

// Test hooks. The cache as it stands (HOST_CACHE_ENTRIES entries); emptying
// it; the clock that stamps the time of use (none: the system's, in seconds).
const HostCacheEntry *Host_CacheEntries(void);
void Host_CacheClear(void);
void Host_SetClock(uint32_t (*clock)(void));
// A name that Sock_LookupTask answers from this table instead of asking the
// socket library (none removes the name; Host_ClearTestNames all of them):
// host tables of test machines cannot be edited. A name given no address is
// not found.
int Host_SetTestName(const char *name, const HostAddr *host);
void Host_ClearTestNames(void);

#endif
