#include "core/mem.h"

#include <gtest/gtest.h>

TEST(Mem, FailAfterCountsSuccessfulAllocations)
{
    Mem_FailAfter(2);
    void *a = Mem_Alloc(8);
    void *b = Mem_Calloc(2, 8);
    void *c = Mem_Alloc(8);
    void *d = Mem_Realloc(nullptr, 8);
    Mem_FailAfter(-1);
    void *e = Mem_Alloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_NE(e, nullptr);
    Mem_Free(a);
    Mem_Free(b);
    Mem_Free(e);
}
