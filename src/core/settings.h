// The values the program runs by that are not the user's to choose: where the album service
// is, how long requests, transfers and pauses last, how large a gallery may grow. Defaults in
// one place; tests replace the record as a whole and put it back with resetSettings().
#pragma once

#include "core/text.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace pv {

// The pauses between the tries of a transfer after a failure that is likely to pass.
struct RetryPauses {
    std::chrono::milliseconds first{500};   // before the second try
    std::chrono::milliseconds second{2000}; // before the third
    // A Retry-After up to this long is waited out; a longer one makes the reply final.
    std::chrono::seconds longestRetryAfter{10};
};

// Limits of one try of a picture's transfer. There is no overall limit, since a large
// picture over a slow link may take long; a transfer that has stalled fails instead.
struct DownloadTimeouts {
    std::chrono::seconds connect{15};
    // The stall rule: less than stallBytesPerSecond a second for this long.
    std::chrono::seconds stall{60};
};

// The album service's web host as built (host[:port]).
Text builtAlbumHost();

struct Settings {
    // The album service's web host (host[:port]) that listing addresses are built on, and
    // the scheme they begin with ("http" or "https"). The built host unless this run was
    // given another (the command line, an address typed into the user-name box).
    Text albumHost = builtAlbumHost();
    Text albumScheme = "http";
    // A file of CA certificates (its path as the file system spells it) that HTTPS peers
    // are verified against instead of the system's store; empty: the system's store.
    // Verification itself is never turned off.
    Text caFile;
    // The time-out of every listing page's web request in seconds; 0 leaves the web
    // request's own.
    std::int32_t listingRequestTimeout = 0;
    DownloadTimeouts downloadTimeouts;
    RetryPauses retryPauses;
    // How long a transfer thread waits for work before it ends and closes its connections.
    std::chrono::milliseconds transferThreadIdleTime{30000};
    // The most cells a gallery gets, whatever the declared count or the records found say
    // (two controls per cell: a listing must not make the gallery as large as memory).
    std::int32_t galleryCellLimit = 100000;
};

// Any thread: the settings in force now, as one consistent copy.
Settings settings();
// Any thread; tests set them while nothing that reads them runs, except where a reader
// says it takes a change at once. A gallery cell limit below 1 counts as 1.
void setSettings(const Settings& changed);
// The defaults above.
void resetSettings();

// Runs `listener` on the setter's thread after every change of the settings, outside the
// settings' lock (a reader that waits on a setting wakes by it). Listeners stay for the
// life of the process.
void whenSettingsChange(std::function<void()> listener);

} // namespace pv
