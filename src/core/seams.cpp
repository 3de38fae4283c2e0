/*
 * Keeps one process-wide seams record, built from the defaults on first use; setProcessSeams fills
 * an empty threadStart or exit from the defaults and leaves shutdownStep as given, possibly empty.
 */
#include "core/seams.h"

#include <cstdlib>
#include <thread>

namespace pv {

namespace {

ProcessSeams defaults() {
    ProcessSeams seams;
    seams.threadStart = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    // quick_exit skips static destructors, so anything detached workers still use stays intact.
    seams.exit = [](int code) { std::quick_exit(code); };
    return seams;
}

ProcessSeams& current() {
    static ProcessSeams seams = defaults();
    return seams;
}

} // namespace

const ProcessSeams& processSeams() {
    return current();
}

void setProcessSeams(ProcessSeams seams) {
    const ProcessSeams fallback = defaults();
    if (!seams.threadStart)
        seams.threadStart = fallback.threadStart;
    if (!seams.exit)
        seams.exit = fallback.exit;
    current() = std::move(seams);
}

void resetProcessSeams() {
    current() = defaults();
}

} // namespace pv
