// String table: the system's one associative container.
// Keys are unique, case-sensitive byte strings; every key and value lives in
// one append-only pool; entries are kept in insertion order and chained into
// 1023 hash buckets.
//
// Key and value pointers handed out by the table point into its pool and
// stay valid only until the next operation that adds a string to the table.
#ifndef CORVEX_CORE_STRTAB_H
#define CORVEX_CORE_STRTAB_H

#include <stdint.h>

enum {
    STRTAB_POOL_INITIAL = 8192,    // first pool size in bytes (doubling)
    STRTAB_ENTRIES_INITIAL = 1024, // first entry capacity (doubling)
    STRTAB_BUCKETS = 1023          // number of hash buckets
};

// The caller's data word (a pointer, a time, a flag). Pointer-sized so that
// it can hold a pointer on 64-bit builds; exactly 32 bits on 32-bit builds.
typedef uintptr_t StrTabData;

struct StrTabEntry {
    int32_t keyOffset;   // offset of the key in the pool
    int32_t valueOffset; // offset of the value in the pool, or -1 for no value
    StrTabData data;     // the caller's data word, never interpreted
    int32_t next;        // next entry of the same bucket chain, or -1
};

struct StrTabBucket {
    int32_t first;  // index of the first entry of the chain
    int32_t length; // chain length (0: first has no meaning)
};

struct StrTab {
    char *pool;            // every key and value string, each NUL-terminated
    uint32_t poolUsed;     // bytes used; the next string goes here
    uint32_t poolSize;     // pool size in bytes
    StrTabEntry *entries;  // entries in insertion order
    int32_t count;         // number of entries
    uint32_t capacity;     // entry capacity
    StrTabBucket *buckets; // STRTAB_BUCKETS buckets
};

int StrTab_Init(StrTab *table);
int StrTab_Free(StrTab *table);
StrTab *StrTab_New(void);
int StrTab_Destroy(StrTab *table);

int StrTab_Find(const StrTab *table, const char *key, const char **value, StrTabData *data);
int StrTab_FindByData(const StrTab *table, const char **key, const char **value, StrTabData data);
int StrTab_Insert(StrTab *table, const char *key, const char *value, StrTabData data);
int StrTab_Add(StrTab *table, const char *key, const char *value, StrTabData data);
int StrTab_FindOrAdd(StrTab *table, const char *key, const char *value, StrTabData data);
int StrTab_Count(const StrTab *table);
int StrTab_SetData(StrTab *table, int index, StrTabData data);
int StrTab_SetValue(StrTab *table, int index, const char *value);
int StrTab_ReplaceAt(StrTab *table, int index, const char *key, const char *value, StrTabData data);
int StrTab_GetAt(const StrTab *table, int index, const char **key, const char **value, StrTabData *data);
int StrTab_DeleteAt(StrTab *table, int index);
int StrTab_SortByData(StrTab *table);

// Internal operations, exposed for the tests.
int StrTab_PoolAdd(StrTab *table, const char *string);
int StrTab_NewEntry(StrTab *table);
int StrTab_Hash(const char *key);
int StrTab_CompareDataDesc(const void *a, const void *b);

#endif
