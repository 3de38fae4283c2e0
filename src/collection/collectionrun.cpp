/*
 * Saves a member's chosen albums one after another. Folder names are fixed over every album with
 * pictures. A ListingReader reads all the chosen listings while earlier albums save, and each
 * album in turn is taken from it, turned into full-size addresses and saved by a DownloadRun.
 * stop() may come from another thread, so both objects are published under runningLock_ and stop_
 * is checked again after each is published.
 */
#include "collection/collectionrun.h"

#include "catalogue/listingfetch.h"
#include "catalogue/listingreader.h"
#include "catalogue/photolisting.h"
#include "collection/albumfolders.h"
#include "core/diskpath.h"
#include "core/statustext.h"
#include "core/windowport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace pv {

namespace {

using Clock = std::chrono::steady_clock;

int clampedInt(std::int64_t n) {
    // Clamps to 0..INT_MAX, so 3,000,000,000 gives INT_MAX and a negative sum gives 0.
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX));
}

// The folder at `path`, made when missing; an existing one is used as it is.
bool makeFolder(const std::filesystem::path& path) {
    // When mkdir fails because the entry exists, the entry is accepted only if it is a folder, so
    // a file of that name gives false. errno is tested before stat runs.
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat entry;
    return errno == EEXIST && ::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// total and elapsed are not added here; run sets them from the whole run's figures.
void addCounts(DownloadCounts& into, const DownloadCounts& counts) {
    into.saved += counts.saved;
    into.alreadyThere += counts.alreadyThere;
    into.failed += counts.failed;
    into.deleted += counts.deleted;
    into.bytes += counts.bytes;
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

} // namespace

Text collectionStatusPrefix(int album, int albums, const Text& name) {
    // The Chinese parts are converted so that the whole prefix is GBK, like the name. Album 2 of 5
    // gives "相册 2/5 " + name + "：".
    return utf8ToGbk("相册 ") + decimal(album) + "/" + decimal(albums) + " " + name +
           utf8ToGbk("：");
}

CollectionRequest collectionRequest(const Text& member, const std::vector<ListedAlbum>& albums,
                                    const Text& folder, std::vector<std::size_t> chosen) {
    CollectionRequest request;
    request.member = member;
    for (const ListedAlbum& album : albums)
        request.albums.push_back({album.address, album.name, integerValue(album.count)});
    request.folder = folder;
    request.chosen = std::move(chosen);
    return request;
}

CollectionRun::CollectionRun(CollectionRequest request) : request_(std::move(request)) {}

void CollectionRun::stop() {
    // stop_ is set before the lock is taken. run checks stop_ after publishing a pointer under the
    // same lock, so each stop either reaches the object here or is seen by run.
    stop_ = true;
    std::lock_guard lock(runningLock_);
    if (running_)
        running_->stop();
    if (listings_)
        listings_->stop();
}

CollectionResult CollectionRun::run() {
    WindowPort& port = windowPort();
    const Clock::time_point started = Clock::now();
    CollectionResult result;

    std::vector<const CollectionAlbum*> albums;
    std::vector<Text> names;
    // With no choice given, every album starts chosen; indexes out of range are ignored.
    std::vector<char> chosen(request_.albums.size(), request_.chosen.empty() ? 1 : 0);
    for (const std::size_t i : request_.chosen)
        if (i < chosen.size())
            chosen[i] = 1;
    // Names come from every album with pictures, chosen or not, so a chosen album gets the same
    // folder as in a run over all of them.
    for (const CollectionAlbum& album : request_.albums)
        if (album.declared >= 1)
            names.push_back(album.name);
    // The folders made are the very paths the download runs save into.
    const std::filesystem::path memberFolder =
        diskPath(request_.folder) / safeFolderName(request_.member);
    bool memberMade = false;
    const std::vector<std::string> allFolders =
        albumFolderNames(names, [&memberFolder](const std::string& folder) {
            std::error_code error;
            return std::filesystem::is_directory(memberFolder / folder, error);
        });
    std::vector<std::string> folders;
    std::size_t named = 0;
    // named walks allFolders in step with names. With declared counts 3, 0, 5 at indexes 0 to 2
    // and only index 2 chosen, index 2 takes allFolders[1], because index 1 has no entry.
    for (std::size_t i = 0; i < request_.albums.size(); ++i) {
        const CollectionAlbum& album = request_.albums[i];
        if (album.declared < 1)
            continue;
        if (chosen[i]) {
            albums.push_back(&album);
            folders.push_back(allFolders[named]);
        }
        ++named;
    }
    const auto albumCount = static_cast<int>(albums.size());

    // The bar's maximum: every picture of every album, declared until a listing tells.
    std::int64_t allPictures = 0;
    for (const CollectionAlbum* album : albums)
        allPictures += album->declared;
    port.setProgressMaximum(clampedInt(allPictures));
    DownloadCounts& totals = result.totals;
    const auto moveBar = [&] { port.setProgressPosition(clampedInt(totals.handled())); };

    // Every album's pages are read by one crew, the earliest album's first, while the
    // albums before them are being saved.
    std::vector<Text> addresses;
    for (const CollectionAlbum* album : albums)
        addresses.push_back(album->address);
    ListingReader listings(std::move(addresses));
    {
        std::lock_guard lock(runningLock_);
        listings_ = &listings;
    }
    if (stop_)
        listings.stop();

    Text lastPrefix;
    for (int a = 1; a <= albumCount; ++a) {
        const CollectionAlbum& album = *albums[static_cast<std::size_t>(a - 1)];
        AlbumOutcome outcome;
        outcome.name = album.name;
        outcome.declared = album.declared;
        const std::filesystem::path folder =
            memberFolder / folders[static_cast<std::size_t>(a - 1)];
        outcome.folder = folder;
        const int declared = clampedInt(album.declared);
        // After a stop, an album not yet begun stays unreached, and all of its declared pictures
        // count as not downloaded.
        if (stop_) {
            outcome.notDownloaded = declared;
            result.albums.push_back(std::move(outcome));
            continue;
        }
        outcome.reached = true;
        const Text prefix = collectionStatusPrefix(a, albumCount, album.name);
        lastPrefix = prefix;

        // A listing that cannot be read, or a folder that cannot be made: every declared
        // picture of the album failed.
        const auto albumFailed = [&] {
            outcome.counts.total = declared;
            outcome.counts.failed = declared;
            totals.failed = clampedInt(std::int64_t{totals.failed} + declared);
            moveBar();
        };
        StatusPacer pacer;
        port.setStatus(prefix);
        const PagedListing listing = listings.take(
            static_cast<std::size_t>(a - 1), [&port, &pacer, &prefix](int read, int pages) {
                if (read > 0 && !pacer.due())
                    return;
                port.setStatus(prefix + listingPageStatus(Listing::pictures,
                                                          std::min(read + 1, pages), pages));
            });
        // After a stop, take can return a listing that is not whole, so it is not saved; the album
        // stays reached but counts every declared picture as not downloaded.
        if (stop_) {
            outcome.notDownloaded = declared;
            result.albums.push_back(std::move(outcome));
            continue;
        }
        if (!listing.answered) {
            albumFailed();
            result.albums.push_back(std::move(outcome));
            continue;
        }
        outcome.listed = true;

        DownloadRequest request;
        request.addresses = listedPictureAddresses(listing.text);
        // The folders once there is something to put in them.
        if (!request.addresses.empty()) {
            // Making the member folder is retried until one attempt succeeds. If either folder
            // fails, the album is marked unlisted and failed.
            memberMade = memberMade || makeFolder(memberFolder);
            if (!memberMade || !makeFolder(folder)) {
                outcome.listed = false;
                albumFailed();
                result.albums.push_back(std::move(outcome));
                continue;
            }
        }
        request.folder = folder;
        request.skipIdentical = true;
        request.archive = request_.archive;
        request.skipDeleted = request_.skipDeleted;
        const auto records = static_cast<std::int64_t>(request.addresses.size());
        // The bar's maximum follows the listing: 40 declared but 38 listed lowers allPictures by
        // 2.
        if (records != album.declared) {
            allPictures += records - album.declared;
            port.setProgressMaximum(clampedInt(allPictures));
        }
        // others holds the finished albums' counts and the run's remaining pictures, so the
        // download's status can show figures for the whole run.
        DownloadCounts others = totals;
        others.total = clampedInt(allPictures - records);
        others.elapsed = since(started);

        DownloadRun download(std::move(request));
        download.setStatusContext(prefix, others);
        {
            std::lock_guard lock(runningLock_);
            running_ = &download;
        }
        // This catches a stop that came between the earlier checks and the publishing of running_.
        if (stop_)
            download.stop();
        const DownloadResult saved = download.run();
        {
            std::lock_guard lock(runningLock_);
            // running_ is cleared before the local download is destroyed, so stop() never reaches
            // a finished run.
            running_ = nullptr;
        }
        outcome.counts = saved.counts;
        outcome.notDownloaded = saved.notDownloaded;
        addCounts(totals, saved.counts);
        moveBar();
        // A stop seen by the download also ends the run for the remaining albums.
        if (saved.stopped)
            stop_ = true;
        result.albums.push_back(std::move(outcome));
    }

    {
        std::lock_guard lock(runningLock_);
        // This is cleared before listings goes out of scope, for the same reason as running_.
        listings_ = nullptr;
    }
    totals.total = clampedInt(allPictures);
    totals.elapsed = since(started);
    result.stopped = stop_.load();
    for (const AlbumOutcome& outcome : result.albums)
        result.notDownloaded += outcome.notDownloaded;
    if (albumCount > 0)
        port.setStatus(lastPrefix + downloadStatus(downloadFigures(totals, true)));
    return result;
}

} // namespace pv
