// The narrow interface through which the domain logic reaches the window: dispatching the
// window thread's events, handing changes over to it, progress, messages and the folder
// picker. The window installs its own; tests install a fake that keeps what it was told.
#pragma once

#include "core/text.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pv {

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Window thread: serve every event that is waiting, without waiting for more.
    virtual void dispatchPending() = 0;
    // Window thread: block until an event arrives, wake() is called or `timeout` passes,
    // serving what arrived. Costs no CPU while nothing happens.
    virtual void waitForEvents(std::chrono::microseconds timeout) = 0;
    // Any thread: make a pending or the next waitForEvents return.
    virtual void wake() = 0;
    // Any thread: run `change` on the window thread, in the order of the calls.
    virtual void post(std::function<void()> change) = 0;

    // Window thread. The message box: modal, titled "提示", information icon, one OK button.
    virtual void showMessage(const Text& text) = 0;
    // Window thread. The chosen folder's path (GBK), or empty when the user cancelled.
    virtual Text pickFolder() = 0;
    // Window thread. A question: modal, titled "提示", question icon, buttons 是 (the
    // default) and 否; true for 是. Where nothing can be shown, the default answers.
    virtual bool askYesNo(const Text& question) {
        (void)question;
        return true;
    }
    // Window thread. The status line 标签3; nowhere to show it, nothing happens.
    virtual void setStatus(const Text& text) { (void)text; }

    // Progress bar 进度条1. The setters are for the window thread; advanceProgress may be
    // called from any thread and every call counts exactly once.
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void advanceProgress() = 0;
};

// The thread that runs the window; set once at start-up (tests: the thread of main).
void markWindowThread();
bool isWindowThread();

// The port in use; a WindowlessPort until the window installs its own.
WindowPort& windowPort();
// Installs `port` (not owned); nullptr goes back to the built-in WindowlessPort.
void setWindowPort(WindowPort* port);

// Window thread: serves the window's events until `done` says so (true) or `deadline` passes
// (false). `done` is asked first, then after every wake, event and at least every `recheck`;
// the waits in between cost no CPU. Nothing pending is dispatched before it returns.
bool serveEventsUntil(WindowPort& port, const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point deadline,
                      std::chrono::microseconds recheck = std::chrono::microseconds::max());

// The port before the window exists and after it is gone: posted changes wait in a queue
// that the waiting thread serves; messages, the folder picker and the progress bar have
// nowhere to show and do nothing.
class WindowlessPort : public WindowPort {
public:
    void dispatchPending() override;
    void waitForEvents(std::chrono::microseconds timeout) override;
    void wake() override;
    void post(std::function<void()> change) override;
    void showMessage(const Text&) override {}
    Text pickFolder() override { return {}; }
    void setProgressMaximum(int) override {}
    void setProgressPosition(int) override {}
    void advanceProgress() override {}

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool woken_ = false;
};

} // namespace pv
