#include <gtest/gtest.h>

#include "app/page_range.h"

// The pair handed to the engine reads, at the engine, as the pages the user
// chose: (-2, -2) odd pages, (-1, -1) even pages, (-3, -3) the last page,
// else the first page and a page count (0: to the end).
TEST(PageRange, ChoicesGiveWhatTheEngineReads)
{
    struct Case {
        int choice, page, from, to;
        StampPageRange want;
    };
    const Case cases[] = {
        {kPagesAll, 7, 3, 5, {0, 0, 0}},
        {kPagesOne, 7, 3, 5, {1, 7, 1}},
        {kPagesOne, 0, 3, 5, {1, 1, 1}},
        {kPagesFromTo, 7, 3, 5, {1, 3, 3}},        // pages 3, 4, 5
        {kPagesFromTo, 7, 4, 4, {1, 4, 1}},
        {kPagesFromTo, 7, 5, 3, {1, 3, 3}},        // reversed: the same pages
        {kPagesFromTo, 7, 0, 2, {1, 1, 2}},
        {kPagesFromTo, 7, 1, 2147483647, {1, 1, 2147483647}},
        {kPagesOdd, 7, 3, 5, {3, -2, -2}},
        {kPagesEven, 7, 3, 5, {4, -1, -1}},
        {kPagesFirst, 7, 3, 5, {1, 1, 1}},
        {kPagesLast, 7, 3, 5, {5, -3, -3}},
        {9, 7, 3, 5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        StampPageRange got = PageRangeForChoice(c.choice, c.page, c.from, c.to);
        EXPECT_EQ(c.want, got) << "choice " << c.choice << " page " << c.page << " from "
                               << c.from << " to " << c.to << ": got {" << got.mode << ", "
                               << got.first << ", " << got.second << "}";
    }
}
