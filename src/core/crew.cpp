#include "core/crew.h"

#include "core/appstate.h"
#include "core/seams.h"
#include "core/windowport.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace pv {

namespace {

void reportFinished() {
    ApplicationState& s = appState();
    // The wake belongs to the report: once runCrew has seen the count and taken the lock
    // after it, the last worker touches nothing of the crew's, nor the port.
    std::lock_guard lock(*s.workLock);
    if (s.finishedWorkers.fetch_add(1) + 1 == crewSize)
        windowPort().wake();
}

} // namespace

CrewShift::~CrewShift() {
    if (!done_)
        reportFinished();
}

int CrewShift::take(std::int32_t itemCount) {
    ApplicationState& s = appState();
    if (s.nextItem.load() >= itemCount)
        return 0;
    std::int32_t n;
    {
        std::lock_guard lock(*s.workLock);
        n = s.nextItem.fetch_add(1) + 1;
    }
    if (n > itemCount)
        return 0;
    return n;
}

bool runCrew(const WorkerBody& body) {
    ApplicationState& s = appState();
    if (s.crewRunning.exchange(true)) {
        std::fputs("picvora: a crew was started while another one runs; refused\n", stderr);
        assert(!"a second crew must never start while one runs");
        return false;
    }
    s.nextItem = 0;
    s.finishedWorkers = 0;
    const auto& threadStart = processSeams().threadStart;
    for (int i = 0; i < crewSize; ++i) {
        try {
            threadStart([body] {
                try {
                    body();
                } catch (...) {
                    // Nothing may cross the thread; the body's CrewShift has reported already.
                }
            });
        } catch (const std::system_error&) {
            // The thread could not be started: it counts as a worker that has finished.
            std::lock_guard lock(*s.workLock);
            s.finishedWorkers.fetch_add(1);
        }
    }
    WindowPort& port = windowPort();
    // The count is looked at again every 100 ms even without a wake.
    serveEventsUntil(
        port, [&s] { return s.finishedWorkers.load() >= crewSize; },
        std::chrono::steady_clock::time_point::max(), std::chrono::milliseconds(100));
    {
        std::lock_guard lock(*s.workLock); // the last reporter has left the lock
    }
    // Serve the changes the workers handed over before they reported.
    port.dispatchPending();
    s.crewRunning = false;
    return true;
}

void pumpWait(std::int64_t microseconds) {
    WindowPort& port = windowPort();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    port.dispatchPending();
    const auto never = [] { return false; };
    serveEventsUntil(port, never, deadline);
}

} // namespace pv
