/*
 * Hands out cells 1 to count, each once, under a mutex so that fetches on any thread can call
 * next() while the window thread moves the view. Taken cells are skipped through two link arrays,
 * shortened as they are walked.
 */
#include "gallery/thumbnailorder.h"

#include <algorithm>
#include <numeric>

namespace pv {

ThumbnailOrder::ThumbnailOrder(std::int32_t count, int columns)
    : count_(std::max(count, 0)), columns_(std::max(columns, 1)), viewFirst_(1),
      viewLast_(std::min(count_, columns_)) {
    // Every slot starts pointing at itself, meaning free. The two end slots are never taken, so
    // walks stop there.
    const auto slots = static_cast<std::size_t>(count_) + 2; // 0 and count + 1 stand for none
    after_.resize(slots);
    before_.resize(slots);
    std::iota(after_.begin(), after_.end(), 0);
    std::iota(before_.begin(), before_.end(), 0);
}

void ThumbnailOrder::setView(std::int32_t first, std::int32_t last) {
    first = std::max(first, 1);
    last = std::min(last, count_);
    if (first > last)
        return;
    std::lock_guard lock(mutex_);
    viewFirst_ = first;
    viewLast_ = last;
}

std::int32_t ThumbnailOrder::freeFrom(std::int32_t cell) {
    std::int32_t i = cell;
    while (after_[static_cast<std::size_t>(i)] != i) {
        auto& link = after_[static_cast<std::size_t>(i)];
        link = after_[static_cast<std::size_t>(link)]; // halve the path while walking it
        i = link;
    }
    return i;
}

std::int32_t ThumbnailOrder::freeUpTo(std::int32_t cell) {
    std::int32_t i = cell;
    while (before_[static_cast<std::size_t>(i)] != i) {
        auto& link = before_[static_cast<std::size_t>(i)];
        link = before_[static_cast<std::size_t>(link)];
        i = link;
    }
    return i;
}

void ThumbnailOrder::take(std::int32_t cell) {
    // Pointing past itself in both directions is what marks a cell taken.
    after_[static_cast<std::size_t>(cell)] = cell + 1;
    before_[static_cast<std::size_t>(cell)] = cell - 1;
}

std::int32_t ThumbnailOrder::next() {
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return 0;
    // In view, or else the nearest row below it.
    const std::int32_t below = freeFrom(viewFirst_);
    if (below <= viewLast_) {
        take(below);
        return below;
    }
    const std::int32_t above = freeUpTo(viewFirst_ - 1);
    const bool hasBelow = below <= count_;
    const bool hasAbove = above >= 1;
    if (!hasBelow && !hasAbove)
        return 0;
    std::int32_t cell = below;
    // Ties go below. With 5 columns and cells 11 to 15 in view and taken, rows 3 and 1 are both
    // one row away, so 16 comes first. Once row 3 is taken, row 1 is nearer than row 4, so cell 6
    // follows.
    if (!hasBelow || (hasAbove && row(viewFirst_) - row(above) < row(below) - row(viewLast_))) {
        // The row above, from its left end.
        cell = freeFrom(row(above) * columns_ + 1);
    }
    take(cell);
    return cell;
}

} // namespace pv
