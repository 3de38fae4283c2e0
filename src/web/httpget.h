// The plain HTTP GET of thumbnails and saved pictures: the program's user agent and
// cookies, the address sent as it is built, redirects followed, transient failures tried
// again (web/retries.h). Each try runs on a transfer thread, reusing its open connections
// (the caller blocks meanwhile), or on the calling thread when the limits ask for it.
#pragma once

#include "core/text.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pv {

struct TransferResult {
    bool ok = false; // a 2xx reply whose body arrived whole and was all taken
    long status = 0; // status of the last reply, 0 when none came
    int tries = 0;
    int error = 0; // libcurl's result code of the last try (CURLE_OK, 0, when it ran through)
};

struct FetchLimits {
    std::chrono::seconds connect{15}; // per try
    std::chrono::seconds total{0};    // all tries together; 0: no such limit
    // The stall rule: a try that moves fewer than stallBytesPerSecond a second for
    // stallTime fails (0: no such rule).
    long stallBytesPerSecond = 0;
    std::chrono::seconds stallTime{0};
    // A body announced longer than this is refused before it comes (0: no limit).
    std::int64_t maxAnnouncedBody = 0;
    // Each try on the calling thread with its own handle, for a caller that runs a batch of
    // transfers as one job on a transfer thread (runTransferJob): one hand-off in all.
    bool onCallingThread = false;
    // When set and true, the try under way is cut and no further one starts.
    const std::atomic<bool>* cancel = nullptr;
};

// The largest thumbnail body httpGet takes; no thumbnail comes near it, and a longer body
// is dropped as soon as it passes this, never held.
inline constexpr std::size_t maxGetBody = std::size_t{32} << 20;

// Hands the body of a 2xx reply to `sink` piece by piece (false from the sink stops the
// transfer); the body of any other reply is not handed on. `restart` runs before every try
// after the first: what the sink took so far must be dropped.
TransferResult httpFetchTo(const Text& address,
                           const std::function<bool(const char*, std::size_t)>& sink,
                           const std::function<void()>& restart, const FetchLimits& limits);

// The body of a 2xx reply of at most maxGetBody bytes, or empty bytes on any failure: what
// cannot be fetched whole is never shown.
Bytes httpGet(const Text& address, std::chrono::seconds connectTimeout = std::chrono::seconds(15),
              std::chrono::seconds totalTimeout = std::chrono::seconds(60));

} // namespace pv
