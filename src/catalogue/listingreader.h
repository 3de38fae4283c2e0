// Several paged listings read at once. The pages of every listing share one crew of ten
// readers, and a reader always takes the first page not yet taken of the earliest listing,
// so the first listings are whole while later ones are still being read: a run can start
// saving an album as soon as its listing is read. Each listing is read as readPagedListing
// reads one (its first page for the page count, then the pages at address + "/index/N"),
// but its first page, which the service also serves at "/index/0", is kept as page 1 rather
// than read again; apart from the application state's lists and crew, so another crew may
// run meanwhile.
#pragma once

#include "catalogue/listingfetch.h"
#include "core/text.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace pv {

class ListingReader {
public:
    // Window thread: starts reading the listings at `addresses` (GBK), in that order.
    explicit ListingReader(std::vector<Text> addresses);
    ListingReader(const ListingReader&) = delete;
    ListingReader& operator=(const ListingReader&) = delete;
    // Stops, and waits (serving events) for the pages under way.
    ~ListingReader();

    // Window thread: serves events until listing `i` (0-based) has been read, and hands it
    // over (a listing is taken once). `pageRead` is called on the window thread as pages
    // arrive: with 0 once the first page has told the page count, then with the pages read
    // so far. After stop(), a listing not yet whole comes back unanswered.
    PagedListing take(std::size_t i, const PageRead& pageRead = {});

    // Any thread: no further page is started; the pages under way end on their own.
    void stop();

private:
    struct Listing {
        Text address;
        bool counted = false; // its first page has been read
        bool answered = true; // every page so far got a 2xx answer
        bool done = false;    // every page read, or the first page unanswered
        std::int32_t pages = 0;
        std::int32_t read = 0; // pages read of `pages`
        std::vector<Text> sections;
    };
    // Page 0 is the listing's first page at its own address; page n >= 1 is
    // address + "/index/" + (n - 1).
    using Task = std::pair<std::size_t, std::int32_t>;

    void work();
    void finishPage(std::size_t listing, std::int32_t page, Text section, bool answered,
                    std::int32_t pageCount);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Listing> listings_;
    std::set<Task> pending_; // (listing, page): earliest listing first
    int countsUnderWay_ = 0; // first pages taken whose page count is not known yet
    int readersLeft_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};

} // namespace pv
