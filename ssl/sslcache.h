// The SSL session cache: one process-wide table of fixed slots, keyed by
// the server name a connection was given (host and port), so that a new
// connection can resume an earlier SSL 2 session.
#ifndef CORVEX_SSL_SSLCACHE_H
#define CORVEX_SSL_SSLCACHE_H

#include <stdint.h>

// Room for a DNS name of 255 characters, ":" and a port, and the NUL.
enum { SSL_SERVER_NAME_SIZE = 264 };

struct SSL_SessionSlot {
    unsigned char sessionId[16];
    unsigned char masterKey[32];
    unsigned char keyArg[128];
    char serverName[SSL_SERVER_NAME_SIZE];
    // Seconds since 1970, signed 32-bit: wraps in January 2038.
    int32_t time;
    int32_t inUse;
    int32_t cipherKind;
    uint16_t masterKeyLength;
    uint16_t keyArgLength;
    uint16_t sessionIdLength;
};

void SSL_CacheSetSize(int count);
void SSL_CacheSetExpiry(int seconds);
int SSL_CacheInit(void);
void SSL_CacheFree(void);
void SSL_CacheClearSlot(int index);
void SSL_CacheClearAll(void);
void SSL_CacheFillSlot(int index, int32_t time, const unsigned char *sessionId, int idLength,
                       const unsigned char *masterKey, int masterLength,
                       const unsigned char *keyArg, int keyArgLength, int cipherKind,
                       const char *serverName);
void SSL_CacheInsert(const unsigned char *sessionId, int idLength, const unsigned char *masterKey,
                     int masterLength, const unsigned char *keyArg, int keyArgLength,
                     int cipherKind, const char *serverName);
// The slot points into the table: copy what is needed before the next insert.
const SSL_SessionSlot *SSL_CacheLookup(const char *serverName);
void SSL_CacheInsertById(const unsigned char *sessionId, int idLength,
                         const unsigned char *masterKey, int masterLength,
                         const unsigned char *keyArg, int keyArgLength, int cipherKind);
const SSL_SessionSlot *SSL_CacheLookupById(const unsigned char *sessionId);

// Test hooks: the clock the cache stamps slots with (null: the wall clock),
// and the slot at an index (null outside the table).
void SSL_CacheSetClock(int32_t (*clock)(void));
const SSL_SessionSlot *SSL_CacheSlotAt(int index);

#endif
