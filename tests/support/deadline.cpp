/*
 * Bounds how long a piece of a test may run: constructing a Deadline starts a watcher thread that
 * waits up to the bound on a condition variable. The destructor sets the shared flag, wakes the
 * watcher and joins it. If the bound passes first, the watcher prints the test's name and ends the
 * whole process with status 1.
 */
#include "support/deadline.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

namespace pv::test {

struct Deadline::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
};

Deadline::Deadline(std::chrono::milliseconds bound, std::string what)
    : state_(std::make_shared<State>()) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
    watcher_ = std::thread([state = state_, bound, what = std::move(what), name = std::move(name)] {
        std::unique_lock lock(state->mutex);
        // The predicate form still returns at once if over was set before the wait began.
        if (state->ended.wait_for(lock, bound, [&] { return state->over; }))
            return;
        // Nothing can unwind a thread that never returns: report and end here.
        std::fprintf(stderr, "%s: %s still running after %lld ms: failed\n", name.c_str(),
                     what.c_str(), static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    });
}

Deadline::~Deadline() {
    {
        std::lock_guard lock(state_->mutex);
        state_->over = true;
    }
    state_->ended.notify_all();
    watcher_.join();
}

} // namespace pv::test
