// The SSL session cache.
#include "ssl/sslcache.h"

#include "crypto/crypthost.h"
#include "ssl/sslconn.h"

#include <string.h>

// Holds SSL sessions in one heap table for the whole process, searched slot by slot by server name
// or by session id. The size is set first, then SSL_CacheInit allocates the table; without a table
// inserts do nothing and lookups give null. An insert overwrites the slot that matches its key, or
// else takes one from SSL_CacheChooseSlot, and both ways end in SSL_CacheFillSlot. Lookups hand
// out pointers into the table and nothing here takes a lock, so calls must not overlap.
static SSL_SessionSlot *g_table;
// Bounds the table loops and sizes the allocation and the wipe, so it has to stay the same while a
// table exists.
static int g_count = 128;
static int g_initialized;
// How many seconds a slot's time may lie behind the clock before the slot counts as expired.
static int g_expiry = 100;
static int32_t (*g_clock)(void);

static int32_t SSL_CacheNow(void)
{
    return g_clock ? g_clock() : (int32_t)CryptHost_Time(nullptr);
}

void SSL_CacheSetClock(int32_t (*clock)(void))
{
    g_clock = clock;
}

void SSL_CacheSetSize(int count)
{
    g_count = count;
}

void SSL_CacheSetExpiry(int seconds)
{
    g_expiry = seconds;
}

int SSL_CacheInit(void)
{
    if (g_initialized) {
        SSL_SetError("SSL cache has already been initialized");
        return SSL_E_STATE;
    }
    // A count below 1 turns the cache off: the call succeeds, but g_initialized stays 0 and later
    // inserts and lookups return at once.
    if (g_count < 1) {
        g_count = 0;
        return 0;
    }
    size_t size = (size_t)g_count * sizeof(SSL_SessionSlot);
    g_table = (SSL_SessionSlot *)CryptHost_Alloc(size);
    if (!g_table) {
        SSL_SetError("Couldn't allocate memory for SSL cache");
        return SSL_E_MEMORY;
    }
    // A zeroed slot has inUse 0, which is what marks it free.
    CryptHost_MemFill(g_table, 0, size);
    g_initialized = 1;
    return 0;
}

// Pointers from earlier lookups are dead after this. The size and expiry settings stay, so
// SSL_CacheInit can build a new table from them.
void SSL_CacheFree(void)
{
    // The slots hold master keys.
    if (g_table) CryptHost_WipeFree(g_table, (size_t)g_count * sizeof(SSL_SessionSlot));
    g_table = nullptr;
    g_initialized = 0;
}

void SSL_CacheClearSlot(int index)
{
    if (!g_initialized || index < 0 || index >= g_count) return;
    CryptHost_MemFill(&g_table[index], 0, sizeof(SSL_SessionSlot));
}

void SSL_CacheClearAll(void)
{
    if (!g_initialized) return;
    CryptHost_MemFill(g_table, 0, (size_t)g_count * sizeof(SSL_SessionSlot));
}

static int SSL_CacheClamp(int length, int room)
{
    // For the 16-byte session id, a length of 20 becomes 16 and -1 becomes 0.
    if (length < 0) return 0;
    return length > room ? room : length;
}

void SSL_CacheFillSlot(int index, int32_t time, const unsigned char *sessionId, int idLength,
                       const unsigned char *masterKey, int masterLength,
                       const unsigned char *keyArg, int keyArgLength, int cipherKind,
                       const char *serverName)
{
    if (!g_initialized || index < 0 || index >= g_count) return;
    SSL_SessionSlot *s = &g_table[index];
    // Clearing first means that no bytes of the previous session remain behind a shorter id or
    // key, and that serverName is empty unless a name is copied below.
    CryptHost_MemFill(s, 0, sizeof *s);
    idLength = SSL_CacheClamp(idLength, (int)sizeof s->sessionId);
    masterLength = SSL_CacheClamp(masterLength, (int)sizeof s->masterKey);
    keyArgLength = SSL_CacheClamp(keyArgLength, (int)sizeof s->keyArg);
    if (sessionId) CryptHost_MemCopy(s->sessionId, sessionId, (size_t)idLength);
    if (masterKey) CryptHost_MemCopy(s->masterKey, masterKey, (size_t)masterLength);
    if (keyArg) CryptHost_MemCopy(s->keyArg, keyArg, (size_t)keyArgLength);
    // A null pointer stores length 0, whatever length came with it.
    s->sessionIdLength = (uint16_t)(sessionId ? idLength : 0);
    s->masterKeyLength = (uint16_t)(masterKey ? masterLength : 0);
    s->keyArgLength = (uint16_t)(keyArg ? keyArgLength : 0);
    // Strictly less leaves room for the NUL: 263 characters fit the 264 bytes, while a longer name
    // leaves the field empty.
    if (serverName && strlen(serverName) < sizeof s->serverName)
        CryptHost_StrCopy(s->serverName, serverName);
    s->time = time;
    s->inUse = 1;
    s->cipherKind = cipherKind;
}

// A free slot or one older than the expiry age, else the oldest (lowest
// index among equals); the chosen slot is cleared.
static int SSL_CacheChooseSlot(int32_t now)
{
    for (int i = 0; i < g_count; i++) {
        // The 64-bit arithmetic keeps the subtraction from overflowing near the ends of the
        // int32_t range. With now 1000 and expiry 100, a slot stamped 899 is expired and one
        // stamped 900 is not.
        if (!g_table[i].inUse || (int64_t)g_table[i].time < (int64_t)now - g_expiry) {
            SSL_CacheClearSlot(i);
            return i;
        }
    }
    // Reached only when each slot is in use and within the expiry age, so a session that could
    // still be resumed is given up.
    int oldest = 0;
    for (int i = 1; i < g_count; i++) {
        if (g_table[i].time < g_table[oldest].time) oldest = i;
    }
    SSL_CacheClearSlot(oldest);
    return oldest;
}

void SSL_CacheInsert(const unsigned char *sessionId, int idLength, const unsigned char *masterKey,
                     int masterLength, const unsigned char *keyArg, int keyArgLength,
                     int cipherKind, const char *serverName)
{
    if (!g_initialized) return;
    // A name the slot cannot hold whole is not stored: a cut key could
    // hand one server's session to another.
    if (serverName && strlen(serverName) >= SSL_SERVER_NAME_SIZE) return;
    int32_t now = SSL_CacheNow();
    // A null or empty name skips the search and takes a chosen slot, which SSL_CacheLookup cannot
    // find later.
    if (serverName && *serverName) {
        for (int i = 0; i < g_count; i++) {
            // A repeated name overwrites its own slot with a fresh time instead of using up a
            // second one.
            if (g_table[i].inUse && strcmp(g_table[i].serverName, serverName) == 0) {
                SSL_CacheFillSlot(i, now, sessionId, idLength, masterKey, masterLength, keyArg,
                                  keyArgLength, cipherKind, serverName);
                return;
            }
        }
    }
    int slot = SSL_CacheChooseSlot(now);
    SSL_CacheFillSlot(slot, now, sessionId, idLength, masterKey, masterLength, keyArg,
                      keyArgLength, cipherKind, serverName);
}

const SSL_SessionSlot *SSL_CacheLookup(const char *serverName)
{
    // Slots filled by id have an empty name, so an empty search name is refused rather than
    // matched with one of them.
    if (!g_initialized || !serverName || !*serverName) return nullptr;
    for (int i = 0; i < g_count; i++) {
        if (g_table[i].inUse && strcmp(g_table[i].serverName, serverName) == 0)
            return &g_table[i];
    }
    return nullptr;
}

void SSL_CacheInsertById(const unsigned char *sessionId, int idLength,
                         const unsigned char *masterKey, int masterLength,
                         const unsigned char *keyArg, int keyArgLength, int cipherKind)
{
    if (!g_initialized || !sessionId) return;
    for (int i = 0; i < g_count; i++) {
        SSL_SessionSlot *s = &g_table[i];
        if (s->inUse && memcmp(s->sessionId, sessionId, s->sessionIdLength) == 0) {
            // The slot keeps its old time, so storing a session again does not lengthen its life.
            // The null name also drops any name the slot had.
            SSL_CacheFillSlot(i, s->time, sessionId, idLength, masterKey, masterLength, keyArg,
                              keyArgLength, cipherKind, nullptr);
            return;
        }
    }
    int32_t now = SSL_CacheNow();
    int slot = SSL_CacheChooseSlot(now);
    SSL_CacheFillSlot(slot, now, sessionId, idLength, masterKey, masterLength, keyArg,
                      keyArgLength, cipherKind, nullptr);
}

const SSL_SessionSlot *SSL_CacheLookupById(const unsigned char *sessionId)
{
    if (!g_initialized || !sessionId) return nullptr;
    for (int i = 0; i < g_count; i++) {
        SSL_SessionSlot *s = &g_table[i];
        if (s->inUse && memcmp(s->sessionId, sessionId, s->sessionIdLength) == 0) {
            // An expired match is zeroed at once, master key included, and reported as absent.
            if ((int64_t)s->time < (int64_t)SSL_CacheNow() - g_expiry) {
                SSL_CacheClearSlot(i);
                return nullptr;
            }
            return s;
        }
    }
    return nullptr;
}

const SSL_SessionSlot *SSL_CacheSlotAt(int index)
{
    if (!g_initialized || index < 0 || index >= g_count) return nullptr;
    return &g_table[index];
}
