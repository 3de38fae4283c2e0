// The album host most tests start in-process: on a free port, serving only the members the
// test adds (no demo member).
#pragma once

#include "albumhost/albumhost.h"

namespace pv::test {

inline albumhost::HostOptions ownMembersHost() {
    albumhost::HostOptions options;
    options.port = 0;
    options.demo = false;
    return options;
}

} // namespace pv::test
