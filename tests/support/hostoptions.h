// The album hosts the tests and benchmarks start in-process, on a free port.
#pragma once

#include "albumhost/albumhost.h"

namespace pv::test {

// Serving only the members the test adds (no demo member): what most tests start.

inline albumhost::HostOptions ownMembersHost() {
    albumhost::HostOptions options;
    options.port = 0;
    options.demo = false;
    return options;
}

// Serving the built-in demo member.
inline albumhost::HostOptions demoHost() {
    albumhost::HostOptions options;
    options.port = 0;
    return options;
}

} // namespace pv::test
