/*
 * Runs a transfer up to maxTransferTries times. After each try, retryPause reads the outcome and
 * gives either the pause before the next try or nothing when the outcome is final.
 * runTransferWithRetries then also gives up on cancellation, or when the pause would reach
 * lastStart or the deadline. Otherwise it waits on a process-wide PauseState, which
 * interruptRetryPauses wakes by bumping a counter.
 */
#include "web/retries.h"

#include "web/transferthreads.h"

#include <condition_variable>
#include <cstdint>
#include <curl/curl.h>
#include <mutex>

namespace pv {

namespace {

// interruptions is a generation count: a pause ends early only if the count changes while it
// waits, so a pause begun after interruptRetryPauses runs its full length.
struct PauseState {
    std::mutex mutex;
    std::condition_variable interrupted;
    std::uint64_t interruptions = 0;
};

PauseState& pauseState() {
    static PauseState* s = new PauseState; // workers may still pause at static destruction
    return *s;
}

bool isTransientStatus(long status) {
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

// A connection refused, reset or closed before the reply was whole, or no reply in time.
bool isTransientFailure(const TransferOutcome& outcome) {
    switch (static_cast<CURLcode>(outcome.error)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return true;
    case CURLE_OPERATION_TIMEDOUT:
        return !outcome.replyStarted; // a reply that stalls midway is not tried again
    default:
        return false;
    }
}

// Sleeps `pause`; false when the pauses were interrupted.
bool waitOut(std::chrono::milliseconds pause) {
    PauseState& s = pauseState();
    std::unique_lock lock(s.mutex);
    const std::uint64_t before = s.interruptions;
    // The predicate absorbs spurious wakes; wait_for returns false only on timeout, so a full,
    // uninterrupted pause yields true.
    return !s.interrupted.wait_for(lock, pause, [&] { return s.interruptions != before; });
}

} // namespace

std::optional<std::chrono::seconds> retryAfter(const Text& headers) {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == Text::npos)
            end = headers.size();
        std::string_view line(headers.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        static constexpr std::string_view name = "retry-after:";
        // Only a line that starts with the name counts, and the first such line decides.
        if (line.size() > name.size() &&
            findText(line.substr(0, name.size()), name, 1, true) == 1) {
            const Text value = trimSpaces(line.substr(name.size()));
            if (value.empty() || value.find_first_not_of("0123456789") != Text::npos)
                return std::nullopt; // an HTTP date, or nothing usable
            // Capping at nine digits keeps integerValue in range: "120" gives 120 s, while
            // "1234567890" gives 999999999 s, which retryPause then refuses as too long.
            return std::chrono::seconds(value.size() > 9 ? 999999999 : integerValue(value));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> retryPause(const TransferOutcome& outcome, int tryNumber) {
    // The third try is always the last, whatever its outcome.
    if (tryNumber >= maxTransferTries || !outcome.handleMade || outcome.sinkRefused)
        return std::nullopt;
    const RetryPauses pauses = settings().retryPauses;
    // Try 1 is followed by pauses.first and try 2 by pauses.second.
    const std::chrono::milliseconds regular = tryNumber == 1 ? pauses.first : pauses.second;
    // A whole reply arrived, so its status alone decides; for example, 503 with "Retry-After: 5"
    // pauses 5000 ms instead of the regular pause.
    if (outcome.error == CURLE_OK) {
        if (!isTransientStatus(outcome.status))
            return std::nullopt;
        if (const auto asked = retryAfter(outcome.headers)) {
            if (*asked > pauses.longestRetryAfter)
                return std::nullopt; // the server wants more time than a user waits
            return std::chrono::milliseconds(*asked);
        }
        return regular;
    }
    // A reply cut off midway that had said "not found" stays not found.
    if (outcome.status >= 400 && outcome.status < 500 && !isTransientStatus(outcome.status))
        return std::nullopt;
    if (!isTransientFailure(outcome))
        return std::nullopt;
    return regular;
}

TransferOutcome runTransferWithRetries(const TransferRequest& request, const BodySink& sink,
                                       const std::function<void()>& restart, TryRunsOn where,
                                       std::chrono::steady_clock::time_point lastStart) {
    TransferOutcome outcome;
    for (int tryNumber = 1;; ++tryNumber) {
        // Runs before tries 2 and 3 only, so the sink drops what the failed try gave it.
        if (tryNumber > 1 && restart)
            restart();
        outcome = {};
        if (where == TryRunsOn::transferThread)
            runTransferJob([&] { outcome = runTransfer(request, sink); });
        else
            outcome = runTransfer(request, sink);
        outcome.tries = tryNumber;
        const auto pause = retryPause(outcome, tryNumber);
        // Cancellation is only seen once a try has ended, so no pause starts after it.
        if (!pause || (request.cancel && request.cancel->load()))
            return outcome;
        // For example, a 2000 ms pause with lastStart one second away ends the loop with the
        // current outcome.
        if (std::chrono::steady_clock::now() + *pause >= lastStart ||
            std::chrono::steady_clock::now() + *pause >= request.deadline)
            return outcome; // no time left for another try
        if (!waitOut(*pause))
            return outcome;
    }
}

void interruptRetryPauses() {
    PauseState& s = pauseState();
    {
        std::lock_guard lock(s.mutex);
        // The count is raised under the lock so that a waiter's predicate cannot miss it; the
        // waiters are notified after the lock is released.
        ++s.interruptions;
    }
    s.interrupted.notify_all();
}

} // namespace pv
