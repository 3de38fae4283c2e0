// Where the program meets the process: how a crew's threads start, how the program ends and
// what it does just before. Tests replace them to see a thread that cannot start or the end
// of the program without losing their process.
#pragma once

#include <functional>

namespace pv {

struct ProcessSeams {
    // Runs `work` on a new thread of its own, or throws std::system_error when none can be
    // had. Default: a detached std::thread.
    std::function<void(std::function<void()> work)> threadStart;
    // How the program ends. Default: std::quick_exit, which runs the release registered with
    // at_quick_exit, not the destructors of static objects that detached workers may use.
    std::function<void(int code)> exit;
    // Run just before the program ends (a download removes the files it has in flight there);
    // none by default.
    std::function<void()> shutdownStep;
};

// Window thread: the seams in use.
const ProcessSeams& processSeams();
// Window thread, while no crew runs. An empty threadStart or exit stands for the default.
void setProcessSeams(ProcessSeams seams);
// The defaults.
void resetProcessSeams();

} // namespace pv
