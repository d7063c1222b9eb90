/*
 * Turns the radio choice and page edits of the Global page into a StampPageRange.
 */
#include "app/page_range.h"

#include <algorithm>
#include <utility>

StampPageRange PageRangeForChoice(int choice, int pageNumber, int fromPage, int toPage)
{
    switch (choice) {
    case kPagesOne:
        return {1, std::max(pageNumber, 1), 1};
    case kPagesFromTo: {
        int a = std::max(fromPage, 1);
        int b = std::max(toPage, 1);
        // From 7 to 3 is swapped to 3 and 7 and gives {1, 3, 5}: five pages from page 3.
        if (b < a)
            std::swap(a, b);
        return {1, a, b - a + 1};   // both at least 1: no overflow
    }
    case kPagesOdd:
        return {3, -1, -1};
    case kPagesEven:
        return {4, -2, -2};
    case kPagesFirst:
        return {1, 1, 1};
    case kPagesLast:
        return {5, -3, -3};
    default:
        return {0, 0, 0};
    }
}
