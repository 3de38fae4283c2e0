// The decoded pictures of the canvases that were painted last. A canvas keeps only the
// compressed bytes of its picture; what it draws is decoded on demand and kept here within
// a byte budget, so that an album of tens of thousands of thumbnails costs what its files
// cost, plus the pictures in and near the view.
#pragma once

#include <QCache>
#include <QImage>
#include <cstddef>

namespace pv {

class PictureCache {
public:
    explicit PictureCache(std::size_t budgetBytes);

    // The picture kept for `owner`, now the most recently used; null when none is kept.
    QImage find(const void* owner);
    // Keeps `image` for `owner` (replacing what it had) and lets go of the least recently
    // used pictures until the budget holds again; the newest one always stays.
    void insert(const void* owner, QImage image);
    void erase(const void* owner);

    std::size_t bytes() const { return static_cast<std::size_t>(cache_.totalCost()); }
    std::size_t size() const { return static_cast<std::size_t>(cache_.size()); }

    // The cache of the window thread's canvases.
    static PictureCache& canvases();

private:
    QCache<const void*, QImage> cache_; // cost: bytes
};

} // namespace pv
