#include <gtest/gtest.h>

#include "app/page_range.h"
#include "pdf/zent_internal.h"

#include <vector>

// The pair handed to the engine reads, at the engine, as the pages the user
// chose: (-1, -1) odd pages, (-2, -2) even pages, (-3, -3) the last page,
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
        {kPagesOdd, 7, 3, 5, {3, -1, -1}},
        {kPagesEven, 7, 3, 5, {4, -2, -2}},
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

// The pages the engine selects with the pair are the pages the user chose.
TEST(PageRange, EngineStampsThePagesChosen)
{
    const int pageCount = 7;
    struct Case {
        int choice, page, from, to;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {kPagesAll, 1, 1, 1, {1, 2, 3, 4, 5, 6, 7}},
        {kPagesOne, 4, 1, 1, {4}},
        {kPagesFromTo, 1, 2, 5, {2, 3, 4, 5}},
        {kPagesFromTo, 1, 6, 3, {3, 4, 5, 6}},
        {kPagesOdd, 1, 1, 1, {1, 3, 5, 7}},
        {kPagesEven, 1, 1, 1, {2, 4, 6}},
        {kPagesFirst, 1, 1, 1, {1}},
        {kPagesLast, 1, 1, 1, {7}},
    };
    for (const Case& c : cases) {
        StampPageRange r = PageRangeForChoice(c.choice, c.page, c.from, c.to);
        std::vector<int> got;
        for (int index = 0; index < pageCount; ++index)
            if (zentStampOnPage(index, pageCount, r.first, r.second))
                got.push_back(index + 1);
        EXPECT_EQ(c.pages, got) << "choice " << c.choice;
    }
}
