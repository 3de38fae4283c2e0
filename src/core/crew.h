// Crews of ten worker threads over a numbered list of items, waited for on the window
// thread while its events keep being served.
#pragma once

#include <cstdint>
#include <functional>

namespace pv {

inline constexpr int crewSize = 10;

// What each of the ten threads runs; a closure carries what the crew shares beside the
// application state.
using WorkerBody = std::function<void()>;

// Window thread. nextItem and finishedWorkers to 0, ten threads each running `body`,
// started through processSeams().threadStart, then waits, serving events, until all ten
// have reported finished. Returns false (and
// runs nothing) when another crew is still running; a debug build stops there loudly.
bool runCrew(const WorkerBody& body);

// Window thread. Returns once `microseconds` have passed, serving every event that arrives
// meanwhile; blocks without spinning in between.
void pumpWait(std::int64_t microseconds);

// One worker's time on the crew: take() hands out item numbers, and the worker reports
// finished exactly once, when the shift ends, on whichever way it leaves.
class CrewShift {
public:
    CrewShift() = default;
    CrewShift(const CrewShift&) = delete;
    CrewShift& operator=(const CrewShift&) = delete;
    ~CrewShift();

    // The next item number from 1 to `itemCount`, or 0 when none is left (peek, take
    // under workLock, re-check).
    int take(std::int32_t itemCount);

private:
    bool done_ = false;
};

} // namespace pv
