/*
 * Carries out the schedule rules declared beside it as pure functions: each takes a schedule value
 * and a time the caller read, and returns a new value without storing anything. afterCheck turns
 * one check's result into the next schedule, using bounded to keep a success interval within the
 * limits and failurePause for the back-off after failures.
 */
#include "follow/followschedule.h"

#include <algorithm>

namespace pv {

namespace {

// An interval read from the store outside [shortest, longest] is brought back into range before it
// is halved or doubled.
std::chrono::seconds bounded(std::chrono::seconds interval) {
    return std::clamp(interval, followlimits::shortest, followlimits::longest);
}

} // namespace

const char* followStateWord(FollowState state) {
    switch (state) {
    case FollowState::following:
        return "following";
    case FollowState::paused:
        return "paused";
    case FollowState::gone:
        return "gone";
    }
    return "";
}

FollowSchedule freshSchedule(FollowTime now) {
    FollowSchedule fresh;
    fresh.nextCheck = now;
    return fresh;
}

bool isDue(const FollowSchedule& schedule, FollowTime now) {
    return schedule.state == FollowState::following && schedule.nextCheck <= now;
}

// Example: three failures in a row start at 15 minutes and double twice, to 30 and then 60
// minutes; a count of 1 or less keeps 15. From the eighth failure on, 15 × 128 = 1920 minutes
// passes the 24 hours, so the loop stops and min returns 24 hours.
std::chrono::seconds failurePause(std::int64_t failuresInRow) {
    // Doubling stops at the limit, so no count of failures, however large, overflows.
    std::chrono::seconds pause = followlimits::failurePause;
    for (std::int64_t n = 1; n < failuresInRow && pause < followlimits::longestFailurePause; ++n)
        pause *= 2;
    return std::min(pause, followlimits::longestFailurePause);
}

FollowSchedule afterCheck(const FollowSchedule& schedule, CheckResult result, FollowTime now) {
    FollowSchedule next = schedule;
    switch (result) {
    case CheckResult::newPictures:
    case CheckResult::nothingNew: {
        // With 6 hours kept, new pictures give 3 hours and nothing new gives 12; at 7 days a
        // further doubling to 14 days is bounded back to 7.
        const auto interval = bounded(schedule.interval);
        next.interval = bounded(result == CheckResult::newPictures ? interval / 2 : interval * 2);
        next.failuresInRow = 0;
        next.notFoundInRow = 0;
        next.firstNotFound.reset();
        next.nextCheck = now + next.interval;
        break;
    }
    // The interval stays as it was, so the next success starts from the interval before the
    // failures.
    case CheckResult::failed:
        next.failuresInRow = schedule.failuresInRow + 1;
        next.notFoundInRow = 0;
        next.firstNotFound.reset();
        next.nextCheck = now + failurePause(next.failuresInRow);
        break;
    case CheckResult::notFound:
        next.failuresInRow = schedule.failuresInRow + 1;
        next.notFoundInRow = schedule.notFoundInRow + 1;
        // The second test also starts a run when a 404 count is present without its first time.
        if (next.notFoundInRow == 1 || !next.firstNotFound)
            next.firstNotFound = now;
        next.nextCheck = now + failurePause(next.failuresInRow);
        // Example: 404s at hours 0, 24 and 72 make the third count 3 with a span of 72 hours, so
        // the member becomes gone; three 404s within an hour do not, and the count keeps growing
        // until the span is reached. A paused member keeps its state.
        if (schedule.state == FollowState::following &&
            next.notFoundInRow >= followlimits::goneAfter &&
            now - *next.firstNotFound >= followlimits::goneSpan)
            next.state = FollowState::gone;
        break;
    }
    return next;
}

} // namespace pv
