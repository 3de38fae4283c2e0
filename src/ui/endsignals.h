// SIGTERM (what the desktop sends at logout), SIGINT and SIGHUP end the program as closing
// the window does: the files of pictures in flight are removed and the exit code is 0.
#pragma once

namespace pv {

// Window thread, once the window exists. The handler only writes the signal's number into
// a pipe; the window thread reads it among its other events and ends the program, even
// while a listing runs (a logout does not wait for it).
void installEndSignals();

} // namespace pv
