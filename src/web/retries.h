// Trying a transfer again after a failure that is likely to pass: the server refused or
// dropped the connection, no reply came in time, or the reply says the server is busy
// (408, 429, 500, 502, 503, 504). At most two more tries, after a short pause and then a
// longer one, or after the pause the reply's Retry-After asks for when that is short.
// Other replies, 4xx above all, are final. Listing pages, thumbnails and pictures all go
// through here.
#pragma once

#include "core/settings.h"
#include "web/httptransfer.h"

#include <chrono>
#include <functional>
#include <optional>

namespace pv {

inline constexpr int maxTransferTries = 3;

// The pause before the next try after `outcome` ended try `tryNumber` (from 1), from the
// settings' retryPauses; nothing when the outcome is final.
std::optional<std::chrono::milliseconds> retryPause(const TransferOutcome& outcome, int tryNumber);

// The seconds a Retry-After line in `headers` asks for; nothing when there is none, or
// when it gives a date rather than a number.
std::optional<std::chrono::seconds> retryAfter(const Text& headers);

enum class TryRunsOn { callingThread, transferThread };

// Runs `request` into `sink`, again while retryPause allows and the pause ends before
// `lastStart` and the request's deadline. `restart` runs before every try after the first:
// the sink must start afresh. Each try runs where `where` says; the pauses are waited out
// on the calling thread and end early at interruptRetryPauses().
TransferOutcome runTransferWithRetries(
    const TransferRequest& request, const BodySink& sink, const std::function<void()>& restart,
    TryRunsOn where,
    std::chrono::steady_clock::time_point lastStart = std::chrono::steady_clock::time_point::max());

// End of the program: the pauses under way end at once, and their transfers are not tried
// again.
void interruptRetryPauses();

} // namespace pv
