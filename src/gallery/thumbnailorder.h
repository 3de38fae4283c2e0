// The order in which the thumbnail crew takes its cells: the cells in view first, then the
// rest by their distance in rows from the view, a row below before a row above at the same
// distance, each row from left to right. The view can move while the crew runs; the next
// cell taken follows it at once. Without a move the order is 1, 2, 3, ... Every cell is
// handed out once.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace pv {

class ThumbnailOrder {
public:
    // Cells 1 to `count`, in rows of `columns`; the view starts at the first row.
    explicit ThumbnailOrder(std::int32_t count, int columns = 5);

    // Window thread: the cells from `first` to `last` (whole rows) are in view. Ignored when
    // the range holds no cell.
    void setView(std::int32_t first, std::int32_t last);
    // Any thread: the cell to fetch next, now taken; 0 when every cell has been.
    std::int32_t next();

private:
    std::int32_t row(std::int32_t cell) const { return (cell - 1) / columns_; }
    // The first cell not yet taken at or after `cell` (count + 1 when none), and the last at
    // or before it (0 when none).
    std::int32_t freeFrom(std::int32_t cell);
    std::int32_t freeUpTo(std::int32_t cell);
    void take(std::int32_t cell);

    std::mutex mutex_;
    const std::int32_t count_;
    const int columns_;
    std::int32_t viewFirst_, viewLast_;
    // Skip lists over taken cells, shortened as they are walked: after_[i] leads to the
    // first free cell at or after i, before_[i] to the last at or before i.
    std::vector<std::int32_t> after_, before_;
};

} // namespace pv
