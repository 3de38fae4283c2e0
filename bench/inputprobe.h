// How long the window thread leaves input waiting. A thread of the probe's own posts an event
// to the window thread every millisecond, stamped with when it was posted, as input arrives
// whatever the window is doing; the window thread notes how long each one waited before it
// was served. The longest wait is the longest the window went without answering.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

class InputProbe : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    ~InputProbe() override { stop(); }

    void start() {
        stop();
        waits_.clear();
        running_ = true;
        poster_ = std::thread([this] {
            while (running_.load()) {
                QCoreApplication::postEvent(this, new Stamp(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Stops posting; events still waiting are counted when they are served.
    void stop() {
        running_ = false;
        if (poster_.joinable())
            poster_.join();
    }
    // The longest wait, in ms, of the events posted from `from` to `to` and served so far.
    double worstMs(Clock::time_point from = Clock::time_point::min(),
                   Clock::time_point to = Clock::time_point::max()) const {
        double worst = 0;
        for (const auto& [posted, ms] : waits_)
            if (posted >= from && posted <= to)
                worst = std::max(worst, ms);
        return worst;
    }
    std::size_t served() const { return waits_.size(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != stampType)
            return QObject::event(e);
        const auto posted = static_cast<Stamp*>(e)->posted;
        waits_.emplace_back(
            posted, std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        return true;
    }

private:
    static constexpr auto stampType = static_cast<QEvent::Type>(QEvent::User + 28);
    struct Stamp : QEvent {
        explicit Stamp(Clock::time_point at) : QEvent(stampType), posted(at) {}
        Clock::time_point posted;
    };

    std::thread poster_;
    std::atomic<bool> running_{false};
    std::vector<std::pair<Clock::time_point, double>> waits_; // the window thread's
};

} // namespace bench
