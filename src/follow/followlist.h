// The members a person follows: one row each in the table `followed` of the download
// archive's SQLite file, with where their pictures go, what the last check found and when
// the next one is due. The window and picvora-get share the file as they share the archive
// (WAL, a busy timeout); each change is one transaction, so a pause from the window and an
// update's outcome never overwrite each other.
//
// The archive lays the file out first: a file it has not made yet (no schema version) is
// refused rather than given a table the archive would then take for another program's.
//
// No call throws; a failed call says so by its value, and problem() tells why.
#pragma once

#include "catalogue/albumlocation.h"
#include "core/text.h"
#include "follow/followschedule.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace pv {

// The album site a member is followed on, as the archive keys its pictures.
struct FollowSite {
    std::string scheme;    // "http" or "https"
    std::string host;      // lower case, no port
    std::int32_t port = 0; // always given: 80 or 443 when the address names none
    bool operator==(const FollowSite&) const = default;
};
FollowSite followSiteOf(const AlbumHostAddress& host);

struct FollowedMember {
    FollowSite site;
    Text member; // GBK
    // The folder given when following began: the member's pictures go into
    // folder/<member>/<album>/ as a collection run puts them. Absolute.
    std::filesystem::path folder;
    FollowTime added{};
    std::optional<FollowTime> lastCheck;      // none before the first check
    std::optional<FollowTime> lastNewPicture; // the last check that saved any
    std::int64_t savedByLastCheck = 0;
    FollowSchedule schedule; // state, next check, interval, failures
};

// What a pause or a resume found.
enum class FollowChange {
    changed,
    unchanged,   // already so, or gone (only following again brings a gone member back)
    notFollowed, // no such member on that site
    failed       // the file refused: problem() says why
};

class FollowList {
public:
    // How long a statement waits for another process's write before it fails.
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    // The list in the archive at `archive`, its table made when missing. Null, and the
    // reason in `problem` (GBK), when the file cannot be opened, is no SQLite file or has
    // not been laid out by the archive yet. The file is never moved or rewritten here.
    static std::unique_ptr<FollowList>
    open(const std::filesystem::path& archive, Text& problem,
         std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~FollowList();
    FollowList(const FollowList&) = delete;
    FollowList& operator=(const FollowList&) = delete;

    // Follows `member` on `site` into `folder` (made absolute) at `now`: a new row, or an
    // existing one revived whatever its state (following, no failures, the first interval,
    // due at once) with the folder given now. The row as it now stands; none on a failure.
    std::optional<FollowedMember> follow(const FollowSite& site, const Text& member,
                                         const std::filesystem::path& folder, FollowTime now);
    // Forgets the member (its pictures stay where they are). false when it was not
    // followed or on a failure (problem() not empty then).
    bool unfollow(const FollowSite& site, const Text& member);
    FollowChange pause(const FollowSite& site, const Text& member);
    FollowChange resume(const FollowSite& site, const Text& member); // due as it was before

    std::optional<FollowedMember> find(const FollowSite& site, const Text& member);
    // Every member, by site and name.
    std::vector<FollowedMember> all();
    // The members an update checks at `now` (isDue), the longest overdue first.
    std::vector<FollowedMember> due(FollowTime now);

    // A check that ended at `now` with `result` and `saved` new pictures, the next one
    // scheduled by afterCheck. The row as it now stands; none when the member is no longer
    // followed (unfollowed while it was checked: it is not brought back) or on a failure.
    std::optional<FollowedMember> recordCheck(const FollowSite& site, const Text& member,
                                              CheckResult result, std::int64_t saved,
                                              FollowTime now);

    // The reason the last call failed (GBK); empty when it succeeded.
    const Text& problem() const { return problem_; }

private:
    explicit FollowList(sqlite3* db);
    bool fail(int code);
    // `from` becomes `to`; any other state stays.
    FollowChange changeState(const FollowSite& site, const Text& member, FollowState from,
                             FollowState to);

    sqlite3* db_;
    Text problem_;
};

} // namespace pv
