/*
 * Builds album addresses from the settings' scheme and host, and turns the purl, pname and pnum
 * matches found in a listing's text into album records. The records are either appended to the
 * application state's three parallel lists or returned as ListedAlbum values. searchAlbumFields
 * and addAlbumRecord work as a pair over listingText: the matches hold positions into that text,
 * so it must stay unchanged between the search and the appends. albumNumberAt and albumItemText
 * read those lists back by 1-based album number.
 */
#include "catalogue/albumlisting.h"

#include "catalogue/albumlocation.h"
#include "catalogue/listingfetch.h"
#include "core/appstate.h"
#include "core/settings.h"

namespace pv {

Text albumSite() {
    // Read afresh on every call, so an address built after setAlbumHost already uses the new host.
    const Settings now = settings();
    return now.albumScheme + "://" + now.albumHost;
}

void setAlbumHost(const AlbumHostAddress& site) {
    // Copies all the settings, replaces only the two album fields and writes the whole set back,
    // so every other setting keeps its value.
    Settings changed = settings();
    changed.albumScheme = site.scheme;
    changed.albumHost = site.host;
    setSettings(changed);
}

Text albumIndexAddress(const Text& userName) {
    return albumSite() + "/" + userName + "/album";
}

AlbumFields searchAlbumFields() {
    const ApplicationState& s = appState();
    return {searchAll(s.albumUrlPattern, s.listingText), searchAll(s.namePattern, s.listingText),
            searchAll(s.albumCountPattern, s.listingText)};
}

void addAlbumRecord(const AlbumFields& fields, std::size_t i) {
    ApplicationState& s = appState();
    // The album host joined directly to the purl value, no slash added.
    s.albumUrls.push_back(albumSite() + matchText(fields.urls[i], s.listingText));
    s.albumNames.push_back(matchText(fields.names[i], s.listingText));
    s.albumCounts.push_back(matchText(fields.counts[i], s.listingText));
}

std::vector<ListedAlbum> albumRecords() {
    const ApplicationState& s = appState();
    std::vector<ListedAlbum> albums;
    // The three lists are cut to the shortest, so a name or count that has no partners is never
    // paired with another album's fields.
    const std::size_t n = std::min({s.albumUrls.size(), s.albumNames.size(), s.albumCounts.size()});
    for (std::size_t i = 0; i < n; ++i)
        albums.push_back({s.albumUrls[i], s.albumNames[i], s.albumCounts[i]});
    return albums;
}

std::vector<ListedAlbum> albumsOfIndex(const Text& site, const Text& listingText) {
    const ApplicationState& s = appState();
    const MatchList urls = searchAll(s.albumUrlPattern, listingText);
    const MatchList names = searchAll(s.namePattern, listingText);
    const MatchList counts = searchAll(s.albumCountPattern, listingText);
    std::vector<ListedAlbum> albums;
    const std::size_t n = std::min({urls.size(), names.size(), counts.size()});
    for (std::size_t i = 0; i < n; ++i)
        albums.push_back({site + matchText(urls[i], listingText), matchText(names[i], listingText),
                          matchText(counts[i], listingText)});
    return albums;
}

std::optional<std::vector<ListedAlbum>> readAlbumIndex(const Text& indexAddress) {
    const PagedListing listing = readPagedListing(indexAddress);
    if (!listing.answered)
        return std::nullopt;
    return albumsOfIndex(albumSite(), listing.text);
}

int albumNumberAt(const Text& albumPath) {
    const ApplicationState& s = appState();
    const Text site = albumSite();
    for (std::size_t i = 0; i < s.albumUrls.size(); ++i) {
        const Text& url = s.albumUrls[i];
        if (url.compare(0, site.size(), site) == 0 &&
            comparablePath(std::string_view(url).substr(site.size())) == albumPath)
            return static_cast<int>(i + 1);
    }
    return 0;
}

Text albumItemText(int album) {
    const ApplicationState& s = appState();
    // Album 1 reads index 0; the caller passes a number from 1 to the size of the lists.
    const auto i = static_cast<std::size_t>(album - 1);
    return s.albumNames[i] + "(" + s.albumCounts[i] + ")";
}

} // namespace pv
