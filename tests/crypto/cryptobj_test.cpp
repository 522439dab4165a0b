/*
 * Exercises the toolkit's host allocator, its error codes and its trees of objects, which own
 * child objects and data blocks. Tests that count blocks declare a CryptQuarantine before the
 * first allocation and read it after the last free, so the counts span the whole test.
 * Mem_FailOnce picks the coming allocation that fails, counted from 0, and -1 disarms it; a test
 * must disarm it before going on. The last test joins the two, failing each allocation of
 * BuildTree in turn and checking that freeing the root still returns everything wiped.
 */
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/cryptobj.h"

#include "core/mem.h"
#include "tests/crypto/crypt_testalloc.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

static const CryptFamily kNameFamily = {"name", nullptr};
static const CryptFamily kCertFamily = {"cert", nullptr};

TEST(CryptHost, ReallocMovesWipesAndKeepsTheOldBlockOnFailure)
{
    CryptQuarantine q;
    char *b = static_cast<char *>(CryptHost_Alloc(8));
    memcpy(b, "secret!", 8);
    // Index 0 fails the very next allocation. The failed resize returns null and leaves b valid
    // and still the caller's to free.
    Mem_FailOnce(0);
    EXPECT_EQ(CryptHost_Realloc(b, 64), nullptr);
    Mem_FailOnce(-1);
    EXPECT_STREQ(b, "secret!");
    char *g = static_cast<char *>(CryptHost_Realloc(b, 64));
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g, "secret!");
    // The three bytes kept have no terminator, hence memcmp and not a string compare.
    char *s = static_cast<char *>(CryptHost_Realloc(g, 3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(memcmp(s, "sec", 3), 0);
    // Size 0 still gives a real block, which the caller has to free.
    void *one = CryptHost_Realloc(s, 0);
    ASSERT_NE(one, nullptr);
    CryptHost_WipeFree(one, 1);
    EXPECT_EQ(q.unwiped(), 0);
    // Three successful resizes each freed the block they replaced, and the last free makes four.
    EXPECT_EQ(q.freed(), 4);
    EXPECT_EQ(q.leaked(), 0);
}

TEST(CryptHost, ZeroLengthsTouchNothing)
{
    CryptHost_MemFill(nullptr, 0xff, 0);
    CryptHost_MemCopy(nullptr, nullptr, 0);
    CryptHost_MemMove(nullptr, nullptr, 0);
    EXPECT_EQ(CryptHost_MemCompare(nullptr, nullptr, 0), 0);
    EXPECT_LT(CryptHost_MemCompare("ab", "ac", 2), 0);
    // Bytes compare as unsigned: taken as signed chars, 0xff would be -1 and sort below 1.
    EXPECT_GT(CryptHost_MemCompare("\xff", "\x01", 1), 0);
    void *b = CryptHost_Alloc(0);
    EXPECT_NE(b, nullptr);
    CryptHost_WipeFree(b, 1);
    long t = 0;
    EXPECT_EQ(CryptHost_Time(&t), t);
    // The bound holds for seconds since 1970 on a machine whose clock is set later than September
    // 2020.
    EXPECT_GT(t, 1600000000L);
}

TEST(CryptErr, EveryCodeHasItsTextAndNoOtherDoes)
{
    int count = 0;
    for (int code = 0; code < 1024; code++)
        if (Crypt_ErrorText(code)) count++;
    // 68 is the length of the range 256 to 323, whose two ends have text while 255 and 324 have
    // none. A new code changes this count, and the check on 324 too if it is added at the end.
    EXPECT_EQ(count, 68);
    struct { int code; const char *text; } cases[] = {
        {256, "Insufficient memory"},
        {266, "Invalid format for BER encoding"},
        {290, "Invalid internal memory object"},
        {303, "Data block exceeds 32,767 bytes"},
        {323, "Invalid certificate validity"},
    };
    for (auto &c : cases) EXPECT_STREQ(Crypt_ErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(Crypt_ErrorText(255), nullptr);
    EXPECT_EQ(Crypt_ErrorText(324), nullptr);
}

// Codes sampled from 256 to 511 come back unchanged. Those from 512 are translated, several to
// one: 514 to 517 all become 290. A code below both ranges, such as 1, becomes 274.
TEST(CryptErr, AlgorithmCodesMapToToolkitCodes)
{
    struct { int in, out; } cases[] = {
        {256, 256}, {300, 300}, {511, 511}, {512, 274}, {513, 274}, {514, 290}, {515, 290},
        {516, 290}, {517, 290}, {518, 256}, {519, 267}, {520, 274}, {521, 281}, {522, 282},
        {523, 283}, {524, 266}, {525, 286}, {526, 274}, {530, 290}, {531, 274}, {532, 290},
        {533, 295}, {535, 300}, {536, 301}, {537, 303}, {538, 315}, {539, 315}, {540, 291},
        {541, 274}, {545, 274}, {1, 274},
    };
    for (auto &c : cases) EXPECT_EQ(Crypt_MapAlgError(c.in), c.out) << c.in;
}

// Records each callback as "context/kind/code", so one string compare checks all three. The
// expected strings show kind 0 for an error and 1 for a warning.
struct SinkLog {
    std::vector<std::string> calls;
    static void Callback(const char *context, int kind, int code, void *arg)
    {
        static_cast<SinkLog *>(arg)->calls.push_back(std::string(context) + "/" +
                                                     std::to_string(kind) + "/" +
                                                     std::to_string(code));
    }
};

// An inner code is reported just when the replacement hides it: 290 becomes 296 and is logged. A
// code equal to its replacement is not logged, and 256, 267, 275 and 283 are returned as they are,
// without a report.
TEST(CryptErr, ErrorWhileReportsOnlyWhatItReplaces)
{
    struct { int inner, replacement, result; const char *report; } cases[] = {
        {290, 296, 296, "reading name object/0/290"},
        {296, 296, 296, nullptr},
        {256, 296, 256, nullptr},
        {267, 269, 267, nullptr},
        {275, 269, 275, nullptr},
        {283, 269, 283, nullptr},
    };
    for (auto &c : cases) {
        SinkLog log;
        Crypt_ErrorSink sink = {SinkLog::Callback, &log};
        EXPECT_EQ(Crypt_ErrorWhile("reading name object", c.inner, c.replacement, &sink), c.result);
        // A null sink must not change the result, and this second call adds nothing to the log
        // counted below.
        EXPECT_EQ(Crypt_ErrorWhile("reading name object", c.inner, c.replacement, nullptr),
                  c.result);
        ASSERT_EQ(log.calls.size(), c.report ? 1u : 0u) << c.inner;
        if (c.report) {
            EXPECT_EQ(log.calls[0], c.report);
        }
    }
    SinkLog log;
    Crypt_ErrorSink sink = {SinkLog::Callback, &log};
    // The code is mapped before it is reported: 524 reaches the sink as 266, while the caller gets
    // 269.
    EXPECT_EQ(Crypt_ErrorWhileMapped("recoding certificate", 524, 269, &sink), 269);
    // Warning 272 goes to the sink and lets the caller carry on with 0; 256 is handed back as an
    // error and not logged.
    EXPECT_EQ(Crypt_ReportWarning("checking", 272, &sink), 0);
    EXPECT_EQ(Crypt_ReportWarning("checking", 256, &sink), 256);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"recoding certificate/0/266", "checking/1/272"}));
}

TEST(CryptObject, ChecksTellFamiliesApartAndFreeClearsTheVariable)
{
    CryptObject *name = nullptr;
    void *data = nullptr;
    ASSERT_EQ(Crypt_NewObject(&name, &data, 0, &kNameFamily), 0);
    EXPECT_EQ(name->dataSize, 0u);
    // Starts as a non-null address that is not the data, so the first check has to store something
    // to pass.
    void *got = &got;
    EXPECT_EQ(Crypt_CheckObject(&got, name, &kNameFamily), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(Crypt_CheckObject(&got, name, &kCertFamily), 290);
    // A failed check also clears the output, so a caller cannot go on with the pointer from an
    // earlier success.
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(Crypt_CheckObject(&got, name, nullptr), 290);
    EXPECT_EQ(Crypt_CheckObject(&got, nullptr, &kNameFamily), 290);
    CryptObject *stale = name;
    CryptObject fake = *name;
    fake.self = stale; // a copy whose self word is not its own address
    EXPECT_EQ(Crypt_CheckObject(&got, &fake, &kNameFamily), 290);
    Crypt_FreeObject(&name);
    EXPECT_EQ(name, nullptr);
    // Freeing twice through the same variable is harmless because the first free set it to null; a
    // null address is accepted too.
    Crypt_FreeObject(&name);
    Crypt_FreeObject(nullptr);
}

TEST(CryptObject, ArraysGrowByElevenAndTheTreeIsWipedWhenFreed)
{
    CryptQuarantine q;
    CryptObject *root = nullptr;
    void *data = nullptr;
    ASSERT_EQ(Crypt_NewObject(&root, &data, 40, nullptr), 0);
    // Non-zero fill, here and in the children, makes a missed wipe show up in the quarantine.
    memset(data, 0x5a, 40);
    for (int i = 0; i < 12; i++) {
        CryptObject *child = nullptr;
        void *cd = nullptr;
        ASSERT_EQ(Crypt_NewChildObject(&child, &cd, 16, &kNameFamily, root), 0);
        memset(cd, 0x11, 16);
        void *block = nullptr;
        ASSERT_EQ(Crypt_ObjectAllocCopy(&block, "key material", 13, child), 0);
        ASSERT_EQ(Crypt_ObjectAllocCopy(&block, "encoding", 9, root), 0);
        if (i == 0) {
            EXPECT_EQ(root->childCapacity, 11u);
            EXPECT_EQ(root->blockCapacity, 11u);
        }
    }
    // The twelfth child and the twelfth root block no longer fit in 11 slots, so each array grows
    // once, to 22.
    EXPECT_EQ(root->childCapacity, 22u);
    EXPECT_EQ(root->blockCapacity, 22u);
    // An owned child survives a direct free; only its owner releases it.
    CryptObject *child = root->children[3];
    CryptObject *var = child;
    Crypt_FreeObject(&var);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(child->self, child);
    // Adding it to another parent is refused and leaves it with its owner.
    CryptObject *other = nullptr;
    ASSERT_EQ(Crypt_NewObject(&other, nullptr, 4, nullptr), 0);
    var = child;
    EXPECT_EQ(Crypt_ObjectAddChild(&var, other), 290);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(child->owner, root);
    // Freed before root: had the refused child been attached here as well, it would go now and
    // again with root.
    Crypt_FreeObject(&other);
    Crypt_FreeObject(&root);
    EXPECT_EQ(q.unwiped(), 0);
    EXPECT_EQ(q.leaked(), 0);
}

TEST(CryptObject, BlocksResizeFreeAndSurviveAClear)
{
    CryptQuarantine q;
    CryptObject *obj = nullptr;
    ASSERT_EQ(Crypt_NewObject(&obj, nullptr, 8, &kCertFamily), 0);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(Crypt_ObjectAllocCopy(&a, "0123456789", 10, obj), 0);
    ASSERT_EQ(Crypt_ObjectAllocCopy(&b, "abc", 3, obj), 0);

    // Both resize functions must meet the same contract, so each pass leaves a as ten known bytes
    // for the next.
    for (auto resize : {Crypt_ObjectRealloc, Crypt_ObjectResizeCopy}) {
        void *keep = a;
        // A failed resize changes neither the caller's pointer nor the recorded size.
        Mem_FailOnce(0);
        EXPECT_EQ(resize(&a, 100, obj), 256);
        Mem_FailOnce(-1);
        EXPECT_EQ(a, keep);
        CryptBlock *rec = nullptr;
        ASSERT_EQ(Crypt_ObjectFindBlock(&rec, a, obj), 0);
        EXPECT_EQ(rec->size, 10u);
        ASSERT_EQ(resize(&a, 4, obj), 0);
        ASSERT_EQ(Crypt_ObjectFindBlock(&rec, a, obj), 0);
        EXPECT_EQ(rec->size, 4u);
        EXPECT_EQ(memcmp(a, "0123", 4), 0);
        ASSERT_EQ(resize(&a, 10, obj), 0);
        // Growing from 4 to 10 keeps just the first four bytes, so the rest are written again.
        memcpy(a, "0123456789", 10);
        // A pointer the object does not own is refused with 290 and the caller's variable is
        // cleared.
        char stranger[4];
        void *foreign = stranger;
        EXPECT_EQ(resize(&foreign, 8, obj), 290);
        EXPECT_EQ(foreign, nullptr);
    }
    CryptBlock *rec = nullptr;
    EXPECT_EQ(Crypt_ObjectFindBlock(&rec, nullptr, obj), 290);

    // Adopting into a dead handle still releases the block, wiped.
    void *offered = CryptHost_Alloc(6);
    memcpy(offered, "secret", 6);
    // All zero, so its self word is not its own address and the handle check fails.
    CryptObject dead = {};
    EXPECT_EQ(Crypt_ObjectAdopt(&offered, 6, &dead), 290);
    EXPECT_EQ(offered, nullptr);

    Crypt_ClearObjectKeepBlock(obj, b);
    // The kept block moves from slot 1 to slot 0, and the other is freed.
    EXPECT_EQ(obj->blockCount, 1u);
    EXPECT_EQ(obj->blocks[0].pointer, b);
    EXPECT_EQ(memcmp(b, "abc", 3), 0);
    Crypt_ObjectFreeBlock(&b, obj);
    EXPECT_EQ(b, nullptr);
    // Freeing a block empties its slot but does not remove it, so code that walks the blocks must
    // expect null pointers.
    EXPECT_EQ(obj->blocks[0].pointer, nullptr);

    CryptObject *c1 = nullptr, *c2 = nullptr;
    ASSERT_EQ(Crypt_NewChildObject(&c1, nullptr, 4, nullptr, obj), 0);
    ASSERT_EQ(Crypt_NewChildObject(&c2, nullptr, 4, nullptr, obj), 0);
    // Children follow the same rules: c2 moves to slot 0, and freeing it later leaves a null
    // there.
    Crypt_ClearObjectKeepChild(obj, c2);
    EXPECT_EQ(obj->childCount, 1u);
    EXPECT_EQ(obj->children[0], c2);
    CryptObject *v = c2;
    Crypt_FreeChildObject(&v, obj);
    EXPECT_EQ(obj->children[0], nullptr);
    Crypt_FreeObject(&obj);
    EXPECT_EQ(q.unwiped(), 0);
    EXPECT_EQ(q.leaked(), 0);
}

// Builds a small tree; every step that fails must give 256 and leave no
// block behind once the root is freed.
static int BuildTree(CryptObject **root)
{
    int rc = Crypt_NewObject(root, nullptr, 24, &kNameFamily);
    if (rc) return rc;
    // Fourteen rounds pass the eleven-slot limit, so growing both of the root's arrays is among
    // the allocations that can fail.
    for (int i = 0; i < 14; i++) {
        CryptObject *child = nullptr;
        rc = Crypt_NewChildObject(&child, nullptr, 8, &kCertFamily, *root);
        if (rc) return rc;
        void *block = CryptHost_Alloc(5);
        if (!block) return CRYPT_E_MEMORY;
        memcpy(block, "bytes", 5);
        // Adopt takes over the block even when it fails, so freeing it here would free it twice.
        if ((rc = Crypt_ObjectAdopt(&block, 5, child)) != 0) return rc;
        void *own = nullptr;
        if ((rc = Crypt_ObjectAlloc(&own, 3, *root)) != 0) return rc;
        memset(own, 7, 3);
        if ((rc = Crypt_ObjectResizeCopy(&own, 30, *root)) != 0) return rc;
    }
    return 0;
}

// Round n fails allocation n. Once n is past the last allocation nothing fails, BuildTree returns
// 0 and the loop ends.
TEST(CryptObject, EveryFailedAllocationGivesMemoryAndLeaksNothing)
{
    int n = 0;
    for (;; n++) {
        CryptQuarantine q;
        CryptObject *root = nullptr;
        Mem_FailOnce(n);
        int rc = BuildTree(&root);
        Mem_FailOnce(-1);
        // After a failure the root is either null or partly built, and this one call has to cope
        // with both.
        Crypt_FreeObject(&root);
        EXPECT_EQ(q.leaked(), 0) << n;
        EXPECT_EQ(q.unwiped(), 0) << n;
        if (rc == 0) break;
        EXPECT_EQ(rc, 256) << n;
    }
    // n is now the number of allocations in a full build. Fourteen rounds with a child, two blocks
    // and a resize take at least 56, so a small n would mean that failures were not being
    // injected.
    EXPECT_GT(n, 50);
}
