// picvora-get's commands on followed members: --follow, --unfollow, --pause, --resume,
// --following and --update, over the follow list in the archive's file.
#pragma once

#include "getter/getoptions.h"

namespace pv {

class TerminalPort;

// The thread of main, the application state made. Returns the exit code.
int runFollowCommand(const GetOptions& options, TerminalPort& port);

// Any thread (the stop signals' taker): a check under way stops as a collection run stops
// and no further member is checked. false when no update is running.
bool stopFollowCommand();

} // namespace pv
