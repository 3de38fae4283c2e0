// The settings and process seams every test starts from, and a short way to change a few
// settings for one test; the fixtures put both back after each test.
#pragma once

#include "core/seams.h"
#include "core/settings.h"

#include <chrono>

namespace pv::test {

// The program's own settings, but with short retry pauses: transient failures are still
// tried again without slowing the suite. The tests of the retries set the pauses they
// measure.
inline Settings testSettings() {
    Settings s;
    s.retryPauses = {std::chrono::milliseconds(20), std::chrono::milliseconds(60)};
    return s;
}

// Back to testSettings() and the default process seams.
inline void resetForTest() {
    setSettings(testSettings());
    resetProcessSeams();
}

// Changes what `change` changes in the settings in force.
template <class Change> void changeSettings(Change change) {
    Settings s = settings();
    change(s);
    setSettings(s);
}

} // namespace pv::test
