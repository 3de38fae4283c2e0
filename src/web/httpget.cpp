#include "web/httpget.h"

#include "web/httptransfer.h"
#include "web/retries.h"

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
    const TransferOutcome outcome = runTransferWithRetries(
        request, sink,
        [&] {
            if (restart)
                restart();
        },
        TryRunsOn::transferThread);
    const bool ok = outcome.complete && outcome.status >= 200 && outcome.status < 300;
    return {ok, outcome.status, outcome.tries};
}

Bytes httpGet(const Text& address, std::chrono::seconds connectTimeout,
              std::chrono::seconds totalTimeout) {
    Bytes body;
    FetchLimits limits;
    limits.connect = connectTimeout;
    limits.total = totalTimeout;
    limits.maxAnnouncedBody = static_cast<std::int64_t>(maxGetBody);
    const TransferResult result = httpFetchTo(
        address,
        [&body](const char* data, std::size_t n) {
            if (n > maxGetBody - body.size()) {
                Bytes().swap(body); // the memory goes back at once
                return false;
            }
            body.append(data, n);
            return true;
        },
        [&body] { body.clear(); }, limits);
    if (!result.ok)
        return {};
    return body;
}

} // namespace pv
