// The album records of a member's album index.
#pragma once

#include "catalogue/albumlocation.h"
#include "core/patterns.h"
#include "core/text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pv {

// The album host's scheme, "://" and the album host: "http://127.0.0.1:8642".
Text albumSite();
// Any thread while no listing runs: the album host of this run from now on.
void setAlbumHost(const AlbumHostAddress& site);

// The album site + "/" + user name + "/album"; the name goes in as GBK bytes.
Text albumIndexAddress(const Text& userName);

// The purl, pname and pnum matches of listingText, paired by position.
struct AlbumFields {
    MatchList urls, names, counts;
    // Albums that have all three fields; the rest are left out.
    std::size_t albums() const { return std::min({urls.size(), names.size(), counts.size()}); }
};
AlbumFields searchAlbumFields();

// Appends album i (0-based, below fields.albums()) to albumUrls, albumNames, albumCounts.
void addAlbumRecord(const AlbumFields& fields, std::size_t i);

// The number (1-based) of the first album whose purl, compared as comparablePath does,
// is `albumPath`; 0 when none is.
int albumNumberAt(const Text& albumPath);

// Drop-down text of album i (1-based): name + "(" + count + ")".
Text albumItemText(int album);

// One album of an index read apart from the window's lists.
struct ListedAlbum {
    Text address; // as addAlbumRecord makes it
    Text name;    // pname
    Text count;   // pnum, as found
};
// The albums addAlbumRecord appended to albumUrls, albumNames, albumCounts, in their order.
std::vector<ListedAlbum> albumRecords();
// The albums of a member's album index whose pages (their forimgs sections, joined) are
// `listingText`, their addresses on `site` ("http://host:port").
std::vector<ListedAlbum> albumsOfIndex(const Text& site, const Text& listingText);
// Window thread (or a program's one thread), no crew running. A member's album index read
// with the page crew, leaving the application state's album lists and the progress bar
// alone; nullopt when a page of it got no 2xx answer.
std::optional<std::vector<ListedAlbum>> readAlbumIndex(const Text& indexAddress);

} // namespace pv
