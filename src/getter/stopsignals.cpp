#include "getter/stopsignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace pv {

namespace {
std::atomic<int> received{0};
} // namespace

void takeStopSignals(std::function<void()> onStop) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Threads started later inherit the mask: only the waiter below ever takes them.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops, onStop = std::move(onStop)] {
        int signal = 0;
        while (sigwait(&stops, &signal) != 0) {
        }
        received = signal;
        onStop();
        // A second signal while the stop is under way changes nothing: it is taken and
        // dropped, so the run still ends cleanly.
        for (;;)
            sigwait(&stops, &signal);
    }).detach();
}

int stopSignal() {
    return received.load();
}

} // namespace pv
