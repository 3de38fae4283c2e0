/*
 * Fetches listing pages, reads a listing's page count from its first page and cuts each page down
 * to its forimgs section. Two paths share runPageCrew. countListingPages followed by
 * fetchListingSections fills the application state's pageSections and listingText for the window.
 * readPagedListing does both halves into a PagedListing of its own. Sections are written under
 * workLock into slots fixed by page number, so the join keeps page order in whatever order the
 * crew finishes.
 */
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
    return fetchListingPage(address, headers);
}

// The status of the last reply in raw response headers (a redirect's come first); 0 when
// there is none.
int statusOf(const Text& headers) {
    int status = 0;
    std::size_t line = 0;
    while (line < headers.size()) {
        // Each "HTTP/" line begins a new reply and resets the status, so a 301 reply followed by
        // "HTTP/1.1 200 OK" ends at 200. At most three digits after the first space are read.
        if (headers.compare(line, 5, "HTTP/") == 0) {
            const std::size_t space = headers.find(' ', line);
            status = 0;
            for (std::size_t i = space == Text::npos ? headers.size() : space + 1;
                 i < headers.size() && i < space + 4 && headers[i] >= '0' && headers[i] <= '9'; ++i)
                status = status * 10 + (headers[i] - '0');
        }
        const std::size_t end = headers.find('\n', line);
        if (end == Text::npos)
            break;
        line = end + 1;
    }
    return status;
}

} // namespace

Bytes fetchListingPage(const Text& address, Text* headers) {
    return webRequest(address, {}, {}, {}, {}, {}, {}, settings().listingRequestTimeout, headers);
}

bool pageAnswered(const Text& headers) {
    if (headers.empty())
        return false;
    if (headers.find_first_not_of(' ') == Text::npos)
        return true;
    const int status = statusOf(headers);
    return status >= 200 && status <= 299;
}

Text forimgsSection(const Text& page) {
    // Only the first match on the page is taken.
    const MatchList matches = searchAll(appState().pageSectionPattern, page);
    return matches.empty() ? Text() : matchText(matches.front(), page);
}

Text joined(const TextList& sections) {
    std::size_t total = 0;
    for (const auto& section : sections)
        total += section.size();
    Text text;
    text.reserve(total);
    for (const auto& section : sections)
        text += section;
    return text;
}

namespace {

// The page crew over pages 1..sections.size() of `base`: each page's forimgs section into
// its slot, under workLock. `after` runs once per page read, with that page's headers.
void runPageCrew(const Text& base, TextList& sections,
                 const std::function<void(const Text& headers)>& after, bool wantHeaders) {
    ApplicationState& s = appState();
    const auto pages = static_cast<std::int32_t>(sections.size());
    runCrew([&] {
        CrewShift shift;
        // take hands out page numbers 1..pages, each to one thread, and 0 once none are left. Page
        // n is served at "/index/" followed by n - 1.
        while (const int n = shift.take(pages)) {
            const Text address = base + "/index/" + decimal(n - 1);
            Text headers;
            const Text page = pageText(fetchPage(address, wantHeaders ? &headers : nullptr));
            Text section = forimgsSection(page);
            // An empty section leaves its slot as it was, so a page without one adds nothing to
            // the join.
            if (!section.empty()) {
                std::lock_guard lock(*s.workLock);
                sections[static_cast<std::size_t>(n - 1)] = std::move(section);
            }
            after(headers);
        }
    });
}

} // namespace

const Text& lastPageMarker() {
    // Built once, on first use, and kept for the rest of the run.
    static const Text marker = "\">" + utf8ToGbk("[尾页]");
    return marker;
}

std::int32_t pageCountOf(const Text& firstPage) {
    const int marker = findLastText(firstPage, lastPageMarker());
    if (marker < 0)
        return 1;
    // Example: a first page holding "/index/4" just before the marker gives the slash before "4",
    // index 4 and so 5 pages. A slash at position 0, or none at all, leaves index 0 and 1 page.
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
    // Lets window events that queued up during the blocking fetch run before the state changes.
    windowPort().dispatchPending();
    ApplicationState& s = appState();
    s.pageCount = pageCountOf(page);
    s.pageSections.assign(static_cast<std::size_t>(s.pageCount), Text());
    // The count is set even when nothing answered: an empty page has no marker and reads as one
    // page.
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
        // listing is captured by copy and is dereferenced only when it is set. read + 1 is capped
        // at pageCount, so after all 3 of 3 pages the line still says page 3.
        return listingPageStatus(*listing, std::min(read + 1, s.pageCount), s.pageCount);
    };
    if (listing)
        port.setStatus(status(0));
    runPageCrew(
        s.listingBaseUrl, s.pageSections,
        [&](const Text&) {
            port.advanceProgress();
            const int read = pagesRead.fetch_add(1) + 1;
            if (listing && pacer.due())
                port.post([&port, text = status(read)] { port.setStatus(text); });
        },
        false);
    // A last update after the crew finishes, since the paced updates may have skipped the final
    // pages.
    if (listing)
        port.setStatus(status(pagesRead.load()));
    s.listingText = joined(s.pageSections);
}

PagedListing readPagedListing(const Text& address, const PageRead& pageRead) {
    PagedListing listing;
    Text headers;
    // Headers are always asked for here, because pageAnswered needs them to refuse an error page.
    const Text first = pageText(fetchPage(address, &headers));
    windowPort().dispatchPending();
    if (!pageAnswered(headers))
        return listing;
    listing.pages = pageCountOf(first);
    if (pageRead)
        pageRead(0, listing.pages);
    // The crew reads page 1 again at "/index/0"; the first fetch serves only to tell the count.
    TextList sections(static_cast<std::size_t>(listing.pages));
    std::atomic<int> pagesRead{0};
    std::atomic<bool> allAnswered{true};
    runPageCrew(
        address, sections,
        [&](const Text& pageHeaders) {
            if (!pageAnswered(pageHeaders))
                allAnswered = false;
            const int read = pagesRead.fetch_add(1) + 1;
            if (pageRead)
                pageRead(read, listing.pages);
        },
        true);
    // pagesRead must also reach pages, because allAnswered hears only from pages that were read.
    // With 0 pages nothing is read, and the listing counts as answered with empty text.
    listing.answered = allAnswered.load() && pagesRead.load() == listing.pages;
    listing.text = joined(sections);
    return listing;
}

} // namespace pv
