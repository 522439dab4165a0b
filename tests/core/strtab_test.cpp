// Tests of the string table.
#include "core/strtab.h"
#include "core/mem.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes every allocation fail after `n` more have succeeded while in scope.
struct FailAfter {
    explicit FailAfter(int n) { Mem_FailAfter(n); }
    // Runs on an early return from a failed ASSERT too, so the failure setting cannot leak into
    // later code.
    ~FailAfter() { Mem_FailAfter(-1); }
};

// The structural invariants: every chain holds exactly its
// length entries, all hashing to its bucket, ending with -1; every entry is
// on exactly one chain; keys are non-empty and unique; Find finds each entry
// at its own index.
void CheckInvariants(const StrTab &t)
{
    // A failed ASSERT leaves only this function. A caller that has to stop as well must ask
    // HasFatalFailure, as RunRandomOperations does.
    ASSERT_GE(t.count, 0);
    ASSERT_LE((uint32_t)t.count, t.capacity);
    ASSERT_LE(t.poolUsed, t.poolSize);
    // Counts how often each entry is met on the chains. With the total checked below, a count of 1
    // for each rules out lost and doubly linked entries.
    std::vector<int> seen((size_t)t.count, 0);
    int total = 0;
    for (int b = 0; b < STRTAB_BUCKETS; b++) {
        const StrTabBucket &bucket = t.buckets[b];
        ASSERT_GE(bucket.length, 0) << "bucket " << b;
        // The first field of an empty bucket is not looked at, since length alone says whether
        // there is a chain.
        if (bucket.length == 0) continue;
        int index = bucket.first;
        // The stored length bounds the walk, so a chain linked into a ring fails a check and does
        // not loop forever.
        for (int i = 0; i < bucket.length; i++) {
            ASSERT_GE(index, 0) << "bucket " << b << " chain ends early";
            ASSERT_LT(index, t.count) << "bucket " << b;
            ASSERT_EQ(StrTab_Hash(t.pool + t.entries[index].keyOffset), b);
            seen[(size_t)index]++;
            // Not advanced after the last entry, so that index still names it when its end mark is
            // checked.
            if (i + 1 < bucket.length) index = t.entries[index].next;
        }
        ASSERT_EQ(t.entries[index].next, -1) << "bucket " << b << " chain does not end";
        total += bucket.length;
    }
    ASSERT_EQ(total, t.count);
    for (int i = 0; i < t.count; i++) {
        ASSERT_EQ(seen[(size_t)i], 1) << "entry " << i;
        const StrTabEntry &e = t.entries[i];
        ASSERT_GE(e.keyOffset, 0);
        ASSERT_LT((uint32_t)e.keyOffset, t.poolUsed);
        ASSERT_NE(t.pool[e.keyOffset], '\0');
        // -1 means no value. Keys and values are kept as offsets, not pointers, because the pool
        // can move when it grows.
        ASSERT_GE(e.valueOffset, -1);
        if (e.valueOffset >= 0) {
            ASSERT_LT((uint32_t)e.valueOffset, t.poolUsed);
        }
        // Getting its own index back also proves that the key is unique: of two equal keys, one
        // would be answered with the other's index.
        ASSERT_EQ(StrTab_Find(&t, t.pool + e.keyOffset, NULL, NULL), i);
    }
}

// A byte-for-byte copy of a table's state, to show that a failed operation
// left it as it was.
struct Snapshot {
    // Holds the used part of the pool, NULs included. The contents are copied and not the
    // pointers, so the comparison does not depend on where the table's arrays lie.
    std::string pool;
    uint32_t poolSize = 0;
    std::vector<StrTabEntry> entries;
    uint32_t capacity = 0;
    std::vector<StrTabBucket> buckets;

    explicit Snapshot(const StrTab &t)
        : pool(t.pool, t.poolUsed), poolSize(t.poolSize), entries(t.entries, t.entries + t.count),
          capacity(t.capacity), buckets(t.buckets, t.buckets + STRTAB_BUCKETS)
    {
    }

    void ExpectSame(const StrTab &t) const
    {
        // The lengths are compared first and fatally, because the memcmp after it reads as many
        // bytes as the snapshot holds.
        ASSERT_EQ(t.poolUsed, pool.size());
        ASSERT_TRUE(memcmp(t.pool, pool.data(), pool.size()) == 0) << "pool contents differ";
        EXPECT_EQ(t.poolSize, poolSize);
        ASSERT_EQ((size_t)t.count, entries.size());
        EXPECT_EQ(t.capacity, capacity);
        EXPECT_EQ(0, memcmp(t.entries, entries.data(), entries.size() * sizeof(StrTabEntry)));
        // The raw compare takes in the first field of empty buckets too, so a failed operation may
        // not touch even that.
        EXPECT_EQ(0, memcmp(t.buckets, buckets.data(), buckets.size() * sizeof(StrTabBucket)));
    }
};

// Returns a copy, which stays valid when the pool moves. A bad index is reported as a failure and
// gives an empty string.
std::string KeyAt(const StrTab &t, int i)
{
    const char *key = NULL;
    EXPECT_EQ(StrTab_GetAt(&t, i, &key, NULL, NULL), 0);
    return key ? key : "";
}

// Distinct keys that share one bucket, found by brute force.
std::vector<std::string> CollidingKeys(size_t n)
{
    // The hash has 1023 possible results, so n keys must meet in one bucket after at most 1023 *
    // (n - 1) + 1 tries, which is 2047 for n = 3. n must be at least 1, as the size is compared
    // after the push.
    std::map<int, std::vector<std::string>> byBucket;
    for (int i = 0;; i++) {
        std::string key = "k" + std::to_string(i);
        std::vector<std::string> &v = byBucket[StrTab_Hash(key.c_str())];
        v.push_back(key);
        if (v.size() == n) return v;
    }
}

// Gives each test a fresh table of the first sizes, 8192 pool bytes and 1024 entries. The growth
// tests below count on exactly these numbers.
class StrTabTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StrTab_Init(&t), 0); }
    void TearDown() override
    {
        // The failure setting is shared by the whole program, so it is cleared here whatever the
        // test left behind.
        Mem_FailAfter(-1);
        StrTab_Free(&t);
    }
    StrTab t;
};

// The hash starts at 0 and takes h = (3 * h + byte) % 1023 for each byte. "ab" gives 3 * 97 + 98 =
// 389, and "abc" gives 3 * 389 + 99 = 1266, which is 243 after the reduction.
TEST(StrTabHash, FollowsThePartsFormula)
{
    EXPECT_EQ(StrTab_Hash(NULL), 0);
    EXPECT_EQ(StrTab_Hash(""), 0);
    EXPECT_EQ(StrTab_Hash("a"), 97);
    EXPECT_EQ(StrTab_Hash("ab"), (3 * 97 + 98) % 1023);
    EXPECT_EQ(StrTab_Hash("abc"), (3 * ((3 * 97 + 98) % 1023) + 99) % 1023);
    // Bytes are unsigned.
    EXPECT_EQ(StrTab_Hash("\xff"), 255);
    // 3 * 233 + 255 = 954. With signed bytes both terms would be negative.
    EXPECT_EQ(StrTab_Hash("\xe9\xff"), (3 * 0xe9 + 0xff) % 1023);
    // Long enough that the sum would overflow many times if it were reduced only at the end.
    std::string high(5000, '\xff');
    int h = StrTab_Hash(high.c_str());
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 1023);
    // A reference computation over random strings.
    std::mt19937 rng(7);
    // The fixed seed makes each run test the same strings. Byte values run from 1 to 255; a zero
    // would end the C string early and make the reference differ.
    for (int n = 0; n < 500; n++) {
        std::string s;
        size_t len = 1 + rng() % 40;
        for (size_t i = 0; i < len; i++) s += (char)(1 + rng() % 255);
        unsigned ref = 0;
        for (unsigned char c : s) ref = (3 * ref + c) % 1023;
        EXPECT_EQ(StrTab_Hash(s.c_str()), (int)ref);
    }
}

TEST(StrTabLife, InitGivesTheFirstSizes)
{
    StrTab t;
    ASSERT_EQ(StrTab_Init(&t), 0);
    EXPECT_EQ(t.poolSize, 8192u);
    EXPECT_EQ(t.poolUsed, 0u);
    EXPECT_EQ(t.capacity, 1024u);
    EXPECT_EQ(t.count, 0);
    // The pool starts zeroed over its full size, not only where strings are stored.
    for (int i = 0; i < 8192; i++) ASSERT_EQ(t.pool[i], 0);
    for (int i = 0; i < STRTAB_BUCKETS; i++) ASSERT_EQ(t.buckets[i].length, 0);
    EXPECT_EQ(StrTab_Free(&t), 0);
    EXPECT_EQ(t.pool, nullptr);
    EXPECT_EQ(t.entries, nullptr);
    EXPECT_EQ(t.buckets, nullptr);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.poolSize, 0u);
    // The null answers differ from call to call: Free reports -1, while Destroy gives 0 and Count
    // treats no table as an empty one.
    EXPECT_EQ(StrTab_Free(NULL), -1);
    EXPECT_EQ(StrTab_Destroy(NULL), 0);
    EXPECT_EQ(StrTab_Count(NULL), 0);
}

TEST(StrTabLife, InitFailureAtEachAllocationFreesWhatItGot)
{
    // Letting 0, 1 and 2 allocations succeed stops Init at its first, second and third.
    for (int n = 0; n < 3; n++) {
        // Left uninitialized on purpose of the check: the pointers can only be null afterwards if
        // Init sets them on its failure path as well.
        StrTab t;
        {
            FailAfter fail(n);
            EXPECT_EQ(StrTab_Init(&t), -1) << n;
        }
        EXPECT_EQ(t.pool, nullptr);
        EXPECT_EQ(t.entries, nullptr);
        EXPECT_EQ(t.buckets, nullptr);
    }
    // Leaks would show under LeakSanitizer.
    for (int n = 0; n < 4; n++) {
        // One round more than for Init, since StrTab_New also has to allocate the StrTab itself.
        FailAfter fail(n);
        EXPECT_EQ(StrTab_New(), nullptr) << n;
    }
    StrTab *h = StrTab_New();
    ASSERT_NE(h, nullptr);
    // Add reports just 0 or -1, whereas Insert returns the index of the new entry.
    EXPECT_EQ(StrTab_Add(h, "x", "y", 3), 0);
    EXPECT_EQ(StrTab_Count(h), 1);
    // Destroy goes with StrTab_New. A table declared as a variable is emptied with StrTab_Free,
    // which leaves the struct itself alone.
    EXPECT_EQ(StrTab_Destroy(h), 0);
}

TEST_F(StrTabTest, InsertFindAndGetAt)
{
    EXPECT_EQ(StrTab_Insert(&t, "alpha", "one", 1), 0);
    // No value and an empty value are different things: Find gives null for "beta" but a pointer
    // to "" for "gamma".
    EXPECT_EQ(StrTab_Insert(&t, "beta", NULL, 2), 1);
    EXPECT_EQ(StrTab_Insert(&t, "gamma", "", 3), 2);
    EXPECT_EQ(StrTab_Count(&t), 3);

    // Starting from "junk" and 99 shows that a hit really writes both outputs, even when the value
    // is null.
    const char *value = "junk";
    StrTabData data = 99;
    EXPECT_EQ(StrTab_Find(&t, "alpha", &value, &data), 0);
    EXPECT_STREQ(value, "one");
    EXPECT_EQ(data, 1u);
    EXPECT_EQ(StrTab_Find(&t, "beta", &value, &data), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(data, 2u);
    EXPECT_EQ(StrTab_Find(&t, "gamma", &value, NULL), 2);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(StrTab_Find(&t, "delta", &value, &data), -1);
    EXPECT_EQ(StrTab_Find(&t, NULL, NULL, NULL), -1);
    EXPECT_EQ(StrTab_Find(&t, "", NULL, NULL), -1);
    EXPECT_EQ(StrTab_Find(NULL, "alpha", NULL, NULL), -1);

    const char *key = NULL;
    EXPECT_EQ(StrTab_GetAt(&t, 1, &key, &value, &data), 0);
    EXPECT_STREQ(key, "beta");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(data, 2u);
    // Each output pointer may be null when the caller does not need it.
    EXPECT_EQ(StrTab_GetAt(&t, 0, NULL, NULL, NULL), 0);
    EXPECT_EQ(StrTab_GetAt(&t, 3, &key, NULL, NULL), -1);
    EXPECT_EQ(StrTab_GetAt(&t, -1, &key, NULL, NULL), -1);
    EXPECT_EQ(StrTab_GetAt(NULL, 0, &key, NULL, NULL), -1);

    // The pool holds each string with its NUL: "alpha\0one\0beta\0gamma\0\0".
    EXPECT_EQ(t.poolUsed, 6u + 4u + 5u + 6u + 1u);
    CheckInvariants(t);
}

TEST_F(StrTabTest, RejectsAbsentEmptyAndDuplicateKeys)
{
    ASSERT_EQ(StrTab_Insert(&t, "Key", "v", 1), 0);
    // Taken after a successful insert, so the comparison covers a filled pool, entry and chain. A
    // refused call must not leave even its strings behind in the pool.
    Snapshot before(t);
    EXPECT_EQ(StrTab_Insert(&t, NULL, "v", 1), -1);
    EXPECT_EQ(StrTab_Insert(&t, "", "v", 1), -1);
    EXPECT_EQ(StrTab_Insert(&t, "Key", "other", 2), -1);
    EXPECT_EQ(StrTab_Add(&t, "Key", "other", 2), -1);
    EXPECT_EQ(StrTab_Insert(NULL, "x", NULL, 0), -1);
    before.ExpectSame(t);
    // An absent value and a data word of 0 are ordinary input; only the key is restricted.
    EXPECT_EQ(StrTab_Add(&t, "new", NULL, 0), 0);
}

TEST_F(StrTabTest, KeysDifferingInCaseAreDifferent)
{
    // Key bytes are hashed and compared as they are, so the three spellings become separate
    // entries and a fourth spelling is not found.
    EXPECT_EQ(StrTab_Insert(&t, "Content-Type", "a", 1), 0);
    EXPECT_EQ(StrTab_Insert(&t, "content-type", "b", 2), 1);
    EXPECT_EQ(StrTab_Insert(&t, "CONTENT-TYPE", "c", 3), 2);
    const char *v;
    EXPECT_EQ(StrTab_Find(&t, "content-type", &v, NULL), 1);
    EXPECT_STREQ(v, "b");
    EXPECT_EQ(StrTab_Find(&t, "Content-Type", &v, NULL), 0);
    EXPECT_STREQ(v, "a");
    EXPECT_EQ(StrTab_Find(&t, "Content-type", NULL, NULL), -1);
    Snapshot before(t);
    EXPECT_EQ(StrTab_Insert(&t, "content-type", "d", 4), -1);
    before.ExpectSame(t);
    CheckInvariants(t);
}

TEST_F(StrTabTest, HighBytesAreOrdinaryKeyBytes)
{
    const char *k1 = "caf\xe9";
    const char *k2 = "\xff\xfe\x80\x81";
    // In Latin-1 \xc9 is the capital of \xe9, so k1 and k3 would become one key if high bytes were
    // folded.
    const char *k3 = "caf\xc9";
    EXPECT_EQ(StrTab_Insert(&t, k1, "\xe9t\xe9", 1), 0);
    EXPECT_EQ(StrTab_Insert(&t, k2, NULL, 2), 1);
    EXPECT_EQ(StrTab_Insert(&t, k3, NULL, 3), 2);
    const char *v;
    EXPECT_EQ(StrTab_Find(&t, k1, &v, NULL), 0);
    EXPECT_STREQ(v, "\xe9t\xe9");
    EXPECT_EQ(StrTab_Find(&t, k2, NULL, NULL), 1);
    EXPECT_EQ(StrTab_Find(&t, k3, NULL, NULL), 2);
    EXPECT_EQ(StrTab_Find(&t, "cafe", NULL, NULL), -1);
    CheckInvariants(t);
    // The entries behind the deleted one move down by one, so k2 goes from 1 to 0 and k3 from 2 to
    // 1. An index kept from before a deletion may name another entry.
    EXPECT_EQ(StrTab_DeleteAt(&t, 0), 0);
    EXPECT_EQ(StrTab_Find(&t, k2, NULL, NULL), 0);
    EXPECT_EQ(StrTab_Find(&t, k3, NULL, NULL), 1);
    CheckInvariants(t);
}

TEST_F(StrTabTest, FindOrAddLeavesAnExistingEntryAlone)
{
    EXPECT_EQ(StrTab_FindOrAdd(&t, "a", "1", 10), 0);
    EXPECT_EQ(StrTab_FindOrAdd(&t, "b", NULL, 20), 1);
    // An unchanged poolUsed shows that the second call for "a" copied neither the key nor "other"
    // into the pool.
    uint32_t used = t.poolUsed;
    EXPECT_EQ(StrTab_FindOrAdd(&t, "a", "other", 99), 0);
    EXPECT_EQ(t.poolUsed, used);
    const char *v;
    StrTabData d;
    EXPECT_EQ(StrTab_Find(&t, "a", &v, &d), 0);
    EXPECT_STREQ(v, "1");
    EXPECT_EQ(d, 10u);
    EXPECT_EQ(StrTab_FindOrAdd(&t, NULL, NULL, 0), -1);
    EXPECT_EQ(StrTab_FindOrAdd(&t, "", NULL, 0), -1);
    EXPECT_EQ(StrTab_Count(&t), 2);
}

TEST_F(StrTabTest, FindByDataGivesTheFirstInInsertionOrder)
{
    StrTab_Add(&t, "a", "va", 5);
    StrTab_Add(&t, "b", NULL, 7);
    StrTab_Add(&t, "c", "vc", 7);
    const char *k = NULL, *v = "junk";
    // Entries 1 and 2 both hold 7, and the lower index wins.
    EXPECT_EQ(StrTab_FindByData(&t, &k, &v, 7), 1);
    EXPECT_STREQ(k, "b");
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(StrTab_FindByData(&t, &k, &v, 5), 0);
    EXPECT_STREQ(k, "a");
    EXPECT_STREQ(v, "va");
    EXPECT_EQ(StrTab_FindByData(&t, NULL, NULL, 6), -1);
    EXPECT_EQ(StrTab_FindByData(NULL, NULL, NULL, 5), -1);
    // A pointer fits in the data word.
    int object;
    StrTab_Add(&t, "p", NULL, (StrTabData)&object);
    StrTabData d = 0;
    EXPECT_EQ(StrTab_Find(&t, "p", NULL, &d), 3);
    EXPECT_EQ((int *)d, &object);
    EXPECT_EQ(StrTab_FindByData(&t, &k, NULL, (StrTabData)&object), 3);
}

TEST_F(StrTabTest, SetDataAndSetValue)
{
    StrTab_Add(&t, "a", "old", 1);
    EXPECT_EQ(StrTab_SetData(&t, 0, 42), 0);
    EXPECT_EQ(StrTab_SetData(NULL, 0, 42), -1);
    uint32_t used = t.poolUsed;
    // "newer" and its NUL take 6 new bytes at the end of the pool. Offsets of other strings stay
    // as they were because nothing is moved to fill the gap.
    EXPECT_EQ(StrTab_SetValue(&t, 0, "newer"), 0);
    // The old value stays in the pool as dead space.
    EXPECT_EQ(t.poolUsed, used + 6);
    const char *v;
    StrTabData d;
    EXPECT_EQ(StrTab_Find(&t, "a", &v, &d), 0);
    EXPECT_STREQ(v, "newer");
    EXPECT_EQ(d, 42u);
    // Null takes the value away, while "" further down stores an empty one. Find must report the
    // first as null and the second as an empty string.
    EXPECT_EQ(StrTab_SetValue(&t, 0, NULL), 0);
    EXPECT_EQ(StrTab_Find(&t, "a", &v, NULL), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(StrTab_SetValue(&t, 0, ""), 0);
    EXPECT_EQ(StrTab_Find(&t, "a", &v, NULL), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    CheckInvariants(t);
}

TEST_F(StrTabTest, DeleteIndexZeroOfThreeRenumbers)
{
    // Once with keys in three buckets, once with all three on one chain.
    std::vector<std::vector<std::string>> sets = {{"one", "two", "three"}, CollidingKeys(3)};
    for (const std::vector<std::string> &keys : sets) {
        StrTab s;
        ASSERT_EQ(StrTab_Init(&s), 0);
        // The data word records the original position, so it tells later which entry has moved to
        // which index.
        for (size_t i = 0; i < 3; i++) ASSERT_EQ(StrTab_Insert(&s, keys[i].c_str(), NULL, i), (int)i);
        // Entries 1 and 2 become 0 and 1. Every first and next that names a higher index has to
        // follow, in other buckets as well as in the deleted entry's own.
        ASSERT_EQ(StrTab_DeleteAt(&s, 0), 0);
        EXPECT_EQ(StrTab_Count(&s), 2);
        EXPECT_EQ(StrTab_Find(&s, keys[0].c_str(), NULL, NULL), -1);
        StrTabData d;
        EXPECT_EQ(StrTab_Find(&s, keys[1].c_str(), NULL, &d), 0);
        EXPECT_EQ(d, 1u);
        EXPECT_EQ(StrTab_Find(&s, keys[2].c_str(), NULL, &d), 1);
        EXPECT_EQ(d, 2u);
        CheckInvariants(s);
        // The deleted key can come back, at the end.
        EXPECT_EQ(StrTab_Insert(&s, keys[0].c_str(), NULL, 0), 2);
        CheckInvariants(s);
        StrTab_Free(&s);
    }
    // The fixture's table is still empty here, so even index 0 is out of range.
    EXPECT_EQ(StrTab_DeleteAt(&t, 0), -1);
    StrTab_Add(&t, "x", NULL, 0);
    EXPECT_EQ(StrTab_DeleteAt(&t, 1), -1);
    EXPECT_EQ(StrTab_DeleteAt(&t, -1), -1);
    EXPECT_EQ(StrTab_DeleteAt(NULL, 0), -1);
}

TEST_F(StrTabTest, DeleteInTheMiddleAndAtTheEndOfAChain)
{
    std::vector<std::string> keys = CollidingKeys(5);
    // Takes index 0, so that keys[i] sits at index i + 1 and the chain does not start at entry 0.
    StrTab_Add(&t, "other", NULL, 0);
    for (const std::string &k : keys) ASSERT_EQ(StrTab_Add(&t, k.c_str(), NULL, 0), 0);
    ASSERT_EQ(StrTab_DeleteAt(&t, 3), 0); // keys[2], middle of the chain
    CheckInvariants(t);
    // After the first deletion the order is other, keys[0], keys[1], keys[3], keys[4], so index 4
    // is now keys[4] and not keys[3].
    ASSERT_EQ(StrTab_DeleteAt(&t, 4), 0); // keys[4], end of the chain
    CheckInvariants(t);
    ASSERT_EQ(StrTab_DeleteAt(&t, 1), 0); // keys[0], head of the chain
    CheckInvariants(t);
    EXPECT_EQ(KeyAt(t, 0), "other");
    EXPECT_EQ(KeyAt(t, 1), keys[1]);
    EXPECT_EQ(KeyAt(t, 2), keys[3]);
    EXPECT_EQ(t.buckets[StrTab_Hash(keys[1].c_str())].length, 2);
    // Index 1 is deleted twice: first it is keys[1], then keys[3], which has moved down into its
    // place. The bucket ends up empty.
    ASSERT_EQ(StrTab_DeleteAt(&t, 1), 0);
    ASSERT_EQ(StrTab_DeleteAt(&t, 1), 0);
    EXPECT_EQ(t.buckets[StrTab_Hash(keys[1].c_str())].length, 0);
    CheckInvariants(t);
}

TEST_F(StrTabTest, ReplaceAtWithOwnAndOtherKeys)
{
    StrTab_Add(&t, "a", "1", 1);
    StrTab_Add(&t, "b", "2", 2);
    StrTab_Add(&t, "c", "3", 3);
    // Own key: allowed; value and data change, place stays.
    EXPECT_EQ(StrTab_ReplaceAt(&t, 1, "b", "two", 22), 0);
    const char *v;
    StrTabData d;
    EXPECT_EQ(StrTab_Find(&t, "b", &v, &d), 1);
    EXPECT_STREQ(v, "two");
    EXPECT_EQ(d, 22u);
    CheckInvariants(t);
    // Another entry's key: refused, nothing changes.
    Snapshot before(t);
    // "c" belongs to index 2, so taking it for index 1 would put the same key in the table twice.
    EXPECT_EQ(StrTab_ReplaceAt(&t, 1, "c", "x", 0), -1);
    EXPECT_EQ(StrTab_ReplaceAt(&t, 1, "", "x", 0), -1);
    EXPECT_EQ(StrTab_ReplaceAt(&t, 1, NULL, "x", 0), -1);
    EXPECT_EQ(StrTab_ReplaceAt(&t, 3, "z", "x", 0), -1);
    EXPECT_EQ(StrTab_ReplaceAt(&t, -1, "z", "x", 0), -1);
    EXPECT_EQ(StrTab_ReplaceAt(NULL, 0, "z", "x", 0), -1);
    before.ExpectSame(t);
    // A new key: the old one is gone, the new one found at the same index.
    EXPECT_EQ(StrTab_ReplaceAt(&t, 0, "zz", NULL, 7), 0);
    // The entry must leave the chain of its old key, or a search for "a" could still reach it.
    EXPECT_EQ(StrTab_Find(&t, "a", NULL, NULL), -1);
    EXPECT_EQ(StrTab_Find(&t, "zz", &v, &d), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(KeyAt(t, 1), "b");
    EXPECT_EQ(KeyAt(t, 2), "c");
    CheckInvariants(t);
}

TEST_F(StrTabTest, ReplaceAtMovesWithinAndAcrossChains)
{
    std::vector<std::string> keys = CollidingKeys(4);
    for (size_t i = 0; i < 3; i++) StrTab_Add(&t, keys[i].c_str(), NULL, i);
    // The head of the chain takes its own key: it goes to the chain's end.
    ASSERT_EQ(StrTab_ReplaceAt(&t, 0, keys[0].c_str(), NULL, 0), 0);
    CheckInvariants(t);
    // The chain 0, 1, 2 has become 1, 2, 0: the replaced entry was unlinked and put at the end.
    EXPECT_EQ(t.buckets[StrTab_Hash(keys[0].c_str())].first, 1);
    // Out of the chain, then back into it.
    ASSERT_EQ(StrTab_ReplaceAt(&t, 1, "elsewhere", NULL, 0), 0);
    CheckInvariants(t);
    // Without entry 1 the chain is 2, 0. When that entry comes back with keys[3] it goes to the
    // end, giving 2, 0, 1.
    EXPECT_EQ(t.buckets[StrTab_Hash(keys[0].c_str())].length, 2);
    ASSERT_EQ(StrTab_ReplaceAt(&t, 1, keys[3].c_str(), NULL, 0), 0);
    CheckInvariants(t);
    EXPECT_EQ(t.buckets[StrTab_Hash(keys[0].c_str())].length, 3);
    // A deletion after the chains were reordered.
    ASSERT_EQ(StrTab_DeleteAt(&t, 0), 0);
    // Taking entry 0 out of 2, 0, 1 and renumbering leaves 1, 0. Chains need not rise in index
    // order, so a deletion may not assume that they do.
    CheckInvariants(t);
    EXPECT_EQ(KeyAt(t, 0), keys[3]);
    EXPECT_EQ(KeyAt(t, 1), keys[2]);
}

TEST_F(StrTabTest, StringsTakenFromThePoolSurviveItsGrowth)
{
    // Keys and values that the table handed out are passed back to it in
    // operations that make the pool grow (and move); AddressSanitizer would
    // report a copy from the freed old pool.
    ASSERT_EQ(StrTab_Add(&t, "key", "value", 0), 0);
    // Leaves exactly `room` free bytes at the end of the pool.
    auto padTo = [&](uint32_t room) {
        // The pad's own NUL accounts for the extra 1. With 10 of 8192 bytes used and room 5, the
        // pad is 8176 characters long and ends at 8187, so padding does not itself make the pool
        // grow.
        std::string pad(t.poolSize - t.poolUsed - room - 1, 'p');
        ASSERT_GE(StrTab_PoolAdd(&t, pad.c_str()), 0);
        ASSERT_EQ(t.poolSize - t.poolUsed, room);
    };
    const char *key, *value, *v;

    padTo(5);
    // Pointers are fetched anew before each step, because those from before a growth point into
    // the old pool.
    ASSERT_EQ(StrTab_GetAt(&t, 0, &key, &value, NULL), 0);
    uint32_t size = t.poolSize;
    // The value needs 6 bytes with its NUL and only 5 are free, so the pool must double while both
    // arguments point into it.
    ASSERT_EQ(StrTab_ReplaceAt(&t, 0, key, value, 1), 0);
    EXPECT_EQ(t.poolSize, 2 * size);
    EXPECT_EQ(StrTab_Find(&t, "key", &v, NULL), 0);
    EXPECT_STREQ(v, "value");

    padTo(3);
    ASSERT_EQ(StrTab_GetAt(&t, 0, &key, NULL, NULL), 0);
    size = t.poolSize;
    // The entry's own key becomes its value. It needs 4 bytes where 3 are free.
    ASSERT_EQ(StrTab_SetValue(&t, 0, key), 0);
    EXPECT_EQ(t.poolSize, 2 * size);
    EXPECT_EQ(StrTab_Find(&t, "key", &v, NULL), 0);
    EXPECT_STREQ(v, "key");

    padTo(3);
    ASSERT_EQ(StrTab_GetAt(&t, 0, NULL, &value, NULL), 0);
    size = t.poolSize;
    // "copy" and its NUL need 5 bytes where 3 are free, so the pool moves while value still points
    // into it.
    ASSERT_EQ(StrTab_Insert(&t, "copy", value, 0), 1);
    EXPECT_EQ(t.poolSize, 2 * size);
    EXPECT_EQ(StrTab_Find(&t, "copy", &v, NULL), 1);
    EXPECT_STREQ(v, "key");

    padTo(2);
    ASSERT_EQ(StrTab_GetAt(&t, 1, &key, NULL, NULL), 0);
    size = t.poolSize;
    int offset = StrTab_PoolAdd(&t, key);
    ASSERT_GE(offset, 0);
    EXPECT_EQ(t.poolSize, 2 * size);
    // Read through the offset, which stays right after the move; key may now point to the old
    // pool.
    EXPECT_STREQ(t.pool + offset, "copy");
    CheckInvariants(t);
}

TEST_F(StrTabTest, PoolGrowsWhenTheStringAndItsNulDoNotFit)
{
    std::string s(8191, 'x');
    ASSERT_EQ(StrTab_PoolAdd(&t, s.c_str()), 0);
    EXPECT_EQ(t.poolUsed, 8192u);
    EXPECT_EQ(t.poolSize, 8192u); // 8191 + NUL fits exactly
    // Even an empty string needs a byte for its NUL, so this one doubles a pool that is exactly
    // full. The returned offset is the former poolUsed.
    EXPECT_EQ(StrTab_PoolAdd(&t, ""), 8192);
    EXPECT_EQ(t.poolSize, 16384u);
    EXPECT_EQ(t.poolUsed, 8193u);
    EXPECT_EQ(StrTab_PoolAdd(&t, NULL), -1);
    EXPECT_EQ(t.poolUsed, 8193u);
    // The long string starts at offset 0 and must have been carried over whole to the new pool.
    EXPECT_EQ(std::string(t.pool), s);
    // Grown space is zeroed.
    for (uint32_t i = t.poolUsed; i < t.poolSize; i++) ASSERT_EQ(t.pool[i], 0);
}

TEST_F(StrTabTest, TwentyThousandCharacterKeyGrowsThePoolTwice)
{
    std::string key(20000, 'k');
    // The two keys of this test differ in their last byte only, so a hash or compare that stopped
    // early would confuse them.
    key[19999] = 'z';
    ASSERT_EQ(StrTab_Insert(&t, key.c_str(), NULL, 5), 0);
    // 20001 bytes with the NUL: doubling once gives 16384, still too small, so it is doubled again
    // to 32768.
    EXPECT_EQ(t.poolSize, 32768u);
    EXPECT_EQ(t.poolUsed, 20001u);
    StrTabData d;
    EXPECT_EQ(StrTab_Find(&t, key.c_str(), NULL, &d), 0);
    EXPECT_EQ(d, 5u);
    std::string near = key;
    near[19999] = 'y';
    EXPECT_EQ(StrTab_Find(&t, near.c_str(), NULL, NULL), -1);
    CheckInvariants(t);
}

TEST_F(StrTabTest, The1025thInsertDoublesTheEntryArray)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 1024; i++) {
        keys.push_back("entry" + std::to_string(i));
        ASSERT_EQ(StrTab_Insert(&t, keys.back().c_str(), NULL, (StrTabData)i), i);
    }
    // 1024 entries fill the array exactly; it is the next insert that has to grow it.
    EXPECT_EQ(t.capacity, 1024u);
    ASSERT_EQ(StrTab_Insert(&t, "entry1024", "last", 1024), 1024);
    EXPECT_EQ(t.capacity, 2048u);
    EXPECT_EQ(StrTab_Count(&t), 1025);
    // Growing must keep index, key and data of the earlier entries, and their chains, since each
    // is looked up by key as well as by position.
    for (int i = 0; i < 1024; i++) {
        StrTabData d;
        ASSERT_EQ(StrTab_Find(&t, keys[(size_t)i].c_str(), NULL, &d), i);
        ASSERT_EQ(d, (StrTabData)i);
        ASSERT_EQ(KeyAt(t, i), keys[(size_t)i]);
    }
    CheckInvariants(t);
}

TEST_F(StrTabTest, SortByDataDescending)
{
    StrTab_Add(&t, "five", "5", 5);
    StrTab_Add(&t, "nine", NULL, 9);
    StrTab_Add(&t, "one", "1", 1);
    ASSERT_EQ(StrTab_SortByData(&t), 0);
    StrTabData d;
    const char *k, *v;
    ASSERT_EQ(StrTab_GetAt(&t, 0, &k, &v, &d), 0);
    EXPECT_STREQ(k, "nine");
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(d, 9u);
    ASSERT_EQ(StrTab_GetAt(&t, 1, &k, &v, &d), 0);
    EXPECT_STREQ(k, "five");
    EXPECT_STREQ(v, "5");
    EXPECT_EQ(d, 5u);
    ASSERT_EQ(StrTab_GetAt(&t, 2, &k, &v, &d), 0);
    EXPECT_STREQ(k, "one");
    EXPECT_STREQ(v, "1");
    EXPECT_EQ(d, 1u);
    // Sorting gives the entries new indices, so the chains must have been made to match. Finding
    // each key at its new index shows this.
    CheckInvariants(t);
}

TEST_F(StrTabTest, SortByDataComparesUnsignedAndDropsDeadSpace)
{
    StrTab_Add(&t, "small", NULL, 1);
    // Taken as signed 32-bit numbers, this and the next value would be negative and sort behind 0.
    StrTab_Add(&t, "big", NULL, 0x80000000u);
    StrTab_Add(&t, "max", NULL, 0xFFFFFFFFu);
    StrTab_Add(&t, "zero", NULL, 0);
    // Each call adds 18 bytes, so nine copies out of ten are dead by the time of the sort.
    for (int i = 0; i < 10; i++) StrTab_SetValue(&t, 0, "a long dead value");
    ASSERT_EQ(StrTab_SortByData(&t), 0);
    EXPECT_EQ(KeyAt(t, 0), "max");
    EXPECT_EQ(KeyAt(t, 1), "big");
    EXPECT_EQ(KeyAt(t, 2), "small");
    EXPECT_EQ(KeyAt(t, 3), "zero");
    // The live strings only: "max", the last value, "small", "big" and "zero", each with its NUL,
    // make 37 bytes. The nine dead copies, 162 bytes, are gone.
    EXPECT_EQ(t.poolUsed, 4u + 18u + 6u + 4u + 5u);
    CheckInvariants(t);

    // Subtracting the data words gives 0xF0000000 - 1 = 0xEFFFFFFF, which is negative as an int.
    // The comparator therefore has to compare the values and not return their difference.
    StrTabEntry a = {0, -1, 1, -1}, b = {0, -1, 0xF0000000u, -1};
    EXPECT_GT(StrTab_CompareDataDesc(&a, &b), 0);
    EXPECT_LT(StrTab_CompareDataDesc(&b, &a), 0);
    EXPECT_EQ(StrTab_CompareDataDesc(&a, &a), 0);

    StrTab empty;
    ASSERT_EQ(StrTab_Init(&empty), 0);
    // Sorting nothing counts as success.
    EXPECT_EQ(StrTab_SortByData(&empty), 0);
    EXPECT_EQ(StrTab_Count(&empty), 0);
    StrTab_Free(&empty);
}

// ---- Allocation failures leave the table as it was ----------------------

TEST_F(StrTabTest, FailedPoolGrowthLeavesTableUnchanged)
{
    StrTab_Add(&t, "a", "1", 1);
    Snapshot before(t);
    // 9001 bytes with the NUL do not fit in the first pool of 8192, so storing this string always
    // needs an allocation.
    std::string big(9000, 'b');
    {
        FailAfter fail(0);
        EXPECT_EQ(StrTab_Insert(&t, big.c_str(), NULL, 2), -1);
        // Here the key fits and the value does not. The bytes of "small" must not stay counted in
        // poolUsed, which the snapshot would show.
        EXPECT_EQ(StrTab_Insert(&t, "small", big.c_str(), 2), -1);
        EXPECT_EQ(StrTab_FindOrAdd(&t, big.c_str(), NULL, 2), -1);
        EXPECT_EQ(StrTab_SetValue(&t, 0, big.c_str()), -1);
        EXPECT_EQ(StrTab_ReplaceAt(&t, 0, big.c_str(), NULL, 2), -1);
        EXPECT_EQ(StrTab_ReplaceAt(&t, 0, "a", big.c_str(), 2), -1);
        EXPECT_EQ(StrTab_PoolAdd(&t, big.c_str()), -1);
    }
    before.ExpectSame(t);
    EXPECT_EQ(StrTab_Find(&t, big.c_str(), NULL, NULL), -1);
    // Operations that need no allocation still work while allocation fails.
    {
        FailAfter fail(0);
        // Both strings fit in the free rest of the pool and a free entry is at hand. The deletion
        // then moves "b" to index 0, which is where SetData finds it.
        EXPECT_EQ(StrTab_Insert(&t, "b", "2", 2), 1);
        EXPECT_EQ(StrTab_DeleteAt(&t, 0), 0);
        EXPECT_EQ(StrTab_SetData(&t, 0, 5), 0);
    }
    CheckInvariants(t);
}

TEST_F(StrTabTest, FailedEntryGrowthLeavesTableUnchanged)
{
    // Fills all 1024 entries. The keys take 5034 bytes, so the pool is still at 8192 with room for
    // "one more", and the entry array alone must grow for it.
    for (int i = 0; i < 1024; i++) ASSERT_EQ(StrTab_Add(&t, ("e" + std::to_string(i)).c_str(), NULL, 0), 0);
    // Pool growth as well as entry growth, so that the second allocation
    // fails after the first succeeded.
    std::string big(9000, 'q');
    Snapshot before(t);
    {
        FailAfter fail(0); // the entry array cannot grow
        EXPECT_EQ(StrTab_Insert(&t, "one more", NULL, 0), -1);
        EXPECT_EQ(StrTab_FindOrAdd(&t, "one more", NULL, 0), -1);
        EXPECT_EQ(StrTab_NewEntry(&t), -1);
    }
    before.ExpectSame(t);
    for (int n = 0; n < 2; n++) {
        FailAfter fail(n); // n = 1: the new pool is made, the entry array fails
        EXPECT_EQ(StrTab_Insert(&t, big.c_str(), NULL, 0), -1) << n;
        // The snapshot includes poolSize, so a larger pool may not be left in place when the entry
        // array fails after it.
        before.ExpectSame(t);
    }
    before.ExpectSame(t);
    // The same insert works once allocation does, which shows that the failed attempts left the
    // table usable.
    EXPECT_EQ(StrTab_Insert(&t, big.c_str(), NULL, 0), 1024);
    EXPECT_EQ(t.capacity, 2048u);
    CheckInvariants(t);
}

TEST_F(StrTabTest, FailedSortLeavesTableUnchanged)
{
    // Enough strings for the rebuilt pool to grow, so the rebuild needs
    // several allocations; each one is made to fail in turn.
    std::mt19937 rng(3);
    // 1500 entries are more than 1024, and the values alone take 1500 * 16 = 24000 bytes, so a
    // rebuild from the first sizes has to grow both arrays.
    for (int i = 0; i < 1500; i++)
        ASSERT_EQ(StrTab_Add(&t, ("key" + std::to_string(i)).c_str(), "some value text", rng()), 0);
    Snapshot before(t);
    int n = 0;
    for (;; n++) {
        // Keeps the loop from running on forever if the sort never succeeds.
        ASSERT_LT(n, 100);
        Mem_FailAfter(n);
        // The result is kept and the failure switched off before any check, so that a failed
        // ASSERT cannot leave it on.
        int rc = StrTab_SortByData(&t);
        Mem_FailAfter(-1);
        if (rc == 0) break;
        ASSERT_EQ(rc, -1);
        before.ExpectSame(t);
    }
    // The loop ends at the first n that suffices, so n is the number of allocations that a full
    // sort makes.
    EXPECT_GE(n, 5); // pool, entries, buckets, sort array, pool growth, entry growth
    EXPECT_EQ(StrTab_Count(&t), 1500);
    // Neighbours may be equal, because random data words can repeat.
    for (int i = 1; i < 1500; i++) ASSERT_GE(t.entries[i - 1].data, t.entries[i].data);
    CheckInvariants(t);
}

// ---- Randomized check against a model -----------------------------------

struct ModelEntry {
    std::string key;
    // Needed beside value, because an absent and an empty value both leave value as "".
    bool hasValue;
    std::string value;
    StrTabData data;
};

struct Model {
    std::vector<ModelEntry> order;  // insertion order = index
    std::map<std::string, int> index;

    // Rebuilds the whole map, since an erase shifts every later position. A plain append needs
    // just its one new map entry.
    void Reindex()
    {
        index.clear();
        for (size_t i = 0; i < order.size(); i++) index[order[i].key] = (int)i;
    }
    // Answers -1 for an unknown key, as StrTab_Find does, so the two results can be compared
    // directly.
    int Find(const std::string &key) const
    {
        std::map<std::string, int>::const_iterator it = index.find(key);
        return it == index.end() ? -1 : it->second;
    }
};

// Compares by index through StrTab_GetAt only, so a broken chain would go unnoticed here. That is
// what CheckInvariants is for.
void ExpectMatches(const StrTab &t, const Model &m)
{
    ASSERT_EQ((size_t)StrTab_Count(&t), m.order.size());
    for (size_t i = 0; i < m.order.size(); i++) {
        const char *k, *v;
        StrTabData d;
        ASSERT_EQ(StrTab_GetAt(&t, (int)i, &k, &v, &d), 0);
        const ModelEntry &e = m.order[i];
        ASSERT_EQ(std::string(k), e.key) << i;
        ASSERT_EQ(v != NULL, e.hasValue) << i;
        if (v) {
            ASSERT_EQ(std::string(v), e.value) << i;
        }
        ASSERT_EQ(d, e.data) << i;
    }
}

// Every random choice of a run comes from this one engine, so a seed replays the same keys, values
// and operations.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1. n must not be 0, so callers check for an empty model or add to the count
    // first.
    uint32_t Next(uint32_t n) { return rng_() % n; }
    std::string Key()
    {
        // A small alphabet with case pairs and bytes above 127, so that keys
        // repeat, differ only in case and collide in buckets.
        static const char alphabet[] = {'a', 'A', 'b', 'B', '\xe9', '\xff', 'z'};
        // One key in 200 is 101 to 3100 characters long, which makes the pool grow during the run.
        if (Next(200) == 0) return std::string(100 + Next(3000), 'L') + (char)('a' + Next(26));
        std::string s;
        size_t len = 1 + Next(4);
        // One to four letters out of seven allow only 7 + 49 + 343 + 2401 = 2800 short keys, so
        // repeats are frequent.
        for (size_t i = 0; i < len; i++) s += alphabet[Next(sizeof alphabet)];
        return s;
    }
    void Value(bool *has, std::string *value)
    {
        *has = Next(4) != 0;
        value->clear();
        if (*has) {
            // Lengths run from 0 to 11, so empty values occur beside absent ones.
            size_t len = Next(12);
            for (size_t i = 0; i < len; i++) *value += (char)(1 + Next(255));
        }
    }
    StrTabData Data()
    {
        // Few distinct values so that FindByData finds repeats.
        return Next(3) == 0 ? (StrTabData)Next(8) : (StrTabData)rng_();
    }

private:
    std::mt19937 rng_;
};

// For each step it draws an operation, works out the expected result from the model, runs it on
// the table and changes the model only where the table should have changed. Of 100 draws on
// average 35 insert, 15 find, 10 find or add, 15 delete, 10 replace, 5 set a value, 5 set data, 4
// search by data and 1 sorts.
void RunRandomOperations(uint32_t seed, int operations)
{
    StrTab t;
    ASSERT_EQ(StrTab_Init(&t), 0);
    Model m;
    Generator g(seed);
    int sorts = 0, deletes = 0, replaces = 0;
    for (int op = 0; op < operations; op++) {
        uint32_t kind = g.Next(100);
        int count = (int)m.order.size();
        if (kind < 35) { // insert
            std::string key = g.Key();
            bool has;
            std::string value;
            g.Value(&has, &value);
            StrTabData data = g.Data();
            // A key in use is refused with -1; a new one gets the next index, which equals the
            // count before the insert.
            int expect = m.Find(key) >= 0 ? -1 : count;
            ASSERT_EQ(StrTab_Insert(&t, key.c_str(), has ? value.c_str() : NULL, data), expect) << op;
            if (expect >= 0) {
                m.order.push_back({key, has, value, data});
                m.index[key] = expect;
            }
        } else if (kind < 50) { // find
            // About half the searches take a key known to be present, since a generated one would
            // often miss.
            std::string key = g.Next(2) && count ? m.order[g.Next((uint32_t)count)].key : g.Key();
            const char *v;
            StrTabData d;
            int expect = m.Find(key);
            ASSERT_EQ(StrTab_Find(&t, key.c_str(), &v, &d), expect) << op;
            if (expect >= 0) {
                const ModelEntry &e = m.order[(size_t)expect];
                ASSERT_EQ(v != NULL, e.hasValue);
                if (v) {
                    ASSERT_EQ(std::string(v), e.value);
                }
                ASSERT_EQ(d, e.data);
            }
        } else if (kind < 60) { // find or add
            std::string key = g.Key();
            StrTabData data = g.Data();
            int expect = m.Find(key);
            int got = StrTab_FindOrAdd(&t, key.c_str(), "fa", data);
            if (expect >= 0) {
                ASSERT_EQ(got, expect) << op;
            } else {
                ASSERT_EQ(got, count) << op;
                m.order.push_back({key, true, "fa", data});
                m.index[key] = count;
            }
        } else if (kind < 75) { // delete at, sometimes out of range
            // Reaches one step past both ends: with 3 entries the index runs from -1 to 3.
            int index = (int)g.Next((uint32_t)count + 2) - 1;
            int expect = index >= 0 && index < count ? 0 : -1;
            ASSERT_EQ(StrTab_DeleteAt(&t, index), expect) << op;
            if (expect == 0) {
                m.order.erase(m.order.begin() + index);
                m.Reindex();
                deletes++;
            }
        } else if (kind < 85) { // replace at: own key, another's key, a fresh key
            // With 5 entries this gives 0 to 5, where 5 is out of range; with none it gives -1.
            int index = (int)g.Next((uint32_t)count + 1) - (count ? 0 : 1);
            std::string key;
            uint32_t which = g.Next(3);
            // In an empty table, or with an index out of range, there is no own key to take, so
            // the choice falls through to a generated one.
            if (which == 0 && index >= 0 && index < count) key = m.order[(size_t)index].key;
            else if (which == 1 && count) key = m.order[g.Next((uint32_t)count)].key;
            else key = g.Key();
            bool has;
            std::string value;
            g.Value(&has, &value);
            StrTabData data = g.Data();
            int holder = m.Find(key);
            // Accepted only if the index exists and the key is free or already held by this very
            // entry.
            int expect = (index >= 0 && index < count && (holder < 0 || holder == index)) ? 0 : -1;
            ASSERT_EQ(StrTab_ReplaceAt(&t, index, key.c_str(), has ? value.c_str() : NULL, data), expect) << op;
            if (expect == 0) {
                m.order[(size_t)index] = {key, has, value, data};
                m.Reindex();
                replaces++;
            }
        } else if (kind < 90) { // set value
            // Next(0) would divide by zero. Skipping the checks below loses nothing, as the table
            // has not changed.
            if (!count) continue;
            int index = (int)g.Next((uint32_t)count);
            bool has;
            std::string value;
            g.Value(&has, &value);
            ASSERT_EQ(StrTab_SetValue(&t, index, has ? value.c_str() : NULL), 0);
            m.order[(size_t)index].hasValue = has;
            m.order[(size_t)index].value = value;
        } else if (kind < 95) { // set data
            if (!count) continue;
            int index = (int)g.Next((uint32_t)count);
            StrTabData data = g.Data();
            ASSERT_EQ(StrTab_SetData(&t, index, data), 0);
            m.order[(size_t)index].data = data;
        } else if (kind < 99) { // find by data
            StrTabData data = count && g.Next(2) ? m.order[g.Next((uint32_t)count)].data : g.Data();
            // Found by a scan from the front, because the table must answer with the lowest
            // matching index.
            int expect = -1;
            for (size_t i = 0; i < m.order.size(); i++)
                if (m.order[i].data == data) {
                    expect = (int)i;
                    break;
                }
            const char *k;
            // k is set only on a hit, so it is read only when a match is expected.
            ASSERT_EQ(StrTab_FindByData(&t, &k, NULL, data), expect);
            if (expect >= 0) {
                ASSERT_EQ(std::string(k), m.order[(size_t)expect].key);
            }
        } else { // sort by data
            ASSERT_EQ(StrTab_SortByData(&t), 0);
            // Equal data words may come in any order: check the order is
            // descending and the contents the same, then follow the table.
            std::vector<ModelEntry> sorted = m.order;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const ModelEntry &a, const ModelEntry &b) { return a.data > b.data; });
            ASSERT_EQ((size_t)StrTab_Count(&t), sorted.size());
            std::vector<ModelEntry> got;
            for (int i = 0; i < StrTab_Count(&t); i++) {
                const char *k, *v;
                StrTabData d;
                ASSERT_EQ(StrTab_GetAt(&t, i, &k, &v, &d), 0);
                ASSERT_EQ(d, sorted[(size_t)i].data) << i;
                // The model still has its order from before the sort, so the key leads to the old
                // record. Keys are unique, which makes it the right one even among equal data
                // words.
                int at = m.Find(k);
                ASSERT_GE(at, 0);
                got.push_back(m.order[(size_t)at]);
            }
            // From here on the model follows the table's order, and ExpectMatches below compares
            // values and data record by record.
            m.order = got;
            m.Reindex();
            sorts++;
        }
        ExpectMatches(t, m);
        // The full check searches for every entry, so it runs on each 64th step and after the
        // kinds from 60 up, which include those that relink, renumber or rebuild.
        if (op % 64 == 0 || kind >= 60) {
            CheckInvariants(t);
            // A failed ASSERT in the helpers returns from the helper only. Without this test the
            // loop would go on with a table that no longer matches.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " op " << op;
                break;
            }
        }
    }
    CheckInvariants(t);
    // Guards against a run that never reached the rarer operations. With 4000 steps about 40 sorts
    // are to be expected.
    EXPECT_GT(sorts, 0);
    EXPECT_GT(deletes, 0);
    EXPECT_GT(replaces, 0);
    StrTab_Free(&t);
}

TEST(StrTabModel, SeededRandomOperations)
{
    for (uint32_t seed : {1u, 2u, 3u, 20240601u}) {
        // Adds the seed to each failure message, including those from the helpers.
        SCOPED_TRACE(seed);
        RunRandomOperations(seed, 4000);
        if (HasFatalFailure()) return;
    }
}

// Mostly inserts, so that the table passes 1024 entries and the entry array
// grows while deletions and replacements go on.
TEST(StrTabModel, GrowsPastTheFirstEntryArray)
{
    StrTab t;
    ASSERT_EQ(StrTab_Init(&t), 0);
    Model m;
    std::mt19937 rng(11);
    for (int op = 0; op < 3000; op++) {
        int count = (int)m.order.size();
        // Inserts are four times as likely as deletions, and an empty table always gets an insert,
        // so the modulo below never sees a count of 0.
        if (rng() % 10 < 8 || count == 0) {
            std::string key = "k" + std::to_string(rng() % 5000);
            int expect = m.Find(key) >= 0 ? -1 : count;
            // The key doubles as the value and the step number is the data, so an entry mixed up
            // with another shows in all three.
            ASSERT_EQ(StrTab_Insert(&t, key.c_str(), key.c_str(), (StrTabData)op), expect);
            if (expect >= 0) {
                m.order.push_back({key, true, key, (StrTabData)op});
                m.index[key] = expect;
            }
        } else {
            int index = (int)(rng() % (uint32_t)count);
            ASSERT_EQ(StrTab_DeleteAt(&t, index), 0);
            m.order.erase(m.order.begin() + index);
            m.Reindex();
        }
    }
    // About 2400 inserts, less the refused duplicates, and about 600 deletions leave more than
    // 1024 entries but no more than 2048, so the array doubles exactly once.
    EXPECT_GT(m.order.size(), 1024u);
    EXPECT_EQ(t.capacity, 2048u);
    ExpectMatches(t, m);
    CheckInvariants(t);
    // Looks each key up through its chain, after deletions have renumbered entries both before and
    // after the growth.
    for (const ModelEntry &e : m.order) ASSERT_EQ(StrTab_Find(&t, e.key.c_str(), NULL, NULL), m.Find(e.key));
    StrTab_Free(&t);
}

} // namespace
