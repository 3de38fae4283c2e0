#include "commands/listalbums.h"

#include "catalogue/albumlisting.h"
#include "catalogue/albumlocation.h"
#include "catalogue/listingfetch.h"
#include "commands/commandguard.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/windowport.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/usernameedit.h"
#include "web/urlparts.h"

namespace pv {

namespace {
Text member; // window thread only
} // namespace

Text listedMember() {
    return member;
}

Text unreachableMessage(const Text& hostAndPort) {
    return gbk(messages::unreachablePrefix) + hostAndPort + gbk(messages::unreachableSuffix);
}

bool openListing(const Text& address) {
    const bool answered = countListingPages(address);
    appState().listingBaseUrl = address;
    return answered;
}

void endUnreachable(CommandGuard& guard, const Text& address) {
    guard.finish();
    windowPort().showMessage(unreachableMessage(urlHost(address, keepPortOption)));
}

void listAlbums() {
    if (!CommandGuard::mayStart())
        return;
    MainWindow* w = mainWindow();
    WindowPort& port = windowPort();

    // The box keeps the text as typed; an address in it is read here.
    const Text typed = trimSpaces(fromQString(w->userNameEdit->text()));
    const AlbumLocation location = readAlbumLocation(typed);
    if (typed.empty() || location.kind == LocationKind::noMember) {
        port.showMessage(gbk(messages::enterUserName));
        return;
    }
    if (location.kind == LocationKind::badHost) {
        port.showMessage(unreachableMessage(location.hostText));
        return;
    }
    if (location.kind == LocationKind::address)
        setAlbumHost(location.site);
    const Text& userName = location.member;

    CommandGuard guard(Command::listAlbums);
    ApplicationState& s = appState();
    member = userName;
    s.albumUrls.clear();
    s.albumNames.clear();
    s.albumCounts.clear();
    s.pageSections.clear();

    const Text indexAddress = albumIndexAddress(userName);
    if (!openListing(indexAddress)) {
        // Nothing answered: no albums, and the user is told why rather than left with an
        // empty list that looks like a member without albums.
        w->albumCombo->clear();
        port.setProgressPosition(0);
        endUnreachable(guard, indexAddress);
        return;
    }
    port.setProgressMaximum(s.pageCount);
    s.busy = 1;
    fetchListingSections(Listing::albums);
    s.busy = 0;

    // The bar's second run: once over the records, once over the drop-down items.
    const AlbumFields fields = searchAlbumFields();
    const auto albums = static_cast<int>(fields.albums());
    port.setProgressPosition(0);
    port.setProgressMaximum(2 * albums);
    int position = 0;
    for (int i = 0; i < albums; ++i) {
        addAlbumRecord(fields, static_cast<std::size_t>(i));
        port.setProgressPosition(++position);
    }

    w->albumCombo->clear();
    for (int i = 1; i <= albums; ++i) {
        w->albumCombo->addItem(toQString(albumItemText(i)),
                               integerValue(s.albumCounts[static_cast<std::size_t>(i - 1)]));
        port.setProgressPosition(++position);
    }
    port.setProgressPosition(0);
    port.setStatus(albumsFoundStatus(albums));
    // The first album is chosen, or the one whose address was typed; the guard's end
    // enables 按钮2 when there is one.
    if (w->albumCombo->count() > 0) {
        const int typedAlbum = location.albumPath.empty() ? 0 : albumNumberAt(location.albumPath);
        w->albumCombo->setCurrentIndex(typedAlbum > 0 ? typedAlbum - 1 : 0);
    }
}

} // namespace pv
