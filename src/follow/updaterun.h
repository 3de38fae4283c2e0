// An update of followed members: each one checked in turn as a collection run of all its
// albums into its own folder, with the archive, so that pictures already saved cost no
// request and pictures added to old albums are found too; each check's outcome recorded in
// the follow list. picvora-get --update and the window's "立即更新" drive the same run.
#pragma once

#include "catalogue/listingfetch.h"
#include "collection/collectionrun.h"
#include "follow/followlist.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace pv {

class DownloadArchive;

// What one member's check found.
struct MemberCheck {
    FollowedMember member; // as recorded after the check (as it was, when recording failed)
    CheckResult result = CheckResult::failed;
    bool hostAnswered = false;   // anything answered at the member's album host
    bool listed = false;         // its album index was read and its albums run
    CollectionResult collection; // listed: what the collection run did
    bool recorded = false;       // the outcome is in the follow list
};

// The album host a member followed on `site` is read at, as setAlbumHost takes it.
AlbumHostAddress albumHostOf(const FollowSite& site);

// The member's own folder, where its albums are: <folder>/<member as a folder name>/.
std::filesystem::path memberFolderOf(const FollowedMember& member);

class UpdateRun {
public:
    using Clock = std::function<FollowTime()>;
    using Report = std::function<void(const MemberCheck&)>;

    // `list` and `archive` (none: every picture fetched and compared) are not owned.
    UpdateRun(FollowList& list, DownloadArchive* archive, Clock now);
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Window thread (or a program's one thread), no crew running: checks `members` one
    // after another, each reported as soon as it is recorded. The next member's album index
    // is read while the albums of the one before are read and saved: an update with nothing
    // new is all listings, so this spares a member's first round trips. Sets the album host
    // of each member; it is left at the last one's. A stop ends the member being checked
    // (recorded as failed) and checks no further one.
    std::vector<MemberCheck> run(const std::vector<FollowedMember>& members,
                                 const Report& report = {});

    // Any thread.
    void stop();
    bool stopping() const { return stop_.load(); }

private:
    // `index`: the member's album index as read ahead.
    MemberCheck check(const FollowedMember& member, const PagedListing& index);

    FollowList& list_;
    DownloadArchive* archive_;
    Clock now_;
    std::atomic<bool> stop_{false};
    std::mutex runningLock_;
    CollectionRun* running_ = nullptr;      // under runningLock_
    ListingReader* readingAhead_ = nullptr; // the next member's index, under runningLock_
};

} // namespace pv
