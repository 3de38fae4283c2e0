/*
 * Reads a member's album index into the application state's album lists, with the progress bar
 * sized to the page count, then copies each record out, numbered from 1.
 */
#include "catalogue/memberalbums.h"

#include "catalogue/albumlisting.h"
#include "catalogue/listingfetch.h"
#include "core/appstate.h"
#include "core/windowport.h"

namespace pv {

MemberAlbums readMemberAlbums(const Text& member) {
    ApplicationState& s = appState();
    WindowPort& port = windowPort();
    // The four lists are emptied first, so records of an earlier member never mix with this one's.
    s.albumUrls.clear();
    s.albumNames.clear();
    s.albumCounts.clear();
    s.pageSections.clear();

    MemberAlbums result;
    const Text index = albumIndexAddress(member);
    countListingPages(index);
    s.listingBaseUrl = index;
    port.setProgressMaximum(s.pageCount);
    s.busy = 1;
    fetchListingSections(Listing::albums);
    s.busy = 0;

    const AlbumFields fields = searchAlbumFields();
    for (std::size_t i = 0; i < fields.albums(); ++i) {
        addAlbumRecord(fields, i);
        result.albums.push_back(
            {static_cast<int>(i + 1), s.albumNames[i], s.albumCounts[i], s.albumUrls[i]});
    }
    return result;
}

} // namespace pv
