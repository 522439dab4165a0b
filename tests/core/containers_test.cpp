// Tests of the byte buffer, character buffer, list and tree.
#include "core/btree.h"
#include "core/buf.h"
#include "core/chunk.h"
#include "core/list.h"
#include "core/mem.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the containers through their calls and their visible fields, down to exact block sizes
// and node depths, so a changed growth step or rotation rule fails here. This guard forces the
// out-of-memory paths: n allocations succeed, later ones fail, and the destructor's -1 ends that
// even when an ASSERT leaves the test early. Guards sit in inner braces so that the code after
// them allocates normally. The list is also compared with a vector and the tree with a stable
// sort, using fixed random seeds that make a failure repeatable.
struct FailAfter {
    explicit FailAfter(int n) { Mem_FailAfter(n); }
    ~FailAfter() { Mem_FailAfter(-1); }
};

// Passes the length explicitly, so zero bytes inside the buffer are compared too.
std::string Contents(const Buf *b)
{
    return std::string(Buf_Data(b), Buf_Length(b));
}

// ---- Buf ------------------------------------------------------------------

TEST(Buf, NewBufferIsZeroedAndEmpty)
{
    Buf *b = Buf_New();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Buf_Length(b), 0u);
    EXPECT_EQ(b->size, 8192u);
    for (uint32_t i = 0; i < b->size; i++) ASSERT_EQ(b->data[i], 0);
    Buf_Free(b);
    Buf_Free(NULL);
    EXPECT_EQ(Buf_Data(NULL), nullptr);
    EXPECT_EQ(Buf_Length(NULL), 0u);

    // A record owned by the caller, here on the stack, is filled by Buf_Init and emptied by
    // Buf_Release; Buf_New and Buf_Free handle the record as well as its block.
    Buf r;
    ASSERT_EQ(Buf_Init(&r), 0);
    EXPECT_EQ(r.size, 8192u);
    EXPECT_EQ(Buf_Release(&r), 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(Buf_Release(NULL), -1);
    EXPECT_EQ(Buf_Init(NULL), -1);
}

TEST(Buf, AllocationFailures)
{
    {
        FailAfter fail(0);
        EXPECT_EQ(Buf_New(), nullptr);
        Buf r;
        EXPECT_EQ(Buf_Init(&r), -1);
    }
    {
        // The caller gets only null back, so Buf_New itself has to give up the record it had
        // already made.
        FailAfter fail(1); // the record is made, its block is not
        EXPECT_EQ(Buf_New(), nullptr);
    }
}

TEST(Buf, AppendAndGrowInStepsOf8192)
{
    Buf *b = Buf_New();
    ASSERT_NE(b, nullptr);
    std::string expect;
    // Exactly 8192 characters fit the first block, which shows that no byte is held back for a
    // terminator. The next one forces the growth to 16384.
    for (int i = 0; i < 8192; i++) {
        ASSERT_EQ(Buf_AppendChar(b, 'a' + i % 26), 0);
        expect += (char)('a' + i % 26);
    }
    EXPECT_EQ(b->size, 8192u);
    EXPECT_EQ(Buf_Length(b), 8192u);
    ASSERT_EQ(Buf_AppendChar(b, 0x1FF), 0); // only the low byte is kept
    expect += '\xff';
    EXPECT_EQ(b->size, 16384u);
    EXPECT_EQ(Contents(b), expect);

    std::string block(10000, 'z');
    block[5] = '\0'; // bytes, not text
    ASSERT_EQ(Buf_Append(b, block.data(), (uint32_t)block.size()), 0);
    expect += block;
    // 8193 bytes plus 10000 make 18193, which needs a third step: 3 * 8192 = 24576.
    EXPECT_EQ(b->size, 24576u);
    EXPECT_EQ(Contents(b), expect);
    EXPECT_EQ(Buf_Append(b, NULL, 0), 0);
    EXPECT_EQ(Buf_Append(b, "", 0), 0);
    EXPECT_EQ(Buf_Length(b), (uint32_t)expect.size());

    // An explicit grow adds a step even though there is still room.
    EXPECT_EQ(Buf_Grow(b), 0);
    EXPECT_EQ(b->size, 32768u);
    EXPECT_EQ(Contents(b), expect);

    // Clearing keeps the block at its grown size but zeroes all of it, not just the part in use.
    Buf_Clear(b);
    EXPECT_EQ(Buf_Length(b), 0u);
    EXPECT_EQ(b->size, 32768u);
    for (uint32_t i = 0; i < b->size; i++) ASSERT_EQ(b->data[i], 0);
    ASSERT_EQ(Buf_Append(b, "abc", 3), 0);
    EXPECT_EQ(Contents(b), "abc");
    Buf_Free(b);

    EXPECT_EQ(Buf_AppendChar(NULL, 'a'), -1);
    EXPECT_EQ(Buf_Append(NULL, "a", 1), -1);
    EXPECT_EQ(Buf_AppendFormEncoded(NULL, "a", 1), -1);
    EXPECT_EQ(Buf_Grow(NULL), -1);
}

// A released record has no block and a size of 0, yet it can be used again without Buf_Init: the
// first append allocates a new block.
TEST(Buf, AppendAfterReleaseStartsAgain)
{
    Buf r;
    ASSERT_EQ(Buf_Init(&r), 0);
    ASSERT_EQ(Buf_Append(&r, "xy", 2), 0);
    Buf_Release(&r);
    ASSERT_EQ(Buf_Append(&r, "abc", 3), 0);
    EXPECT_EQ(Contents(&r), "abc");
    EXPECT_EQ(r.size, 8192u);
    Buf_Release(&r);
}

TEST(Buf, FailedGrowthKeepsWhatWasAppended)
{
    Buf *b = Buf_New();
    ASSERT_NE(b, nullptr);
    // Leaves two free bytes in the block, so each append below can be cut off at a known place.
    std::string fill(8190, 'f');
    ASSERT_EQ(Buf_Append(b, fill.data(), (uint32_t)fill.size()), 0);
    {
        FailAfter fail(0);
        EXPECT_EQ(Buf_Grow(b), -1);
        EXPECT_EQ(b->size, 8192u);
        // "&" needs three bytes; two fit, the third needs a new block.
        EXPECT_EQ(Buf_AppendFormEncoded(b, "&", 1), -1);
        EXPECT_EQ(Contents(b), fill + "%2");
        // The partial "%2" has filled the block to 8192, so from here even one character needs a
        // new one.
        EXPECT_EQ(Buf_AppendChar(b, 'x'), -1);
        EXPECT_EQ(Buf_Append(b, "xyz", 3), -1);
        EXPECT_EQ(Buf_Length(b), 8192u);
    }
    // The block survives the clear, so the refill needs no allocation.
    Buf_Clear(b);
    ASSERT_EQ(Buf_Append(b, fill.data(), (uint32_t)fill.size()), 0);
    {
        FailAfter fail(0);
        // An append is not all or nothing: "ab" fits and stays although the call reports -1.
        EXPECT_EQ(Buf_Append(b, "abcd", 4), -1);
        EXPECT_EQ(Contents(b), fill + "ab");
    }
    Buf_Free(b);
}

TEST(Buf, HexDigit)
{
    const char *digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; i++) EXPECT_EQ(Buf_HexDigit(i), digits[i]) << i;
    // Values outside 0 to 15 give '0' instead of reading past the digits.
    EXPECT_EQ(Buf_HexDigit(-1), '0');
    EXPECT_EQ(Buf_HexDigit(16), '0');
    EXPECT_EQ(Buf_HexDigit(255), '0');
}

// The input is a std::string because one case holds a zero byte, which a plain C string would end
// at. The output never contains one.
struct FormCase {
    std::string in;
    const char *out;
};

TEST(Buf, FormEncodingTable)
{
    // '=' and '&' are encoded like other reserved characters, so the function is meant for a
    // single name or value; a whole "name=value&..." string would lose its separators.
    const FormCase cases[] = {
        {" ", "+"},
        {"&", "%26"},
        {"~", "%7E"},
        {"\xe9", "%E9"},
        {"abcxyzABCXYZ0189@", "abcxyzABCXYZ0189@"},
        {"*-._", "*-._"},
        {"+", "%2B"},
        {"%", "%25"},
        {"=", "%3D"},
        {"/?#:;,", "%2F%3F%23%3A%3B%2C"},
        {"!\"$'()", "%21%22%24%27%28%29"},
        {"<>[\\]^`{|}", "%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\x7f", "%7F"},
        {"\x80\xff", "%80%FF"},
        {"\r\n\t", "%0D%0A%09"},
        {std::string(1, '\0'), "%00"},
        {"name=J\xf6rg M\xfcller&x=1", "name%3DJ%F6rg+M%FCller%26x%3D1"},
        {"  ", "++"},
        {"", ""},
    };
    for (const FormCase &c : cases) {
        Buf *b = Buf_New();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(Buf_AppendFormEncoded(b, c.in.data(), (uint32_t)c.in.size()), 0);
        EXPECT_EQ(Contents(b), c.out) << "input \"" << c.in << "\"";
        Buf_Free(b);
    }
}

// Works out the expected form of each byte by rule, which covers the bytes that the table above
// leaves out.
TEST(Buf, FormEncodingOfEveryByte)
{
    Buf *b = Buf_New();
    ASSERT_NE(b, nullptr);
    for (int c = 0; c < 256; c++) {
        Buf_Clear(b);
        unsigned char byte = (unsigned char)c;
        ASSERT_EQ(Buf_AppendFormEncoded(b, &byte, 1), 0);
        std::string got = Contents(b);
        // isalnum follows the locale and might accept accented letters; the limit of 128 keeps
        // those on the escaped side.
        bool safe = isalnum(c) && c < 128;
        safe = safe || c == '*' || c == '-' || c == '.' || c == '_' || c == '@';
        if (c == ' ') {
            EXPECT_EQ(got, "+");
        } else if (safe) {
            EXPECT_EQ(got, std::string(1, (char)c)) << c;
        } else {
            // Four bytes hold the percent sign, two digits and the terminator.
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            EXPECT_EQ(got, hex) << c;
        }
    }
    Buf_Free(b);
}

// ---- Chunk ----------------------------------------------------------------

TEST(Chunk, GrowsByItsStep)
{
    // No block exists until the first character is put in; the step is only remembered.
    Chunk *c = Chunk_New(128);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->length, 0);
    EXPECT_EQ(c->step, 128u);
    EXPECT_EQ(c->size, 0u);
    EXPECT_EQ(c->data, nullptr);
    ASSERT_EQ(Chunk_PutChar(c, 'a'), 0);
    EXPECT_EQ(c->size, 128u);
    // Starts at 1 because the first 'a' is already in, so the loop ends with the block exactly
    // full at 128.
    for (int i = 1; i < 128; i++) ASSERT_EQ(Chunk_PutChar(c, 'a' + i % 26), 0);
    EXPECT_EQ(c->size, 128u);
    ASSERT_EQ(Chunk_PutChar(c, 'Z'), 0);
    EXPECT_EQ(c->size, 256u);
    EXPECT_EQ(c->length, 129);
    EXPECT_EQ(c->data[0], 'a');
    // 127 % 26 is 23, so the last letter before the growth is 'x'.
    EXPECT_EQ(c->data[127], 'a' + 127 % 26);
    EXPECT_EQ(c->data[128], 'Z');
    Chunk_Free(c);
}

TEST(Chunk, PutStringTerminateClear)
{
    Chunk *c = Chunk_New(4);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Chunk_PutString(c, "hello, world"), 0);
    // Twelve characters take three steps of 4 and leave no room, so the terminator needs a fourth
    // step, 16. It also counts in the length, which becomes 13.
    EXPECT_EQ(c->length, 12);
    EXPECT_EQ(c->size, 12u);
    ASSERT_EQ(Chunk_Terminate(c), 0);
    EXPECT_EQ(c->length, 13);
    EXPECT_EQ(c->size, 16u);
    EXPECT_STREQ(c->data, "hello, world");
    ASSERT_EQ(Chunk_PutString(c, ""), 0);
    EXPECT_EQ(c->length, 13);

    // Unlike Buf_Clear, this gives the block back and keeps only the step, so the next character
    // allocates again.
    Chunk_Clear(c);
    EXPECT_EQ(c->length, 0);
    EXPECT_EQ(c->size, 0u);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->step, 4u);
    ASSERT_EQ(Chunk_PutString(c, "ab"), 0);
    ASSERT_EQ(Chunk_Terminate(c), 0);
    EXPECT_STREQ(c->data, "ab");
    EXPECT_EQ(c->length, 3);
    Chunk_Free(c);
    Chunk_Free(NULL);
    Chunk_Clear(NULL);
    EXPECT_EQ(Chunk_PutChar(NULL, 'a'), -1);
}

TEST(Chunk, AllocationFailure)
{
    {
        FailAfter fail(0);
        EXPECT_EQ(Chunk_New(16), nullptr);
    }
    Chunk *c = Chunk_New(2);
    ASSERT_NE(c, nullptr);
    {
        FailAfter fail(0);
        EXPECT_EQ(Chunk_PutChar(c, 'a'), -1);
        EXPECT_EQ(c->length, 0);
        EXPECT_EQ(c->size, 0u);
        EXPECT_EQ(c->data, nullptr);
    }
    // Two characters fill the step of 2 exactly, so both the terminator and "cd" need a growth
    // that fails.
    ASSERT_EQ(Chunk_PutString(c, "ab"), 0);
    {
        FailAfter fail(0);
        EXPECT_EQ(Chunk_Terminate(c), -1);
        EXPECT_EQ(c->length, 2);
        EXPECT_EQ(c->size, 2u);
        EXPECT_EQ(Chunk_PutString(c, "cd"), -1);
    }
    // After a failed growth the old block and its contents must still be there.
    EXPECT_EQ(c->data[0], 'a');
    EXPECT_EQ(c->data[1], 'b');
    Chunk_Free(c);
}

// ---- List -----------------------------------------------------------------

TEST(List, NewestObjectIsIndexZero)
{
    int a, b, c;
    List *l = List_New();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(List_Count(l), 0);
    EXPECT_EQ(List_ObjectAt(l, 0), nullptr);
    List_AddObject(l, &a);
    List_AddObject(l, &b);
    List_AddObject(l, &c);
    EXPECT_EQ(List_Count(l), 3);
    EXPECT_EQ(List_ObjectAt(l, 0), &c);
    EXPECT_EQ(List_ObjectAt(l, 1), &b);
    EXPECT_EQ(List_ObjectAt(l, 2), &a);
    // An index outside the list gives null instead of failing.
    EXPECT_EQ(List_ObjectAt(l, 3), nullptr);
    EXPECT_EQ(List_ObjectAt(l, -1), nullptr);
    EXPECT_EQ(List_IndexOf(l, &c), 0);
    EXPECT_EQ(List_IndexOf(l, &a), 2);
    EXPECT_EQ(List_IndexOf(l, NULL), -1);
    // Last means the newest, at index 0, and first means the oldest, so removing &c and then &a
    // leaves &b.
    EXPECT_EQ(List_RemoveLastObject(l), &c);
    EXPECT_EQ(List_RemoveFirstObject(l), &a);
    EXPECT_EQ(List_Count(l), 1);
    EXPECT_EQ(List_RemoveFirstObject(l), &b);
    EXPECT_EQ(List_RemoveFirstObject(l), nullptr);
    EXPECT_EQ(List_RemoveLastObject(l), nullptr);
    EXPECT_EQ(List_Count(l), 0);
    List_Free(l);
}

TEST(List, RemoveObjectTakesTheNewestCell)
{
    int a, b;
    List *l = List_New();
    ASSERT_NE(l, nullptr);
    List_AddObject(l, &a);
    List_AddObject(l, &b);
    List_AddObject(l, &a);
    // From index 0 the list now reads null, &a, &b, &a. Removing &a takes the one at index 1 and
    // leaves null, &b, &a.
    List_AddObject(l, NULL); // a null object is an object like any other
    EXPECT_EQ(List_Count(l), 4);
    EXPECT_EQ(List_RemoveObject(l, &a), 1);
    EXPECT_EQ(List_Count(l), 3);
    // A stored null looks the same here as an index out of range; only the count or List_IndexOf
    // tells them apart.
    EXPECT_EQ(List_ObjectAt(l, 0), nullptr);
    EXPECT_EQ(List_ObjectAt(l, 1), &b);
    EXPECT_EQ(List_ObjectAt(l, 2), &a);
    EXPECT_EQ(List_IndexOf(l, &a), 2);
    EXPECT_EQ(List_IndexOf(l, NULL), 0);
    EXPECT_EQ(List_RemoveObject(l, NULL), 1);
    EXPECT_EQ(List_RemoveObject(l, &a), 1);
    EXPECT_EQ(List_RemoveObject(l, &a), 0);
    EXPECT_EQ(List_Count(l), 1);
    EXPECT_EQ(List_ObjectAt(l, 0), &b);
    List_Free(l); // frees the remaining cell, not the object
}

TEST(List, NoListAndAllocationFailure)
{
    int a;
    EXPECT_EQ(List_Count(NULL), 0);
    List_AddObject(NULL, &a);
    EXPECT_EQ(List_RemoveObject(NULL, &a), 0);
    EXPECT_EQ(List_RemoveLastObject(NULL), nullptr);
    EXPECT_EQ(List_RemoveFirstObject(NULL), nullptr);
    EXPECT_EQ(List_IndexOf(NULL, &a), -1);
    EXPECT_EQ(List_ObjectAt(NULL, 0), nullptr);
    List_Free(NULL);
    {
        FailAfter fail(0);
        EXPECT_EQ(List_New(), nullptr);
    }
    List *l = List_New();
    ASSERT_NE(l, nullptr);
    {
        FailAfter fail(0);
        List_AddObject(l, &a);
    }
    // List_AddObject returns nothing, so the unchanged count is the only sign that the add failed.
    EXPECT_EQ(List_Count(l), 0);
    List_Free(l);
}

// Runs the same random operations on the list and on a vector and compares them after each one.
// Only 16 objects are used, so duplicates are common, and removals are drawn more often than
// additions, so the empty list comes up as well.
TEST(List, RandomAgainstAVector)
{
    std::mt19937 rng(5);
    std::vector<int> objects(16);
    std::vector<void *> model; // model[0] is the newest
    List *l = List_New();
    ASSERT_NE(l, nullptr);
    for (int op = 0; op < 3000; op++) {
        void *o = &objects[rng() % objects.size()];
        switch (rng() % 5) {
        case 0:
        case 1:
            List_AddObject(l, o);
            model.insert(model.begin(), o);
            break;
        case 2: {
            // std::find starts at the newest end, so it picks the same duplicate that
            // List_RemoveObject must take.
            std::vector<void *>::iterator it = std::find(model.begin(), model.end(), o);
            EXPECT_EQ(List_RemoveObject(l, o), it == model.end() ? 0 : 1);
            if (it != model.end()) model.erase(it);
            break;
        }
        case 3:
            EXPECT_EQ(List_RemoveLastObject(l), model.empty() ? nullptr : model.front());
            if (!model.empty()) model.erase(model.begin());
            break;
        case 4:
            EXPECT_EQ(List_RemoveFirstObject(l), model.empty() ? nullptr : model.back());
            if (!model.empty()) model.pop_back();
            break;
        }
        ASSERT_EQ(List_Count(l), (int)model.size());
        std::vector<void *>::iterator it = std::find(model.begin(), model.end(), o);
        ASSERT_EQ(List_IndexOf(l, o), it == model.end() ? -1 : (int)(it - model.begin()));
        // Compares every position, which also shows a removal that took the right object from the
        // wrong place.
        for (size_t i = 0; i < model.size(); i++) ASSERT_EQ(List_ObjectAt(l, (int)i), model[i]);
    }
    List_Free(l);
}

// ---- BTree ----------------------------------------------------------------

struct Item {
    int key;
    int seq; // insertion order
};

// Looks at the key alone, so items with equal keys count as equal and their order depends on the
// tree. Comparing instead of subtracting avoids overflow with distant keys.
int CompareItems(const void *a, const void *b)
{
    int ka = ((const Item *)a)->key, kb = ((const Item *)b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int CompareInts(const void *a, const void *b)
{
    int ka = *(const int *)a, kb = *(const int *)b;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Checks the links and the recorded depths of a subtree; gives its height.
int CheckSubtree(const BTreeNode *node, const BTreeNode *parent, int *count)
{
    // A missing child has height 0, the depth its parent must record for it.
    if (!node) return 0;
    (*count)++;
    // EXPECT is used because the ASSERT macros work only in functions that return void. The walk
    // therefore goes on after a failure and can report several.
    EXPECT_EQ(node->parent, parent);
    int left = CheckSubtree(node->left, node, count);
    int right = CheckSubtree(node->right, node, count);
    EXPECT_EQ(node->leftDepth, left);
    EXPECT_EQ(node->rightDepth, right);
    return 1 + std::max(left, right);
}

// Checks the whole tree: links, depths, node count, in-order walk sorted and
// stable. Gives the height.
int CheckTree(const BTree *tree, int expectCount)
{
    int count = 0;
    // The root is checked against a null parent, which a rotation at the top must restore.
    int height = CheckSubtree(tree->root, NULL, &count);
    EXPECT_EQ(count, expectCount);
    int walked = 0;
    const Item *prev = NULL;
    for (BTreeNode *n = BTree_Next(tree, NULL); n; n = BTree_Next(tree, n)) {
        // The objects are taken as Item, so trees of plain ints must use CheckSubtree instead.
        const Item *item = (const Item *)n->object;
        if (prev) {
            EXPECT_LE(prev->key, item->key);
            if (prev->key == item->key) {
                // Strictly less: among equal keys, the item added earlier must come first.
                EXPECT_LT(prev->seq, item->seq);
            }
        }
        prev = item;
        walked++;
    }
    // The walk follows BTree_Next while the count above follows the child links; both must reach
    // every node.
    EXPECT_EQ(walked, expectCount);
    return height;
}

TEST(BTree, EmptyTree)
{
    BTree *t = BTree_New(CompareInts);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->compare, &CompareInts);
    EXPECT_EQ(t->root, nullptr);
    EXPECT_EQ(BTree_Next(t, NULL), nullptr);
    EXPECT_EQ(BTree_Next(NULL, NULL), nullptr);
    BTree_Free(t);
    BTree_Free(NULL);
    BTree_FreeAll(NULL);
    {
        FailAfter fail(0);
        EXPECT_EQ(BTree_New(CompareInts), nullptr);
    }
}

TEST(BTree, AscendingOneToSeven)
{
    int values[7] = {1, 2, 3, 4, 5, 6, 7};
    BTree *t = BTree_New(CompareInts);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 7; i++) ASSERT_EQ(BTree_Add(t, &values[i]), 0);
    std::vector<int> walk;
    for (BTreeNode *n = BTree_Next(t, NULL); n; n = BTree_Next(t, n)) walk.push_back(*(int *)n->object);
    EXPECT_EQ(walk, std::vector<int>({1, 2, 3, 4, 5, 6, 7}));
    int count = 0;
    int height = CheckSubtree(t->root, NULL, &count);
    // Seven nodes are the most that height 3 can hold, 2^3 - 1, so a sorted tree of that height
    // must have 4 at its root.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(height, 3); // the rotations make it a perfect tree
    EXPECT_EQ(*(int *)t->root->object, 4);
    BTree_Free(t);
}

TEST(BTree, ThreeAscendingRotateOnce)
{
    int values[3] = {1, 2, 3};
    BTree *t = BTree_New(CompareInts);
    for (int i = 0; i < 3; i++) BTree_Add(t, &values[i]);
    ASSERT_NE(t->root, nullptr);
    // Comparing addresses shows that the tree keeps the caller's pointers and makes no copies, so
    // the objects must outlive it.
    EXPECT_EQ(t->root->object, &values[1]);
    EXPECT_EQ(t->root->left->object, &values[0]);
    EXPECT_EQ(t->root->right->object, &values[2]);
    EXPECT_EQ(t->root->leftDepth, 1);
    EXPECT_EQ(t->root->rightDepth, 1);
    EXPECT_EQ(t->root->parent, nullptr);
    BTree_Free(t);
}

// Fixes the shape after a single rotation. A double rotation would put 2 at the root with height
// 2, whereas here the height stays 3 and only the order of the walk is the usual one.
TEST(BTree, ZigZagGetsOneCorrectionOnly)
{
    // 1, 3, 2: the root 1 has only a right child 3, whose only child is the
    // leaf 2. One left rotation makes 3 the root with 1 on its left and 2 as
    // the right child of 1; the zig-zag rule stops there.
    int values[3] = {1, 3, 2};
    BTree *t = BTree_New(CompareInts);
    for (int i = 0; i < 3; i++) BTree_Add(t, &values[i]);
    const BTreeNode *root = t->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(*(int *)root->object, 3);
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(*(int *)root->left->object, 1);
    EXPECT_EQ(root->left->left, nullptr);
    ASSERT_NE(root->left->right, nullptr);
    EXPECT_EQ(*(int *)root->left->right->object, 2);
    // Depths of 2 and 0 are accepted as the result, so no test may demand a difference of at most
    // one.
    EXPECT_EQ(root->leftDepth, 2);
    EXPECT_EQ(root->rightDepth, 0);
    int count = 0;
    CheckSubtree(root, NULL, &count);
    EXPECT_EQ(count, 3);
    std::vector<int> walk;
    for (BTreeNode *n = BTree_Next(t, NULL); n; n = BTree_Next(t, n)) walk.push_back(*(int *)n->object);
    EXPECT_EQ(walk, std::vector<int>({1, 2, 3}));
    BTree_Free(t);

    // The mirror: 3, 1, 2.
    int mirror[3] = {3, 1, 2};
    t = BTree_New(CompareInts);
    for (int i = 0; i < 3; i++) BTree_Add(t, &mirror[i]);
    // 1 becomes the root with 3 on its right, and 2 hangs to the left of 3.
    EXPECT_EQ(*(int *)t->root->object, 1);
    EXPECT_EQ(t->root->left, nullptr);
    ASSERT_NE(t->root->right, nullptr);
    EXPECT_EQ(*(int *)t->root->right->object, 3);
    ASSERT_NE(t->root->right->left, nullptr);
    EXPECT_EQ(*(int *)t->root->right->left->object, 2);
    BTree_Free(t);
}

TEST(BTree, EqualObjectsKeepInsertionOrder)
{
    std::vector<Item> items;
    // All items are in the vector before the first BTree_Add, because a later push_back could move
    // them and leave the tree with dangling pointers.
    for (int i = 0; i < 50; i++) items.push_back({i % 3, i});
    BTree *t = BTree_New(CompareItems);
    ASSERT_NE(t, nullptr);
    for (Item &item : items) ASSERT_EQ(BTree_Add(t, &item), 0);
    std::vector<int> seqs;
    for (BTreeNode *n = BTree_Next(t, NULL); n; n = BTree_Next(t, n)) seqs.push_back(((Item *)n->object)->seq);
    std::vector<int> expect;
    // Builds the expected order key by key: 0, 3, ... 48 for key 0, then 1, 4, ... 49, then 2, 5,
    // ... 47.
    for (int k = 0; k < 3; k++)
        for (int i = k; i < 50; i += 3) expect.push_back(i);
    EXPECT_EQ(seqs, expect);
    CheckTree(t, 50);
    BTree_Free(t);

    // All equal.
    t = BTree_New(CompareItems);
    std::vector<Item> same;
    // With a single key the comparison gives no help, so only the insertion rule and rotations
    // that preserve order can keep the sequence.
    for (int i = 0; i < 100; i++) same.push_back({7, i});
    for (Item &item : same) BTree_Add(t, &item);
    int i = 0;
    for (BTreeNode *n = BTree_Next(t, NULL); n; n = BTree_Next(t, n), i++) EXPECT_EQ(((Item *)n->object)->seq, i);
    EXPECT_EQ(i, 100);
    BTree_Free(t);
}

TEST(BTree, FailedAddLeavesTheTreeUnchanged)
{
    // Adding 2 first gives a balanced tree without rotation, and 4 would then go below 3.
    int values[3] = {2, 1, 3};
    BTree *t = BTree_New(CompareInts);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; i++) BTree_Add(t, &values[i]);
    BTreeNode *root = t->root;
    int extra = 4;
    {
        FailAfter fail(0);
        EXPECT_EQ(BTree_Add(t, &extra), -1);
    }
    EXPECT_EQ(t->root, root);
    int count = 0;
    // The height and depths must still describe three nodes; a depth raised along the path before
    // the failed allocation would show here.
    EXPECT_EQ(CheckSubtree(t->root, NULL, &count), 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(root->rightDepth, 1);
    EXPECT_EQ(BTree_Add(NULL, &extra), -1);
    BTree_Free(t);
}

TEST(BTree, FreeAllFreesTheObjects)
{
    BTree *t = BTree_New(CompareItems);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 200; i++) {
        // The objects come from Mem_Alloc because BTree_FreeAll releases them together with the
        // nodes; items in a vector or on the stack could not be used.
        Item *item = (Item *)Mem_Alloc(sizeof(Item));
        ASSERT_NE(item, nullptr);
        // 101 is prime, so the first 101 keys all differ and the other 99 repeat earlier ones,
        // which mixes unique and equal keys.
        item->key = (i * 37) % 101;
        item->seq = i;
        ASSERT_EQ(BTree_Add(t, item), 0);
    }
    CheckTree(t, 200);
    BTree_FreeAll(t); // LeakSanitizer reports any object left behind
}

// Height bound for the randomized checks. Single rotations with at most
// seven corrections per insertion, and the zig-zag stop, keep the tree
// roughly balanced; twice the height of a perfect tree is ample.
int HeightBound(int n)
{
    // For 1500 objects log2(1501) is about 10.6, rounded up to 11, so the bound is 23; for 4096 it
    // is 27.
    return 2 * (int)ceil(log2((double)n + 1)) + 1;
}

// Adds the keys in the given order, checks the tree as it grows and finally compares the walk with
// a stable sort. All items are stored before the first add so that their addresses stay fixed.
void RunRandomTree(const char *name, std::vector<int> keys, bool checkEvery)
{
    SCOPED_TRACE(name);
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); i++) items.push_back({keys[i], (int)i});
    BTree *t = BTree_New(CompareItems);
    ASSERT_NE(t, nullptr);
    int worst = 0;
    for (size_t i = 0; i < items.size(); i++) {
        ASSERT_EQ(BTree_Add(t, &items[i]), 0);
        int n = (int)i + 1;
        // A full check visits every node, so long runs do it only at powers of two and at the end:
        // 8 & 7 is 0, while 12 & 11 is 8.
        if (checkEvery || n == (int)items.size() || (n & (n - 1)) == 0) {
            int height = CheckTree(t, n);
            worst = std::max(worst, height);
            ASSERT_LE(height, HeightBound(n)) << "after " << n << " objects";
            // CheckTree reports through EXPECT and returns normally, so without this stop a broken
            // tree would repeat its failures at later checks.
            if (::testing::Test::HasFailure()) break;
        }
    }
    // The walk gives exactly the stable sort of the input.
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
    size_t i = 0;
    for (BTreeNode *n = BTree_Next(t, NULL); n; n = BTree_Next(t, n), i++) {
        // Keeps a walk that is too long from indexing past the sorted items; one that is too short
        // is caught by the count below.
        ASSERT_LT(i, sorted.size());
        ASSERT_EQ(((Item *)n->object)->seq, sorted[i].seq);
    }
    EXPECT_EQ(i, sorted.size());
    BTree_Free(t);
}

TEST(BTree, RandomizedSortedStableAndBalanced)
{
    for (uint32_t seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        std::vector<int> keys;
        // Even seeds draw 1500 keys from only 20 values, about 75 of each.
        int range = seed % 2 ? 1000000 : 20; // many equal keys in half the runs
        for (int i = 0; i < 1500; i++) keys.push_back((int)(rng() % (uint32_t)range));
        // Seeds 1 and 2 are checked after every insertion, which gives one run of each key range.
        RunRandomTree(("random seed " + std::to_string(seed)).c_str(), keys, seed <= 2);
    }
    std::vector<int> ascending, descending, organ, sawtooth;
    for (int i = 0; i < 4096; i++) {
        ascending.push_back(i);
        descending.push_back(4096 - i);
        // Gives 10000, 1, 9998, 3 and so on: high and low keys take turns closing in on the
        // middle, so each new key lands between the previous two.
        organ.push_back(i % 2 ? i : 10000 - i);
        // Repeats 0 to 63 in rising runs, so each key occurs 64 times.
        sawtooth.push_back(i % 64);
    }
    RunRandomTree("ascending", ascending, false);
    RunRandomTree("descending", descending, false);
    RunRandomTree("organ pipe", organ, false);
    RunRandomTree("sawtooth", sawtooth, false);
}

} // namespace
