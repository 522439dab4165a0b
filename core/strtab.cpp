// String table.
#include "core/strtab.h"

#include "core/mem.h"

#include <stdlib.h>
#include <string.h>

// Offsets are 32-bit signed, so the pool never grows beyond 2^31 bytes.
static const uint64_t kPoolMax = 0x80000000u;
// Keeps capacity * sizeof(StrTabEntry) and the 32-bit count in range.
static const uint32_t kEntriesMax = 0x08000000u;

// Offset of a string that lies inside the table's pool, or -1 when it lies
// elsewhere. Lets an operation accept a key or value that the table itself
// handed out even when the pool moves while the operation grows it.
static int32_t StrTab_OffsetInPool(const StrTab *table, const char *s)
{
    // Callers take the offset before StrTab_Reserve and turn it back into a pointer afterwards,
    // because growing the pool frees the block that the string was in.
    if (!s || !table->pool) return -1;
    uintptr_t p = (uintptr_t)s;
    uintptr_t base = (uintptr_t)table->pool;
    if (p >= base && p < base + table->poolUsed) return (int32_t)(p - base);
    return -1;
}

// Bytes (with the NUL) that a string takes in the pool; 0 for none; -1 when
// it is too long for any pool.
static int64_t StrTab_PoolBytes(const char *s)
{
    if (!s) return 0;
    size_t n = strlen(s);
    // The limit keeps the sum of a key and a value far from overflowing 64 bits, and -1 makes the
    // callers give up before they change anything.
    if (n >= (size_t)kPoolMax) return -1;
    return (int64_t)n + 1;
}

// Makes room, before anything changes, for `bytes` more pool bytes and (when
// `entries` is non-zero) one more entry, growing the pool by doubling and the
// entry array by doubling exactly as StrTab_PoolAdd and StrTab_NewEntry
// would. Either everything needed is allocated or the table is left as it
// was and -1 is returned.
static int StrTab_Reserve(StrTab *table, int64_t bytes, int entries)
{
    // A negative size is the "too long" answer of StrTab_PoolBytes, which StrTab_PoolAdd passes on
    // unchecked.
    if (bytes < 0) return -1;

    char *newPool = NULL;
    uint64_t newPoolSize = table->poolSize;
    // The sum is taken in 64 bits so that it cannot wrap. A pool of 64 bytes with 60 in use and
    // 100 more wanted needs 160, so it doubles to 128 and then to 256.
    if ((uint64_t)table->poolUsed + (uint64_t)bytes > table->poolSize) {
        if (newPoolSize == 0) newPoolSize = STRTAB_POOL_INITIAL;
        while ((uint64_t)table->poolUsed + (uint64_t)bytes > newPoolSize) {
            newPoolSize *= 2;
            if (newPoolSize > kPoolMax) return -1;
        }
        newPool = (char *)Mem_Calloc((size_t)newPoolSize, 1);
        if (!newPool) return -1;
    }

    StrTabEntry *newEntries = NULL;
    uint32_t newCapacity = table->capacity;
    if (entries && (uint32_t)table->count >= table->capacity) {
        newCapacity = table->capacity ? table->capacity * 2 : (uint32_t)STRTAB_ENTRIES_INITIAL;
        // At the limit the capacity is set to 0, which skips the allocation and takes the same
        // failure path as running out of memory.
        if (table->capacity >= kEntriesMax) newCapacity = 0;
        if (newCapacity)
            newEntries = (StrTabEntry *)Mem_Calloc(newCapacity, sizeof(StrTabEntry));
        if (!newEntries) {
            // The new pool is not yet part of the table, so it has to be released here to leave
            // the table as it was.
            Mem_Free(newPool);
            return -1;
        }
    }

    // Nothing can fail from here on. Growing the pool frees the old block, so key and value
    // pointers handed out earlier by StrTab_Find or StrTab_GetAt become invalid, while offsets
    // stay right.
    if (newPool) {
        if (table->pool) memcpy(newPool, table->pool, table->poolUsed);
        Mem_Free(table->pool);
        table->pool = newPool;
        table->poolSize = (uint32_t)newPoolSize;
    }
    if (newEntries) {
        if (table->entries && table->count > 0)
            memcpy(newEntries, table->entries, (size_t)table->count * sizeof(StrTabEntry));
        Mem_Free(table->entries);
        table->entries = newEntries;
        table->capacity = newCapacity;
    }
    return 0;
}

static const char *StrTab_KeyOf(const StrTab *table, int index)
{
    return table->pool + table->entries[index].keyOffset;
}

static const char *StrTab_ValueOf(const StrTab *table, int index)
{
    // A negative offset means no value, which is different from an empty value: that one takes a
    // single NUL byte in the pool.
    int32_t off = table->entries[index].valueOffset;
    return off < 0 ? NULL : table->pool + off;
}

static bool StrTab_Usable(const StrTab *table)
{
    return table && table->pool && table->entries && table->buckets;
}

// Appends entry `index` at the end of bucket `bucket`'s chain.
static void StrTab_Link(StrTab *table, int index, int bucket)
{
    StrTabBucket *b = &table->buckets[bucket];
    // The length decides whether a chain is empty. The first index means nothing then, since a
    // fresh bucket holds 0, which is also a real entry index.
    if (b->length == 0) {
        b->first = index;
        b->length = 1;
        return;
    }
    int32_t last = b->first;
    // A chain of three entries takes two steps from the first to reach the last. The caller must
    // have set the new entry's next to -1, because it is not written here.
    for (int32_t i = 0; i < b->length - 1; i++) last = table->entries[last].next;
    table->entries[last].next = index;
    b->length++;
}

// Steps 1 and 2 of deletion: takes entry d out of its chain.
static int32_t StrTab_Unlink(StrTab *table, int d)
{
    // The bucket is found by hashing the stored key, so this has to run before the entry's key
    // offset is changed.
    StrTabBucket *b = &table->buckets[StrTab_Hash(StrTab_KeyOf(table, d))];
    b->length--;
    int32_t n = table->entries[d].next;
    // Links hold entry indexes and run one way only, so the entry before d is found by scanning
    // them all. Whatever pointed at d now points at its successor, or at -1 when d was the last.
    for (int32_t i = 0; i < table->count; i++)
        if (table->entries[i].next == d) table->entries[i].next = n;
    for (int i = 0; i < STRTAB_BUCKETS; i++)
        if (table->buckets[i].first == d) table->buckets[i].first = n;
    return n;
}

int StrTab_Hash(const char *key)
{
    if (!key) return 0;
    // Bytes are read as unsigned, so characters above 127 cannot make the sum negative. For "ab"
    // the sum is 3 * 97 + 98 = 389, reduced to the number of buckets. Upper and lower case give
    // different sums, which suits the exact strcmp in StrTab_Find.
    unsigned h = 0;
    for (const unsigned char *p = (const unsigned char *)key; *p; p++)
        h = (3 * h + *p) % STRTAB_BUCKETS;
    return (int)(h % STRTAB_BUCKETS);
}

int StrTab_Init(StrTab *table)
{
    if (!table) return -1;
    // Clearing the struct drops any pointers it held, so a table already in use must go through
    // StrTab_Free first.
    memset(table, 0, sizeof(*table));
    // Each allocation is tried only if the one before it worked, so a null buckets pointer tells
    // of a failure in any of the three.
    char *pool = (char *)Mem_Calloc(STRTAB_POOL_INITIAL, 1);
    StrTabEntry *entries = pool ? (StrTabEntry *)Mem_Calloc(STRTAB_ENTRIES_INITIAL, sizeof(StrTabEntry)) : NULL;
    StrTabBucket *buckets = entries ? (StrTabBucket *)Mem_Calloc(STRTAB_BUCKETS, sizeof(StrTabBucket)) : NULL;
    if (!buckets) {
        Mem_Free(entries);
        Mem_Free(pool);
        return -1;
    }
    table->pool = pool;
    table->poolUsed = 0;
    table->poolSize = STRTAB_POOL_INITIAL;
    table->entries = entries;
    table->count = 0;
    table->capacity = STRTAB_ENTRIES_INITIAL;
    table->buckets = buckets;
    return 0;
}

int StrTab_Free(StrTab *table)
{
    if (!table) return -1;
    Mem_Free(table->pool);
    Mem_Free(table->entries);
    Mem_Free(table->buckets);
    // The cleared struct fails StrTab_Usable, so lookups and inserts on a freed table answer -1.
    memset(table, 0, sizeof(*table));
    return 0;
}

StrTab *StrTab_New(void)
{
    StrTab *table = (StrTab *)Mem_Calloc(1, sizeof(StrTab));
    if (!table) return NULL;
    if (StrTab_Init(table) < 0) {
        Mem_Free(table);
        return NULL;
    }
    return table;
}

int StrTab_Destroy(StrTab *table)
{
    // This also releases the struct itself, so it is for tables from StrTab_New. A table embedded
    // elsewhere is emptied with StrTab_Free.
    if (table) {
        StrTab_Free(table);
        Mem_Free(table);
    }
    return 0;
}

int StrTab_PoolAdd(StrTab *table, const char *string)
{
    if (!table || !string) return -1;
    int32_t inPool = StrTab_OffsetInPool(table, string);
    int64_t bytes = StrTab_PoolBytes(string);
    if (StrTab_Reserve(table, bytes, 0) < 0) return -1;
    // The reserve step may have moved the pool, so a string from inside it is found again by its
    // offset.
    if (inPool >= 0) string = table->pool + inPool;
    uint32_t offset = table->poolUsed;
    // memmove: a string taken from the pool is copied within the pool.
    memmove(table->pool + offset, string, (size_t)bytes);
    table->poolUsed += (uint32_t)bytes;
    return (int)offset;
}

int StrTab_NewEntry(StrTab *table)
{
    if (!table) return -1;
    if (StrTab_Reserve(table, 0, 1) < 0) return -1;
    int index = table->count;
    StrTabEntry *e = &table->entries[index];
    // The entry is counted but belongs to no chain yet, so StrTab_Find cannot reach it until
    // StrTab_Link has run.
    e->keyOffset = 0;
    e->valueOffset = -1;
    e->data = 0;
    e->next = -1;
    table->count++;
    return index;
}

int StrTab_Find(const StrTab *table, const char *key, const char **value, StrTabData *data)
{
    if (value) *value = NULL;
    if (data) *data = 0;
    if (!StrTab_Usable(table) || !key) return -1;
    const StrTabBucket *b = &table->buckets[StrTab_Hash(key)];
    int32_t index = b->first;
    // The chain length bounds the walk, and the index test also ends it at a -1 link.
    for (int32_t i = 0; i < b->length && index >= 0; i++) {
        if (strcmp(StrTab_KeyOf(table, index), key) == 0) {
            if (value) *value = StrTab_ValueOf(table, index);
            if (data) *data = table->entries[index].data;
            return index;
        }
        index = table->entries[index].next;
    }
    return -1;
}

int StrTab_FindByData(const StrTab *table, const char **key, const char **value, StrTabData data)
{
    if (key) *key = NULL;
    if (value) *value = NULL;
    if (!StrTab_Usable(table)) return -1;
    // Data values have no index and need not be unique, so this scans all entries and gives the
    // lowest index that matches.
    for (int32_t i = 0; i < table->count; i++) {
        if (table->entries[i].data == data) {
            if (key) *key = StrTab_KeyOf(table, i);
            if (value) *value = StrTab_ValueOf(table, i);
            return i;
        }
    }
    return -1;
}

int StrTab_Insert(StrTab *table, const char *key, const char *value, StrTabData data)
{
    if (!StrTab_Usable(table) || !key || !*key) return -1;
    // Keys are unique. A duplicate is refused and the existing entry keeps its value and data.
    if (StrTab_Find(table, key, NULL, NULL) >= 0) return -1;

    int64_t keyBytes = StrTab_PoolBytes(key);
    int64_t valueBytes = StrTab_PoolBytes(value);
    if (keyBytes < 0 || valueBytes < 0) return -1;
    int32_t keyInPool = StrTab_OffsetInPool(table, key);
    int32_t valueInPool = StrTab_OffsetInPool(table, value);
    // Room for both strings and the entry is secured in one step. The calls to StrTab_PoolAdd and
    // StrTab_NewEntry below therefore neither fail nor move the pool, and no half-made entry can
    // be left behind.
    if (StrTab_Reserve(table, keyBytes + valueBytes, 1) < 0) return -1;
    if (keyInPool >= 0) key = table->pool + keyInPool;
    if (valueInPool >= 0) value = table->pool + valueInPool;

    int32_t keyOffset = StrTab_PoolAdd(table, key);
    int32_t valueOffset = value ? StrTab_PoolAdd(table, value) : -1;
    int index = StrTab_NewEntry(table);
    StrTabEntry *e = &table->entries[index];
    e->keyOffset = keyOffset;
    e->valueOffset = valueOffset;
    e->data = data;
    e->next = -1;
    StrTab_Link(table, index, StrTab_Hash(table->pool + keyOffset));
    return index;
}

int StrTab_Add(StrTab *table, const char *key, const char *value, StrTabData data)
{
    return StrTab_Insert(table, key, value, data) < 0 ? -1 : 0;
}

int StrTab_FindOrAdd(StrTab *table, const char *key, const char *value, StrTabData data)
{
    if (!StrTab_Usable(table) || !key) return -1;
    int index = StrTab_Find(table, key, NULL, NULL);
    // An entry that is already there is returned unchanged; the value and data passed in are used
    // only for a new one.
    if (index >= 0) return index;
    return StrTab_Insert(table, key, value, data);
}

int StrTab_Count(const StrTab *table)
{
    return table ? table->count : 0;
}

int StrTab_SetData(StrTab *table, int index, StrTabData data)
{
    if (!table || index < 0 || index >= table->count) return -1;
    table->entries[index].data = data;
    return 0;
}

int StrTab_SetValue(StrTab *table, int index, const char *value)
{
    if (!StrTab_Usable(table) || index < 0 || index >= table->count) return -1;
    if (!value) {
        table->entries[index].valueOffset = -1;
        return 0;
    }
    // The new text goes to the end of the pool and the old text stays there unused. On failure the
    // entry keeps its old value.
    int32_t offset = StrTab_PoolAdd(table, value);
    if (offset < 0) return -1;
    table->entries[index].valueOffset = offset;
    return 0;
}

int StrTab_ReplaceAt(StrTab *table, int index, const char *key, const char *value, StrTabData data)
{
    if (!StrTab_Usable(table) || index < 0 || index >= table->count) return -1;
    if (!key || !*key) return -1;
    int holder = StrTab_Find(table, key, NULL, NULL);
    // The key may already belong to this same entry, which lets a caller change only the value or
    // data.
    if (holder >= 0 && holder != index) return -1;

    int64_t keyBytes = StrTab_PoolBytes(key);
    int64_t valueBytes = StrTab_PoolBytes(value);
    if (keyBytes < 0 || valueBytes < 0) return -1;
    int32_t keyInPool = StrTab_OffsetInPool(table, key);
    int32_t valueInPool = StrTab_OffsetInPool(table, value);
    if (StrTab_Reserve(table, keyBytes + valueBytes, 0) < 0) return -1;
    if (keyInPool >= 0) key = table->pool + keyInPool;
    if (valueInPool >= 0) value = table->pool + valueInPool;

    // Everything that can fail lies above this line, so an entry is not taken out of its chain
    // unless it can be put back. Its index stays the same even when the new key belongs to another
    // bucket.
    StrTab_Unlink(table, index);
    int32_t keyOffset = StrTab_PoolAdd(table, key);
    int32_t valueOffset = value ? StrTab_PoolAdd(table, value) : -1;
    StrTabEntry *e = &table->entries[index];
    e->next = -1;
    StrTab_Link(table, index, StrTab_Hash(table->pool + keyOffset));
    e->keyOffset = keyOffset;
    e->valueOffset = valueOffset;
    e->data = data;
    return 0;
}

int StrTab_GetAt(const StrTab *table, int index, const char **key, const char **value, StrTabData *data)
{
    if (!StrTab_Usable(table) || index < 0 || index >= table->count) return -1;
    // The pointers lead into the pool and are good only until it grows, or until the table is
    // sorted or freed.
    if (key) *key = StrTab_KeyOf(table, index);
    if (value) *value = StrTab_ValueOf(table, index);
    if (data) *data = table->entries[index].data;
    return 0;
}

int StrTab_DeleteAt(StrTab *table, int index)
{
    if (!StrTab_Usable(table) || index < 0 || index >= table->count) return -1;
    const int32_t d = index;

    // Steps 1 and 2: unlink d from its chain.
    StrTab_Unlink(table, d);

    // Step 3: every link past d moves down one.
    for (int32_t i = 0; i < table->count; i++)
        if (table->entries[i].next > d) table->entries[i].next--;
    // No link equals d any more, so testing for greater is enough. With five entries and d = 1, a
    // link to 3 becomes 2, and the three entries behind the gap move down. Indexes above d that a
    // caller kept are off by one afterwards.
    for (int i = 0; i < STRTAB_BUCKETS; i++)
        if (table->buckets[i].first > d) table->buckets[i].first--;

    // Step 4: close the gap.
    int32_t after = table->count - d - 1;
    if (after > 0)
        memmove(&table->entries[d], &table->entries[d + 1], (size_t)after * sizeof(StrTabEntry));
    table->count--;
    // The strings of the deleted entry stay in the pool; only StrTab_SortByData rebuilds it
    // without them.
    memset(&table->entries[table->count], 0, sizeof(StrTabEntry));
    return 0;
}

int StrTab_CompareDataDesc(const void *a, const void *b)
{
    StrTabData da = ((const StrTabEntry *)a)->data;
    StrTabData db = ((const StrTabEntry *)b)->data;
    // The values are compared, not subtracted, so no difference has to fit in an int. Larger data
    // sorts first.
    if (da > db) return -1;
    if (da < db) return 1;
    return 0;
}

int StrTab_SortByData(StrTab *table)
{
    if (!StrTab_Usable(table)) return -1;

    // The sorted table is built beside the old one, so a failure at any point leaves the old table
    // as it was.
    StrTab rebuilt;
    if (StrTab_Init(&rebuilt) < 0) return -1;

    // An empty table still asks for one entry, which avoids a request for zero bytes.
    StrTabEntry *sorted = (StrTabEntry *)Mem_Alloc((size_t)(table->count ? table->count : 1) * sizeof(StrTabEntry));
    if (!sorted) {
        StrTab_Free(&rebuilt);
        return -1;
    }
    if (table->count > 0) {
        memcpy(sorted, table->entries, (size_t)table->count * sizeof(StrTabEntry));
        // Only the copy is sorted, because moving the real entries would break their chain links.
        // The order of entries with equal data is not fixed, since qsort is not stable.
        qsort(sorted, (size_t)table->count, sizeof(StrTabEntry), StrTab_CompareDataDesc);
    }

    for (int32_t i = 0; i < table->count; i++) {
        const StrTabEntry *e = &sorted[i];
        const char *value = e->valueOffset < 0 ? NULL : table->pool + e->valueOffset;
        // Inserting in sorted order makes the index order the sort order and builds fresh chains.
        // Only strings in use are copied, so this also drops dead text from the pool.
        if (StrTab_Insert(&rebuilt, table->pool + e->keyOffset, value, e->data) < 0) {
            Mem_Free(sorted);
            StrTab_Free(&rebuilt);
            return -1;
        }
    }

    Mem_Free(sorted);
    // The old pool had to live until now, as the sorted entries point into it by offset. The table
    // then takes over the blocks of rebuilt, which must not be freed as well.
    StrTab_Free(table);
    *table = rebuilt;
    return 0;
}
