/*
 * Checks the storage under a document: the pool that holds its text, the growable arrays of
 * integers and table records, and the elements chained by index. Elements refer to text by offset
 * and to one another by index, so the tests look for both staying valid when a store grows and
 * moves. Most of the growth tests come in steps: the normal growth, then a smaller fallback after
 * one forced allocation failure, then a total failure that must leave the old contents intact. The
 * last tests use an integer array as the stack of open tables and cells.
 */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/intarray.h"
#include "document/textpool.h"

namespace {

class Model : public ::testing::Test {
protected:
    // The failure setting is shared by the whole process. Resetting it here keeps a test that
    // stops at an ASSERT from making allocations fail in the next one.
    void TearDown() override { Mem_FailAfter(-1); }
};

// Text in the pool is found by offset and length. The next appended text follows directly, so
// there is no terminator to rely on.
std::string PoolText(const TextPool &pool, uint32_t offset, int32_t length)
{
    return std::string(TextPool_Ptr(&pool, offset), (size_t)length);
}

// ---- text pool

TEST_F(Model, PoolAppendsAndGivesTextBackThroughItsTable)
{
    TextPool pool;
    ASSERT_EQ(TextPool_Init(&pool), 0);
    EXPECT_EQ(pool.capacity, 8192);
    EXPECT_EQ(TextPool_Length(&pool), 0);
    const TextOps *ops = pool.ops;
    ASSERT_EQ(ops, TextPool_Ops());
    EXPECT_EQ(ops->strLen("abc"), 3);
    // The return value is the number of bytes added, here cut to 5 by the length. With the two
    // appends below the pool holds 5 + 6 + 2 = 13 bytes.
    EXPECT_EQ(ops->append(&pool, "hello world", 5), 5);
    EXPECT_EQ(ops->append(&pool, " there", 0), 6); // 0: the whole string
    EXPECT_EQ(ops->append(&pool, "!?", -1), 2);
    EXPECT_EQ(TextPool_Length(&pool), 13);
    EXPECT_EQ(PoolText(pool, 0, 13), "hello there!?");

    char out[8];
    // The filler shows which bytes were written: after a copy of 3 the fourth byte is still z, and
    // after a copy of 5 the sixth is.
    memset(out, 'z', sizeof out);
    ops->copyOut(&pool, out, 6, 3); // longer text: no terminator
    EXPECT_EQ(std::string(out, 4), "thez");
    memset(out, 'z', sizeof out);
    ops->copyOut(&pool, out, 11, 5); // shorter: padded with NULs, like strncpy
    EXPECT_EQ(std::string(out, 6), std::string("!?\0\0\0z", 6));

    // Offset 5 is the space between the words, offset 4 the o of hello.
    EXPECT_EQ(ops->isBlank(&pool, 5), 1);
    EXPECT_EQ(ops->isBlank(&pool, 4), 0);
    EXPECT_EQ(ops->isBlank(&pool, 5000), 0); // nothing there
    EXPECT_EQ(ops->compare(&pool, "there", 6, 5), 0);
    // The sign is that of the given string against the pool: "thera" sorts before "there", and
    // "thes" after "ther". Only the given number of bytes counts, so the XYZ below makes no
    // difference.
    EXPECT_LT(ops->compare(&pool, "thera", 6, 5), 0);
    EXPECT_GT(ops->compare(&pool, "thes", 6, 4), 0);
    EXPECT_EQ(ops->compare(&pool, "thereXYZ", 6, 5), 0);
    EXPECT_GT(ops->compare(&pool, "!?x", 11, 3), 0); // the text ends after "!?"

    char text[32] = "say: ";
    EXPECT_EQ(TextPool_AppendToString(text, &pool, 0, 5), text);
    EXPECT_STREQ(text, "say: hello");
    // From offset 11 only 13 - 11 = 2 bytes exist, so the request for 100 is cut to those two.
    TextPool_AppendToString(text, &pool, 11, 100); // never past what was appended
    EXPECT_STREQ(text, "say: hello!?");

    TextPool copy;
    // The copy has the same data pointer, so the store is freed once, through pool. After that the
    // copy must not be used or freed.
    TextPool_Copy(&pool, &copy);
    EXPECT_EQ(copy.data, pool.data); // shares the store
    EXPECT_EQ(copy.used, 13);
    EXPECT_EQ(copy.ops, pool.ops);

    TextPool_Free(&pool);
    EXPECT_EQ(pool.data, nullptr);
    EXPECT_EQ(pool.capacity, 0);
    EXPECT_EQ(pool.used, 0);
}

TEST_F(Model, PoolGrowthKeepsOffsetsAndZeroesNewBytes)
{
    TextPool pool;
    ASSERT_EQ(TextPool_Init(&pool), 0);
    EXPECT_TRUE(TextPool_HasRoom(&pool, 8191));
    EXPECT_FALSE(TextPool_HasRoom(&pool, 8192)); // used + n must stay below capacity

    std::string big(8000, 'a');
    ASSERT_EQ(TextPool_Append(&pool, big.c_str(), 8000), 8000);
    // Half again, 12288, is enough for 4000 more.
    ASSERT_EQ(TextPool_Append(&pool, std::string(4000, 'b').c_str(), 4000), 4000);
    EXPECT_EQ(pool.capacity, 12288);
    EXPECT_EQ(pool.data[12000], 0);
    EXPECT_EQ(PoolText(pool, 7998, 4), "aabb");
    // A request larger than half the capacity grows to exactly used + n.
    ASSERT_EQ(TextPool_Grow(&pool, 20000), 0);
    EXPECT_EQ(pool.capacity, 32000);
    EXPECT_EQ(pool.data[31999], 0);

    // Text taken from the pool itself survives the store moving.
    TextPool small;
    ASSERT_EQ(TextPool_Init(&small), 0);
    ASSERT_EQ(TextPool_Append(&small, std::string(8000, 'x').c_str(), 0), 8000);
    // Marks the first byte so that the copy can be recognised. The next append takes its source
    // from the pool's own store and needs 9000 bytes, more than 8192, so the store has to grow
    // while its own text is being read.
    small.data[0] = 'y';
    ASSERT_EQ(TextPool_Append(&small, small.data, 1000), 1000);
    EXPECT_EQ(PoolText(small, 8000, 2), "yx");
    TextPool_Free(&small);

    // Both growth attempts failing keep the store and append nothing.
    char *before = pool.data;
    int32_t used = pool.used, capacity = pool.capacity;
    Mem_FailAfter(0);
    // 12000 + 30000 doesn't fit in 32000, so memory is needed and refused. The result 0 means
    // nothing was added.
    EXPECT_EQ(TextPool_Append(&pool, std::string(30000, 'c').c_str(), 30000), 0);
    Mem_FailAfter(-1);
    EXPECT_EQ(pool.data, before);
    EXPECT_EQ(pool.used, used);
    EXPECT_EQ(pool.capacity, capacity);
    TextPool_Free(&pool);

    Mem_FailAfter(0);
    EXPECT_EQ(TextPool_Init(&pool), -1);
    Mem_FailAfter(-1);
}

TEST_F(Model, PoolGrowthFallsBackToAMultipleOf8192)
{
    TextPool pool;
    ASSERT_EQ(TextPool_Init(&pool), 0);
    ASSERT_EQ(TextPool_Append(&pool, std::string(8000, 'a').c_str(), 0), 8000);
    Mem_FailOnce(0); // the half-again attempt fails, the fallback does not
    ASSERT_EQ(TextPool_Grow(&pool, 100), 0);
    Mem_FailOnce(-1);
    EXPECT_EQ(pool.capacity, 8000 + 8192);
    Mem_FailOnce(0);
    // The extra room is always more than was asked: 100 gives 8192, but exactly 8192 gives 16384.
    // Both are counted from the 8000 bytes used, not from the old capacity.
    ASSERT_EQ(TextPool_Grow(&pool, 8192), 0);
    Mem_FailOnce(-1);
    EXPECT_EQ(pool.capacity, 8000 + 16384);
    EXPECT_EQ(pool.data[pool.capacity - 1], 0);
    TextPool_Free(&pool);
}

// ---- growable arrays

TEST_F(Model, IntArrayGrowsAndKeepsItsValues)
{
    // An array of all zeros is a valid empty one and needs no init call. Top answers -1 when
    // empty, so a stored -1 can't be told from an empty array by Top alone.
    IntArray a = {};
    EXPECT_TRUE(IntArray_IsEmpty(&a));
    EXPECT_EQ(IntArray_Top(&a), -1);
    EXPECT_EQ(IntArray_Get(&a, 0, nullptr), 0);
    for (int32_t i = 0; i < 25; i++) EXPECT_EQ(IntArray_Push(&a, i * 10), i);
    EXPECT_EQ(a.count, 25);
    EXPECT_EQ(a.capacity, 40); // 10, 20, 40
    EXPECT_EQ(IntArray_Top(&a), 240);
    int32_t v = -1;
    EXPECT_EQ(IntArray_Get(&a, 24, &v), 1);
    EXPECT_EQ(v, 240);
    EXPECT_EQ(IntArray_Get(&a, 25, &v), 0);
    EXPECT_EQ(IntArray_Get(&a, -1, &v), 0);
    IntArray_Pop(&a);
    EXPECT_EQ(IntArray_Top(&a), 230);

    IntArray copy;
    ASSERT_EQ(IntArray_Copy(&a, &copy), 0);
    // Unlike a copied text pool, this copy has storage of its own. A change to it leaves the
    // source as it was, and both have to be freed.
    EXPECT_NE(copy.data, a.data);
    EXPECT_EQ(copy.count, 24);
    IntArray_Set(&copy, 0, 7);
    EXPECT_EQ(a.data[0], 0);
    IntArray_Free(&copy);

    IntArray_Clear(&a);
    EXPECT_TRUE(IntArray_IsEmpty(&a));
    EXPECT_EQ(a.capacity, 40); // storage kept
    IntArray_Free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
}

TEST_F(Model, IntArraySetPadsWithZerosAndFailsCleanly)
{
    IntArray a = {};
    // Setting past the end extends the array: index 5 makes count 6, with zeros in the five slots
    // before it.
    ASSERT_EQ(IntArray_Set(&a, 5, 9), 0);
    EXPECT_EQ(a.count, 6);
    for (int i = 0; i < 5; i++) EXPECT_EQ(a.data[i], 0) << i;
    EXPECT_EQ(a.data[5], 9);
    EXPECT_EQ(IntArray_Set(&a, -1, 1), -1);
    // Two pops take count from 6 to 4, so index 4 is now the first free slot and setting it works
    // like a push.
    IntArray_Pop(&a);
    IntArray_Pop(&a);
    ASSERT_EQ(IntArray_Set(&a, 4, 3), 0); // a freed slot reads zero again
    EXPECT_EQ(a.data[4], 3);

    // Doubling fails, 20 more succeeds.
    IntArray b = {};
    for (int i = 0; i < 10; i++) IntArray_Push(&b, i);
    Mem_FailOnce(0);
    EXPECT_EQ(IntArray_Push(&b, 10), 10);
    Mem_FailOnce(-1);
    EXPECT_EQ(b.capacity, 30);
    EXPECT_EQ(b.data[29], 0);
    // Nothing can be had: -1 and nothing stored.
    IntArray_Free(&b);
    // Ten values fill the first block exactly, so the next push can't succeed without memory. It
    // also shows that an array can be used again after being freed.
    for (int i = 0; i < 10; i++) IntArray_Push(&b, i);
    Mem_FailAfter(0);
    EXPECT_EQ(IntArray_Push(&b, 10), -1);
    EXPECT_EQ(IntArray_Set(&b, 15, 1), -1);
    Mem_FailAfter(-1);
    EXPECT_EQ(b.count, 10);
    IntArray c = {};
    Mem_FailAfter(0);
    EXPECT_EQ(IntArray_Push(&c, 1), -1);
    Mem_FailAfter(-1);
    EXPECT_TRUE(IntArray_IsEmpty(&c));
    IntArray_Free(&a);
    IntArray_Free(&b);
}

TEST_F(Model, TableRecordsAreZeroedAndGrowLikeIntArrays)
{
    DocTables t = {};
    for (int32_t i = 0; i < 12; i++) {
        ASSERT_EQ(DocTables_Add(&t), i);
        TableRecord *r = DocTables_At(&t, i);
        ASSERT_NE(r, nullptr);
        // Static storage is zeroed in full, padding included, so the whole record can be compared
        // as bytes. Each checked record is then changed, which makes sure that later ones don't
        // pass by chance.
        static const TableRecord zero = {};
        EXPECT_EQ(memcmp(r, &zero, sizeof zero), 0) << i;
        r->currentRow = -1;
        r->columnCount = i;
    }
    EXPECT_EQ(t.capacity, 20);
    EXPECT_EQ(DocTables_At(&t, 11)->columnCount, 11); // kept across growth
    // Index 12 lies within the capacity of 20 but not within the count, and the count decides.
    EXPECT_EQ(DocTables_At(&t, 12), nullptr);
    EXPECT_EQ(DocTables_At(&t, -1), nullptr);
    for (int32_t i = 12; i < 20; i++) DocTables_Add(&t);
    Mem_FailAfter(0);
    EXPECT_EQ(DocTables_Add(&t), -1);
    Mem_FailAfter(-1);
    EXPECT_EQ(t.count, 20);
    Mem_Free(t.data);
}

// ---- elements

TEST_F(Model, AppendedElementsLinkByIndexAndGrowByHalf)
{
    DocElements e;
    ASSERT_EQ(DocElements_Init(&e, DOC_ELEMENTS_INITIAL), 0);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.last, -1);
    ASSERT_EQ(DocElements_Append(&e, DOC_EL_BREAK), 0);
    // The first element names itself as its predecessor, not -1. A backward walk therefore has to
    // stop at index 0; waiting for a negative index would loop forever.
    EXPECT_EQ(e.data[0].previous, 0);
    EXPECT_EQ(e.data[0].next, -1);
    for (int32_t i = 1; i < 1024; i++)
        ASSERT_EQ(DocElements_Append(&e, i % 2 ? DOC_EL_TEXT : DOC_EL_SPACE), i);
    EXPECT_EQ(e.capacity, 1024);
    ASSERT_EQ(DocElements_Append(&e, DOC_EL_RULE), 1024); // the 1025th
    EXPECT_EQ(e.capacity, 1536);
    for (int32_t i = 1025; i < 1536; i++) EXPECT_EQ(e.data[i].type, 0) << i;
    for (int32_t i = 1; i <= 1024; i++) {
        EXPECT_EQ(e.data[i - 1].next, i);
        EXPECT_EQ(e.data[i].previous, i - 1);
    }
    EXPECT_EQ(e.last, 1024);
    // Odd indexes were appended as text and even ones as spaces. Text runs start with font index
    // -1 because 0 would already name a font.
    EXPECT_EQ(e.data[1].detail2.font.fontIndex, -1); // text runs: no font yet
    EXPECT_EQ(e.data[2].detail2.font.fontIndex, 0);
    EXPECT_EQ(DocElements_At(&e, 1025), nullptr);

    // Half again fails, 100 more succeeds; then nothing can be had.
    while (e.count < e.capacity) DocElements_Append(&e, DOC_EL_TEXT);
    Mem_FailOnce(0);
    EXPECT_EQ(DocElements_Append(&e, DOC_EL_TEXT), 1536);
    Mem_FailOnce(-1);
    EXPECT_EQ(e.capacity, 1636);
    while (e.count < e.capacity) DocElements_Append(&e, DOC_EL_TEXT);
    // A failed append must not touch the chain: last stays where it was and its next is still -1.
    int32_t last = e.last;
    Mem_FailAfter(0);
    EXPECT_EQ(DocElements_Append(&e, DOC_EL_TEXT), -1);
    Mem_FailAfter(-1);
    EXPECT_EQ(e.last, last);
    EXPECT_EQ(e.data[last].next, -1);
    DocElements_Free(&e);
    EXPECT_EQ(e.data, nullptr);
}

TEST_F(Model, CopiesAreLinkedDirectlyAfterTheirSource)
{
    DocElements e;
    // Four slots for three elements: the first copy fits without growth, the second has to grow
    // the array to 6.
    ASSERT_EQ(DocElements_Init(&e, 4), 0);
    for (int i = 0; i < 3; i++) DocElements_Append(&e, DOC_EL_TEXT);
    e.data[1].textOffset = 40;
    e.data[1].textLength = 9;

    // In the middle: 0 -> 1 -> 3 -> 2.
    int32_t copy = DocElements_InsertCopy(&e, 1);
    ASSERT_EQ(copy, 3);
    EXPECT_EQ(e.data[1].next, 3);
    EXPECT_EQ(e.data[3].previous, 1);
    EXPECT_EQ(e.data[3].next, 2);
    EXPECT_EQ(e.data[2].previous, 3);
    EXPECT_EQ(e.data[3].textOffset, 40u);
    // last names the end of the chain, not the highest index. Element 3 is newer, but it stands
    // before element 2.
    EXPECT_EQ(e.last, 2);

    // The last element, with the array full: the copy becomes the last and
    // the next appended element follows it both ways.
    copy = DocElements_InsertCopy(&e, 2);
    ASSERT_EQ(copy, 4);
    EXPECT_EQ(e.capacity, 6);
    EXPECT_EQ(e.last, 4);
    EXPECT_EQ(e.data[4].next, -1);
    int32_t next = DocElements_Append(&e, DOC_EL_BREAK);
    EXPECT_EQ(e.data[4].next, next);
    EXPECT_EQ(e.data[next].previous, 4);

    // Walking the chain both ways meets every element once.
    std::vector<int32_t> forward, backward;
    for (int32_t i = 0; i >= 0; i = e.data[i].next) forward.push_back(i);
    // Stops before index 0, whose previous is 0 itself, and adds that element separately below.
    for (int32_t i = e.last; i > 0; i = e.data[i].previous) backward.insert(backward.begin(), i);
    backward.insert(backward.begin(), 0);
    EXPECT_EQ(forward, (std::vector<int32_t>{0, 1, 3, 2, 4, 5}));
    EXPECT_EQ(backward, forward);

    EXPECT_EQ(DocElements_InsertCopy(&e, 99), -1);
    DocElements_Free(&e);
}

TEST_F(Model, LongRunsContinueInNewRunsAndLinksAndNamesAreCut)
{
    DocElements e;
    // A capacity of 2 makes the array grow while a run is being extended. The test therefore keeps
    // indexes and reads e.data afresh, since a pointer to an element may dangle after an append.
    ASSERT_EQ(DocElements_Init(&e, 2), 0);
    int32_t run = DocElements_Append(&e, DOC_EL_TEXT);
    e.data[run].textOffset = 100;
    e.data[run].flags = DOC_FLAG_LINK | DOC_FLAG_NAMED;
    DocElement_SetName(&e.data[run], 7, 3);

    EXPECT_EQ(DocElements_ExtendRun(&e, run, 65000), run);
    EXPECT_EQ(e.data[run].textLength, 65000);
    // 65535 - 65000 = 535 fit; the rest, 140000 - 535, goes to two more runs.
    int32_t end = DocElements_ExtendRun(&e, run, 140000);
    ASSERT_GE(end, 0);
    uint32_t total = 0, expectOffset = 100;
    int pieces = 0;
    for (int32_t i = run; i >= 0; i = e.data[i].next) {
        const DocElement &piece = e.data[i];
        // Each piece starts where the one before it ends, so together they cover one unbroken
        // stretch of the pool from offset 100.
        EXPECT_EQ(piece.textOffset, expectOffset) << pieces;
        expectOffset += piece.textLength;
        total += piece.textLength;
        EXPECT_EQ(piece.flags & DOC_FLAG_LINK, DOC_FLAG_LINK);
        EXPECT_EQ((piece.flags & DOC_FLAG_CONTINUATION) != 0, pieces > 0);
        EXPECT_EQ((piece.flags & DOC_FLAG_NAMED) != 0, pieces == 0); // the name is the first's
        pieces++;
    }
    EXPECT_EQ(total, 205000u);
    // 65000 + 140000 = 205000 bytes take three full runs of 65535 and a last one of 8395.
    // ExtendRun returns the index of that last one, where further text has to go.
    EXPECT_EQ(pieces, 4);
    EXPECT_EQ(e.last, end);
    EXPECT_EQ(e.data[end].textLength, 205000 - 3 * 65535);

    DocElement link = {};
    // Lengths are capped at 65535. Plain narrowing to 16 bits would turn 70000 into 4464 and 65536
    // into 0, which would look like an empty name.
    DocElement_SetLink(&link, 5, 70000);
    EXPECT_EQ(link.linkOffset, 5u);
    EXPECT_EQ(link.linkLength, 65535);
    DocElement_SetName(&link, 9, 65536);
    EXPECT_EQ(link.nameLength, 65535);
    DocElement_SetText(&link, 1, 65535);
    EXPECT_EQ(link.textLength, 65535);
    DocElement_SetText(&link, DOC_NO_OFFSET, 0);
    EXPECT_EQ(link.textOffset, 0xFFFFFFFFu);

    // No room for a continuation: the run holds what fits.
    while (e.count < e.capacity) DocElements_Append(&e, DOC_EL_BREAK);
    // The chain was filled up to its capacity before this append and is filled again after it, so
    // the extension below finds no free slot for a continuation.
    int32_t another = DocElements_Append(&e, DOC_EL_TEXT);
    while (e.count < e.capacity) DocElements_Append(&e, DOC_EL_BREAK);
    Mem_FailAfter(0);
    // The -1 does not mean that nothing changed: the run has already been filled to 65535, and the
    // remaining 4465 bytes have no element.
    EXPECT_EQ(DocElements_ExtendRun(&e, another, 70000), -1);
    Mem_FailAfter(-1);
    EXPECT_EQ(e.data[another].textLength, 65535);
    DocElements_Free(&e);
}

TEST_F(Model, ContainerStackNamesTheInnermostTableOrCell)
{
    DocElements e;
    ASSERT_EQ(DocElements_Init(&e, 8), 0);
    DocElements_Append(&e, DOC_EL_BREAK);                // 0
    int32_t table = DocElements_Append(&e, DOC_EL_TABLE); // 1
    int32_t cell = DocElements_Append(&e, DOC_EL_CELL);   // 2
    IntArray stack = {};
    // A value that is no element type shows whether the call writes kind even when it finds no
    // container.
    int32_t kind = -7;

    EXPECT_EQ(DocElements_CurrentContainer(&e, &stack, &kind), -1);
    EXPECT_TRUE(kind != DOC_EL_TABLE && kind != DOC_EL_CELL);
    // A cell is needed only directly inside a table: 0 with no container, 1 with the table on top,
    // and 0 again once a cell is on top of it.
    EXPECT_EQ(DocElements_NeedsCell(&e, &stack), 0);

    IntArray_Push(&stack, table);
    EXPECT_EQ(DocElements_CurrentContainer(&e, &stack, &kind), table);
    EXPECT_EQ(kind, DOC_EL_TABLE);
    EXPECT_EQ(DocElements_NeedsCell(&e, &stack), 1);

    IntArray_Push(&stack, cell);
    EXPECT_EQ(DocElements_CurrentContainer(&e, &stack, &kind), cell);
    EXPECT_EQ(kind, DOC_EL_CELL);
    EXPECT_EQ(DocElements_NeedsCell(&e, &stack), 0);

    // Replaces the top of the stack with entries that name no container: 0 is a BREAK, and -1, 3
    // and 100 lie outside the three elements.
    for (int32_t bad : {0, -1, 3, 100}) {
        IntArray_Set(&stack, stack.count - 1, bad);
        kind = -7;
        EXPECT_EQ(DocElements_CurrentContainer(&e, &stack, &kind), -1) << bad;
        EXPECT_TRUE(kind != DOC_EL_TABLE && kind != DOC_EL_CELL) << bad;
    }
    IntArray_Free(&stack);
    DocElements_Free(&e);

    // The types are given as plain numbers, so renumbering the element constants without adjusting
    // the function makes this fail.
    for (int type = 0; type <= 40; type++) {
        bool opens = type == 2 || type == 4 || (type >= 9 && type <= 17) || type == 22 ||
                     type == 25 || type == 26 || type == 27 || type == 34;
        EXPECT_EQ(DocElement_OpensCell(type), opens ? 1 : 0) << type;
    }
}

} // namespace
