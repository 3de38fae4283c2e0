#include "catalogue/albumlisting.h"

#include "catalogue/listingfetch.h"
#include "core/appstate.h"
#include "core/settings.h"

namespace pv {

Text albumIndexAddress(const Text& userName) {
    return "http://" + settings().albumHost + "/" + userName + "/album";
}

AlbumFields searchAlbumFields() {
    const ApplicationState& s = appState();
    return {searchAll(s.albumUrlPattern, s.listingText), searchAll(s.namePattern, s.listingText),
            searchAll(s.albumCountPattern, s.listingText)};
}

void addAlbumRecord(const AlbumFields& fields, std::size_t i) {
    ApplicationState& s = appState();
    // The album host joined directly to the purl value, no slash added.
    s.albumUrls.push_back("http://" + settings().albumHost +
                          matchText(fields.urls[i], s.listingText));
    s.albumNames.push_back(matchText(fields.names[i], s.listingText));
    s.albumCounts.push_back(matchText(fields.counts[i], s.listingText));
}

std::optional<std::vector<ListedAlbum>> readAlbumIndex(const Text& indexAddress) {
    const PagedListing listing = readPagedListing(indexAddress);
    if (!listing.answered)
        return std::nullopt;
    const ApplicationState& s = appState();
    const MatchList urls = searchAll(s.albumUrlPattern, listing.text);
    const MatchList names = searchAll(s.namePattern, listing.text);
    const MatchList counts = searchAll(s.albumCountPattern, listing.text);
    std::vector<ListedAlbum> albums;
    const std::size_t n = std::min({urls.size(), names.size(), counts.size()});
    for (std::size_t i = 0; i < n; ++i)
        albums.push_back({"http://" + settings().albumHost + matchText(urls[i], listing.text),
                          matchText(names[i], listing.text), matchText(counts[i], listing.text)});
    return albums;
}

Text albumItemText(int album) {
    const ApplicationState& s = appState();
    const auto i = static_cast<std::size_t>(album - 1);
    return s.albumNames[i] + "(" + s.albumCounts[i] + ")";
}

} // namespace pv
