/*
 * Reads several paged listings at once on its own reader threads; the window thread then collects
 * them one by one with take. Work items are (listing, page) pairs in a sorted set. Page 0 is a
 * listing's first page, and its count adds pages 2..N, which sort ahead of any later listing's
 * first page, so earlier listings finish first. All shared state sits under mutex_. Readers wait
 * on changed_, and every change also wakes the window, so take and the destructor, which serve
 * window events while they wait, notice it.
 */
#include "catalogue/listingreader.h"

#include "core/crew.h"
#include "core/windowport.h"

#include <chrono>

namespace pv {

ListingReader::ListingReader(std::vector<Text> addresses) {
    listings_.resize(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        listings_[i].address = std::move(addresses[i]);
        // Page 0 is queued for every listing at the start; its later pages are queued only once
        // its first page has been counted.
        pending_.insert({i, 0});
    }
    // No more readers than there are listings, and never more than crewSize.
    const int readers = static_cast<int>(std::min<std::size_t>(crewSize, listings_.size()));
    readersLeft_ = readers;
    for (int r = 0; r < readers; ++r) {
        try {
            readers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // One reader fewer; the others read every page all the same.
            std::lock_guard lock(mutex_);
            --readersLeft_;
        }
    }
    // readersLeft_ is already 0 here, so take returns at once for every listing.
    if (readers_.empty()) {
        // No thread at all: every listing comes back unanswered.
        std::lock_guard lock(mutex_);
        for (Listing& listing : listings_) {
            listing.answered = false;
            listing.done = true;
        }
        pending_.clear();
    }
}

ListingReader::~ListingReader() {
    stop();
    WindowPort& port = windowPort();
    // Window events keep being served while the readers finish the pages they already hold; the
    // condition is checked again whenever the window is woken.
    serveEventsUntil(
        port,
        [this] {
            std::lock_guard lock(mutex_);
            return readersLeft_ == 0;
        },
        std::chrono::steady_clock::time_point::max(), std::chrono::milliseconds(100));
    // join runs only after every reader has left work, so it does not hold up the window.
    for (std::thread& reader : readers_)
        reader.join();
}

void ListingReader::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // wake makes the window thread's wait check its condition again at once.
    windowPort().wake();
}

void ListingReader::work() {
    for (;;) {
        Task task;
        Text address;
        {
            std::unique_lock lock(mutex_);
            // A first page under way may still add pages: wait for it before giving up.
            changed_.wait(
                lock, [this] { return stopping_ || !pending_.empty() || countsUnderWay_ == 0; });
            if (stopping_ || pending_.empty())
                break;
            task = *pending_.begin();
            pending_.erase(pending_.begin());
            const Listing& listing = listings_[task.first];
            if (task.second == 0) {
                ++countsUnderWay_;
                address = listing.address;
            } else {
                // Page N is served at "/index/" followed by N - 1. Page 1 is never queued, since
                // the first page's section stands in for it.
                address = listing.address + "/index/" + decimal(task.second - 1);
            }
        }
        Text headers;
        Text section;
        std::int32_t pageCount = 0;
        try {
            const Text page = pageText(fetchListingPage(address, &headers));
            if (task.second == 0)
                pageCount = pageCountOf(page);
            // The first page is page 1 as well (also served at "/index/0"): kept, not read
            // again.
            section = forimgsSection(page);
        } catch (...) {
            headers.clear(); // out of memory: the page counts as unanswered
        }
        // Cleared headers make pageAnswered return false.
        finishPage(task.first, task.second, std::move(section), pageAnswered(headers), pageCount);
    }
    {
        std::lock_guard lock(mutex_);
        --readersLeft_;
    }
    // Wakes the waiting readers and the window, which waits for readersLeft_ to reach 0.
    changed_.notify_all();
    windowPort().wake();
}

void ListingReader::finishPage(std::size_t i, std::int32_t page, Text section, bool answered,
                               std::int32_t pageCount) {
    {
        std::lock_guard lock(mutex_);
        Listing& listing = listings_[i];
        if (page == 0) {
            --countsUnderWay_;
            listing.counted = true;
            if (!answered) {
                listing.answered = false;
                listing.done = true;
            } else {
                listing.pages = pageCount;
                // Example: a count of 3 fills slot 0, sets read to 1 and queues pages 2 and 3; the
                // listing is done when read reaches 3. A count of 0 or 1 is done at once.
                listing.sections.assign(static_cast<std::size_t>(pageCount), Text());
                if (pageCount > 0) {
                    listing.sections[0] = std::move(section);
                    listing.read = 1;
                }
                for (std::int32_t n = 2; n <= pageCount; ++n)
                    pending_.insert({i, n});
                listing.done = pageCount <= 1;
            }
        } else {
            // A single unanswered page makes the whole listing unanswered.
            listing.answered = listing.answered && answered;
            listing.sections[static_cast<std::size_t>(page - 1)] = std::move(section);
            listing.done = ++listing.read == listing.pages;
        }
    }
    changed_.notify_all();
    windowPort().wake();
}

PagedListing ListingReader::take(std::size_t i, const PageRead& pageRead) {
    WindowPort& port = windowPort();
    PagedListing result;
    // An index out of range gives an empty, unanswered result.
    if (i >= listings_.size())
        return result;
    bool toldCount = false;
    std::int32_t toldRead = 0;
    serveEventsUntil(
        port,
        [&] {
            std::int32_t pages = 0;
            std::int32_t read = 0;
            bool counted = false;
            bool finished = false;
            {
                std::lock_guard lock(mutex_);
                const Listing& listing = listings_[i];
                counted = listing.counted && listing.answered;
                pages = listing.pages;
                read = listing.read;
                // Also finished when no reader is left, so a listing whose pages will never be
                // read does not hold the wait forever.
                finished = listing.done || readersLeft_ == 0;
            }
            // Here pageRead runs on the window thread: once with 0 when the count is known, then
            // on each rise in read. Because read is polled, some values may be skipped.
            if (pageRead && counted && !toldCount) {
                toldCount = true;
                pageRead(0, pages);
            }
            if (pageRead && read > toldRead) {
                toldRead = read;
                pageRead(read, pages);
            }
            return finished;
        },
        std::chrono::steady_clock::time_point::max(), std::chrono::milliseconds(100));

    std::lock_guard lock(mutex_);
    Listing& listing = listings_[i];
    result.pages = listing.pages;
    // All four must hold, so a listing cut short by stop or by threads that failed to start comes
    // back unanswered and without text.
    result.answered =
        listing.done && listing.answered && listing.counted && listing.read == listing.pages;
    if (result.answered)
        result.text = joined(listing.sections);
    // Assigning a fresh empty vector releases the sections' memory once their text has been
    // joined.
    listing.sections = std::vector<Text>();
    return result;
}

} // namespace pv
