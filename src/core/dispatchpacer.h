// Serving the window's events now and then while the window thread works through many small
// steps itself (the gallery's cells, one by one), rather than after every step, which costs
// a turn of the event loop and, when the step changed what is on the screen, a repaint each
// time. Served at most every `interval`, input waits no longer than that plus one step, and
// what the steps changed is repainted as often as a screen can show it.
#pragma once

#include "core/windowport.h"

#include <chrono>

namespace pv {

class DispatchPacer {
public:
    // Below a frame of a 60 Hz screen, and far below what a person notices.
    static constexpr std::chrono::microseconds defaultInterval{5000};

    explicit DispatchPacer(WindowPort& port, std::chrono::microseconds interval = defaultInterval)
        : port_(port), interval_(interval) {}

    // Window thread, after a step: serves what is waiting when `interval` has passed since
    // the last dispatch ended; the first step's is not held back.
    void step() {
        if (std::chrono::steady_clock::now() >= due_)
            dispatchNow();
    }
    // Before a step much longer than the others: what waits is served first, so that the
    // wait is the long step's alone.
    void dispatchNow() {
        port_.dispatchPending();
        due_ = std::chrono::steady_clock::now() + interval_;
    }

private:
    WindowPort& port_;
    std::chrono::microseconds interval_;
    std::chrono::steady_clock::time_point due_{};
};

} // namespace pv
