// The order of the thumbnail crew: the view first, then by distance, below before above.
#include "gallery/thumbnailorder.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace pv {
namespace {

std::vector<int> take(ThumbnailOrder& order, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(order.next());
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ThumbnailOrder, WithoutAMoveTheOrderIsTheNumbers) {
    for (int count : {0, 1, 3, 5, 6, 15, 16, 601}) {
        SCOPED_TRACE(count);
        ThumbnailOrder order(count);
        EXPECT_EQ(take(order, count), range(1, count));
        EXPECT_EQ(order.next(), 0) << "each cell once";
        EXPECT_EQ(order.next(), 0);
    }
    // The view at the first rows, as the gallery shows it before any scrolling.
    ThumbnailOrder order(40);
    order.setView(1, 15);
    EXPECT_EQ(take(order, 40), range(1, 40));
}

TEST(ThumbnailOrder, TheViewFirstThenBelowBeforeAbove) {
    struct Case {
        const char* what;
        int count;
        int first, last; // the view
        std::vector<int> expected;
    } cases[] = {
        // Rows of five: the view is rows 4 to 5 (cells 21 to 30) of 50.
        {"middle", 50, 21, 30,
         joined({range(21, 30), range(31, 35), range(16, 20), range(36, 40), range(11, 15),
                 range(41, 45), range(6, 10), range(46, 50), range(1, 5)})},
        // Nothing below: the rows above from the nearest, each from its left end.
        {"last rows", 23, 16, 23,
         joined({range(16, 23), range(11, 15), range(6, 10), range(1, 5)})},
        // Nothing above: the numbers.
        {"first rows", 23, 1, 15, range(1, 23)},
        // The row below, then the row above at the same distance, then the rest below.
        {"near the top", 40, 6, 10,
         joined({range(6, 10), range(11, 15), range(1, 5), range(16, 40)})},
        // A view past the last cell is cut at it.
        {"view past the end", 12, 11, 20, joined({range(11, 12), range(6, 10), range(1, 5)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThumbnailOrder order(c.count);
        order.setView(c.first, c.last);
        EXPECT_EQ(take(order, c.count), c.expected);
        EXPECT_EQ(order.next(), 0);
    }
}

TEST(ThumbnailOrder, AMoveCountsForTheNextCellAndNothingComesTwice) {
    ThumbnailOrder order(100);
    EXPECT_EQ(take(order, 7), range(1, 7));
    order.setView(81, 95); // scrolled far down
    EXPECT_EQ(take(order, 15), range(81, 95));
    // Row 19 below (96..100) before row 15 above (76..80).
    EXPECT_EQ(take(order, 10), joined({range(96, 100), range(76, 80)}));
    order.setView(1, 15); // back to the top: 1 to 7 are taken already
    EXPECT_EQ(take(order, 8), range(8, 15));
    std::vector<int> rest = take(order, 100 - 7 - 15 - 10 - 8);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, joined({range(16, 75)}));
    EXPECT_EQ(order.next(), 0);
    // A view without cells is ignored.
    ThumbnailOrder other(10);
    other.setView(11, 20);
    other.setView(0, 0);
    EXPECT_EQ(take(other, 10), range(1, 10));
}

// Ten takers and a view that keeps moving: every cell exactly once.
TEST(ThumbnailOrder, TenThreadsShareTheCells) {
    constexpr int count = 20000;
    ThumbnailOrder order(count);
    std::vector<std::atomic<int>> seen(count + 1);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; !done.load(); i = (i + 997) % count)
            order.setView(i / 5 * 5 + 1, i / 5 * 5 + 15);
    });
    std::vector<std::thread> takers;
    for (int t = 0; t < 10; ++t)
        takers.emplace_back([&] {
            while (const int n = order.next())
                seen[static_cast<std::size_t>(n)].fetch_add(1);
        });
    for (auto& t : takers)
        t.join();
    done = true;
    mover.join();
    for (int n = 1; n <= count; ++n)
        ASSERT_EQ(seen[static_cast<std::size_t>(n)].load(), 1) << n;
}

} // namespace
} // namespace pv
