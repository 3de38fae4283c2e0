#include "web/httpget.h"

#include "web/httptransfer.h"
#include "web/retries.h"

#include <vector>

namespace pv {

TransferResult httpFetchTo(const Text& address,
                           const std::function<bool(const char*, std::size_t)>& sink,
                           const std::function<void()>& restart, const FetchLimits& limits) {
    TransferRequest request;
    request.address = address;
    request.headersBeforeCookie.push_back("Accept: */*");
    request.onlySuccessBodies = true;
    request.connectTimeout = limits.connect;
    if (limits.total.count() > 0)
        request.deadline = std::chrono::steady_clock::now() + limits.total;
    request.lowSpeedBytes = limits.stallBytesPerSecond;
    request.lowSpeedTime = limits.stallTime;
    request.maxAnnouncedBody = limits.maxAnnouncedBody;
    request.cancel = limits.cancel;
    const TransferOutcome outcome = runTransferWithRetries(
        request, sink,
        [&] {
            if (restart)
                restart();
        },
        limits.onCallingThread ? TryRunsOn::callingThread : TryRunsOn::transferThread);
    const bool ok = outcome.complete && outcome.status >= 200 && outcome.status < 300;
    return {ok, outcome.status, outcome.tries, outcome.error};
}

Bytes httpGet(const Text& address, std::chrono::seconds connectTimeout,
              std::chrono::seconds totalTimeout) {
    // The body is gathered in pieces of at most a mebibyte: a body that outgrows the cap
    // never holds more than the cap, where one growing buffer would hold up to twice as
    // much while it is moved to a larger one.
    constexpr std::size_t pieceBytes = std::size_t{1} << 20;
    std::vector<Bytes> pieces;
    std::size_t total = 0;
    FetchLimits limits;
    limits.connect = connectTimeout;
    limits.total = totalTimeout;
    limits.maxAnnouncedBody = static_cast<std::int64_t>(maxGetBody);
    const TransferResult result = httpFetchTo(
        address,
        [&](const char* data, std::size_t n) {
            if (n > maxGetBody - total) {
                std::vector<Bytes>().swap(pieces); // the memory goes back at once
                total = 0;
                return false;
            }
            if (pieces.empty() || pieces.back().size() + n > pieceBytes)
                pieces.emplace_back();
            pieces.back().append(data, n);
            total += n;
            return true;
        },
        [&] {
            pieces.clear();
            total = 0;
        },
        limits);
    if (!result.ok || pieces.empty())
        return {};
    if (pieces.size() == 1)
        return std::move(pieces.front());
    Bytes body;
    body.reserve(total);
    for (const Bytes& piece : pieces)
        body += piece;
    return body;
}

} // namespace pv
