/*
 * Checks followed members one after another. run reads the next member's album index ahead while
 * the current one is checked; check either collects the listed albums with a CollectionRun or asks
 * which status the index answered, then records the outcome in the FollowList. stop can come while
 * run works: runningLock_ guards the pointers to the reader and the collection in progress so stop
 * reaches them, and stop_ makes anything started after it stop at once.
 */
#include "follow/updaterun.h"

#include "catalogue/albumlisting.h"
#include "catalogue/listingreader.h"
#include "collection/albumfolders.h"
#include "core/settings.h"
#include "web/webrequest.h"

#include <system_error>

namespace pv {

namespace {

// The status of an answer at `address`: 404 for a missing album index; 0 when nothing
// answered at all.
int answerStatus(const Text& address) {
    // Example: "HTTP/1.1 404 Not Found" has its first space at 8 and digits 4, 0, 4, giving 404.
    // Headers not starting with "HTTP/", or with no space, give 0, as does a non-digit among the
    // three characters read after the space.
    Text headers;
    webRequest(address, {}, {}, {}, {}, {}, {}, settings().listingRequestTimeout, &headers);
    // "HTTP/1.1 404 Not Found"
    const auto space = headers.find(' ');
    if (headers.compare(0, 5, "HTTP/") != 0 || space == Text::npos)
        return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < headers.size() && i < space + 4; ++i) {
        if (headers[i] < '0' || headers[i] > '9')
            return 0;
        status = status * 10 + (headers[i] - '0');
    }
    return status;
}

} // namespace

// The port is left out only when it is the scheme's own: https on 443 gives "host", http on 8080
// gives "host:8080".
AlbumHostAddress albumHostOf(const FollowSite& site) {
    const bool ownPort =
        (site.scheme == "https" && site.port == 443) || (site.scheme == "http" && site.port == 80);
    return {site.scheme, ownPort ? site.host : site.host + ":" + decimal(site.port)};
}

std::filesystem::path memberFolderOf(const FollowedMember& member) {
    return member.folder / safeFolderName(member.member);
}

UpdateRun::UpdateRun(FollowList& list, DownloadArchive* archive, Clock now)
    : list_(list), archive_(archive), now_(std::move(now)) {}

void UpdateRun::stop() {
    // stop_ is set before the lock is taken, so a reader or run published after this sees it under
    // the lock and stops itself.
    stop_ = true;
    std::lock_guard lock(runningLock_);
    if (running_)
        running_->stop();
    if (readingAhead_)
        readingAhead_->stop();
}

std::vector<MemberCheck> UpdateRun::run(const std::vector<FollowedMember>& members,
                                        const Report& report) {
    std::vector<MemberCheck> checks;
    const auto readIndex = [this](const FollowedMember& m) {
        const AlbumHostAddress host = albumHostOf(m.site);
        auto reader = std::make_unique<ListingReader>(
            std::vector<Text>{host.scheme + "://" + host.host + "/" + m.member + "/album"});
        std::lock_guard lock(runningLock_);
        readingAhead_ = reader.get();
        if (stop_)
            reader->stop();
        return reader;
    };
    std::unique_ptr<ListingReader> next;
    if (!members.empty())
        next = readIndex(members.front());
    for (std::size_t i = 0; i < members.size() && !stop_; ++i) {
        // Waits for the index read ahead. The pointer is cleared under the lock before the reader
        // is destroyed, so stop never calls a destroyed reader; the next member's reader starts
        // before this member's check, so its index loads meanwhile.
        const PagedListing index = next->take(0);
        {
            std::lock_guard lock(runningLock_);
            readingAhead_ = nullptr;
        }
        next.reset();
        if (i + 1 < members.size())
            next = readIndex(members[i + 1]);
        checks.push_back(check(members[i], index));
        if (report)
            report(checks.back());
    }
    {
        // Once a stop ends the loop, the reader read ahead is destroyed with `next` on return, so
        // its pointer is cleared here first.
        std::lock_guard lock(runningLock_);
        readingAhead_ = nullptr;
    }
    return checks;
}

MemberCheck UpdateRun::check(const FollowedMember& member, const PagedListing& index) {
    MemberCheck c;
    c.member = member;
    setAlbumHost(albumHostOf(member.site));
    if (stop_)
        return c; // stopped before its albums began: nothing to record
    const std::optional<std::vector<ListedAlbum>> albums =
        index.answered ? std::optional(albumsOfIndex(albumSite(), index.text)) : std::nullopt;
    // An index that gave no albums is asked once more just for its status: 404 makes notFound, any
    // other status or none makes failed.
    if (!albums) {
        const int status = answerStatus(albumIndexAddress(member.member));
        c.hostAnswered = status != 0;
        c.result = status == 404 ? CheckResult::notFound : CheckResult::failed;
    } else {
        c.hostAnswered = true;
        c.listed = true;
        std::error_code ignored;
        std::filesystem::create_directories(member.folder, ignored);
        CollectionRequest request =
            collectionRequest(member.member, *albums, utf8ToGbk(member.folder.string()));
        request.archive = archive_;
        CollectionRun run(std::move(request));
        {
            std::lock_guard lock(runningLock_);
            running_ = &run;
        }
        // Catches a stop that came before the run was published; a later one reaches it through
        // stop().
        if (stop_)
            run.stop();
        c.collection = run.run();
        {
            std::lock_guard lock(runningLock_);
            running_ = nullptr;
        }
        // A stopped run counts as failed, so it backs off rather than widening the interval.
        if (c.collection.stopped)
            c.result = CheckResult::failed;
        else
            c.result =
                c.collection.totals.saved > 0 ? CheckResult::newPictures : CheckResult::nothingNew;
    }
    const std::int64_t saved = c.listed ? c.collection.totals.saved : 0;
    // Nothing comes back when the member was unfollowed meanwhile or the file failed: the member
    // stays as given and recorded stays false.
    if (auto recorded = list_.recordCheck(member.site, member.member, c.result, saved, now_())) {
        c.member = std::move(*recorded);
        c.recorded = true;
    }
    return c;
}

} // namespace pv
