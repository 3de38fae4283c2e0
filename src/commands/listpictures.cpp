#include "commands/listpictures.h"

#include "catalogue/listingfetch.h"
#include "catalogue/photolisting.h"
#include "commands/commandguard.h"
#include "commands/downloadcommands.h"
#include "commands/listalbums.h"
#include "core/appstate.h"
#include "core/crew.h"
#include "core/qtext.h"
#include "core/settings.h"
#include "core/statustext.h"
#include "core/windowport.h"
#include "gallery/gallery.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"

#include <algorithm>
#include <climits>

namespace pv {

namespace {

// Keeps the first `limit` picture records of the listing; the number left out.
std::size_t keepRecords(std::size_t limit) {
    ApplicationState& s = appState();
    const std::size_t found = s.pictureSourceMatches.size();
    if (found <= limit)
        return 0;
    s.pictureSourceMatches.resize(limit);
    s.thumbnailUrls.resize(limit);
    s.pictureUrls.resize(limit);
    s.pictureSizes.resize(limit);
    s.pictureNames.resize(limit);
    return found - limit;
}

// One step per page, per record and per cell.
int progressMaximum(std::int64_t pages, std::int64_t records, std::int64_t cells) {
    const std::int64_t sum =
        pages + std::max<std::int64_t>(records, 0) + std::max<std::int64_t>(cells, 0);
    return static_cast<int>(std::min<std::int64_t>(sum, INT32_MAX));
}

} // namespace

void listPictures() {
    ApplicationState& s = appState();
    if (!CommandGuard::mayStart())
        return;
    MainWindow* w = mainWindow();
    WindowPort& port = windowPort();

    // A stop here leaves the previous gallery as it is, scrolled where it was.
    const int selected = w->albumCombo->currentIndex();
    if (selected < 0)
        return;
    if (w->albumCombo->itemData(selected).toInt() == 0) {
        port.showMessage(gbk(messages::albumEmpty));
        return;
    }
    // The album is fixed here, whatever the drop-down shows while the pages arrive.
    const auto k = static_cast<std::size_t>(selected + 1);
    if (k > s.albumUrls.size())
        return;
    CommandGuard guard(Command::listPictures);
    forgetFailedPictures(); // they belong to the previous listing
    Gallery& gallery = *w->gallery();
    gallery.reset();

    s.galleryReplacing = true;
    gallery.destroyCells();
    s.thumbnailUrls.clear();
    s.pictureUrls.clear();
    s.pictureSizes.clear();
    s.pictureNames.clear();
    s.pageSections.clear();

    const Text albumUrl = s.albumUrls[k - 1];
    const std::int32_t cellLimit = settings().galleryCellLimit;
    if (!openListing(albumUrl)) {
        // Nothing answered: an empty gallery rather than cells that can never fill, and the
        // user told why.
        s.photoCount = 0;
        s.busy = 1;
        gallery.build();
        s.galleryReplacing = false;
        endUnreachable(guard, albumUrl);
        return;
    }
    s.photoCount = std::min(integerValue(s.albumCounts[k - 1]), cellLimit);
    port.setProgressMaximum(progressMaximum(s.pageCount, s.photoCount, s.photoCount));
    s.busy = 1;
    fetchListingSections(Listing::pictures);

    searchPictureFields();
    const std::size_t leftOut = keepRecords(static_cast<std::size_t>(cellLimit));

    // One cell per record and at least the declared count. The bar is set for the records
    // and cells there will be before the record crew runs: a step past the maximum would be
    // lost, and the bar would end short of full.
    const auto records = static_cast<std::int32_t>(s.pictureSourceMatches.size());
    if (records > s.photoCount || s.photoCount < 0) {
        const std::int32_t declared = std::max(s.photoCount, 0);
        s.photoCount = std::max(records, declared);
        port.setProgressMaximum(progressMaximum(s.pageCount, records, s.photoCount));
    }
    runCrew(pictureRecordWorker);
    gallery.build();
    s.galleryReplacing = false;
    // The status line counts the thumbnails as they arrive, five times a second at most.
    const auto thumbnails = static_cast<int>(s.pictureUrls.size());
    StatusPacer pacer;
    port.setStatus(thumbnailStatus(0, thumbnails));
    const auto counting = QObject::connect(&gallery, &Gallery::thumbnailArrived, [&](int loaded) {
        if (pacer.due() || loaded == thumbnails)
            port.setStatus(thumbnailStatus(loaded, thumbnails));
    });
    gallery.loadThumbnails();
    QObject::disconnect(counting);
    port.setStatus(picturesFoundStatus(records));
    // The listing ends with the thumbnails; what was left out is told after that.
    guard.finish();
    if (leftOut > 0)
        port.showMessage(gbk(messages::tooManyPicturesPrefix) + decimal(cellLimit) +
                         gbk(messages::tooManyPicturesMiddle) +
                         decimal(static_cast<std::int64_t>(leftOut)) +
                         gbk(messages::tooManyPicturesSuffix));
}

} // namespace pv
