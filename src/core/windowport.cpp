/*
 * Keeps the installed port, with a static WindowlessPort as the fallback, and the window thread's
 * id. WindowlessPort queues posted changes under a mutex and signals a condition variable, and
 * serveEventsUntil loops over waitForEvents until its condition holds or the deadline passes.
 */
#include "core/windowport.h"

#include <algorithm>
#include <thread>

namespace pv {

namespace {
WindowlessPort& builtinPort() {
    static WindowlessPort port;
    return port;
}
WindowPort* installed = nullptr;
// Until markWindowThread runs, this holds the thread that initialized the variable.
std::thread::id windowThread = std::this_thread::get_id();
} // namespace

void markWindowThread() {
    windowThread = std::this_thread::get_id();
}

bool isWindowThread() {
    return std::this_thread::get_id() == windowThread;
}

WindowPort& windowPort() {
    return installed ? *installed : builtinPort();
}

void setWindowPort(WindowPort* port) {
    installed = port;
}

bool serveEventsUntil(WindowPort& port, const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point deadline,
                      std::chrono::microseconds recheck) {
    using namespace std::chrono;
    for (;;) {
        if (done())
            return true;
        // The remaining time is rounded up, so a remainder under a microsecond still waits once
        // instead of counting as expired.
        const auto left = ceil<microseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return false;
        port.waitForEvents(std::min(left, recheck));
    }
}

void WindowlessPort::dispatchPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // The batch is swapped out and run unlocked, so a change may post further changes without
        // deadlock; those run on the next call.
        batch.swap(queue_);
        woken_ = false;
    }
    for (auto& change : batch)
        change();
}

void WindowlessPort::waitForEvents(std::chrono::microseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // The predicate also catches a wake or post made before the wait began, and it ignores
        // spurious wakeups.
        cv_.wait_for(lock, timeout, [this] { return woken_ || !queue_.empty(); });
    }
    dispatchPending();
}

void WindowlessPort::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void WindowlessPort::post(std::function<void()> change) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(change));
    }
    cv_.notify_all();
}

} // namespace pv
