/*
 * Tests the pure scheduling rules for followed members. freshSchedule gives the starting state,
 * afterCheck turns one result and its time into the next schedule, failurePause gives the wait
 * after failures in a row, and isDue decides whether a check is due. The main table replays checks
 * from a fresh schedule and compares the schedule after the last check. Smaller tests cover the
 * limits, the end of a not-found run, the paused and gone states, and out-of-range intervals.
 */
#include "follow/followschedule.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pv {
namespace {

std::string stateName(FollowState s) {
    return followStateWord(s);
}

using namespace std::chrono_literals;
using std::chrono::seconds;

const FollowTime start{seconds(1'800'000'000)};

// The member is due at the very moment of following, and 6h is the interval that the first success
// will halve or double.
TEST(FollowSchedule, FreshMemberIsDueAtOnceWithTheFirstInterval) {
    const FollowSchedule s = freshSchedule(start);
    EXPECT_EQ(s.state, FollowState::following);
    EXPECT_EQ(s.interval, 6h);
    EXPECT_EQ(s.failuresInRow, 0);
    EXPECT_TRUE(isDue(s, start));
    EXPECT_FALSE(isDue(s, start - 1s));
}

// One check after another, each some time after the one before, from a fresh schedule:
// what the schedule says after the last.
struct Step {
    seconds after; // since the previous check (the first: since following)
    CheckResult result;
};
// `state` defaults to following, so only the rows that end gone need to name it.
struct Case {
    const char* name;
    std::vector<Step> steps;
    seconds interval;      // kept for the next success
    seconds nextIn;        // next check, from the last check
    std::int64_t failures; // in a row
    FollowState state = FollowState::following;
};

// Successes halve or double the interval within 1h to 168h: 6h→3h→90min→45min is held at 1h, and
// 96h→192h is held at 168h. A failure leaves the interval unchanged and waits 15 minutes, doubled
// for each failure in a row: the seventh waits 16h, and the eighth, 32h, is held at 24h. A member
// is gone after three or more 404s in a row whose last comes at least 72h after the first.
TEST(FollowSchedule, IntervalsBackOffAndGoneTable) {
    using R = CheckResult;
    // After 404, 404, failure, 404 there are four failures, a 2h wait, but the 404 run has
    // restarted. In the last row the run starts at 45min, so its third 404 is only 72h−1s later
    // and the member is not gone.
    const Case cases[] = {
        {"new pictures halve", {{0s, R::newPictures}}, 3h, 3h, 0},
        {"none doubles", {{0s, R::nothingNew}}, 12h, 12h, 0},
        {"halving stops at one hour",
         {{0s, R::newPictures}, {3h, R::newPictures}, {90min, R::newPictures}},
         1h,
         1h,
         0},
        {"at one hour, new pictures keep it",
         {{0s, R::newPictures},
          {3h, R::newPictures},
          {90min, R::newPictures},
          {1h, R::newPictures}},
         1h,
         1h,
         0},
        {"doubling stops at seven days",
         {{0s, R::nothingNew},
          {12h, R::nothingNew},
          {24h, R::nothingNew},
          {48h, R::nothingNew},
          {96h, R::nothingNew}},
         168h,
         168h,
         0},
        {"at seven days, none keeps it",
         {{0s, R::nothingNew},
          {12h, R::nothingNew},
          {24h, R::nothingNew},
          {48h, R::nothingNew},
          {96h, R::nothingNew},
          {168h, R::nothingNew}},
         168h,
         168h,
         0},
        {"one under the limit doubles to it",
         {{0s, R::nothingNew}, {12h, R::nothingNew}, {24h, R::nothingNew}, {48h, R::nothingNew}},
         96h,
         96h,
         0},
        {"first failure: 15 minutes", {{0s, R::failed}}, 6h, 15min, 1},
        {"second failure: 30 minutes", {{0s, R::failed}, {15min, R::failed}}, 6h, 30min, 2},
        {"seventh failure: 16 hours",
         {{0s, R::failed},
          {15min, R::failed},
          {30min, R::failed},
          {1h, R::failed},
          {2h, R::failed},
          {4h, R::failed},
          {8h, R::failed}},
         6h,
         16h,
         7},
        {"eighth failure: the 24-hour limit",
         {{0s, R::failed},
          {15min, R::failed},
          {30min, R::failed},
          {1h, R::failed},
          {2h, R::failed},
          {4h, R::failed},
          {8h, R::failed},
          {16h, R::failed}},
         6h,
         24h,
         8},
        {"failures leave the interval of the successes",
         {{0s, R::nothingNew}, {12h, R::failed}, {15min, R::failed}},
         12h,
         30min,
         2},
        {"a success after failures resets them",
         {{0s, R::failed}, {15min, R::failed}, {30min, R::nothingNew}},
         12h,
         12h,
         0},
        {"a failure after a reset starts at 15 minutes again",
         {{0s, R::failed}, {15min, R::failed}, {30min, R::newPictures}, {3h, R::failed}},
         3h,
         15min,
         1},
        {"a 404 is a failure too", {{0s, R::notFound}}, 6h, 15min, 1},
        {"three 404s within a day: not gone",
         {{0s, R::notFound}, {8h, R::notFound}, {8h, R::notFound}},
         6h,
         1h,
         3},
        {"three 404s over three days: gone",
         {{0s, R::notFound}, {36h, R::notFound}, {36h, R::notFound}},
         6h,
         1h,
         3,
         FollowState::gone},
        {"three 404s one second short of three days: not gone",
         {{0s, R::notFound}, {36h, R::notFound}, {36h - 1s, R::notFound}},
         6h,
         1h,
         3},
        {"two 404s over three days: not gone",
         {{0s, R::notFound}, {72h, R::notFound}},
         6h,
         30min,
         2},
        {"many 404s within a day, then one three days after the first: gone",
         {{0s, R::notFound},
          {1h, R::notFound},
          {1h, R::notFound},
          {1h, R::notFound},
          {69h, R::notFound}},
         6h,
         4h,
         5,
         FollowState::gone},
        {"404, 404, another failure, 404: the run starts again",
         {{0s, R::notFound}, {36h, R::notFound}, {36h, R::failed}, {1h, R::notFound}},
         6h,
         2h,
         4},
        {"404, 404, a success, 404: the run starts again",
         {{0s, R::notFound}, {36h, R::notFound}, {36h, R::nothingNew}, {12h, R::notFound}},
         12h,
         15min,
         1},
        {"a run of 404s counts from its own first, not from earlier failures",
         {{0s, R::failed},
          {15min, R::failed},
          {30min, R::notFound},
          {36h, R::notFound},
          {36h - 1s, R::notFound}},
         6h,
         4h,
         5},
    };
    // Each step's delay is added before its result is applied, so nextIn is measured from the last
    // check.
    for (const auto& c : cases) {
        FollowSchedule s = freshSchedule(start);
        FollowTime now = start;
        for (const auto& step : c.steps) {
            now += step.after;
            s = afterCheck(s, step.result, now);
        }
        EXPECT_EQ(s.interval, c.interval) << c.name;
        EXPECT_EQ(s.nextCheck - now, c.nextIn) << c.name;
        EXPECT_EQ(s.failuresInRow, c.failures) << c.name;
        EXPECT_EQ(stateName(s.state), stateName(c.state)) << c.name;
    }
}

// Any other result ends a 404 run, clearing both its count and its start time.
TEST(FollowSchedule, RunOfNotFoundEndsWithAnyOtherOutcome) {
    FollowSchedule s = freshSchedule(start);
    s = afterCheck(s, CheckResult::notFound, start);
    s = afterCheck(s, CheckResult::notFound, start + 1h);
    ASSERT_EQ(s.notFoundInRow, 2);
    ASSERT_EQ(s.firstNotFound, start);
    for (auto other : {CheckResult::failed, CheckResult::nothingNew, CheckResult::newPictures}) {
        const FollowSchedule after = afterCheck(s, other, start + 2h);
        EXPECT_EQ(after.notFoundInRow, 0);
        EXPECT_FALSE(after.firstNotFound); // no run of 404s: none on record
    }
}

// A count of zero is treated like one. A count of a million, far beyond any doubling that could be
// represented, still gives the 24h limit.
TEST(FollowSchedule, FailurePauseLimitsAndNoOverflow) {
    EXPECT_EQ(failurePause(0), 15min);
    EXPECT_EQ(failurePause(1), 15min);
    EXPECT_EQ(failurePause(7), 16h);
    EXPECT_EQ(failurePause(8), 24h);
    EXPECT_EQ(failurePause(9), 24h);
    EXPECT_EQ(failurePause(1'000'000), 24h);
}

TEST(FollowSchedule, DueOnlyWhenFollowingAndTimeHasCome) {
    // Nothing new at start doubles 6h to 12h, so the next check is at start+12h.
    FollowSchedule s = afterCheck(freshSchedule(start), CheckResult::nothingNew, start);
    const FollowTime next = start + 12h;
    EXPECT_FALSE(isDue(s, next - 1s));
    EXPECT_TRUE(isDue(s, next));
    EXPECT_TRUE(isDue(s, next + 1000h));
    s.state = FollowState::paused;
    EXPECT_FALSE(isDue(s, next));
    EXPECT_FALSE(isDue(s, next + 1000h));
    s.state = FollowState::gone;
    EXPECT_FALSE(isDue(s, next + 1000h));
}

// A later success leaves a gone member gone; only a fresh schedule revives it. A paused schedule
// keeps counting 404s, four over 108h here, and stays paused.
TEST(FollowSchedule, GoneStaysGoneUntilFollowedAgainAndPausedStaysPaused) {
    FollowSchedule s = freshSchedule(start);
    FollowTime now = start;
    for (auto after : {0h, 36h, 36h})
        s = afterCheck(s, CheckResult::notFound, now += after);
    ASSERT_EQ(stateName(s.state), "gone");
    EXPECT_FALSE(isDue(s, now + 1000h));
    // A check asked for by hand that succeeds does not bring the member back by itself.
    EXPECT_EQ(stateName(afterCheck(s, CheckResult::newPictures, now + 1h).state), "gone");

    // Following again: as new.
    const FollowSchedule revived = freshSchedule(now + 2h);
    EXPECT_EQ(stateName(revived.state), "following");
    EXPECT_EQ(revived.failuresInRow, 0);
    EXPECT_EQ(revived.notFoundInRow, 0);
    EXPECT_FALSE(revived.firstNotFound);
    EXPECT_EQ(revived.interval, 6h);
    EXPECT_TRUE(isDue(revived, now + 2h));

    // A paused member checked by hand is never made gone, nor following.
    FollowSchedule paused = freshSchedule(start);
    paused.state = FollowState::paused;
    now = start;
    for (auto after : {0h, 36h, 36h, 36h})
        paused = afterCheck(paused, CheckResult::notFound, now += after);
    EXPECT_EQ(stateName(paused.state), "paused");
    EXPECT_EQ(paused.notFoundInRow, 4);
}

// A stored interval is first brought into the 1h to 168h range: 0s becomes 1h and doubles to 2h,
// and 16800h becomes 168h and halves to 84h.
TEST(FollowSchedule, IntervalOutsideTheLimitsIsBroughtBackFirst) {
    FollowSchedule s = freshSchedule(start);
    s.interval = 0s; // what a damaged row could hold
    EXPECT_EQ(afterCheck(s, CheckResult::nothingNew, start).interval, 2h);
    s.interval = 100 * 168h;
    EXPECT_EQ(afterCheck(s, CheckResult::newPictures, start).interval, 84h);
}

} // namespace
} // namespace pv
