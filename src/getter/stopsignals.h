// Ctrl-C (SIGINT) and SIGTERM end picvora-get the way the window's stop ends a download: no
// further picture starts, transfers under way are cut and leave no file, then the program
// exits with 128 + the signal's number.
#pragma once

#include <functional>

namespace pv {

// Before any other thread starts: blocks SIGINT and SIGTERM in every thread and starts the
// one thread that takes them. `onStop` runs on that thread, once, at the first of them.
void takeStopSignals(std::function<void()> onStop);
// The signal that asked for the stop (SIGINT or SIGTERM), or 0 when none came.
int stopSignal();

} // namespace pv
