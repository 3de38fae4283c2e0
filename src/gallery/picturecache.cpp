#include "gallery/picturecache.h"

#include <algorithm>
#include <utility>

namespace pv {

PictureCache::PictureCache(std::size_t budgetBytes)
    : cache_(static_cast<qsizetype>(std::max<std::size_t>(budgetBytes, 1))) {}

QImage PictureCache::find(const void* owner) {
    const QImage* image = cache_.object(owner); // moves it to the front
    return image ? *image : QImage();
}

void PictureCache::insert(const void* owner, QImage image) {
    // QCache makes room before it lets go of what `owner` had, and refuses anything above
    // the whole budget: the old entry goes first, and a picture above the budget counts as
    // the whole budget, so that it stays alone.
    cache_.remove(owner);
    const qsizetype cost = std::min<qsizetype>(image.sizeInBytes(), cache_.maxCost());
    cache_.insert(owner, new QImage(std::move(image)), cost);
}

void PictureCache::erase(const void* owner) {
    cache_.remove(owner);
}

PictureCache& PictureCache::canvases() {
    // Some 100 cells' worth of 150 x 143 pictures: the view and half a dozen screens around
    // it. The rest is read back from the thumbnail store and decoded when painted again.
    static PictureCache cache(8u << 20);
    return cache;
}

} // namespace pv
