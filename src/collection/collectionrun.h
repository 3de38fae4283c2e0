// A member's whole collection in one run: every album with pictures, in the order given,
// its listing read by one crew of readers over every album's pages (so that later albums
// are listed while earlier ones are saved), its records by the record crew, and saved by
// the download crew into
// <folder>/<member>/<album>/, pictures already there with identical bytes skipped. The
// window's command and a program without a window drive the same run: a request in, a
// result out, progress and the status line through WindowPort. The window's own listings
// (the application state's picture lists, the gallery) are never touched.
#pragma once

#include "catalogue/albumlisting.h"
#include "download/downloadrun.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pv {

class ListingReader;

// One album of the member's album index, as its listing gave it.
struct CollectionAlbum {
    Text address; // the album's own address (its listing's first page), GBK
    Text name;    // as the drop-down shows it, without the count, GBK
    // The declared picture count (pnum); an album below 1 is left out of the run.
    std::int64_t declared = 0;
};

struct CollectionRequest {
    Text member; // GBK: the trimmed name, or the member of a pasted address
    std::vector<CollectionAlbum> albums;
    Text folder; // GBK; <folder>/<member>/ is made when missing
    // Indexes into `albums` of the only ones saved, in increasing order; empty: every one.
    // An album left out still takes its folder name, so that an album saved alone gets the
    // folder a run over every album gives it.
    std::vector<std::size_t> chosen;
    // The download archive (not owned), or none: pictures recorded as saved into their
    // album's folder, and still there as saved, cost no request.
    DownloadArchive* archive = nullptr;
    // With an archive: pictures recorded whose files have been deleted are not fetched.
    bool skipDeleted = false;
};

// The request to save `albums`, a member's album index as readAlbumIndex or the window's
// listing found it (each with its declared count), into `folder`: the one way the window,
// picvora-get and the benchmarks build one. Every album of the index goes in, so that those
// `chosen` (empty: all) get the folders a run over all of them gives them.
CollectionRequest collectionRequest(const Text& member, const std::vector<ListedAlbum>& albums,
                                    const Text& folder, std::vector<std::size_t> chosen = {});

// What became of one album of the run (only albums with declared >= 1 have one).
struct AlbumOutcome {
    Text name;                    // as requested, GBK
    std::filesystem::path folder; // <folder>/<member>/<album> as made on disk
    std::int64_t declared = 0;
    bool listed = false;   // its listing was read; false: failed, or not reached
    bool reached = false;  // the run came to it before a stop
    DownloadCounts counts; // its pictures; a failed listing counts `declared` as failed
    int notDownloaded = 0; // pictures a stop kept from finishing (all, for one not reached)
};

struct CollectionResult {
    std::vector<AlbumOutcome> albums; // in the request's order
    DownloadCounts totals;            // over every album; elapsed is the whole run's
    bool stopped = false;
    int notDownloaded = 0; // over every album: neither saved, already there nor failed
    int albumCount() const { return static_cast<int>(albums.size()); }
};

class CollectionRun {
public:
    explicit CollectionRun(CollectionRequest request);
    CollectionRun(const CollectionRun&) = delete;
    CollectionRun& operator=(const CollectionRun&) = delete;

    // Window thread (or the one thread of a program without a window). Lists and saves
    // every album in turn, serving the port's events meanwhile. The progress bar's maximum
    // is set to the declared pictures of all albums (grown or shrunk as listings find
    // more or fewer) and advances once per picture; the status line reads
    // "相册 {a}/{A} {album}：" followed by the listing's page or the download's counts over
    // the whole run. Only one crew runs at a time, so no other may run meanwhile.
    CollectionResult run();

    // Any thread: no further album or picture starts, transfers under way are cut (within
    // a second) and leave no file.
    void stop();
    bool stopping() const { return stop_.load(); }

    const CollectionRequest& request() const { return request_; }

private:
    CollectionRequest request_;
    std::atomic<bool> stop_{false};
    std::mutex runningLock_;
    DownloadRun* running_ = nullptr;    // the album being saved, under runningLock_
    ListingReader* listings_ = nullptr; // the albums' listings, under runningLock_
};

// The status line's prefix for album a of A (1-based): "相册 {a}/{A} {album}：".
Text collectionStatusPrefix(int album, int albums, const Text& name);

} // namespace pv
