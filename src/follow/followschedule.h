// When a followed member is checked next: a pure rule over a clock the caller reads, so that
// the tests set the time. A busy member is checked sooner and a quiet one later, failures
// back off, and a member whose album index has been missing for days counts as gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pv {

// Whole seconds on the system clock: what the follow store keeps.
using FollowTime = std::chrono::sys_seconds;

enum class FollowState { following, paused, gone };

// "following", "paused", "gone": the words the table and the JSON keep a state under.
const char* followStateWord(FollowState state);

// The schedule's limits. The interval after a check that succeeded starts at `first`,
// halves after one that saved new pictures and doubles after one that found none, within
// [shortest, longest]. The n-th failure in a row waits failurePause * 2^(n-1), at most
// longestFailurePause. `goneAfter` 404s of the album index in a row, the first and the
// last at least `goneSpan` apart, make the member gone.
namespace followlimits {
inline constexpr std::chrono::seconds first = std::chrono::hours(6);
inline constexpr std::chrono::seconds shortest = std::chrono::hours(1);
inline constexpr std::chrono::seconds longest = std::chrono::days(7);
inline constexpr std::chrono::seconds failurePause = std::chrono::minutes(15);
inline constexpr std::chrono::seconds longestFailurePause = std::chrono::hours(24);
inline constexpr std::int64_t goneAfter = 3;
inline constexpr std::chrono::seconds goneSpan = std::chrono::hours(72);
} // namespace followlimits

// How a check of one member ended.
enum class CheckResult {
    newPictures, // listings read, at least one picture saved
    nothingNew,  // listings read, nothing to save
    failed,      // any other failure: no answer, a server error, a run stopped
    notFound     // the member's album index answered 404
};

// What the schedule keeps of one member between checks.
struct FollowSchedule {
    FollowState state = FollowState::following;
    // The interval after the next success is computed from this one; failures leave it.
    std::chrono::seconds interval = followlimits::first;
    FollowTime nextCheck{};
    std::int64_t failuresInRow = 0;          // of any kind, 404s included
    std::int64_t notFoundInRow = 0;          // 404s of the album index since the last other outcome
    std::optional<FollowTime> firstNotFound; // the first 404 of that run
    bool operator==(const FollowSchedule&) const = default;
};

// A member followed at `now` (for the first time, or again: a gone or paused member comes
// back): following, no failures, the first interval, due at once.
FollowSchedule freshSchedule(FollowTime now);

// Whether the member is checked by an update at `now`: following and its next check not
// after `now`. Paused and gone members are never due.
bool isDue(const FollowSchedule& schedule, FollowTime now);

// The schedule after a check that ended at `now` with `result`. A paused member keeps its
// state (it was checked because someone asked for it); a gone one stays gone until it is
// followed again.
FollowSchedule afterCheck(const FollowSchedule& schedule, CheckResult result, FollowTime now);

// The pause after the n-th failure in a row (n >= 1; below 1 reads as 1).
std::chrono::seconds failurePause(std::int64_t failuresInRow);

} // namespace pv
