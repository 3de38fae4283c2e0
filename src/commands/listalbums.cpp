#include "commands/listalbums.h"

#include "catalogue/albumlisting.h"
#include "catalogue/listingfetch.h"
#include "commands/commandguard.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "core/windowport.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/usernameedit.h"

namespace pv {

namespace {
Text member; // window thread only
} // namespace

Text listedMember() {
    return member;
}

void listAlbums() {
    ApplicationState& s = appState();
    if (!CommandGuard::mayStart())
        return;
    MainWindow* w = mainWindow();
    WindowPort& port = windowPort();

    const Text userName = trimSpaces(fromQString(w->userNameEdit->text()));
    if (userName.empty()) {
        port.showMessage(gbk(messages::enterUserName));
        return;
    }
    const CommandGuard guard(Command::listAlbums);
    member = userName;
    s.albumUrls.clear();
    s.albumNames.clear();
    s.albumCounts.clear();
    s.pageSections.clear();

    countListingPages(albumIndexAddress(userName));
    s.listingBaseUrl = albumIndexAddress(userName);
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
    // The first album is chosen; the guard's end enables 按钮2 when there is one.
    if (w->albumCombo->count() > 0)
        w->albumCombo->setCurrentIndex(0);
}

} // namespace pv
