// Reading a paged listing (an album index or one album's pictures) in two halves: the page
// count from the first page, then every page fetched by the page crew, each page's forimgs
// section kept and the sections joined in page order into listingText.
#pragma once

#include "core/statustext.h"
#include "core/text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pv {

// No listing has more pages than this; a larger last-page index is capped here so that no
// reply can make the program reserve unbounded memory.
inline constexpr std::int32_t maxListingPages = 100000;

// The last-page marker in GBK: a double quote, then ">[尾页]".
const Text& lastPageMarker();

// Pages of a listing from its first page's text: the marker's last occurrence, the last
// "/" before it, the integer value between them plus one; 1 without a marker. An index
// below -1 counts as no pages; the count is capped at maxListingPages.
std::int32_t pageCountOf(const Text& firstPage);

// The page text: the body up to its first zero byte.
Text pageText(const Bytes& body);

// One page of a listing (any thread): the body, and the raw headers when asked for.
Bytes fetchListingPage(const Text& address, Text* headers = nullptr);
// Whether a page got a 2xx answer: headers too long to be kept (only spaces) hide the
// status, and then an answer came at all.
bool pageAnswered(const Text& headers);
// A page's forimgs section; empty when it has none.
Text forimgsSection(const Text& page);
// The sections joined in page order.
Text joined(const std::vector<Text>& sections);

// Window thread. Fetches the listing's first page, sets pageCount and gives pageSections
// one empty slot per page. True when an HTTP answer came, whatever its status; false when
// nothing answered after the retries (refused, no such name, no answer in time).
bool countListingPages(const Text& address);
// Window thread, busy set, listingBaseUrl and the progress maximum prepared. Runs the page
// crew and joins the sections into listingText. Leaves busy set. With `listing`, the status
// line tells the page being read, at most five times a second.
void fetchListingSections(std::optional<Listing> listing = std::nullopt);

// A listing read apart from the application state's lists, for work that must leave the
// window's listings alone: the same first page, page count and page crew.
struct PagedListing {
    bool answered = false; // every page got a 2xx answer
    std::int32_t pages = 0;
    Text text; // the pages' forimgs sections joined in page order
};
// Called with 0 on the calling thread once the first page has told the page count, then
// on crew threads, possibly several at once, after each page has been read, with the
// pages read so far.
using PageRead = std::function<void(int read, int pages)>;
// Window thread (or a program's one thread), no crew running. Reads the listing at
// `address` (its pages at address + "/index/N") with the page crew; the progress bar is
// left alone.
PagedListing readPagedListing(const Text& address, const PageRead& pageRead = {});

} // namespace pv
