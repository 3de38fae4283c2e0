#include "catalogue/listingfetch.h"

#include "core/appstate.h"
#include "core/crew.h"
#include "core/settings.h"
#include "core/windowport.h"
#include "web/webrequest.h"

#include <algorithm>
#include <atomic>

namespace pv {

namespace {
Bytes fetchPage(const Text& address, Text* headers = nullptr) {
    return webRequest(address, {}, {}, {}, {}, {}, {}, settings().listingRequestTimeout, headers);
}
} // namespace

const Text& lastPageMarker() {
    static const Text marker = "\">" + utf8ToGbk("[尾页]");
    return marker;
}

std::int32_t pageCountOf(const Text& firstPage) {
    const int marker = findLastText(firstPage, lastPageMarker());
    if (marker < 0)
        return 1;
    const int slash = findLastText(firstPage, "/", marker - 1);
    std::int64_t index = 0;
    if (slash > 0)
        index = integerValue(middle(firstPage, slash + 1, marker - slash - 1));
    if (index < -1)
        return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(index + 1, maxListingPages));
}

Text pageText(const Bytes& body) {
    const auto zero = body.find('\0');
    return zero == Bytes::npos ? Text(body) : Text(body, 0, zero);
}

bool countListingPages(const Text& address) {
    // Headers come with every answer, an error page's included, and with nothing else.
    Text headers;
    const Text page = pageText(fetchPage(address, &headers));
    windowPort().dispatchPending();
    ApplicationState& s = appState();
    s.pageCount = pageCountOf(page);
    s.pageSections.assign(static_cast<std::size_t>(s.pageCount), Text());
    return !headers.empty();
}

void fetchListingSections(std::optional<Listing> listing) {
    ApplicationState& s = appState();
    WindowPort& port = windowPort();
    s.listingText.clear();
    std::atomic<int> pagesRead{0};
    StatusPacer pacer;
    // The page being read: one past those read, up to the last.
    const auto status = [&s, listing](int read) {
        return listingPageStatus(*listing, std::min(read + 1, s.pageCount), s.pageCount);
    };
    if (listing)
        port.setStatus(status(0));
    runCrew([&] {
        CrewShift shift;
        while (const int n = shift.take(s.pageCount)) {
            const Text address = s.listingBaseUrl + "/index/" + decimal(n - 1);
            const Text page = pageText(fetchPage(address));
            const MatchList matches = searchAll(s.pageSectionPattern, page);
            if (!matches.empty()) {
                Text section = matchText(matches.front(), page);
                std::lock_guard lock(*s.workLock);
                s.pageSections[static_cast<std::size_t>(n - 1)] = std::move(section);
            }
            port.advanceProgress();
            const int read = pagesRead.fetch_add(1) + 1;
            if (listing && pacer.due())
                port.post([&port, text = status(read)] { port.setStatus(text); });
        }
    });
    if (listing)
        port.setStatus(status(pagesRead.load()));
    std::size_t total = 0;
    for (const auto& section : s.pageSections)
        total += section.size();
    s.listingText.reserve(total);
    for (const auto& section : s.pageSections)
        s.listingText += section;
}

} // namespace pv
