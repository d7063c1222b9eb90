#pragma once
// The pages to stamp, as the Global page chooses them and as the engine's
// stamp page range option reads them.

// Choices of the Global page's page-range radio buttons, in their order.
enum PageChoice : int {
    kPagesAll = 0,
    kPagesOne = 1,      // "Page" n
    kPagesFromTo = 2,   // "From Page" a "To" b
    kPagesOdd = 3,
    kPagesEven = 4,
    kPagesFirst = 5,
    kPagesLast = 6,
};

// mode: the kind of choice (0 all, 1 a run of pages, 3 odd, 4 even, 5 last);
// first, second: the pair handed to the engine's stamp page range option as
// it reads them: (-1, -1) pages 1, 3, 5 ...; (-2, -2) pages 2, 4, 6 ...;
// (-3, -3) the last page; otherwise the first page and the number of pages
// from there (0: to the end).
struct StampPageRange {
    int mode = 0;
    int first = 0;
    int second = 0;
    bool operator==(const StampPageRange&) const = default;
};

// The range of a page choice with the values of the page edits.  Page
// numbers below 1 count as 1; a "From" above its "To" takes the pages between
// the two.
StampPageRange PageRangeForChoice(int choice, int pageNumber, int fromPage, int toPage);
