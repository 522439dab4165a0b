// The certificate manager's word list: order, the cursor across moves and
// removals, finds and positions.
#include "ssl/certwordlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uintptr_t> Words(const CertWordList *list)
{
    std::vector<uintptr_t> words;
    uintptr_t w;
    for (size_t i = 0; CertWordList_At(list, i, &w); i++) words.push_back(w);
    return words;
}

// The list walked backwards from the last element through the links.
std::vector<uintptr_t> Backwards(const CertWordList *list)
{
    std::vector<uintptr_t> words;
    for (const CertWordNode *n = list->last; n; n = n->prev) words.insert(words.begin(), n->word);
    return words;
}

} // namespace

TEST(CertWordList, AppendFindRemoveKeepTheLinks)
{
    CertWordList *list = CertWordList_Create();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, CertWordList_Count(list));
    for (uintptr_t w : {10, 20, 30, 20, 40}) ASSERT_EQ(1, CertWordList_Append(list, w));
    EXPECT_EQ(5u, CertWordList_Count(list));
    EXPECT_EQ((std::vector<uintptr_t>{10, 20, 30, 20, 40}), Words(list));

    // Removal takes the first match only, at the front, middle and end.
    struct Step {
        uintptr_t word;
        int removed;
        std::vector<uintptr_t> after;
    } steps[] = {
        {20, 1, {10, 30, 20, 40}}, {99, 0, {10, 30, 20, 40}}, {10, 1, {30, 20, 40}},
        {40, 1, {30, 20}},         {20, 1, {30}},             {30, 1, {}},
        {30, 0, {}},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(s.removed, CertWordList_Remove(list, s.word)) << s.word;
        EXPECT_EQ(s.after, Words(list)) << s.word;
        EXPECT_EQ(s.after, Backwards(list)) << s.word;
        EXPECT_EQ(s.after.size(), CertWordList_Count(list));
    }
    EXPECT_EQ(nullptr, list->first);
    EXPECT_EQ(nullptr, list->last);
    // Emptied lists take new words.
    ASSERT_EQ(1, CertWordList_Append(list, 7));
    EXPECT_EQ((std::vector<uintptr_t>{7}), Backwards(list));
    CertWordList_Free(list);
}

TEST(CertWordList, CursorMoves)
{
    CertWordList *list = CertWordList_Create();
    ASSERT_NE(nullptr, list);
    uintptr_t w = 0;
    // Nothing to move to in an empty list.
    EXPECT_EQ(0, CertWordList_First(list, &w));
    EXPECT_EQ(0, CertWordList_Next(list, &w));
    EXPECT_EQ(0, CertWordList_Previous(list, &w));
    for (uintptr_t v : {1, 2, 3, 4}) CertWordList_Append(list, v);

    // Without a cursor Next starts at the front and Previous at the back.
    EXPECT_EQ(1, CertWordList_Next(list, &w));
    EXPECT_EQ(1u, w);
    list->cursor = nullptr;
    EXPECT_EQ(1, CertWordList_Previous(list, &w));
    EXPECT_EQ(4u, w);

    // A walk that runs off either end stays on the end element.
    std::vector<uintptr_t> seen;
    ASSERT_EQ(1, CertWordList_First(list, &w));
    seen.push_back(w);
    while (CertWordList_Next(list, &w)) seen.push_back(w);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4}), seen);
    EXPECT_EQ(4u, list->cursor->word);
    EXPECT_EQ(1, CertWordList_Previous(list, &w));
    EXPECT_EQ(3u, w);
    ASSERT_EQ(1, CertWordList_First(list, nullptr));
    EXPECT_EQ(0, CertWordList_Previous(list, &w));
    EXPECT_EQ(1u, list->cursor->word);

    // Find moves the cursor; a miss leaves it.
    EXPECT_EQ(1, CertWordList_Find(list, 3));
    EXPECT_EQ(3u, list->cursor->word);
    EXPECT_EQ(0, CertWordList_Find(list, 9));
    EXPECT_EQ(3u, list->cursor->word);
    // Removing the cursor's element moves it on, or back at the end.
    EXPECT_EQ(1, CertWordList_Remove(list, 3));
    EXPECT_EQ(4u, list->cursor->word);
    EXPECT_EQ(1, CertWordList_Remove(list, 4));
    EXPECT_EQ(2u, list->cursor->word);
    // Removing another element leaves it.
    EXPECT_EQ(1, CertWordList_Remove(list, 1));
    EXPECT_EQ(2u, list->cursor->word);
    EXPECT_EQ(1, CertWordList_Remove(list, 2));
    EXPECT_EQ(nullptr, list->cursor);
    EXPECT_EQ(0, CertWordList_Next(list, &w));
    CertWordList_Free(list);
}

TEST(CertWordList, PositionsAndNullLists)
{
    CertWordList *list = CertWordList_Create();
    ASSERT_NE(nullptr, list);
    for (uintptr_t v : {5, 6, 7}) CertWordList_Append(list, v);
    uintptr_t w = 0;
    EXPECT_EQ(1, CertWordList_At(list, 2, &w));
    EXPECT_EQ(7u, w);
    EXPECT_EQ(0, CertWordList_At(list, 3, &w));
    EXPECT_EQ(nullptr, list->cursor); // positions do not move it
    CertWordList_Free(list);

    EXPECT_EQ(0, CertWordList_Append(nullptr, 1));
    EXPECT_EQ(0, CertWordList_Find(nullptr, 1));
    EXPECT_EQ(0, CertWordList_Remove(nullptr, 1));
    EXPECT_EQ(0, CertWordList_First(nullptr, &w));
    EXPECT_EQ(0, CertWordList_Last(nullptr, &w));
    EXPECT_EQ(0, CertWordList_Next(nullptr, &w));
    EXPECT_EQ(0, CertWordList_Previous(nullptr, &w));
    EXPECT_EQ(0u, CertWordList_Count(nullptr));
    EXPECT_EQ(0, CertWordList_At(nullptr, 0, &w));
    CertWordList_Free(nullptr);
}
